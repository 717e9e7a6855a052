// The interface thread's wait for the archive's stream after its server data
// was read: how it ends, and that it sleeps between its looks rather than
// spinning on messages it leaves for later.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <vector>

#include "app/program/ProgramStream.h"
#include "platform/MessageQueue.h"
#include "stream/StreamScheduler.h"

namespace {

struct SWaitCase {
    const char* name;
    std::vector<int32_t> states;  // what each look sees; the last one stays
    bool up;
    size_t looks;
};

TEST(ProgramStreamWait, TheWaitEndsWhenTheStreamIsUpHasFailedOrTheTimeIsOver) {
    using S = CStreamScheduler;
    const SWaitCase cases[] = {
        {"up after two connecting steps", {S::kConnectingControl, S::kConnectingData, S::kConnected}, true, 3},
        {"failed while connecting", {S::kConnectingControl, S::kFailed}, false, 2},
        {"no connection at all", {-1}, false, 1},
        {"idle", {S::kIdle}, false, 1},
    };
    for (const SWaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t looks = 0, pumps = 0;
        const bool up = CProgramStream::WaitUntilUp(
            [&] { return c.states[std::min(looks++, c.states.size() - 1)]; }, 60000, [&] { ++pumps; });
        EXPECT_EQ(up, c.up);
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(pumps, c.looks - 1) << "one round of pumping between two looks";
    }
}

// A message outside the application's range waits in the queue for the
// wait's end; it must not make each round return at once (the wait then
// took a whole core from the threads opening the stream).
TEST(ProgramStreamWait, AConnectingStreamIsWaitedForInSleepsWhileOtherMessagesWaitInTheQueue) {
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 7, 0, 0));
    ASSERT_TRUE(PostThreadMessage(self, 0x8000 + 5, 0, 0));
    constexpr uint32_t kLimitMs = 40;
    size_t looks = 0;
    const bool up = CProgramStream::WaitUntilUp(
        [&] {
            ++looks;
            return int32_t(CStreamScheduler::kConnectingControl);
        },
        kLimitMs, CProgramStream::PumpWhileWaiting);
    EXPECT_FALSE(up);
    // Each round sleeps at least a millisecond: at most one look a
    // millisecond, and the last look after the limit.
    EXPECT_LE(looks, size_t(kLimitMs) + 2);
    EXPECT_GE(looks, 2u);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0x8000, 0xFFFF, PM_REMOVE)) << "the application's message was handled";
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE)) << "the other message waits";
}

}  // namespace
