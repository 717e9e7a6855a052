#pragma once
// An object bound to one window handle: the window's messages reach the
// object's virtual handlers. Widgets, views, frames and dialogs derive from
// it. A class registered through EnsureClass uses the shared procedure; the
// object is bound while the window is created (WM_NCCREATE) and unbound after
// WM_NCDESTROY, when PostNcDestroy runs (self-owned windows delete themselves
// there).

#include <deque>
#include <functional>
#include <mutex>

#include "platform/Window.h"

class CWindowObject {
public:
    CWindowObject() = default;
    // Destroys the window if it still exists (on its own thread only).
    virtual ~CWindowObject();
    CWindowObject(const CWindowObject&) = delete;
    CWindowObject& operator=(const CWindowObject&) = delete;

    // Looks the class up and registers it with the shared procedure when it
    // is missing. No background brush: the objects paint themselves.
    static bool EnsureClass(const char* className, UINT style = 0, HCURSOR cursor = nullptr);
    // The object bound to a window of such a class (null for others).
    static CWindowObject* FromHandle(HWND hwnd);

    bool CreateEx(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect, HWND parent,
                  UINT_PTR id = 0);
    bool DestroyWindow();
    HWND GetSafeHwnd() const { return m_hwnd; }
    bool IsWindow() const { return m_hwnd != nullptr && ::IsWindow(m_hwnd); }
    RECT GetClientRect() const;

    // True on the thread that created the window (or while it has none).
    bool IsOwnThread() const;
    // Tells a caller whether the object was deleted while it ran something
    // (a click handler whose action closes the window's owner, say).
    class CLifeGuard {
    public:
        explicit CLifeGuard(CWindowObject& object) : m_object(object), m_outer(object.m_deletedFlag) {
            object.m_deletedFlag = &m_deleted;
        }
        ~CLifeGuard() {
            if (!m_deleted) m_object.m_deletedFlag = m_outer;
            else if (m_outer) *m_outer = true;
        }
        CLifeGuard(const CLifeGuard&) = delete;
        CLifeGuard& operator=(const CLifeGuard&) = delete;
        bool Deleted() const { return m_deleted; }

    private:
        CWindowObject& m_object;
        bool* m_outer;
        bool m_deleted = false;
    };

    // Runs the task on the window's thread: at once when called there,
    // otherwise queued and posted; tasks still queued when the window goes
    // are dropped. False when there is no window.
    bool RunOnWindowThread(std::function<void()> task);

protected:
    // Every message comes here first; the default calls the handlers below.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // DefWindowProc for the message being handled.
    LRESULT Default();

    virtual bool OnCreate(const CREATESTRUCT&) { return true; }
    // Called between BeginPaint and EndPaint.
    virtual void OnPaint(HDC, const PAINTSTRUCT&) {}
    virtual bool OnEraseBkgnd(HDC) { return Default() != 0; }
    virtual void OnMouseMove(WPARAM, POINT) { Default(); }
    virtual void OnMouseLeave() { Default(); }
    virtual void OnLButtonDown(WPARAM, POINT) { Default(); }
    virtual void OnLButtonUp(WPARAM, POINT) { Default(); }
    virtual void OnLButtonDblClk(WPARAM, POINT) { Default(); }
    virtual void OnRButtonDown(WPARAM, POINT) { Default(); }
    virtual void OnRButtonUp(WPARAM, POINT) { Default(); }
    virtual void OnRButtonDblClk(WPARAM, POINT) { Default(); }
    virtual void OnMButtonDown(WPARAM, POINT) { Default(); }
    virtual void OnMButtonUp(WPARAM, POINT) { Default(); }
    virtual void OnMButtonDblClk(WPARAM, POINT) { Default(); }
    // delta in wheel units (120 per notch), point in screen coordinates.
    virtual void OnMouseWheel(WPARAM, int, POINT) { Default(); }
    virtual bool OnSetCursor(HWND, UINT, UINT) { return Default() != 0; }
    virtual void OnKeyDown(UINT, LPARAM) { Default(); }
    virtual void OnKeyUp(UINT, LPARAM) { Default(); }
    virtual void OnChar(UINT, LPARAM) { Default(); }
    virtual void OnTimer(UINT_PTR) { Default(); }
    virtual void OnSize(UINT, int, int) { Default(); }
    virtual void OnCaptureChanged(HWND) { Default(); }
    virtual void OnDestroy() { Default(); }
    // After the last message; the handle is already null.
    virtual void PostNcDestroy() {}

private:
    static LRESULT SharedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void RunQueuedTasks();

    HWND m_hwnd = nullptr;
    DWORD m_thread = 0;
    // Set by the destructor while one of its handlers runs (a window may
    // delete itself from a click).
    bool* m_deletedFlag = nullptr;
    struct SCurrent {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    } m_current;
    std::mutex m_taskLock;
    std::deque<std::function<void()>> m_tasks;
};
