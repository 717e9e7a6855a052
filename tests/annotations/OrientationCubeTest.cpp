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

}  // namespace
