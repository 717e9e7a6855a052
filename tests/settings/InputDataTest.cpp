/*
 * Checks the observable values behind the settings: a source holds a value, holders bind to it,
 * and a change calls back the holders other than the one that wrote it. The recorders are plain
 * callbacks that collect ids or count calls, so a test can tell silence from a notice. Writes from
 * another thread go through a bridge whose queue the test empties by hand, which makes delivery
 * repeatable. The last test covers the numeric source, which limits what is written before it
 * compares.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/InputData.h"

namespace {

struct CInputRecorder : IInputDataCallback {
    std::vector<uint32_t> ids;
    void OnInputDataChanged(uint32_t id) override { ids.push_back(id); }
};

TEST(InputData, OnlyRealChangesAreToldAndNeverToTheWriter) {
    // The top bit of the constructor's id is not part of the id: 0x80000007 is read back, and told
    // to holders, as 7.
    SInputData<std::string> value(0x80000007u, "a");
    EXPECT_EQ(value.GetId(), 7u);
    CInputRecorder first, second;
    SDataInputHolder<std::string> h1(&first), h2(&second);
    h1.SetSource(&value);
    h2.SetSource(&value);
    h1.Set("b");
    EXPECT_TRUE(first.ids.empty());
    EXPECT_EQ(second.ids, std::vector<uint32_t>{7});
    h1.Set("b");  // equal: nobody
    value.SetValue("b", nullptr);
    EXPECT_EQ(second.ids.size(), 1u);
    // Nobody counts as the writer here, so even h1, silent until now, is told; the extra bit in
    // the id tells this notice from a change of value.
    value.SetEnabled(false);
    EXPECT_EQ(first.ids, std::vector<uint32_t>{7 | kInputDataEnabledBit});
    EXPECT_FALSE(value.IsEnabled());
}

TEST(InputData, HoldFlagBatchesAndDestructionUnbindsHolders) {
    CInputRecorder recorder;
    SDataInputHolder<int> holder(&recorder);
    {
        SInputData<int> value(3, 0);
        holder.SetSource(&value);
        value.SetHold(true);
        value.SetValue(5, nullptr);
        EXPECT_TRUE(recorder.ids.empty());
        value.SetHold(false);
        // Releasing the hold and notifying together give exactly one notice for the write made
        // while held.
        value.Notify(nullptr, false);
        EXPECT_EQ(recorder.ids, std::vector<uint32_t>{3});
    }
    EXPECT_EQ(holder.GetSource(), nullptr);
    holder.Set(9);  // no source: nothing happens
}

TEST(InputData, AHolderMayLeaveWhileTold) {
    SInputData<int> value(1, 0);
    struct CLeaver : IInputDataCallback {
        SDataInputHolder<int>* self = nullptr;
        int told = 0;
        void OnInputDataChanged(uint32_t) override {
            ++told;
            // Unbinds in the middle of the notification, so the walk over the holders must survive
            // losing the one it is calling and still reach the next.
            self->SetSource(nullptr);
        }
    } leaver;
    CInputRecorder after;
    SDataInputHolder<int> h1(&leaver), h2(&after);
    leaver.self = &h1;
    h1.SetSource(&value);
    h2.SetSource(&value);
    value.SetValue(1, nullptr);
    EXPECT_EQ(leaver.told, 1);
    EXPECT_EQ(after.ids.size(), 1u);
    EXPECT_EQ(value.HolderCount(), 1u);
}

// A bridge whose "user-interface thread" is the test's thread: tasks wait in
// a queue until the test runs them.
struct CQueueBridge : IInputDataThreadBridge {
    std::thread::id ui = std::this_thread::get_id();
    std::mutex lock;
    std::deque<std::function<void()>> tasks;
    bool IsUIThread() override { return std::this_thread::get_id() == ui; }
    void PostToUIThread(std::function<void()> task) override {
        std::lock_guard g(lock);
        tasks.push_back(std::move(task));
    }
    size_t RunAll() {
        size_t n = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard g(lock);
                if (tasks.empty()) return n;
                // The task is taken out under the lock but run after it is released; the mutex is
                // not recursive, so a task that posts another would otherwise block itself.
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
            ++n;
        }
    }
};

TEST(InputData, WritesFromAWorkerReachHoldersOnTheUserInterfaceThread) {
    CQueueBridge bridge;
    SetInputDataThreadBridge(&bridge);
    struct CThreadRecorder : IInputDataCallback {
        std::vector<std::thread::id> threads;
        SInputData<int>* value = nullptr;
        std::vector<int> seen;
        void OnInputDataChanged(uint32_t) override {
            threads.push_back(std::this_thread::get_id());
            seen.push_back(value->GetValue());
        }
    } recorder;
    auto value = std::make_unique<SInputData<int>>(4, 0);
    recorder.value = value.get();
    SDataInputHolder<int> holder(&recorder);
    holder.SetSource(value.get());
    std::thread worker([&] {
        for (int i = 1; i <= 100; ++i) value->SetValue(i, nullptr);
    });
    worker.join();
    EXPECT_TRUE(recorder.threads.empty());  // nothing told on the worker
    EXPECT_EQ(bridge.RunAll(), 100u);
    ASSERT_EQ(recorder.threads.size(), 100u);
    for (auto id : recorder.threads) EXPECT_EQ(id, bridge.ui);
    EXPECT_EQ(recorder.seen.back(), 100);
    // A value destroyed before its notice arrives tells nobody.
    std::thread late([&] { value->SetValue(-5, nullptr); });
    late.join();
    // The notice for -5 is still queued when its value dies. The task runs, so RunAll counts 1,
    // but the recorder stays at 100 calls.
    value.reset();
    EXPECT_EQ(bridge.RunAll(), 1u);
    EXPECT_EQ(recorder.threads.size(), 100u);
    // The bridge is a local object, so it has to be taken out before the test returns.
    SetInputDataThreadBridge(nullptr);
}

}  // namespace

#include <cmath>

#include "settings/NumericInputData.h"

TEST(NumericInputData, ClampsEveryWriteAndDerivesSteps) {
    // The start value 150 is limited to 100, while Initial() keeps 150. With a range of 100 the
    // steps are 0.5 and 2.5, a 200th and a 40th of it.
    SNumericInputData value(5, 150, 0, 100, 0, 0, 0);
    EXPECT_EQ(value.GetValue(), 100);
    EXPECT_EQ(value.Initial(), 150);
    EXPECT_EQ(value.SmallStep(), 0.5);
    EXPECT_EQ(value.BigStep(), 2.5);
    struct : IInputDataCallback {
        int told = 0;
        void OnInputDataChanged(uint32_t) override { ++told; }
    } other;
    SDataInputHolder<double> writer, watcher(&other);
    writer.SetSource(&value);
    watcher.SetSource(&value);
    writer.Set(-3);
    EXPECT_EQ(value.GetValue(), 0);
    EXPECT_EQ(other.told, 1);
    // -7 is limited to 0, which the value already is, so the watcher hears nothing.
    writer.Set(-7);
    EXPECT_EQ(other.told, 1);
    value.SetHold(true);
    // A hold silences the notice but not the limit: 1e9 is still stored as 100.
    value.SetValue(1e9, nullptr);
    EXPECT_EQ(value.GetValue(), 100);
    EXPECT_EQ(other.told, 1);
    SNumericInputData flat(1, 3, 2, 2, 0, 0, 0);
    EXPECT_EQ(flat.SmallStep(), 0);
    EXPECT_EQ(flat.BigStep(), 0);
    flat.SetValue(-1, nullptr);
    EXPECT_EQ(flat.GetValue(), 2);
    // NaN passes through the limits unchanged.
    SNumericInputData lut(20001, std::nan(""), -1e6, 1e6, 0, 0, 0);
    EXPECT_TRUE(std::isnan(lut.GetValue()));
}
