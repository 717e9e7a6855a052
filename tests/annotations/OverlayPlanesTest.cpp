// Overlay plane coverage masks: placement, origin, orientation, and the
// enlarged and reduced planes with and without smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "annotations/OverlayPlanes.h"
#include "dicom/DcvOverlay.h"

namespace {

// A plane of w x h with the given bits set.
struct SPlane {
    // Owns one reference, given back in the destructor, so every early return from a failed ASSERT
    // or a skipped round still releases the plane. Don't copy an SPlane: both copies would release
    // the same reference.
    CDcvOverlay* plane;
    ~SPlane() { if (plane) plane->Release(); }
};

// Origins are 1-based as in DICOM, so the default (1, 1) puts bit (0, 0) on the image's first
// pixel. The caller owns the returned reference.
CDcvOverlay* MakePlane(int w, int h, std::vector<std::pair<int, int>> set, int originRow = 1, int originColumn = 1,
                       int type = 'G') {
    std::vector<uint8_t> bits((w * h + 7) / 8);
    // Bits run on row after row without padding, lowest bit of a byte first. In a plane 16 wide,
    // (5, 3) is bit 3 * 16 + 5 = 53: byte 6, mask 0x20.
    for (auto [x, y] : set) bits[(y * w + x) / 8] |= uint8_t(1u << ((y * w + x) % 8));
    return CDcvOverlay::FromBits(h, w, originRow, originColumn, type, bits);
}

// The width must be that of the paint rectangle the mask was built for, as the rows follow each
// other at that stride.
uint8_t At(const std::vector<uint8_t>& mask, int width, int x, int y) { return mask[size_t(y * width + x)]; }

TEST(OverlayPlanesTest, SameSizeMaskIsThePlane) {
    SPlane p{MakePlane(16, 8, {{0, 0}, {5, 3}, {15, 7}})};
    ASSERT_NE(p.plane, nullptr);
    // Smoothing is asked for, yet at equal size nothing may be blended: the values stay 0 or 255.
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
    // Column 11 counted from 1 is x = 10. The plane is as wide as the image, so its last ten
    // columns fall outside.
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
        // Traced for bit (1, 0) of the 8 x 4 plane: code 4 mirrors x to 8 - 1 - 1 = 6, code 6
        // mirrors y to 3, code 2 does both. Odd codes exchange the sides, so the mask is 4 wide
        // and 8 high.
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
    // Pixel 2 has its centre at 2.5 / 2 - 0.5 = 0.75 in cells, so (2, 2) gets 0.75 * 0.75 of the
    // bit, about 143. Pixel 1 lies at 0.25, which gives (1, 2) about 47.
    EXPECT_GT(At(smooth, 8, 2, 2), 0);
    EXPECT_LT(At(smooth, 8, 1, 2), 255);
    EXPECT_GT(At(smooth, 8, 1, 2), 0);
    auto small = BuildOverlayMask(*p.plane, RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, SIZE{2, 2}, 0, true);
    // One set cell of the four under the pixel: 255 / 4 = 63.75, truncated.
    EXPECT_EQ(At(small, 2, 0, 0), 63);
    EXPECT_EQ(At(small, 2, 1, 1), 0);
}

// The mask stepped in integers against the same sampling in floating point,
// over random planes, origins, orientations, sizes and paint rectangles:
// the nearest cell, the covered share of a reduced pixel and the bilinear
// value of an enlarged one agree within the truncation of one step.
TEST(OverlayPlanesTest, IntegerSteppingMatchesTheExactSampling) {
    // The fixed seed repeats the same rounds on each run with a given standard library, so a
    // reported round can be reached again.
    std::mt19937 random(48);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 300; ++round) {
        const int w = uniform(1, 24), h = uniform(1, 24), code = uniform(0, 7);
        std::vector<std::pair<int, int>> set;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (uniform(0, 2) == 0) set.emplace_back(x, y);
        SPlane p{MakePlane(w, h, set, uniform(-2, 3), uniform(-2, 3))};
        ASSERT_NE(p.plane, nullptr);
        const int cw = (code & 1) ? h : w, ch = (code & 1) ? w : h;
        // Reduced, enlarged by a non-whole scale, or enlarged by a whole one.
        const int kind = uniform(0, 2);
        int dw, dh;
        if (kind == 0)
            dw = uniform(1, cw), dh = uniform(1, ch);
        else if (kind == 1)
            dw = cw * uniform(11, 29) / 10 + 1, dh = ch * uniform(11, 29) / 10 + 1;
        else
            dw = cw * 3, dh = ch * 3;
        // Scales within 0.01 of a whole number are left to kind 2. Ten cells at factor 19 give 19
        // + 1 = 20 pixels, exactly twice, and are skipped.
        if (kind == 1 && (std::fabs(double(dw) / cw - std::round(double(dw) / cw)) <= 0.01 ||
                          std::fabs(double(dh) / ch - std::round(double(dh) / ch)) <= 0.01))
            continue;
        const bool smooth = uniform(0, 3) != 0;
        const RECT display{uniform(-5, 5), uniform(-5, 5), 0, 0};
        const RECT d{display.left, display.top, display.left + dw, display.top + dh};
        // May come out empty or inverted for a tiny display, for example left 3 and right 0. The
        // loops below then do nothing, and the width is held at 0.
        const RECT paint{uniform(0, 3), uniform(0, 3), uniform(dw / 2, dw + 8), uniform(dh / 2, dh + 8)};
        const SIZE clip{uniform(dw / 2, dw + 8), uniform(dh / 2, dh + 8)};
        const auto mask = BuildOverlayMask(*p.plane, d, paint, clip, code, smooth);
        const int pw = std::max(0, int(paint.right - paint.left));
        // The shown cell (ox, oy) of the turned plane.
        auto bit = [&](long ox, long oy) -> double {
            if (ox < 0 || oy < 0 || ox >= cw || oy >= ch) return 0;
            // Goes from the turned cell back to the stored one. With code 1 and an 8 x 4 plane,
            // (3, 1) leads to x = 1, y = 4 - 1 - 3 = 0.
            long x = ox, y = oy;
            switch (code) {
                case 1: x = oy, y = h - 1 - ox; break;
                case 2: x = w - 1 - ox, y = h - 1 - oy; break;
                case 3: x = w - 1 - oy, y = ox; break;
                case 4: x = w - 1 - ox; break;
                case 5: x = w - 1 - oy, y = h - 1 - ox; break;
                case 6: y = h - 1 - oy; break;
                case 7: x = oy, y = ox; break;
                default: break;
            }
            // The origin shift can lead outside the plane, even to negative coordinates, and such
            // a cell is expected to count as unset.
            return p.plane->Bit(x - (p.plane->GetOriginColumn() - 1), y - (p.plane->GetOriginRow() - 1)) ? 1 : 0;
        };
        for (long sy = paint.top; sy < paint.bottom; ++sy)
            for (long sx = paint.left; sx < paint.right; ++sx) {
                const bool inside = sx >= std::max<long>(d.left, 0) && sy >= std::max<long>(d.top, 0) && sx < d.right &&
                                    sy < d.bottom && sx < clip.cx && sy < clip.cy;
                const double px = sx - d.left, py = sy - d.top;
                double want = 0;
                // Must come before the sampling: left of the display px is negative, and integer
                // division would round it towards cell 0.
                if (!inside) {
                    want = 0;
                } else if (!smooth || (dw == cw && dh == ch)) {
                    want = bit(long(px) * cw / dw, long(py) * ch / dh);
                } else if (dw < cw || dh < ch) {
                    // The pixel's footprint in cells. Five cells on two pixels: pixel 0 spans 0 to
                    // 2.5, so cell 2 counts half and the sum is divided by 2.5.
                    const double x0 = px * cw / dw, x1 = (px + 1) * cw / dw, y0 = py * ch / dh, y1 = (py + 1) * ch / dh;
                    for (long cy = long(y0); cy < y1 && cy < ch; ++cy)
                        for (long cx = long(x0); cx < x1 && cx < cw; ++cx)
                            want += std::max(0.0, std::min<double>(cx + 1, x1) - std::max<double>(cx, x0)) *
                                    std::max(0.0, std::min<double>(cy + 1, y1) - std::max<double>(cy, y0)) * bit(cx, cy);
                    want /= (x1 - x0) * (y1 - y0);
                } else {
                    const double fx = (px + 0.5) * cw / dw - 0.5, fy = (py + 0.5) * ch / dh - 0.5;
                    auto held = [](double f, long last, long& i, long& j, double& t) {
                        // Floor, not a cast, because f is negative near the first edge: at scale
                        // 3, pixel 0 gives -0.33. Holding i at the first or last cell with t = 0
                        // keeps the border from fading out.
                        i = long(std::floor(f)), t = f - double(i);
                        if (i < 0) i = 0, t = 0;
                        if (i >= last) i = last, t = 0;
                        j = std::min(i + 1, last);
                    };
                    long ix, jx, iy, jy;
                    double tx, ty;
                    held(fx, cw - 1, ix, jx, tx);
                    held(fy, ch - 1, iy, jy, ty);
                    want = (bit(ix, iy) * (1 - tx) + bit(jx, iy) * tx) * (1 - ty) +
                           (bit(ix, jy) * (1 - tx) + bit(jx, jy) * tx) * ty;
                }
                const int got = mask[size_t((sy - paint.top) * pw + (sx - paint.left))];
                // One step of tolerance, since the mask truncates where the reference keeps the
                // fraction.
                ASSERT_NEAR(got, want * 255, 1.0) << "round " << round << " at " << sx << "," << sy << " plane " << w
                                                  << "x" << h << " code " << code << " display " << dw << "x" << dh
                                                  << " smooth " << smooth;
            }
    }
}

// A plane smaller than its image sits on the image's pixels from its
// origin, as DICOM places it, rather than being stretched over the image.
TEST(OverlayPlanesTest, APlaneSmallerThanItsImageKeepsTheImagesPixels) {
    SPlane p{MakePlane(4, 4, {{0, 0}, {3, 3}}, 3, 5)};
    // The last argument is the image's size. 16 x 8 pixels on 32 x 16 double each one, so image
    // pixel (4, 2) starts at screen (8, 4).
    const auto mask = BuildOverlayMask(*p.plane, RECT{0, 0, 32, 16}, RECT{0, 0, 32, 16}, SIZE{32, 16}, 0, false,
                                       SIZE{16, 8});
    int set = 0;
    for (uint8_t u : mask) set += u == 255;
    EXPECT_EQ(set, 8) << "two image pixels, each 2 x 2 on the screen";
    EXPECT_EQ(At(mask, 32, 8, 4), 255) << "bit (0, 0) on image pixel (4, 2)";
    EXPECT_EQ(At(mask, 32, 15, 11), 255) << "bit (3, 3) on image pixel (7, 5)";
    EXPECT_EQ(At(mask, 32, 0, 0), 0);
}

TEST(OverlayPlanesTest, PaintOutsideTheDisplayOrClipLeavesTheMaskEmpty) {
    SPlane p{MakePlane(4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}})};
    auto mask = BuildOverlayMask(*p.plane, RECT{100, 100, 104, 104}, RECT{0, 0, 50, 50}, SIZE{200, 200}, 0, true);
    for (uint8_t u : mask) EXPECT_EQ(u, 0);
    // The clip's size is exclusive: with 2 x 2, pixel (1, 1) is the last one painted.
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
    // Held by a plain pointer here, so it is released by hand.
    plane->Release();
    info.rows = 0;
    EXPECT_EQ(CDcvOverlay::Create(info), nullptr);
    info.rows = 70000;
    // 70000 x 8 bits fill exactly these 70000 bytes, so the refusal comes from the row count,
    // which exceeds DICOM's 16 bits, and not from short data.
    info.data.assign(70000, 0xFF);
    EXPECT_EQ(CDcvOverlay::Create(info), nullptr);
}

}  // namespace
