// Worked examples of the kernels: which source columns and rows each kernel
// reads, interpolated and averaged values, blend modes and destination layouts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

#include "tests/imaging/ResampleTestUtil.h"

namespace {

std::vector<uint8_t> Identity8() {
    std::vector<uint8_t> t(256);
    std::iota(t.begin(), t.end(), 0);
    return t;
}

// Top-down rows of an 8-bit grey render.
std::vector<std::vector<int>> Rows(const std::vector<uint8_t>& buffer, int w, int h) {
    std::vector<std::vector<int>> rows(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y][x] = *At<CPixelM08>(buffer, w, h, x, y);
    return rows;
}

using M8 = CPixelM08;

TEST(ResampleGolden, NearestReadsColumnsAndRowsByTheSameRule) {
    const auto lut = Identity8();
    std::vector<uint8_t> ramp(16);
    std::iota(ramp.begin(), ramp.end(), 0);
    struct Case {
        int from, to;
        std::vector<int> want;
    } cases[] = {
        {4, 8, {0, 0, 0, 1, 1, 2, 2, 3}},
        {3, 7, {0, 0, 0, 1, 1, 2, 2}},
        {5, 13, {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}},
        {8, 4, {2, 4, 6, 7}},  // held on the last column, as the rows are
        {10, 4, {2, 4, 6, 9}},
    };
    for (const Case& c : cases) {
        // Along a run (columns) and across runs (rows) of the same image.
        auto cols = Render<M8, CPixelDDD, M8>(ramp.data(), {{c.from, 1}, {c.to, 1}, {0, 0}, {0, 0}, 0, lut.data()});
        EXPECT_EQ(Rows(cols, c.to, 1)[0], c.want) << c.from << " -> " << c.to << " columns";
        auto rows = Render<M8, CPixelDDD, M8>(ramp.data(), {{1, c.from}, {1, c.to}, {0, 0}, {0, 0}, 0, lut.data()});
        std::vector<int> got;
        for (auto& r : Rows(rows, 1, c.to)) got.push_back(r[0]);
        EXPECT_EQ(got, c.want) << c.from << " -> " << c.to << " rows";
    }
    // Panning: 2 -> 4 from zoomed column 2 starts at source column 1.
    const uint8_t two[] = {0, 1};
    auto panned = Render<M8, CPixelDDD, M8>(two, {{2, 1}, {4, 1}, {-2, 0}, {2, 1}, 0, lut.data()});
    EXPECT_EQ(Rows(panned, 2, 1)[0], (std::vector<int>{1, 1}));
}

TEST(ResampleGolden, BilinearWorkedExamples) {
    const auto lut = Identity8();
    const uint8_t two[] = {0, 100, 200, 40};
    auto out = Render<M8, CPixelDDD, M8>(two, {{2, 2}, {4, 4}, {0, 0}, {0, 0}, 0, lut.data(), 2});
    EXPECT_EQ(Rows(out, 4, 4), (std::vector<std::vector<int>>{
                                   {0, 0, 0, 100}, {0, 0, 0, 100}, {0, 0, 0, 100}, {200, 200, 200, 40}}));

    const uint8_t three[] = {0, 100, 200, 40, 10, 250, 30, 60, 90};
    out = Render<M8, CPixelDDD, M8>(three, {{3, 3}, {7, 7}, {0, 0}, {0, 0}, 0, lut.data(), 2});
    EXPECT_EQ(Rows(out, 7, 7), (std::vector<std::vector<int>>{{0, 0, 0, 86, 129, 171, 200},
                                                             {0, 0, 0, 86, 129, 171, 200},
                                                             {0, 0, 0, 86, 129, 171, 200},
                                                             {34, 34, 34, 24, 86, 180, 243},
                                                             {37, 37, 37, 26, 76, 153, 204},
                                                             {33, 33, 33, 44, 71, 110, 136},
                                                             {30, 30, 30, 56, 69, 81, 90}}));

    // 8 -> 4 (mode 2 reduces too): pairs (1, whole), (3, half), (5, half), column 7 alone.
    const uint8_t ramp[] = {0, 20, 40, 60, 80, 100, 120, 140};
    out = Render<M8, CPixelDDD, M8>(ramp, {{8, 1}, {4, 1}, {0, 0}, {0, 0}, 0, lut.data(), 2});
    EXPECT_EQ(Rows(out, 4, 1)[0], (std::vector<int>{20, 70, 110, 140}));

    // One pixel wide: column 0 only, never the byte after it.
    const uint8_t column[] = {10, 50, 90};
    out = Render<M8, CPixelDDD, M8>(column, {{1, 3}, {3, 6}, {0, 0}, {0, 0}, 0, lut.data(), 2});
    for (auto& r : Rows(out, 3, 6)) EXPECT_TRUE(r[0] == r[1] && r[1] == r[2]);
}

TEST(ResampleGolden, AreaAverageWorkedExamples) {
    const auto lut = Identity8();
    struct Case {
        std::vector<uint8_t> row;
        int to;
        std::vector<int> want;
    } cases[] = {{{10, 20, 30, 40}, 2, {15, 35}}, {{0, 90, 180}, 2, {30, 150}}, {{0, 1}, 1, {0}}};
    for (const Case& c : cases) {
        const int from = static_cast<int>(c.row.size());
        auto out = Render<M8, CPixelDDD, M8>(c.row.data(), {{from, 1}, {c.to, 1}, {0, 0}, {0, 0}, 0, lut.data(), 1});
        EXPECT_EQ(Rows(out, c.to, 1)[0], c.want);
        // The same along the runs.
        out = Render<M8, CPixelDDD, M8>(c.row.data(), {{1, from}, {1, c.to}, {0, 0}, {0, 0}, 0, lut.data(), 1});
        std::vector<int> got;
        for (auto& r : Rows(out, 1, c.to)) got.push_back(r[0]);
        EXPECT_EQ(got, c.want);
    }

    SResampleJob job;
    job.sourceSize = {5000, 5000};
    job.zoomedSize = {1000, 1000};
    const SAreaUnits u = AreaUnitsFor(job);
    EXPECT_EQ(u.w, 12500000);
    EXPECT_EQ(u.c, 2500);
    EXPECT_EQ(u.d, 500);
    EXPECT_EQ(u.A, 500);
    EXPECT_EQ(u.u, 5000);
    EXPECT_EQ(u.v, 1000);
    EXPECT_EQ(u.B, 1000);
    // A zoomed height of 1 is never halved to nothing.
    job.zoomedSize = {1000, 1};
    EXPECT_GE(AreaUnitsFor(job).d, 1);
}

TEST(ResampleGolden, AreaAverageEdgesAreNotDarkened) {
    // A flat image shrunk to sizes whose units get halved (rows and columns;
    // a zoomed height of 1 leaves only the columns to halve, and their stepping
    // then runs past the fetched span): every mean stays the flat value.
    const auto lut = Identity8();
    const int ws = 4099, hs = 4111;
    std::vector<uint8_t> flat(static_cast<size_t>(ws) * hs, 200);
    for (SIZE z : {SIZE{1023, 1021}, SIZE{7, 3}, SIZE{333, 1}}) {
        auto out = Render<M8, CPixelDDD, M8>(flat.data(), {{ws, hs}, z, {0, 0}, {0, 0}, 0, lut.data(), 1});
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 200) << z.cx << "x" << z.cy << " at " << i;
    }
}

TEST(ResampleGolden, AreaAverageStopsWhenCancelled) {
    const auto lut = Identity8();
    std::vector<uint8_t> src(64, 77);
    SResampleJob job;
    std::vector<uint8_t> buffer(16, 5);
    job.sourcePixels = src.data();
    job.sourceSize = {8, 8};
    job.zoomedSize = {4, 4};
    job.lut = lut.data();
    job.runLength = 4;
    job.runCount = 4;
    job.sourceX1 = job.sourceSpan = 8;
    job.zoomX1 = job.zoomY1 = 4;
    job.destStart = buffer.data();
    std::atomic<int32_t> state{2};
    job.cancelState = &state;
    ResampleSmaller<M8, CPixelDDD, M8>(job, 0, 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 5));
    state = 0;
    ResampleSmaller<M8, CPixelDDD, M8>(job, 0, 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 77));
}

TEST(ResampleGolden, DirectCopyIsBottomUpAndBandsWriteTheirOwnRuns) {
    const auto lut = Identity8();
    const uint8_t src[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SResampleJob job;
    auto one = Render<M8, CPixelDDD, M8>(src, {{4, 2}, {4, 2}, {0, 0}, {0, 0}, 0, lut.data()}, &job);
    EXPECT_EQ(one, (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
    SRequest r{{4, 2}, {4, 2}, {0, 0}, {0, 0}, 0, lut.data()};
    r.bands = 3;
    EXPECT_EQ((Render<M8, CPixelDDD, M8>(src, r)), one);

    std::vector<uint8_t> buffer(8, 0);
    job.destStart = buffer.data() + 4;  // memory row 1 holds run 0
    ResampleDirectCopy<M8, CPixelDDD, M8>(job, 0, 3);
    EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0));
    ResampleDirectCopy<M8, CPixelDDD, M8>(job, 2, 3);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST(ResampleGolden, BlendModes) {
    std::vector<uint8_t> lut8(65536, 200);
    for (int kind : {kResampleDirect, kResampleNearest, kResampleBilinear}) {
        // Zoomed kernels get two rows of the same two samples, so that every
        // output pixel of a column has a known sample.
        const uint16_t src[] = {0x1234, 0xABCD};
        const uint16_t flat[] = {0x1234, 0x1234};
        const uint16_t* pixels = kind == kResampleDirect ? src : flat;
        const int rightAlpha = kind == kResampleDirect ? 0xAB : 0x12;
        SRequest r{{2, 1}, {2, 1}, {0, 0}, {0, 0}, 0, lut8.data()};
        r.shown = kind == kResampleDirect ? SIZE{2, 1} : SIZE{2, 2};
        r.mode = kind == kResampleBilinear ? 2 : 0;
        r.keep = true;
        r.initial = 100;
        r.blendMode = 1;  // alpha from the raw sample's high byte, colours kept
        auto out = Render<CPixelM16, CPixelDDD, CPixelC32>(pixels, r);
        const int w = r.shown.cx, h = r.shown.cy;
        for (int y = 0; y < h; ++y) {
            const uint8_t* left = At<CPixelC32>(out, w, h, 0, y);
            const uint8_t* right = At<CPixelC32>(out, w, h, 1, y);
            EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{100, 100, 100, 0x12}));
            EXPECT_EQ(std::vector<int>(right, right + 4), (std::vector<int>{100, 100, 100, rightAlpha}));
        }
        r.blendMode = 2;  // alpha 100: (100*155 + 200*100) >> 8
        out = Render<CPixelM16, CPixelDDD, CPixelC32>(pixels, r);
        EXPECT_EQ(out[0], (100 * 155 + 200 * 100) >> 8);
        EXPECT_EQ(out[3], 100);
        r.blendMode = 3;  // dims colours, keeps alpha
        out = Render<CPixelM16, CPixelDDD, CPixelC32>(pixels, r);
        EXPECT_EQ(out[0], (100 * 255) >> 8);
        EXPECT_EQ(out[3], 100);
        r.blendMode = 1;  // nothing to blend into a grey buffer
        auto grey = Render<CPixelM16, CPixelDDD, CPixelM08>(pixels, r);
        EXPECT_EQ(grey, std::vector<uint8_t>(grey.size(), 100));
        r.lut = nullptr;  // without a table the sample is copied in every mode
        auto copied = Render<CPixelM16, CPixelDDD, CPixelM16>(pixels, r);
        uint16_t first;
        std::memcpy(&first, copied.data() + copied.size() - 2 * w, 2);
        EXPECT_EQ(first, 0x1234);
    }
}

TEST(ResampleGolden, DestinationLayouts) {
    const uint8_t rgb[] = {10, 20, 30};  // red, green, blue
    std::vector<uint8_t> lut8(256);
    for (int i = 0; i < 256; ++i) lut8[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint32_t> tone(256);
    for (int i = 0; i < 256; ++i) tone[i] = 0x11000000u | i << 16 | (i + 1) << 8 | (i + 2);
    SRequest r{{1, 1}, {1, 1}, {0, 0}, {0, 0}, 0, nullptr};
    r.keep = true;
    r.initial = 0x77;
    auto bytes = [](const std::vector<uint8_t>& v) { return std::vector<int>(v.begin(), v.end()); };

    // Without a table colour keeps its colours: blue, green, red in a buffer that is blue first.
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC32>(rgb, r)), (std::vector<int>{30, 20, 10, 0x77}));
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC08>(rgb, r)), (std::vector<int>{30, 20, 10}));
    r.lut = lut8.data();
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC32>(rgb, r)), (std::vector<int>{225, 235, 245, 0x77}));
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC08>(rgb, r)), (std::vector<int>{225, 235, 245}));
    const int g = 255 - (10 + 40 + 30) / 4;
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC32Grey>(rgb, r)), (std::vector<int>{g, g, g, 0x77}));
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelM08>(rgb, r)), (std::vector<int>{g}));
    r.lut = tone.data();
    // Tone: blue from table[b]'s low byte, green from table[g]'s second, red from table[r]'s third.
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC32Tone>(rgb, r)), (std::vector<int>{32, 21, 10, 0x77}));
    EXPECT_EQ(bytes(Render<CPixelC08, CPixelCCC, CPixelC32GreyTone>(rgb, r)),
              (std::vector<int>{22, 21, 20, 0x11}));
    const uint8_t grey[] = {5};
    EXPECT_EQ(bytes(Render<CPixelM08, CPixelDDD, CPixelC32Tone>(grey, r)), (std::vector<int>{7, 6, 5, 0x11}));
    std::vector<uint16_t> lut16(65536);
    for (int i = 0; i < 65536; ++i) lut16[i] = static_cast<uint16_t>(65535 - i);
    const uint16_t deep[] = {1000};
    r.lut = lut16.data();
    auto out = Render<CPixelM16, CPixelDDD, CPixelM16>(deep, r);
    uint16_t v;
    std::memcpy(&v, out.data(), 2);
    EXPECT_EQ(v, 64535);
}

TEST(PlacementGolden, BackgroundAndGeometry) {
    std::vector<uint8_t> buffer(6 * 4 * 4, 0);
    SResampleJob job;
    SIZE zoomed{10, 10};
    int visible = -1;
    SetupImagePlacement(4, {5, 5}, buffer.data(), {6, 4}, {50, 50}, zoomed, {0, 0}, 0, RGB(10, 20, 30), job, visible);
    EXPECT_EQ(visible, 0);
    for (size_t i = 0; i < buffer.size(); i += 4) {
        ASSERT_EQ(buffer[i], 30);
        ASSERT_EQ(buffer[i + 1], 20);
        ASSERT_EQ(buffer[i + 2], 10);
    }

    // Image exactly over the destination at (100, 50): first pixel in the last memory row.
    std::vector<uint8_t> grey(8 * 5, 9);
    zoomed = {8, 5};
    SetupImagePlacement(1, {4, 4}, grey.data(), {8, 5}, {100, 50}, zoomed, {100, 50}, 0, 0, job, visible);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(job.destStart, grey.data() + 4 * 8);
    EXPECT_EQ(grey, std::vector<uint8_t>(40, 9));
    EXPECT_EQ(job.pixelStep, 1);
    EXPECT_EQ(job.runStep, -8 - 8);
    EXPECT_EQ(job.sourceX1, 4);  // zoomX1 = zw: no column past the source

    // Quarter turn: 300 x 200 shown as 200 x 300.
    std::vector<uint8_t> big(200 * 300);
    zoomed = {200, 300};
    SetupImagePlacement(1, {300, 200}, big.data(), {200, 300}, {0, 0}, zoomed, {0, 0}, 1, 0, job, visible);
    EXPECT_EQ(zoomed, (SIZE{300, 200}));
    EXPECT_EQ(job.runLength, 300);  // a run is a screen column
    EXPECT_EQ(job.runCount, 200);
    EXPECT_EQ(job.pixelStep, -200);

    // Partly visible: one extra source column for interpolation.
    zoomed = {8, 4};
    std::vector<uint8_t> part(4 * 4);
    SetupImagePlacement(1, {4, 2}, part.data(), {4, 4}, {0, 0}, zoomed, {0, 0}, 0, 0, job, visible);
    EXPECT_EQ(job.zoomX1, 4);
    EXPECT_EQ(job.sourceX1, 3);

    // 2-byte buffers take the grey of the background.
    std::vector<uint16_t> words(4, 0);
    zoomed = {1, 1};
    SetupImagePlacement(2, {1, 1}, words.data(), {2, 2}, {9, 9}, zoomed, {0, 0}, 0, RGB(255, 0, 0), job, visible);
    EXPECT_EQ(words, std::vector<uint16_t>(4, 63));

    // Region variant: without the clear flag nothing is painted; with it, everything.
    std::vector<uint8_t> region(16, 42);
    zoomed = {2, 2};
    SetupRegionPlacement(1, {2, 2}, region.data(), {4, 4}, {0, 0}, zoomed, {0, 0}, RECT{3, 3, 4, 4}, 0, RGB(4, 4, 4),
                         job, visible, false);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(region, std::vector<uint8_t>(16, 42));
    SetupRegionPlacement(1, {2, 2}, region.data(), {4, 4}, {0, 0}, zoomed, {0, 0}, RECT{3, 3, 4, 4}, 0, RGB(4, 4, 4),
                         job, visible, true);
    EXPECT_EQ(region, std::vector<uint8_t>(16, 4));

    // An unknown orientation draws nothing but still paints around the image.
    zoomed = {2, 2};
    std::vector<uint8_t> odd(16, 42);
    SetupImagePlacement(1, {2, 2}, odd.data(), {4, 4}, {1, 1}, zoomed, {0, 0}, 9, RGB(4, 4, 4), job, visible);
    EXPECT_EQ(job.runLength, 0);
    EXPECT_EQ(job.runCount, 0);
    EXPECT_EQ(odd[0], 4);
    EXPECT_EQ(odd[5], 42);
}

}  // namespace

namespace {

// The background of every pixel size, from any first pixel and for any count
// (groups of four 3-byte pixels and their rest included), touches exactly its
// pixels: grey bytes, grey words (little-endian), blue-green-red and
// blue-green-red with an opaque alpha.
TEST(ResampleGolden, BackgroundFillsExactlyItsPixels) {
    for (COLORREF colour : {RGB(10, 20, 200), RGB(0, 0, 0), RGB(255, 255, 255)}) {
        const uint32_t grey = GreyOf(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        for (int bytes = 1; bytes <= 4; ++bytes) {
            std::vector<uint8_t> pixel;
            if (bytes == 1) pixel = {uint8_t(grey)};
            if (bytes == 2) pixel = {uint8_t(grey), uint8_t(grey >> 8)};
            if (bytes >= 3) pixel = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
            if (bytes == 4) pixel.push_back(0xFF);
            for (int64_t first = 0; first < 4; ++first)
                for (int64_t count = 0; count < 14; ++count) {
                    std::vector<uint8_t> buffer(static_cast<size_t>(bytes) * 20, 0xEE);
                    PaintBackground(buffer.data(), bytes, first, count, colour);
                    for (size_t i = 0; i < buffer.size(); ++i) {
                        const int64_t at = static_cast<int64_t>(i) / bytes;
                        const uint8_t want = at >= first && at < first + count ? pixel[i % bytes] : 0xEE;
                        ASSERT_EQ(buffer[i], want) << bytes << " bytes, from " << first << ", " << count << " pixels, byte " << i;
                    }
                }
        }
    }
}

}  // namespace
