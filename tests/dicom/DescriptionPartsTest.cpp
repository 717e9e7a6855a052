/*
 * Checks that numbered text slots, trimmed and prefixed or filled with looked-up keywords, join in
 * order into one blank-separated description.
 */
#include <gtest/gtest.h>

#include "dicom/DescriptionParts.h"

TEST(DescriptionParts, SlotsJoinIntoTheSeriesDescriptionText) {
    DescriptionParts parts;
    parts.SetPart(0, "  Chest PA ");
    parts.parts[2] = CalculatedKeyword(3);
    parts.parts[3] = CalculatedKeyword(0);
    parts.parts[6] = CalculatedKeyword(6);
    EXPECT_EQ(parts.Join(), "Chest PA c@LOCALIZER c@AXIAL c@FORPRESENTATION");

    DescriptionParts typed;
    typed.SetPart(4, " 7 ");
    typed.SetPart(1, "   ");  // blanks only change nothing
    typed.SetPart(7, "past the slots");
    EXPECT_EQ(typed.parts[4], "t@7");
    // No line here stores c@ATTACHMENT, yet it is expected; empty slots 1 to 3 add no blanks.
    EXPECT_EQ(typed.Join(), " t@7 c@ATTACHMENT");  // an empty description leaves a leading blank
    // Keyword 6 exists above, so 7 tests the upper bound.
    EXPECT_EQ(CalculatedKeyword(7), "");
    EXPECT_EQ(CalculatedKeyword(-1), "");
    EXPECT_EQ(CalculatedKeyword(5), "c@FORPROCESSING");
}
