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

// The receiver belongs to the thread that installed it: drags over windows
// of another thread find none and are refused.
std::atomic<DWORD> g_receiverThread{0};

void SetDropReceiver(IDropReceiver* receiver) {
    g_receiverThread = receiver ? GetCurrentThreadId() : 0;
    g_receiver = receiver;
}
IDropReceiver* GetDropReceiver() { return GetCurrentThreadId() == g_receiverThread ? g_receiver.load() : nullptr; }

int DoDragText(HWND source, const std::string& text, int allowedEffects) {
    IDropReceiver* receiver = GetDropReceiver();
    if (!receiver || !IsWindow(source)) return DROPEFFECT_NONE;
    auto keysOf = [](WPARAM wParam) {
        return static_cast<int>(wParam & (MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_MBUTTON));
    };
    auto screenOf = [](const MSG& m) {
        POINT p{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
        ClientToScreen(m.hwnd, &p);
        return p;
    };
    SetCapture(source);
    const DWORD at = GetMessagePos();
    receiver->DragEnter(&text, static_cast<int>(MK_LBUTTON),
                        POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))});
    int effect = DROPEFFECT_NONE;
    bool left = false, dropped = false;
    MSG m;
    while (!left && !dropped) {
        // Taken away (another window captured the mouse): the drag is left.
        if (GetCapture() != source) {
            left = true;
            break;
        }
        const BOOL got = GetMessage(&m, nullptr, 0, 0);
        if (got <= 0) {
            // The application ends: the loop above hears it too.
            if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));
            left = true;
            break;
        }
        if (m.message == WM_MOUSEMOVE && m.hwnd == source) {
            receiver->DragOver(keysOf(m.wParam), screenOf(m));
        } else if (m.message == WM_LBUTTONUP && m.hwnd == source) {
            effect = receiver->Drop(allowedEffects, keysOf(m.wParam), screenOf(m));
            dropped = true;
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            left = true;
        } else if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSELAST) {
            // Other buttons and wheels do nothing while the text is dragged.
        } else {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    if (left) receiver->DragLeave();
    if (GetCapture() == source) ReleaseCapture();
    return effect;
}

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
