#pragma once
// One message queue per user-interface thread: posted and sent messages,
// thread messages, timers, WM_QUIT, peek/get/translate/dispatch and the
// loops built on them. Any thread may post; a send to a window of another
// thread waits until that thread handles it, and the waiting thread serves
// the sends addressed to it meanwhile, so two threads sending to each other
// never deadlock.

#include <functional>

#include "platform/Messages.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Small process-unique thread number (never 0); the queue of a thread is
// made on first use.
DWORD GetCurrentThreadId();
// Milliseconds since the layer started; the time stamp of messages.
DWORD GetTickCount();

// The clock of timers and of GetTickCount. Driven (for tests), it stands
// still until AdvanceDrivenClock moves it; timers then due fire on the next
// look at the queue. Off again, it follows real time.
void SetDrivenClock(bool on);
bool IsClockDriven();
void AdvanceDrivenClock(unsigned ms);
// The longest time between the two clicks of a double click (500 ms unless set).
UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT ms);

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// True while the calling thread handles a message sent from another thread.
BOOL InSendMessage();
void PostQuitMessage(int exitCode);

// hwnd: null for all messages of the thread, a window for it and its
// children. min == max == 0 means every message. WM_QUIT is returned
// whatever the filter.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags);
// 0 for WM_QUIT, -1 for bad arguments, otherwise 1.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax);
// Waits until the queue of the calling thread may have something new.
BOOL WaitMessage();
// Waits at most timeoutMs; true when something arrived.
bool WaitMessageTimeout(unsigned timeoutMs);
// Pointer position (x in the low, y in the high 16 bits) and time of the
// message the calling thread took from its queue last.
DWORD GetMessagePos();
DWORD GetMessageTime();
// Posts WM_CHAR / WM_SYSCHAR for key presses that make a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

// Timers. With a window the id is the caller's; without one (a thread
// timer) a new id is returned unless nIDEvent names an existing thread timer.
// Intervals below 10 ms count as 10 ms.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR nIDEvent, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR nIDEvent);

// A keyboard hook of the calling thread: it sees each key press (WM_KEYDOWN,
// WM_SYSKEYDOWN) the thread takes from its queue, before the key is
// dispatched; the key still goes on to its window. Keys only peeked at are
// not seen. Newer hooks run first. Returns the hook's handle (never 0).
using KeyHookProc = std::function<void(UINT vk, LPARAM flags)>;
UINT_PTR SetThreadKeyHook(KeyHookProc proc);
// False when the calling thread has no such hook.
BOOL UnhookThreadKey(UINT_PTR hook);

// A mouse hook of the calling thread: it sees each button press (left,
// right or middle button down, double clicks too) the thread takes from its
// queue, with the window it goes to and its screen point, before it is
// dispatched; the press still goes on to its window. Newer hooks run first.
using MouseHookProc = std::function<void(UINT message, HWND target, POINT screen)>;
UINT_PTR SetThreadMouseHook(MouseHookProc proc);
BOOL UnhookThreadMouse(UINT_PTR hook);

// A message number in 0xC000-0xFFFF, the same for the same name.
UINT RegisterWindowMessage(const char* name);

struct COPYDATASTRUCT {
    uintptr_t dwData = 0;
    DWORD cbData = 0;
    const void* lpData = nullptr;
};

// Loops. The message-loop depth of the calling thread is raised while a
// nested loop or pump pass runs, so that code can tell it runs nested.
int GetMessageLoopDepth();

// The main loop: get, pre-translate, translate, dispatch until WM_QUIT;
// returns its exit code. onIdle(count) runs whenever the queue is empty and
// is called again with count+1 while it returns true. preTranslate returning
// true swallows the message.
int RunMessageLoop(const std::function<bool(long)>& onIdle = {},
                   const std::function<bool(MSG&)>& preTranslate = {});

// A nested modal loop: runs until keepRunning() turns false (checked after
// every message) and returns true, or until WM_QUIT, which it posts again
// for the outer loop and returns false.
bool RunModalLoop(const std::function<bool()>& keepRunning, const std::function<bool(long)>& onIdle = {});

// Dispatches what waits in the calling thread's queue in [first, last]
// (0, 0: all); what the handlers post meanwhile waits for the next pass. Messages in 0x8000-0xBFFF are held back and dispatched, in
// arrival order, after the queue is drained; everything else at once.
// WM_QUIT is posted again with the same code and ends the pass at once; the
// held-back messages are posted again, undispatched, so that the outer loop
// handles them before WM_QUIT. Returns false when WM_QUIT ended it.
// Only the thread given to InstallLockPump (or any thread, when none was)
// pumps; elsewhere it returns at once.
bool PumpMessages(UINT first, UINT last);

// Makes the calling thread the one that pumps 0x8000-0xFFFF while waiting
// for a LockSectionPumping lock (see platform/Sync.h).
void InstallLockPump();
// Undoes InstallLockPump: waits block again and any thread may pump.
void UninstallLockPump();
