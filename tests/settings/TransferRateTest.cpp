#include <gtest/gtest.h>

#include <vector>

#include "settings/TransferRate.h"

namespace {

struct TransferRateTest : ::testing::Test {
    uint64_t now = 5000;
    std::vector<uint32_t> announced;
    CTransferRateHistory history{[this] { return now; }};
    void SetUp() override {
        history.SetAnnounce([this](uint32_t size) { announced.push_back(size); });
    }
};

TEST_F(TransferRateTest, UnknownRateFallsBackToTheConnectionKind) {
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 32768u);
    history.SetFastConnection(true, true);
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, true), 262144u);
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 32768u);
    EXPECT_EQ(history.GetPacketSize(40000, 30000, false), 30000u);  // a minimum above the maximum
    EXPECT_EQ(history.GetPacketSize(50000, 1u << 30, false), 50000u);
}

TEST_F(TransferRateTest, BytesSpreadOverTheBucketsOfTheirDuration) {
    // 1000 ms: eleven buckets of 10000 bytes; the newest ten make 100000 B/s.
    history.AddTransferredBytes(110000, 1000);
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 150000u);
    // The best recent second counts while it is within the last three.
    now += 2000;
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 150000u);
    // 12.8 s later the history is empty.
    now += 12800;
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 32768u);
}

TEST_F(TransferRateTest, RequestSizeIsAnnouncedAtMostOncePerSecond) {
    history.GetPacketSize(0, 1u << 30, false);
    history.AddTransferredBytes(110000, 1000);
    history.GetPacketSize(0, 1u << 30, false);  // changed, but within a second
    now += 1001;
    history.GetPacketSize(0, 1u << 30, false);
    history.GetPacketSize(0, 1u << 30, true);  // stream sizes are never announced
    EXPECT_EQ(announced, (std::vector<uint32_t>{32768u, 150000u}));
    history.SetFixedPacketSize(70000);
    EXPECT_EQ(history.GetPacketSize(0, 1u << 30, false), 70000u);
}

}  // namespace
