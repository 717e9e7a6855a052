/*
 * Sets a thread that owns a window against a worker that holds or signals a sync object, and
 * checks what LockPumping lets through while it waits. One helper plays the same scenario for a
 * mutex, an event and a semaphore; the critical section and the wait made by a worker have tests
 * of their own, and the last test checks timeouts, ownership and counts without a window. The
 * windowed tests install the pump before the worker starts and remove it before the window is
 * destroyed.
 */
#include "platform/SyncObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "TestWindows.h"
#include "platform/MessageQueue.h"

using namespace qvtest;

namespace {

// A worker takes the object, then sends to a window of the pumping thread
// while that thread waits for the same object: the send is served by the
// wait's pump passes, a click queued before stays queued, and WM_QUIT posted
// by the send's handler reaches the outer loop afterwards.
void WorkerSendsWhileTheUiThreadWaits(CSyncObject& object, const std::function<void()>& take,
                                      const std::function<void()>& release) {
    CHandler h;
    std::atomic<int> served{0};
    std::atomic<bool> clicked{false};
    // The click only sets a flag and falls through to DefWindowProc. The send is answered with 5,
    // which is what SendMessage returns on the worker.
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg == WM_LBUTTONDOWN) clicked = true;
        if (msg != WM_APP + 7) return false;
        ++served;
        PostQuitMessage(23);
        r = 5;
        return true;
    };
    HWND w = MakeWindow(&h, WS_POPUP);
    InstallLockPump();
    PostMessage(w, WM_LBUTTONDOWN, 0, 0);
    std::promise<void> holding;
    std::thread worker([&] {
        take();
        holding.set_value();
        EXPECT_EQ(SendMessage(w, WM_APP + 7, 0, 0), 5);
        release();
    });
    // Until take() has run, LockPumping could find the object free and return without having
    // waited at all.
    holding.get_future().wait();
    LockPumping(object);
    worker.join();
    EXPECT_EQ(served.load(), 1);
    EXPECT_FALSE(clicked.load());
    object.Unlock();
    MSG m;
    // GetMessage reports WM_QUIT only when no posted message is left, so the click comes out first
    // with 1, then the quit with 0 and its exit code 23 in wParam.
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
    DispatchMessage(&m);
    EXPECT_TRUE(clicked.load());
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 23u);
    UninstallLockPump();
    DestroyWindow(w);
}

}  // namespace

TEST(SyncObjects, MutexWaitServesTheHoldersSend) {
    CMutex mutex;
    WorkerSendsWhileTheUiThreadWaits(
        mutex, [&] { mutex.Lock(); }, [&] { mutex.Unlock(); });
}

TEST(SyncObjects, EventAndSemaphoreWaitsServeSends) {
    CEvent event(false, false);
    // The event starts unsignalled, so there is nothing to take: the wait blocks until the worker
    // sets the event after its send.
    WorkerSendsWhileTheUiThreadWaits(
        event, [] {}, [&] { event.SetEvent(); });
    // The count goes from 0 to 1 when the worker releases, back to 0 when the wait ends, and to 1
    // again by the helper's closing Unlock, so it stays within the maximum.
    CSemaphore semaphore(0, 1);
    WorkerSendsWhileTheUiThreadWaits(
        semaphore, [] {}, [&] { semaphore.Unlock(); });
}

TEST(SyncObjects, CriticalSectionIsPumpedForToo) {
    // Entering it blocking would deadlock: the holder sends to this thread.
    CCriticalSection section;
    CHandler h;
    std::atomic<int> served{0};
    // The && stops at the comparison for other messages, so served counts just this one and the
    // rest go on to DefWindowProc.
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_APP + 9 && ++served; };
    HWND w = MakeWindow(&h, WS_POPUP);
    InstallLockPump();
    std::promise<void> holding;
    std::thread worker([&] {
        section.Lock();
        holding.set_value();
        SendMessage(w, WM_APP + 9, 0, 0);
        section.Unlock();
    });
    holding.get_future().wait();
    LockPumping(section);
    worker.join();
    section.Unlock();
    EXPECT_EQ(served.load(), 1);
    UninstallLockPump();
    DestroyWindow(w);
}

TEST(SyncObjects, WorkersWaitPlainlyAndNeverPump) {
    CMutex mutex;
    CHandler h;
    std::atomic<int> served{0};
    h.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) { return msg == WM_APP + 3 && ++served; };
    HWND w = MakeWindow(&h, WS_POPUP);
    InstallLockPump();
    // Queued before the worker waits, so a pump pass that dispatched posted messages would show up
    // in served.
    PostMessage(w, WM_APP + 3, 0, 0);
    mutex.Lock();
    std::promise<void> waiting;
    std::thread worker([&] {
        waiting.set_value();
        LockPumping(mutex);
        mutex.Unlock();
    });
    waiting.get_future().wait();
    mutex.Unlock();
    worker.join();
    EXPECT_EQ(served.load(), 0);
    MSG m;
    // Finding the message still queued shows that it was not removed and lost either.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 3));
    UninstallLockPump();
    DestroyWindow(w);
}

TEST(SyncObjects, TimedLocks) {
    CMutex mutex;
    ASSERT_TRUE(mutex.Lock(0));
    EXPECT_TRUE(mutex.Lock(0));  // re-entrant on its thread
    std::thread([&] {
        EXPECT_FALSE(mutex.Lock(1));
        EXPECT_FALSE(mutex.Unlock());  // not the holder
    }).join();
    // Two successful locks need two unlocks; the third finds the mutex no longer held and fails.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
    // Two mutexes of one name are one lock.
    CMutex a(true, "Local\\\\QVTEST"), b(false, "Local\\\\QVTEST");
    std::thread([&] { EXPECT_FALSE(b.Lock(1)); }).join();
    a.Unlock();
    std::thread([&] {
        EXPECT_TRUE(b.Lock(0));
        b.Unlock();
    }).join();

    // One successful wait uses up the auto-reset event, while the manual one stays signalled until
    // ResetEvent.
    CEvent autoReset(true, false), manual(true, true);
    EXPECT_TRUE(autoReset.Lock(0));
    EXPECT_FALSE(autoReset.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(1));

    // From 2 of 2, a release is refused, two locks bring the count to 0, the third times out, and
    // one release leaves 1.
    CSemaphore semaphore(2, 2);
    EXPECT_FALSE(semaphore.Unlock());  // at its maximum
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(1));
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_EQ(semaphore.Count(), 1);
}
