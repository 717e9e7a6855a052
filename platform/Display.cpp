#include "platform/Display.h"
#include "platform/MonitorIndex.h"
#include "platform/NativeWindow.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/Cursor.h"
#include "platform/DisplayBackend.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"

namespace {

struct SDisplay {
    std::mutex m;
    std::vector<SMonitorInfo> monitors;
    // What the server reports (empty: no server) and whether virtual
    // monitors were declared, which then win.
    std::vector<SMonitorInfo> serverMonitors;
    bool virtualSet = false;
    POINT cursor;
    HCURSOR shape = nullptr;
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
    // Double-click detection.
    UINT lastButton = 0;
    DWORD lastTime = 0;
    POINT lastPos;
    HWND lastHwnd = nullptr;
};

std::vector<SMonitorInfo> DefaultMonitors() {
    SMonitorInfo m;
    m.rcMonitor = RECT{0, 0, 1920, 1080};
    m.rcWork = m.rcMonitor;
    m.primary = true;
    return {m};
}

bool Valid(const std::vector<SMonitorInfo>& list) {
    for (const auto& m : list) {
        if (m.rcMonitor.IsEmpty() || m.rcWork.IsEmpty() || m.scale < 0.5 || m.scale > 4 || std::isnan(m.scale)) return false;
        const RECT& w = m.rcWork;
        const RECT& r = m.rcMonitor;
        if (w.left < r.left || w.top < r.top || w.right > r.right || w.bottom > r.bottom) return false;
    }
    return true;
}

void Normalise(std::vector<SMonitorInfo>& list) {
    auto it = std::find_if(list.begin(), list.end(), [](const SMonitorInfo& m) { return m.primary; });
    size_t p = it == list.end() ? 0 : static_cast<size_t>(it - list.begin());
    for (size_t i = 0; i < list.size(); ++i) list[i].primary = i == p;
}

bool Parse(const std::string& text, std::vector<SMonitorInfo>& out) {
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ';')) {
        if (item.empty()) continue;
        SMonitorInfo m;
        if (item.back() == '*') {
            m.primary = true;
            item.pop_back();
        }
        // Options after the geometry, each "/name=value": the work area and
        // the raw (physical) DPI.
        std::string work, raw;
        bool hasWork = false, hasRaw = false;
        if (auto slash = item.find('/'); slash != std::string::npos) {
            std::stringstream options(item.substr(slash + 1));
            item.resize(slash);
            std::string option;
            while (std::getline(options, option, '/')) {
                if (option.rfind("work=", 0) == 0) work = option.substr(5), hasWork = true;
                else if (option.rfind("raw=", 0) == 0) raw = option.substr(4), hasRaw = true;
                else return false;
            }
        }
        int w = 0, h = 0, x = 0, y = 0, used = 0;
        double scale = 1.0;
        if (std::sscanf(item.c_str(), "%dx%d%n", &w, &h, &used) != 2) return false;
        std::string rest = item.substr(static_cast<size_t>(used));
        if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
            int used2 = 0;
            if (std::sscanf(rest.c_str(), "%d%d%n", &x, &y, &used2) != 2) return false;
            rest = rest.substr(static_cast<size_t>(used2));
        }
        if (!rest.empty()) {
            char extra = 0;
            if (rest[0] != '@' || std::sscanf(rest.c_str() + 1, "%lf%c", &scale, &extra) != 1) return false;
        }
        if (w <= 0 || h <= 0 || w > 65536 || h > 65536) return false;
        m.rcMonitor = RECT{x, y, x + w, y + h};
        m.rcWork = m.rcMonitor;
        if (hasWork) {
            RECT r;
            char extra = 0;
            if (std::sscanf(work.c_str(), "%d,%d,%d,%d%c", &r.left, &r.top, &r.right, &r.bottom, &extra) != 4) return false;
            m.rcWork = r;
        }
        if (hasRaw) {
            unsigned dpi = 0;
            char extra = 0;
            if (std::sscanf(raw.c_str(), "%u%c", &dpi, &extra) != 1 || dpi < 1 || dpi > 2000) return false;
            m.rawDpi = dpi;
        }
        m.scale = scale;
        out.push_back(m);
    }
    return !out.empty();
}

SDisplay& Disp() {
    static SDisplay* d = [] {
        static SDisplay s;
        s.monitors = DefaultMonitors();
        if (const char* env = std::getenv("QV_VIRTUAL_MONITORS")) {
            std::vector<SMonitorInfo> list;
            if (Parse(env, list) && Valid(list)) {
                Normalise(list);
                s.monitors = list;
                s.virtualSet = true;
            }
        }
        return &s;
    }();
    return *d;
}

HMONITOR ToHandle(size_t i) { return reinterpret_cast<HMONITOR>(i + 1); }

int64_t Distance(const RECT& r, POINT p) {
    int64_t x = p.x, y = p.y;
    int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
    int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

HMONITOR Fallback(const std::vector<SMonitorInfo>& list, DWORD flags, POINT p) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].primary) return ToHandle(i);
    }
    if (flags == MONITOR_DEFAULTTONEAREST) {
        size_t best = 0;
        for (size_t i = 1; i < list.size(); ++i)
            if (Distance(list[i].rcMonitor, p) < Distance(list[best].rcMonitor, p)) best = i;
        return ToHandle(best);
    }
    return nullptr;
}

WPARAM KeyFlags(const SDisplay& d) {
    WPARAM f = 0;
    if (d.down[VK_LBUTTON]) f |= MK_LBUTTON;
    if (d.down[VK_RBUTTON]) f |= MK_RBUTTON;
    if (d.down[VK_MBUTTON]) f |= MK_MBUTTON;
    if (d.down[VK_XBUTTON1]) f |= MK_XBUTTON1;
    if (d.down[VK_XBUTTON2]) f |= MK_XBUTTON2;
    if (d.down[VK_SHIFT]) f |= MK_SHIFT;
    if (d.down[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

std::shared_ptr<const wnd::KeyState> Snapshot(const SDisplay& d) {
    auto s = std::make_shared<wnd::KeyState>();
    for (size_t vk = 0; vk < 256; ++vk) {
        bool down = d.down[vk];
        // The generic modifier codes also answer for their left and right keys.
        if (vk == VK_SHIFT) down = down || d.down[VK_LSHIFT] || d.down[VK_RSHIFT];
        if (vk == VK_CONTROL) down = down || d.down[VK_LCONTROL] || d.down[VK_RCONTROL];
        if (vk == VK_MENU) down = down || d.down[VK_LMENU] || d.down[VK_RMENU];
        (*s)[vk] = static_cast<uint8_t>((down ? 0x80 : 0) | (d.toggled[vk] ? 1 : 0));
    }
    return s;
}
int16_t FromState(uint8_t v) { return static_cast<int16_t>((v & 0x80 ? 0x8000 : 0) | (v & 1)); }

// The window that gets mouse input at the pointer, or null.
HWND MouseTarget(POINT cursor) {
    HWND capture = GetCapture();
    if (capture) return capture;
    HWND h = WindowFromPoint(cursor);
    if (!h || !IsWindowEnabled(h) || !IsWindowEnabled(GetAncestor(h, GA_ROOT))) return nullptr;
    return h;
}

std::shared_ptr<const wnd::KeyState> CurrentSnapshot() {
    std::lock_guard lock(Disp().m);
    return Snapshot(Disp());
}

void PostMouse(HWND h, UINT msg, WPARAM wp, POINT screen) {
    wnd::PostMouseInput(h, msg, wp, screen, CurrentSnapshot());
}

bool SameMonitors(const std::vector<SMonitorInfo>& a, const std::vector<SMonitorInfo>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i].rcMonitor == b[i].rcMonitor) || !(a[i].rcWork == b[i].rcWork) || a[i].scale != b[i].scale ||
            a[i].primary != b[i].primary || a[i].rawDpi != b[i].rawDpi)
            return false;
    return true;
}

// Installs a new monitor list; when it differs, every top-level window hears
// of it as the desktop tells them, with WM_DISPLAYCHANGE.
void ReplaceMonitors(std::vector<SMonitorInfo> list) {
    // Normalised lists mark exactly one monitor primary.
    SMonitorInfo primary = *std::find_if(list.begin(), list.end(), [](const SMonitorInfo& m) { return m.primary; });
    {
        std::lock_guard lock(Disp().m);
        if (SameMonitors(Disp().monitors, list)) return;
        Disp().monitors = std::move(list);
    }
    LPARAM size = MAKELPARAM(static_cast<WORD>(primary.rcMonitor.Width()), static_cast<WORD>(primary.rcMonitor.Height()));
    EnumWindows([size](HWND h) {
        PostMessage(h, WM_DISPLAYCHANGE, 32, size);
        return TRUE;
    });
}

void KeyEvent(UINT vk, UINT sideVk, bool down, const std::u32string* text) {
    if (vk == 0 || vk > 255 || sideVk > 255) return;
    bool wasDown, alt;
    std::shared_ptr<wnd::KeyState> snap;
    {
        std::lock_guard lock(Disp().m);
        auto& d = Disp();
        wasDown = d.down[vk];
        d.down[vk] = down;
        if (sideVk) d.down[sideVk] = down;
        if (down && !wasDown && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) d.toggled[vk] = !d.toggled[vk];
        alt = d.down[VK_MENU] || d.down[VK_LMENU] || d.down[VK_RMENU];
        snap = std::const_pointer_cast<wnd::KeyState>(Snapshot(d));
    }
    HWND h = GetFocus();
    if (!h) h = GetActiveWindow();
    if (!h) return;
    // With Alt held (or for F10) keys arrive as system keys.
    bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM lp = 1;
    if (alt) lp |= LPARAM{1} << 29;
    if (wasDown) lp |= LPARAM{1} << 30;
    if (!down) lp |= LPARAM{1} << 31;
    if (text && down) {
        snap->text = *text;
        snap->hasText = true;
    }
    wnd::PostInput(h, msg, vk, lp, std::move(snap));
}

}  // namespace

bool SetVirtualMonitors(const std::vector<SMonitorInfo>& monitors) {
    platform_detail::Backend();
    std::vector<SMonitorInfo> list = monitors;
    if (list.empty()) {
        std::lock_guard lock(Disp().m);
        list = Disp().serverMonitors.empty() ? DefaultMonitors() : Disp().serverMonitors;
    }
    if (!Valid(list)) return false;
    Normalise(list);
    {
        std::lock_guard lock(Disp().m);
        Disp().virtualSet = !monitors.empty();
    }
    ReplaceMonitors(std::move(list));
    return true;
}

bool SetVirtualMonitorsFromText(const std::string& text) {
    std::vector<SMonitorInfo> list;
    return Parse(text, list) && SetVirtualMonitors(list);
}

std::vector<SMonitorInfo> GetMonitors() {
    platform_detail::Backend();
    std::lock_guard lock(Disp().m);
    return Disp().monitors;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    auto list = GetMonitors();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].rcMonitor.Contains(pt)) return ToHandle(i);
    return Fallback(list, flags, pt);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    auto list = GetMonitors();
    int64_t bestArea = 0;
    HMONITOR best = nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT r;
        if (!IntersectRect(&r, *rect, list[i].rcMonitor)) continue;
        int64_t area = static_cast<int64_t>(r.Width()) * r.Height();
        if (area > bestArea) bestArea = area, best = ToHandle(i);
    }
    if (best) return best;
    auto mid = [](int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); };
    return Fallback(list, flags, POINT{mid(rect->left, rect->right), mid(rect->top, rect->bottom)});
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(GetAncestor(hwnd, GA_ROOT), &r)) return Fallback(GetMonitors(), flags, POINT{});
    if (r.IsEmpty()) r.right = r.left + 1, r.bottom = r.top + 1;
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, SMonitorInfo* info) {
    auto i = reinterpret_cast<uintptr_t>(monitor);
    std::lock_guard lock(Disp().m);
    if (i == 0 || i > Disp().monitors.size() || !info) return FALSE;
    *info = Disp().monitors[i - 1];
    return TRUE;
}

int GetMonitorIndex(HMONITOR monitor) {
    auto i = reinterpret_cast<uintptr_t>(monitor);
    std::lock_guard lock(Disp().m);
    return i == 0 || i > Disp().monitors.size() ? -1 : static_cast<int>(i - 1);
}

UINT GetDpiForMonitor(HMONITOR monitor) {
    SMonitorInfo mi;
    if (!GetMonitorInfo(monitor, &mi)) return 0;
    return static_cast<UINT>(std::lround(mi.scale * USER_DEFAULT_SCREEN_DPI));
}

UINT GetRawDpiForMonitor(HMONITOR monitor) {
    SMonitorInfo mi;
    if (!GetMonitorInfo(monitor, &mi)) return 0;
    return mi.rawDpi != 0 ? mi.rawDpi : static_cast<UINT>(std::lround(mi.scale * USER_DEFAULT_SCREEN_DPI));
}

int GetSystemMetrics(int index) {
    auto list = GetMonitors();
    RECT v = list.front().rcMonitor, p = v;
    for (const auto& m : list) {
        if (m.primary) p = m.rcMonitor;
        v.left = std::min(v.left, m.rcMonitor.left);
        v.top = std::min(v.top, m.rcMonitor.top);
        v.right = std::max(v.right, m.rcMonitor.right);
        v.bottom = std::max(v.bottom, m.rcMonitor.bottom);
    }
    switch (index) {
        case SM_CXSCREEN: return p.Width();
        case SM_CYSCREEN: return p.Height();
        case SM_XVIRTUALSCREEN: return v.left;
        case SM_YVIRTUALSCREEN: return v.top;
        case SM_CXVIRTUALSCREEN: return v.Width();
        case SM_CYVIRTUALSCREEN: return v.Height();
        case SM_CMONITORS: return static_cast<int>(list.size());
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CYCAPTION: return 23;
        case 51: return 17;  // SM_CYSMCAPTION, the small caption of tool windows
        default: return 0;
    }
}

HCURSOR LoadCursor(void* instance, uintptr_t id) {
    static const uintptr_t known[] = {IDC_ARROW,    IDC_IBEAM,   IDC_WAIT,    IDC_CROSS,   IDC_UPARROW,
                                      IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS,  IDC_SIZEALL,
                                      IDC_NO,       IDC_HAND,    IDC_APPSTARTING};
    if (instance || std::find(std::begin(known), std::end(known), id) == std::end(known)) return nullptr;
    return reinterpret_cast<HCURSOR>(id);
}

namespace {

// The display count of the pointer: below 0 it is hidden (a blank cursor
// stands in for the shape, which is kept for when it shows again).
int g_cursorCount = 0;

HCURSOR BlankCursor() {
    static const HCURSOR blank = [] {
        CPixelSurface clear(1, 1);
        clear.SetPixelValue(0, 0, 0);
        return CreateCursorFromImage(clear, 0, 0);
    }();
    return blank;
}

}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    bool hidden;
    {
        std::lock_guard lock(Disp().m);
        old = Disp().shape;
        Disp().shape = cursor;
        hidden = g_cursorCount < 0;
    }
    if (old != cursor && !hidden)
        if (auto* b = platform_detail::Backend()) b->SetCursorShape(cursor);
    return old;
}

int ShowCursor(BOOL show) {
    int count;
    bool changed;
    HCURSOR shape;
    {
        std::lock_guard lock(Disp().m);
        const bool before = g_cursorCount < 0;
        g_cursorCount += show ? 1 : -1;
        count = g_cursorCount;
        changed = before != (count < 0);
        shape = Disp().shape;
    }
    if (changed)
        if (auto* b = platform_detail::Backend()) b->SetCursorShape(count < 0 ? BlankCursor() : shape);
    return count;
}

bool IsCursorHidden() {
    std::lock_guard lock(Disp().m);
    return g_cursorCount < 0;
}

HCURSOR GetCursor() {
    std::lock_guard lock(Disp().m);
    return Disp().shape;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    std::lock_guard lock(Disp().m);
    *pt = Disp().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // On a server the pointer is warped there and the motion comes back as input.
    if (auto* b = platform_detail::Backend()) {
        b->MovePointer(POINT{x, y});
        return TRUE;
    }
    InjectMouseMove(POINT{x, y});
    return TRUE;
}


// As in the desktop this stands in for, a thread sees the key state of the
// input message it took last, so that handlers read the modifiers that were
// held when their key was pressed.
int16_t GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    if (const wnd::KeyState* keys = wnd::ThreadKeyState()) return FromState((*keys)[static_cast<size_t>(vk)]);
    std::lock_guard lock(Disp().m);
    return FromState((*Snapshot(Disp()))[static_cast<size_t>(vk)]);
}

int16_t GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    std::lock_guard lock(Disp().m);
    return static_cast<int16_t>(FromState((*Snapshot(Disp()))[static_cast<size_t>(vk)]) & 0x8000);
}

void InjectMouseMove(POINT screen) {
    WPARAM flags;
    {
        std::lock_guard lock(Disp().m);
        Disp().cursor = screen;
        flags = KeyFlags(Disp());
    }
    platform_detail::NoteMouseOver(WindowFromPoint(screen));
    if (HWND h = MouseTarget(screen)) PostMouse(h, WM_MOUSEMOVE, flags, screen);
}

void InjectMouseButton(UINT button, bool down) {
    UINT base;
    WORD xb = 0;
    switch (button) {
        case VK_LBUTTON: base = WM_LBUTTONDOWN; break;
        case VK_RBUTTON: base = WM_RBUTTONDOWN; break;
        case VK_MBUTTON: base = WM_MBUTTONDOWN; break;
        case VK_XBUTTON1: base = WM_XBUTTONDOWN, xb = 1; break;
        case VK_XBUTTON2: base = WM_XBUTTONDOWN, xb = 2; break;
        default: return;
    }
    POINT cursor;
    WPARAM flags;
    {
        std::lock_guard lock(Disp().m);
        Disp().down[button] = down;
        cursor = Disp().cursor;
        flags = KeyFlags(Disp());
    }
    HWND h = MouseTarget(cursor);
    if (!h) return;
    UINT msg = down ? base : base + 1;
    if (down) {
        // A second press soon, near and on the same window is a double click
        // for classes that ask for them.
        char cls[256];
        WNDCLASS wc;
        bool dbl = GetClassName(h, cls, sizeof cls) && GetClassInfo(cls, &wc) && (wc.style & CS_DBLCLKS);
        std::lock_guard lock(Disp().m);
        auto& d = Disp();
        DWORD now = GetTickCount();
        if (dbl && d.lastButton == button && d.lastHwnd == h && now - d.lastTime <= 500 &&
            std::abs(d.lastPos.x - cursor.x) <= 2 && std::abs(d.lastPos.y - cursor.y) <= 2) {
            msg = base + 2;
            d.lastButton = 0;
        } else {
            d.lastButton = button;
            d.lastTime = now;
            d.lastPos = cursor;
            d.lastHwnd = h;
        }
    }
    if (xb) flags = MAKEWPARAM(static_cast<WORD>(flags), xb);
    PostMouse(h, msg, flags, cursor);
}

namespace {
void Wheel(UINT message, int delta) {
    POINT cursor;
    WPARAM flags;
    {
        std::lock_guard lock(Disp().m);
        cursor = Disp().cursor;
        flags = KeyFlags(Disp());
    }
    HWND h = GetFocus();
    // A window that never takes the focus (a menu, a pop-up list) could
    // never hear the wheel: over one, the wheel goes to it.
    if (HWND under = MouseTarget(cursor); under && under != h) {
        HWND top = GetAncestor(under, GA_ROOT);
        if (top && (GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) h = under;
    }
    if (!h) h = MouseTarget(cursor);
    if (!h) return;
    // Wheel messages carry screen coordinates.
    wnd::PostInput(h, message,
                   MAKEWPARAM(static_cast<WORD>(flags), static_cast<WORD>(static_cast<int16_t>(delta))),
                   MAKEPOINTLPARAM(cursor.x, cursor.y), CurrentSnapshot());
}
}  // namespace

void InjectMouseWheel(int delta) { Wheel(WM_MOUSEWHEEL, delta); }
void InjectMouseHWheel(int delta) { Wheel(WM_MOUSEHWHEEL, delta); }

void InjectKey(UINT vk, bool down) { KeyEvent(vk, 0, down, nullptr); }

void ResetInput() {
    // The calling thread's view of the keys is reset with them.
    wnd::ClearThreadKeyState();
    std::lock_guard lock(Disp().m);
    auto& d = Disp();
    d.down.fill(false);
    d.toggled.fill(false);
    d.cursor = POINT{};
    d.lastButton = 0;
    d.lastHwnd = nullptr;
    d.shape = nullptr;
}

std::shared_ptr<CPixelSurface> CaptureScreen() {
    int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    auto screen = std::make_shared<CPixelSurface>(GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    screen->Fill(0xFF000000u);
    cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(screen->CairoSurface()));
    for (HWND h : platform_detail::VisibleTopLevelsBottomFirst()) {
        auto s = GetWindowSurface(h);
        RECT r;
        if (!s || !GetWindowRect(h, &r) || s->Width() == 0 || s->Height() == 0) continue;
        // Window pixels count as opaque; layered windows blend with their alpha.
        cairo_surface_t* opaque = cairo_image_surface_create_for_data(s->Row(0), CAIRO_FORMAT_RGB24, s->Width(),
                                                                      s->Height(), s->Stride());
        BYTE alpha = 255;
        DWORD flags = 0;
        if (GetLayeredWindowAttributes(h, nullptr, &alpha, &flags) && !(flags & LWA_ALPHA)) alpha = 255;
        cairo_set_source_surface(cr, opaque, r.left - x0, r.top - y0);
        cairo_paint_with_alpha(cr, alpha / 255.0);
        cairo_surface_destroy(opaque);
    }
    cairo_destroy(cr);
    cairo_surface_flush(static_cast<cairo_surface_t*>(screen->CairoSurface()));
    return screen;
}


unsigned long NativeWindowOf(HWND hwnd, RECT* clientInNative) {
    auto* b = platform_detail::Backend();
    if (!b || !hwnd || !IsWindow(hwnd)) return 0;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    const unsigned long native = top ? b->NativeWindow(top) : 0;
    if (native && clientInNative) {
        // The native window covers the top-level's whole window rectangle.
        RECT window{}, client{};
        GetWindowRect(top, &window);
        GetClientRect(hwnd, &client);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        clientInNative->left = origin.x - window.left;
        clientInNative->top = origin.y - window.top;
        clientInNative->right = clientInNative->left + client.right;
        clientInNative->bottom = clientInNative->top + client.bottom;
    }
    return native;
}

const char* DisplayBackendName() {
    auto* b = platform_detail::Backend();
    return b ? b->Name() : "headless";
}

namespace platform_detail {

#ifndef QV_HAVE_X11
CDisplayBackend* CreateX11Backend() { return nullptr; }
#endif

CDisplayBackend* Backend() {
    static CDisplayBackend* backend = [] () -> CDisplayBackend* {
        const char* choice = std::getenv("QV_DISPLAY");
        std::string want = choice ? choice : "";
        if (want == "headless") return nullptr;
        const char* display = std::getenv("DISPLAY");
        if (want != "x11" && (!display || !*display)) return nullptr;
        CDisplayBackend* b = CreateX11Backend();
        if (!b && want == "x11") std::fprintf(stderr, "qvstation: no X display could be opened; running headless\n");
        return b;
    }();
    return backend;
}

void SetServerMonitors(const std::vector<SMonitorInfo>& monitors) {
    std::vector<SMonitorInfo> list = monitors;
    if (list.empty() || !Valid(list)) return;
    Normalise(list);
    bool use;
    {
        std::lock_guard lock(Disp().m);
        Disp().serverMonitors = list;
        use = !Disp().virtualSet;
    }
    if (use) ReplaceMonitors(std::move(list));
}

void NotePointer(POINT screen) {
    std::lock_guard lock(Disp().m);
    Disp().cursor = screen;
}

void InjectKeyEvent(UINT vk, UINT sideVk, bool down, const std::u32string& text) {
    KeyEvent(vk, sideVk, down, text.empty() ? nullptr : &text);
}

void InjectText(const std::u32string& text) {
    HWND h = GetFocus();
    if (!h) h = GetActiveWindow();
    if (!h) return;
    for (char32_t c : text) wnd::PostInput(h, WM_CHAR, static_cast<WPARAM>(c), 1, CurrentSnapshot());
}

void SyncToggles(bool caps, bool num, bool scroll) {
    std::lock_guard lock(Disp().m);
    Disp().toggled[VK_CAPITAL] = caps;
    Disp().toggled[VK_NUMLOCK] = num;
    Disp().toggled[VK_SCROLL] = scroll;
}

void SyncModifiers(const std::vector<std::pair<UINT, bool>>& sides) {
    std::lock_guard lock(Disp().m);
    auto& d = Disp();
    for (auto [vk, down] : sides)
        if (vk < 256) d.down[vk] = down;
    d.down[VK_SHIFT] = d.down[VK_LSHIFT] || d.down[VK_RSHIFT];
    d.down[VK_CONTROL] = d.down[VK_LCONTROL] || d.down[VK_RCONTROL];
    d.down[VK_MENU] = d.down[VK_LMENU] || d.down[VK_RMENU];
}

void NoteHeldModifiers(bool shift, bool control, bool alt) {
    std::lock_guard lock(Disp().m);
    auto& d = Disp();
    auto note = [&d](UINT generic, UINT left, UINT right, bool held) {
        if ((d.down[generic] || d.down[left] || d.down[right]) == held) return;
        // The side is not known: the left key stands for it.
        d.down[left] = held;
        d.down[right] = false;
        d.down[generic] = held;
    };
    note(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, shift);
    note(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, control);
    note(VK_MENU, VK_LMENU, VK_RMENU, alt);
}

}  // namespace platform_detail
