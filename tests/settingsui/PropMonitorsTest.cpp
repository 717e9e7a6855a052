// The View page's own rules: the virtual-monitor grid keeps columns × rows
// at most 8, a monitor's colour class is one of two bits or neither, and the
// big-monitor threshold takes only a positive number.

#include <gtest/gtest.h>

#include "settingsui/PropMonitors.h"

namespace {

using V = CPropMonitors;

TEST(PropMonitorsRules, TheGridKeepsAtMostEightMonitors) {
    struct SCase {
        V::SGrid before;
        bool columns;  // else rows
        int typed;
        bool fix;
        V::SGrid after;
    };
    const SCase cases[] = {
        {{1, 4}, true, 3, true, {3, 2}},   // 3 × 4 is too many: rows 8 ÷ 3
        {{1, 1}, true, 9, true, {8, 1}},   // typed 9: 8 columns, 1 row
        {{2, 2}, true, 0, true, {1, 2}},   // below the least
        {{4, 2}, false, 3, true, {2, 3}},  // rows fix the columns
        {{4, 2}, false, 3, false, {4, 3}}, // without the fix the product may exceed
        {{2, 4}, true, 2, true, {2, 4}},   // 8 exactly stays
    };
    for (const SCase& c : cases) {
        const V::SGrid grid = c.columns ? V::FixColumns(c.before, c.typed, c.fix) : V::FixRows(c.before, c.typed, c.fix);
        EXPECT_EQ(grid.columns, c.after.columns) << c.before.columns << "x" << c.before.rows << " typed " << c.typed;
        EXPECT_EQ(grid.rows, c.after.rows) << c.before.columns << "x" << c.before.rows << " typed " << c.typed;
    }
}

TEST(PropMonitorsRules, AColourClassIsOneBitOrNone) {
    SCustomizeMonitors m;
    m.greyscale = 0x5, m.colour = 0x2;
    EXPECT_EQ(V::ColourClass(m, 0), 1);
    EXPECT_EQ(V::ColourClass(m, 1), 2);
    EXPECT_EQ(V::ColourClass(m, 3), 0);
    V::SetColourClass(m, 2, 2);  // B/W to Color
    EXPECT_EQ(m.greyscale, 0x1u);
    EXPECT_EQ(m.colour, 0x6u);
    V::SetColourClass(m, 0, 0);  // B/W then Auto: both bits clear
    EXPECT_EQ(m.greyscale, 0u);
    EXPECT_EQ(V::ColourClass(m, 0), 0);
    V::SetColourClass(m, 40, 1);  // beyond the masks: nothing
    EXPECT_EQ(m.greyscale, 0u);
    EXPECT_EQ(m.colour, 0x6u);
}

TEST(PropMonitorsRules, TheThresholdTakesOnlyAPositiveNumber) {
    const struct {
        const char* text;
        float value;  // 0: refused
    } cases[] = {{"2.5", 2.5f}, {"4", 4.0f}, {" 3.25", 3.25f}, {"", 0}, {"abc", 0}, {"2.5x", 0},
                 {"-1", 0},     {"0", 0},    {"nan", 0},      {"inf", 0}, {"1e9", 0}};
    for (const auto& c : cases) {
        const auto parsed = V::ParseBigPixel(c.text);
        if (c.value == 0) EXPECT_FALSE(parsed.has_value()) << c.text;
        else EXPECT_FLOAT_EQ(parsed.value_or(-1), c.value) << c.text;
    }
}

}  // namespace
