/*
 * Gives a thread its own message queue at first use and runs the loops that empty it. Posting adds
 * to the target's queue and wakes its thread, while sending to another thread blocks until that
 * thread has run the window procedure. PeekImpl is the one place that takes messages out, in the
 * order sends, posted messages, quit, painting, timers; GetMessage, PeekMessage and the lock pump
 * build on it. Queue fields are guarded by the queue's own lock, which is let go before window
 * procedures or hooks run.
 */
#include "platform/MessageQueue.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "platform/Display.h"
#include "platform/LockPumpPass.h"
#include "platform/Sync.h"
#include "platform/WindowInternal.h"

namespace wnd {
namespace {

// Ids start at 1, which leaves 0 free to mean no thread.
std::atomic<DWORD> g_nextTid{0};
// The thread whose lock waits may pump messages; 0 while no pump is installed.
std::atomic<DWORD> g_pumpThread{0};

// Finds a queue by thread id. The pointers are weak because the thread's SQueueHolder owns the
// queue, and an entry here must not keep it alive.
struct SRegistry {
    std::mutex m;
    std::unordered_map<DWORD, std::weak_ptr<SQueue>> queues;
};
SRegistry& Registry() {
    static SRegistry r;
    return r;
}

// Result and flag are set under the sender's queue lock, the one SendMessage waits with, so the
// wake cannot slip in between its test and its wait.
void Reply(const std::shared_ptr<SSend>& s, LRESULT result) {
    std::lock_guard lock(s->sender->m);
    s->result = result;
    s->done = true;
    s->sender->WakeLocked();
}

// Ends the queue of a thread that exits: its windows are forgotten and
// senders still waiting for it get 0.
struct SQueueHolder {
    std::shared_ptr<SQueue> q;
    ~SQueueHolder() {
        if (!q) return;
        ForgetThreadWindows(q->tid);
        std::deque<std::shared_ptr<SSend>> pending;
        {
            std::lock_guard lock(q->m);
            // Marked dead in the same locked step that takes the sends out. SendMessage tests
            // `alive` under this lock, so no send can arrive later and wait for an answer that
            // never comes.
            q->alive = false;
            pending.swap(q->sends);
            q->timers.clear();
            q->posted.clear();
        }
        // Done after the queue's lock is released, as Reply takes the lock of another queue.
        for (auto& s : pending) Reply(s, 0);
        std::lock_guard lock(Registry().m);
        Registry().queues.erase(q->tid);
    }
};

DWORD ThisTid() {
    thread_local DWORD tid = ++g_nextTid;
    return tid;
}

// Looks the window up again, because it may have been destroyed since the send. The reply goes out
// even then, with 0, or the sender would wait on. `inSend` is a count because a handler may serve
// a further send while it waits itself.
void HandleSend(const std::shared_ptr<SQueue>& q, const std::shared_ptr<SSend>& s) {
    LRESULT r = 0;
    if (auto w = GetWnd(s->hwnd); w && w->tid == q->tid) {
        ++q->inSend;
        r = CallProc(w, s->msg, s->wParam, s->lParam);
        --q->inSend;
    }
    Reply(s, r);
}

// A range of 0 to 0 means no filter.
bool InRange(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

// A null filter takes everything, -1 only messages without a window, and a window takes its own
// messages and those of its children.
bool WindowMatches(HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
    return msgHwnd == filter || IsChild(filter, msgHwnd);
}

bool IsMouseInput(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_XBUTTONDBLCLK && m != WM_MOUSEWHEEL; }

}  // namespace

// Creates and registers the queue on the thread's first call. The thread-local holder is its
// owner, and its destructor closes the queue when the thread ends.
std::shared_ptr<SQueue> CurrentQueue() {
    thread_local SQueueHolder holder;
    if (!holder.q) {
        auto q = std::make_shared<SQueue>();
        q->tid = ThisTid();
        {
            std::lock_guard lock(Registry().m);
            Registry().queues[q->tid] = q;
        }
        holder.q = std::move(q);
    }
    return holder.q;
}

// Null for a thread that has no queue or whose queue is gone.
std::shared_ptr<SQueue> QueueOf(DWORD tid) {
    std::lock_guard lock(Registry().m);
    auto it = Registry().queues.find(tid);
    return it == Registry().queues.end() ? nullptr : it->second.lock();
}

void KillWindowTimers(DWORD tid, HWND hwnd) {
    auto q = QueueOf(tid);
    if (!q) return;
    std::lock_guard lock(q->m);
    std::erase_if(q->timers, [&](const STimer& t) { return t.hwnd == hwnd; });
}

}  // namespace wnd

using namespace wnd;

// Creates the queue as well, so that an id handed to another thread can be posted to at once.
DWORD GetCurrentThreadId() {
    CurrentQueue();
    return ThisTid();
}

namespace {
// The driven clock: while on, timers and the tick count stand still until
// AdvanceDrivenClock moves them.
std::atomic<bool> g_driven{false};
std::atomic<int64_t> g_drivenNs{0};
}  // namespace

namespace wnd {
// The acquire pairs with the release in SetDrivenClock: a thread that sees the clock driven also
// sees its starting time.
Clock::time_point Now() {
    if (!g_driven.load(std::memory_order_acquire)) return Clock::now();
    return Clock::time_point(std::chrono::nanoseconds(g_drivenNs.load(std::memory_order_acquire)));
}
}  // namespace wnd

void SetDrivenClock(bool on) {
    // The starting time is stored before the flag, so that no thread reads a driven clock without
    // it.
    if (on) g_drivenNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    g_driven.store(on, std::memory_order_release);
}

bool IsClockDriven() { return g_driven.load(std::memory_order_acquire); }

namespace {
std::atomic<UINT> g_doubleClickMs{500};
}  // namespace

UINT GetDoubleClickTime() { return g_doubleClickMs.load(); }

BOOL SetDoubleClickTime(UINT ms) {
    // 0 stands for the default, as the system takes it.
    g_doubleClickMs.store(ms == 0 ? 500 : std::min<UINT>(ms, 5000));
    return TRUE;
}

void AdvanceDrivenClock(unsigned ms) {
    if (!g_driven.load()) return;
    // Widened before multiplying, since 5000 ms are already 5,000,000,000 ns, more than 32 bits
    // hold.
    g_drivenNs.fetch_add(int64_t{ms} * 1000000);
    // Timers may be due now: every waiting thread looks again.
    std::vector<std::shared_ptr<SQueue>> queues;
    {
        std::lock_guard lock(Registry().m);
        for (auto& [tid, weak] : Registry().queues)
            if (auto q = weak.lock()) queues.push_back(q);
    }
    for (auto& q : queues) {
        std::lock_guard lock(q->m);
        q->WakeLocked();
    }
}

// Milliseconds since the first call of this function, on the driven clock while that is on.
DWORD GetTickCount() {
    static const Clock::time_point start = Clock::now();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(wnd::Now() - start).count());
}

namespace {
// The key state that came with the last removed message that had one. Messages without a key state
// leave it unchanged.
thread_local std::shared_ptr<const KeyState> t_keys;
// The last message taken out by the loops, for GetMessagePos and GetMessageTime.
thread_local MSG t_last;

// Builds the message before taking the queue's lock, with the given screen point or else the
// cursor position at posting time. FALSE when the queue is missing or its thread is ending.
BOOL PostTo(const std::shared_ptr<SQueue>& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
            std::shared_ptr<const KeyState> keys = nullptr, const POINT* screen = nullptr) {
    if (!q) return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    if (screen)
        m.pt = *screen;
    else
        GetCursorPos(&m.pt);
    std::lock_guard lock(q->m);
    if (!q->alive) return FALSE;
    // `order` is the running post number, which PumpMessages uses to tell older posts from newer
    // ones. The last field asks PeekImpl to work out the client position.
    q->posted.push_back(SPosted{m, std::move(keys), q->postCount++, screen != nullptr});
    q->WakeLocked();
    return TRUE;
}
}  // namespace

namespace wnd {
BOOL PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<const KeyState> keys) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    return PostTo(QueueOf(w->tid), hwnd, msg, wParam, lParam, std::move(keys));
}
// Posts lParam as 0. The client position is computed when the message is taken, so it fits where
// the window is by then.
BOOL PostMouseInput(HWND hwnd, UINT msg, WPARAM wParam, POINT screen, std::shared_ptr<const KeyState> keys) {
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    return PostTo(QueueOf(w->tid), hwnd, msg, wParam, 0, std::move(keys), &screen);
}
const KeyState* ThreadKeyState() { return t_keys.get(); }
void ClearThreadKeyState() { t_keys.reset(); }
}  // namespace wnd

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A pointer in WM_COPYDATA lives only as long as a send waits.
    if (msg == WM_COPYDATA) return FALSE;
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd) return PostTo(CurrentQueue(), nullptr, msg, wParam, lParam);
    auto w = GetWnd(hwnd);
    if (!w) return FALSE;
    return PostTo(QueueOf(w->tid), hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) return FALSE;
    return PostTo(QueueOf(threadId), nullptr, msg, wParam, lParam);
}

// Calls the procedure directly for a window of this thread. Otherwise it queues the send at the
// owner and waits for the reply; an unknown window or an ended thread answers 0.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWnd(hwnd);
    if (!w) return 0;
    auto me = CurrentQueue();
    if (w->tid == me->tid) return CallProc(w, msg, wParam, lParam);
    auto target = QueueOf(w->tid);
    if (!target) return 0;
    auto s = std::make_shared<SSend>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    s->sender = me;
    {
        std::lock_guard lock(target->m);
        if (!target->alive) return 0;
        target->sends.push_back(s);
        target->WakeLocked();
    }
    // Wait for the reply, serving what others send to this thread meanwhile.
    std::unique_lock lock(me->m);
    // Two threads that send to each other at the same time would both block for good if the wait
    // did not serve incoming sends. Posted messages stay in the queue meanwhile.
    while (!s->done) {
        if (!me->sends.empty()) {
            auto in = std::move(me->sends.front());
            me->sends.pop_front();
            // The handler may post, send or set timers, which needs this queue's lock.
            lock.unlock();
            HandleSend(me, in);
            lock.lock();
            continue;
        }
        me->WaitLocked(lock);
    }
    return s->result;
}

BOOL InSendMessage() { return CurrentQueue()->inSend > 0; }

// Quit is a flag and not a queued message, so messages already posted are handed out before
// WM_QUIT.
void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->m);
    q->quit = true;
    q->quitCode = exitCode;
    q->WakeLocked();
}

namespace {
struct SKeyHook {
    UINT_PTR id;
    std::shared_ptr<KeyHookProc> proc;
};
// Per thread: hooks are a user-interface thread's own.
thread_local std::vector<SKeyHook> t_keyHooks;
// Key and mouse hooks draw from the same counter, so an id belongs to one hook of either kind.
UINT_PTR g_nextKeyHook = 0;
std::mutex g_keyHookIdLock;

// Runs the hooks newest first on a copy of the list. The copy shares ownership of the procedures,
// so one that unhooks itself is not destroyed while it runs.
void RunKeyHooks(const MSG& msg) {
    if (t_keyHooks.empty()) return;
    // A hook may remove itself or another one while it runs.
    const std::vector<SKeyHook> hooks(t_keyHooks.rbegin(), t_keyHooks.rend());
    for (const SKeyHook& hook : hooks) {
        // A hook removed by one that ran before it is skipped.
        const bool present = std::any_of(t_keyHooks.begin(), t_keyHooks.end(),
                                         [&](const SKeyHook& h) { return h.id == hook.id; });
        if (present) (*hook.proc)(static_cast<UINT>(msg.wParam), msg.lParam);
    }
}
}  // namespace

// Answers 0 for an empty procedure; real ids start at 1.
UINT_PTR SetThreadKeyHook(KeyHookProc proc) {
    if (!proc) return 0;
    UINT_PTR id;
    {
        std::lock_guard lock(g_keyHookIdLock);
        id = ++g_nextKeyHook;
    }
    t_keyHooks.push_back({id, std::make_shared<KeyHookProc>(std::move(proc))});
    return id;
}

BOOL UnhookThreadKey(UINT_PTR hook) {
    auto it = std::find_if(t_keyHooks.begin(), t_keyHooks.end(), [&](const SKeyHook& h) { return h.id == hook; });
    if (it == t_keyHooks.end()) return FALSE;
    t_keyHooks.erase(it);
    return TRUE;
}

namespace {
struct SMouseHook {
    UINT_PTR id;
    std::shared_ptr<MouseHookProc> proc;
};
thread_local std::vector<SMouseHook> t_mouseHooks;

// The second press of a double click arrives as its own message and counts as a press too.
bool IsButtonPress(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
}

// Works as RunKeyHooks does: newest first, on a copy, skipping hooks removed during the run.
void RunMouseHooks(const MSG& msg) {
    if (t_mouseHooks.empty()) return;
    const std::vector<SMouseHook> hooks(t_mouseHooks.rbegin(), t_mouseHooks.rend());
    for (const SMouseHook& hook : hooks) {
        const bool present = std::any_of(t_mouseHooks.begin(), t_mouseHooks.end(),
                                         [&](const SMouseHook& h) { return h.id == hook.id; });
        if (present) (*hook.proc)(msg.message, msg.hwnd, msg.pt);
    }
}
}  // namespace

UINT_PTR SetThreadMouseHook(MouseHookProc proc) {
    if (!proc) return 0;
    UINT_PTR id;
    {
        std::lock_guard lock(g_keyHookIdLock);
        id = ++g_nextKeyHook;
    }
    t_mouseHooks.push_back({id, std::make_shared<MouseHookProc>(std::move(proc))});
    return id;
}

BOOL UnhookThreadMouse(UINT_PTR hook) {
    auto it = std::find_if(t_mouseHooks.begin(), t_mouseHooks.end(), [&](const SMouseHook& h) { return h.id == hook; });
    if (it == t_mouseHooks.end()) return FALSE;
    t_mouseHooks.erase(it);
    return TRUE;
}

namespace {
// One look at the queue. seqSeen gets the queue's change count as of the
// look, so that a caller that found nothing can wait for news after it.
// Posted messages from the queue's post count `postedBefore` on are left.
BOOL PeekImpl(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags, uint64_t* seqSeen,
              uint64_t postedBefore = UINT64_MAX) {
    if (!msg) return FALSE;
    auto q = CurrentQueue();
    const bool remove = flags & PM_REMOVE;
    // Starts over after a served send or a swallowed mouse message, since the handler may have
    // changed the queue.
    for (;;) {
        bool found = false, clientFromPoint = false;
        {
            std::unique_lock lock(q->m);
            if (!q->sends.empty()) {
                // Sent messages are served first, whatever the filter.
                auto s = std::move(q->sends.front());
                q->sends.pop_front();
                // HandleSend runs a window procedure, which may need this queue's lock.
                lock.unlock();
                HandleSend(q, s);
                continue;
            }
            // Read under the same lock as the search below. A post that comes later changes `seq`,
            // and WaitForNews then returns at once instead of sleeping over it.
            if (seqSeen) *seqSeen = q->seq;
            for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
                if (it->order >= postedBefore) break;  // in arrival order: the rest came later
                if (!InRange(it->msg.message, lo, hi) || !WindowMatches(it->msg.hwnd, hwnd)) continue;
                *msg = it->msg;
                clientFromPoint = it->clientFromPoint;
                if (remove) {
                    // Only a removed message makes its key state current; a mere peek must not
                    // change what the thread sees as pressed.
                    if (it->keys) t_keys = it->keys;
                    q->posted.erase(it);
                }
                found = true;
                break;
            }
            // Reached when no posted message fits the filters. The filters do not hold back the
            // quit itself, so a narrow peek can receive WM_QUIT as well.
            if (!found && q->quit) {
                *msg = MSG{};
                msg->message = WM_QUIT;
                msg->wParam = static_cast<WPARAM>(q->quitCode);
                msg->time = GetTickCount();
                // A peek without removal leaves the flag, and the next look reports the quit
                // again.
                if (remove) q->quit = false;
                return TRUE;
            }
        }
        if (found) {
            // Done after the lock is released. With the client area's corner at screen (100, 50),
            // a point at (110, 70) becomes (10, 20).
            if (clientFromPoint) {
                POINT c = msg->pt;
                ScreenToClient(msg->hwnd, &c);
                msg->lParam = MAKEPOINTLPARAM(c.x, c.y);
            }
            // When ProcessMouseInput answers false the message is already out of the queue; it is
            // dropped and the look starts over.
            if (remove && IsMouseInput(msg->message) && !ProcessMouseInput(*msg)) continue;
            if (remove && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) RunKeyHooks(*msg);
            if (remove && IsButtonPress(msg->message)) RunMouseHooks(*msg);
            return TRUE;
        }
        break;
    }
    // Paint messages are not stored but made up here, once nothing posted fits. The filter -1 asks
    // for messages without a window, so painting is left out.
    if (InRange(WM_PAINT, lo, hi) && hwnd != reinterpret_cast<HWND>(-1)) {
        if (HWND p = FindPaintWindow(q->tid, hwnd)) {
            *msg = MSG{};
            msg->hwnd = p;
            msg->message = WM_PAINT;
            msg->time = GetTickCount();
            GetCursorPos(&msg->pt);
            return TRUE;
        }
    }
    // Timer messages are made up too, so a slow thread does not pile them up. Among several due
    // timers the first in the list is taken, not the one due longest.
    if (InRange(WM_TIMER, lo, hi)) {
        std::lock_guard lock(q->m);
        auto now = wnd::Now();
        for (auto& t : q->timers) {
            if (t.due > now || !WindowMatches(t.hwnd, hwnd)) continue;
            *msg = MSG{};
            msg->hwnd = t.hwnd;
            msg->message = WM_TIMER;
            msg->wParam = t.id;
            // Carries the timer's procedure to DispatchMessage, which calls it in place of the
            // window procedure.
            msg->lParam = reinterpret_cast<LPARAM>(t.proc);
            msg->time = GetTickCount();
            GetCursorPos(&msg->pt);
            // Counted from now and not from the missed time: a 100 ms timer due at 1000 but taken
            // at 1350 is next due at 1450, and the ticks between are lost.
            if (remove) t.due = now + std::chrono::milliseconds(t.interval);
            return TRUE;
        }
    }
    return FALSE;
}
}  // namespace

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
    BOOL r = PeekImpl(msg, hwnd, lo, hi, flags, nullptr);
    if (r && (flags & PM_REMOVE)) t_last = *msg;
    return r;
}

// Packs x into the low and y into the high word. Each keeps 16 bits, so a caller must read them as
// signed to get negative coordinates back.
DWORD GetMessagePos() {
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(t_last.pt.x), static_cast<WORD>(t_last.pt.y)));
}

DWORD GetMessageTime() { return t_last.time; }

namespace {
// Waits until something may have arrived or `limit` passed.
bool WaitForNews(const std::shared_ptr<SQueue>& q, uint64_t seenSeq, Clock::time_point limit) {
    std::unique_lock lock(q->m);
    for (;;) {
        // Tested at each turn before sleeping, so a change since the caller's look is not missed
        // and a wake without cause just waits again.
        if (q->seq != seenSeq || !q->sends.empty()) return true;
        auto until = limit;
        const bool driven = IsClockDriven();
        const auto now = wnd::Now();
        bool due = false;
        for (auto& t : q->timers) {
            if (t.due <= now) due = true;
            // Driven timers fire only when the clock is moved, which wakes us.
            else if (!driven) until = std::min(until, t.due);
        }
        if (due) return true;
        // The limit is real time even while the clock is driven. Reaching a timer's due time
        // counts as news and answers true; reaching the caller's limit answers false.
        if (Clock::now() >= until) return until != limit;
        // No limit and no running timer: sleep until woken.
        if (until == Clock::time_point::max())
            q->WaitLocked(lock);
        else
            q->WaitUntilLocked(lock, until);
    }
}
uint64_t Seq(const std::shared_ptr<SQueue>& q) {
    std::lock_guard lock(q->m);
    return q->seq;
}
}  // namespace

// Blocks until a message fits. Answers 0 for WM_QUIT, 1 for other messages and -1 for a null
// `msg`, so a loop that tests only for nonzero would take the error for a message.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT lo, UINT hi) {
    if (!msg) return -1;
    auto q = CurrentQueue();
    for (;;) {
        uint64_t seen = 0;
        if (PeekImpl(msg, hwnd, lo, hi, PM_REMOVE, &seen)) {
            t_last = *msg;
            return msg->message == WM_QUIT ? 0 : 1;
        }
        WaitForNews(q, seen, Clock::time_point::max());
    }
}

// True when there is something to look at, false when the time ran out. It takes nothing out of
// the queue.
bool WaitMessageTimeout(unsigned timeoutMs) {
    auto q = CurrentQueue();
    uint64_t seen = 0;
    {
        std::lock_guard lock(q->m);
        auto now = wnd::Now();
        if (!q->posted.empty() || !q->sends.empty() || q->quit) return true;
        for (auto& t : q->timers)
            if (t.due <= now) return true;
        // Taken under the same lock as the look: a message posted right after
        // it still counts as news.
        seen = q->seq;
    }
    return WaitForNews(q, seen, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// Waits for a change after the call. Posts already in the queue do not end the wait, but a waiting
// send or a due timer does.
BOOL WaitMessage() {
    auto q = CurrentQueue();
    WaitForNews(q, Seq(q), Clock::time_point::max());
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // Text that came with the key event wins over the table below, and one key may give several
    // characters. An empty text posts nothing and answers FALSE.
    if (const KeyState* keys = ThreadKeyState(); keys && keys->hasText) {
        // Characters are code points (UTF-32), whatever the script.
        UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        for (char32_t c : keys->text) PostMessage(msg->hwnd, charMsg, static_cast<WPARAM>(c), msg->lParam);
        return !keys->text.empty();
    }
    UINT vk = static_cast<UINT>(msg->wParam);
    bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    bool ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    bool caps = GetKeyState(VK_CAPITAL) & 1;
    // Stays -1 for keys without a character, such as the arrows.
    int ch = -1;
    // Ctrl gives the control codes: Ctrl+A is 1 and Ctrl+Z is 26. Without it Shift and Caps Lock
    // cancel each other, so both together give a small letter.
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            ch = static_cast<int>(vk - 'A' + 1);
        else
            ch = (shift != caps) ? static_cast<int>(vk) : std::tolower(static_cast<int>(vk));
    } else if (vk >= '0' && vk <= '9' && !ctrl) {
        ch = static_cast<int>(vk);
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        ch = static_cast<int>('0' + (vk - VK_NUMPAD0));
    } else if (vk == VK_SPACE) {
        ch = ' ';
    } else if (vk == VK_RETURN) {
        ch = '\r';
    } else if (vk == VK_BACK) {
        ch = 8;
    } else if (vk == VK_TAB) {
        ch = '\t';
    } else if (vk == VK_ESCAPE) {
        ch = 27;
    }
    if (ch < 0) return FALSE;
    PostMessage(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a procedure needs no window, so this comes before the window lookup.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    auto w = GetWnd(msg->hwnd);
    // The window may have been destroyed since the message was taken. A window of another thread
    // is refused, as its procedure runs on its own thread.
    if (!w || w->tid != GetCurrentThreadId()) return 0;
    return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

// Sets a timer on the calling thread's queue, or restarts the one with the same window and id.
// Answers 0 for a window that is unknown or belongs to another thread.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    auto q = CurrentQueue();
    if (hwnd) {
        auto w = GetWnd(hwnd);
        if (!w || w->tid != q->tid) return 0;
    }
    static std::atomic<UINT_PTR> nextThreadTimer{0x7FFF};
    // No timer runs faster than every 10 ms; an interval of 0 would be due at each look.
    UINT interval = std::max<UINT>(elapseMs, 10);
    std::lock_guard lock(q->m);
    // Without a window, id 0 matches nothing and makes a new timer; a nonzero id must be one
    // handed out before to restart its timer.
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const STimer& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id != 0); });
    if (it == q->timers.end()) {
        STimer t;
        t.hwnd = hwnd;
        // Generated ids start at 0x8000, one above the counter's first value.
        t.id = hwnd ? id : ++nextThreadTimer;
        q->timers.push_back(t);
        it = q->timers.end() - 1;
    }
    it->interval = interval;
    it->proc = proc;
    it->due = wnd::Now() + std::chrono::milliseconds(interval);
    q->WakeLocked();
    // Window timer 0 answers 1, because 0 would mean failure. The timer itself keeps id 0, and
    // KillTimer needs that.
    return hwnd && id == 0 ? 1 : it->id;
}

// No WM_TIMER waits in the queue, so after this only a message already taken out can still arrive.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->m);
    auto n = std::erase_if(q->timers, [&](const STimer& t) { return t.hwnd == hwnd && t.id == id; });
    return n > 0;
}

UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name) return 0;
    static std::mutex m;
    static std::map<std::string, UINT> ids;
    std::string key(name);
    // Names are compared without regard to case. The cast matters because tolower is undefined for
    // negative char values.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard lock(m);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    // Names are not removed, so the map's size is the next free offset. Past 0xFFFF the answer is
    // 0 and the name is not stored.
    UINT id = WM_REGISTERED_FIRST + static_cast<UINT>(ids.size());
    if (id > 0xFFFF) return 0;
    ids.emplace(key, id);
    return id;
}

int GetMessageLoopDepth() { return CurrentQueue()->loopDepth; }

namespace {
// Counts a nested loop for as long as it lives, also when a handler throws.
struct SDepth {
    std::shared_ptr<SQueue> q = CurrentQueue();
    SDepth() { ++q->loopDepth; }
    ~SDepth() { --q->loopDepth; }
};

// Runs idle calls while the queue is empty; false when onIdle asked for no more.
void RunIdle(const std::function<bool(long)>& onIdle, bool& idleOn, long& count) {
    MSG peek;
    // The peek removes nothing but still serves waiting sends. `count` tells onIdle how many idle
    // calls came before in this quiet spell.
    while (idleOn && onIdle && !PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE))
        if (!onIdle(count++)) idleOn = false;
}
}  // namespace

// Runs until WM_QUIT and answers its exit code. A message for which preTranslate answers true is
// taken as handled and not dispatched.
int RunMessageLoop(const std::function<bool(long)>& onIdle, const std::function<bool(MSG&)>& preTranslate) {
    bool idleOn = true;
    long count = 0;
    for (;;) {
        RunIdle(onIdle, idleOn, count);
        MSG m;
        BOOL r = GetMessage(&m, nullptr, 0, 0);
        if (r == 0) return static_cast<int>(m.wParam);
        if (r < 0) return -1;
        if (!(preTranslate && preTranslate(m))) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        // Painting does not restart the idle calls; an idle step that causes a repaint would
        // otherwise keep the loop busy forever.
        if (m.message != WM_PAINT) {
            idleOn = true;
            count = 0;
        }
    }
}

// Runs a nested loop while keepRunning answers true, asking before each wait for a message. False
// means that the program is quitting.
bool RunModalLoop(const std::function<bool()>& keepRunning, const std::function<bool(long)>& onIdle) {
    SDepth depth;
    CModalLoopScope ownLoop;
    bool idleOn = true;
    long count = 0;
    while (keepRunning()) {
        RunIdle(onIdle, idleOn, count);
        MSG m;
        if (GetMessage(&m, nullptr, 0, 0) == 0) {
            // Taking WM_QUIT out cleared the flag, so it is set again for the outer loop to end as
            // well.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
        if (m.message != WM_PAINT) {
            idleOn = true;
            count = 0;
        }
    }
    return true;
}

// One pass over the messages in the range, without waiting for more. On a thread other than the
// pump's it does nothing and answers true; false means that a quit was seen and put back.
bool PumpMessages(UINT first, UINT last) {
    DWORD ui = g_pumpThread.load();
    if (ui != 0 && ui != GetCurrentThreadId()) return true;
    SDepth depth;
    std::vector<MSG> deferred;
    deferred.reserve(10);
    // What was posted before the pass: a handler that posts again (a step
    // that retries later) is served by the next pass, so that the pass ends
    // and the wait around it looks at what it waits for again.
    uint64_t postedBefore = 0;
    {
        const auto q = CurrentQueue();
        std::lock_guard lock(q->m);
        postedBefore = q->postCount;
    }
    MSG m;
    while (PeekImpl(&m, nullptr, first, last, PM_REMOVE, nullptr, postedBefore)) {
        // PeekImpl does not record the message as PeekMessage does, so it is done here.
        t_last = m;
        if (m.message == WM_QUIT) {
            // The collected messages go back into the queue, where the outer
            // loop handles them before it sees WM_QUIT: many carry a heap
            // record that only their handler frees.
            for (const MSG& d : deferred) PostMessage(d.hwnd, d.message, d.wParam, d.lParam);
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        // Messages of the application range are held until the others of the pass are handled,
        // then dispatched in the order they were posted.
        if (m.message >= WM_APP && m.message <= 0xBFFF) {
            deferred.push_back(m);
            continue;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    for (const MSG& d : deferred) {
        TranslateMessage(&d);
        DispatchMessage(&d);
    }
    return true;
}

void UninstallLockPump() {
    // The pump goes first: with g_pumpThread at 0 PumpMessages would no longer turn other threads
    // away.
    ClearLockPump();
    g_pumpThread = 0;
}

// Call on the thread that is to pump. Its id is stored before the pump is set, so that a first
// pass already finds it. The range starts at WM_APP, which keeps input, painting and timers out of
// a lock wait.
void InstallLockPump() {
    g_pumpThread = GetCurrentThreadId();
    SetLockPump(std::this_thread::get_id(), [] { PumpMessages(WM_APP, 0xFFFF); });
}
