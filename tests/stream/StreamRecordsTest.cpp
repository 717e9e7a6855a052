// The data records of the websocket stream: fields, the optional last ack,
// and records whose values do not fit, which are dropped whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/StreamRecords.h"

namespace {

struct SRecordCase {
    const char* name;
    std::string text;
    size_t records;
    uint32_t dropped;
    uint64_t sum;
    std::string ack;
};

class StreamRecordsTest : public ::testing::TestWithParam<SRecordCase> {};

TEST_P(StreamRecordsTest, ParsesAsTheServerSendsThem) {
    const SRecordCase& c = GetParam();
    SRecordBatch batch;
    ParseDataRecords(c.text, batch);
    EXPECT_EQ(batch.records.size(), c.records);
    EXPECT_EQ(batch.dropped, c.dropped);
    EXPECT_EQ(batch.sum, c.sum);
    EXPECT_EQ(batch.ack, c.ack);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StreamRecordsTest,
    ::testing::Values(
        SRecordCase{"TwoRecords", "R5;0;40000;0;16384;a1;R5;1;9000;0;9000;b7;", 2, 0, 25384, "a1b7"},
        SRecordCase{"LastAckMissing", "R5;0;40000;0;16384;a1;R5;1;9000;0;9000", 2, 0, 25384, "a1"},
        SRecordCase{"LastAckAndSeparatorMissing", "R5;0;40000;0;16384", 1, 0, 16384, ""},
        SRecordCase{"EmptyAck", "R5;0;10;0;10;;", 1, 0, 10, ""},
        SRecordCase{"SlotOutsideTheTable", "R5;128;10;0;10;x;R5;1;10;0;10;y;", 1, 1, 10, "y"},
        SRecordCase{"BlockPastTheTotal", "R5;0;100;90;20;x;", 0, 1, 0, ""},
        SRecordCase{"OffsetPastTheTotal", "R5;0;100;200;0;x;", 0, 1, 0, ""},
        SRecordCase{"TotalBeyondFourGiB", "R5;0;4294967296;0;10;x;", 0, 1, 0, ""},
        SRecordCase{"NegativeOffset", "R5;0;100;-1;10;x;", 0, 1, 0, ""},
        SRecordCase{"NumberBeyond64Bits", "R5;0;99999999999999999999999;0;10;x;", 0, 1, 0, ""},
        SRecordCase{"FieldsMissing", "R5;0;100", 0, 1, 0, ""},
        SRecordCase{"NoRecords", "", 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamBlocksTest, BlocksFollowTheRecordsOnlyWhenTheLengthsAddUpExactly) {
    SRecordBatch batch;
    ParseDataRecords("R2;3;10;0;4;a;R2;3;10;4;6;b;", batch);
    const std::string message = "0123456789";
    std::vector<SDataBlock> blocks;
    ASSERT_TRUE(SplitDataBlocks(batch, reinterpret_cast<const uint8_t*>(message.data()), message.size(), blocks));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks[1].bytes), blocks[1].record->length), "456789");
    EXPECT_EQ(blocks[1].record->offset, 4u);
    EXPECT_FALSE(SplitDataBlocks(batch, reinterpret_cast<const uint8_t*>(message.data()), 9, blocks));
    EXPECT_TRUE(blocks.empty());
    EXPECT_FALSE(SplitDataBlocks(batch, reinterpret_cast<const uint8_t*>(message.data()), 11, blocks));
    // A dropped record leaves its bytes unaccounted for: nothing is stored.
    ParseDataRecords("R2;3;10;0;4;a;R2;200;10;4;6;b;", batch);
    EXPECT_FALSE(SplitDataBlocks(batch, reinterpret_cast<const uint8_t*>(message.data()), 4, blocks));
}

// A close message holds a two-byte status before its reason: the log shows
// the status as a number and never the raw bytes.
TEST(StreamCloseTest, CloseMessageShowsItsStatusAndReason) {
    struct SCase {
        std::string message, text;
    } cases[] = {
        {std::string("\x03\xE8", 2), "1000"},
        {std::string("\x03\xE9going away", 12), "1001 going away"},
        {std::string("\x03\xF3\x01\xFFok", 6), "1011 ??ok"},
        {"", "no status"},
        {"\x03", "no status"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CloseMessageText(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()), c.text);
}

// A text message reaches the log as its length and a cut, printable form:
// control bytes, bytes above ASCII and the backslash are written as "\xNN",
// and a long message is cut at the limit, never inside an escape.
TEST(StreamMessageLogTest, ALoggedMessageIsPrintableCutAndCounted) {
    struct SCase {
        std::string message;
        size_t limit;
        std::string text;
    } cases[] = {
        {"Eno such study", 120, "\"Eno such study\" (14 bytes)"},
        {"", 120, "\"\" (0 bytes)"},
        {"x", 120, "\"x\" (1 byte)"},
        {std::string("a\nb\x1b[2J\0c", 9), 120, "\"a\\x0Ab\\x1B[2J\\x00c\" (9 bytes)"},
        {"C:\\path", 120, "\"C:\\x5Cpath\" (7 bytes)"},
        {"\xC3\xA9t\xC3\xA9", 120, "\"\\xC3\\xA9t\\xC3\\xA9\" (5 bytes)"},
        {std::string(1000, 'z'), 8, "\"zzzzzzzz...\" (1000 bytes)"},
        {"abcdefg\x01", 9, "\"abcdefg...\" (8 bytes)"},
    };
    for (const SCase& c : cases) EXPECT_EQ(MessageLogText(c.message.data(), c.message.size(), c.limit), c.text);
    // However long the message, the line stays short.
    const std::string huge(1 << 20, '\x7F');
    EXPECT_LT(MessageLogText(huge.data(), huge.size()).size(), 160u);
}

}   // namespace
