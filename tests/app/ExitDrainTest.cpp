#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../platform/TestWindows.h"
#include "app/shell/ExitDrain.h"
#include "platform/MessageQueue.h"
#include "settings/Scheduler.h"

namespace {

// Runs until released (or cancelled).
class CHeldTask : public CSchedulableTask {
public:
    CHeldTask(std::atomic<bool>& release, std::atomic<bool>& started)
        : CSchedulableTask(300, 0), m_release(release), m_started(started) {}
    void Run() override {
        m_started = true;
        while (!m_release.load()) std::this_thread::yield();
    }

private:
    std::atomic<bool>& m_release;
    std::atomic<bool>& m_started;
};

constexpr UINT kResult = 0x0401;  // a worker's result, posted to the window (dispatched at once)

struct ExitDrainTest : ::testing::Test {
    void SetUp() override {
        handler.only = {WM_KEYDOWN, WM_LBUTTONDOWN, kResult};
        window = qvtest::MakeWindow(&handler);
    }
    void TearDown() override {
        release = true;
        qvtest::DestroyTestWindows({window});
    }
    void StartTask() {
        scheduler.Add(new CHeldTask(release, started));
        while (!started.load()) std::this_thread::yield();
    }
    qvtest::CHandler handler;
    HWND window = nullptr;
    std::atomic<bool> release{false}, started{false};
    CScheduler scheduler{12, 1, 1, 0, false};
};

TEST_F(ExitDrainTest, InputArrivingWhileTasksEndIsNeverDispatchedButTheirResultsAre) {
    StartTask();
    // The user presses a key and clicks while the last task ends; its result
    // arrives and, handled, lets the task go. Only the result is dispatched.
    handler.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg != kResult) return false;
        PostMessage(h, WM_KEYDOWN, 'Q', 0);
        PostMessage(h, WM_LBUTTONDOWN, 0, 0);
        release = true;
        return true;
    };
    PostMessage(window, WM_KEYDOWN, 'A', 0);
    PostMessage(window, kResult, 0, 0);
    std::vector<std::string> logged;
    SExitWaits waits;
    waits.log = [&](const std::string& line) { logged.push_back(line); };
    EXPECT_TRUE(DrainSchedulers(waits, {{"image", &scheduler}}));
    EXPECT_EQ(scheduler.Count(kTaskMaskAll, -1), 0);
    EXPECT_TRUE(logged.empty());
    // What the drain's last turn left is dropped by the next wait's first.
    EXPECT_FALSE(DropPendingInput());
    EXPECT_EQ(handler.Messages(), std::vector<UINT>{kResult});
}

TEST_F(ExitDrainTest, AWaitThatNeverEndsGivesUpAfterItsBoundAndSaysWhatStillRan) {
    StartTask();
    uint64_t now = 5000;
    int turns = 0;
    std::vector<std::string> logged;
    SExitWaits waits;
    waits.clock = [&] { return now; };
    waits.turn = [&] {
        ++turns;
        now += 1000;
    };
    waits.log = [&](const std::string& line) { logged.push_back(line); };
    CScheduler idle{13, 1, 1, 0, false};
    EXPECT_FALSE(DrainSchedulers(waits, {{"HTTP", &idle}, {"image", &scheduler}, {"download", nullptr}}));
    EXPECT_EQ(turns, 30);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "exit: scheduler tasks still busy after 30 s: HTTP 0, image 1");

    // A state that changes within the bound ends the wait at once, quietly.
    logged.clear();
    turns = 0;
    int busyFor = 3;
    EXPECT_TRUE(WaitWhileBusy(waits, "cache-state upload", [&] { return busyFor-- > 0; }));
    EXPECT_EQ(turns, 3);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ExitDrainTest, AQuitAskedDuringTheWaitStaysQueued) {
    PostMessage(window, WM_KEYDOWN, 'A', 0);
    PostQuitMessage(3);
    ExitWaitTurn();
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_TRUE(handler.Messages().empty());
}

}  // namespace
