// The program window's tasks and the pump pass of a lock the interface
// thread waits for: a tile that draws holds its buffer lock and may wait for
// another lock meanwhile; a task run from that wait (a re-hang of arrived
// series) would drop the panel whose tile is still drawing, and its tear-down
// would wait for a worker that waits for the held lock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/program/ProgramWindow.h"
#include "platform/MessageQueue.h"
#include "platform/Sync.h"

namespace {

constexpr UINT kWindowTestMessage = WM_APP + 17;

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.onMessage = [this](UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == kWindowTestMessage && onTestMessage) onTestMessage();
            return 0;
        };
        ASSERT_TRUE(m_window.Create());
        InstallLockPump();
    }
    void TearDown() override {
        UninstallLockPump();
        m_window.Destroy();
    }
    // Runs the outer loop until `done`, or a bounded number of turns.
    static void RunUntil(const std::function<bool()>& done) {
        int turns = 0;
        RunModalLoop([&] { return !done() && ++turns < 1000; });
    }

    CProgramWindow m_window;
    std::function<void()> onTestMessage;
};

TEST_F(ProgramWindowTest, TasksPostedBeforeALockWaitRunFromTheOuterLoopInOrder) {
    CCriticalSection tileSection, awaited;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        awaited.Lock();
        held = true;
        while (!release) std::this_thread::yield();
        awaited.Unlock();
    });
    while (!held) std::this_thread::yield();
    bool drawing = false;
    std::vector<int> ran;
    int ranWhileDrawing = 0;
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(m_window.Post([&, i] {
            ran.push_back(i);
            if (drawing) ++ranWhileDrawing;
        }));
    // Application messages are handled at the end of the pass, after the
    // task messages: the holder lets go then.
    onTestMessage = [&] { release = true; };
    PostMessage(m_window.GetSafeHwnd(), kWindowTestMessage, 0, 0);
    // As a tile's draw: its own section held, then a wait for another lock.
    LockSectionPumping(tileSection);
    drawing = true;
    LockSectionPumping(awaited);
    awaited.Unlock();
    drawing = false;
    tileSection.Unlock();
    holder.join();
    EXPECT_EQ(ranWhileDrawing, 0);
    EXPECT_TRUE(ran.empty());
    RunUntil([&] { return ran.size() >= 2; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranWhileDrawing, 0);
}

// A dialog that a worker's request opens inside such a pass is answered by
// tasks: its own loop runs them.
TEST_F(ProgramWindowTest, ADialogOpenedInsideALockWaitStillGetsItsTasks) {
    bool answered = false;
    bool dialogEnded = false;
    ASSERT_TRUE(m_window.Post([&] { answered = true; }));
    onTestMessage = [&] {
        RunUntil([&] { return answered; });
        dialogEnded = answered;
    };
    PostMessage(m_window.GetSafeHwnd(), kWindowTestMessage, 0, 0);
    RunLockPumpPass();
    EXPECT_TRUE(dialogEnded);
    EXPECT_FALSE(InLockPumpPass());
}

// A task that came inside a pass is back on the outer loop's next turns,
// not after some time: with the clock standing still (as in a test that
// drives it) it still runs, once.
TEST_F(ProgramWindowTest, ATaskThatCameInsideALockWaitRunsOnTheOuterLoopWithoutTheClockMoving) {
    SetDrivenClock(true);
    int ran = 0;
    ASSERT_TRUE(m_window.Post([&] { ++ran; }));
    RunLockPumpPass();
    EXPECT_EQ(ran, 0) << "the task ran inside the pass";
    for (int turn = 0; turn < 50; ++turn) {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    SetDrivenClock(false);
    EXPECT_EQ(ran, 1);
}

// Outside a pass a task runs on its message at once.
TEST_F(ProgramWindowTest, ATaskOutsideALockWaitRunsOnItsMessage) {
    bool ran = false;
    ASSERT_TRUE(m_window.Post([&] { ran = true; }));
    PumpMessages(WM_APP, 0xFFFF);
    EXPECT_TRUE(ran);
}

}  // namespace
