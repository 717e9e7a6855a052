// Orientation letters at the edges of a displayed image.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "annotations/AnnotationSet.h"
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
        const auto texts = LayOutOrientationLetters(OrientationTexts("L", "P", {}), code, rect, SIZE{400, 300}, 1.0);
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
    const auto texts = LayOutOrientationLetters(OrientationTexts("L", "P", {}), 0, RECT{0, 0, 15, 300}, SIZE{15, 300}, 1.0);
    EXPECT_EQ(texts[0].at.x, 7);
    EXPECT_EQ(texts[1].at.x, 7);
    // Scaled twice, the margin doubles.
    const auto wide = LayOutOrientationLetters(OrientationTexts("L", "P", {}), 0, RECT{0, 0, 400, 300}, SIZE{400, 300}, 2.0);
    EXPECT_EQ(wide[0].at.x, 379);
    EXPECT_EQ(wide[3].at.y, 20);
}

TEST(OrientationLabelsTest, DirectionFromLettersWeighsTheLettersByTheirPlace) {
    struct {
        const char* letters;
        bool ok;
        std::array<double, 3> v;
    } cases[] = {
        {"L", true, {1, 0, 0}},
        {"RA", true, {-0.8660254037844386, -0.5, 0}},
        {"HPL", true, {0.4330127018922193, 0.5, 0.75}},
        // A later letter on the main axis or not an axis counts as absent,
        // but still turns its axis when it says R, A or F.
        {"LR", true, {-0.8660254037844386, 0, 0}},
        {"PX", true, {0, 0.8660254037844386, 0}},
        {"?", false, {0, 0, 0}},
        {"", false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::array<double, 3> v{9, 9, 9};
        EXPECT_EQ(DirectionFromLetters(c.letters, v), c.ok) << c.letters;
        if (!c.ok) continue;
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.v[i], 1e-12) << c.letters << " axis " << i;
    }
}

// A mammogram's side letters become L (lateral) and M (medial); when every
// rewritten text begins with a blank the plain letters stay.
TEST(OrientationLabelsTest, AMammogramsSideLettersAreRewrittenUnlessAllComeOutBlank) {
    auto lateral = [](const std::string& t) { return t.find('L') != std::string::npos ? std::string("M") : t; };
    const auto texts = OrientationTexts("L", "F", lateral);
    EXPECT_EQ(texts[0], "M");  // right: the row letters
    EXPECT_EQ(texts[1], "R");
    EXPECT_EQ(texts[2], "F");
    EXPECT_EQ(texts[3], "H");
    const auto blank = OrientationTexts("L", "F", [](const std::string&) { return std::string(" "); });
    EXPECT_EQ(blank[0] + blank[1] + blank[2] + blank[3], "LRFH");
}

// The turn the viewer made by itself marks the directions it changed: 2 all
// four, 4 (left-right) the row texts, 6 (top-bottom) the column texts.
TEST(OrientationLabelsTest, AutomaticTurnsMarkTheTextsTheyChanged) {
    const struct {
        int code;
        const char* marks;  // right, left, bottom, top (untransformed)
    } cases[] = {{0, "...."}, {2, "XXXX"}, {4, "XX.."}, {6, "..XX"}, {5, "...."}};
    for (const auto& c : cases) {
        const auto texts =
            LayOutOrientationLetters(OrientationTexts("L", "P", {}), 0, RECT{0, 0, 400, 300}, SIZE{400, 300}, 1.0, c.code);
        std::string marks;
        for (const SOrientationText& t : texts) marks += t.marked ? 'X' : '.';
        EXPECT_EQ(marks, c.marks) << "code " << c.code;
    }
}

// Drawn marked texts get a box in the marked colour around them.
TEST(OrientationLabelsTest, AMarkedTextIsBoxedInItsOwnColour) {
    auto redPixels = [](bool marked) {
        gfx::CBitmap bitmap(120, 80);
        {
            gfx::CGraphics g(bitmap);
            g.Clear(gfx::Color(255, 0, 0, 0));
            std::array<SOrientationText, 4> texts{};
            texts[0] = {"L", POINT{60, 40}, marked};
            DrawOrientationLetters(g, texts, 1.0, RGB(255, 255, 255), RGB(255, 0, 0), 9);
        }
        int n = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) {
                const gfx::Color c = bitmap.GetPixel(x, y);
                n += c.R() > 128 && c.G() < 80 && c.B() < 80;
            }
        return n;
    };
    EXPECT_EQ(redPixels(false), 0);
    EXPECT_GT(redPixels(true), 20) << "the box and the letter in the marked colour";
}

// The plane an image's first letters name, and the plane of two directions.
TEST(OrientationLabelsTest, PlanesFromLettersAndFromDirections) {
    const struct {
        const char *row, *column;
        int code;
    } letters[] = {{"L", "P", 1}, {"R", "A", 1}, {"P", "L", 1}, {"A", "F", 2}, {"H", "P", 2}, {"L", "F", 4},
                   {"F", "R", 4}, {"A", "P", 3}, {"H", "F", 6}, {"L", "R", 5}, {"?", "P", 7}, {"?", "", 7},
                   {"X", "P", 0}, {"L", "", 0}, {"", "P", 0}, {"LP", "FH", 4}};
    for (const auto& c : letters) EXPECT_EQ(GetOrientationAxisCode(c.row, c.column), c.code) << c.row << " " << c.column;
    const struct {
        std::array<double, 3> row, column;
        int plane;
    } vectors[] = {
        {{1, 0, 0}, {0, 1, 0}, 0},           // axial
        {{1, 0, 0}, {0, 0, -1}, 2},          // coronal
        {{0, 1, 0}, {0, 0, -1}, 1},          // sagittal
        {{0.6, 0.6, 0}, {0, 0.2, -0.9}, 2},  // a tie on the row: its y is not strictly largest
        {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0},
        {{0, 0, 1}, {1, 0, 0}, 2},
    };
    for (const auto& c : vectors) EXPECT_EQ(GetPlaneFromVectors(c.row, c.column), c.plane);
}

// The patient direction on the screen's right follows the display
// orientation: the row direction, its reverse, the column direction or its
// reverse; vectors too short give way to the letters, unknown letters to
// no answer.
TEST(OrientationLabelsTest, ScreenRightFollowsTheDisplayOrientation) {
    CAnnotationSet set;
    set.SetOrientationVectors({"", "", {2, 0, 0}, {0, 0, -3}});
    EXPECT_EQ(set.GetOrientationVectors().rowLetters, "L") << "made from the vector";
    EXPECT_EQ(set.GetOrientationVectors().columnLetters, "F");
    const std::array<double, 3> row{1, 0, 0}, column{0, 0, -1};
    auto minus = [](std::array<double, 3> v) { return std::array<double, 3>{-v[0], -v[1], -v[2]}; };
    const std::array<double, 3> expected[8] = {row, minus(column), minus(row), column,
                                               minus(row), minus(column), row, column};
    for (int code = 0; code < 8; ++code) {
        set.SetPlacement(code, 1.0, 1.0, POINT{0, 0});
        std::array<double, 3> right{9, 9, 9};
        ASSERT_TRUE(set.GetScreenRightDirection(right)) << code;
        EXPECT_EQ(right, expected[code]) << code;
    }
    // Letters when the vectors are too short: R A gives (-sqrt(3)/2, -1/2, 0).
    CAnnotationSet letters;
    letters.SetOrientationVectors({"RA", "F", {0, 0, 0}, {0, 0, 0}});
    std::array<double, 3> right{};
    ASSERT_TRUE(letters.GetScreenRightDirection(right));
    EXPECT_NEAR(right[0], -std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(right[1], -0.5, 1e-12);
    EXPECT_NEAR(right[2], 0.0, 1e-12);
    CAnnotationSet unknown;
    unknown.SetOrientationVectors({"X", "Y", {0, 0, 0}, {0, 0, 0}});
    EXPECT_FALSE(unknown.GetScreenRightDirection(right));
}

// The letters of two directions drawn round a rectangle centred on a
// point: the row letter at the right edge, its inverse at the left, the
// column letter below and its inverse above, and nothing outside.
TEST(OrientationLabelsTest, LettersForVectorsAreDrawnAtTheEdgesOfTheRectangle) {
    gfx::CBitmap bitmap(200, 160);
    {
        gfx::CGraphics g(bitmap);
        g.Clear(gfx::Color(255, 0, 0, 0));
        DrawOrientationLabelsForVectors({1, 0, 0}, {0, 1, 0}, 0, g, POINT{100, 80}, SIZE{120, 100}, SIZE{200, 160},
                                        1.0);
    }
    // Lit pixels in each band of the rectangle (40..160 x 30..130).
    auto lit = [&](int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const gfx::Color c = bitmap.GetPixel(x, y);
                n += c.R() > 100 || c.G() > 100 || c.B() > 100;
            }
        return n;
    };
    EXPECT_GT(lit(140, 65, 162, 95), 5) << "L at the right edge";
    EXPECT_GT(lit(38, 65, 60, 95), 5) << "R at the left edge";
    EXPECT_GT(lit(85, 110, 115, 132), 5) << "P at the bottom";
    EXPECT_GT(lit(85, 28, 115, 50), 5) << "A at the top";
    EXPECT_EQ(lit(0, 0, 200, 25), 0) << "nothing above the rectangle";
    EXPECT_EQ(lit(0, 0, 35, 160), 0) << "nothing left of it";
    EXPECT_EQ(lit(70, 60, 130, 100), 0) << "nothing in the middle";
    // A centre at the ends of the coordinate range (a plug-in's call) puts
    // the rectangle outside the clip: nothing is drawn, nothing overflows.
    gfx::CBitmap far(64, 64);
    {
        gfx::CGraphics g(far);
        g.Clear(gfx::Color(255, 0, 0, 0));
        for (const POINT centre : {POINT{INT32_MAX, INT32_MAX}, POINT{INT32_MIN, INT32_MIN}, POINT{INT32_MAX, 0}})
            DrawOrientationLabelsForVectors({1, 0, 0}, {0, 1, 0}, 0, g, centre, SIZE{120, 100}, SIZE{64, 64}, 1.0);
    }
    int farLit = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) farLit += far.GetPixel(x, y).R() > 100 || far.GetPixel(x, y).G() > 100;
    EXPECT_EQ(farLit, 0);
}

}  // namespace
