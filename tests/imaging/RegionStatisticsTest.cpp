#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "imaging/PixelImage.h"

namespace {

template <class Image>
struct SStatisticsImage {
    Image* image = new Image;
    SStatisticsImage(int w, int h, const void* bytes) {
        image->SetSize(w, h);
        image->SetPixelSource(new CMemoryPixelSource(image->GetByteSize()));
        CPixelPin pin(*image);
        std::memcpy(image->GetData(), bytes, static_cast<size_t>(image->GetByteSize()));
    }
    ~SStatisticsImage() { image->Release(); }
    Image* operator->() { return image; }
};

struct SRescaleOwner : IDicomImageOwner {
    SRescale rescale;
    void InvalidateViews() override {}
    SRescale GetRescale() const override { return rescale; }
};

std::vector<int32_t> IdentityTable(int n) {
    std::vector<int32_t> t(n);
    std::iota(t.begin(), t.end(), 0);
    return t;
}

TEST(RegionStatistics, MeansAndPopulationDeviation) {
    const uint8_t values[] = {1, 2, 3, 4, 10, 7};
    SStatisticsImage<CDicomImageM08> img(6, 1, values);
    const auto ident = IdentityTable(256);
    const SModalityTable table{ident.data(), 256};
    double mean = -1, dev = -1;
    img->GetRectMeanStdDev({0, 0, 5, 0}, mean, dev, &table);
    EXPECT_DOUBLE_EQ(mean, 4.5);
    EXPECT_NEAR(dev, 3.0957, 1e-4);
    img->GetRectRescaledMeanStdDev({0, 0, 5, 0}, mean, dev);
    EXPECT_NEAR(dev, 3.0957, 1e-4);
    EXPECT_DOUBLE_EQ(img->GetRectMean({0, 0, 5, 0}, &table), 4.5);
    EXPECT_DOUBLE_EQ(img->GetRectRawMean({0, 0, 5, 0}), 4.5);

    img->GetRectMeanStdDev({4, 0, 4, 0}, mean, dev, &table);  // one pixel
    EXPECT_EQ(mean, 10.0);
    EXPECT_EQ(dev, 0.0);
    EXPECT_DOUBLE_EQ(img->GetRectRawMean({4, -5, 40, 7}), 8.5);  // half outside: inside pixels only
    // Empty regions.
    img->GetRectMeanStdDev({7, 0, 9, 0}, mean, dev, &table);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(dev, 0.0);
    EXPECT_EQ(img->GetRectRawMean({3, 0, 2, 0}), 0.0);
    EXPECT_EQ(img->GetRectMean({0, 0, 5, 0}, nullptr), 0.0);
    EXPECT_EQ(img->GetPinCount(), 0);
}

TEST(RegionStatistics, EllipseCoverage) {
    // Each pixel's value names it, so a mean and deviation pin the covered set.
    std::vector<uint16_t> px(20 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) px[y * 20 + x] = static_cast<uint16_t>(100 * y + x);
    SStatisticsImage<CDicomImageM16> img(20, 20, px.data());
    auto expect = [&](POINT c, SIZE r, const std::vector<std::pair<int, int>>& pixels) {
        double sum = 0;
        for (auto [x, y] : pixels) sum += 100 * y + x;
        EXPECT_DOUBLE_EQ(img->GetEllipseRawMean(c, r), sum / pixels.size()) << c.x << "," << c.y;
    };
    std::vector<std::pair<int, int>> disc = {{10, 8}, {10, 12}};
    for (int y = 9; y <= 11; ++y)
        for (int x = 8; x <= 12; ++x) disc.push_back({x, y});
    expect({10, 10}, {2, 2}, disc);
    expect({5, 5}, {0, 0}, {{5, 5}});
    expect({1, 4}, {3, 0}, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}});  // one row, clipped on the left
    const auto ident = IdentityTable(65536);
    const SModalityTable table{ident.data(), 65536};
    double mean, dev;
    img->GetEllipseMeanStdDev({10, 10}, {2, 2}, mean, dev, &table);
    EXPECT_NEAR(mean, img->GetEllipseMean({10, 10}, {2, 2}, &table), 1e-9);
}

TEST(RegionStatistics, ColourAndRescaledValues) {
    const uint8_t rgb[] = {10, 20, 30};
    SStatisticsImage<CDicomImageC08> colour(1, 1, rgb);
    const auto ident = IdentityTable(256);
    const SModalityTable table{ident.data(), 256};
    double mean, dev;
    colour->GetRectMeanStdDev({0, 0, 0, 0}, mean, dev, &table);
    EXPECT_EQ(mean, 20.0);
    colour->GetRectRescaledMeanStdDev({0, 0, 0, 0}, mean, dev);
    EXPECT_EQ(mean, 20.0);

    const uint16_t sample[] = {1000};
    SStatisticsImage<CDicomImageM16> grey(1, 1, sample);
    SRescaleOwner owner;
    grey->SetOwner(&owner);
    struct Case {
        SRescale rescale;
        double want;
    } cases[] = {{{1.0, -1024.0, 0, 1}, -24.0}, {{0.0, 5.0, 0, 1}, 1005.0}, {{2.0, 0.0, 10, -1}, -1980.0}};
    for (const Case& c : cases) {
        owner.rescale = c.rescale;
        grey->GetEllipseRescaledMeanStdDev({0, 0}, {0, 0}, mean, dev);
        EXPECT_EQ(mean, c.want);
    }

    // A colour region of over 4.2 M pixels: the channel sums do not wrap.
    const int side = 2100;
    std::vector<uint8_t> white(static_cast<size_t>(side) * side * 3, 255);
    SStatisticsImage<CDicomImageC08> big(side, side, white.data());
    EXPECT_EQ(big->GetRectRawMean({0, 0, side - 1, side - 1}), 255.0);
}

TEST(RegionStatistics, MaskCountsExactlyItsBits) {
    std::vector<uint8_t> px(8 * 8);
    std::iota(px.begin(), px.end(), 0);
    SStatisticsImage<CDicomImageM08> img(8, 8, px.data());
    // Radius 1 around (0, 0): a 3 x 3 square, two of whose pixels lie inside
    // the image with their bits set: square (1, 1) = image (0, 0) and square
    // (2, 2) = image (1, 1); square (0, 0) is set but outside the image.
    const SIZE radii{1, 1};
    std::vector<uint8_t> mask(MaskBytes(radii), 0);
    ASSERT_EQ(mask.size(), 12u);  // pitch 32 bits, 3 rows
    auto set = [&](int i, int j) {
        const int bit = (3 - 1 - j) * 32 + i;
        mask[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
    };
    set(1, 1);
    set(2, 2);
    set(0, 0);
    double mean, dev;
    img->GetMaskRescaledMeanStdDev({0, 0}, radii, mask.data(), mask.size(), mean, dev);
    EXPECT_DOUBLE_EQ(mean, (0 + 9) / 2.0);
    EXPECT_DOUBLE_EQ(dev, 4.5);
    const auto ident = IdentityTable(256);
    const SModalityTable table{ident.data(), 256};
    img->GetMaskMeanStdDev({0, 0}, radii, mask.data(), mask.size(), mean, dev, &table);
    EXPECT_DOUBLE_EQ(mean, 4.5);
    // A mask too short for its radii is not read.
    img->GetMaskMeanStdDev({4, 4}, {3, 3}, mask.data(), mask.size(), mean, dev, &table);
    EXPECT_EQ(mean, 0.0);
    // A table shorter than the samples is held at its last entry.
    const int32_t shortTable[] = {0, 1, 2};
    const SModalityTable small{shortTable, 3};
    EXPECT_DOUBLE_EQ(img->GetRectMean({9 - 8, 1, 1, 1}, &small), 2.0);
}

// The same bits read bottom row first (the pixel images' masks) and top row
// first (the measurement tools') reach mirrored pixels; one pass gives the
// extremes and the count with the mean and deviation.
TEST(RegionStatistics, MaskRowOrderAndExtremes) {
    const SIZE radii{1, 1};
    std::vector<uint8_t> mask(MaskBytes(radii), 0);
    mask[0] = 0x80;  // stored row 0, column 0
    const struct {
        bool topRowFirst;
        POINT pixel;
    } cases[] = {{false, {4, 6}}, {true, {4, 4}}};
    for (const auto& c : cases) {
        std::vector<POINT> hits;
        EXPECT_TRUE(VisitMask(10, 10, POINT{5, 5}, radii, mask.data(), mask.size(),
                              [&](int32_t x, int32_t y) { hits.push_back(POINT{x, y}); }, c.topRowFirst));
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].x, c.pixel.x);
        EXPECT_EQ(hits[0].y, c.pixel.y);
    }
    CRunningStats stats;
    for (double v : {4.0, -2.0, 10.0, 0.0}) stats.Add(v);
    const SRegionStatistics r = stats.Result();
    EXPECT_DOUBLE_EQ(r.mean, 3.0);
    EXPECT_DOUBLE_EQ(r.deviation, std::sqrt((1.0 + 25 + 49 + 9) / 4));
    EXPECT_EQ(r.minimum, -2.0);
    EXPECT_EQ(r.maximum, 10.0);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(CRunningStats().Result().minimum, 0.0) << "no pixels: extremes 0";
}

}  // namespace
