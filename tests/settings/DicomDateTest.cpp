/*
 * Checks the reading of eight-digit dates, the length of months and the age text made from two
 * dates. The age function takes parsed dates and gives an empty text when either is invalid, so
 * the loose limits of the parser decide which ages can exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/DicomDate.h"

namespace {

TEST(DicomDate, ParsingAcceptsEightDigitsWithinTheLooseRanges) {
    struct SCase {
        const char* text;
        bool valid;
        int year, month, day;
    };
    // Month 00 to 12 and day 00 to 31 pass without a look at the calendar, so 31 June is valid
    // while month 13 and day 32 are not.
    const SCase cases[] = {
        {"20200131", true, 2020, 1, 31}, {"19800000", true, 1980, 0, 0}, {"20200631", true, 2020, 6, 31},
        {"00000101", true, 0, 1, 1},     {"20201301", false, 0, 0, 0},   {"20200132", false, 0, 0, 0},
        {"2020013", false, 0, 0, 0},     {"202001311", false, 0, 0, 0},  {"2020-131", false, 0, 0, 0},
        {" 2020013", false, 0, 0, 0},    {"-2020013", false, 0, 0, 0},   {"", false, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        DicomDate date = ParseDicomDate(c.text);
        EXPECT_EQ(date.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(date.year, c.year) << c.text;
            EXPECT_EQ(date.month, c.month) << c.text;
            EXPECT_EQ(date.day, c.day) << c.text;
        }
    }
}

TEST(DicomDate, DaysInMonthFollowsTheGregorianLeapRule) {
    struct SCase {
        int year, month, days;
    };
    // 1900 divides by 100 but not by 400, so its February has 28 days; 2000 has 29. Month 0, which
    // the parser lets through, counts as 31 days.
    const SCase cases[] = {{2020, 2, 29}, {2019, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2021, 4, 30},
                           {2021, 12, 31}, {2021, 1, 31}, {2021, 0, 31}};
    for (const SCase& c : cases) EXPECT_EQ(DaysInMonth(DicomDate{c.year, c.month, 1, true}), c.days) << c.year << "-" << c.month;
}

TEST(DicomDate, AgeTextBetweenTwoDates) {
    struct SCase {
        const char* later;
        const char* earlier;
        const char* age;
    };
    // The largest unit that isn't 0 is written: years, then months, then days. From 15 March 2020
    // to 14 March 2021 the day falls one short, which takes a month off the full year and leaves
    // 011M. From 15 February to 1 March 2020 it is 1 - 15 + 29 = 15 days.
    const SCase cases[] = {
        {"20200301", "19800315", "039Y"},
        {"20200301", "20200215", "015D"},  // days borrowed from February 2020
        {"20190301", "20190215", "014D"},
        {"20200315", "20200315", "000D"},
        {"20200415", "20200315", "001M"},
        {"20200414", "20200315", "030D"},
        {"20210314", "20200315", "011M"},
        {"20210315", "20200315", "001Y"},
        {"20200315", "20200316", ""},  // later before earlier
        {"2020031", "20200301", ""},
        {"20200301", "202003011", ""},
        {"2020030a", "20200301", ""},
        {"20201301", "20200301", ""},
        {"20200332", "20200301", ""},
        {"20200600", "20200531", "000D"},  // day 00 and day 31 as read
        {"29000101", "19000101", ""},  // 1000 years do not fit three digits
        {"28990101", "19000101", "999Y"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(DicomAgeText(ParseDicomDate(c.later), ParseDicomDate(c.earlier)), c.age) << c.later << " " << c.earlier;
}

}  // namespace
