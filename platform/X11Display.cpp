#ifdef QV_HAVE_X11
// The X11 display backend. Every top-level window of the layer gets an X
// window of the same place and size; its surface goes to the server in the
// damaged rectangles only. One thread reads the server's events and turns
// them into the layer's own input injection, so windows get exactly the
// messages the headless display makes. All Xlib calls on the main
// connection are serialised by one mutex, which is never held while the
// layer is called.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Clipboard.h"
#include "platform/Cursor.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/DragDrop.h"
#include "platform/DropData.h"
#include "platform/Gdi.h"
#include "platform/WindowAttention.h"
#include "platform/Window.h"
#include "platform/X11Internal.h"
#include "platform/X11Keys.h"
#include "platform/X11Present.h"

namespace platform_detail {
namespace {

using Action = std::function<void()>;

struct SXWindow {
    HWND h = nullptr;
    Window xid = 0;
    bool overrideRedirect = false;
    bool mapped = false;
    bool fullscreen = false;
    // The keyboard is with a window inside this one (a web page shown in
    // it); a click on this window itself takes it back.
    bool focusInside = false;
    RECT known;                    // the geometry the server has, screen coordinates
    unsigned long ownConfigure = 0;  // serial of our last move or resize
    XIC ic = nullptr;
    std::unique_ptr<CX11Presenter> presenter;
    // A layered window under a compositor: 32-bit ARGB visual, its pixels
    // premultiplied by the window's alpha on the way out.
    bool argb = false;
    BYTE alpha = 255;
    std::unique_ptr<CPixelSurface> argbPixels;
};

// Standard cursor ids to theme names (first found wins) and the core font's shape.
struct SStandardCursor {
    uintptr_t id;
    const char* names[3];
    unsigned shape;
};
const SStandardCursor kStandardCursors[] = {
    {IDC_ARROW, {"left_ptr", "default", nullptr}, 68},
    {IDC_IBEAM, {"xterm", "text", nullptr}, 152},
    {IDC_WAIT, {"watch", "wait", nullptr}, 150},
    {IDC_CROSS, {"crosshair", "cross", nullptr}, 34},
    {IDC_UPARROW, {"sb_up_arrow", "up-arrow", nullptr}, 114},
    {IDC_SIZENWSE, {"size_fdiag", "nwse-resize", "bottom_right_corner"}, 14},
    {IDC_SIZENESW, {"size_bdiag", "nesw-resize", "bottom_left_corner"}, 12},
    {IDC_SIZEWE, {"sb_h_double_arrow", "ew-resize", "size_hor"}, 108},
    {IDC_SIZENS, {"sb_v_double_arrow", "ns-resize", "size_ver"}, 116},
    {IDC_SIZEALL, {"fleur", "move", "size_all"}, 52},
    {IDC_NO, {"not-allowed", "crossed_circle", "circle"}, 24},
    {IDC_HAND, {"hand2", "pointer", "pointing_hand"}, 60},
    {IDC_APPSTARTING, {"left_ptr_watch", "progress", nullptr}, 150},
};

class CX11Backend final : public CDisplayBackend {
public:
    bool Open();
    const char* Name() const override { return "x11"; }

    void OnCreate(HWND top) override;
    void OnDestroy(HWND top) override;
    void OnShow(HWND top, bool visible) override;
    void OnPlace(HWND top) override;
    void OnTitle(HWND top) override;
    void OnLayered(HWND top) override;
    void OnActivate(HWND top) override;
    void OnAttention(HWND top) override;
    void OnCapture(HWND capture) override;
    std::shared_ptr<CPixelSurface> CreateSurface(int width, int height) override;
    void Present(HWND top, const std::vector<RECT>& rects) override;
    void SetCursorShape(HCURSOR cursor) override;
    void ForgetCursor(HCURSOR cursor) override;
    void MovePointer(POINT screen) override;
    void SetInputSpot(HWND top, POINT client) override;
    void ResetInput(HWND top) override;
    unsigned long NativeWindow(HWND top) override;
    void Bell() override;
    bool BeginMoveSize(HWND top, int edge, POINT screen) override;
    void ClipboardClaimed() override;
    bool ClipboardOwnedElsewhere() override;
    std::vector<UINT> ClipboardFormatsElsewhere() override;
    bool ClipboardReadElsewhere(UINT format, std::vector<uint8_t>& out) override;
    int DragOutKindAt(POINT screen) override;
    bool DragOutBegin(const std::string& text, int allowedEffects) override;
    void DragOutMove(POINT screen, int keyState, bool offer) override;
    int DragOutDrop() override;
    void DragOutEnd() override;

    void Stop();

private:
    // Holds the connection; on release wakes the event thread when another
    // thread's round trip left events in Xlib's queue.
    class CLock {
    public:
        explicit CLock(CX11Backend& b) : m_b(b), m_lock(b.m_x) {}
        ~CLock() {
            if (XEventsQueued(m_b.m_dpy, QueuedAlready) > 0) m_b.Wake();
        }

    private:
        CX11Backend& m_b;
        std::unique_lock<std::mutex> m_lock;
    };

    Atom A(const char* name) { return XInternAtom(m_dpy, name, False); }
    void Wake() {
        char c = 1;
        [[maybe_unused]] auto n = write(m_wake[1], &c, 1);
    }
    void Run();
    void Translate(XEvent& e, std::vector<Action>& out, std::optional<POINT>& motion);
    SXWindow* Find(HWND h) {
        auto it = m_windows.find(h);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    HWND FindX(Window xid) {
        auto it = m_byX.find(xid);
        return it == m_byX.end() ? nullptr : it->second;
    }
    Cursor XCursorFor(HCURSOR c);
    void SetFullscreenLocked(SXWindow& w, bool on);
    void RestackLocked(const std::vector<HWND>& bottomFirst);
    void PresentLocked(SXWindow& w, const CPixelSurface& surface, const std::vector<RECT>& rects);
    std::vector<SMonitorInfo> ReadMonitorsLocked();
    void ServeSelectionRequest(XSelectionRequestEvent req);
    CX11SelectionReader* Reader();

    Display* m_dpy = nullptr;
    std::string m_displayName;
    int m_screen = 0;
    Window m_root = 0;
    Visual* m_visual = nullptr;
    int m_depth = 24;
    Visual* m_argbVisual = nullptr;
    Colormap m_argbColormap = 0;
    bool m_shm = false;
    int m_randrEvent = -1, m_fixesEvent = -1;
    XIM m_im = nullptr;
    // Over-the-spot composition (the input method's window follows the
    // caret) when the input method offers it and a font set exists.
    XIMStyle m_imStyle = XIMPreeditNothing | XIMStatusNothing;
    XFontSet m_imFonts = nullptr;
    Window m_clipWindow = 0;
    Window m_relayWindow = 0;
    bool m_windowManager = false;  // an EWMH window manager runs
    Time m_lastTime = CurrentTime;
    unsigned long m_focusSerial = 0;
    HWND m_activated = nullptr;  // the latest window the layer activated
    HCURSOR m_cursor = nullptr;
    std::map<HCURSOR, Cursor> m_cursors;
    std::mutex m_x;
    std::map<HWND, SXWindow> m_windows;
    std::map<Window, HWND> m_byX;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Outgoing INCR transfers (guarded by m_x).
    struct STransfer {
        Window requestor;
        Atom property, type;
        std::vector<uint8_t> data;
        size_t offset;
        bool finished;  // the empty closing piece was sent
    };
    static constexpr size_t kIncrThreshold = size_t{1} << 20, kIncrPiece = size_t{256} << 10;
    std::vector<STransfer> m_transfers;
    void ContinueTransferLocked(const XPropertyEvent& e);
    std::mutex m_readerMutex;
    std::unique_ptr<CX11SelectionReader> m_reader;
    // The drag from another client over one of our windows (guarded by m_x).
    struct SIncomingDrag {
        Window source = 0, window = 0;
        HWND top = nullptr;
        std::string type;  // the text type read, empty when none is offered
        std::vector<Atom> types;  // every type offered, for a page the drag goes on to
        bool entered = false;
        POINT last{};
    };
    SIncomingDrag m_drag;
    // A drag's text is read on a thread of its own: a source that is slow to
    // answer (or never does) holds up no input meanwhile.
    std::mutex m_dragReadsLock;
    std::condition_variable m_dragReadsWake;
    std::deque<std::function<void()>> m_dragReads;
    bool m_dragReadsStop = false;
    std::thread m_dragReader;
    void ReadForDrag(std::function<void()> read);
    void TranslateDrag(const XClientMessageEvent& e, HWND h);
    int KeyStateLocked();
    void AnswerDrag(Window source, Window window, bool finished, int effect);

    // The viewer's own drag offered to another client's window (guarded by
    // m_x): the clipboard's window is the drag's source and owns its
    // selection; the target's answers come to it.
    struct SOutgoingDrag {
        std::string text;  // kept after the drag: a late reader still gets it
        std::vector<std::string> types;
        int allowed = 0;
        Time time = CurrentTime;
        Window target = 0;  // the window offered now
        POINT targetOrigin{};  // for a page: the screen point of its parent window
        int version = 5;
        bool awaitingStatus = false, accepted = false;
        int statusEffect = 0;
        std::optional<std::pair<POINT, int>> pending;  // a position held until the status before it came
        Window dropTarget = 0;
        bool finished = false;
        int finishedEffect = 0;
    };
    SOutgoingDrag m_out;
    std::condition_variable m_outWake;
    Window DragTargetAtLocked(POINT screen, int& kind, int& version);
    void SendToTargetLocked(Window target, const char* message, long l1, long l2, long l3, long l4);
    void SendDragPositionLocked(POINT screen, int keyState);
    void LeaveDragTargetLocked();
    int EffectOfAction(Atom action);
    void TranslateDragAnswerLocked(const XClientMessageEvent& e);
    void ServeDragSelectionLocked(const XSelectionRequestEvent& req, const std::string& target);

    // Another client's drag over a page shown inside one of our windows that
    // nothing of ours takes goes on to the page (guarded by m_x): the relay
    // window is its source there, and the page's answers go back to the
    // real source as our window's.
    struct SPageRelay {
        Window page = 0, source = 0, window = 0;
        bool dropped = false;
        POINT origin{};  // the screen point of the page's parent window
    };
    SPageRelay m_relay;
    Window PageAtLocked(Window top, POINT screen);
    // The XDND version a window takes drags in (its XdndAware), 0 when none.
    int XdndVersionLocked(Window window);
    POINT PageParentOriginLocked(Window page);
    void RelayPositionToPage(Window page, Window source, Window window, const std::vector<Atom>& types, POINT screen,
                             long time, long action);
    void RelayLeaveLocked();
    bool RelayDropToPage(Window source, Window window, long time);
    void TranslateRelayAnswerLocked(const XClientMessageEvent& e);
    // One step of a drag over our window: the receiver's answer, or the page's.
    void AnswerPosition(Window source, Window window, Window page, const std::vector<Atom>& types, POINT screen,
                        long time, long action, int effect);
};

CX11Backend* g_backend = nullptr;

bool CX11Backend::Open() {
    XInitThreads();
    const char* name = std::getenv("DISPLAY");
    m_displayName = name ? name : "";
    m_dpy = XOpenDisplay(name);
    if (!m_dpy) return false;
    X11InstallErrorHandler();
    m_screen = DefaultScreen(m_dpy);
    m_root = RootWindow(m_dpy, m_screen);
    m_visual = DefaultVisual(m_dpy, m_screen);
    m_depth = DefaultDepth(m_dpy, m_screen);
    const char* presentWay = std::getenv("QV_X11_PRESENT");
    m_shm = !(presentWay && std::strcmp(presentWay, "putimage") == 0) && CX11Presenter::SharedMemoryUsable(m_dpy);
    // Key repeats come as presses only, as the layer's repeat flag expects.
    XkbSetDetectableAutoRepeat(m_dpy, True, nullptr);
    // The keyboard map is read now, after asking to hear of its changes.
    // Xlib would read it lazily at the first key and only then ask, so a
    // layout changed in between would stay unseen: no key would type.
    XkbSelectEventDetails(m_dpy, XkbUseCoreKbd, XkbMapNotify, XkbAllClientInfoMask, XkbAllClientInfoMask);
    XKeysymToKeycode(m_dpy, XK_space);
    int err = 0;
    if (XRRQueryExtension(m_dpy, &m_randrEvent, &err))
        XRRSelectInput(m_dpy, m_root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        m_randrEvent = -1;
    XSelectInput(m_dpy, m_root, PropertyChangeMask);
    XVisualInfo vi{};
    if (XMatchVisualInfo(m_dpy, m_screen, 32, TrueColor, &vi)) {
        m_argbVisual = vi.visual;
        m_argbColormap = XCreateColormap(m_dpy, m_root, m_argbVisual, AllocNone);
    }
    XSetLocaleModifiers("");
    m_im = XOpenIM(m_dpy, nullptr, nullptr, nullptr);
    if (!m_im) {
        XSetLocaleModifiers("@im=none");
        m_im = XOpenIM(m_dpy, nullptr, nullptr, nullptr);
    }
    if (m_im) {
        XIMStyles* styles = nullptr;
        bool position = false;
        if (!XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) && styles) {
            for (unsigned short i = 0; i < styles->count_styles; ++i)
                if (styles->supported_styles[i] == (XIMPreeditPosition | XIMStatusNothing)) position = true;
            XFree(styles);
        }
        if (position) {
            char** missing = nullptr;
            int missingCount = 0;
            char* fallback = nullptr;
            m_imFonts = XCreateFontSet(m_dpy, "-*-*-medium-r-normal--16-*-*-*-*-*-*-*,*", &missing, &missingCount,
                                       &fallback);
            if (missing) XFreeStringList(missing);
            if (m_imFonts) m_imStyle = XIMPreeditPosition | XIMStatusNothing;
        }
    }
    // The clipboard's owner window: never mapped.
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    m_clipWindow = XCreateWindow(m_dpy, m_root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                 CWEventMask, &a);
    // The source that a page shown inside one of our windows hears a drag
    // from: never mapped.
    m_relayWindow = XCreateWindow(m_dpy, m_root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &a);
    if (XFixesQueryExtension(m_dpy, &m_fixesEvent, &err))
        XFixesSelectSelectionInput(m_dpy, m_clipWindow, A("CLIPBOARD"), XFixesSetSelectionOwnerNotifyMask);
    else
        m_fixesEvent = -1;
    {
        // A window manager names its check window on the root.
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_dpy, m_root, A("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &type, &format,
                               &count, &after, &data) == Success && data) {
            m_windowManager = count == 1;
            XFree(data);
        }
    }
    auto monitors = ReadMonitorsLocked();
    XFlush(m_dpy);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Monitors go in before any window exists, without the change message.
    SetServerMonitors(monitors);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CX11Backend::Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    Wake();
    m_thread.join();
    {
        std::lock_guard lock(m_dragReadsLock);
        m_dragReadsStop = true;
    }
    m_dragReadsWake.notify_all();
    if (m_dragReader.joinable()) m_dragReader.join();
}

void CX11Backend::ReadForDrag(std::function<void()> read) {
    std::lock_guard lock(m_dragReadsLock);
    if (m_dragReadsStop) return;
    if (!m_dragReader.joinable())
        m_dragReader = std::thread([this] {
            for (;;) {
                std::function<void()> next;
                {
                    std::unique_lock lock(m_dragReadsLock);
                    m_dragReadsWake.wait(lock, [this] { return m_dragReadsStop || !m_dragReads.empty(); });
                    if (m_dragReadsStop) return;
                    next = std::move(m_dragReads.front());
                    m_dragReads.pop_front();
                }
                next();
            }
        });
    m_dragReads.push_back(std::move(read));
    m_dragReadsWake.notify_one();
}

// Monitors ----------------------------------------------------------------

std::vector<SMonitorInfo> CX11Backend::ReadMonitorsLocked() {
    std::vector<SMonitorInfo> list;
    // Xft.dpi, as the desktop sets it, scales every monitor alike.
    double xftScale = 0;
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_dpy, m_root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format,
                               &count, &after, &data) == Success && data) {
            std::string text(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (XrmDatabase db = XrmGetStringDatabase(text.c_str())) {
                char* kind = nullptr;
                XrmValue v{};
                if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &v) && v.addr) {
                    double dpi = std::atof(std::string(v.addr, v.size).c_str());
                    if (dpi >= 48 && dpi <= 384) xftScale = dpi / 96.0;
                }
                XrmDestroyDatabase(db);
            }
        }
    }
    // The window manager's work area of the current desktop.
    std::optional<RECT> work;
    {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        long desktop = 0;
        if (XGetWindowProperty(m_dpy, m_root, A("_NET_CURRENT_DESKTOP"), 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success && data) {
            if (count == 1 && format == 32) desktop = reinterpret_cast<long*>(data)[0];
            XFree(data);
        }
        data = nullptr;
        if (XGetWindowProperty(m_dpy, m_root, A("_NET_WORKAREA"), 0, 1024, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success && data) {
            auto* v = reinterpret_cast<long*>(data);
            if (format == 32 && desktop >= 0 && static_cast<unsigned long>(desktop) * 4 + 4 <= count) {
                long* r = v + desktop * 4;
                work = RECT{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[0] + r[2]),
                            static_cast<int32_t>(r[1] + r[3])};
            }
            XFree(data);
        }
    }
    if (m_randrEvent >= 0) {
        int n = 0;
        XRRMonitorInfo* mons = XRRGetMonitors(m_dpy, m_root, True, &n);
        for (int i = 0; mons && i < n; ++i) {
            SMonitorInfo m;
            m.rcMonitor = RECT{mons[i].x, mons[i].y, mons[i].x + mons[i].width, mons[i].y + mons[i].height};
            m.primary = mons[i].primary;
            // The physical DPI from the panel's size in millimetres.
            if (mons[i].mwidth > 0) {
                const double raw = mons[i].width * 25.4 / mons[i].mwidth;
                if (raw >= 1 && raw <= 2000) m.rawDpi = static_cast<unsigned>(std::lround(raw));
            }
            double scale = 1.0;
            if (xftScale > 0) {
                scale = xftScale;
            } else if (mons[i].mwidth > 0) {
                // Physical size: from 120 dpi on, in quarter steps.
                double dpi = mons[i].width * 25.4 / mons[i].mwidth;
                if (dpi >= 120) scale = std::round(dpi / 96.0 * 4) / 4;
            }
            m.scale = std::clamp(scale, 1.0, 4.0);
            m.rcWork = m.rcMonitor;
            RECT w;
            if (work && IntersectRect(&w, *work, m.rcMonitor) && !w.IsEmpty()) m.rcWork = w;
            list.push_back(m);
        }
        if (mons) XRRFreeMonitors(mons);
    }
    if (list.empty()) {
        // No RandR: the whole screen is one monitor.
        SMonitorInfo m;
        m.rcMonitor = RECT{0, 0, DisplayWidth(m_dpy, m_screen), DisplayHeight(m_dpy, m_screen)};
        m.rcWork = m.rcMonitor;
        m.primary = true;
        if (xftScale > 0) m.scale = std::clamp(xftScale, 1.0, 4.0);
        list.push_back(m);
    }
    return list;
}

// Windows -------------------------------------------------------------------

void CX11Backend::OnCreate(HWND h) {
    RECT r;
    if (!GetWindowRect(h, &r)) return;
    const auto style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE));
    HWND owner = GetWindow(h, GW_OWNER);
    std::string title = GetWindowTextString(h);
    // Menus, drop-downs and tooltips bypass the window manager and never
    // take the focus; captioned windows and free-standing popups are managed.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    const bool popupLike = !caption && (style & WS_POPUP) &&
                           (owner || (ex & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST)));
    CLock lock(*this);
    if (Find(h)) return;
    SXWindow w;
    w.h = h;
    w.overrideRedirect = popupLike;
    w.known = r;
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(m_dpy, m_screen);
    a.bit_gravity = NorthWestGravity;
    a.override_redirect = popupLike ? True : False;
    a.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                   PropertyChangeMask;
    const unsigned width = static_cast<unsigned>(std::max(1, r.Width()));
    const unsigned height = static_cast<unsigned>(std::max(1, r.Height()));
    // Layered windows get their alpha per pixel where a compositor runs.
    std::string cm = "_NET_WM_CM_S" + std::to_string(m_screen);
    w.argb = (ex & WS_EX_LAYERED) && m_argbVisual && XGetSelectionOwner(m_dpy, A(cm.c_str())) != None;
    if (w.argb) {
        a.background_pixel = 0;
        a.border_pixel = 0;
        a.colormap = m_argbColormap;
        w.xid = XCreateWindow(m_dpy, m_root, r.left, r.top, width, height, 0, 32, InputOutput, m_argbVisual,
                              CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWOverrideRedirect | CWEventMask, &a);
    } else {
        w.xid = XCreateWindow(m_dpy, m_root, r.left, r.top, width, height, 0, m_depth, InputOutput, m_visual,
                              CWBackPixel | CWBitGravity | CWOverrideRedirect | CWEventMask, &a);
    }
    // Names: UTF-8 title, WM_CLASS "qvstation".
    XClassHint cls{const_cast<char*>("qvstation"), const_cast<char*>("qvstation")};
    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | USSize | PPosition | PSize;
    size->x = r.left;
    size->y = r.top;
    size->width = static_cast<int>(width);
    size->height = static_cast<int>(height);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = (ex & WS_EX_NOACTIVATE) ? False : True;
    hints->initial_state = NormalState;
    Xutf8SetWMProperties(m_dpy, w.xid, title.c_str(), title.c_str(), nullptr, 0, size, hints, &cls);
    XFree(size);
    XFree(hints);
    XChangeProperty(m_dpy, w.xid, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    long pid = getpid();
    XChangeProperty(m_dpy, w.xid, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom protocols[] = {A("WM_DELETE_WINDOW"), A("_NET_WM_PING")};
    XSetWMProtocols(m_dpy, w.xid, protocols, 2);
    // Other programs may drag text onto it (version 5 of the protocol).
    Atom dndVersion = 5;
    XChangeProperty(m_dpy, w.xid, A("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dndVersion), 1);
    Atom type = popupLike ? ((ex & WS_EX_TRANSPARENT) ? A("_NET_WM_WINDOW_TYPE_TOOLTIP") : A("_NET_WM_WINDOW_TYPE_POPUP_MENU"))
                          : owner ? A("_NET_WM_WINDOW_TYPE_DIALOG") : A("_NET_WM_WINDOW_TYPE_NORMAL");
    XChangeProperty(m_dpy, w.xid, A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (owner)
        if (SXWindow* o = Find(owner)) XSetTransientForHint(m_dpy, w.xid, o->xid);
    if ((ex & WS_EX_TOPMOST) && !popupLike) {
        Atom above = A("_NET_WM_STATE_ABOVE");
        XChangeProperty(m_dpy, w.xid, A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
    }
    if (m_im) {
        if (m_imStyle & XIMPreeditPosition) {
            XPoint spot{0, 0};
            XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, XNFontSet, m_imFonts, nullptr);
            w.ic = XCreateIC(m_im, XNInputStyle, m_imStyle, XNClientWindow, w.xid, XNFocusWindow, w.xid,
                             XNPreeditAttributes, preedit, nullptr);
            XFree(preedit);
        }
        if (!w.ic)
            w.ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w.xid,
                             XNFocusWindow, w.xid, nullptr);
        long filter = 0;
        if (w.ic && !XGetICValues(w.ic, XNFilterEvents, &filter, nullptr) && filter)
            XSelectInput(m_dpy, w.xid, a.event_mask | filter);
    }
    if (Cursor c = XCursorFor(m_cursor)) XDefineCursor(m_dpy, w.xid, c);
    w.presenter = std::make_unique<CX11Presenter>(m_dpy, w.xid, w.argb ? m_argbVisual : m_visual, w.argb ? 32 : m_depth,
                                                  m_shm ? CX11Presenter::kSharedMemory : CX11Presenter::kPutImage);
    m_byX[w.xid] = h;
    m_windows.emplace(h, std::move(w));
    XFlush(m_dpy);
}

void CX11Backend::OnDestroy(HWND h) {
    CLock lock(*this);
    auto it = m_windows.find(h);
    if (it == m_windows.end()) return;
    SXWindow& w = it->second;
    w.presenter.reset();
    if (w.ic) XDestroyIC(w.ic);
    XDestroyWindow(m_dpy, w.xid);
    m_byX.erase(w.xid);
    m_windows.erase(it);
    XFlush(m_dpy);
}

void CX11Backend::SetFullscreenLocked(SXWindow& w, bool on) {
    if (w.fullscreen == on || w.overrideRedirect) return;
    w.fullscreen = on;
    Atom state = A("_NET_WM_STATE"), full = A("_NET_WM_STATE_FULLSCREEN");
    if (!w.mapped) {
        if (on) XChangeProperty(m_dpy, w.xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&full), 1);
        else XDeleteProperty(m_dpy, w.xid, state);
        return;
    }
    // A mapped window asks the window manager.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w.xid;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(full);
    e.xclient.data.l[3] = 1;
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void CX11Backend::OnShow(HWND h, bool visible) {
    // A borderless window that covers a whole monitor is full screen.
    bool full = false;
    RECT r;
    if (visible && GetWindowRect(h, &r) && !(GetWindowLongPtr(h, GWL_STYLE) & WS_CAPTION))
        for (const auto& m : GetMonitors())
            if (m.rcMonitor == r) full = true;
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w) return;
    if (visible) {
        SetFullscreenLocked(*w, full);
        XMapRaised(m_dpy, w->xid);
    } else if (w->overrideRedirect) {
        XUnmapWindow(m_dpy, w->xid);
    } else {
        XWithdrawWindow(m_dpy, w->xid, m_screen);
    }
    w->mapped = visible;
    XFlush(m_dpy);
}

void CX11Backend::OnPlace(HWND h) {
    RECT r;
    if (!GetWindowRect(h, &r)) return;
    bool full = false;
    if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CAPTION))
        for (const auto& m : GetMonitors())
            if (m.rcMonitor == r) full = true;
    // The layer's z-order, top first, for the windows the server shows.
    auto bottomFirst = VisibleTopLevelsBottomFirst();
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w) return;
    if (!(r == w->known)) {
        w->ownConfigure = NextRequest(m_dpy);
        XMoveResizeWindow(m_dpy, w->xid, r.left, r.top, static_cast<unsigned>(std::max(1, r.Width())),
                          static_cast<unsigned>(std::max(1, r.Height())));
        w->known = r;
    }
    if (w->mapped) SetFullscreenLocked(*w, full);
    RestackLocked(bottomFirst);
    XFlush(m_dpy);
}

void CX11Backend::RestackLocked(const std::vector<HWND>& bottomFirst) {
    // A window manager keeps the stacking of its frames itself.
    if (m_windowManager) return;
    std::vector<Window> stack;
    for (auto it = bottomFirst.rbegin(); it != bottomFirst.rend(); ++it)
        if (SXWindow* s = Find(*it); s && s->mapped) stack.push_back(s->xid);
    if (stack.size() > 1) XRestackWindows(m_dpy, stack.data(), static_cast<int>(stack.size()));
}

void CX11Backend::OnTitle(HWND h) {
    std::string title = GetWindowTextString(h);
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w) return;
    Xutf8SetWMProperties(m_dpy, w->xid, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(m_dpy, w->xid, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(m_dpy);
}

void CX11Backend::OnAttention(HWND h) {
    const bool on = IsWindowFlashed(h) != 0;
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w || w->overrideRedirect) return;
    // The urgency hint (ICCCM) is the window's own property, read by every
    // window manager and by the task bars.
    XWMHints* hints = XGetWMHints(m_dpy, w->xid);
    XWMHints fresh{};
    XWMHints* set = hints ? hints : &fresh;
    if (on) set->flags |= XUrgencyHint;
    else set->flags &= ~XUrgencyHint;
    XSetWMHints(m_dpy, w->xid, set);
    if (hints) XFree(hints);
    // A mapped window also asks an EWMH window manager for the state.
    if (w->mapped) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = A("_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;
        e.xclient.data.l[1] = static_cast<long>(A("_NET_WM_STATE_DEMANDS_ATTENTION"));
        e.xclient.data.l[3] = 1;
        XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XFlush(m_dpy);
}

void CX11Backend::OnLayered(HWND h) {
    BYTE alpha = 255;
    DWORD flags = 0;
    GetLayeredWindowAttributes(h, nullptr, &alpha, &flags);
    auto surface = GetWindowSurface(h);
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w) return;
    if (w->argb) {
        w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
        if (surface) PresentLocked(*w, *surface, {RECT{0, 0, surface->Width(), surface->Height()}});
        return;
    }
    // The compositor applies the window's alpha; without one it shows opaque.
    Atom opacity = A("_NET_WM_WINDOW_OPACITY");
    if ((flags & LWA_ALPHA) && alpha < 255) {
        unsigned long v = static_cast<unsigned long>(alpha) * 0x01010101ul;
        XChangeProperty(m_dpy, w->xid, opacity, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    } else {
        XDeleteProperty(m_dpy, w->xid, opacity);
    }
    XFlush(m_dpy);
}

void CX11Backend::OnActivate(HWND h) {
    // Activation brought the window (and what it owns) to the top of the layer's order.
    auto bottomFirst = VisibleTopLevelsBottomFirst();
    CLock lock(*this);
    m_activated = h;
    SXWindow* w = Find(h);
    if (!w || !w->mapped || w->overrideRedirect) return;
    // Our own focus changes come back as FocusIn events; those from before
    // this request must not activate again.
    m_focusSerial = NextRequest(m_dpy);
    if (m_windowManager) {
        // Asked of the window manager, which raises and focuses the frame.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xid;
        e.xclient.message_type = A("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // from an application
        e.xclient.data.l[1] = static_cast<long>(m_lastTime);
        XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        RestackLocked(bottomFirst);
        XSetInputFocus(m_dpy, w->xid, RevertToParent, CurrentTime);
    }
    XFlush(m_dpy);
}

bool CX11Backend::BeginMoveSize(HWND top, int edge, POINT screen) {
    // _NET_WM_MOVERESIZE directions by SC_SIZE edge (0: move).
    static constexpr long kDirection[9] = {8, 7, 3, 1, 0, 2, 5, 6, 4};
    if (edge < 0 || edge > 8) return false;
    CLock lock(*this);
    SXWindow* w = Find(top);
    if (!w || !w->mapped || w->overrideRedirect || !m_windowManager) return false;
    // Only a window manager that says it moves and sizes on request gets it.
    bool supported = false;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_dpy, m_root, A("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data) {
        const Atom want = A("_NET_WM_MOVERESIZE");
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !supported; ++i) supported = atoms[i] == want;
        XFree(data);
    }
    if (!supported) return false;
    // The window manager grabs the pointer itself.
    XUngrabPointer(m_dpy, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w->xid;
    e.xclient.message_type = A("_NET_WM_MOVERESIZE");
    e.xclient.format = 32;
    e.xclient.data.l[0] = screen.x;
    e.xclient.data.l[1] = screen.y;
    e.xclient.data.l[2] = kDirection[edge];
    e.xclient.data.l[3] = Button1;
    e.xclient.data.l[4] = 1;  // from an application
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_dpy);
    return true;
}

void CX11Backend::SetInputSpot(HWND top, POINT client) {
    CLock lock(*this);
    SXWindow* w = Find(top);
    if (!w || !w->ic) return;
    XPoint spot{static_cast<short>(std::clamp<int32_t>(client.x, -32768, 32767)),
                static_cast<short>(std::clamp<int32_t>(client.y, -32768, 32767))};
    XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    // Input contexts without a spot (root-window style) refuse it; nothing else changes.
    XSetICValues(w->ic, XNPreeditAttributes, preedit, nullptr);
    XFree(preedit);
    XFlush(m_dpy);
}

unsigned long CX11Backend::NativeWindow(HWND top) {
    CLock lock(*this);
    SXWindow* w = Find(top);
    return w ? w->xid : 0;
}

void CX11Backend::ResetInput(HWND top) {
    CLock lock(*this);
    SXWindow* w = Find(top);
    if (!w || !w->ic) return;
    if (char* pending = Xutf8ResetIC(w->ic)) XFree(pending);
    XFlush(m_dpy);
}

void CX11Backend::OnCapture(HWND capture) {
    HWND top = capture ? GetAncestor(capture, GA_ROOT) : nullptr;
    CLock lock(*this);
    if (!capture) {
        XUngrabPointer(m_dpy, CurrentTime);
    } else if (SXWindow* w = Find(top); w && w->mapped) {
        // Owner events: our other windows still get their own events, the
        // rest of the screen reports to the capturing window.
        XGrabPointer(m_dpy, w->xid, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                     LeaveWindowMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    }
    XFlush(m_dpy);
}

std::shared_ptr<CPixelSurface> CX11Backend::CreateSurface(int width, int height) {
    if (!m_shm) return nullptr;
    return X11CreateSharedSurface(m_dpy, width, height, [this](const std::function<void()>& f) {
        CLock lock(*this);
        f();
    });
}

void CX11Backend::Present(HWND h, const std::vector<RECT>& rects) {
    auto surface = GetWindowSurface(h);
    if (!surface) return;
    CLock lock(*this);
    SXWindow* w = Find(h);
    if (!w || !w->presenter) return;
    PresentLocked(*w, *surface, rects);
}

void CX11Backend::PresentLocked(SXWindow& w, const CPixelSurface& surface, const std::vector<RECT>& rects) {
    if (!w.argb) {
        w.presenter->Present(surface, rects);
        return;
    }
    if (!w.argbPixels || w.argbPixels->Width() != surface.Width() || w.argbPixels->Height() != surface.Height())
        w.argbPixels = std::make_unique<CPixelSurface>(surface.Width(), surface.Height());
    // Premultiplied ARGB, as the compositor expects: every channel times the
    // window's alpha.
    const uint32_t a = w.alpha;
    for (const RECT& rect : rects) {
        RECT r;
        if (!IntersectRect(&r, rect, RECT{0, 0, surface.Width(), surface.Height()}) || r.IsEmpty()) continue;
        for (int y = r.top; y < r.bottom; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(surface.Row(y));
            auto* dst = reinterpret_cast<uint32_t*>(w.argbPixels->Row(y));
            for (int x = r.left; x < r.right; ++x) {
                // Window pixels count as opaque, as on the headless screen.
                uint32_t p = src[x] | 0xFF000000u, out = 0;
                for (int shift = 0; shift < 32; shift += 8) out |= (((p >> shift) & 0xFF) * a + 127) / 255 << shift;
                dst[x] = out;
            }
        }
    }
    w.presenter->Present(*w.argbPixels, rects);
}

// Cursors -------------------------------------------------------------------

Cursor CX11Backend::XCursorFor(HCURSOR c) {
    if (!c) return None;
    if (auto it = m_cursors.find(c); it != m_cursors.end()) return it->second;
    Cursor x = None;
    auto id = reinterpret_cast<uintptr_t>(c);
    if (IsStandardCursor(c)) {
        for (const auto& s : kStandardCursors) {
            if (s.id != id) continue;
            for (const char* name : s.names)
                if (name && !x) x = XcursorLibraryLoadCursor(m_dpy, name);
            if (!x) x = XCreateFontCursor(m_dpy, s.shape);
        }
    } else if (auto image = CursorImage(c)) {
        XcursorImage* xi = XcursorImageCreate(image->width, image->height);
        if (xi) {
            xi->xhot = static_cast<XcursorDim>(image->hotX);
            xi->yhot = static_cast<XcursorDim>(image->hotY);
            std::copy(image->argb.begin(), image->argb.end(), xi->pixels);
            x = XcursorImageLoadCursor(m_dpy, xi);
            XcursorImageDestroy(xi);
        }
    }
    if (x) m_cursors[c] = x;
    return x;
}

void CX11Backend::SetCursorShape(HCURSOR cursor) {
    CLock lock(*this);
    m_cursor = cursor;
    Cursor x = XCursorFor(cursor);
    for (auto& [h, w] : m_windows) {
        if (x) XDefineCursor(m_dpy, w.xid, x);
        else XUndefineCursor(m_dpy, w.xid);
    }
    XFlush(m_dpy);
}

void CX11Backend::ForgetCursor(HCURSOR cursor) {
    CLock lock(*this);
    auto it = m_cursors.find(cursor);
    if (it == m_cursors.end()) return;
    if (m_cursor == cursor) {
        for (auto& [h, w] : m_windows) XUndefineCursor(m_dpy, w.xid);
        m_cursor = nullptr;
    }
    XFreeCursor(m_dpy, it->second);
    m_cursors.erase(it);
    XFlush(m_dpy);
}

void CX11Backend::MovePointer(POINT p) {
    CLock lock(*this);
    XWarpPointer(m_dpy, None, m_root, 0, 0, 0, 0, p.x, p.y);
    XFlush(m_dpy);
}

// Clipboard -------------------------------------------------------------------

void CX11Backend::ClipboardClaimed() {
    CLock lock(*this);
    // CurrentTime: the last event time seen here may be older than another
    // client's claim, and the server would then ignore ours.
    XSetSelectionOwner(m_dpy, A("CLIPBOARD"), m_clipWindow, CurrentTime);
    XFlush(m_dpy);
}

bool CX11Backend::ClipboardOwnedElsewhere() {
    CLock lock(*this);
    Window owner = XGetSelectionOwner(m_dpy, A("CLIPBOARD"));
    return owner != None && owner != m_clipWindow;
}

CX11SelectionReader* CX11Backend::Reader() {
    std::lock_guard lock(m_readerMutex);
    if (!m_reader) {
        auto r = std::make_unique<CX11SelectionReader>();
        if (!r->Open(m_displayName.c_str())) return nullptr;
        m_reader = std::move(r);
    }
    return m_reader.get();
}

std::vector<UINT> CX11Backend::ClipboardFormatsElsewhere() {
    std::vector<UINT> out;
    auto* reader = Reader();
    if (!reader) return out;
    auto targets = reader->Targets();
    for (UINT f : {CF_TEXT, CF_UNICODETEXT, CF_DIB, ClipboardFormatPng()})
        for (const char* t : X11TargetsFor(f))
            if (std::find(targets.begin(), targets.end(), t) != targets.end()) {
                out.push_back(f);
                break;
            }
    return out;
}

bool CX11Backend::ClipboardReadElsewhere(UINT format, std::vector<uint8_t>& out) {
    auto* reader = Reader();
    if (!reader) return false;
    auto targets = reader->Targets();
    for (const char* t : X11TargetsFor(format)) {
        if (std::find(targets.begin(), targets.end(), t) == targets.end()) continue;
        std::vector<uint8_t> raw;
        if (reader->Read(t, raw) && X11ConvertIncoming(format, t, raw, out)) return true;
    }
    return false;
}

void CX11Backend::ServeSelectionRequest(XSelectionRequestEvent req) {
    // Runs without the connection lock: the data may take a while to make.
    std::string target, property;
    {
        CLock lock(*this);
        char* t = XGetAtomName(m_dpy, req.target);
        target = t ? t : "";
        if (t) XFree(t);
        if (req.selection == A("XdndSelection")) {
            ServeDragSelectionLocked(req, target);
            return;
        }
    }
    std::vector<uint8_t> data;
    std::string type;
    std::vector<long> atoms;
    bool ok = false;
    if (target == "TARGETS") {
        ok = true;
    } else if (target == "TIMESTAMP") {
        ok = true;
    } else if (req.property != None) {
        data = X11ConvertOutgoing(target, &type);
        ok = !type.empty();
    }
    std::vector<std::string> offered;
    if (target == "TARGETS") {
        offered = {"TARGETS", "TIMESTAMP"};
        for (UINT f : LocalClipboardFormats())
            for (const char* t : X11TargetsFor(f)) offered.emplace_back(t);
        offered.emplace_back("text/plain");
    }
    CLock lock(*this);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    Atom prop = req.property != None ? req.property : req.target;  // old clients name no property
    if (ok && target == "TARGETS") {
        std::vector<long> list;
        for (const auto& n : offered) list.push_back(static_cast<long>(A(n.c_str())));
        if (std::find(offered.begin(), offered.end(), "UTF8_STRING") == offered.end())
            std::erase(list, static_cast<long>(A("text/plain")));
        XChangeProperty(m_dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
    } else if (ok && target == "TIMESTAMP") {
        long t = static_cast<long>(m_lastTime);
        XChangeProperty(m_dpy, req.requestor, prop, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t), 1);
    } else if (ok && data.size() <= kIncrThreshold) {
        XChangeProperty(m_dpy, req.requestor, prop, A(type.c_str()), 8, PropModeReplace, data.data(),
                        static_cast<int>(data.size()));
    } else if (ok) {
        // Large data goes in pieces (INCR): each time the requestor deletes
        // the property, the next piece follows, then an empty one.
        XSelectInput(m_dpy, req.requestor, PropertyChangeMask);
        long size = static_cast<long>(data.size());
        XChangeProperty(m_dpy, req.requestor, prop, A("INCR"), 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
        // Transfers whose requestor went away are dropped after a while.
        if (m_transfers.size() >= 8) m_transfers.erase(m_transfers.begin());
        m_transfers.push_back(STransfer{req.requestor, prop, A(type.c_str()), std::move(data), 0, false});
    } else {
        ok = false;
    }
    reply.xselection.property = ok ? prop : None;
    // The requestor may be gone already: that error is harmless.
    XSendEvent(m_dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(m_dpy);
}

void CX11Backend::ContinueTransferLocked(const XPropertyEvent& e) {
    auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const STransfer& t) {
        return t.requestor == e.window && t.property == e.atom;
    });
    if (it == m_transfers.end()) return;
    if (it->finished) {
        XSelectInput(m_dpy, it->requestor, NoEventMask);
        m_transfers.erase(it);
        return;
    }
    size_t n = std::min(kIncrPiece, it->data.size() - it->offset);
    XChangeProperty(m_dpy, it->requestor, it->property, it->type, 8, PropModeReplace, it->data.data() + it->offset,
                    static_cast<int>(n));
    it->offset += n;
    if (n == 0) it->finished = true;
    XFlush(m_dpy);
}

// Events ----------------------------------------------------------------------

void CX11Backend::Run() {
    while (!m_stop) {
        pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) {
            char buf[64];
            while (read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (m_stop) break;
        std::vector<Action> actions;
        std::optional<POINT> motion;
        {
            std::lock_guard lock(m_x);
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                // The input method may consume keys (dead keys, composition).
                if (XFilterEvent(&e, None)) continue;
                Translate(e, actions, motion);
            }
        }
        if (motion) {
            POINT p = *motion;
            actions.emplace_back([p] { InjectMouseMove(p); });
        }
        for (auto& a : actions) a();
    }
}

void CX11Backend::Translate(XEvent& e, std::vector<Action>& out, std::optional<POINT>& motion) {
    // Pointer motion is folded: only the latest position before another
    // event counts, as a loaded desktop would coalesce it.
    auto flushMotion = [&] {
        if (!motion) return;
        POINT p = *motion;
        motion.reset();
        out.emplace_back([p] { InjectMouseMove(p); });
    };
    if (m_randrEvent >= 0 && (e.type == m_randrEvent + RRScreenChangeNotify || e.type == m_randrEvent + RRNotify)) {
        XRRUpdateConfiguration(&e);
        auto list = ReadMonitorsLocked();
        out.emplace_back([list] { SetServerMonitors(list); });
        return;
    }
    if (m_fixesEvent >= 0 && e.type == m_fixesEvent + XFixesSelectionNotify) {
        auto* n = reinterpret_cast<XFixesSelectionNotifyEvent*>(&e);
        if (n->owner != m_clipWindow) out.emplace_back([] { ClipboardChangedElsewhere(); });
        return;
    }
    switch (e.type) {
        case MappingNotify:
            XRefreshKeyboardMapping(&e.xmapping);
            return;
        case PropertyNotify:
            if (e.xproperty.state == PropertyDelete && e.xproperty.window != m_root) ContinueTransferLocked(e.xproperty);
            if (e.xproperty.window == m_root &&
                (e.xproperty.atom == A("_NET_WORKAREA") || e.xproperty.atom == XA_RESOURCE_MANAGER ||
                 e.xproperty.atom == A("_NET_CURRENT_DESKTOP"))) {
                auto list = ReadMonitorsLocked();
                out.emplace_back([list] { SetServerMonitors(list); });
            }
            if (e.xproperty.time) m_lastTime = e.xproperty.time;
            return;
        case SelectionRequest: {
            XSelectionRequestEvent req = e.xselectionrequest;
            if (req.owner != m_clipWindow) return;
            out.emplace_back([this, req] { ServeSelectionRequest(req); });
            return;
        }
        case SelectionClear:
            if (m_fixesEvent < 0 && e.xselectionclear.window == m_clipWindow)
                out.emplace_back([] { ClipboardChangedElsewhere(); });
            return;
        default: break;
    }
    if (e.type == ClientMessage && e.xclient.window == m_clipWindow && e.xclient.format == 32) {
        TranslateDragAnswerLocked(e.xclient);
        return;
    }
    if (e.type == ClientMessage && e.xclient.window == m_relayWindow && e.xclient.format == 32) {
        TranslateRelayAnswerLocked(e.xclient);
        return;
    }
    HWND h = FindX(e.xany.window);
    if (!h) return;
    SXWindow* w = Find(h);
    switch (e.type) {
        case Expose: {
            // The exposed part runs through the layer's paint cycle, which
            // sends the pixels back at EndPaint.
            RECT r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
            RECT known = w->known;
            out.emplace_back([h, r, known] {
                POINT tl{known.left + r.left, known.top + r.top};
                ScreenToClient(h, &tl);
                RECT c{tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height()};
                RedrawWindow(h, &c, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            });
            return;
        }
        case ConfigureNotify: {
            if (e.xconfigure.window != w->xid || e.xconfigure.serial < w->ownConfigure) return;
            int x = e.xconfigure.x, y = e.xconfigure.y;
            if (!e.xconfigure.send_event) {
                // Inside a window manager's frame the position is the frame's.
                Window child;
                XTranslateCoordinates(m_dpy, w->xid, m_root, 0, 0, &x, &y, &child);
            }
            RECT r{x, y, x + e.xconfigure.width, y + e.xconfigure.height};
            if (r == w->known) return;
            w->known = r;
            out.emplace_back([h, r] {
                RECT now;
                if (GetWindowRect(h, &now) && !(now == r))
                    SetWindowPos(h, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            });
            return;
        }
        case MapNotify: w->mapped = true; return;
        case MotionNotify:
            m_lastTime = e.xmotion.time;
            motion = POINT{e.xmotion.x_root, e.xmotion.y_root};
            return;
        case EnterNotify:
            m_lastTime = e.xcrossing.time;
            if (e.xcrossing.mode == NotifyGrab) return;
            motion = POINT{e.xcrossing.x_root, e.xcrossing.y_root};
            return;
        case LeaveNotify: {
            m_lastTime = e.xcrossing.time;
            if (e.xcrossing.mode != NotifyNormal || e.xcrossing.detail == NotifyInferior) return;
            flushMotion();
            POINT p{e.xcrossing.x_root, e.xcrossing.y_root};
            out.emplace_back([p] {
                NotePointer(p);
                NoteMouseOver(nullptr);
            });
            return;
        }
        case ButtonPress:
        case ButtonRelease: {
            m_lastTime = e.xbutton.time;
            flushMotion();
            if (e.type == ButtonPress && w->focusInside) {
                w->focusInside = false;
                XSetInputFocus(m_dpy, w->xid, RevertToParent, e.xbutton.time);
            }
            POINT p{e.xbutton.x_root, e.xbutton.y_root};
            bool down = e.type == ButtonPress;
            unsigned b = e.xbutton.button;
            const unsigned held = e.xbutton.state;
            out.emplace_back([p, down, b, held] {
                NotePointer(p);
                // A Ctrl held for a copy may have gone to the window that
                // had the keyboard: the press and the release say it.
                NoteHeldModifiers((held & ShiftMask) != 0, (held & ControlMask) != 0, (held & Mod1Mask) != 0);
                switch (b) {
                    case 1: InjectMouseButton(VK_LBUTTON, down); break;
                    case 2: InjectMouseButton(VK_MBUTTON, down); break;
                    case 3: InjectMouseButton(VK_RBUTTON, down); break;
                    case 4: if (down) InjectMouseWheel(WHEEL_DELTA); break;
                    case 5: if (down) InjectMouseWheel(-WHEEL_DELTA); break;
                    case 6: if (down) InjectMouseHWheel(-WHEEL_DELTA); break;
                    case 7: if (down) InjectMouseHWheel(WHEEL_DELTA); break;
                    case 8: InjectMouseButton(VK_XBUTTON1, down); break;
                    case 9: InjectMouseButton(VK_XBUTTON2, down); break;
                    default: break;
                }
            });
            return;
        }
        case KeyPress:
        case KeyRelease: {
            m_lastTime = e.xkey.time;
            flushMotion();
            const bool down = e.type == KeyPress;
            const unsigned state = e.xkey.state;
            // The virtual key follows the unshifted symbol; on the keypad
            // Num Lock picks digits or navigation.
            KeySym base = XkbKeycodeToKeysym(m_dpy, static_cast<KeyCode>(e.xkey.keycode), 0, 0);
            if (base >= 0xff80 && base <= 0xffbd && (state & Mod2Mask)) {
                KeySym level1 = XkbKeycodeToKeysym(m_dpy, static_cast<KeyCode>(e.xkey.keycode), 0, 1);
                if (level1 >= 0xff80 && level1 <= 0xffbd) base = level1;
            }
            SX11Key key = VirtualKeyFromKeysym(base);
            std::u32string text;
            if (down) {
                char buf[64];
                KeySym sym = NoSymbol;
                int n = 0;
                std::string utf8;
                if (w->ic) {
                    Status status = 0;
                    n = Xutf8LookupString(w->ic, &e.xkey, buf, sizeof buf - 1, &sym, &status);
                    if (status == XBufferOverflow) {
                        std::string big(static_cast<size_t>(n) + 1, '\0');
                        n = Xutf8LookupString(w->ic, &e.xkey, big.data(), n, &sym, &status);
                        utf8.assign(big.data(), static_cast<size_t>(std::max(0, n)));
                    } else if (status == XLookupChars || status == XLookupBoth) {
                        utf8.assign(buf, static_cast<size_t>(std::max(0, n)));
                    }
                } else {
                    XLookupString(&e.xkey, buf, sizeof buf - 1, &sym, nullptr);
                    if (char32_t c = CharFromKeysym(sym)) text.push_back(c);
                }
                // UTF-8 to code points; broken sequences are dropped.
                for (size_t i = 0; i < utf8.size();) {
                    auto c = static_cast<unsigned char>(utf8[i]);
                    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
                    if (!len || i + static_cast<size_t>(len) > utf8.size()) break;
                    char32_t cp = len == 1 ? c : c & (0x7F >> len);
                    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
                    text.push_back(cp);
                    i += static_cast<size_t>(len);
                }
                // Control characters and chords with Ctrl or Alt keep the
                // layer's own translation.
                bool printable = !text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= 0x20 && c != 0x7F; });
                if (!printable || (state & (ControlMask | Mod1Mask))) text.clear();
                if (!key.vk && sym == NoSymbol && printable) {
                    // Committed by the input method without a key of its own.
                    out.emplace_back([text] { InjectText(text); });
                    return;
                }
            }
            if (!key.vk) {
                // A key without a code (e.g. a symbol of another script) still types.
                if (!text.empty()) out.emplace_back([text] { InjectText(text); });
                return;
            }
            const bool caps = state & LockMask, num = state & Mod2Mask;
            out.emplace_back([key, down, text, caps, num] {
                SyncToggles(caps, num, GetKeyState(VK_SCROLL) & 1);
                InjectKeyEvent(key.vk, key.sideVk, down, text);
            });
            return;
        }
        case FocusIn:
            // Virtual: the focus went to a window inside this one, not to it.
            if (e.xfocus.mode == NotifyNormal)
                w->focusInside = e.xfocus.detail == NotifyVirtual || e.xfocus.detail == NotifyNonlinearVirtual;
            if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyPointer) return;
            if (w->ic) XSetICFocus(w->ic);
            {
                // Modifiers released while another program had the keyboard
                // (Alt+Tab) must not stay down here.
                char keys[32];
                XQueryKeymap(m_dpy, keys);
                std::vector<std::pair<UINT, bool>> sides;
                const std::pair<KeySym, UINT> modifiers[] = {{XK_Shift_L, VK_LSHIFT},   {XK_Shift_R, VK_RSHIFT},
                                                             {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL},
                                                             {XK_Alt_L, VK_LMENU},       {XK_Alt_R, VK_RMENU}};
                for (auto [sym, vk] : modifiers) {
                    KeyCode kc = XKeysymToKeycode(m_dpy, sym);
                    sides.emplace_back(vk, kc && (keys[kc / 8] & (1 << (kc % 8))));
                }
                out.emplace_back([sides] { SyncModifiers(sides); });
            }
            // Focus changes our own earlier requests caused are stale; one
            // at the serial of the latest request is ours or the user's.
            if (e.xfocus.serial < m_focusSerial) return;
            // Checked again when the activation runs: a request made between
            // reading the event and running it makes it stale too.
            // This thread is not the windows' own: an activation the layer
            // starts after the check, before its request reaches the server,
            // is caught by the active window having changed from the latest
            // one this backend was told of.
            out.emplace_back([this, h, serial = e.xfocus.serial] {
                HWND expected;
                {
                    CLock lock(*this);
                    if (serial < m_focusSerial) return;
                    expected = m_activated;
                }
                ActivateFromServer(h, expected);
            });
            return;
        case FocusOut:
            if (e.xfocus.mode == NotifyNormal) w->focusInside = e.xfocus.detail == NotifyInferior;
            if (w->ic) XUnsetICFocus(w->ic);
            return;
        case ClientMessage:
            if (e.xclient.format == 32 && e.xclient.window == w->xid) TranslateDrag(e.xclient, h);
            if (e.xclient.message_type == A("WM_PROTOCOLS")) {
                auto what = static_cast<Atom>(e.xclient.data.l[0]);
                if (what == A("WM_DELETE_WINDOW")) {
                    out.emplace_back([h] { PostMessage(h, WM_CLOSE, 0, 0); });
                } else if (what == A("_NET_WM_PING")) {
                    XEvent r = e;
                    r.xclient.window = m_root;
                    XSendEvent(m_dpy, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask, &r);
                    XFlush(m_dpy);
                }
            }
            return;
        default: return;
    }
}

int CX11Backend::KeyStateLocked() {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(m_dpy, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    int state = 0;
    if (mask & ControlMask) state |= int(MK_CONTROL);
    if (mask & ShiftMask) state |= int(MK_SHIFT);
    if (mask & Button1Mask) state |= int(MK_LBUTTON);
    return state;
}

void CX11Backend::Bell() {
    std::lock_guard lock(m_x);
    XBell(m_dpy, 0);
    XFlush(m_dpy);
}

void CX11Backend::AnswerDrag(Window source, Window window, bool finished, int effect) {
    std::lock_guard lock(m_x);
    const Atom message = finished ? A("XdndFinished") : A("XdndStatus");
    const Atom action = (effect & DROPEFFECT_COPY)   ? A("XdndActionCopy")
                        : (effect & DROPEFFECT_MOVE) ? A("XdndActionMove")
                        : (effect & DROPEFFECT_LINK) ? A("XdndActionLink")
                                                     : None;
    XEvent r{};
    r.xclient.type = ClientMessage;
    r.xclient.display = m_dpy;
    r.xclient.window = source;
    r.xclient.message_type = message;
    r.xclient.format = 32;
    r.xclient.data.l[0] = static_cast<long>(window);
    if (!finished) {
        // Bit 1: positions are wanted everywhere (the answer may change
        // from one cell to the next), so the rectangle stays empty.
        r.xclient.data.l[1] = (effect ? 1 : 0) | 2;
        r.xclient.data.l[4] = static_cast<long>(action);
    } else {
        r.xclient.data.l[1] = effect ? 1 : 0;
        r.xclient.data.l[2] = static_cast<long>(action);
    }
    // A source that is gone makes an X error, which the connection's
    // handler takes.
    XSendEvent(m_dpy, source, False, NoEventMask, &r);
    XFlush(m_dpy);
}

void CX11Backend::TranslateDrag(const XClientMessageEvent& e, HWND h) {
    const Window source = static_cast<Window>(e.data.l[0]);
    const Window window = e.window;
    if (e.message_type == A("XdndEnter")) {
        // Up to three types in the message, else the source's type list.
        std::vector<Atom> types;
        if (e.data.l[1] & 1) {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_dpy, source, A("XdndTypeList"), 0, 64, False, XA_ATOM, &type, &format, &count,
                                   &after, &data) == Success && data && format == 32) {
                const auto* list = reinterpret_cast<const Atom*>(data);
                types.assign(list, list + count);
            }
            if (data) XFree(data);
        } else {
            for (int i = 2; i < 5; ++i)
                if (e.data.l[i]) types.push_back(static_cast<Atom>(e.data.l[i]));
        }
        m_drag = SIncomingDrag{};
        // A page that never finished an earlier drop holds up no later drag.
        if (m_relay.dropped) m_relay = SPageRelay{};
        m_drag.source = source;
        m_drag.window = window;
        m_drag.top = h;
        m_drag.types = types;
        for (const char* name : kDropTextTypes)
            if (m_drag.type.empty() && std::find(types.begin(), types.end(), A(name)) != types.end()) m_drag.type = name;
        return;
    }
    if (source != m_drag.source || window != m_drag.window) return;
    if (e.message_type == A("XdndPosition")) {
        const POINT screen{static_cast<int>((e.data.l[2] >> 16) & 0xFFFF), static_cast<int>(e.data.l[2] & 0xFFFF)};
        const int keyState = KeyStateLocked();
        const long time = e.data.l[3], action = e.data.l[4];
        // A page shown there hears the drag when nothing of ours takes it.
        const Window page = PageAtLocked(window, screen);
        const std::vector<Atom> types = m_drag.types;
        m_drag.last = screen;
        if (m_drag.entered) {
            ReadForDrag([this, h, source, window, keyState, screen, page, types, time, action] {
                platform_detail::RunDropStep(h, [this, source, window, keyState, screen, page, types, time, action] {
                    IDropReceiver* receiver = GetDropReceiver();
                    const int effect = receiver ? receiver->DragOver(keyState, screen) : 0;
                    AnswerPosition(source, window, page, types, screen, time, action, effect);
                });
            });
            return;
        }
        m_drag.entered = true;
        const std::string type = m_drag.type;
        // The text is read once, as the drag enters: the registrations
        // check it before they take a drop. The drag's steps after it wait
        // for the read in the same queue, so they keep their order.
        ReadForDrag([this, h, source, window, keyState, screen, type, time, action, page, types] {
            SDropText text;
            if (!type.empty()) {
                std::vector<uint8_t> raw;
                CX11SelectionReader* reader = Reader();
                if (reader && reader->ReadSelection("XdndSelection", type.c_str(), static_cast<unsigned long>(time), raw))
                    text = ReadDropText(type, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
            }
            platform_detail::RunDropStep(h, [this, source, window, keyState, screen, text, page, types, time, action] {
                IDropReceiver* receiver = GetDropReceiver();
                const int effect = receiver ? receiver->DragEnter(text.text ? &*text.text : nullptr, keyState, screen) : 0;
                AnswerPosition(source, window, page, types, screen, time, action, effect);
            });
        });
        return;
    }
    if (e.message_type == A("XdndLeave")) {
        const bool entered = m_drag.entered;
        m_drag = SIncomingDrag{};
        if (entered)
            ReadForDrag([this, h] {
                platform_detail::RunDropStep(h, [this] {
                    {
                        CLock lock(*this);
                        RelayLeaveLocked();
                    }
                    if (IDropReceiver* receiver = GetDropReceiver()) receiver->DragLeave();
                });
            });
        return;
    }
    if (e.message_type == A("XdndDrop")) {
        const bool entered = m_drag.entered;
        const POINT screen = m_drag.last;
        const int keyState = KeyStateLocked();
        const long time = e.data.l[2];
        m_drag = SIncomingDrag{};
        ReadForDrag([this, h, source, window, keyState, screen, entered, time] {
            platform_detail::RunDropStep(h, [this, source, window, keyState, screen, entered, time] {
                IDropReceiver* receiver = GetDropReceiver();
                // Over a page that had the drag: the page takes the drop and
                // its finish goes back to the source.
                if (entered && RelayDropToPage(source, window, time)) {
                    if (receiver) receiver->DragLeave();
                    return;
                }
                const int effect = receiver && entered
                                       ? receiver->Drop(DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, keyState, screen)
                                       : 0;
                AnswerDrag(source, window, true, effect);
            });
        });
    }
}

int CX11Backend::XdndVersionLocked(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(m_dpy, window, A("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success && data && format == 32 && count == 1)
        version = *reinterpret_cast<const long*>(data);
    if (data) XFree(data);
    return static_cast<int>(std::clamp<long>(version, 0, 255));
}

Window CX11Backend::PageAtLocked(Window top, POINT screen) {
    // The first window under the point, down from ours, that takes drags.
    Window parent = top;
    for (int depth = 0; depth < 32; ++depth) {
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(m_dpy, m_root, parent, screen.x, screen.y, &x, &y, &child) || child == None) break;
        parent = child;
        if (XdndVersionLocked(child) >= 3) return child;
    }
    return 0;
}

POINT CX11Backend::PageParentOriginLocked(Window page) {
    // A page's toolkit takes its window's place in its parent for its place
    // on the screen (the window was made as a top-level one and then put
    // inside ours), so the points it is sent are counted from the parent.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    POINT origin{};
    if (XQueryTree(m_dpy, page, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        Window child = 0;
        int x = 0, y = 0;
        if (parent && XTranslateCoordinates(m_dpy, parent, m_root, 0, 0, &x, &y, &child)) origin = POINT{x, y};
    }
    return origin;
}

void CX11Backend::AnswerPosition(Window source, Window window, Window page, const std::vector<Atom>& types,
                                 POINT screen, long time, long action, int effect) {
    IDropReceiver* receiver = GetDropReceiver();
    if (page && !(receiver && receiver->TakesTextAt(screen))) {
        RelayPositionToPage(page, source, window, types, screen, time, action);
        return;
    }
    {
        CLock lock(*this);
        RelayLeaveLocked();
    }
    AnswerDrag(source, window, false, effect);
}

void CX11Backend::RelayLeaveLocked() {
    if (m_relay.page && !m_relay.dropped) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = m_dpy;
        e.xclient.window = m_relay.page;
        e.xclient.message_type = A("XdndLeave");
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_relayWindow);
        XSendEvent(m_dpy, m_relay.page, False, NoEventMask, &e);
        XFlush(m_dpy);
    }
    if (!m_relay.dropped) m_relay = SPageRelay{};
}

void CX11Backend::RelayPositionToPage(Window page, Window source, Window window, const std::vector<Atom>& types,
                                      POINT screen, long time, long action) {
    CLock lock(*this);
    auto send = [&](const char* message, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = m_dpy;
        e.xclient.window = page;
        e.xclient.message_type = A(message);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_relayWindow);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_dpy, page, False, NoEventMask, &e);
    };
    if (m_relay.dropped) return;
    if (m_relay.page != page || m_relay.source != source) {
        RelayLeaveLocked();
        m_relay = SPageRelay{page, source, window, false, PageParentOriginLocked(page)};
        // The page reads the source's types from the relay window.
        std::vector<long> list(types.begin(), types.end());
        XChangeProperty(m_dpy, m_relayWindow, A("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        long first[3] = {0, 0, 0};
        for (size_t i = 0; i < 3 && i < list.size(); ++i) first[i] = list[i];
        send("XdndEnter", (5L << 24) | (list.size() > 3 ? 1 : 0), first[0], first[1], first[2]);
    }
    const POINT at{screen.x - m_relay.origin.x, screen.y - m_relay.origin.y};
    send("XdndPosition", 0, (long(at.x & 0xFFFF) << 16) | (at.y & 0xFFFF), time, action);
    XFlush(m_dpy);
}

bool CX11Backend::RelayDropToPage(Window source, Window window, long time) {
    CLock lock(*this);
    if (!m_relay.page || m_relay.dropped || m_relay.source != source || m_relay.window != window) return false;
    m_relay.dropped = true;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = m_dpy;
    e.xclient.window = m_relay.page;
    e.xclient.message_type = A("XdndDrop");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(m_relayWindow);
    e.xclient.data.l[2] = time;
    XSendEvent(m_dpy, m_relay.page, False, NoEventMask, &e);
    XFlush(m_dpy);
    return true;
}

void CX11Backend::TranslateRelayAnswerLocked(const XClientMessageEvent& e) {
    if (!m_relay.page || static_cast<Window>(e.data.l[0]) != m_relay.page) return;
    const bool status = e.message_type == A("XdndStatus"), finished = e.message_type == A("XdndFinished");
    if (!status && !finished) return;
    if (status && m_relay.dropped) return;
    // The page's answer, as our window's, to the real source.
    XEvent r{};
    r.xclient.type = ClientMessage;
    r.xclient.display = m_dpy;
    r.xclient.window = m_relay.source;
    r.xclient.message_type = e.message_type;
    r.xclient.format = 32;
    r.xclient.data.l[0] = static_cast<long>(m_relay.window);
    if (status) {
        r.xclient.data.l[1] = (e.data.l[1] & 1) | 2;
        r.xclient.data.l[4] = e.data.l[4];
    } else {
        r.xclient.data.l[1] = e.data.l[1] & 1;
        r.xclient.data.l[2] = e.data.l[2];
        m_relay = SPageRelay{};
    }
    XSendEvent(m_dpy, r.xclient.window, False, NoEventMask, &r);
    XFlush(m_dpy);
}

// The viewer's own drag, offered to other clients ---------------------------

namespace {
constexpr int kDragStatusWaitMs = 2000, kDragFinishWaitMs = 5000;
}  // namespace

Window CX11Backend::DragTargetAtLocked(POINT screen, int& kind, int& version) {
    kind = kDragOutOurs;
    // Down from the root through the windows under the point: the first
    // that takes drags is offered, unless it is one of ours; inside ours, a
    // child that takes drags is a page another toolkit shows there.
    Window parent = m_root;
    bool inOurs = false;
    for (int depth = 0; depth < 32; ++depth) {
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(m_dpy, m_root, parent, screen.x, screen.y, &x, &y, &child) || child == None) break;
        parent = child;
        const int aware = XdndVersionLocked(child);
        if (m_byX.count(child)) {
            inOurs = true;
            continue;
        }
        if (aware >= 3) {
            kind = inOurs ? kDragOutPage : kDragOutOther;
            version = std::min(aware, 5);
            return child;
        }
    }
    return 0;
}

int CX11Backend::DragOutKindAt(POINT screen) {
    CLock lock(*this);
    int kind = kDragOutOurs, version = 5;
    DragTargetAtLocked(screen, kind, version);
    return kind;
}

bool CX11Backend::DragOutBegin(const std::string& text, int allowedEffects) {
    if (text.empty() || text.size() > kMaxDropText || allowedEffects == 0) return false;
    CLock lock(*this);
    LeaveDragTargetLocked();
    m_out = SOutgoingDrag{};
    m_out.text = text;
    m_out.allowed = allowedEffects;
    m_out.time = m_lastTime;
    m_out.types = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
    // One address (a study or report link) is also a list of addresses.
    if (text.find("://") != std::string::npos && text.find_first_of(" \r\n\t") == std::string::npos)
        m_out.types.insert(m_out.types.begin() + 1, "text/uri-list");
    std::vector<long> list;
    for (const auto& t : m_out.types) list.push_back(static_cast<long>(A(t.c_str())));
    XChangeProperty(m_dpy, m_clipWindow, A("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
    XSetSelectionOwner(m_dpy, A("XdndSelection"), m_clipWindow, m_out.time);
    const bool owned = XGetSelectionOwner(m_dpy, A("XdndSelection")) == m_clipWindow;
    XFlush(m_dpy);
    return owned;
}

void CX11Backend::SendToTargetLocked(Window target, const char* message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = m_dpy;
    e.xclient.window = target;
    e.xclient.message_type = A(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(m_clipWindow);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // A target that went away makes an X error, which the connection's
    // handler takes.
    XSendEvent(m_dpy, target, False, NoEventMask, &e);
    XFlush(m_dpy);
}

void CX11Backend::SendDragPositionLocked(POINT screen, int keyState) {
    // Ctrl asks for a copy; otherwise a move where the drag allows one.
    const int allowed = m_out.allowed;
    const char* action = ((keyState & int(MK_CONTROL)) && (allowed & DROPEFFECT_COPY)) ? "XdndActionCopy"
                         : (allowed & DROPEFFECT_MOVE)                                  ? "XdndActionMove"
                         : (allowed & DROPEFFECT_COPY)                                  ? "XdndActionCopy"
                                                                                        : "XdndActionLink";
    const POINT at{screen.x - m_out.targetOrigin.x, screen.y - m_out.targetOrigin.y};
    SendToTargetLocked(m_out.target, "XdndPosition", 0, (long(at.x & 0xFFFF) << 16) | (at.y & 0xFFFF),
                       static_cast<long>(m_out.time), static_cast<long>(A(action)));
    m_out.awaitingStatus = true;
}

void CX11Backend::LeaveDragTargetLocked() {
    if (m_out.target) SendToTargetLocked(m_out.target, "XdndLeave", 0, 0, 0, 0);
    m_out.target = 0;
    m_out.awaitingStatus = m_out.accepted = false;
    m_out.statusEffect = 0;
    m_out.pending.reset();
}

void CX11Backend::DragOutMove(POINT screen, int keyState, bool offer) {
    CLock lock(*this);
    if (!offer) {
        LeaveDragTargetLocked();
        return;
    }
    int kind = kDragOutOurs, version = 5;
    const Window target = DragTargetAtLocked(screen, kind, version);
    if (target != m_out.target) {
        LeaveDragTargetLocked();
        if (!target) return;
        m_out.target = target;
        m_out.targetOrigin = kind == kDragOutPage ? PageParentOriginLocked(target) : POINT{};
        m_out.version = version;
        long types[3] = {0, 0, 0};
        for (size_t i = 0; i < 3 && i < m_out.types.size(); ++i) types[i] = static_cast<long>(A(m_out.types[i].c_str()));
        SendToTargetLocked(target, "XdndEnter", (long(version) << 24) | (m_out.types.size() > 3 ? 1 : 0), types[0],
                           types[1], types[2]);
    }
    // One position at a time: the next waits for the target's status.
    if (m_out.awaitingStatus) {
        m_out.pending = std::pair{screen, keyState};
        return;
    }
    SendDragPositionLocked(screen, keyState);
}

int CX11Backend::EffectOfAction(Atom action) {
    if (action == A("XdndActionCopy")) return DROPEFFECT_COPY;
    if (action == A("XdndActionMove")) return DROPEFFECT_MOVE;
    if (action == A("XdndActionLink")) return DROPEFFECT_LINK;
    // Another action (ask, private): what the drag offered first.
    return m_out.allowed & -m_out.allowed;
}

void CX11Backend::TranslateDragAnswerLocked(const XClientMessageEvent& e) {
    const Window from = static_cast<Window>(e.data.l[0]);
    if (e.message_type == A("XdndStatus") && from == m_out.target && m_out.awaitingStatus) {
        m_out.awaitingStatus = false;
        m_out.accepted = (e.data.l[1] & 1) != 0;
        m_out.statusEffect = m_out.accepted ? (EffectOfAction(static_cast<Atom>(e.data.l[4])) & m_out.allowed) : 0;
        if (m_out.accepted && !m_out.statusEffect) m_out.accepted = false;
        if (m_out.pending) {
            const auto [screen, keys] = *m_out.pending;
            m_out.pending.reset();
            SendDragPositionLocked(screen, keys);
        }
        m_outWake.notify_all();
    } else if (e.message_type == A("XdndFinished") && from == m_out.dropTarget && !m_out.finished) {
        m_out.finished = true;
        // Before version 5 the finish says nothing: the last status stands.
        if (m_out.version >= 5)
            m_out.finishedEffect =
                (e.data.l[1] & 1) ? (EffectOfAction(static_cast<Atom>(e.data.l[2])) & m_out.allowed) : 0;
        else
            m_out.finishedEffect = m_out.statusEffect;
        m_outWake.notify_all();
    }
}

int CX11Backend::DragOutDrop() {
    std::unique_lock lock(m_x);
    int effect = 0;
    if (m_out.target) {
        // The status of the last position decides whether there is a drop.
        m_outWake.wait_for(lock, std::chrono::milliseconds(kDragStatusWaitMs),
                           [this] { return !m_out.awaitingStatus && !m_out.pending; });
        if (m_out.awaitingStatus || m_out.pending || !m_out.accepted) {
            LeaveDragTargetLocked();
        } else {
            m_out.dropTarget = m_out.target;
            m_out.finished = false;
            m_out.finishedEffect = 0;
            SendToTargetLocked(m_out.target, "XdndDrop", 0, static_cast<long>(m_out.time), 0, 0);
            m_out.target = 0;
            // The target reads the text (the event thread serves it) and
            // then says what it did; one that never does took nothing.
            m_outWake.wait_for(lock, std::chrono::milliseconds(kDragFinishWaitMs), [this] { return m_out.finished; });
            effect = m_out.finished ? m_out.finishedEffect : 0;
            m_out.dropTarget = 0;
        }
    }
    const bool queued = XEventsQueued(m_dpy, QueuedAlready) > 0;
    lock.unlock();
    if (queued) Wake();
    return effect;
}

void CX11Backend::DragOutEnd() {
    CLock lock(*this);
    LeaveDragTargetLocked();
}

void CX11Backend::ServeDragSelectionLocked(const XSelectionRequestEvent& req, const std::string& target) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    const Atom prop = req.property != None ? req.property : req.target;
    reply.xselection.property = None;
    const bool offered = std::find(m_out.types.begin(), m_out.types.end(), target) != m_out.types.end();
    if (target == "TARGETS") {
        std::vector<long> list{static_cast<long>(A("TARGETS"))};
        for (const auto& t : m_out.types) list.push_back(static_cast<long>(A(t.c_str())));
        XChangeProperty(m_dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = prop;
    } else if (offered && !m_out.text.empty()) {
        const std::string data = target == "text/uri-list" ? m_out.text + "\r\n" : m_out.text;
        XChangeProperty(m_dpy, req.requestor, prop, A(target.c_str()), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        reply.xselection.property = prop;
    }
    XSendEvent(m_dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(m_dpy);
}

void StopAtExit() {
    if (g_backend) g_backend->Stop();
}

}  // namespace

CDisplayBackend* CreateX11Backend() {
    auto* b = new CX11Backend();
    if (!b->Open()) {
        delete b;
        return nullptr;
    }
    g_backend = b;
    // The event thread must stop before the window layer's statics go:
    // they exist by now (registered earlier, destroyed later). It also drops
    // windows (their update regions go back to the object table), serves the
    // clipboard and reads cursors.
    IsWindow(nullptr);
    GetFocus();
    GetStockObject(WHITE_BRUSH);
    GetClipboardSequenceNumber();
    ClipboardFormatPng();
    CursorImage(nullptr);
    std::atexit(StopAtExit);
    return b;
}

}  // namespace platform_detail
#endif
