#pragma once
// Shared inside the platform layer only: the per-thread queues and the
// window records behind HWND handles.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace wnd {

using Clock = std::chrono::steady_clock;

struct SQueue;

struct SSend {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<SQueue> sender;
};

struct STimer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 10;
    Clock::time_point due;
    TIMERPROC proc = nullptr;
};

// The keyboard and button state when an input message was made; a thread
// sees it from GetKeyState once it has taken that message from its queue.
// A key that came through an input method also carries the text it made,
// which TranslateMessage then posts as WM_CHAR instead of the key table's.
struct KeyState : std::array<uint8_t, 256> {
    std::u32string text;
    bool hasText = false;
};

struct SPosted {
    MSG msg;
    std::shared_ptr<const KeyState> keys;
    uint64_t order = 0;  // the queue's post count when it came
    bool clientFromPoint = false;  // lParam is made from msg.pt when taken
};

struct SQueue {
    DWORD tid = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<SPosted> posted;
    std::deque<std::shared_ptr<SSend>> sends;
    std::vector<STimer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    uint64_t seq = 0;  // changes whenever something new may be there
    uint64_t postCount = 0;  // messages ever posted
    int waiters = 0;   // threads waiting on cv; posts wake only when there are some
    int inSend = 0;    // owner thread only
    int loopDepth = 0;  // owner thread only

    void WakeLocked() {
        ++seq;
        if (waiters > 0) cv.notify_all();
    }
    template <class Lock>
    void WaitLocked(Lock& lock) {
        ++waiters;
        cv.wait(lock);
        --waiters;
    }
    template <class Lock, class Time>
    void WaitUntilLocked(Lock& lock, Time t) {
        ++waiters;
        cv.wait_until(lock, t);
        --waiters;
    }
    void Wake() {
        std::lock_guard lock(m);
        WakeLocked();
    }
};

std::shared_ptr<SQueue> CurrentQueue();
std::shared_ptr<SQueue> QueueOf(DWORD tid);
void KillWindowTimers(DWORD tid, HWND hwnd);
BOOL PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<const KeyState> keys);
// A mouse message from the input, at a screen point: as on the desktop, its
// client coordinates are worked out when it is taken from the queue, so a
// window moved meanwhile (one that follows the pointer) still gets the point
// where the pointer was.
BOOL PostMouseInput(HWND hwnd, UINT msg, WPARAM wParam, POINT screen, std::shared_ptr<const KeyState> keys);
// The key state of the last input message the calling thread took, or null.
const KeyState* ThreadKeyState();
// Forgets the state of the last message taken: GetKeyState reads the display again.
void ClearThreadKeyState();

struct SWnd {
    ~SWnd();
    HWND h = nullptr;
    std::string cls;
    UINT clsStyle = 0;
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex = 0;
    std::string title;
    bool attention = false;  // the caption asks for the user's attention
    UINT_PTR id = 0;
    LONG_PTR user = 0;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<HWND> children;  // top of the z-order first
    RECT rect;                   // in the parent's client area, or the screen
    DWORD tid = 0;
    HRGN update = nullptr;  // client coordinates
    bool erase = false;
    BYTE alpha = 255;
    COLORREF key = 0;
    DWORD layeredFlags = 0;
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool destroying = false;
    std::shared_ptr<CPixelSurface> surface;  // top-level windows
    // Placement of a top-level window while minimised or maximised (the
    // WS_MINIMIZE and WS_MAXIMIZE style bits tell which): where it goes when
    // restored.
    RECT normal{0, 0, 0, 0};
    bool restoreToMaximized = false;
    POINT minPosition{-1, -1}, maxPosition{-1, -1};
};

std::shared_ptr<SWnd> GetWnd(HWND h);
LRESULT CallProc(const std::shared_ptr<SWnd>& w, UINT msg, WPARAM wParam, LPARAM lParam);
// The first window of the thread that needs WM_PAINT, parents first.
HWND FindPaintWindow(DWORD tid, HWND filter);
// Forgets the windows of a thread that ends (no messages are sent).
void ForgetThreadWindows(DWORD tid);
// What the desktop does as a mouse message leaves the queue: a button press
// is reported up the parent chain (WM_PARENTNOTIFY) and activates an
// inactive window through WM_MOUSEACTIVATE; then, without capture, the
// window is asked for its cursor (WM_SETCURSOR). A window that answers
// WM_NCHITTEST with a non-client code gets the message as its WM_NC* form
// (msg is rewritten). While a move or size by the mouse runs, the mouse
// drives it and is eaten. False when the message is eaten.
bool ProcessMouseInput(MSG& msg);

}  // namespace wnd
