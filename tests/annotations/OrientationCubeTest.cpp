// The orientation cube's visible corner and faces.
#include <gtest/gtest.h>

#include "annotations/OrientationCube.h"

namespace {

TEST(OrientationCubeTest, VisibleFacesFollowTheViewingDirection) {
    struct {
        const char* name;
        std::array<double, 3> row, column;
        const char* rowLetters;
        const char* columnLetters;
        int face;
        const char* letters;
    } cases[] = {
        // Axial images are seen from the feet.
        {"axial", {1, 0, 0}, {0, 1, 0}, "", "", 1, "FPL"},
        // Coronal: row L, column F: seen from the front.
        {"coronal", {1, 0, 0}, {0, 0, -1}, "", "", 2, "HAL"},
        {"from letters", {0, 0, 0}, {0, 0, 0}, "L", "P", 1, "FPL"},
        {"unknown", {0, 0, 0}, {0, 0, 0}, "?", "", 8, "?"},
    };
    for (const auto& c : cases) {
        const SOrientationCube cube = ComputeOrientationCube(c.row, c.column, c.rowLetters, c.columnLetters, 0);
        EXPECT_EQ(cube.face, c.face) << c.name;
        EXPECT_EQ(cube.letters, c.letters) << c.name;
        EXPECT_FALSE(cube.strokes.empty()) << c.name;
    }
}

TEST(OrientationCubeTest, MirroredDisplaysMirrorTheLetters) {
    const auto plain = ComputeOrientationCube({1, 0, 0}, {0, 1, 0}, "", "", 0);
    const auto mirrored = ComputeOrientationCube({1, 0, 0}, {0, 1, 0}, "", "", 4);
    ASSERT_EQ(plain.strokes.size(), mirrored.strokes.size());
    // The outlines stay, the letters' strokes change.
    EXPECT_FLOAT_EQ(plain.strokes[0][0].X, mirrored.strokes[0][0].X);
    bool differs = false;
    for (size_t i = 1; i < plain.strokes.size(); ++i)
        for (size_t j = 0; j < plain.strokes[i].size(); ++j)
            differs |= plain.strokes[i][j].X != mirrored.strokes[i][j].X;
    EXPECT_TRUE(differs);
}

// A mammogram's side face shows L on the breast's lateral side and M on its
// medial side: the letter's rewrite picks both the glyph and the face.
TEST(OrientationCubeTest, AMammogramsSideFaceShowsLateralOrMedial) {
    auto toMedial = [](const std::string& t) { return t == "L" ? std::string("M") : std::string("L"); };
    const struct {
        const char* name;
        bool leftBreast;
        const char* letters;
        float faceX;  // the side face's outline, in cube units across the screen
    } cases[] = {
        // Axial, seen from the feet: the face x = +1 (L) is visible.
        {"left breast: the patient's left is lateral, here medial", true, "FPM", -12},
        {"right breast: the patient's left is medial", false, "FPM", 12},
    };
    for (const auto& c : cases) {
        SCubeLaterality sides{toMedial, c.leftBreast};
        const SOrientationCube cube = ComputeOrientationCube({1, 0, 0}, {0, 1, 0}, "", "", 0, &sides);
        EXPECT_EQ(cube.letters, c.letters) << c.name;
        // The last face's outline: five corners after the F and P faces and their letters.
        size_t outline = 0;
        for (size_t i = 0, faces = 0; i < cube.strokes.size(); ++i)
            if (cube.strokes[i].size() == 5 && cube.strokes[i].front().X == cube.strokes[i].back().X &&
                cube.strokes[i].front().Y == cube.strokes[i].back().Y && ++faces == 3)
                outline = i;
        ASSERT_GT(outline, 0u) << c.name;
        for (const gfx::PointF& p : cube.strokes[outline]) EXPECT_FLOAT_EQ(p.X, c.faceX) << c.name;
    }
    // Without a rewrite the face keeps its letter.
    const SOrientationCube plain = ComputeOrientationCube({1, 0, 0}, {0, 1, 0}, "", "", 0);
    EXPECT_EQ(plain.letters, "FPL");
}

}  // namespace
