// Orientation letters at the edges of a displayed image.
#include <gtest/gtest.h>

#include <string>

#include "annotations/OrientationLabels.h"
#include "dicom/OrientationLetters.h"

namespace {

TEST(OrientationLabelsTest, LettersLeaveOutSmallComponents) {
    EXPECT_EQ(GetOrientationLetters({0.707, 0, -0.707}, kOrientationLabelThreshold), "LF");
    EXPECT_EQ(GetOrientationLetters({0.05, 0.06, 0.07}, kOrientationLabelThreshold), "?");
    EXPECT_EQ(GetOrientationLetters({-0.1, 0.9, 0.0}, kOrientationLabelThreshold), "PR");
    EXPECT_EQ(InvertOrientationLetters("LPH"), "RAF");
}

// Which text lands on which edge for each display orientation code: the
// row letters "L" and the column letters "P" of an axial image.
TEST(OrientationLabelsTest, TextsFollowTheDisplayOrientation) {
    const RECT rect{0, 0, 400, 300};
    const char* const expected[8] = {
        // right, left, bottom, top as the screen shows them
        "L R P A", "A P L R", "R L A P", "P A R L", "R L P A", "A P R L", "L R A P", "P A L R",
    };
    for (int code = 0; code < 8; ++code) {
        const auto texts = LayOutOrientationLetters("L", "P", code, rect, SIZE{400, 300}, 1.0);
        std::string right, left, bottom, top;
        for (const SOrientationText& t : texts) {
            if (t.at.x > 300) right = t.text;
            if (t.at.x < 100) left = t.text;
            if (t.at.y > 250) bottom = t.text;
            if (t.at.y < 50) top = t.text;
        }
        EXPECT_EQ(right + " " + left + " " + bottom + " " + top, expected[code]) << "code " << code;
    }
}

TEST(OrientationLabelsTest, NarrowDisplayPutsTheSideTextsInTheMiddle) {
    const auto texts = LayOutOrientationLetters("L", "P", 0, RECT{0, 0, 15, 300}, SIZE{15, 300}, 1.0);
    EXPECT_EQ(texts[0].at.x, 7);
    EXPECT_EQ(texts[1].at.x, 7);
    // Scaled twice, the margin doubles.
    const auto wide = LayOutOrientationLetters("L", "P", 0, RECT{0, 0, 400, 300}, SIZE{400, 300}, 2.0);
    EXPECT_EQ(wide[0].at.x, 379);
    EXPECT_EQ(wide[3].at.y, 20);
}

}  // namespace
