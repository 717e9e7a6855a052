#pragma once
// A check that a program test runs again and again from inside the viewer's
// message loop while it waits for a state the program reaches on its own.
// The next check comes from a thread timer, and the queue hands out a timer
// only when no posted message waits: everything the program posted, its
// paints and its own due timers run before each check, and the wait never
// holds them back (a check that posted itself again would run ahead of
// every timer, for as long as the wait lasts). Between checks the loop
// sleeps on the queue. Under a driven clock the next check comes once the
// test moves the clock.

#include <functional>
#include <map>

#include "platform/MessageQueue.h"

namespace program_test {

class CQueueWait {
public:
    CQueueWait() = default;
    CQueueWait(const CQueueWait&) = delete;
    CQueueWait& operator=(const CQueueWait&) = delete;
    ~CQueueWait() { Cancel(); }

    // Runs `check` once, from the calling thread's loop, after what waits in
    // its queue now; a later call before then replaces it.
    void Next(std::function<void()> check) {
        m_check = std::move(check);
        if (m_timer) return;
        m_timer = SetTimer(nullptr, 0, kIntervalMs, &CQueueWait::OnTimer);
        Armed()[m_timer] = this;
    }
    // Runs `then` once `done` holds, checking after each turn of the loop
    // (at once when it holds already).
    void Until(std::function<bool()> done, std::function<void()> then) {
        if (done()) {
            then();
            return;
        }
        Next([this, done = std::move(done), then = std::move(then)]() mutable {
            Until(std::move(done), std::move(then));
        });
    }
    void Cancel() {
        if (!m_timer) return;
        KillTimer(nullptr, m_timer);
        Armed().erase(m_timer);
        m_timer = 0;
        m_check = nullptr;
    }
    bool Pending() const { return m_timer != 0; }

private:
    static constexpr unsigned kIntervalMs = 10;

    static std::map<UINT_PTR, CQueueWait*>& Armed() {
        static std::map<UINT_PTR, CQueueWait*> armed;
        return armed;
    }
    static void OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        auto at = Armed().find(id);
        if (at == Armed().end()) return;
        CQueueWait* wait = at->second;
        Armed().erase(at);
        wait->m_timer = 0;
        std::function<void()> check = std::move(wait->m_check);
        wait->m_check = nullptr;
        if (check) check();
    }

    UINT_PTR m_timer = 0;
    std::function<void()> m_check;
};

}  // namespace program_test
