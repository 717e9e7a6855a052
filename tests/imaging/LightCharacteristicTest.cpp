// Light characteristics: the colour ramp of a tint, the backlight tint, the
// tables ApplyColorize builds, and when two characteristics are the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dicom/DisplayLUT.h"
#include "tests/imaging/RenderTestSupport.h"

using namespace render_test;

namespace {

// Takes an entry number, not a byte offset: each entry is four bytes, stored blue, green, red and
// then a fourth. The result is reordered to red first, so expectations read in the same order as
// the arguments of RGB().
std::vector<int> Colour(const uint8_t* table, int i) {
    const uint8_t* e = table + 4 * i;
    return {e[2], e[1], e[0], e[3]};  // red, green, blue, fourth byte
}

// Casts to bytes before any indexing, because the byte overload does its own scaling by four.
std::vector<int> Colour(const uint32_t* table, int i) { return Colour(reinterpret_cast<const uint8_t*>(table), i); }

SLightCharColorize Ramp(std::vector<uint32_t> points) {
    SLightCharColorize ramp;
    ramp.points = std::move(points);
    return ramp;
}

TEST(LightCharColorize, RampsThroughItsPoints) {
    const COLORREF tint = RGB(200, 100, 40);
    // Three points give a 16-bit index, while the two-point ramp below gives 8 bits. The index
    // width decides whether ColorizeWords or ColorizeBytes suits the ramp.
    SLightCharColorize three = Ramp({RGB(0, 0, 0), tint, RGB(255, 255, 255)});
    EXPECT_EQ(three.GetIndexBits(), 16);
    // The middle point of a 16-bit ramp lies at 32767.5, between two samples. The repeated 32768
    // shows that entries follow the input one for one, duplicates included.
    const uint16_t words[] = {0, 32767, 32768, 32768, 49151, 65535};
    auto table = three.ColorizeWords(words, 6);
    ASSERT_TRUE(table);
    EXPECT_EQ(three.outputCount, 6);
    EXPECT_EQ(Colour(table.get(), 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(Colour(table.get(), 5), (std::vector<int>{255, 255, 255, 0}));
    // Samples 32767 and 32768 miss the tint by half a step on either side, so a rounding
    // difference of 1 per channel is allowed.
    for (int i : {1, 2, 3}) {
        const auto c = Colour(table.get(), i);
        EXPECT_NEAR(c[0], 200, 1) << i;
        EXPECT_NEAR(c[1], 100, 1) << i;
        EXPECT_NEAR(c[2], 40, 1) << i;
    }
    // Half way from the tint to white.
    EXPECT_EQ(Colour(table.get(), 4), (std::vector<int>{227, 177, 147, 0}));

    SLightCharColorize two = Ramp({RGB(0, 0, 0), RGB(255, 0, 100)});
    EXPECT_EQ(two.GetIndexBits(), 8);
    const uint8_t bytes[] = {0, 51, 255};
    auto ramp = two.ColorizeBytes(bytes, 3);
    ASSERT_TRUE(ramp);
    // 51 is a fifth of 255, so red is 255 / 5 = 51 and blue is 100 / 5 = 20.
    EXPECT_EQ(Colour(ramp.get(), 1), (std::vector<int>{51, 0, 20, 0}));
    EXPECT_EQ(Colour(ramp.get(), 2), (std::vector<int>{255, 0, 100, 0}));

    // A ramp without points has nothing to interpolate, and the result is an empty pointer rather
    // than a table of zeros.
    SLightCharColorize none = Ramp({});
    EXPECT_FALSE(none.ColorizeBytes(bytes, 3));
}

TEST(LightCharacteristic, BacklightTint) {
    SScopedRendering scope;
    // The target sum 384 is three times 128. RGB(64, 32, 32) sums to 128 and is tripled. In the
    // last row the factor 384 / 300 would take green from 200 to 256; with green held at 255, blue
    // keeps its half share, 127.5, cut to 127. The grey row has the same sum but no channel over
    // 255, so its 100 becomes 128.
    struct Case {
        bool on;
        std::vector<COLORREF> colours;
        int index;
        COLORREF want;
    } cases[] = {
        {false, {RGB(255, 0, 0)}, 0, 0x808080},                         // processing off
        {true, {RGB(2, 2, 2)}, 0, 0x808080},                            // too dark to scale
        {true, {RGB(255, 0, 0)}, 0, RGB(255, 0, 0)},                    // 384 held back to 255
        {true, {RGB(64, 32, 32)}, 0, RGB(192, 96, 96)},                 // scaled to a sum of 384
        {true, {RGB(100, 100, 100), 0xFFFFFFFF}, 1, RGB(128, 128, 128)},  // -1: the general entry
        {true, {RGB(0, 0, 0), RGB(0, 200, 100)}, 1, RGB(0, 255, 127)},
    };
    for (const Case& c : cases) {
        // BacklightTint is static and receives just an index, so the switch and the colours have
        // to be in the host before the call.
        scope.host.backlight = c.on;
        scope.host.colours = c.colours;
        EXPECT_EQ(CLightCharacteristic::BacklightTint(c.index), c.want) << std::hex << c.colours[0];
    }
}

TEST(LightCharacteristic, ApplyColorizeBuildsPlainAndTintedTables) {
    SScopedRendering scope;
    struct Case {
        int inputBits, outputBits;
        bool backlight;
        // Entries are 2 to the power of the input bits. In these rows, 2 in the kind marks a
        // tinted table and 1 goes with 16-bit input, even where the output is 8 bits.
        int32_t kind, entries, builderOutputBits;
    } cases[] = {
        {8, 8, false, 0, 256, 8},
        {12, 8, false, 0, 4096, 8},
        {16, 16, false, 1, 65536, 16},
        {8, 8, true, 2 | 0, 256, 16},  // tinted: the builder makes 16-bit grey for three points
        {16, 8, true, 2 | 1, 65536, 16},
    };
    for (const Case& c : cases) {
        scope.host.backlight = c.backlight;
        scope.host.colours = {RGB(255, 0, 0)};
        // The last argument leaves the table unbuilt. The output depth is then changed in a copy
        // of the values, from which a new characteristic is made.
        LightPtr light = MakeLight(c.inputBits, 0, false);
        CLightCharacteristic::SValues v = light->Values();
        v.params.outputBits = c.outputBits;
        LightPtr built(new CLightCharacteristic(v));
        // Emptied just before the build, so that the single request expected below belongs to this
        // case.
        Requests().clear();
        ASSERT_NE(built->ApplyColorize(), nullptr);
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0].outputBits, c.builderOutputBits);
        EXPECT_EQ(built->GetTableKind(), c.kind);
        EXPECT_EQ(built->GetTableEntries(), c.entries);
        if (c.backlight) {
            // The grey value of the last entry is white; entry 0 of the
            // scrambled ramp is a dark red shade (red only).
            const auto* t = static_cast<const uint8_t*>(built->GetTable());
            // The ramp runs from black through the tint to white. Pure red has no green or blue,
            // so both stay 0 anywhere in the dark half.
            const auto first = Colour(t, 0);
            EXPECT_EQ(first[1], 0);
            EXPECT_EQ(first[2], 0);
        }
        // A copy has the values but builds its own table.
        LightPtr copy(new CLightCharacteristic(*built));
        EXPECT_EQ(copy->GetTable(), nullptr);
        // One side has a table and the other has none, so equality must rest on the values alone.
        EXPECT_TRUE(copy->IsEqual(*built));
    }
    // Samples deeper than 16 bits: no table.
    LightPtr deep = MakeLight(20, 0, false);
    EXPECT_EQ(deep->ApplyColorize(), nullptr);
    EXPECT_EQ(deep->GetTableEntries(), 0);
}

TEST(LightCharacteristic, BuildsThroughTheDicomLayerByDefault) {
    // Must come before ApplyColorize: with no builder set, the table is expected to match what
    // BuildDisplayLUT returns.
    SetDisplayLUTBuilder(nullptr, nullptr);
    for (int invert : {0, 1}) {
        CLightCharacteristic::SValues v;
        v.width = 100;
        v.centre = 1000;
        v.params.inputBits = 12;
        v.params.invert = invert;
        LightPtr light(new CLightCharacteristic(v));
        const auto* table = static_cast<const uint8_t*>(light->ApplyColorize());
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(light->GetTableEntries(), 4096);
        SDisplayLUTInputs in;
        in.windowWidth = 100;
        in.windowCentre = 1000;
        in.inputBits = 12;
        in.invert = invert;
        const auto want = BuildDisplayLUT(in);
        ASSERT_TRUE(want);
        // Both sizes are checked before the comparison because std::equal takes its length from
        // the first range and would read past a shorter table.
        ASSERT_EQ(want->bytes.size(), 4096u);
        EXPECT_TRUE(std::equal(want->bytes.begin(), want->bytes.end(), table)) << invert;
        // The window's ramp: black below it, white above (or the reverse).
        EXPECT_EQ(table[900], invert ? 255 : 0);
        EXPECT_EQ(table[1100], invert ? 0 : 255);
    }
    // Look-up objects compare by content through the DICOM layer.
    CLightCharacteristic::SValues a, b;
    // Two separate objects with the same content: comparing pointers would fail here. The later
    // change of one value, 20 to 21, must be enough to break the match.
    a.voiLUT = CLUTInfoRef(CLUTInfo::FromValues(0, 8, {0, 10, 20}));
    b.voiLUT = CLUTInfoRef(CLUTInfo::FromValues(0, 8, {0, 10, 20}));
    LightPtr la(new CLightCharacteristic(a));
    EXPECT_TRUE(la->Matches(b));
    b.voiLUT = CLUTInfoRef(CLUTInfo::FromValues(0, 8, {0, 10, 21}));
    EXPECT_FALSE(la->Matches(b));
}

TEST(LightCharacteristic, EqualityOfValues) {
    SScopedRendering scope;
    // Held by value, since the characteristic it is read from is a temporary that ends with this
    // statement.
    const CLightCharacteristic::SValues base = MakeLight(8, 0, false)->Values();
    using Values = CLightCharacteristic::SValues;
    struct Case {
        const char* what;
        // Receives both sides, as some rows need to alter the two together. A plain function
        // pointer suffices because the lambdas capture nothing.
        void (*change)(Values& a, Values& b);
        bool equal;
    } cases[] = {
        {"same", [](Values&, Values&) {}, true},
        {"empty function is LINEAR", [](Values& a, Values& b) { a.function = "", b.function = "LINEAR"; }, true},
        {"LINEAR is not LINEAR_EXACT",
         [](Values& a, Values& b) { a.function = "LINEAR", b.function = "LINEAR_EXACT"; }, false},
        {"NaN never matches",
         [](Values& a, Values& b) { a.intercept = b.intercept = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"window", [](Values&, Values& b) { b.width += 1; }, false},
        {"output bits", [](Values&, Values& b) { b.params.outputBits = 16; }, false},
        {"invert", [](Values&, Values& b) { b.params.invert = 1; }, false},
        {"modality index", [](Values&, Values& b) { b.modalityIndex = 3; }, false},
    };
    for (const Case& c : cases) {
        // Fresh copies for each row keep one row's change from reaching the next. In the NaN row
        // both sides hold the same NaN and still differ, as NaN compares unequal to itself.
        Values a = base, b = base;
        c.change(a, b);
        LightPtr la(new CLightCharacteristic(a)), lb(new CLightCharacteristic(b));
        EXPECT_EQ(la->IsEqual(*lb), c.equal) << c.what;
        // Asked in both directions, so a comparison that favours one side is caught.
        EXPECT_EQ(lb->IsEqual(*la), c.equal) << c.what;
    }
}

}  // namespace
