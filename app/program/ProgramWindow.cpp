#include "app/program/ProgramWindow.h"

#include "platform/MessageQueue.h"
#include "platform/Sync.h"

namespace {
const char kClassName[] = "QVProgramWnd";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT_PTR kPeriodicTimer = 2;
// Brings back the task messages that came inside a lock's pump pass. A pass
// serves only the application's messages, so a message below that range
// waits for the loop outside it; the timer serves when that message itself
// comes inside a pass (a full nested loop run from an application message).
constexpr UINT kResumeMessage = WM_USER + 0x51;
constexpr UINT_PTR kResumeTimer = 3;
UINT TaskMessage() {
    static const UINT message = RegisterWindowMessage("QVProgramTask");
    return message;
}
}  // namespace

bool CProgramWindow::Create() {
    if (!EnsureClass(kClassName)) return false;
    if (!CreateEx(0, kClassName, "qvstation", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) return false;
    std::lock_guard lock(m_lock);
    m_handle = GetSafeHwnd();
    return true;
}

void CProgramWindow::Destroy() {
    StopTicks();
    {
        std::lock_guard lock(m_lock);
        m_handle = nullptr;
        m_queue.clear();
    }
    DestroyWindow();
}

bool CProgramWindow::Post(std::function<void()> task) {
    std::lock_guard lock(m_lock);
    if (!m_handle) return false;
    m_queue.push_back(std::move(task));
    return PostMessage(m_handle, TaskMessage(), 0, 0) != 0;
}

LRESULT CProgramWindow::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND handle;
    {
        std::lock_guard lock(m_lock);
        handle = m_handle;
    }
    return handle ? SendMessage(handle, msg, wParam, lParam) : 0;
}

void CProgramWindow::StartTicks(unsigned ms, std::function<void()> tick) {
    m_tick = std::move(tick);
    if (GetSafeHwnd() && SetTimer(GetSafeHwnd(), kTickTimer, ms, nullptr)) m_ticking = true;
}

void CProgramWindow::StartPeriodic(unsigned ms, std::function<void()> work) {
    m_periodic = std::move(work);
    if (GetSafeHwnd()) SetTimer(GetSafeHwnd(), kPeriodicTimer, ms, nullptr);
}

void CProgramWindow::StopTicks() {
    if (m_ticking && GetSafeHwnd()) KillTimer(GetSafeHwnd(), kTickTimer);
    m_ticking = false;
    m_tick = nullptr;
}

void CProgramWindow::RunExclusive(const std::function<void()>& work) {
    if (m_exclusive) {
        work();
        return;
    }
    m_exclusive = true;
    work();
    m_exclusive = false;
    // Each deferred task gets its message again.
    for (; m_deferredTasks > 0; --m_deferredTasks) {
        std::lock_guard lock(m_lock);
        if (m_handle) PostMessage(m_handle, TaskMessage(), 0, 0);
    }
}

void CProgramWindow::ResumeDeferredTasks() {
    // Exclusive work gives the deferred tasks their messages when it ends.
    if (m_exclusive) return;
    for (; m_deferredTasks > 0; --m_deferredTasks) {
        std::lock_guard lock(m_lock);
        if (m_handle) PostMessage(m_handle, TaskMessage(), 0, 0);
    }
}

LRESULT CProgramWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kResumeMessage) {
        m_resumePosted = false;
        // Still inside a pass (a full loop nested in one): the timer comes back.
        if (InLockPumpPass()) SetTimer(GetSafeHwnd(), kResumeTimer, 0, nullptr);
        else ResumeDeferredTasks();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kResumeTimer) {
        KillTimer(GetSafeHwnd(), kResumeTimer);
        ResumeDeferredTasks();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kPeriodicTimer) {
        if (m_periodic && !m_exclusive) {
            std::function<void()> work = m_periodic;
            RunExclusive(work);
        }
        return 0;
    }
    if (msg == WM_TIMER && wParam == kTickTimer) {
        // A tick that comes inside exclusive work is skipped; the next one follows.
        if (m_tick && !m_exclusive) {
            // The tick may stop the ticker: it runs from a copy.
            std::function<void()> tick = m_tick;
            RunExclusive(tick);
        }
        return 0;
    }
    // The application range; registered messages (0xC000 up) are the window kit's.
    if (msg >= WM_APP && msg < 0xC000 && onMessage) return onMessage(msg, wParam, lParam);
    if (msg != TaskMessage()) return CWindowObject::WindowProc(msg, wParam, lParam);
    // A pass of a lock's pump runs inside code that still holds and uses what
    // a task may tear down (a tile drawing under its buffer lock while a
    // re-hang drops the panels): the task waits for the outer loop.
    if (m_exclusive || InLockPumpPass()) {
        ++m_deferredTasks;
        if (!m_exclusive && !m_resumePosted) m_resumePosted = PostMessage(GetSafeHwnd(), kResumeMessage, 0, 0) != 0;
        return 0;
    }
    // One task per message: a task that runs a nested loop lets the next in.
    std::function<void()> task;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty()) return 0;
        task = std::move(m_queue.front());
        m_queue.pop_front();
    }
    task();
    return 0;
}
