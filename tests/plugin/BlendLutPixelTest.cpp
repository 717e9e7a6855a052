// The four pixel writers: each mode on a known pixel, for 8-bit and 16-bit
// samples and for grey and colour-word tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pluginhost/api/QVPluginApi.h"

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

// One writer call: the pixel before it, the mode passed and the pixel expected after it; name
// labels the failure output.
struct SWriterCase {
    const char* name;
    int mode;
    Pixel before;
    Pixel after;
};

// Tables: grey level 200 for the sample, colour word red 0x30 green 0x20 blue 0x10 alpha 0x40.
constexpr uint8_t kGrey = 200;
constexpr uint32_t kWord = 0x40302010;
// The two bytes differ, so the mode 1 cases can tell the high byte from the low one, 0x12.
constexpr uint16_t kWide = 0xAB12;  // high byte 0xAB
constexpr uint8_t kNarrow = 0x5C;

// The write argument binds the sample and table, so one loop serves writers of different types.
// Each case works on a copy, and a mismatch does not stop the later cases.
template <class Write>
void Check(const std::vector<SWriterCase>& cases, Write write) {
    for (const SWriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixel p = c.before;
        write(p.data(), c.mode);
        EXPECT_EQ(p, c.after);
    }
}

}  // namespace

TEST(BlendLutPixel, GreyTablesInEveryMode) {
    // Only the sample's own entry is filled, so a lookup at another index gives 0 and fails the
    // set case.
    std::vector<uint8_t> wideTable(65536, 0), narrowTable(256, 0);
    wideTable[kWide] = kGrey;
    narrowTable[kNarrow] = kGrey;
    // Mode 2 expects (old * (255 - alpha) + table * alpha) >> 8, with the pixel's own alpha. Half
    // way: (15500 + 20000) >> 8 = 138. The shift divides by 256, so full alpha turns 200 into 199,
    // and alpha 0 still lowers 100 to 99.
    const std::vector<SWriterCase> shared = {
        {"set keeps alpha", 0, {1, 2, 3, 77}, {kGrey, kGrey, kGrey, 77}},
        {"blend with alpha 0", 2, {255, 100, 1, 0}, {254, 99, 0, 0}},
        {"blend with alpha 255", 2, {255, 100, 1, 255}, {(kGrey * 255) >> 8, (kGrey * 255) >> 8, (kGrey * 255) >> 8, 255}},
        {"blend half way", 2, {100, 100, 100, 100}, {(100 * 155 + kGrey * 100) >> 8, (100 * 155 + kGrey * 100) >> 8,
                                                     (100 * 155 + kGrey * 100) >> 8, 100}},
        {"dim", 3, {255, 1, 128, 9}, {254, 0, 127, 9}},
        {"unknown mode", 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"negative mode", -1, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    // Mode 1 is the one mode whose result depends on the sample's width, so each list gets its own
    // case.
    std::vector<SWriterCase> wide = shared, narrow = shared;
    wide.push_back({"alpha from the high byte", 1, {1, 2, 3, 4}, {1, 2, 3, 0xAB}});
    narrow.push_back({"alpha from the sample", 1, {1, 2, 3, 4}, {1, 2, 3, kNarrow}});
    Check(wide, [&](uint8_t* p, int mode) { BlendLutPixel8(p, mode, &kWide, wideTable.data()); });
    Check(narrow, [&](uint8_t* p, int mode) { BlendLutPixel8Src8(p, mode, &kNarrow, narrowTable.data()); });
}

TEST(BlendLutPixel, ColourWordTablesInEveryMode) {
    std::vector<uint32_t> wideTable(65536, 0), narrowTable(256, 0);
    wideTable[kWide] = kWord;
    narrowTable[kNarrow] = kWord;
    // Unlike the grey tables, mode 0 replaces alpha too: 77 becomes 0x40. Mode 2 still weighs by
    // the pixel's alpha, not the word's: blue is (16 * 255) >> 8 = 15.
    const std::vector<SWriterCase> shared = {
        {"set writes the whole word", 0, {1, 2, 3, 77}, {0x10, 0x20, 0x30, 0x40}},
        {"blend takes each channel's byte", 2, {0, 0, 0, 255}, {(0x10 * 255) >> 8, (0x20 * 255) >> 8, (0x30 * 255) >> 8, 255}},
        {"blend with alpha 0", 2, {255, 1, 128, 0}, {254, 0, 127, 0}},
        {"dim", 3, {255, 1, 128, 9}, {254, 0, 127, 9}},
        {"unknown mode", 7, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    std::vector<SWriterCase> wide = shared, narrow = shared;
    // Alpha comes from the sample, not from the word's 0x40.
    wide.push_back({"alpha from the high byte", 1, {1, 2, 3, 4}, {1, 2, 3, 0xAB}});
    narrow.push_back({"alpha from the sample", 1, {1, 2, 3, 4}, {1, 2, 3, kNarrow}});
    Check(wide, [&](uint8_t* p, int mode) { BlendLutPixel32(p, mode, &kWide, wideTable.data()); });
    Check(narrow, [&](uint8_t* p, int mode) { BlendLutPixel32Src8(p, mode, &kNarrow, narrowTable.data()); });
}

TEST(BlendLutPixel, NullArgumentsWriteNothing) {
    const uint8_t grey[256] = {};
    Pixel p{1, 2, 3, 4};
    // Each call has one null: sample, table, then pixel. Mode 0 with this zero table would
    // otherwise clear the colours, so an unchanged pixel shows that nothing was written.
    BlendLutPixel8Src8(p.data(), 0, nullptr, grey);
    BlendLutPixel8Src8(p.data(), 0, &kNarrow, nullptr);
    BlendLutPixel8Src8(nullptr, 0, &kNarrow, grey);
    EXPECT_EQ(p, (Pixel{1, 2, 3, 4}));
}
