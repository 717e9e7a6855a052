#include "platform/DragDrop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace {

std::atomic<IDropReceiver*> g_receiver{nullptr};

// The steps wait here, each with its window's thread, and a posted timer
// message of the window runs that thread's steps in order: a step whose
// message was lost (its window went) runs with the next one.
struct SStep {
    DWORD thread;
    std::function<void()> run;
};
std::mutex g_stepsLock;
std::deque<SStep> g_steps;

void RunSteps(HWND, UINT, UINT_PTR, DWORD) {
    const DWORD thread = GetCurrentThreadId();
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard lock(g_stepsLock);
            auto it = std::find_if(g_steps.begin(), g_steps.end(), [thread](const SStep& s) { return s.thread == thread; });
            if (it == g_steps.end()) return;
            step = std::move(it->run);
            g_steps.erase(it);
        }
        step();
    }
}

}  // namespace

void SetDropReceiver(IDropReceiver* receiver) { g_receiver = receiver; }
IDropReceiver* GetDropReceiver() { return g_receiver; }

namespace platform_detail {

bool RunDropStep(HWND top, std::function<void()> step) {
    const DWORD thread = IsWindow(top) ? GetWindowThreadProcessId(top, nullptr) : 0;
    if (thread == 0) return false;
    {
        std::lock_guard lock(g_stepsLock);
        g_steps.push_back(SStep{thread, std::move(step)});
    }
    return PostMessage(top, WM_TIMER, 0, reinterpret_cast<LPARAM>(&RunSteps)) != FALSE;
}

}  // namespace platform_detail
