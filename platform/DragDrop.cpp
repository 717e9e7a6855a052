#include "platform/DragDrop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/DisplayBackend.h"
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
    if (!IsWindow(source)) return DROPEFFECT_NONE;
    platform_detail::CDisplayBackend* backend = platform_detail::Backend();
    // Other programs' windows hear of the drag only when the server can offer it.
    const bool outward = backend && backend->DragOutBegin(text, allowedEffects);
    if (!receiver && !outward) return DROPEFFECT_NONE;
    auto keysOf = [](WPARAM wParam) {
        return static_cast<int>(wParam & (MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_MBUTTON));
    };
    auto screenOf = [](const MSG& m) {
        POINT p{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
        ClientToScreen(m.hwnd, &p);
        return p;
    };
    // The receiver has the drag while the pointer is over the viewer's own
    // windows; elsewhere the server's protocol carries it.
    bool inside = false;
    auto enterInside = [&](int keys, POINT screen) {
        if (inside || !receiver) return;
        receiver->DragEnter(&text, keys, screen);
        inside = true;
    };
    auto leaveInside = [&] {
        if (inside && receiver) receiver->DragLeave();
        inside = false;
    };
    // Answers whether the point is outside (the server's protocol offers
    // the text there). At the drop the receiver's own drop step follows the
    // pointer, so it hears no move there.
    auto moveTo = [&](int keys, POINT screen, bool drop) {
        const int kind = outward ? backend->DragOutKindAt(screen) : platform_detail::CDisplayBackend::kDragOutOurs;
        bool outside = kind == platform_detail::CDisplayBackend::kDragOutOther;
        if (kind == platform_detail::CDisplayBackend::kDragOutPage) {
            // The viewer's registrations come first; a text they leave goes to the page.
            enterInside(keys, screen);
            if (receiver && !drop) receiver->DragOver(keys, screen);
            outside = !receiver || !receiver->TakesTextAt(screen);
        }
        if (outside) {
            leaveInside();
            backend->DragOutMove(screen, keys, true);
        } else {
            if (outward) backend->DragOutMove(screen, keys, false);
            enterInside(keys, screen);
            if (receiver && !drop) receiver->DragOver(keys, screen);
        }
        return outside;
    };
    SetCapture(source);
    const DWORD at = GetMessagePos();
    const POINT start{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    enterInside(static_cast<int>(MK_LBUTTON), start);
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
        // The pointer is the drag's while it runs. Input the display sent
        // before the capture was set (a quick hand, a busy thread) was
        // addressed to the window under the pointer then: it is the drag's
        // too, or the release would be lost and the drag would never end.
        if (m.message == WM_MOUSEMOVE && m.hwnd) {
            moveTo(keysOf(m.wParam), screenOf(m), false);
        } else if (m.message == WM_LBUTTONUP && m.hwnd) {
            const int keys = keysOf(m.wParam);
            const POINT screen = screenOf(m);
            if (moveTo(keys, screen, true)) {
                effect = backend->DragOutDrop();
            } else if (receiver) {
                effect = receiver->Drop(allowedEffects, keys, screen);
                inside = false;
            }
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
    leaveInside();
    if (outward) backend->DragOutEnd();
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
