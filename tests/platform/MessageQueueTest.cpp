/*
 * Tests the message queue behind the window calls: posting, filtered peeking, sends between
 * threads, pump passes, timers, nested loops and input hooks. Most tests make a window whose
 * CHandler records messages or runs a function, queue something, and then take and dispatch it on
 * the thread that owns the window. A send from another thread is answered only while the owning
 * thread pumps, so those tests keep pumping until the handler has run. The queue belongs to the
 * thread and outlives a test, so whatever a test leaves queued would meet the next one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TestWindows.h"
#include "platform/Sync.h"

using namespace qvtest;

namespace {

// Window and thread messages share one queue, so they come out in the order 10, 11, 12, 13 in
// which they were posted.
TEST(MessageQueue, PostedMessagesArriveInOrderWithThreadMessagesAmongThem) {
    CHandler h;
    h.only = {WM_USER + 1, WM_USER + 2, WM_APP + 3};
    HWND w = MakeWindow(&h, WS_POPUP);
    ASSERT_TRUE(w);
    ASSERT_TRUE(PostMessage(w, WM_USER + 1, 10, 0));
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 7, 11, 0));
    ASSERT_TRUE(PostMessage(w, WM_APP + 3, 12, 0));
    ASSERT_TRUE(PostMessage(w, WM_USER + 2, 13, 0));
    std::vector<std::pair<UINT, WPARAM>> got;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        got.emplace_back(m.message, m.wParam);
        if (m.message == WM_USER + 7) {
            EXPECT_EQ(m.hwnd, nullptr);
        }
        DispatchMessage(&m);
    }
    std::vector<std::pair<UINT, WPARAM>> want{{WM_USER + 1, 10}, {WM_USER + 7, 11}, {WM_APP + 3, 12}, {WM_USER + 2, 13}};
    EXPECT_EQ(got, want);
    // WM_USER + 7 is missing here because a thread message has no window, so dispatching it
    // reaches no handler.
    EXPECT_EQ(h.Messages(), (std::vector<UINT>{WM_USER + 1, WM_APP + 3, WM_USER + 2}));
    DestroyWindow(w);
}

// A filter skips messages without removing them: what one filter passes over is still there, in
// its old place, for the next call.
TEST(MessageQueue, PeekFiltersByRangeAndWindowAndKeepsTheRest) {
    CHandler h1, h2;
    HWND a = MakeWindow(&h1, WS_POPUP);
    HWND b = MakeWindow(&h2, WS_POPUP);
    HWND child = MakeWindow(&h2, WS_CHILD, {0, 0, 10, 10}, b);
    PostMessage(a, WM_LBUTTONDOWN, 0, 0);
    PostMessage(b, WM_APP + 1, 0, 0);
    PostMessage(child, WM_APP + 2, 0, 0);
    PostMessage(a, WM_APP + 3, 0, 0);
    MSG m;
    // Window filter takes the window and its children.
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 1);
    ASSERT_TRUE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 2);
    EXPECT_EQ(m.hwnd, child);
    // Two messages for a are still queued, but neither window b nor its child has any left.
    EXPECT_FALSE(PeekMessage(&m, b, 0, 0, PM_REMOVE));
    // Range filter; PM_NOREMOVE leaves the message in place.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0x8000, 0xFFFF, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_APP + 3);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0x8000, 0xFFFF, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 3);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0x8000, 0xFFFF, PM_REMOVE));
    // Zero for both limits means no range. The button press had stayed behind because its number,
    // 0x201, lies below 0x8000.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    EXPECT_FALSE(PeekMessage(nullptr, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

// WM_QUIT is 0x0012, outside the range asked for, and is delivered all the same; otherwise a loop
// with a filter could never be ended. It is taken once, after which the queue is empty.
TEST(MessageQueue, QuitComesWhateverTheFilterAndCarriesItsCode) {
    PostQuitMessage(42);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0x8000, 0x8001, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 42u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    PostQuitMessage(3);
    // GetMessage returns 0 for WM_QUIT, which is what ends a loop that runs while the result is
    // above 0.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
}

TEST(MessageQueue, SendToAnotherThreadWaitsForItsAnswer) {
    CHandler h;
    std::atomic<std::thread::id> handledOn;
    std::atomic<int> handled{0};
    std::vector<BOOL> inSend;
    h.fn = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r) {
        if (msg != WM_APP + 1) return false;
        handledOn = std::this_thread::get_id();
        ++handled;
        // Records whether the call came from another thread: false for the direct call, true for
        // the one made through std::async.
        inSend.push_back(InSendMessage());
        r = static_cast<LRESULT>(w * 2);
        return true;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    EXPECT_EQ(SendMessage(w, WM_APP + 1, 1, 0), 2);  // same thread: a direct call
    // launch::async forces a real second thread. A deferred task would run inside get() on this
    // thread and test a direct call again.
    auto f = std::async(std::launch::async, [w] { return SendMessage(w, WM_APP + 1, 21, 0); });
    // The answer needs this thread to pump; a waiting send wakes it.
    while (handled < 2) {
        WaitMessage();
        Drain();
    }
    // get() blocks without pumping, so it may only be reached once the handler has served the
    // second send; 21 comes back doubled.
    EXPECT_EQ(f.get(), 42);
    EXPECT_EQ(handledOn.load(), std::this_thread::get_id());
    EXPECT_EQ(inSend, (std::vector<BOOL>{FALSE, TRUE}));
    EXPECT_FALSE(InSendMessage());
    DestroyWindow(w);
}

// Works only if a thread that waits in a send still serves the sends that come in. If both merely
// blocked, neither would get its answer.
TEST(MessageQueue, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    // Each thread's handler sends back to the other thread's window while
    // the other one is itself waiting in a send.
    std::promise<HWND> otherReady;
    CHandler hb;
    HWND a = nullptr;
    CHandler ha;
    ha.fn = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r) {
        if (msg != WM_APP + 1) return false;
        r = static_cast<LRESULT>(w + 1);
        return true;
    };
    a = MakeWindow(&ha, WS_POPUP);
    hb.fn = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT& r) {
        if (msg != WM_APP + 2) return false;
        // Nested send back to the first thread, which is blocked in its own send.
        r = SendMessage(a, WM_APP + 1, w * 10, 0);
        return true;
    };
    std::thread tb([&] {
        HWND b = MakeWindow(&hb, WS_POPUP);
        otherReady.set_value(b);
        // Thread b also sends to a while a sends to b.
        LRESULT r = SendMessage(a, WM_APP + 1, 100, 0);
        EXPECT_EQ(r, 101);
        // Serves sends until the first thread posts the end.
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0 && m.message != WM_APP + 9) DispatchMessage(&m);
        DestroyWindow(b);
    });
    // The window must be made on the thread that is to serve it, so its handle is handed over
    // through the promise.
    HWND b = otherReady.get_future().get();
    LRESULT r = SendMessage(b, WM_APP + 2, 5, 0);  // serves b's sends to a while waiting
    EXPECT_EQ(r, 51);
    // Ends the other thread's GetMessage loop; without this message the join would never return.
    PostMessage(b, WM_APP + 9, 0, 0);
    tb.join();
    DestroyWindow(a);
}

TEST(MessageQueue, ManyWorkersPostingKeepEachOnesOrder) {
    CHandler h;
    std::vector<std::vector<int>> seen(4);
    h.fn = [&](HWND, UINT msg, WPARAM w, LPARAM l, LRESULT&) {
        // wParam selects the worker's list and lParam is its running number. Dispatching runs the
        // handler on this thread only, so the lists need no lock.
        if (msg == WM_APP + 1) seen[w].push_back(static_cast<int>(l));
        return false;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    std::vector<std::thread> workers;
    for (WPARAM t = 0; t < 4; ++t)
        workers.emplace_back([w, t] {
            for (int i = 0; i < 500; ++i) PostMessage(w, WM_APP + 1, t, i);
        });
    size_t total = 0;
    // Recounts after each message, since a message of another kind may pass through as well. The
    // loop stops at 4 * 500 = 2000 and never waits for a message that will not come.
    while (total < 2000) {
        MSG m;
        ASSERT_GT(GetMessage(&m, nullptr, 0, 0), 0);
        DispatchMessage(&m);
        total = 0;
        for (auto& v : seen) total += v.size();
    }
    for (auto& t : workers) t.join();
    for (auto& v : seen) {
        ASSERT_EQ(v.size(), 500u);
        // Order is promised within one worker only; how the four mix is left open.
        for (int i = 0; i < 500; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], i);
    }
    DestroyWindow(w);
}

TEST(MessageQueue, SendToAWindowWhoseThreadEndedReturnsZero) {
    HWND orphan = nullptr;
    std::thread t([&] {
        // Static, so that it outlives the lambda: the window is not destroyed in it and is still
        // there while the thread winds up.
        static CHandler h;
        orphan = MakeWindow(&h, WS_POPUP);
    });
    t.join();
    // The window went with its thread. A send to it must return at once instead of waiting for a
    // thread that cannot answer.
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessage(orphan, WM_APP, 0, 0), 0);
    EXPECT_FALSE(PostMessage(orphan, WM_APP, 0, 0));
}

// WM_COPYDATA carries a pointer into the sender's memory, which is valid only until the send
// returns.
TEST(MessageQueue, CopyDataIsSentAcrossThreadsButNeverPosted) {
    CHandler h;
    std::string received;
    std::atomic<bool> handled{false};
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM l, LRESULT& r) {
        if (msg != WM_COPYDATA) return false;
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        // The bytes are copied during the call, with their length from cbData, because the
        // sender's string is gone after it.
        received.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        handled = true;
        r = static_cast<LRESULT>(cds->dwData);
        return true;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    auto f = std::async(std::launch::async, [w] {
        std::string xml = "<open study=\"1.2.3\"/>";
        COPYDATASTRUCT cds{7, static_cast<DWORD>(xml.size()), xml.data()};
        return SendMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    });
    while (!handled) {
        WaitMessage();
        Drain();
    }
    EXPECT_EQ(f.get(), 7);
    EXPECT_EQ(received, "<open study=\"1.2.3\"/>");
    COPYDATASTRUCT cds{};
    // A post returns before the message is handled, so the data could be gone by then; the call
    // refuses it.
    EXPECT_FALSE(PostMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    DestroyWindow(w);
}

// One pass dispatches registered messages as it meets them and holds application messages back
// until after them. The click was queued second and is in neither group, so it stays for the
// normal loop.
TEST(MessageQueue, PumpPassDispatchesRegisteredFirstThenApplicationMessagesAndLeavesInput) {
    UninstallLockPump();
    UINT reg = RegisterWindowMessage("QvTestRegistered");
    ASSERT_GE(reg, 0xC000u);
    // Names are compared without regard to case, so both spellings share one number.
    EXPECT_EQ(RegisterWindowMessage("qvtestregistered"), reg);
    CHandler h;
    std::vector<UINT> order;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
        // Registered numbers start at 0xC000, above WM_APP, so the first comparison lets them
        // through too.
        if (msg >= WM_APP || msg == WM_LBUTTONDOWN) order.push_back(msg);
        // Posted while the held-back messages run: waits for the next pass.
        if (msg == WM_APP + 1) PostMessage(w, WM_APP + 9, 0, 0);
        return false;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    PostMessage(w, WM_APP + 1, 0, 0);
    PostMessage(w, WM_LBUTTONDOWN, 0, 0);
    PostMessage(w, reg, 0, 0);
    PostMessage(w, WM_APP + 2, 0, 0);
    EXPECT_TRUE(PumpMessages(WM_APP, 0xFFFF));
    EXPECT_EQ(order, (std::vector<UINT>{reg, WM_APP + 1, WM_APP + 2}));
    order.clear();
    EXPECT_TRUE(PumpMessages(WM_APP, 0xFFFF));
    // The message posted by the handler during the first pass is served by the second.
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 9}));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    DestroyWindow(w);
}

// A handler that posts its message again (a step that retries later) is
// served once a pass: the pass ends, and a wait that pumps between its
// looks at a lock gets to look again.
TEST(MessageQueue, APumpPassServesWhatWasPostedBeforeItOnly) {
    UninstallLockPump();
    const UINT again = RegisterWindowMessage("QvTestPostsAgain");
    CHandler h;
    int served = 0;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg != again) return false;
        // Bounded, so that a pass that never ends fails instead of hanging.
        if (++served < 1000) PostMessage(w, again, 0, 0);
        return false;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    PostMessage(w, again, 0, 0);
    PostMessage(w, again, 0, 0);
    EXPECT_TRUE(PumpMessages(WM_APP, 0xFFFF));
    // Both messages were posted again while they were served. The first pass handles only the two
    // it found; the second, which runs without a range, handles the next two and makes it 4.
    EXPECT_EQ(served, 2);
    EXPECT_TRUE(PumpMessages(0, 0));
    EXPECT_EQ(served, 4);
    DestroyWindow(w);
    MSG m;
    // Empties the thread's queue, so that no repeated message is left for a later test.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The pass had already set the application message aside when it met the quit. It must put both
// back in order, so the outer loop gets the message first and its end after it.
TEST(MessageQueue, QuitDuringAPumpPassEndsItAndReachesTheOuterLoop) {
    UninstallLockPump();
    CHandler h;
    int appSeen = 0;
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
        // Adds 1 when the comparison holds, so this counts the dispatched messages.
        appSeen += msg == WM_APP + 1;
        return false;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    PostMessage(w, WM_APP + 1, 0, 0);
    PostQuitMessage(9);
    EXPECT_FALSE(PumpMessages(WM_APP, 0xFFFF));
    EXPECT_EQ(appSeen, 0);  // the collected application message is not dispatched by the pass
    EXPECT_EQ(GetMessageLoopDepth(), 0);
    // It waits for the outer loop, before WM_QUIT: its record is not lost.
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 1));
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 9u);
    DestroyWindow(w);
}

// The worker holds the section and sends to this thread, while this thread waits for that same
// section. Only a wait that serves sends between its attempts can resolve this, and it must not
// let user input in meanwhile.
TEST(MessageQueue, PumpingLockServesAWorkersSendAndLeavesClicksQueued) {
    CCriticalSection section;
    CHandler h;
    std::atomic<int> handled{0};
    std::atomic<bool> clicked{false};
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg == WM_LBUTTONDOWN) clicked = true;
        if (msg != WM_APP + 5) return false;
        ++handled;
        r = 1;
        return true;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    InstallLockPump();
    PostMessage(w, WM_LBUTTONDOWN, 0, 0);
    std::promise<void> holding;
    std::thread worker([&] {
        section.Lock();
        holding.set_value();
        // The UI thread waits for this section; the send must still be served.
        LRESULT r = SendMessage(w, WM_APP + 5, 0, 0);
        EXPECT_EQ(r, 1);
        section.Unlock();
    });
    // Makes sure the worker owns the section first. Otherwise this thread could take and release
    // it at once and then sit in join, where nothing would serve the worker's send.
    holding.get_future().wait();
    // Returns with the section held, so the Unlock that follows is this thread's own.
    LockSectionPumping(section);
    section.Unlock();
    worker.join();
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(clicked);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    UninstallLockPump();
    // On a thread that is not the pumping one a pump pass does nothing.
    InstallLockPump();
    PostMessage(w, WM_APP + 5, 0, 0);
    // The pass reports success but serves nothing, so the count stays at 1 although a message is
    // waiting.
    std::thread([&] { EXPECT_TRUE(PumpMessages(WM_APP, 0xFFFF)); }).join();
    EXPECT_EQ(handled, 1);
    UninstallLockPump();
    DestroyWindow(w);
}

TEST(MessageQueue, WindowAndThreadTimersFireRepeatedlyUntilKilled) {
    CHandler h;
    int ticks = 0;
    h.fn = [&](HWND w, UINT msg, WPARAM id, LPARAM, LRESULT&) {
        // The timer kills itself from inside its third tick, which must stop it from firing again.
        if (msg == WM_TIMER && id == 5 && ++ticks == 3) KillTimer(w, 5);
        return false;
    };
    // The driven clock moves only when the test says so.
    struct SDrivenClock {
        // Tied to a scope, so the real clock comes back even when a failed ASSERT leaves the test
        // early.
        SDrivenClock() { SetDrivenClock(true); }
        ~SDrivenClock() { SetDrivenClock(false); }
    } driven;
    auto dispatchAll = [] {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    EXPECT_EQ(SetTimer(w, 5, 1, nullptr), 5u);
    // The timer callback is a plain function pointer and so cannot capture; the counter has to be
    // static, and is reset in case the test runs more than once in one process.
    static std::atomic<int> threadTicks;
    threadTicks = 0;
    UINT_PTR tid = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++threadTicks; });
    ASSERT_NE(tid, 0u);
    dispatchAll();
    // The minimum interval is 10 ms, whatever is asked for.
    AdvanceDrivenClock(9);
    dispatchAll();
    EXPECT_EQ(ticks, 0);
    // 9 + 1 reaches the 10 ms minimum: the window timer that asked for 1 ms fires now, and the 20
    // ms thread timer does not.
    AdvanceDrivenClock(1);
    dispatchAll();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(threadTicks, 0);
    // Each fires once per interval, counted from when it fired.
    for (int step = 2; step <= 4; ++step) {
        AdvanceDrivenClock(10);
        dispatchAll();
    }
    // The steps bring the clock to 20, 30 and 40. The window timer ticks at 20 and 30 and is then
    // dead; the thread timer fires at 20 and 40.
    EXPECT_EQ(ticks, 3) << "killed by its third tick";
    EXPECT_EQ(threadTicks, 2);
    // A killed timer stays quiet.
    EXPECT_FALSE(KillTimer(w, 5));
    // A thread timer has no window and is killed by the id SetTimer chose for it.
    EXPECT_TRUE(KillTimer(nullptr, tid));
    AdvanceDrivenClock(100);
    MSG none;
    EXPECT_FALSE(PeekMessage(&none, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(threadTicks, 2);
    DestroyWindow(w);
    EXPECT_EQ(SetTimer(w, 1, 10, nullptr), 0u);  // dead window
}

// Each handler posts the next message and then runs a loop of its own, so the quit is posted two
// modal loops deep inside RunMessageLoop.
TEST(MessageQueue, ModalLoopsNestAndQuitReachesTheOutermostLoop) {
    CHandler h;
    std::vector<int> depths;
    bool innerDone = false;
    h.fn = [&](HWND w, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg == WM_APP + 1) {
            depths.push_back(GetMessageLoopDepth());
            PostMessage(w, WM_APP + 2, 0, 0);
            innerDone = false;
            EXPECT_TRUE(RunModalLoop([&] { return !innerDone; }));
            depths.push_back(GetMessageLoopDepth());
        } else if (msg == WM_APP + 2) {
            depths.push_back(GetMessageLoopDepth());
            PostMessage(w, WM_APP + 3, 0, 0);
            // A second modal loop inside the first; WM_QUIT ends it.
            EXPECT_FALSE(RunModalLoop([] { return true; }));
            // Lets the first modal loop end through its own condition, so it returns true although
            // a quit ended the loop inside it. The quit still travels on, and RunMessageLoop
            // returns its code 17.
            innerDone = true;
        } else if (msg == WM_APP + 3) {
            depths.push_back(GetMessageLoopDepth());
            PostQuitMessage(17);
        }
        return false;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    PostMessage(w, WM_APP + 1, 0, 0);
    int code = RunMessageLoop();
    EXPECT_EQ(code, 17);
    // The main loop itself counts as depth 0, the two modal loops make 1 and 2, and the last 0 is
    // read after both have ended.
    EXPECT_EQ(depths, (std::vector<int>{0, 1, 2, 0}));
    DestroyWindow(w);
    Drain();
}

// The argument counts the idle calls from 0, and returning true asks for another. The call with 2
// posts the quit and returns false, which ends both.
TEST(MessageQueue, IdleRunsWhileTheQueueIsEmptyAndAsksForMore) {
    std::vector<long> counts;
    int code = RunMessageLoop([&](long n) {
        counts.push_back(n);
        if (n == 2) PostQuitMessage(0);
        return n < 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(counts, (std::vector<long>{0, 1, 2}));
}

TEST(MessageQueue, TranslateMakesCharactersFromKeys) {
    ResetInput();
    CHandler h;
    h.only = {WM_CHAR};
    HWND w = MakeWindow(&h, WS_POPUP | WS_VISIBLE);
    // Keys go to the window that has the focus, so without this call no characters would reach the
    // handler.
    SetFocus(w);
    InjectKey('A', true);
    InjectKey('A', false);
    InjectKey(VK_SHIFT, true);
    InjectKey('B', true);
    InjectKey(VK_SHIFT, false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_F5, true);
    Drain();
    std::string chars;
    for (auto& e : h.Of(WM_CHAR)) chars += static_cast<char>(e.wParam);
    // 'A' without shift gives "a", 'B' with shift held gives "B", and Return gives "\r". F5 and
    // the key releases make no character.
    EXPECT_EQ(chars, "aB\r");
    ResetInput();
    DestroyWindow(w);
}

}  // namespace

namespace {

TEST(MessageQueue, KeyHooksSeeKeyPressesTakenFromTheQueueNewestFirst) {
    std::vector<std::string> seen;
    // Declared ahead of the first hook, which captures it by reference; it receives its real id
    // only after that hook has been set.
    UINT_PTR second = 0;
    const UINT_PTR first = SetThreadKeyHook([&](UINT vk, LPARAM) {
        seen.push_back("first " + std::to_string(vk));
        // A hook may take another one away while the hooks run.
        if (vk == 'B') UnhookThreadKey(second);
    });
    second = SetThreadKeyHook([&](UINT vk, LPARAM) { seen.push_back("second " + std::to_string(vk)); });
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    // Posted to the thread, not to a window, so the test needs none.
    PostThreadMessage(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0);
    PostThreadMessage(GetCurrentThreadId(), WM_KEYUP, 'A', 0);
    PostThreadMessage(GetCurrentThreadId(), WM_SYSKEYDOWN, 'B', 0);
    PostThreadMessage(GetCurrentThreadId(), WM_KEYDOWN, 'C', 0);
    MSG m;
    // Peeked without removing: not seen; the key stays for its window.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(seen.empty());
    std::vector<UINT> taken;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) taken.push_back(m.message);
    EXPECT_EQ(taken, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_KEYDOWN}));
    // 'A' runs both hooks, the newer first. On 'B' the second hook has already run when the first
    // removes it, so 'C' (67) reaches only the first. The key release adds nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"second 65", "first 65", "second 66", "first 66", "first 67"}));
    // False, because the first hook already removed it while 'B' was handled.
    EXPECT_FALSE(UnhookThreadKey(second));
    EXPECT_TRUE(UnhookThreadKey(first));
    PostThreadMessage(GetCurrentThreadId(), WM_KEYDOWN, 'D', 0);
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(SetThreadKeyHook(nullptr), 0u);
}

}  // namespace

namespace {

// The mouse hooks see each button press taken from the queue, with the
// window it goes to and where it was, newest hook first; moves and releases
// they do not see, and the press still reaches its window.
TEST(MessageQueue, MouseHooksSeeButtonPressesWithTheirWindowNewestFirst) {
    ResetInput();
    CHandler ha, hb;
    ha.only = hb.only = {WM_LBUTTONDOWN, WM_RBUTTONDOWN};
    HWND a = MakeWindow(&ha, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    // Placed from 200 to 300, clear of the first window, so that a click at 50 and one at 250 each
    // have a single possible target.
    HWND b = MakeWindow(&hb, WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
    std::vector<std::string> seen;
    const UINT_PTR first = SetThreadMouseHook([&](UINT message, HWND target, POINT at) {
        seen.push_back("first " + std::to_string(message) + (target == a ? " a " : target == b ? " b " : " ? ") +
                       std::to_string(at.x));
    });
    const UINT_PTR second = SetThreadMouseHook([&](UINT message, HWND, POINT) {
        seen.push_back("second " + std::to_string(message));
    });
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    InjectMouseMove({50, 50});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InjectMouseMove({250, 50});
    InjectMouseButton(VK_RBUTTON, true);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    // 513 is WM_LBUTTONDOWN and 516 is WM_RBUTTONDOWN. The position is in screen coordinates: 250
    // for b, which would be 50 if counted from the window's own left edge.
    EXPECT_EQ(seen, (std::vector<std::string>{"second 513", "first 513 a 50", "second 516", "first 516 b 250"}));
    EXPECT_EQ(ha.Of(WM_LBUTTONDOWN).size(), 1u) << "the press still reaches its window";
    EXPECT_EQ(hb.Of(WM_RBUTTONDOWN).size(), 1u);
    EXPECT_TRUE(UnhookThreadMouse(second));
    EXPECT_FALSE(UnhookThreadMouse(second));
    EXPECT_TRUE(UnhookThreadMouse(first));
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(seen.size(), 4u) << "a removed hook sees nothing";
    // An empty function is refused with 0, which is never the id of a real hook.
    EXPECT_EQ(SetThreadMouseHook(nullptr), 0u);
    ResetInput();
    DestroyWindow(a);
    DestroyWindow(b);
    Drain();
}

}  // namespace
