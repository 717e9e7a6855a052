// The plug-in API's tasks on a scheduler of their own: a task runs once
// with its data, a stop before it runs frees it unrun, a stop while it runs
// reaches its stop flag or state word, a finished task's handle is gone,
// and the tasks end before the plug-ins go. Waits are on the tasks' own
// signals and on EndPluginTasks, never on time.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/Scheduler.h"

namespace {

class PluginApiTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.taskScheduler = [this] { return &scheduler; };
        CPluginList::SetCurrent(&list);
    }
    void TearDown() override {
        EndPluginTasks();
        CPluginList::SetCurrent(nullptr);
    }
    CScheduler scheduler{12, 2, 2, 0, false};
    CPluginList list;
};

struct SRun {
    std::atomic<int> runs{0};
    std::promise<void> started;
    std::atomic<bool> sawStop{false};
    std::atomic<int32_t> sawState{-1};
};

bool Once(void* data, const std::atomic<bool>*) {
    static_cast<SRun*>(data)->runs.fetch_add(1);
    return true;
}

// Runs until it is stopped, then tells what it saw.
bool UntilStopped(void* data, const std::atomic<bool>* stop) {
    auto* run = static_cast<SRun*>(data);
    run->runs.fetch_add(1);
    run->started.set_value();
    while (!stop->load()) std::this_thread::yield();
    run->sawStop = true;
    return true;
}

bool UntilCancelled(void* data, const std::atomic<int32_t>& state) {
    auto* run = static_cast<SRun*>(data);
    run->runs.fetch_add(1);
    run->started.set_value();
    while (state.load() != 2) std::this_thread::yield();
    run->sawState = state.load();
    return false;
}

TEST_F(PluginApiTasksTest, ANullFunctionStartsNothing) {
    EXPECT_EQ(QVStartTask(nullptr, 500, nullptr), nullptr);
    EXPECT_EQ(QVStartTaskEx(nullptr, 500, nullptr), nullptr);
    EXPECT_EQ(PluginTaskCount(), 0u);
    EXPECT_EQ(QVStopTask(nullptr), 0);
}

TEST_F(PluginApiTasksTest, ATaskRunsOnceAndItsHandleEndsWithIt) {
    SRun run;
    void* task = QVStartTask(Once, 500, &run);
    ASSERT_NE(task, nullptr);
    EndPluginTasks();  // waits until it is gone
    EXPECT_EQ(run.runs.load(), 1);
    EXPECT_EQ(PluginTaskCount(), 0u);
    // A stop on the finished task's handle, or on a made-up one, does nothing.
    EXPECT_EQ(QVStopTask(task), 1);
    int bogus = 0;
    EXPECT_EQ(QVStopTask(&bogus), 1);
    EXPECT_EQ(run.runs.load(), 1);
}

TEST_F(PluginApiTasksTest, AStopBeforeItRunsFreesTheTaskUnrun) {
    SRun run;
    scheduler.Pause();
    void* parked = QVStartTask(Once, 500, &run);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(PluginTaskCount(), 1u);
    EXPECT_EQ(QVStopTask(parked), 1);
    EXPECT_EQ(PluginTaskCount(), 0u) << "freed at the stop";
    // A queued one, behind dispatching held.
    scheduler.Resume();
    scheduler.HoldDispatch(false);
    void* queued = QVStartTaskEx([](void* data, const std::atomic<int32_t>&) { return Once(data, nullptr); }, 500, &run);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(PluginTaskCount(), 1u);
    EXPECT_EQ(QVStopTask(queued), 1);
    EXPECT_EQ(PluginTaskCount(), 0u);
    scheduler.HoldDispatch(true);
    EndPluginTasks();
    EXPECT_EQ(run.runs.load(), 0) << "neither function ran";
}

TEST_F(PluginApiTasksTest, AStopReachesARunningTasksFlagOrState) {
    SRun plain, object;
    std::future<void> plainStarted = plain.started.get_future(), objectStarted = object.started.get_future();
    void* a = QVStartTask(UntilStopped, 500, &plain);
    void* b = QVStartTaskEx(UntilCancelled, 500, &object);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    plainStarted.wait();
    objectStarted.wait();
    EXPECT_EQ(QVStopTask(a), 1);
    EXPECT_EQ(QVStopTask(b), 1);
    EndPluginTasks();
    EXPECT_TRUE(plain.sawStop.load());
    EXPECT_EQ(object.sawState.load(), 2);
    EXPECT_EQ(plain.runs.load() + object.runs.load(), 2);
}

TEST_F(PluginApiTasksTest, TheTasksEndBeforeThePluginsGo) {
    list.SetDebugPaths({QV_TEST_PLUGIN_DEBUG});
    ASSERT_TRUE(list.LoadDebugPlugins());
    const std::string file = list.Plugins().front()->FileName();
    // Unloading one plug-in by its file, then all: each stops the running
    // task and waits for it.
    for (bool one : {true, false}) {
        SRun run;
        std::future<void> started = run.started.get_future();
        ASSERT_NE(QVStartTask(UntilStopped, 500, &run), nullptr);
        started.wait();
        if (one) list.UnloadByName(file);
        else list.UnloadAll();
        EXPECT_TRUE(run.sawStop.load()) << one;
        EXPECT_EQ(PluginTaskCount(), 0u) << one;
    }
    EXPECT_TRUE(list.Plugins().empty());
}

// A stopped task that sends to a window of the waiting thread before it
// returns is answered: the wait serves the send.
TEST_F(PluginApiTasksTest, TheEndServesWhatAStoppedTaskSendsToItsThread) {
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return msg == WM_USER + 1 ? 7 : DefWindowProc(hwnd, msg, wParam, lParam);
    };
    wc.lpszClassName = "QVTaskTestWindow";
    RegisterClass(&wc);
    struct SSender {
        HWND window = nullptr;
        std::promise<void> started;
        std::atomic<LRESULT> answer{0};
    } sender;
    sender.window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    ASSERT_NE(sender.window, nullptr);
    std::future<void> started = sender.started.get_future();
    const QVTaskFn sendsWhenStopped = [](void* data, const std::atomic<bool>* stop) {
        auto* s = static_cast<SSender*>(data);
        s->started.set_value();
        while (!stop->load()) std::this_thread::yield();
        s->answer = SendMessage(s->window, WM_USER + 1, 0, 0);
        return true;
    };
    ASSERT_NE(QVStartTask(sendsWhenStopped, 500, &sender), nullptr);
    started.wait();
    EndPluginTasks();
    EXPECT_EQ(sender.answer.load(), 7);
    DestroyWindow(sender.window);
    UnregisterClass("QVTaskTestWindow");
}

TEST_F(PluginApiTasksTest, TasksStartFromAnyThread) {
    SRun run;
    void* task = nullptr;
    std::thread([&] { task = QVStartTask(Once, 500, &run); }).join();
    EXPECT_NE(task, nullptr);
    EndPluginTasks();
    EXPECT_EQ(run.runs.load(), 1);
}

}  // namespace
