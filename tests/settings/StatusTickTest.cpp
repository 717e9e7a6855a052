#include "settings/StatusTick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the timer and upload requests of the tick; an upload may pump
// messages, which the test stands in for with a nested tick.
class CStatusHostDouble final : public IStatusTickHost {
public:
    bool HasCacheManager() override { return cache; }
    bool CacheIndexChanged() override { return changed; }
    void KillStatusTimer() override { ++kills; }
    void ArmStatusTimer(uint32_t ms) override { armed.push_back(ms); }
    bool StartCacheInfoUpload(int which, const SStatusServer& server) override {
        uploads.push_back(std::to_string(which) + " " + server.host + ":" + std::to_string(server.port));
        if (nested) nested();
        return canUpload;
    }
    bool cache = true, changed = false, canUpload = true;
    int kills = 0;
    std::vector<uint32_t> armed;
    std::vector<std::string> uploads;
    std::function<void()> nested;
};

struct StatusTickTest : ::testing::Test {
    uint64_t now = 1'000'000;
    CStatusHostDouble host;
    CStatusTick tick{[this] { return now; }};
    void SetUp() override { tick.SetHost(&host); }
    void Connect(int which, const std::string& hostName, uint16_t port) {
        tick.SetServer(which, {"https", hostName, port, "doc", "cred"});
        tick.EnableCacheInfo(which, true, 10);
    }
};

TEST_F(StatusTickTest, NothingIsDoneWithoutASwitchOrACache) {
    tick.Tick(false);  // no server takes uploads
    EXPECT_EQ(host.kills, 0);
    tick.SetServer(CStatusTick::kPrefetchServer, {});
    tick.EnableCacheInfo(CStatusTick::kPrefetchServer, true);
    tick.Tick(false);  // the prefetch switch without a prefetch host
    EXPECT_EQ(host.kills, 0);
    Connect(CStatusTick::kMainServer, "archive", 443);
    host.cache = false;
    tick.Tick(false);
    tick.Tick(true);
    EXPECT_TRUE(host.uploads.empty());
    // Without a cache the tick must not stay counted as running.
    host.cache = true;
    tick.Tick(false);
    EXPECT_EQ(host.uploads, (std::vector<std::string>{"0 archive:443"}));
}

TEST_F(StatusTickTest, UploadsComeDueByIntervalAndCacheChange) {
    Connect(CStatusTick::kPrefetchServer, "prefetch", 8443);
    tick.Tick(false);  // due at once after connecting
    EXPECT_EQ(host.uploads, (std::vector<std::string>{"1 prefetch:8443"}));
    EXPECT_EQ(tick.SendState(1), CStatusTick::kSendRunning);
    EXPECT_EQ(tick.LastSent(1), now);  // counted from the started upload
    tick.CacheInfoSent(1);

    struct SCase {
        uint64_t advance;
        bool changed;
        size_t uploads;  // total so far
    };
    // A changed cache is reported once more than 10 s passed, an unchanged
    // one once more than 100 s passed.
    const SCase cases[] = {{10'000, true, 1}, {1, true, 2}, {10'001, false, 2}, {90'000, false, 3}};
    for (const SCase& c : cases) {
        now += c.advance;
        host.changed = c.changed;
        tick.Tick(false);
        EXPECT_EQ(host.uploads.size(), c.uploads) << c.advance;
        tick.CacheInfoSent(1);
    }
    // Each tick that found nothing due re-armed timer 1002 for the rest of the wait.
    EXPECT_EQ(host.armed, (std::vector<uint32_t>{CStatusTick::kMinimumWaitMs, 90'000}));
}

TEST_F(StatusTickTest, MainServerTimeCountsFromATickThatStartedNothing) {
    Connect(CStatusTick::kMainServer, "archive", 443);
    tick.Tick(false);
    EXPECT_EQ(tick.LastSent(0), 0u);  // a started upload stores no time
    now += 5000;
    tick.Tick(false);  // the upload still runs: nothing started, the time is stored
    EXPECT_EQ(host.uploads.size(), 1u);
    EXPECT_EQ(tick.LastSent(0), now);
    tick.CacheInfoSent(0);
    host.changed = true;
    now += 10'000;
    tick.Tick(false);
    EXPECT_EQ(host.uploads.size(), 1u);
    now += 1;
    tick.Tick(false);
    EXPECT_EQ(host.uploads.size(), 2u);
}

TEST_F(StatusTickTest, ForcedTickPostsNowAndSkipsWhatCannotBeSent) {
    Connect(CStatusTick::kMainServer, "archive", 443);
    tick.Tick(true);
    tick.Tick(true);  // the first upload still runs
    EXPECT_EQ(host.uploads, (std::vector<std::string>{"0 archive:443"}));
    EXPECT_EQ(tick.LastSent(0), now);  // nothing started: the time is stored
    // An upload that cannot be made leaves the state alone.
    tick.CacheInfoSent(0);
    host.canUpload = false;
    EXPECT_TRUE(tick.SendCacheInfo(CStatusTick::kMainServer));
    EXPECT_EQ(tick.SendState(0), 0);
}

// A post that ends inside its own start (the pump list refuses it, as it
// does for a document whose transfers were stopped) reports its end before
// the start returns: the state must not read running afterwards.
TEST_F(StatusTickTest, APostThatEndsInsideItsStartLeavesTheStateIdle) {
    Connect(CStatusTick::kMainServer, "archive", 443);
    int seenDuringStart = -1;
    host.nested = [&] {
        seenDuringStart = tick.SendState(0);
        tick.CacheInfoSent(0);  // the refused pump's end
    };
    EXPECT_FALSE(tick.SendCacheInfo(CStatusTick::kMainServer));
    EXPECT_EQ(seenDuringStart, CStatusTick::kSendRunning);
    EXPECT_EQ(tick.SendState(0), 0) << "an ended post read as running";
    // The next post is not skipped as a running one.
    EXPECT_FALSE(tick.SendCacheInfo(CStatusTick::kMainServer));
    EXPECT_EQ(host.uploads.size(), 2u);
}

TEST_F(StatusTickTest, MainServerThatIsThePrefetchServerIsCoveredByIt) {
    Connect(CStatusTick::kMainServer, "archive", 443);
    Connect(CStatusTick::kPrefetchServer, "archive", 443);
    tick.Tick(true);
    EXPECT_EQ(host.uploads, (std::vector<std::string>{"1 archive:443"}));
    tick.CacheInfoSent(1);
    // Another port is another server.
    Connect(CStatusTick::kPrefetchServer, "archive", 8443);
    tick.Tick(true);
    EXPECT_EQ(host.uploads.size(), 3u);
}

TEST_F(StatusTickTest, TickArrivingDuringAnUploadReturnsAndTheRunningOneRetries) {
    Connect(CStatusTick::kMainServer, "archive", 443);
    int nestedTicks = 0;
    host.nested = [&] {
        ++nestedTicks;
        tick.Tick(true);  // pumped inside the upload: returns at once
    };
    tick.Tick(true);
    EXPECT_EQ(nestedTicks, 1);
    EXPECT_EQ(host.uploads.size(), 1u);
    EXPECT_EQ(host.armed, (std::vector<uint32_t>{CStatusTick::kRetryMs}));
    // The counter is back to 0: the next tick runs.
    host.nested = nullptr;
    tick.CacheInfoSent(0);
    tick.Tick(true);
    EXPECT_EQ(host.uploads.size(), 2u);
}

}  // namespace
