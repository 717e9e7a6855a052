/*
 * Runs a window system inside the process: a table of window records, a class registry, and the
 * focus, active, capture and hover state, all in one desktop object behind one lock. Calls change
 * the records under the lock and send messages to window procedures after releasing it.
 * Invalidation gathers update regions and wakes the owning threads; BeginPaint turns a region into
 * a clipped DC, and EndPaint hands the painted rectangles to the display backend, if there is one.
 * Child windows have no pixels of their own and draw into the surface of their top-level window.
 */
#include "platform/Window.h"
#include "platform/WindowAttention.h"

#include <algorithm>
#include <optional>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "platform/HandleTable.h"
#include "platform/WindowInternal.h"

namespace wnd {
namespace {

// `name` keeps the spelling given at registration, while the registry's key is the lower-case
// form. The stored `wc.lpszClassName` is null.
struct SClass {
    WNDCLASS wc;
    std::string name;
};

// The desktop: every window of the process. The tree fields of the records
// are guarded by `m`; window procedures are never called with it held.
struct SDesktop {
    // Recursive, so a thread that holds it can enter again. The title and layered-attribute
    // notices reach the display backend with the lock held, and a query made from there on the
    // same thread must not deadlock.
    std::recursive_mutex m;
    CHandleTable<SWnd> table{0x10010};
    std::vector<HWND> topLevels;  // top of the z-order first
    std::map<std::string, SClass> classes;  // lower-case names
    // There is one of each for the whole process, whichever thread owns the window; null means
    // none.
    HWND focus = nullptr, active = nullptr, capture = nullptr;
    // The window waiting for a WM_MOUSELEAVE. The first notice uses the request up, so a window
    // has to ask again each time the mouse comes back.
    HWND tracked = nullptr;
    DWORD trackFlags = 0;
};
SDesktop& Desk() {
    static SDesktop d;
    return d;
}
using Lock = std::lock_guard<std::recursive_mutex>;

// A top-level window that a display server mirrors.
bool Mirrored(const SWnd& w) { return !w.parent && !w.messageOnly && w.surface; }
// May be null. Each caller tests for that, and without a backend the windows live only in their
// memory surfaces.
platform_detail::CDisplayBackend* Server() { return platform_detail::Backend(); }
// A top-level window's surface: the server's kind when it offers one.
std::shared_ptr<CPixelSurface> NewSurface(int width, int height) {
    if (auto* b = Server())
        if (auto s = b->CreateSurface(width, height)) return s;
    // Also reached when the backend declines the size, so a top-level window gets a surface either
    // way.
    return std::make_shared<CPixelSurface>(width, height);
}

constexpr int kMaxPos = kMaxWindowPos;
// Window positions taken from arguments pass through here before a width or height is added to
// them.
int ClampPos(int v) { return std::clamp(v, -kMaxPos, kMaxPos); }
// Adds in 64 bits and clamps the sum: 2147483000 + 1000 gives 2147483647 instead of wrapping to a
// negative coordinate.
int32_t AddSat(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
}

// Top-level windows are backed by a surface of their size; like the
// desktop's maximum tracking size, they are kept a little larger than the
// virtual screen at most.
int MaxTopWidth() { return GetSystemMetrics(SM_CXVIRTUALSCREEN) + 64; }
int MaxTopHeight() { return GetSystemMetrics(SM_CYVIRTUALSCREEN) + 64; }

// A null name becomes the empty string. RegisterClass refuses empty names, so a class lookup with
// null finds nothing.
std::string Lower(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Non-client insets of a window from its styles.
RECT Insets(DWORD style, DWORD ex) {
    // A sizing frame wins over a thin border. A window with WS_THICKFRAME and WS_CAPTION and no
    // client edge gets {4, 27, 4, 4}, so at 200 x 100 its client area is 192 x 69.
    int f = (style & WS_THICKFRAME) ? 4 : (style & (WS_BORDER | WS_DLGFRAME)) ? 1 : 0;
    if (ex & WS_EX_CLIENTEDGE) f += 2;
    // WS_CAPTION consists of two bits that also stand for plain borders, so the whole mask must
    // match; a simple border must not gain a caption's height.
    int caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return RECT{f, f + caption, f, f};
}

// All of these run with the desktop lock held.
POINT ScreenOrigin(const SWnd& w);
POINT ClientOriginScreen(const SWnd& w) {
    POINT o = ScreenOrigin(w);
    RECT in = Insets(w.style, w.ex);
    return POINT{o.x + in.left, o.y + in.top};
}
// Calls ClientOriginScreen on the parent, which calls back here, and so climbs to the top-level
// window. With a parent at (100, 50) whose insets are {4, 27, 4, 4}, the client origin is (104,
// 77) and a child at (10, 10) lands on (114, 87). A child whose parent is gone is read as if it
// were top-level.
POINT ScreenOrigin(const SWnd& w) {
    if (!w.parent) return POINT{w.rect.left, w.rect.top};
    auto p = GetWnd(w.parent);
    if (!p) return POINT{w.rect.left, w.rect.top};
    POINT po = ClientOriginScreen(*p);
    return POINT{po.x + w.rect.left, po.y + w.rect.top};
}
RECT ScreenRect(const SWnd& w) {
    POINT o = ScreenOrigin(w);
    return RECT{o.x, o.y, o.x + w.rect.Width(), o.y + w.rect.Height()};
}
// The size never goes negative: a window smaller than its own frame has an empty client area.
RECT ClientSize(const SWnd& w) {
    RECT in = Insets(w.style, w.ex);
    return RECT{0, 0, std::max(0, w.rect.Width() - in.left - in.right), std::max(0, w.rect.Height() - in.top - in.bottom)};
}
// If a parent's handle no longer resolves, the climb stops at the last window found, so the result
// is null only for a null argument.
std::shared_ptr<SWnd> Root(std::shared_ptr<SWnd> w) {
    while (w && w->parent) {
        auto p = GetWnd(w->parent);
        if (!p) break;
        w = p;
    }
    return w;
}
// Every ancestor must be visible as well, and a missing parent counts as hidden. WS_MINIMIZE is
// not looked at, so a minimised window still counts as visible here.
bool Visible(const SWnd& w) {
    if (w.messageOnly || !(w.style & WS_VISIBLE)) return false;
    if (!w.parent) return true;
    auto p = GetWnd(w.parent);
    return p && Visible(*p);
}
// Looks at the window's own style only; a disabled ancestor makes no difference.
bool Enabled(const SWnd& w) { return !(w.style & WS_DISABLED); }
// The pointer leads into the desktop or the parent's record, so it may be used only while the lock
// is held. It is null for a message-only window, which stands in no list, and when the parent is
// gone.
std::vector<HWND>* SiblingList(const SWnd& w) {
    if (w.messageOnly) return nullptr;
    if (!w.parent) return &Desk().topLevels;
    auto p = GetWnd(w.parent);
    return p ? &p->children : nullptr;
}
// Topmost by its own style, or owned (at any depth) by a topmost window:
// the windows a topmost window owns stand in its band, above it.
bool IsTopmost(HWND h) {
    // The depth limit ends the walk even if the owner links should form a ring.
    size_t depth = 0;
    for (auto w = GetWnd(h); w && depth < 64; w = w->owner ? GetWnd(w->owner) : nullptr, ++depth)
        if (w->ex & WS_EX_TOPMOST) return true;
    return false;
}
// Top-level order rules: topmost windows first, and an owned window always
// above its owner (within the same band).
void KeepTopmostFirst() {
    auto& v = Desk().topLevels;
    // The partition is stable, so windows keep their relative order within the topmost and the
    // ordinary band.
    std::stable_partition(v.begin(), v.end(), IsTopmost);
    // Each pass moves one owned window to just above its owner and then starts over, because that
    // move can break the order for windows further along. For [O, D] with D owned by O, the pass
    // finds D at 1 below O at 0 and makes it [D, O]. The guard bounds the number of passes.
    for (size_t guard = 0; guard < v.size() * v.size() + 1; ++guard) {
        bool moved = false;
        for (size_t i = 0; i < v.size() && !moved; ++i) {
            auto w = GetWnd(v[i]);
            // A topmost window with an ordinary owner is left alone, since the bands already put
            // it above.
            if (!w || !w->owner || IsTopmost(w->h) != IsTopmost(w->owner)) continue;
            auto o = std::find(v.begin(), v.end(), w->owner);
            if (o == v.end() || static_cast<size_t>(o - v.begin()) > i) continue;
            HWND h = v[i];
            v.erase(v.begin() + static_cast<ptrdiff_t>(i));
            v.insert(std::find(v.begin(), v.end(), w->owner), h);
            moved = true;
        }
        if (!moved) break;
    }
}
// Counts `root` itself as part of its subtree, unlike IsChild.
bool InSubtree(HWND root, HWND h) {
    for (auto w = GetWnd(h); w; w = GetWnd(w->parent))
        if (w->h == root) return true;
    return false;
}

// The nearest monitor's scale decides: 1.25 gives 120 and 1.5 gives 144. Without monitor data the
// default applies.
UINT DpiAt(const RECT& screenRect) {
    SMonitorInfo mi;
    if (!GetMonitorInfo(MonitorFromRect(&screenRect, MONITOR_DEFAULTTONEAREST), &mi)) return USER_DEFAULT_SCREEN_DPI;
    return static_cast<UINT>(std::lround(mi.scale * USER_DEFAULT_SCREEN_DPI));
}

// The part of a window's client area (root-window coordinates) that its
// DC may draw into.
HRGN VisibleRegion(const SWnd& w) {
    // Starts from the client rectangle, cuts out covering windows, then intersects with each
    // ancestor's client area. Everything is shifted by the root's origin, because the surface
    // begins at the root's outer corner, frame included. The caller owns the returned region and
    // must delete it.
    auto root = Root(GetWnd(w.h));
    POINT ro = ScreenOrigin(*root);
    POINT co = ClientOriginScreen(w);
    RECT cs = ClientSize(w);
    HRGN rgn = CreateRectRgn(co.x - ro.x, co.y - ro.y, co.x - ro.x + cs.right, co.y - ro.y + cs.bottom);
    auto subtract = [&](const SWnd& other) {
        if (!(other.style & WS_VISIBLE)) return;
        RECT r = ScreenRect(other);
        HRGN o = CreateRectRgn(r.left - ro.x, r.top - ro.y, r.right - ro.x, r.bottom - ro.y);
        CombineRgn(rgn, rgn, o, RGN_DIFF);
        DeleteObject(o);
    };
    if (w.style & WS_CLIPCHILDREN)
        for (HWND c : w.children)
            if (auto cw = GetWnd(c)) subtract(*cw);
    // Clipped by every ancestor's client area and, where asked, by siblings above.
    for (auto cur = GetWnd(w.h); cur && cur->parent;) {
        auto p = GetWnd(cur->parent);
        if (!p) break;
        if (cur->style & WS_CLIPSIBLINGS) {
            for (HWND s : p->children) {
                // Siblings are listed from the top down, so the ones before the window itself
                // cover it and the ones after it do not.
                if (s == cur->h) break;
                if (auto sw = GetWnd(s)) subtract(*sw);
            }
        }
        POINT pc = ClientOriginScreen(*p);
        RECT ps = ClientSize(*p);
        HRGN clip = CreateRectRgn(pc.x - ro.x, pc.y - ro.y, pc.x - ro.x + ps.right, pc.y - ro.y + ps.bottom);
        CombineRgn(rgn, rgn, clip, RGN_AND);
        DeleteObject(clip);
        cur = p;
    }
    return rgn;
}

void InvalidateLocked(const std::shared_ptr<SWnd>& w, HRGN clientRgn, bool erase, bool allChildren,
                      std::vector<DWORD>& wake) {
    // Adds to the update region of the window and, if asked, of its descendants. The threads to
    // wake are only collected, so that their queues are touched after the lock is released. A null
    // region means the whole client area.
    if (!w || w->messageOnly) return;
    RECT cs = ClientSize(*w);
    HRGN add = clientRgn ? CreateRectRgn(0, 0, 0, 0) : CreateRectRgnIndirect(&cs);
    if (clientRgn) {
        // The caller's region is copied before it is clipped to the client area, as it must stay
        // unchanged.
        CombineRgn(add, clientRgn, nullptr, RGN_COPY);
        HRGN c = CreateRectRgnIndirect(&cs);
        CombineRgn(add, add, c, RGN_AND);
        DeleteObject(c);
    }
    RECT box;
    // An empty result neither sets the erase flag nor wakes a thread, so an invalidation wholly
    // outside the client area costs no paint.
    if (GetRgnBox(add, &box) != NULLREGION) {
        CombineRgn(w->update, w->update, add, RGN_OR);
        w->erase = w->erase || erase;
        wake.push_back(w->tid);
    }
    if (allChildren) {
        for (HWND c : w->children) {
            auto cw = GetWnd(c);
            if (!cw) continue;
            // The child's share, in its own client coordinates.
            POINT pc = ClientOriginScreen(*w), cc = ClientOriginScreen(*cw);
            // Shifts the region by the distance between the two client origins. With the parent's
            // at (104, 77) and the child's at (114, 87), the parent's point (20, 20) becomes the
            // child's (10, 10). The recursive call clips it to the child.
            HRGN part = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(part, add, nullptr, RGN_COPY);
            OffsetRgn(part, pc.x - cc.x, pc.y - cc.y);
            InvalidateLocked(cw, part, erase, true, wake);
            DeleteObject(part);
        }
    }
    DeleteObject(add);
}

// A thread may be listed several times, and one without a queue is passed over.
void WakeAll(const std::vector<DWORD>& tids) {
    for (DWORD t : tids)
        if (auto q = QueueOf(t)) q->Wake();
}

void Invalidate(const std::shared_ptr<SWnd>& w, HRGN clientRgn, bool erase, bool allChildren) {
    std::vector<DWORD> wake;
    {
        Lock lock(Desk().m);
        InvalidateLocked(w, clientRgn, erase, allChildren, wake);
    }
    WakeAll(wake);
}

// Invalidates what a child covered in its parent (screen rectangle).
void InvalidateParentArea(const std::shared_ptr<SWnd>& w, const RECT& screen) {
    // `screen` has to be measured before a move, since the record then holds the new place.
    std::shared_ptr<SWnd> p;
    HRGN r = nullptr;
    {
        Lock lock(Desk().m);
        p = GetWnd(w->parent);
        if (!p) return;
        POINT pc = ClientOriginScreen(*p);
        r = CreateRectRgn(screen.left - pc.x, screen.top - pc.y, screen.right - pc.x, screen.bottom - pc.y);
    }
    // The parent's other children are invalidated too, because the area given up may uncover
    // siblings as well as the parent.
    Invalidate(p, r, true, true);
    DeleteObject(r);
}

void Send(HWND h, UINT m, WPARAM wp, LPARAM lp) { SendMessage(h, m, wp, lp); }

void RemoveFromTree(const std::shared_ptr<SWnd>& w) {
    // Needs the lock. Besides the sibling list, the desktop's single-window fields are cleared, so
    // that none of them goes on naming a window that is leaving the table.
    if (auto* list = SiblingList(*w)) std::erase(*list, w->h);
    auto& d = Desk();
    if (d.focus == w->h) d.focus = nullptr;
    if (d.active == w->h) d.active = nullptr;
    if (d.capture == w->h) d.capture = nullptr;
    if (d.tracked == w->h) d.tracked = nullptr;
}

// WM_DESTROY goes from the parent down to the children; FinishDestroy then works in the opposite
// order.
void SendDestroy(HWND h) {
    Send(h, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    // The children are read after the message, since the procedure may have changed them while
    // handling it.
    if (auto w = GetWnd(h)) {
        Lock lock(Desk().m);
        children = w->children;
    }
    for (HWND c : children) SendDestroy(c);
}

// Finishes the children first, then tells the backend, sends WM_NCDESTROY and stops the timers.
// The table entry goes last, so the handle still resolves while the procedure handles its final
// message.
void FinishDestroy(HWND h) {
    auto w = GetWnd(h);
    if (!w) return;
    std::vector<HWND> children;
    {
        Lock lock(Desk().m);
        children = w->children;
    }
    for (HWND c : children) FinishDestroy(c);
    if (Mirrored(*w))
        if (auto* b = Server()) b->OnDestroy(h);
    Send(h, WM_NCDESTROY, 0, 0);
    KillWindowTimers(w->tid, h);
    Lock lock(Desk().m);
    RemoveFromTree(w);
    Desk().table.Remove(reinterpret_cast<uintptr_t>(h));
}

// `onlyFrom`: activates only while that window is still the active one.
void SetActive(HWND h, WORD how, std::optional<HWND> onlyFrom = std::nullopt);

// After the active window goes away or hides: the next visible top-level of
// the same thread that may be activated.
void ActivateNext(DWORD tid, HWND except) {
    HWND next = nullptr;
    {
        Lock lock(Desk().m);
        for (HWND t : Desk().topLevels) {
            auto w = GetWnd(t);
            if (w && t != except && w->tid == tid && Visible(*w) && !(w->style & WS_MINIMIZE) && Enabled(*w) &&
                !(w->ex & WS_EX_NOACTIVATE) && !w->destroying) {
                next = t;
                break;
            }
        }
    }
    // Runs outside the lock because SetActive sends messages. Without a candidate, the active
    // window stays as the caller left it.
    if (next) SetActive(next, WA_ACTIVE);
}

void BringToTopLocked(const std::shared_ptr<SWnd>& w) {
    auto* list = SiblingList(*w);
    if (!list) return;
    std::erase(*list, w->h);
    list->insert(list->begin(), w->h);
    // Being first in the list is only the request; the order rules then put an ordinary window
    // back below the topmost ones.
    if (!w->parent) KeepTopmostFirst();
}

// Switches the recorded window first and only then sends messages, so a procedure that asks
// already sees the new state. The old window hears of its loss before the new one hears of its
// gain. A null `h` leaves no window active.
void SetActive(HWND h, WORD how, std::optional<HWND> onlyFrom) {
    HWND old;
    {
        Lock lock(Desk().m);
        auto w = GetWnd(h);
        old = Desk().active;
        if (old == h) return;
        // A conditional activation also goes through when no window is active at the moment.
        if (onlyFrom && old != *onlyFrom && old != nullptr) return;
        Desk().active = h;
        if (w) BringToTopLocked(w);
    }
    if (h)
        if (auto* b = Server()) b->OnActivate(h);
    if (old && IsWindow(old)) {
        Send(old, WM_NCACTIVATE, FALSE, 0);
        // Tested again before each message, because the procedure just called may have destroyed
        // either window.
        if (IsWindow(old)) Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(h));
    }
    if (h && IsWindow(h)) Send(h, WM_NCACTIVATE, TRUE, 0);
    if (h && IsWindow(h)) Send(h, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
}

bool CanActivate(const SWnd& top) { return !(top.ex & WS_EX_NOACTIVATE) && !top.messageOnly; }

}  // namespace

// The update region belongs to the record, so it is freed with the last shared pointer and not
// when the handle goes.
SWnd::~SWnd() {
    if (update) DeleteObject(update);
}

// The pointer keeps the record alive after the window is destroyed. Code that has sent a message
// therefore asks IsWindow again; a non-null pointer proves nothing about the window.
std::shared_ptr<SWnd> GetWnd(HWND h) { return Desk().table.Get(reinterpret_cast<uintptr_t>(h)); }

// The procedure is copied under the lock and called without it, so it may be replaced or the
// window destroyed during the call.
LRESULT CallProc(const std::shared_ptr<SWnd>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        Lock lock(Desk().m);
        proc = w->proc;
    }
    return proc ? proc(w->h, msg, wParam, lParam) : DefWindowProc(w->h, msg, wParam, lParam);
}

HWND FindPaintWindow(DWORD tid, HWND filter) {
    Lock lock(Desk().m);
    // Parents before children: walk the trees from the top-levels down.
    std::vector<HWND> stack(Desk().topLevels.rbegin(), Desk().topLevels.rend());
    // Top-levels and children are pushed in reverse, so the topmost is popped first and each
    // window comes before its children.
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        auto w = GetWnd(h);
        // Skipping a hidden window here skips its whole subtree, as its children are never pushed.
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT box;
        // Windows of other threads are not returned, but their children are still searched. A
        // filter limits the answer to that window and its descendants.
        if (w->tid == tid && (!filter || h == filter || InSubtree(filter, h)) && GetRgnBox(w->update, &box) != NULLREGION)
            return h;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

void ForgetThreadWindows(DWORD tid) {
    // Removes the thread's records directly: no WM_DESTROY or WM_NCDESTROY is sent, and only the
    // backend hears of it.
    Lock lock(Desk().m);
    auto handles = Desk().table.Select([tid](const SWnd& w) { return w.tid == tid; });
    for (uintptr_t h : handles) {
        auto w = Desk().table.Remove(h);
        if (!w) continue;
        if (Mirrored(*w))
            if (auto* b = Server()) b->OnDestroy(w->h);
        // The parent may have been removed earlier in this loop; SiblingList then returns null and
        // only the desktop's fields are cleared.
        RemoveFromTree(w);
    }
}

// A move or size by the mouse that the layer tracks itself (no window
// manager took it): the window, the edge (0: move), where the drag began and
// the window's rectangle then. One per user-interface thread.
struct SMoveSize {
    HWND h = nullptr;
    int edge = 0;
    POINT anchor{};
    RECT start{};
    // The smallest size the window accepts, asked for once when the drag begins. Sizing uses it,
    // moving does not.
    POINT minTrack{};
};
// A null `h` means that no drag is running on this thread.
thread_local SMoveSize t_moveSize;

void EndMoveSize() {
    HWND h = t_moveSize.h;
    if (!h) return;
    // Cleared before the capture is released. ReleaseCapture sends WM_CAPTURECHANGED, and a
    // procedure that gets back here then finds no drag, so WM_EXITSIZEMOVE is sent once.
    t_moveSize = SMoveSize{};
    if (GetCapture() == h) ReleaseCapture();
    if (IsWindow(h)) SendMessage(h, WM_EXITSIZEMOVE, 0, 0);
}

void MoveSizeTo(POINT pt) {
    const SMoveSize& t = t_moveSize;
    const int dx = pt.x - t.anchor.x, dy = pt.y - t.anchor.y;
    // Worked out from the starting rectangle each time, not from the last one, so a pointer that
    // returns to the anchor also returns the window to where it was.
    RECT r = t.start;
    if (t.edge == 0) {
        r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    } else {
        // Edges as SC_SIZE numbers them: 1 left, 2 right, 3 top, 4 top-left,
        // 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right.
        const bool left = t.edge == 1 || t.edge == 4 || t.edge == 7;
        const bool right = t.edge == 2 || t.edge == 5 || t.edge == 8;
        const bool top = t.edge >= 3 && t.edge <= 5;
        const bool bottom = t.edge >= 6;
        const int minW = std::max<int>(1, t.minTrack.x), minH = std::max<int>(1, t.minTrack.y);
        // The opposite edge stays fixed when the minimum is reached. With left 100, right 300, a
        // minimum width of 150 and the mouse 80 to the right, left becomes min(180, 150) = 150.
        if (left) r.left = std::min(r.left + dx, r.right - minW);
        if (right) r.right = std::max(r.right + dx, r.left + minW);
        if (top) r.top = std::min(r.top + dy, r.bottom - minH);
        if (bottom) r.bottom = std::max(r.bottom + dy, r.top + minH);
    }
    SetWindowPos(t.h, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// A top-level window that is neither minimised nor maximised follows the
// mouse until the left button comes up or the capture goes elsewhere.
void BeginMoveSize(HWND hwnd, int edge, POINT screen) {
    auto w = GetWnd(hwnd);
    if (!w || w->parent || (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) return;
    // A drag still running on this thread is ended first, so its window gets WM_EXITSIZEMOVE.
    EndMoveSize();
    // When the backend takes the drag over, nothing is tracked here and t_moveSize stays empty.
    if (auto* b = Server(); b && b->BeginMoveSize(hwnd, edge, screen)) return;
    SMoveSize t;
    t.h = hwnd;
    t.edge = edge;
    t.anchor = screen;
    GetWindowRect(hwnd, &t.start);
    MINMAXINFO mmi;
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    t.minTrack = mmi.ptMinTrackSize;
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Either message above may have destroyed the window.
    if (!IsWindow(hwnd)) return;
    // The drag is recorded only after the enter message has been handled. The capture must follow,
    // since ProcessMouseInput ends a drag whose window does not hold it.
    t_moveSize = t;
    SetCapture(hwnd);
}

// The codes that make a mouse message non-client; anything else (also an
// answer of 0 from a procedure that ignores the message) counts as client.
bool IsNonClientHit(LRESULT hit) {
    return hit == HTCAPTION || hit == HTSYSMENU || hit == HTMINBUTTON || hit == HTMAXBUTTON ||
           (hit >= HTLEFT && hit <= HTBORDER) || hit == HTCLOSE;
}

UINT NonClientMessage(UINT m) {
    if (m == WM_MOUSEMOVE) return WM_NCMOUSEMOVE;
    // Client and non-client button messages are numbered in the same order, so the distance
    // carries over: WM_LBUTTONUP, one after WM_LBUTTONDOWN, becomes WM_NCLBUTTONUP. Messages
    // without a counterpart pass unchanged.
    if (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) return m - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
    if (m >= WM_XBUTTONDOWN && m <= WM_XBUTTONDBLCLK) return m - WM_XBUTTONDOWN + WM_NCXBUTTONDOWN;
    return m;
}

// Handles a running drag, then the hit test, the notices and activation for a press, and the
// cursor. False means the message is used up or its window is gone. True lets it go on, possibly
// rewritten as a non-client message.
bool ProcessMouseInput(MSG& msg) {
    if (t_moveSize.h) {
        // When the window has died or lost the capture, the drag ends and this message takes the
        // ordinary path below.
        if (!IsWindow(t_moveSize.h) || GetCapture() != t_moveSize.h) {
            EndMoveSize();
        } else {
            // The drag eats the mouse; the point is where the pointer was
            // when the message was posted, whatever window it went to.
            if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) MoveSizeTo(msg.pt);
            // The right button ends the drag where it stands; the starting rectangle is not
            // restored.
            if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONDOWN) EndMoveSize();
            return false;
        }
    }
    auto w = GetWnd(msg.hwnd);
    if (!w) return true;
    const UINT m = msg.message;
    LRESULT hit = HTCLIENT;
    POINT hitPoint{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // While a window holds the capture there is no hit test, and all its mouse input counts as
    // client input.
    if (!GetCapture()) {
        ClientToScreen(msg.hwnd, &hitPoint);
        hit = SendMessage(msg.hwnd, WM_NCHITTEST, 0, MAKEPOINTLPARAM(hitPoint.x, hitPoint.y));
        if (!IsWindow(msg.hwnd)) return false;
        if (!IsNonClientHit(hit)) hit = HTCLIENT;
    }
    const bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
                       m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK || m == WM_XBUTTONDBLCLK;
    if (press) {
        // Each ancestor hears of the press in its own client coordinates.
        // (A window whose press is non-client has itself no parent to tell.)
        POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        ClientToScreen(msg.hwnd, &screen);
        // Climbs one parent at a time and stops at the top-level window or at the first window
        // that declines such notices.
        for (HWND cur = msg.hwnd;;) {
            auto cw = GetWnd(cur);
            if (!cw || !cw->parent || (cw->ex & WS_EX_NOPARENTNOTIFY)) break;
            POINT p = screen;
            ScreenToClient(cw->parent, &p);
            // A double-click is reported to the ancestors as the matching button press.
            WORD down = m == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : m == WM_RBUTTONDBLCLK ? WM_RBUTTONDOWN
                        : m == WM_MBUTTONDBLCLK ? WM_MBUTTONDOWN : m == WM_XBUTTONDBLCLK ? WM_XBUTTONDOWN
                                                                                         : static_cast<WORD>(m);
            SendMessage(cw->parent, WM_PARENTNOTIFY, MAKEWPARAM(down, HIWORD(msg.wParam)), MAKEPOINTLPARAM(p.x, p.y));
            cur = cw->parent;
        }
        if (!IsWindow(msg.hwnd)) return false;
        std::shared_ptr<SWnd> top;
        bool inactive;
        {
            Lock lock(Desk().m);
            top = Root(w);
            inactive = top && top->h != Desk().active;
        }
        if (inactive) {
            // The window under the mouse is asked, although it is its top-level window that would
            // become active. The answer decides two things separately: whether to activate, and
            // whether the press is still delivered.
            LRESULT r = SendMessage(msg.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top->h),
                                    MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(m)));
            if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && CanActivate(*top) && IsWindow(top->h))
                SetActive(top->h, WA_CLICKACTIVE);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
        }
    }
    // With a capture the cursor is left alone, so the capturing window keeps the one it chose.
    if (!GetCapture() && IsWindow(msg.hwnd))
        SendMessage(msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg.hwnd),
                    MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(m)));
    if (!IsWindow(msg.hwnd)) return false;
    if (hit != HTCLIENT) {
        msg.message = NonClientMessage(m);
        // A non-client message carries the hit code in place of the button state, and screen
        // instead of client coordinates.
        msg.wParam = static_cast<WPARAM>(hit);
        msg.lParam = MAKEPOINTLPARAM(hitPoint.x, hitPoint.y);
    }
    return true;
}

}  // namespace wnd

using namespace wnd;

// Classes ------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
    Lock lock(Desk().m);
    std::string key = Lower(wc->lpszClassName);
    // The test uses the lower-case key, so "Button" and "BUTTON" are the same class and the second
    // registration fails.
    if (Desk().classes.count(key)) return 0;
    SClass c{*wc, wc->lpszClassName};
    // The caller's string need not outlive the call; `name` holds the copy that is used.
    c.wc.lpszClassName = nullptr;
    Desk().classes.emplace(key, std::move(c));
    // The first class gets 0xC001. The lookups in this code go by name, so here the value matters
    // only as a nonzero sign of success.
    return static_cast<ATOM>(0xC000 + Desk().classes.size());
}

BOOL UnregisterClass(const char* className) {
    Lock lock(Desk().m);
    return Desk().classes.erase(Lower(className)) > 0;
}

BOOL GetClassInfo(const char* className, WNDCLASS* out) {
    Lock lock(Desk().m);
    auto it = Desk().classes.find(Lower(className));
    if (it == Desk().classes.end()) return FALSE;
    // The copy handed out has a null lpszClassName, as the stored one does.
    if (out) *out = it->second.wc;
    return TRUE;
}

// Creation and destruction --------------------------------------------------

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT_PTR id, void* param) {
    auto w = std::make_shared<SWnd>();
    {
        Lock lock(Desk().m);
        auto it = Desk().classes.find(Lower(className));
        if (it == Desk().classes.end()) return nullptr;
        // The class's values are copied into the window, so the window keeps working after its
        // class is unregistered.
        w->cls = it->second.name;
        w->clsStyle = it->second.wc.style;
        w->background = it->second.wc.hbrBackground;
        w->cursor = it->second.wc.hCursor;
        w->proc = it->second.wc.lpfnWndProc;
    }
    const bool child = style & WS_CHILD;
    // The style decides what `parent` means: a real parent for WS_CHILD, otherwise an owner.
    // HWND_MESSAGE makes a window that is never shown and stands in no sibling list.
    if (parent == HWND_MESSAGE) {
        w->messageOnly = true;
        style &= ~(WS_CHILD | WS_VISIBLE);
    } else if (child) {
        if (!GetWnd(parent)) return nullptr;
        w->parent = parent;
    } else if (parent) {
        auto o = GetWnd(parent);
        if (!o) return nullptr;
        Lock lock(Desk().m);
        // Only top-level windows own others, so a child given as owner is replaced by its root.
        w->owner = Root(o)->h;
    }
    // The window starts hidden whatever was asked. `style` still holds the wish, which goes into
    // the CREATESTRUCT and is carried out by ShowWindow at the end, after WM_CREATE.
    w->style = style & ~WS_VISIBLE;
    w->ex = exStyle;
    w->title = title ? title : "";
    w->id = id;
    w->tid = GetCurrentThreadId();
    w->update = CreateRectRgn(0, 0, 0, 0);
    // One default coordinate is enough to replace both; the size below works the same way.
    if (x == CW_USEDEFAULT || y == CW_USEDEFAULT) {
        SMonitorInfo mi;
        GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
        x = child ? 0 : mi.rcWork.left;
        y = child ? 0 : mi.rcWork.top;
    }
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        width = 800;
        height = 600;
    }
    width = std::clamp(width, 0, child || w->messageOnly ? 16384 : MaxTopWidth());
    height = std::clamp(height, 0, child || w->messageOnly ? 16384 : MaxTopHeight());
    x = ClampPos(x);
    y = ClampPos(y);
    w->rect = RECT{x, y, x + width, y + height};
    if (!w->parent && !w->messageOnly) {
        w->surface = NewSurface(width, height);
        w->dpi = DpiAt(w->rect);
    }
    {
        Lock lock(Desk().m);
        // From here on the handle resolves and other threads can find the window, so its fields
        // are filled in before.
        w->h = reinterpret_cast<HWND>(Desk().table.Add(w));
        if (auto* list = SiblingList(*w)) {
            list->insert(list->begin(), w->h);
            if (!w->parent) KeepTopmostFirst();
        }
        // A child takes its root's DPI, whatever monitor its own rectangle would fall on.
        if (w->parent) w->dpi = Root(w)->dpi;
    }
    HWND h = w->h;
    if (Mirrored(*w))
        if (auto* b = Server()) b->OnCreate(h);
    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.id = id;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // The window can refuse to be created by answering 0 to WM_NCCREATE or -1 to WM_CREATE. After
    // the first refusal WM_CREATE is not sent, but the destroy messages are.
    if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) || SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!IsWindow(h)) return nullptr;
    RECT client;
    GetClientRect(h, &client);
    // A new window hears its first size and position even though nothing has changed since its
    // creation. A child's position is given relative to its parent's client area.
    SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
    POINT org{0, 0};
    ClientToScreen(h, &org);
    if (w->parent) ScreenToClient(w->parent, &org);
    SendMessage(h, WM_MOVE, 0, MAKEPOINTLPARAM(org.x, org.y));
    if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessage(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(WM_CREATE), static_cast<WORD>(id)),
                    reinterpret_cast<LPARAM>(h));
    // A child is shown without activating anything.
    if ((style & WS_VISIBLE) && IsWindow(h)) ShowWindow(h, child ? SW_SHOWNA : SW_SHOW);
    return IsWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND h) {
    auto w = GetWnd(h);
    // Only the thread that created a window may destroy it.
    if (!w || w->tid != GetCurrentThreadId()) return FALSE;
    std::vector<HWND> owned;
    std::vector<std::shared_ptr<SWnd>> subtree;
    HWND loseCapture = nullptr;
    HWND focusTo = nullptr;
    bool wasActive = false;
    bool visibleChild = false;
    RECT screen{};
    {
        Lock lock(Desk().m);
        // A procedure that calls DestroyWindow again during its own destruction gets TRUE and
        // nothing runs twice.
        if (w->destroying) return TRUE;
        std::vector<HWND> stack{h};
        while (!stack.empty()) {
            auto s = GetWnd(stack.back());
            stack.pop_back();
            if (!s) continue;
            // The whole subtree is marked before any message goes out, so that SetFocus and
            // ActivateNext refuse its windows from now on. `subtree` also keeps the records alive
            // until this function returns.
            s->destroying = true;
            subtree.push_back(s);
            stack.insert(stack.end(), s->children.begin(), s->children.end());
        }
        for (HWND t : Desk().topLevels)
            if (auto tw = GetWnd(t); tw && tw->owner == h) owned.push_back(t);
        if (Desk().capture && InSubtree(h, Desk().capture)) loseCapture = Desk().capture;
        if (Desk().focus && InSubtree(h, Desk().focus)) {
            Desk().focus = nullptr;
            focusTo = w->parent;
        }
        wasActive = Desk().active == h;
        // Has to be read before WS_VISIBLE is cleared below, or the parent's uncovered area would
        // not be repainted.
        visibleChild = w->parent && Visible(*w);
        screen = ScreenRect(*w);
        w->style &= ~WS_VISIBLE;
    }
    // Windows owned by this one go first, while their owner still exists. Each call in turn
    // destroys what that window owns.
    for (HWND o : owned) DestroyWindow(o);
    if (w->parent && !(w->ex & WS_EX_NOPARENTNOTIFY))
        Send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(WM_DESTROY), static_cast<WORD>(w->id)),
             reinterpret_cast<LPARAM>(h));
    if (visibleChild) InvalidateParentArea(w, screen);
    if (loseCapture) {
        {
            Lock lock(Desk().m);
            Desk().capture = nullptr;
        }
        Send(loseCapture, WM_CAPTURECHANGED, 0, 0);
    }
    if (wasActive) {
        Send(h, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
        {
            Lock lock(Desk().m);
            // The procedure may have activated another window while handling the message, and that
            // choice is kept.
            if (Desk().active == h) Desk().active = nullptr;
        }
        ActivateNext(w->tid, h);
    }
    if (focusTo && IsWindow(focusTo) && !GetWnd(focusTo)->destroying) SetFocus(focusTo);
    // Two passes: WM_DESTROY reaches the whole tree while all handles are still valid, then the
    // records are taken down from the leaves up.
    SendDestroy(h);
    FinishDestroy(h);
    return TRUE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWnd(hwnd);
    // A handle that no longer resolves answers 0 to any message.
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: return TRUE;
        case WM_NCHITTEST: return HTCLIENT;
        case WM_NCACTIVATE: return TRUE;
        // A press on the frame becomes a WM_SYSCOMMAND, which becomes a ShowWindow call, a drag or
        // a WM_CLOSE. The steps between go through SendMessage, so the window's own procedure can
        // step in at each.
        case WM_NCLBUTTONDOWN:
            switch (static_cast<LRESULT>(wParam)) {
                case HTCAPTION: SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam); return 0;
                case HTMINBUTTON: SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam); return 0;
                case HTMAXBUTTON:
                    SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
                    return 0;
                case HTCLOSE: SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam); return 0;
                default:
                    // The resize hit codes follow one another, so the distance from HTLEFT plus
                    // one is the edge number MoveSizeTo expects: HTLEFT gives 1, and
                    // HTBOTTOMRIGHT, seven further on, gives 8.
                    if (static_cast<LRESULT>(wParam) >= HTLEFT && static_cast<LRESULT>(wParam) <= HTBOTTOMRIGHT)
                        SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(wParam - HTLEFT + 1), lParam);
                    return 0;
            }
        case WM_NCLBUTTONDBLCLK:
            if (static_cast<LRESULT>(wParam) == HTCAPTION)
                SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            return 0;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits carry details such as the edge, so they are masked off to compare
            // and read again for SC_SIZE.
            switch (wParam & 0xFFF0) {
                case SC_MOVE:
                case SC_SIZE:
                    BeginMoveSize(hwnd, (wParam & 0xFFF0) == SC_MOVE ? 0 : static_cast<int>(wParam & 0xF),
                                  POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                    return 0;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
                default: return 0;
            }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Drawing nothing is still useful: BeginPaint empties the update region. Otherwise
            // FindPaintWindow would return this window again and again.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // The 0 tells BeginPaint that nothing was erased, and it reports that to the painter
            // in fErase.
            if (!w->background) return 0;
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, w->background);
            return 1;
        }
        case WM_SETTEXT: {
            Lock lock(Desk().m);
            w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            if (Mirrored(*w))
                if (auto* b = Server()) b->OnTitle(hwnd);
            return TRUE;
        }
        case WM_GETTEXTLENGTH: {
            Lock lock(Desk().m);
            return static_cast<LRESULT>(w->title.size());
        }
        case WM_GETTEXT: {
            auto* buf = reinterpret_cast<char*>(lParam);
            if (!buf || wParam == 0) return 0;
            Lock lock(Desk().m);
            // wParam is the buffer's size including the terminator. For the title "Viewer" and
            // size 4, three bytes and a zero are written and 3 is returned.
            size_t n = std::min<size_t>(w->title.size(), wParam - 1);
            std::memcpy(buf, w->title.data(), n);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_MOUSEACTIVATE: {
            // The ancestors are asked first, and any nonzero answer from them stands.
            if (w->parent) {
                LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return MA_ACTIVATE;
        }
        case WM_ACTIVATE:
            // An activated window takes the focus unless one of its children has it.
            if (LOWORD(wParam) != WA_INACTIVE) {
                HWND f = GetFocus();
                if (!f || !(f == hwnd || IsChild(hwnd, f))) SetFocus(hwnd);
            }
            return 0;
        case WM_SETCURSOR: {
            // The parent may choose the cursor first; else the class cursor, if any.
            if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            // Read as a signed 16-bit value, so that negative hit codes compare correctly.
            const auto hitCode = static_cast<LRESULT>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
            // Over a client area without a class cursor no branch applies. FALSE is returned, and
            // the cursor stays what it is.
            if (hitCode == HTCLIENT && w->cursor) {
                SetCursor(w->cursor);
                return TRUE;
            }
            // Edges show which way they size.
            uintptr_t edge = 0;
            if (hitCode == HTLEFT || hitCode == HTRIGHT) edge = IDC_SIZEWE;
            else if (hitCode == HTTOP || hitCode == HTBOTTOM) edge = IDC_SIZENS;
            else if (hitCode == HTTOPLEFT || hitCode == HTBOTTOMRIGHT) edge = IDC_SIZENWSE;
            else if (hitCode == HTTOPRIGHT || hitCode == HTBOTTOMLEFT) edge = IDC_SIZENESW;
            else if (IsNonClientHit(hitCode)) edge = IDC_ARROW;
            if (edge) {
                SetCursor(LoadCursor(nullptr, edge));
                return TRUE;
            }
            return FALSE;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            // Unhandled wheel turns go up to the parent.
            if (w->parent) return SendMessage(w->parent, msg, wParam, lParam);
            return 0;
        default: return 0;
    }
}

// Queries -------------------------------------------------------------------

BOOL IsWindow(HWND hwnd) { return GetWnd(hwnd) != nullptr; }

BOOL IsChild(HWND parent, HWND hwnd) {
    // True at any depth below `parent`, but not for `parent` itself.
    if (!parent || parent == hwnd) return FALSE;
    Lock lock(Desk().m);
    for (auto w = GetWnd(hwnd); w && w->parent; w = GetWnd(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    auto w = GetWnd(hwnd);
    Lock lock(Desk().m);
    return w && Visible(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = GetWnd(hwnd);
    Lock lock(Desk().m);
    return w && Enabled(*w);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        Lock lock(Desk().m);
        wasDisabled = w->style & WS_DISABLED;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Nothing changed: no WM_ENABLE is sent, and focus and capture stay.
    if (wasDisabled == !enable) return wasDisabled;
    if (!enable) {
        HWND f = GetFocus();
        // Focus is dropped when the disabled window or a descendant has it; capture only when the
        // window itself holds it.
        if (f == hwnd || IsChild(hwnd, f)) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto w = GetWnd(hwnd);
    // All windows belong to one process, numbered 1 here; 0 marks a bad handle.
    if (processId) *processId = w ? 1 : 0;
    return w ? w->tid : 0;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    auto w = GetWnd(hwnd);
    if (!w) return 0;
    Lock lock(Desk().m);
    switch (index) {
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex);
        case GWLP_ID: return static_cast<LONG_PTR>(w->id);
        case GWLP_USERDATA: return w->user;
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        default: return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    auto w = GetWnd(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    bool visibilityChanged = false;
    {
        Lock lock(Desk().m);
        switch (index) {
            case GWL_STYLE:
                visibilityChanged = (w->style ^ static_cast<DWORD>(value)) & WS_VISIBLE;
                w->style = static_cast<DWORD>(value);
                break;
            case GWL_EXSTYLE: w->ex = static_cast<DWORD>(value); break;
            case GWLP_ID: w->id = static_cast<UINT_PTR>(value); break;
            case GWLP_USERDATA: w->user = value; break;
            case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
            default: return 0;
        }
    }
    // Setting WS_VISIBLE through the style sends no WM_SHOWWINDOW; it only marks the window and
    // its children for painting.
    if (visibilityChanged && (static_cast<DWORD>(value) & WS_VISIBLE)) Invalidate(w, nullptr, true, true);
    return old;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

HWND GetDlgItem(HWND parent, int id) {
    auto p = GetWnd(parent);
    if (!p) return nullptr;
    Lock lock(Desk().m);
    // Searches direct children from the top of the z-order down, so of two children with the same
    // id the upper one is found.
    for (HWND c : p->children)
        if (auto cw = GetWnd(c); cw && static_cast<int>(cw->id) == id) return c;
    return nullptr;
}

// Reads the record directly, while GetWindowText asks the window's procedure, which may answer
// with something else.
std::string GetWindowTextString(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return {};
    Lock lock(Desk().m);
    return w->title;
}

BOOL SetWindowText(HWND hwnd, const char* text) {
    return IsWindow(hwnd) && SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int GetWindowText(HWND hwnd, char* buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    // Terminated first, so a procedure that ignores the message leaves an empty string behind.
    buffer[0] = 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetClassName(HWND hwnd, char* buffer, int maxCount) {
    auto w = GetWnd(hwnd);
    if (!w || !buffer || maxCount <= 0) return 0;
    size_t n = std::min<size_t>(w->cls.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, w->cls.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HWND GetParent(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return nullptr;
    // For a top-level window this gives the owner. GetAncestor with GA_PARENT is the way to ask
    // for the true parent alone.
    return w->parent ? w->parent : w->owner;
}

// Null is returned for a refusal, but also when the window had no owner before.
HWND SetWindowOwner(HWND hwnd, HWND owner) {
    auto w = GetWnd(hwnd);
    if (!w || w->parent || w->messageOnly) return nullptr;
    auto o = owner ? GetWnd(owner) : nullptr;
    if (owner && !o) return nullptr;
    Lock lock(Desk().m);
    HWND newOwner = o ? Root(o)->h : nullptr;
    // An owner chain never comes back to the window.
    for (auto c = newOwner ? GetWnd(newOwner) : nullptr; c; c = c->owner ? GetWnd(c->owner) : nullptr)
        if (c->h == hwnd) return nullptr;
    HWND old = w->owner;
    w->owner = newOwner;
    // The new owner may stand above the window or bring it into the topmost band, so the order is
    // put right at once.
    KeepTopmostFirst();
    return old;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    auto w = GetWnd(hwnd);
    if (!w || w->messageOnly || hwnd == newParent) return nullptr;
    auto np = newParent ? GetWnd(newParent) : nullptr;
    // A window cannot move into its own subtree, as the parent links would then form a ring and
    // every climb to the root would go on for ever.
    if (newParent && (!np || InSubtree(hwnd, newParent))) return nullptr;
    HWND old;
    {
        Lock lock(Desk().m);
        old = w->parent;
        // Must come before the parent changes, because SiblingList picks the list by the current
        // parent.
        if (auto* list = SiblingList(*w)) std::erase(*list, hwnd);
        w->parent = newParent;
        if (newParent) {
            w->style |= WS_CHILD;
            // A child draws into its root's surface, so its own is dropped. Becoming top-level
            // again takes a new one, with the size limited as for any top-level window.
            w->surface.reset();
        } else {
            w->style &= ~WS_CHILD;
            w->rect.right = w->rect.left + std::min(w->rect.Width(), MaxTopWidth());
            w->rect.bottom = w->rect.top + std::min(w->rect.Height(), MaxTopHeight());
            w->surface = NewSurface(w->rect.Width(), w->rect.Height());
        }
        // The rectangle is kept as it was, now read in the new parent's client area.
        if (auto* list = SiblingList(*w)) list->insert(list->begin(), hwnd);
        if (!newParent) KeepTopmostFirst();
    }
    // True only when the window changes between child and top-level. A move from one parent to
    // another does not concern the backend, which mirrors top-level windows alone.
    if (auto* b = Server(); b && !old != !newParent) {
        if (newParent) {
            b->OnDestroy(hwnd);
        } else {
            b->OnCreate(hwnd);
            if (IsWindowVisible(hwnd)) b->OnShow(hwnd, true);
        }
    }
    Invalidate(w, nullptr, true, true);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto w = GetWnd(hwnd);
    if (!w) return nullptr;
    Lock lock(Desk().m);
    switch (flags) {
        case GA_PARENT: return w->parent;
        case GA_ROOT: return Root(w)->h;
        case GA_ROOTOWNER: {
            auto r = Root(w);
            // Climbs owners and parents in turn until a root without a living owner is reached.
            while (r->owner) {
                auto o = GetWnd(r->owner);
                if (!o) break;
                r = Root(o);
            }
            return r->h;
        }
        default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT relation) {
    auto w = GetWnd(hwnd);
    if (!w) return nullptr;
    Lock lock(Desk().m);
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    auto* list = SiblingList(*w);
    if (!list || list->empty()) return nullptr;
    auto it = std::find(list->begin(), list->end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST: return list->front();
        case GW_HWNDLAST: return list->back();
        // Lists run from the top down, so "next" is the window just below and "previous" the one
        // just above.
        case GW_HWNDNEXT: return it != list->end() && it + 1 != list->end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV: return it != list->begin() && it != list->end() ? *(it - 1) : nullptr;
        default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    Lock lock(Desk().m);
    if (!hwnd) return Desk().topLevels.empty() ? nullptr : Desk().topLevels.front();
    auto w = GetWnd(hwnd);
    return w && !w->children.empty() ? w->children.front() : nullptr;
}

BOOL EnumWindows(const WNDENUMPROC& proc) {
    std::vector<HWND> list;
    {
        Lock lock(Desk().m);
        // Walks a copy, without the lock, so the callback may create, destroy or reorder windows.
        // Those destroyed meanwhile are skipped, and new ones are not visited.
        list = Desk().topLevels;
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, const WNDENUMPROC& proc) {
    std::vector<HWND> list;
    {
        auto p = GetWnd(parent);
        if (!p) return FALSE;
        Lock lock(Desk().m);
        list = p->children;
    }
    // Each child is followed by its own descendants before the next sibling comes.
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!proc(h)) return FALSE;
        if (!EnumChildWindows(h, proc) && IsWindow(h)) {
            // A child without children answers FALSE from the recursion too.
            auto c = GetWnd(h);
            if (c && !c->children.empty()) return FALSE;
        }
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, const WNDENUMPROC& proc) {
    std::vector<HWND> list;
    {
        Lock lock(Desk().m);
        for (HWND h : Desk().topLevels)
            if (auto w = GetWnd(h); w && w->tid == threadId) list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h)) return FALSE;
    return TRUE;
}

HWND FindWindow(const char* className, const char* title) {
    Lock lock(Desk().m);
    for (HWND h : Desk().topLevels) {
        auto w = GetWnd(h);
        if (!w) continue;
        // A null class or title matches anything. Class names compare without case, titles
        // exactly, and the uppermost match wins.
        if (className && Lower(className) != Lower(w->cls.c_str())) continue;
        if (title && w->title != title) continue;
        return h;
    }
    return nullptr;
}

// Placement -------------------------------------------------------------------

namespace {

// Shows or hides; the state (minimised, maximised) is ShowWindow's.
BOOL ShowOrHide(HWND hwnd, int cmd) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    bool was;
    {
        Lock lock(Desk().m);
        was = w->style & WS_VISIBLE;
    }
    const bool hide = cmd == SW_HIDE;
    const bool show = cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE ||
                      cmd == SW_RESTORE || cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWMINNOACTIVE;
    // Hiding a hidden window does nothing. Otherwise the message comes before the style bit
    // changes, so the procedure still sees itself as visible.
    if (hide && was) {
        SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
        RECT screen;
        bool wasActive;
        {
            Lock lock(Desk().m);
            screen = ScreenRect(*w);
            w->style &= ~WS_VISIBLE;
            wasActive = Desk().active == hwnd;
        }
        if (Mirrored(*w))
            if (auto* b = Server()) b->OnShow(hwnd, false);
        if (w->parent) InvalidateParentArea(w, screen);
        HWND f = GetFocus();
        // Focus inside the hidden window passes to its parent; for a top-level window that is
        // null, so focus is cleared.
        if (f == hwnd || IsChild(hwnd, f)) SetFocus(w->parent);
        if (wasActive) {
            SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
            {
                Lock lock(Desk().m);
                if (Desk().active == hwnd) Desk().active = nullptr;
            }
            ActivateNext(w->tid, hwnd);
        }
    } else if (show) {
        if (!was) {
            SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
            // The procedure may have destroyed the window in response to WM_SHOWWINDOW.
            if (!IsWindow(hwnd)) return FALSE;
            {
                Lock lock(Desk().m);
                w->style |= WS_VISIBLE;
            }
            if (Mirrored(*w))
                if (auto* b = Server()) b->OnShow(hwnd, true);
            Invalidate(w, nullptr, true, true);
        }
        const bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE;
        bool minimized;
        {
            Lock lock(Desk().m);
            minimized = w->style & WS_MINIMIZE;
        }
        // Runs for a window that was already visible too, so a plain SW_SHOW also activates.
        // Children and minimised windows are left out.
        if (activate && !minimized && !w->parent && CanActivate(*w)) SetActive(hwnd, WA_ACTIVE);
    }
    return was;
}

// The client size as WM_SIZE reports it.
LPARAM ClientSizeParam(HWND hwnd) {
    RECT c;
    GetClientRect(hwnd, &c);
    return MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom));
}

// Where a maximised window goes: the work area of the monitor that holds
// most of `from`, unless the window says otherwise.
RECT MaximizedRect(HWND hwnd, const RECT& from) {
    SMonitorInfo mi;
    // Used when no monitor answers.
    RECT work{0, 0, 1920, 1080};
    if (GetMonitorInfo(MonitorFromRect(&from, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
    MINMAXINFO mmi;
    // The work area is only a proposal; the window may change it while handling WM_GETMINMAXINFO.
    mmi.ptMaxPosition = {work.left, work.top};
    mmi.ptMaxSize = {work.Width(), work.Height()};
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

// Moves a top-level window to `r`; WM_SIZE of `kind` follows even when the
// size stays (a state change is news to the window).
void PlaceInState(HWND hwnd, const RECT& r, WPARAM kind) {
    RECT before{};
    GetWindowRect(hwnd, &before);
    // SetWindowPos sends WM_SIZE itself when the size changes and picks the kind from WS_MAXIMIZE.
    // The caller must therefore set that bit first.
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    if (IsWindow(hwnd) && before.Width() == r.Width() && before.Height() == r.Height())
        SendMessage(hwnd, WM_SIZE, kind, ClientSizeParam(hwnd));
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    bool topLevel, minimized, maximized, visible;
    {
        Lock lock(Desk().m);
        topLevel = !w->parent && !w->messageOnly;
        minimized = w->style & WS_MINIMIZE;
        maximized = w->style & WS_MAXIMIZE;
        visible = w->style & WS_VISIBLE;
    }
    const bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE ||
                          cmd == SW_FORCEMINIMIZE;
    const bool maximize = cmd == SW_SHOWMAXIMIZED;
    const bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL;
    // Children, plain showing and hiding, and requests for a state the window is already in need
    // no change of state. Minimising a child, for example, only shows it without activation.
    if (!topLevel || !(minimize || maximize || restore) || (minimize && minimized) ||
        (maximize && maximized && !minimized) || (restore && !minimized && !maximized))
        return ShowOrHide(hwnd, minimize ? SW_SHOWNA : cmd);

    // A hidden window is made visible before its state changes, without being activated yet.
    if (!visible) ShowOrHide(hwnd, SW_SHOWNA);
    if (!IsWindow(hwnd)) return FALSE;
    if (minimize) {
        bool wasActive;
        {
            Lock lock(Desk().m);
            // `normal` is the rectangle to come back to. While the window is maximised, `rect` is
            // the large one, so the saved value must not be overwritten.
            if (!maximized) w->normal = w->rect;
            w->restoreToMaximized = maximized;
            // WS_MAXIMIZE stays set beside it, and `rect` is not touched: minimising changes only
            // state, focus and activation.
            w->style |= WS_MINIMIZE;
            wasActive = Desk().active == hwnd;
        }
        // Off the screen, but still "visible" to the program, as a
        // minimised window is.
        if (Mirrored(*w))
            if (auto* b = Server()) b->OnShow(hwnd, false);
        HWND f = GetFocus();
        if (f == hwnd || IsChild(hwnd, f)) SetFocus(nullptr);
        if (wasActive) {
            SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
            {
                Lock lock(Desk().m);
                if (Desk().active == hwnd) Desk().active = nullptr;
            }
            ActivateNext(w->tid, hwnd);
        }
        SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        return visible;
    }
    if (minimized) {
        {
            Lock lock(Desk().m);
            w->style &= ~WS_MINIMIZE;
        }
        if (Mirrored(*w))
            if (auto* b = Server()) b->OnShow(hwnd, true);
        Invalidate(w, nullptr, true, true);
    }
    // SW_RESTORE takes a window that was maximised before minimising back to maximised, while
    // SW_SHOWNORMAL goes straight to its normal size.
    const bool toMaximized = maximize || (restore && minimized && w->restoreToMaximized && cmd == SW_RESTORE);
    if (toMaximized) {
        RECT from;
        {
            Lock lock(Desk().m);
            if (!maximized) w->normal = w->rect;
            w->style |= WS_MAXIMIZE;
            from = w->normal;
        }
        PlaceInState(hwnd, MaximizedRect(hwnd, from), SIZE_MAXIMIZED);
    } else {
        RECT normal;
        {
            Lock lock(Desk().m);
            w->style &= ~WS_MAXIMIZE;
            w->restoreToMaximized = false;
            // A window that was only minimised never left its place, so `rect` is still right; a
            // maximised one returns to the saved rectangle.
            normal = maximized ? w->normal : w->rect;
        }
        PlaceInState(hwnd, normal, SIZE_RESTORED);
    }
    // The window is visible by now, so this call serves to activate it where the command asks for
    // that.
    if (IsWindow(hwnd)) ShowOrHide(hwnd, cmd == SW_SHOWMAXIMIZED ? SW_SHOW : cmd);
    return visible;
}

BOOL IsIconic(HWND hwnd) {
    auto w = GetWnd(hwnd);
    Lock lock(Desk().m);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    auto w = GetWnd(hwnd);
    Lock lock(Desk().m);
    // WS_MAXIMIZE survives minimising, so both bits are needed to tell.
    return w && (w->style & WS_MAXIMIZE) && !(w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) {
    auto w = GetWnd(hwnd);
    if (!w || !p) return FALSE;
    Lock lock(Desk().m);
    const bool minimized = w->style & WS_MINIMIZE, maximized = w->style & WS_MAXIMIZE;
    p->length = sizeof(WINDOWPLACEMENT);
    p->flags = minimized && w->restoreToMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    p->showCmd = minimized ? SW_SHOWMINIMIZED : maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    p->ptMinPosition = w->minPosition;
    p->ptMaxPosition = w->maxPosition;
    // In the normal state `rect` is current and `normal` may be out of date.
    p->rcNormalPosition = minimized || maximized ? w->normal : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
    auto w = GetWnd(hwnd);
    if (!w || !p || w->parent) return FALSE;
    bool inState;
    {
        Lock lock(Desk().m);
        w->minPosition = p->ptMinPosition;
        w->maxPosition = p->ptMaxPosition;
        inState = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
        w->normal = p->rcNormalPosition;
    }
    const RECT& r = p->rcNormalPosition;
    // A minimised or maximised window is not moved now; it finds the new rectangle in `normal`
    // when it is restored.
    if (!inState) SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    switch (p->showCmd) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: {
            if (IsZoomed(hwnd) || !(p->flags & WPF_RESTORETOMAXIMIZED)) ShowWindow(hwnd, SW_SHOWNORMAL);
            else ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
            Lock lock(Desk().m);
            // Written again because the ShowWindow calls above store their own values in both
            // fields.
            w->restoreToMaximized = (p->flags & WPF_RESTORETOMAXIMIZED) != 0;
            w->normal = p->rcNormalPosition;
            break;
        }
        case SW_HIDE:
            ShowWindow(hwnd, SW_HIDE);
            break;
        default:
            // Commands such as SW_SHOWNA do not leave a state by themselves, so the window is
            // restored to the new rectangle first.
            if (inState && p->showCmd != SW_SHOWMAXIMIZED) ShowWindow(hwnd, SW_SHOWNORMAL);
            ShowWindow(hwnd, static_cast<int>(p->showCmd));
            break;
    }
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    const bool top = !w->parent && !w->messageOnly;
    cx = std::clamp(cx, 0, top ? MaxTopWidth() : 16384);
    cy = std::clamp(cy, 0, top ? MaxTopHeight() : 16384);
    x = ClampPos(x);
    y = ClampPos(y);
    bool moved = false, sized = false, zChanged = false;
    RECT oldScreen, newRect;
    UINT newDpi = 0;
    {
        Lock lock(Desk().m);
        oldScreen = ScreenRect(*w);
        newRect = w->rect;
        if (!(flags & SWP_NOMOVE)) newRect = RECT{x, y, x + newRect.Width(), y + newRect.Height()};
        // The size is counted from the corner after the move. {10, 10, 110, 60} moved to (50, 20)
        // is {50, 20, 150, 70}, and a size of 200 x 80 then makes it {50, 20, 250, 100}.
        if (!(flags & SWP_NOSIZE)) newRect.right = newRect.left + cx, newRect.bottom = newRect.top + cy;
        moved = newRect.left != w->rect.left || newRect.top != w->rect.top;
        sized = newRect.Width() != w->rect.Width() || newRect.Height() != w->rect.Height();
        w->rect = newRect;
        // The surface is replaced, not resized, so the window has to be painted anew; the
        // invalidation further down sees to that unless SWP_NOREDRAW is given.
        if (sized && w->surface) w->surface = NewSurface(newRect.Width(), newRect.Height());
        if (!w->parent && !w->messageOnly && (moved || sized)) {
            UINT dpi = DpiAt(newRect);
            if (dpi != w->dpi) newDpi = w->dpi = dpi;
        }
        if (!(flags & SWP_NOZORDER)) {
            auto* list = SiblingList(*w);
            if (list) {
                // Compared with the final list, because the order rules may undo the request, and
                // then nothing has changed.
                std::vector<HWND> before = *list;
                if (after == HWND_TOPMOST) w->ex |= WS_EX_TOPMOST;
                if (after == HWND_NOTOPMOST) w->ex &= ~WS_EX_TOPMOST;
                std::erase(*list, hwnd);
                if (after == HWND_BOTTOM) {
                    list->push_back(hwnd);
                } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
                    list->insert(list->begin(), hwnd);
                } else {
                    auto it = std::find(list->begin(), list->end(), after);
                    // The window goes directly below `after`: C placed after A turns [A, B, C]
                    // into [A, C, B]. If `after` is no sibling, it goes to the top.
                    list->insert(it == list->end() ? list->begin() : it + 1, hwnd);
                }
                if (!w->parent) KeepTopmostFirst();
                zChanged = before != *list;
            }
        }
    }
    // The backend hears of the new place before the window's procedure gets any message about it.
    if ((moved || sized || zChanged) && Mirrored(*w))
        if (auto* b = Server()) b->OnPlace(hwnd);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved) {
        POINT org{0, 0};
        ClientToScreen(hwnd, &org);
        if (w->parent) ScreenToClient(w->parent, &org);
        SendMessage(hwnd, WM_MOVE, 0, MAKEPOINTLPARAM(org.x, org.y));
    }
    if (sized) {
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessage(hwnd, WM_SIZE, (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(c.right), static_cast<WORD>(c.bottom)));
    }
    // The window has its new place already; the message carries the DPI in both halves and a
    // pointer to that rectangle.
    if (newDpi) SendMessage(hwnd, WM_DPICHANGED, MAKEWPARAM(static_cast<WORD>(newDpi), static_cast<WORD>(newDpi)),
                            reinterpret_cast<LPARAM>(&newRect));
    if (!IsWindow(hwnd)) return TRUE;
    if ((moved || sized || zChanged) && !(flags & SWP_NOREDRAW) && IsWindowVisible(hwnd)) {
        // `oldScreen` was taken before the change, so the parent repaints what the window used to
        // cover.
        if (w->parent) InvalidateParentArea(w, oldScreen);
        Invalidate(w, nullptr, true, true);
    }
    // Without SWP_NOACTIVATE even a plain move activates a visible top-level window, so callers
    // that only place a window pass that flag.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (!(flags & SWP_NOACTIVATE) && !w->parent && IsWindowVisible(hwnd) && CanActivate(*w))
        SetActive(hwnd, WA_ACTIVE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Also activates a visible top-level window that allows it, as SWP_NOACTIVATE is not given.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    auto w = GetWnd(hwnd);
    if (!w || !rect) return FALSE;
    Lock lock(Desk().m);
    *rect = ScreenRect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    auto w = GetWnd(hwnd);
    if (!w || !rect) return FALSE;
    Lock lock(Desk().m);
    *rect = ClientSize(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    auto w = GetWnd(hwnd);
    if (!w || !pt) return FALSE;
    Lock lock(Desk().m);
    POINT o = ClientOriginScreen(*w);
    pt->x = AddSat(pt->x, o.x);
    pt->y = AddSat(pt->y, o.y);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    auto w = GetWnd(hwnd);
    if (!w || !pt) return FALSE;
    Lock lock(Desk().m);
    POINT o = ClientOriginScreen(*w);
    pt->x = AddSat(pt->x, -o.x);
    pt->y = AddSat(pt->y, -o.y);
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if ((from && !ClientToScreen(from, &a)) || (to && !ClientToScreen(to, &b)) || (!pts && count)) return 0;
    // A null window stands for the screen, with origin (0, 0). From a client origin of (104, 77)
    // to one of (114, 87) the shift is -10 on each axis, so (20, 20) becomes (10, 10).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) pts[i].x = AddSat(pts[i].x, dx), pts[i].y = AddSat(pts[i].y, dy);
    return MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WindowFromPoint(POINT pt) {
    Lock lock(Desk().m);
    for (HWND t : Desk().topLevels) {
        auto w = GetWnd(t);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || (w->ex & WS_EX_TRANSPARENT) ||
            !ScreenRect(*w).Contains(pt))
            continue;
        // Down to the deepest visible child; a disabled child leaves the hit with its parent.
        for (;;) {
            POINT co = ClientOriginScreen(*w);
            RECT cs = ClientSize(*w);
            // The point is inside the window but outside its client area, so it lies on the frame,
            // where children cannot be.
            if (!OffsetRectBy(cs, co.x, co.y).Contains(pt)) return w->h;
            std::shared_ptr<SWnd> hit;
            for (HWND c : w->children) {
                auto cw = GetWnd(c);
                if (cw && (cw->style & WS_VISIBLE) && !(cw->ex & WS_EX_TRANSPARENT) && ScreenRect(*cw).Contains(pt)) {
                    hit = cw;
                    break;
                }
            }
            if (!hit || !Enabled(*hit)) return w->h;
            w = hit;
        }
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
    auto p = GetWnd(parent);
    if (!p) return nullptr;
    Lock lock(Desk().m);
    // Looks one level down only, and hidden or disabled children count too. A point in the client
    // area but on no child gives the parent, one outside gives null.
    if (!ClientSize(*p).Contains(client)) return nullptr;
    for (HWND c : p->children)
        if (auto cw = GetWnd(c); cw && cw->rect.Contains(client)) return c;
    return parent;
}

// Focus, activation, capture ---------------------------------------------------

HWND SetFocus(HWND hwnd) {
    std::shared_ptr<SWnd> w;
    if (hwnd) {
        w = GetWnd(hwnd);
        // Null also means failure here, not only that no window had the focus before.
        if (!w || w->destroying) return nullptr;
        std::shared_ptr<SWnd> top;
        {
            Lock lock(Desk().m);
            top = Root(w);
        }
        // Activation comes first. Its default handling may give the focus to the top-level window,
        // and the code below then moves it on to the window asked for.
        if (top && GetActiveWindow() != top->h && CanActivate(*top)) SetActive(top->h, WA_ACTIVE);
        if (!IsWindow(hwnd)) return nullptr;
    }
    HWND old;
    {
        Lock lock(Desk().m);
        old = Desk().focus;
        if (old == hwnd) return old;
        Desk().focus = hwnd;
    }
    if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // Asked again, because the old window may have moved the focus elsewhere while losing it.
    if (hwnd && GetFocus() == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    Lock lock(Desk().m);
    return Desk().focus;
}

HWND SetActiveWindow(HWND hwnd) {
    auto w = GetWnd(hwnd);
    // A child or an unknown handle is refused, while null is accepted and leaves no window active.
    if (hwnd && (!w || w->parent)) return nullptr;
    HWND old = GetActiveWindow();
    SetActive(hwnd, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    Lock lock(Desk().m);
    return Desk().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    std::shared_ptr<SWnd> top;
    {
        Lock lock(Desk().m);
        top = Root(w);
    }
    // A child stands for its top-level window here, and WS_EX_NOACTIVATE is not consulted.
    SetActive(top->h, WA_ACTIVE);
    return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    HWND old;
    {
        Lock lock(Desk().m);
        old = Desk().capture;
        Desk().capture = hwnd;
    }
    // The backend is told before the old holder hears of its loss, and not at all when the holder
    // stays the same.
    if (auto* b = Server(); b && old != hwnd) b->OnCapture(hwnd);
    if (old && old != hwnd) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        Lock lock(Desk().m);
        old = Desk().capture;
        // Cleared before the message goes out, so the old holder sees that nobody has the capture.
        Desk().capture = nullptr;
    }
    if (auto* b = Server(); b && old) b->OnCapture(nullptr);
    if (old) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    Lock lock(Desk().m);
    return Desk().capture;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme) return FALSE;
    if (tme->dwFlags & TME_QUERY) {
        Lock lock(Desk().m);
        tme->hwndTrack = Desk().tracked;
        tme->dwFlags = Desk().tracked ? Desk().trackFlags : 0;
        return TRUE;
    }
    if (!IsWindow(tme->hwndTrack)) return FALSE;
    if (tme->dwFlags & TME_CANCEL) {
        Lock lock(Desk().m);
        if (Desk().tracked == tme->hwndTrack) Desk().tracked = nullptr;
        return TRUE;
    }
    // Leave tracking is the one kind of request accepted, apart from querying and cancelling.
    if (!(tme->dwFlags & TME_LEAVE)) return FALSE;
    POINT cur;
    GetCursorPos(&cur);
    if (WindowFromPoint(cur) != tme->hwndTrack) {
        // Already outside: the leave notice comes at once.
        PostMessage(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    Lock lock(Desk().m);
    // A new request replaces that of any other window, as only one is kept.
    Desk().tracked = tme->hwndTrack;
    Desk().trackFlags = TME_LEAVE;
    return TRUE;
}

namespace platform_detail {
void ActivateFromServer(HWND h, HWND expectedActive) {
    if (!IsWindowEnabled(h) || (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) return;
    auto w = GetWnd(h);
    if (!w || w->parent) return;
    // The activation is dropped if a window other than `expectedActive` has become active in the
    // meantime, so a late notice does not undo a newer choice.
    SetActive(h, WA_ACTIVE, expectedActive);
}

void NoteMouseOver(HWND under) {
    HWND leave = nullptr;
    {
        Lock lock(Desk().m);
        if (Desk().tracked && Desk().tracked != under) {
            leave = Desk().tracked;
            // The request is taken out before the notice is posted, so one request brings one
            // notice.
            Desk().tracked = nullptr;
        }
    }
    if (leave) PostMessage(leave, WM_MOUSELEAVE, 0, 0);
}

std::vector<HWND> VisibleTopLevelsBottomFirst() {
    Lock lock(Desk().m);
    std::vector<HWND> out;
    // Runs from the bottom up, so drawing the windows in this order lets the upper ones cover the
    // lower.
    for (auto it = Desk().topLevels.rbegin(); it != Desk().topLevels.rend(); ++it)
        if (auto w = GetWnd(*it); w && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE)) out.push_back(*it);
    return out;
}
}  // namespace platform_detail

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    auto w = GetWnd(hwnd);
    if (!w || !(w->ex & WS_EX_LAYERED)) return FALSE;
    Lock lock(Desk().m);
    w->key = key;
    w->alpha = alpha;
    w->layeredFlags = flags;
    if (Mirrored(*w))
        if (auto* b = Server()) b->OnLayered(hwnd);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    auto w = GetWnd(hwnd);
    if (!w || !(w->ex & WS_EX_LAYERED)) return FALSE;
    Lock lock(Desk().m);
    if (key) *key = w->key;
    // An alpha value that is stored but not switched on by LWA_ALPHA is reported as fully opaque.
    if (alpha) *alpha = w->layeredFlags & LWA_ALPHA ? w->alpha : 255;
    if (flags) *flags = w->layeredFlags;
    return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
    auto w = GetWnd(hwnd);
    if (!w || w->parent || w->messageOnly) return FALSE;
    bool before = false;
    {
        Lock lock(Desk().m);
        before = w->attention;
        // `invert` toggles the state, and without it the state is cleared. The backend hears only
        // of a real change, and the result is the state before the call.
        w->attention = invert ? !before : false;
        if (w->attention == before) return before;
    }
    if (Mirrored(*w))
        if (auto* b = Server()) b->OnAttention(hwnd);
    return before;
}

BOOL IsWindowFlashed(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    Lock lock(Desk().m);
    return w->attention;
}

UINT GetDpiForWindow(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return 0;
    Lock lock(Desk().m);
    // Taken from the root, because SetWindowPos refreshes the value for top-level windows only and
    // a child's own copy can be older.
    return Root(w)->dpi;
}

// Painting ------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        bool ok = true;
        // The call stands before `&& ok`, so every top-level window is invalidated even after one
        // has failed.
        EnumWindows([&](HWND h) { ok = InvalidateRect(h, rect, erase) && ok; return TRUE; });
        return ok;
    }
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    HRGN r = rect ? CreateRectRgnIndirect(rect) : nullptr;
    // Children are included unless the window clips them. In that case its DC cannot paint over
    // them, so they need no repainting.
    Invalidate(w, r, erase, !(w->style & WS_CLIPCHILDREN));
    if (r) DeleteObject(r);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    Invalidate(w, rgn, erase, !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    Lock lock(Desk().m);
    if (!rect) {
        // A region minus itself is empty; this clears it while keeping the same handle.
        CombineRgn(w->update, w->update, w->update, RGN_DIFF);
        w->erase = false;
    } else {
        HRGN r = CreateRectRgnIndirect(rect);
        CombineRgn(w->update, w->update, r, RGN_DIFF);
        // Validating a part leaves the erase flag set, even when nothing remains to be painted.
        DeleteObject(r);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    Lock lock(Desk().m);
    RECT box;
    bool any = GetRgnBox(w->update, &box) != NULLREGION;
    if (rect) *rect = any ? box : RECT{};
    return any;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
    auto w = GetWnd(hwnd);
    if (!w || !rgn) return ERROR;
    Lock lock(Desk().m);
    if (!w->update) {
        HRGN empty = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(rgn, empty, nullptr, RGN_COPY);
        DeleteObject(empty);
        return NULLREGION;
    }
    return CombineRgn(rgn, w->update, nullptr, RGN_COPY);
}

namespace {
void UpdateTree(HWND hwnd, bool children) {
    // The message is sent, not posted, so the painting is done when this returns, with the parent
    // before its children.
    if (IsWindowVisible(hwnd) && GetUpdateRect(hwnd, nullptr, FALSE)) SendMessage(hwnd, WM_PAINT, 0, 0);
    if (!children) return;
    std::vector<HWND> list;
    if (auto w = GetWnd(hwnd)) {
        Lock lock(Desk().m);
        list = w->children;
    }
    for (HWND c : list) UpdateTree(c, true);
}
}  // namespace

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    UpdateTree(hwnd, true);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    // An explicit flag decides, RDW_ALLCHILDREN before RDW_NOCHILDREN; without either,
    // WS_CLIPCHILDREN does.
    bool all = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    HRGN r = rgn ? nullptr : rect ? CreateRectRgnIndirect(rect) : nullptr;
    // A region wins over a rectangle. Only `r` was made here, so only `r` is deleted; the caller
    // keeps its region.
    HRGN area = rgn ? rgn : r;
    if (flags & RDW_INVALIDATE) Invalidate(w, area, (flags & RDW_ERASE) && !(flags & RDW_NOERASE), all);
    if (flags & RDW_VALIDATE) {
        std::vector<HWND> list{hwnd};
        if (all) EnumChildWindows(hwnd, [&](HWND c) { list.push_back(c); return TRUE; });
        for (HWND h : list) {
            RECT box;
            // The area is in this window's coordinates, so it applies to this window alone, and
            // the children are validated as a whole.
            if (area && h == hwnd && GetRgnBox(area, &box) != NULLREGION) {
                auto vw = GetWnd(h);
                Lock lock(Desk().m);
                CombineRgn(vw->update, vw->update, area, RGN_DIFF);
            } else {
                ValidateRect(h, nullptr);
            }
        }
    }
    if (r) DeleteObject(r);
    if (flags & RDW_UPDATENOW) UpdateTree(hwnd, all);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    // The headless screen is not drawn into; its DC answers questions only.
    if (!hwnd) return CreateCompatibleDC(nullptr);
    auto w = GetWnd(hwnd);
    if (!w || w->messageOnly) return nullptr;
    Lock lock(Desk().m);
    auto root = Root(w);
    if (!root->surface) return nullptr;
    HRGN vis = VisibleRegion(*w);
    POINT ro = ScreenOrigin(*root), co = ClientOriginScreen(*w);
    // The DC draws into the root's surface, with its origin moved to this window's client corner
    // and its clip worked out at this moment.
    HDC dc = CreateSurfaceDC(root->surface, POINT{co.x - ro.x, co.y - ro.y}, GetRegionRects(vis));
    DeleteObject(vis);
    return dc;
}

namespace {
// What a thread painted per top-level window and has not sent yet: a paint
// cycle runs parents first, then children, and the server gets the whole
// cycle's rectangles at once when the last window of the tree is painted.
thread_local std::map<HWND, std::vector<RECT>> t_damage;

// Sends what was drawn in a window's client rectangle to the server.
void PresentClient(HWND hwnd, RECT client, bool painting) {
    auto* b = Server();
    if (!b || !hwnd) return;
    auto w = GetWnd(hwnd);
    if (!w) return;
    HWND top;
    RECT r;
    DWORD tid;
    {
        Lock lock(Desk().m);
        auto root = Root(w);
        if (!root || !Mirrored(*root)) return;
        POINT ro = ScreenOrigin(*root), co = ClientOriginScreen(*w);
        RECT size = ClientSize(*w);
        // Callers may pass more than the client area, as ReleaseDC does to mean all of it.
        IntersectRect(&client, client, size);
        r = OffsetRectBy(client, co.x - ro.x, co.y - ro.y);
        top = root->h;
        tid = w->tid;
    }
    auto& pending = t_damage[top];
    if (!r.IsEmpty()) pending.push_back(r);
    // Held back while another window of this thread in the same tree still has something to paint.
    // At 64 collected rectangles they are sent anyway.
    if (painting && pending.size() < 64 && FindPaintWindow(tid, top)) return;
    std::vector<RECT> rects = std::move(pending);
    t_damage.erase(top);
    if (!rects.empty()) b->Present(top, rects);
}
}  // namespace

int ReleaseDC(HWND hwnd, HDC hdc) {
    // The DC is finished before the surface is handed on. What was drawn through it is unknown, so
    // the whole client area is sent.
    BOOL ok = DeleteDC(hdc);
    if (hwnd) PresentClient(hwnd, RECT{0, 0, kMaxPos, kMaxPos}, false);
    return ok ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    auto w = GetWnd(hwnd);
    if (!w || !ps) return nullptr;
    *ps = PAINTSTRUCT{};
    HDC dc = nullptr;
    bool erase;
    {
        Lock lock(Desk().m);
        auto root = Root(w);
        if (!root->surface) return nullptr;
        POINT ro = ScreenOrigin(*root), co = ClientOriginScreen(*w);
        HRGN vis = VisibleRegion(*w);
        HRGN upd = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(upd, w->update, nullptr, RGN_COPY);
        // Read before the shift below, because rcPaint is in client coordinates while the DC's
        // clip is in those of the surface.
        GetRgnBox(upd, &ps->rcPaint);
        OffsetRgn(upd, co.x - ro.x, co.y - ro.y);
        CombineRgn(vis, vis, upd, RGN_AND);
        dc = CreateSurfaceDC(root->surface, POINT{co.x - ro.x, co.y - ro.y}, GetRegionRects(vis));
        DeleteObject(vis);
        DeleteObject(upd);
        // Emptied before any painting, so that an area invalidated while the window paints is kept
        // for the next round.
        CombineRgn(w->update, w->update, w->update, RGN_DIFF);
        erase = w->erase;
        w->erase = false;
    }
    ps->hdc = dc;
    // True tells the painter to erase the background itself: erasing was due, but the procedure
    // answered 0. The message goes out after the lock is released.
    ps->fErase = erase ? !SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    // The DC is deleted before the result is presented, and `ps->hdc` must not be used afterwards.
    DeleteDC(ps->hdc);
    PresentClient(hwnd, ps->rcPaint, true);
    return TRUE;
}

std::shared_ptr<CPixelSurface> GetWindowSurface(HWND hwnd) {
    auto w = GetWnd(hwnd);
    if (!w) return nullptr;
    Lock lock(Desk().m);
    // Null for children and message-only windows, as only top-level windows have a surface of
    // their own.
    return w->surface;
}

