// The stamp a log file's name may carry, read strictly, and the file times
// it gives.

#include "settings/LogFileStamp.h"

#include <gtest/gtest.h>

using namespace logfiles;

TEST(LogNameStamp, ReadsOnlyAWholeValidStampAtTheFirstUnderscore) {
    struct SCase {
        const char* name;
        bool read;
        SLogStamp stamp;
    };
    const SCase cases[] = {
        {"word_2026_01_02_03_04_05.txt", true, {2026, 1, 2, 3, 4, 5}},
        {"log-a_2024_02_29_23_59_59.txt.sent", true, {2024, 2, 29, 23, 59, 59}},
        {"x_1601_01_01_00_00_00.", true, {1601, 1, 1, 0, 0, 0}},
        // The names the viewer itself writes carry no stamp there.
        {"log-2026-01-02--3-04-05-1.txt", false, {}},
        {"crashinfo-2026_01_02_03_04_05.txt", false, {}},
        {"_2026_01_02_03_04_05.txt", false, {}},        // underscore first
        {"word_2026_01_02_03_04_05", false, {}},        // nothing after the stamp
        {"word_2026_01_02_03_04_05-txt", false, {}},    // no "." after it
        {"word_2026_01_02_03_04_5.txt", false, {}},     // a short field
        {"word_+026_01_02_03_04_05.txt", false, {}},    // a sign
        {"word_ 026_01_02_03_04_05.txt", false, {}},    // a blank
        {"word_2026-01_02_03_04_05.txt", false, {}},    // another separator
        {"word_2026_13_02_03_04_05.txt", false, {}},    // month 13
        {"word_2023_02_29_03_04_05.txt", false, {}},    // no leap year
        {"word_1900_02_29_03_04_05.txt", false, {}},    // a century is no leap year
        {"word_2026_04_31_03_04_05.txt", false, {}},
        {"word_2026_01_00_03_04_05.txt", false, {}},
        {"word_2026_01_02_24_04_05.txt", false, {}},
        {"word_2026_01_02_03_60_05.txt", false, {}},
        {"word_2026_01_02_03_04_60.txt", false, {}},
        {"word_1600_12_31_23_59_59.txt", false, {}},    // before the time origin
        {"", false, {}},
    };
    for (const SCase& c : cases) {
        SLogStamp stamp{-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(ReadLogNameStamp(c.name, stamp), c.read) << c.name;
        if (!c.read) continue;
        EXPECT_EQ(stamp.year, c.stamp.year) << c.name;
        EXPECT_EQ(stamp.month, c.stamp.month) << c.name;
        EXPECT_EQ(stamp.day, c.stamp.day) << c.name;
        EXPECT_EQ(stamp.hour, c.stamp.hour) << c.name;
        EXPECT_EQ(stamp.minute, c.stamp.minute) << c.name;
        EXPECT_EQ(stamp.second, c.stamp.second) << c.name;
    }
}

TEST(LogNameStamp, TimesCountHundredNanosecondsFrom1601) {
    EXPECT_EQ(StampTime({1601, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(StampTime({1601, 1, 2, 0, 0, 1}), kTicksPerDay + 10000000);
    // 1970-01-01 is 11644473600 s after 1601-01-01.
    EXPECT_EQ(StampTime({1970, 1, 1, 0, 0, 0}), int64_t{116444736000000000});
    EXPECT_EQ(StampTime({2024, 3, 1, 0, 0, 0}) - StampTime({2024, 2, 28, 0, 0, 0}), 2 * kTicksPerDay);
}
