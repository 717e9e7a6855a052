#pragma once
// The program's hidden window on the user-interface thread: transfer threads
// hand it work (a document's loading ended) that must run there. Work is
// always queued, also from the interface thread itself, so that it runs
// after what the caller is doing; work still queued when the window goes is
// dropped. Work that comes up in the pump pass of a lock the thread waits
// for runs from the outer loop instead: the waiting code may hold and use
// what the work would tear down.

#include <deque>
#include <functional>
#include <mutex>

#include "platform/WindowObject.h"

class CProgramWindow final : public CWindowObject {
public:
    bool Create();
    void Destroy();
    // Any thread; false once the window is gone.
    bool Post(std::function<void()> task);
    // Calls `tick` every `ms` milliseconds on the window's thread until
    // StopTicks (one ticker at a time).
    void StartTicks(unsigned ms, std::function<void()> tick);
    void StopTicks();
    // Calls `work` every `ms` milliseconds on the window's thread, beside
    // the ticks, until the window goes (the cache's hourly upkeep).
    void StartPeriodic(unsigned ms, std::function<void()> work);
    // Runs `work` on the window's thread with no task or tick of this
    // window nested inside it: a lock wait that pumps messages would let a
    // task free what `work` walks. What arrives meanwhile runs afterwards.
    void RunExclusive(const std::function<void()>& work);
    // Sends a message to the window and waits for it to be handled on the
    // window's thread (any thread; 0 once the window is gone).
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);
    // Messages of the window other than its own; set before Create.
    std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)> onMessage;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // Gives each task message that came inside a lock's pump pass its
    // message again, unless exclusive work runs (its end does).
    void ResumeDeferredTasks();

    std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
    HWND m_handle = nullptr;  // under m_lock: posting threads read it
    std::function<void()> m_tick;  // the window's thread only
    std::function<void()> m_periodic;  // the window's thread only
    bool m_ticking = false;
    bool m_exclusive = false;  // the window's thread only
    int m_deferredTasks = 0;   // task messages that came during exclusive work
    bool m_resumePosted = false;  // a resume message is on its way
};
