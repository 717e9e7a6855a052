// The renderer's argument forms: each gives what the record form gives for
// the record it stands for; QVImageDraw's codes upright for a top-down
// buffer; the region forms touch only their region when asked to keep the
// buffer; bad orientations and sizes are refused; any thread may call them.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "imaging/RenderImageData.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

// A 4 x 2 source of distinct bytes and an identity table.
const uint8_t kSource[8] = {10, 20, 30, 40, 50, 60, 70, 80};
const std::array<uint8_t, 256> kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = static_cast<uint8_t>(i);
    return t;
}();

TEST(PluginApiRender, ImageDrawFillsATopDownBufferUpright) {
    struct SCase {
        int code;
        int width, height;
        std::vector<uint8_t> topDown;
    } cases[] = {
        {0, 4, 2, {10, 20, 30, 40, 50, 60, 70, 80}},
        {6, 4, 2, {50, 60, 70, 80, 10, 20, 30, 40}},  // mirrored top to bottom
        {4, 4, 2, {40, 30, 20, 10, 80, 70, 60, 50}},  // mirrored left to right
        {1, 2, 4, {50, 10, 60, 20, 70, 30, 80, 40}},  // the first row the right column, top down
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> out(c.topDown.size(), 0xEE);
        EXPECT_EQ(QVImageDraw(kSource, 4, 2, 0, out.data(), c.width, c.height, 0, 0, 0, c.width, c.height, c.code, 0, 0,
                              kIdentity.data(), 0),
                  1)
            << c.code;
        EXPECT_EQ(out, c.topDown) << "code " << c.code;
    }
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(QVImageDraw(kSource, 4, 2, 0, out.data(), 4, 2, 0, 0, 0, 4, 2, 8, 0, 0, kIdentity.data(), 0), 0)
        << "an unknown code is refused";
    EXPECT_EQ(QVImageDraw(kSource, 4, 2, 1, out.data(), 4, 2, 0, 0, 0, 4, 2, 0, 0, 0, nullptr, 0), 0)
        << "16-bit into 8-bit needs a table";
}

// Nearest neighbour through the simple form samples each output pixel at
// its centre: one row of 0, 10, 20 ... drawn at other widths (and one column
// at other heights).
TEST(PluginApiRender, ImageDrawSamplesNearestNeighboursAtPixelCentres) {
    const struct {
        int source, drawn;
        std::vector<uint8_t> shown;
    } kCases[] = {
        {8, 4, {10, 30, 50, 70}},                          // halved: the second of each pair
        {8, 3, {10, 40, 60}},                              // 8 onto 3
        {8, 1, {40}},                                      // the middle
        {4, 8, {0, 0, 10, 10, 20, 20, 30, 30}},            // doubled: each twice
        {3, 7, {0, 0, 10, 10, 10, 20, 20}},                // 3 onto 7
        {2, 5, {0, 0, 10, 10, 10}},                        // 2 onto 5: the middle pixel's centre is on the edge
        {5, 5, {0, 10, 20, 30, 40}},                       // as it is
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> source(static_cast<size_t>(c.source));
        for (int i = 0; i < c.source; ++i) source[size_t(i)] = static_cast<uint8_t>(10 * i);
        std::vector<uint8_t> row(c.shown.size(), 0xEE), column(c.shown.size(), 0xEE);
        EXPECT_EQ(QVImageDraw(source.data(), c.source, 1, 0, row.data(), c.drawn, 1, 0, 0, 0, c.drawn, 1, 0, 0, 0,
                              kIdentity.data(), 0),
                  1);
        EXPECT_EQ(row, c.shown) << c.source << " onto " << c.drawn << " columns";
        EXPECT_EQ(QVImageDraw(source.data(), 1, c.source, 0, column.data(), 1, c.drawn, 0, 0, 0, 1, c.drawn, 0, 0, 0,
                              kIdentity.data(), 0),
                  1);
        EXPECT_EQ(column, c.shown) << c.source << " onto " << c.drawn << " rows";
    }
}

TEST(PluginApiRender, TheArgumentFormsGiveWhatTheRecordGives) {
    SRenderImageData record;
    record.sourcePixels = kSource;
    record.sourceWidth = 4, record.sourceHeight = 2, record.sourceKind = 0;
    record.outputWidth = 6, record.outputHeight = 3, record.outputX = -1, record.outputY = 0, record.outputKind = 0;
    record.destX = 0, record.destY = 0, record.destWidth = 8, record.destHeight = 4;
    record.orientation = 2, record.background = 0x00FF0000, record.lut = kIdentity.data(), record.interpolation = 2;
    std::vector<uint8_t> want(18), got(18), gotEx(18), cancelled(18);
    record.output = want.data();
    const int32_t expected = QVRenderImageData(&record);
    EXPECT_EQ(expected, kRenderDone);
    EXPECT_EQ(QVRenderImage(kSource, 4, 2, 0, got.data(), 6, 3, -1, 0, 0, 0, 0, 8, 4, 0, 0, 2, 0x00FF0000, 0,
                            kIdentity.data(), 2, 0, 0, 0),
              expected);
    EXPECT_EQ(got, want);
    const std::atomic<int32_t> run{0};
    EXPECT_EQ(QVRenderImageEx(kSource, 4, 2, 0, gotEx.data(), 6, 3, -1, 0, 0, 0, 0, 8, 4, 0, 0, 2, 0x00FF0000, 0,
                              kIdentity.data(), 2, 0, 0, 0, &run, nullptr, 0, nullptr),
              expected);
    EXPECT_EQ(gotEx, want);
    // The background grey of blue: (255 >> 2) = 63, where the image is not.
    std::vector<uint8_t> missed(18, 0);
    EXPECT_EQ(QVRenderImage(kSource, 4, 2, 0, missed.data(), 6, 3, 100, 100, 0, 0, 0, 8, 4, 0, 0, 0, 0x00FF0000, 0,
                            kIdentity.data(), 0, 0, 0, 0),
              kRenderDone);
    EXPECT_EQ(missed, std::vector<uint8_t>(18, 63));
}

TEST(PluginApiRender, RegionFormsKeepTheBufferOutsideTheirRegionWhenAsked) {
    // 32-bit output, composed (mode 1): only the region's pixels change.
    std::vector<uint32_t> kept(8, 0x77777777u);
    // Region: the right half of the upper row.
    EXPECT_EQ(QVRenderRoiEx(kSource, 4, 2, 0, kept.data(), 4, 2, 0, 0, 3, 0, 0, 4, 2, 2, 0, 4, 1, 0, 0, 0, 0, 0,
                            kIdentity.data(), 0, 0, 0, 0, nullptr, nullptr, 1, nullptr),
              kRenderDone);
    // Bottom-up: the upper row is stored second.
    for (size_t i = 0; i < kept.size(); ++i)
        if (i == 6 || i == 7) EXPECT_NE(kept[i], 0x77777777u) << i;
        else EXPECT_EQ(kept[i], 0x77777777u) << "outside the region: " << i;
    // Compose 0 clears the whole buffer to the background first.
    std::vector<uint8_t> cleared(8, 0x77);
    EXPECT_EQ(QVRenderRoi(kSource, 4, 2, 0, cleared.data(), 4, 2, 0, 0, 0, 0, 0, 4, 2, 2, 0, 4, 1, 0, 0, 0, 0xFFFFFF, 0,
                          kIdentity.data(), 0, 0, 0, 0),
              kRenderDone);
    EXPECT_EQ(cleared, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 30, 40}));
}

TEST(PluginApiRender, BadRecordsAreRefused) {
    std::vector<uint8_t> out(8, 0x55);
    struct SCase {
        int outputX, destX, destWidth, orientation;
    } cases[] = {
        {0, 0, 4, -1}, {0, 0, 4, 8}, {0, 0, -4, 0}, {INT32_MAX - 1, 0, 4, 0}, {0, INT32_MAX - 2, 4, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(QVRenderImage(kSource, 4, 2, 0, out.data(), 4, 2, c.outputX, 0, 0, c.destX, 0, c.destWidth, 2, 0, 0,
                                c.orientation, 0, 0, kIdentity.data(), 0, 0, 0, 0),
                  kRenderRefused)
            << c.outputX << " " << c.destX << " " << c.destWidth << " " << c.orientation;
        EXPECT_EQ(out, std::vector<uint8_t>(8, 0x55)) << "untouched";
    }
    EXPECT_EQ(QVRenderImage(nullptr, 4, 2, 0, out.data(), 4, 2, 0, 0, 0, 0, 0, 4, 2, 0, 0, 0, 0, 0, kIdentity.data(), 0,
                            0, 0, 0),
              kRenderRefused);
}

TEST(PluginApiRender, AnyThreadDraws) {
    std::vector<uint8_t> here(8), there(8);
    QVImageDraw(kSource, 4, 2, 0, here.data(), 4, 2, 0, 0, 0, 4, 2, 0, 0, 0, kIdentity.data(), 0);
    int drawn = 0;
    std::thread([&] { drawn = QVImageDraw(kSource, 4, 2, 0, there.data(), 4, 2, 0, 0, 0, 4, 2, 0, 0, 0, kIdentity.data(), 0); })
        .join();
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(there, here);
}

}  // namespace
