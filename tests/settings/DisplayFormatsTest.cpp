/*
 * Checks how person names, dates and times are laid out with formats that come from the server.
 * Raw format texts are first turned into a numbered date template or a component list, and
 * CDisplayFormats then applies these to values. A value that does not fit the expected pattern is
 * shown as it stands, while an empty one gives nullopt. Sortable stamps and the store that hands
 * out the current formats are tested as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/DisplayFormats.h"

namespace {

CDisplayFormats Formats(const char* dateFormat, const char* timeFormat = "hh:mm:ss") {
    CDisplayFormats formats;
    formats.dateTemplate = BuildDateTemplate(dateFormat);
    formats.timeFormat = timeFormat;
    // Components count from 0, and each entry's text follows its component directly; a space goes
    // between entries. "Doe^John" therefore becomes "Doe," plus " " plus "John".
    formats.nameFormat = {{0, ","}, {1, ""}};
    return formats;
}

TEST(DisplayFormats, PersonNamesFollowTheServersComponentList) {
    CDisplayFormats formats = Formats("Y");
    struct SCase {
        const char* value;
        const char* shown;
    };
    // An empty component takes its text with it, so "^John" shows no comma. Components the list
    // does not name are dropped, and several names in one value keep the backslash between them.
    const SCase cases[] = {
        {"Doe^John", "Doe, John"},
        {"Doe", "Doe,"},
        {" Doe ^  John\t", "Doe, John"},
        {"Doe^John\\Roe^Jane", "Doe, John\\Roe, Jane"},
        {"  ^ \\Roe", "\\Roe,"},  // a value of white space contributes nothing
        {"^John", "John"},
        {"Doe^John^M^Dr^Jr^extra", "Doe, John"},
    };
    for (const SCase& c : cases) EXPECT_EQ(formats.FormatPersonName(c.value), std::optional<std::string>(c.shown)) << c.value;
    EXPECT_EQ(formats.FormatPersonName(""), std::nullopt);

    // The list alone decides order and repetition: component 0 appears twice and is written twice,
    // the second time with "!".
    formats.nameFormat = {{3, ""}, {1, ""}, {2, "."}, {0, ""}, {4, ""}, {0, "!"}};
    EXPECT_EQ(formats.FormatPersonName("Doe^John^M^Dr^Jr"), "Dr John M. Doe Jr Doe!");
    // An empty list gives an empty string, which differs from the nullopt of an empty value.
    formats.nameFormat.clear();
    EXPECT_EQ(formats.FormatPersonName("Doe^John"), "");
}

TEST(DisplayFormats, DatesThroughTheServersTemplate) {
    struct SCase {
        const char* format;
        const char* value;
        const char* shown;
    };
    // A date needs eight digits, optionally with dots; seven digits or dashes come back unchanged.
    // The month is not checked beforehand, so 13 and 00 show as "N/A". In "%9 %1%% d %0 Y" the
    // insert %1 is the year, "%%" gives one percent sign, and %0 ends the text, so the final Y is
    // never written.
    const SCase cases[] = {
        {"d.m.Y", "20200131", "31.01.2020"},
        {"M-d", "20200131", "Jan-31"},
        {"d.m.Y", "2020131", "2020131"},
        {"d.m.Y", "2020.01.31", "31.01.2020"},
        {"y/m/d", "20200131\\19991231", "20/01/31\\99/12/31"},
        {"M Y", "20201331", "N/A 2020"},
        {"M", "20200031", "N/A"},
        {"d.m.Y", "2020-01-31", "2020-01-31"},
        // Server formats are templates: inserts they do not have stay literal text.
        {"%9 %1%% d %0 Y", "20200131", "%9 2020% 31 "},
        {"%1!x! d", "20200131", "%1!x! 31"},
    };
    for (const SCase& c : cases) {
        CDisplayFormats formats = Formats(c.format);
        EXPECT_EQ(formats.FormatDicomDate(c.value), std::optional<std::string>(c.shown)) << c.format << " " << c.value;
    }
    EXPECT_EQ(Formats("Y").FormatDicomDate(""), std::nullopt);
}

TEST(DisplayFormats, TimesInTheLongAndShortForm) {
    struct SCase {
        const char* value;
        const char* longForm;
        const char* shortForm;
    };
    // Hours alone or with minutes are enough, and the rest is filled with zeros. An odd digit
    // count, a misplaced colon, a letter or more than six fraction digits returns the value
    // untouched. A valid fraction is accepted but not shown.
    const SCase cases[] = {
        {"1234", "12:34:00", "12:34"},
        {"12:34:56.789", "12:34:56", "12:34"},
        {"123456.123456 ", "12:34:56", "12:34"},
        {"12", "12:00:00", "12:00"},
        {"1234567", "1234567", "1234567"},
        {"123", "123", "123"},
        {"12:3456", "12:34:56", "12:34"},
        {"1:234", "1:234", "1:234"},
        {"12a4", "12a4", "12a4"},
        {"123456.1234567", "123456.1234567", "123456.1234567"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Formats("Y", "hh:mm:ss").FormatDicomTime(c.value), std::optional<std::string>(c.longForm)) << c.value;
        EXPECT_EQ(Formats("Y", "hh:mm").FormatDicomTime(c.value), std::optional<std::string>(c.shortForm)) << c.value;
    }
    EXPECT_EQ(Formats("Y").FormatDicomTime(""), std::nullopt);
}

TEST(DisplayFormats, DateTimesByTheirDigitCount) {
    CDisplayFormats formats = Formats("d.m.Y");
    struct SCase {
        const char* value;
        const char* shown;
    };
    // Eight digits are the date and what follows is read as a time. With six digits the day shows
    // as 00. A fraction after the hour alone makes the whole value come back as it is.
    const SCase cases[] = {
        {"2020", "2020"},
        {"202001", "00.01.2020"},
        {"20200131", "31.01.2020"},
        {"20200131123000", "31.01.2020 12:30:00"},
        {"20200131123000.25", "31.01.2020 12:30:00"},
        {"202001311230+0100", "31.01.2020 1230+0100"},  // the zone keeps the time as it is
        {"2020013112", "31.01.2020 12:00:00"},
        {"20200131x", "20200131x"},
        {"2020013112.5", "2020013112.5"},
        {"12345", "12345"},
    };
    for (const SCase& c : cases) EXPECT_EQ(formats.FormatDicomDateTime(c.value), std::optional<std::string>(c.shown)) << c.value;
}

TEST(DisplayFormats, SortableStamps) {
    struct SCase {
        const char* date;
        const char* time;
        const char* stamp;
    };
    // A date or time that cannot be read becomes zeros instead of an error. The fraction is padded
    // on the right, so ".5" becomes 500000, and it counts only after seconds: "1230.5" gives a
    // zero time.
    const SCase cases[] = {
        {"20200131", "", "2020.01.31.00:00:00.000000"},
        {"2020", "1230", "0000.00.00.12:30:00.000000"},
        {"2020", "", "0000.00.00."},
        {"", "", "0000.00.00.00:00:00.000000"},
        {"2020.01.31", "12:30:45.5", "2020.01.31.12:30:45.500000"},
        {"20200131", "123045.123456  ", "2020.01.31.12:30:45.123456"},
        {"20200131", "123", "2020.01.31.00:00:00.000000"},
        {"20200131", "12304", "2020.01.31.00:00:00.000000"},
        {"20200131", "1230.5", "2020.01.31.00:00:00.000000"},
    };
    for (const SCase& c : cases) EXPECT_EQ(MakeSortableStamp(c.date, c.time), c.stamp) << c.date << " " << c.time;
}

TEST(DisplayFormats, EscapesAndMonthNames) {
    // An unknown escape such as \q loses its backslash and keeps its letter, and a doubled
    // backslash gives one.
    EXPECT_EQ(UnescapeFormatText(R"(\(x\)\+\-\n\t\q\\)"), "[x]#=\n\tq\\");
    EXPECT_EQ(UnescapeFormatText("trailing\\"), "trailing\\");
    EXPECT_EQ(BuildDateTemplate("Y-y-m-M-d!"), "%1-%2-%3-%4-%5!");
    EXPECT_EQ(MonthName(1), "Jan");
    EXPECT_EQ(MonthName(12), "Dec");
    EXPECT_EQ(MonthName(0), "N/A");
    EXPECT_EQ(MonthName(13), "N/A");
}

// The server's list name format becomes the component list person names are
// laid out with; the built-in default shows "Sample QV" for "QV^Sample".
TEST(DisplayFormats, NameFormatListFromTheServersText) {
    struct SCase {
        const char* format;
        std::vector<std::pair<int, std::string>> entries;
    };
    // A line starting with "$" and a digit names a component, and the whole next line is its text.
    // The rest of the marker line is ignored. "$9" names no component, so it is dropped together
    // with the line after it.
    const SCase cases[] = {
        {"$3\n.\n$1\n\n$2\n.\n$0\n\n$4\n.", {{3, "."}, {1, ""}, {2, "."}, {0, ""}, {4, "."}}},
        {"$0\n, \n$1\n", {{0, ", "}, {1, ""}}},
        {"lead text\n$1 rest of line\n;\n$9\nskipped\n$0", {{1, ";"}, {0, ""}}},
        {"$0", {{0, ""}}},  // no line after the marker: no text
        {"no markers", {}},
        {"", {}},
        {"$", {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.format);
        const std::vector<SNameFormatEntry> list = BuildNameFormatList(c.format);
        ASSERT_EQ(list.size(), c.entries.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].component, c.entries[i].first);
            EXPECT_EQ(list[i].text, c.entries[i].second);
        }
    }
    // The name format arrives with line ends written as \n, so it must be unescaped before it can
    // be split into lines.
    const CDisplayFormats formats = CDisplayFormats::FromServerSettings(
        UnescapeFormatText("$3\\n.\\n$1\\n\\n$2\\n.\\n$0\\n\\n$4\\n."), "M d, Y", "hh:mm:ss");
    // Only components 0 and 1 are present, so the dots of the other three entries vanish with
    // them.
    EXPECT_EQ(formats.FormatPersonName("QV^Sample").value_or("?"), "Sample QV");
    EXPECT_EQ(formats.FormatPersonName("Doe^John^Q^Dr^Jr").value_or("?"), "Dr. John Q. Doe Jr.");
    EXPECT_EQ(formats.FormatDicomDate("20210307").value_or("?"), "Mar 07, 2021");
    // Without a date format the built-in template stays.
    EXPECT_EQ(CDisplayFormats::FromServerSettings("", "", "hh:mm:ss").dateTemplate, CDisplayFormats().dateTemplate);
}

// Readers keep formatting with the set they hold while a profile load
// replaces it; an equal set replaces nothing.
TEST(DisplayFormats, StoreKeepsEverySetAlive) {
    CDisplayFormatsStore store;
    // Kept as a reference on purpose: it is read again after Set, so the store must not free or
    // overwrite the replaced set.
    const CDisplayFormats& before = store.Current();
    EXPECT_TRUE(before.nameFormat.empty());
    CDisplayFormats named;
    named.nameFormat = {{0, ","}, {1, ""}};
    store.Set(named);
    const CDisplayFormats& after = store.Current();
    EXPECT_NE(&after, &before);
    EXPECT_TRUE(before.nameFormat.empty()) << "the old set is still whole";
    EXPECT_EQ(after.FormatPersonName("Doe^John").value_or("?"), "Doe, John");
    store.Set(named);
    // The same address shows that setting equal formats created no new set.
    EXPECT_EQ(&store.Current(), &after);
}

}  // namespace
