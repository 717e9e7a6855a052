/*
 * Runs CWorkTask directly, with two probe functions that record what a task hands to its work. A
 * plain task passes a pointer to its cancel flag, a yieldable one a pointer to its state; both
 * pass the caller's data pointer on and keep the returned bool as the result.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "settings/WorkTask.h"

namespace {

struct SWorkProbe {
    int runs = 0;
    bool sawCancel = false;
    int32_t sawState = -1;
};

bool PlainWork(void* data, const std::atomic<bool>* cancelFlag) {
    auto* probe = static_cast<SWorkProbe*>(data);
    ++probe->runs;
    probe->sawCancel = cancelFlag->load();
    return true;
}

bool ObjectWork(void* data, const std::atomic<int32_t>* state) {
    auto* probe = static_cast<SWorkProbe*>(data);
    ++probe->runs;
    probe->sawState = state->load();
    return false;
}

TEST(WorkTask, RunsItsFunctionAndPassesCancelAndState) {
    SWorkProbe plain;
    CWorkTask task(100, 7, &PlainWork, &plain);
    EXPECT_FALSE(task.CanYield());
    task.Run();
    EXPECT_EQ(plain.runs, 1);
    EXPECT_FALSE(plain.sawCancel);
    EXPECT_TRUE(task.GetResult());
    // A cancelled work task's function sees its cancel flag set.
    task.Cancel();
    EXPECT_EQ(task.GetPriority(), kCancelledTaskPriority);
    EXPECT_TRUE(task.IsCancelled());
    // Run still calls the function of a cancelled task; stopping early is up to the function.
    task.Run();
    EXPECT_TRUE(plain.sawCancel);

    SWorkProbe object;
    CWorkTask yieldable(300, 7, &ObjectWork, &object, true);
    EXPECT_TRUE(yieldable.CanYield());
    EXPECT_EQ(yieldable.GetOwner(), 7);
    // The request has to come before Run, because the probe looks at the state just once.
    yieldable.RequestYieldForTest();
    yieldable.Run();
    EXPECT_EQ(object.sawState, kTaskYieldRequested);
    EXPECT_FALSE(yieldable.GetResult());
    yieldable.Cancel();
    yieldable.Run();
    EXPECT_EQ(object.sawState, kTaskCancelled);
}

}  // namespace
