// Overlay plane coverage masks: placement, origin, orientation, and the
// enlarged and reduced planes with and without smoothing.
#include <gtest/gtest.h>

#include <vector>

#include "annotations/OverlayPlanes.h"
#include "dicom/DcvOverlay.h"

namespace {

// A plane of w x h with the given bits set.
struct SPlane {
    CDcvOverlay* plane;
    ~SPlane() { if (plane) plane->Release(); }
};

CDcvOverlay* MakePlane(int w, int h, std::vector<std::pair<int, int>> set, int originRow = 1, int originColumn = 1,
                       int type = 'G') {
    std::vector<uint8_t> bits((w * h + 7) / 8);
    for (auto [x, y] : set) bits[(y * w + x) / 8] |= uint8_t(1u << ((y * w + x) % 8));
    return CDcvOverlay::FromBits(h, w, originRow, originColumn, type, bits);
}

uint8_t At(const std::vector<uint8_t>& mask, int width, int x, int y) { return mask[size_t(y * width + x)]; }

TEST(OverlayPlanesTest, SameSizeMaskIsThePlane) {
    SPlane p{MakePlane(16, 8, {{0, 0}, {5, 3}, {15, 7}})};
    ASSERT_NE(p.plane, nullptr);
    const auto mask = BuildOverlayMask(*p.plane, RECT{0, 0, 16, 8}, RECT{0, 0, 16, 8}, SIZE{16, 8}, 0, true);
    int set = 0;
    for (uint8_t u : mask) {
        EXPECT_TRUE(u == 0 || u == 255);
        set += u == 255;
    }
    EXPECT_EQ(set, 3);
    EXPECT_EQ(At(mask, 16, 5, 3), 255);
    EXPECT_EQ(At(mask, 16, 15, 7), 255);
}

TEST(OverlayPlanesTest, OriginShiftsThePlane) {
    SPlane right{MakePlane(32, 32, {{0, 0}}, 1, 11)};
    auto mask = BuildOverlayMask(*right.plane, RECT{0, 0, 32, 32}, RECT{0, 0, 32, 32}, SIZE{32, 32}, 0, false);
    EXPECT_EQ(At(mask, 32, 10, 0), 255);
    EXPECT_EQ(At(mask, 32, 0, 0), 0);
    SPlane down{MakePlane(32, 32, {{0, 0}}, 11, 1)};
    mask = BuildOverlayMask(*down.plane, RECT{0, 0, 32, 32}, RECT{0, 0, 32, 32}, SIZE{32, 32}, 0, false);
    EXPECT_EQ(At(mask, 32, 0, 10), 255);
}

TEST(OverlayPlanesTest, OrientationTurnsThePlane) {
    SPlane p{MakePlane(8, 4, {{1, 0}})};
    struct {
        int code;
        int x, y, w;  // where the bit shows and the mask's width
    } cases[] = {{0, 1, 0, 8}, {4, 6, 0, 8}, {6, 1, 3, 8}, {2, 6, 3, 8}, {1, 3, 1, 4}, {7, 0, 1, 4}};
    for (const auto& c : cases) {
        const int h = c.w == 8 ? 4 : 8;
        const auto mask = BuildOverlayMask(*p.plane, RECT{0, 0, c.w, h}, RECT{0, 0, c.w, h}, SIZE{c.w, h}, c.code, false);
        EXPECT_EQ(At(mask, c.w, c.x, c.y), 255) << "code " << c.code;
        int set = 0;
        for (uint8_t u : mask) set += u != 0;
        EXPECT_EQ(set, 1) << "code " << c.code;
    }
}

TEST(OverlayPlanesTest, EnlargedAndReducedPlanes) {
    SPlane p{MakePlane(4, 4, {{1, 1}})};
    auto big = BuildOverlayMask(*p.plane, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8}, SIZE{8, 8}, 0, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(At(big, 8, x, y), (x / 2 == 1 && y / 2 == 1) ? 255 : 0) << x << "," << y;
    auto smooth = BuildOverlayMask(*p.plane, RECT{0, 0, 8, 8}, RECT{0, 0, 8, 8}, SIZE{8, 8}, 0, true);
    EXPECT_GT(At(smooth, 8, 2, 2), 0);
    EXPECT_LT(At(smooth, 8, 1, 2), 255);
    EXPECT_GT(At(smooth, 8, 1, 2), 0);
    auto small = BuildOverlayMask(*p.plane, RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, SIZE{2, 2}, 0, true);
    EXPECT_EQ(At(small, 2, 0, 0), 63);
    EXPECT_EQ(At(small, 2, 1, 1), 0);
}

TEST(OverlayPlanesTest, PaintOutsideTheDisplayOrClipLeavesTheMaskEmpty) {
    SPlane p{MakePlane(4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}})};
    auto mask = BuildOverlayMask(*p.plane, RECT{100, 100, 104, 104}, RECT{0, 0, 50, 50}, SIZE{200, 200}, 0, true);
    for (uint8_t u : mask) EXPECT_EQ(u, 0);
    mask = BuildOverlayMask(*p.plane, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, SIZE{2, 2}, 0, false);
    EXPECT_EQ(At(mask, 4, 1, 1), 255);
    EXPECT_EQ(At(mask, 4, 2, 2), 0) << "beyond the clip";
}

TEST(OverlayPlanesTest, DamagedPlanesAreRefused) {
    OverlayInfo info;
    info.rows = 8, info.columns = 8;
    info.data.assign(7, 0xFF);  // 56 bits for 64
    EXPECT_EQ(CDcvOverlay::Create(info), nullptr);
    info.data.assign(8, 0xFF);
    CDcvOverlay* plane = CDcvOverlay::Create(info);
    ASSERT_NE(plane, nullptr);
    OverlayInfo other = info;
    other.group = 0x6002;
    EXPECT_TRUE(plane->IsEqual(other)) << "the group is not compared";
    plane->Release();
    info.rows = 0;
    EXPECT_EQ(CDcvOverlay::Create(info), nullptr);
    info.rows = 70000;
    info.data.assign(70000, 0xFF);
    EXPECT_EQ(CDcvOverlay::Create(info), nullptr);
}

}  // namespace
