/*
 * Routes a window's messages to the C++ object bound to it. CreateEx passes the object as the
 * creation parameter, SharedProc stores it in the window's user data at WM_NCCREATE, and
 * WindowProc then hands messages to virtual handlers until WM_NCDESTROY breaks the link. Around
 * each dispatch SharedProc saves the current message and chains a deletion flag, so a handler may
 * cause further messages or delete the object. Tasks from other threads wait in a locked queue
 * that a posted message drains.
 */
#include "platform/WindowObject.h"

namespace {

// Posted to run the tasks other threads queued for a window.
UINT TaskMessage() {
    // Registered once, on the first call. The value is known only at run time, so WindowProc tests
    // it ahead of the switch instead of in a case label.
    static const UINT msg = RegisterWindowMessage("QvWindowObjectTasks");
    return msg;
}

// The coordinates are signed: a low word of 0xFFFF gives x = -1, as when a captured mouse is left
// of the window.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

CWindowObject::~CWindowObject() {
    if (m_hwnd && IsOwnThread()) {
        // The local copy is needed because m_hwnd is cleared before the destroy. With the user
        // data at 0, SharedProc passes the remaining messages to DefWindowProc, so PostNcDestroy
        // does not run on this path.
        HWND hwnd = m_hwnd;
        // Unbind first: a derived part is gone, its handlers must not run.
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        m_hwnd = nullptr;
        ::DestroyWindow(hwnd);
    }
    // A handler of this window deleted it: its caller must not touch it.
    if (m_deletedFlag) *m_deletedFlag = true;
}

bool CWindowObject::EnsureClass(const char* className, UINT style, HCURSOR cursor) {
    WNDCLASS existing;
    // A class already registered is left as it is; style and cursor then have no effect.
    if (GetClassInfo(className, &existing)) return true;
    WNDCLASS wc;
    wc.style = style;
    wc.lpfnWndProc = &CWindowObject::SharedProc;
    wc.hCursor = cursor;
    wc.lpszClassName = className;
    return RegisterClass(&wc) != 0;
}

CWindowObject* CWindowObject::FromHandle(HWND hwnd) {
    WNDCLASS wc;
    char name[256];
    if (!hwnd || GetClassName(hwnd, name, sizeof name) == 0 || !GetClassInfo(name, &wc)) return nullptr;
    // The user data is taken for an object pointer only when the class runs SharedProc, since
    // windows of other classes may keep anything there.
    if (wc.lpfnWndProc != &CWindowObject::SharedProc) return nullptr;
    return reinterpret_cast<CWindowObject*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

bool CWindowObject::CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& r,
                             HWND parent, UINT_PTR id) {
    if (m_hwnd) return false;
    HWND hwnd = CreateWindowEx(exStyle, className, title ? title : "", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, id, this);
    // SharedProc sets m_hwnd during the call, so the comparison confirms that the window was bound
    // to this object.
    return hwnd != nullptr && m_hwnd == hwnd;
}

bool CWindowObject::DestroyWindow() { return m_hwnd && ::DestroyWindow(m_hwnd); }

RECT CWindowObject::GetClientRect() const {
    RECT r{};
    if (m_hwnd) ::GetClientRect(m_hwnd, &r);
    return r;
}

bool CWindowObject::IsOwnThread() const { return m_thread == 0 || m_thread == GetCurrentThreadId(); }

bool CWindowObject::RunOnWindowThread(std::function<void()> task) {
    HWND hwnd = m_hwnd;
    if (!hwnd) return false;
    if (IsOwnThread()) {
        task();
        return true;
    }
    {
        // The task is queued before the message is posted, so that message cannot arrive ahead of
        // it.
        std::lock_guard lock(m_taskLock);
        m_tasks.push_back(std::move(task));
    }
    return PostMessage(hwnd, TaskMessage(), 0, 0) != 0;
}

void CWindowObject::RunQueuedTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_taskLock);
            if (m_tasks.empty() || !m_hwnd) return;
            // Moved out so that it runs without the lock and other threads can queue more
            // meanwhile. One message drains the whole queue; later ones may find it empty.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

LRESULT CWindowObject::Default() { return DefWindowProc(m_hwnd, m_current.msg, m_current.wParam, m_current.lParam); }

LRESULT CWindowObject::SharedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        auto* self = static_cast<CWindowObject*>(cs->lpCreateParams);
        if (self) {
            self->m_hwnd = hwnd;
            self->m_thread = GetCurrentThreadId();
            SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    }
    auto* self = reinterpret_cast<CWindowObject*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
    // A handler can cause another message to arrive before it returns. Putting the outer message
    // back afterwards keeps a later Default() call on the right one.
    const SCurrent saved = self->m_current;
    self->m_current = {msg, wParam, lParam};
    bool deleted = false;
    bool* const outer = self->m_deletedFlag;
    // The flag lives in this stack frame, so it can still be read once the object is gone. When it
    // is set, self is not touched again and the enclosing call's flag is set too, which carries
    // the news up through nested messages.
    self->m_deletedFlag = &deleted;
    LRESULT result = self->WindowProc(msg, wParam, lParam);
    if (deleted) {
        if (outer) *outer = true;
        return result;
    }
    self->m_deletedFlag = outer;
    self->m_current = saved;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
        self->m_hwnd = nullptr;
        {
            std::lock_guard lock(self->m_taskLock);
            self->m_tasks.clear();
        }
        // Comes last because it may delete the object. The outer flag is back in place by now, so
        // such a delete still reaches an enclosing handler.
        self->PostNcDestroy();
    }
    return result;
}

LRESULT CWindowObject::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == TaskMessage()) {
        RunQueuedTasks();
        return 0;
    }
    switch (msg) {
    case WM_CREATE:
        // A refusal becomes -1, on which CreateWindowEx fails.
        return OnCreate(*reinterpret_cast<const CREATESTRUCT*>(lParam)) ? 0 : -1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(m_hwnd, &ps);
        if (hdc) OnPaint(hdc, ps);
        EndPaint(m_hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return OnEraseBkgnd(reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, PointOf(lParam));
        return 0;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(wParam, PointOf(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(wParam, PointOf(lParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(wParam, PointOf(lParam));
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(wParam, PointOf(lParam));
        return 0;
    case WM_RBUTTONUP:
        OnRButtonUp(wParam, PointOf(lParam));
        return 0;
    case WM_RBUTTONDBLCLK:
        OnRButtonDblClk(wParam, PointOf(lParam));
        return 0;
    case WM_MBUTTONDOWN:
        OnMButtonDown(wParam, PointOf(lParam));
        return 0;
    case WM_MBUTTONUP:
        OnMButtonUp(wParam, PointOf(lParam));
        return 0;
    case WM_MBUTTONDBLCLK:
        OnMButtonDblClk(wParam, PointOf(lParam));
        return 0;
    case WM_MOUSEWHEEL:
        // The high word is a signed delta: 0xFF88 becomes -120, one notch backwards.
        OnMouseWheel(LOWORD(static_cast<uintptr_t>(wParam)), static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam))),
                     PointOf(lParam));
        return 0;
    case WM_SETCURSOR:
        return OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(static_cast<uintptr_t>(lParam)),
                           HIWORD(static_cast<uintptr_t>(lParam)))
                   ? TRUE
                   : FALSE;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_KEYUP:
        OnKeyUp(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_CHAR:
        OnChar(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return 0;
    case WM_SIZE:
        // Width is the low word and height the high one: 0x02580320 gives 800 by 600.
        OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
        return 0;
    case WM_CAPTURECHANGED:
        OnCaptureChanged(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return Default();
    }
}
