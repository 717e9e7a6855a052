// Display tables, buffer/modality conversions, shared LUT descriptions and the
// colorizer, on small hand-made tables.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "dicom/DisplayLUT.h"
#include "dicom/LUTInfo.h"
#include "dicom/LightCharColorize.h"

namespace {

// Makes a table running evenly from `from` to `to`, falling when `to` is the smaller, with both
// ends exact: Ramp(10, 100, 16, 0, 90) maps 100 to 109 onto 0, 10 ... 90.
CLUTInfoRef Ramp(int32_t count, int32_t firstMapped, int32_t bits, int32_t from, int32_t to) {
    std::vector<int32_t> values(count);
    // A single entry divides by 1 instead of 0 and holds `from`.
    for (int32_t j = 0; j < count; ++j)
        values[j] = from + static_cast<int32_t>(std::lround(double(to - from) * j / (count > 1 ? count - 1 : 1)));
    return CLUTInfoRef(CLUTInfo::FromValues(firstMapped, bits, values));
}

// Reads a grey table of either width. Colour tables are read through `colours` instead, since
// anything but kWords is taken as bytes here.
int Entry(const SDisplayLUT& t, int i) { return t.kind == SDisplayLUT::kWords ? t.words[i] : t.bytes[i]; }

// Sets the window and leaves the other inputs at their defaults, which the tests below rely on for
// 256 byte entries with the modality value equal to the buffer value.
SDisplayLUTInputs Window(double width, double centre, const char* function = "LINEAR") {
    SDisplayLUTInputs in;
    in.windowWidth = width;
    in.windowCentre = centre;
    in.voiFunction = function;
    return in;
}

}  // namespace

TEST(DisplayLUTTest, TableSizeComesFromTheInputBitsHeldTo8To16) {
    // The larger of the two input widths counts, held to 8 to 16 bits: 8 and 12 give 4096 entries,
    // 24 gives 65536, -3 and -7 give 256. Outputs of more than 8 bits take the full 16-bit range,
    // so 9 already ends at 65535.
    struct Case {
        int inputBits, secondBits, outputBits, count, max;
    } cases[] = {{6, 0, 8, 256, 255},       {8, 8, 8, 256, 255},     {12, 8, 8, 4096, 255},
                 {8, 12, 16, 4096, 65535}, {16, 8, 9, 65536, 65535}, {24, 8, 8, 65536, 255},
                 {-3, -7, 0, 256, 255}};
    for (const Case& c : cases) {
        // This window reaches white at input 255, the last entry of the smallest table, so the
        // last entry is white at every size.
        SDisplayLUTInputs in = Window(256, 128);
        in.inputBits = c.inputBits, in.secondInputBits = c.secondBits, in.outputBits = c.outputBits;
        auto t = BuildDisplayLUT(in);
        ASSERT_TRUE(t) << c.inputBits;
        EXPECT_EQ(t->count, c.count) << c.inputBits;
        EXPECT_EQ(t->maxValue, c.max) << c.inputBits;
        EXPECT_EQ(t->kind, c.max == 255 ? SDisplayLUT::kBytes : SDisplayLUT::kWords);
        EXPECT_EQ(Entry(*t, t->count - 1), c.max) << "values above the window are white";
    }
}

// Window functions of grey tables against their definitions, entry by entry.
TEST(DisplayLUTTest, WindowFunctionsFollowTheirDefinitions) {
    // The centres lie inside the 256 entries in each row, also after rescaling: 900 + 2 i reaches
    // centre 1000 at entry 50, and -1024 + 8 i reaches 0 at entry 128. An empty or lower-case
    // function name is expected to act as LINEAR.
    struct Case {
        const char* function;
        double width, centre, intercept, slope;
        int invert;
    } cases[] = {
        {"LINEAR", 256, 128, 0, 1, 0},       {"", 100, 60, 0, 1, 0},           {"LINEAR", 40, 1000, 900, 2, 0},
        {"LINEAR", -100, 60, 0, 1, 1},       {"LINEAR_EXACT", 100, 128, 0, 1, 0}, {"LINEAR_EXACT", 30, -5, -100, 0.5, 0},
        {"SIGMOID", 80, 128, 0, 1, 0},       {"SIGMOID", 500, 0, -1024, 8, 1}, {"linear", 50, 60, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SDisplayLUTInputs in = Window(c.width, c.centre, c.function);
        in.intercept = c.intercept, in.slope = c.slope, in.invert = c.invert;
        auto t = BuildDisplayLUT(in);
        ASSERT_TRUE(t);
        const std::string f = c.function;
        // A negative width is expected to act as its size, so -100 is the same window as 100.
        const double w = std::fabs(c.width);
        for (int i = 0; i < t->count; ++i) {
            const double x = c.intercept + c.slope * i;
            // Computed without rounding. For LINEAR with width 100 and centre 60, value 10 gives
            // (10 - 59.5) / 99 + 0.5 = 0 and value 109 gives 1, so the window spans exactly 100
            // values including both ends.
            double y;
            if (f == "SIGMOID")
                y = 1 / (1 + std::exp(-4 * (x - c.centre) / w));
            else if (f == "LINEAR_EXACT")
                y = (x - c.centre) / w + 0.5;
            else  // anything else is LINEAR, with the half-value offset of its definition
                y = (x - (c.centre - 0.5)) / (w - 1) + 0.5;
            y = std::clamp(y, 0.0, 1.0) * 255;
            // Inverting comes after clamping, so values below the window turn white and those
            // above it black.
            if (c.invert) y = 255 - y;
            // Rounding to a whole level moves an entry by up to 0.5; the extra 0.01 leaves room
            // for floating-point error.
            ASSERT_NEAR(Entry(*t, i), y, 0.51) << f << " w " << c.width << " c " << c.centre << " at " << i;
        }
    }
}

TEST(DisplayLUTTest, ZeroWidthIsAThresholdAtTheCentreAndNeverDividesByZero) {
    // Entry 100 is left out of the loop because the functions differ exactly at the centre; LINEAR
    // and SIGMOID are checked there below.
    for (const char* f : {"LINEAR", "LINEAR_EXACT", "SIGMOID"}) {
        auto t = BuildDisplayLUT(Window(0, 100, f));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->bytes[0], 0) << f;
        EXPECT_EQ(t->bytes[99], 0) << f;
        EXPECT_EQ(t->bytes[101], 255) << f;
        EXPECT_EQ(t->bytes[255], 255) << f;
    }
    EXPECT_EQ(BuildDisplayLUT(Window(0, 100, "LINEAR"))->bytes[100], 255) << "from the centre on";
    // The sigmoid is 0.5 at its centre whatever the width, and 127.5 rounds up to 128.
    EXPECT_EQ(BuildDisplayLUT(Window(0, 100, "SIGMOID"))->bytes[100], 128) << "half way at the centre";

    // Windows that are not numbers leave every entry in range.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        auto t = BuildDisplayLUT(Window(bad, bad, "SIGMOID"));
        ASSERT_TRUE(t);
        SDisplayLUTInputs in = Window(100, 50);
        // An infinite slope also yields NaN for buffer value 0, since 0 times infinity is not a
        // number, so both bad inputs reach the per-entry arithmetic.
        in.slope = bad;
        EXPECT_TRUE(BuildDisplayLUT(in));
    }
}

// Values stored backwards (slope below 0) show as the complement of what the
// same modality values give with the slope above 0: the table rises with the
// buffer value.
TEST(DisplayLUTTest, NegativeSlopeGivesTheComplementOfTheSameModalityValues) {
    // The cases and the inputs hold plain pointers to this table, so it has to outlive the builds
    // below. It covers inputs 20 to 219, which leaves clamped entries at both ends.
    CLUTInfoRef voi = Ramp(200, 20, 8, 0, 255);
    struct Case {
        const char* function;
        const CLUTInfo* voiLUT;
    } cases[] = {{"LINEAR", nullptr}, {"SIGMOID", nullptr}, {"LINEAR_EXACT", nullptr}, {"", voi.get()}};
    for (const Case& c : cases) {
        SDisplayLUTInputs backwards = Window(120, 110, c.function);
        backwards.voiLUT = c.voiLUT;
        backwards.intercept = 255, backwards.slope = -1;  // buffer value i is modality 255 - i
        // Copied after the window and VOI table are set, so the two builds differ in slope and
        // intercept alone.
        SDisplayLUTInputs forwards = backwards;
        forwards.intercept = 0, forwards.slope = 1;
        auto b = BuildDisplayLUT(backwards), f = BuildDisplayLUT(forwards);
        ASSERT_TRUE(b && f);
        // Entry i backwards and entry 255 - i forwards stand for the same modality value. Buffer
        // value 0 backwards is modality 255, white forwards and therefore expected to be 0 here.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(b->bytes[i], 255 - f->bytes[255 - i]) << c.function << " " << i;
        // States the direction by itself: without the complement a negative slope would make the
        // table fall.
        EXPECT_LT(b->bytes[0], b->bytes[255]) << c.function;
    }
}

TEST(DisplayLUTTest, VOILUTNormalisesBetweenItsFirstAndLastEntry) {
    // 100 entries from 50 to 250 mapped from value 60 on.
    CLUTInfoRef rising = Ramp(100, 60, 8, 50, 250), falling = Ramp(100, 60, 8, 250, 50);
    for (int invert : {0, 1}) {
        SDisplayLUTInputs in = Window(1, 1);  // the table takes the window's place
        in.invert = invert;
        in.voiLUT = rising.get();
        auto up = BuildDisplayLUT(in);
        in.voiLUT = falling.get();
        auto down = BuildDisplayLUT(in);
        ASSERT_TRUE(up && down);
        for (int i = 0; i < 256; ++i) {
            // Input 60 reads the first entry and 159 the last; inputs outside that range repeat
            // the nearer end.
            const int entry = i <= 60 ? 50 : i >= 159 ? 250 : rising->GetData()[i - 60];
            // Stretches the span 50 to 250 over 0 to 255: entry value 50 gives 0, 150 gives 127.5
            // and so 128, 250 gives 255.
            const int expected = static_cast<int>(std::lround((entry - 50) * 255.0 / 200));
            ASSERT_EQ(up->bytes[i], invert ? 255 - expected : expected) << i;
            // A falling table shows its first entry brightest, unless inverted too.
            ASSERT_EQ(down->bytes[i], invert ? expected : 255 - expected) << i;
        }
    }
}

TEST(DisplayLUTTest, ModalityLUTFeedsTheWindowAndIsDroppedWhenMarkedOrFlat) {
    // Buffer value i maps to modality 1000 + 4 i for i in 10..73, clamped outside.
    CLUTInfoRef modality = Ramp(64, 10, 16, 1040, 1292);
    // The window runs from 1099.5 to 1199.5, so the entries change from about 25 to 50, well
    // inside the part the table maps.
    SDisplayLUTInputs in = Window(101, 1150);
    in.modalityLUT = modality.get();
    in.intercept = -5000, in.slope = 3;  // not used while the table is
    auto t = BuildDisplayLUT(in);
    ASSERT_TRUE(t);
    for (int i = 0; i < 256; ++i) {
        // AtClamped takes an entry's position, not a mapped input, so the first mapped value 10 is
        // subtracted. Buffer values below 10 give 1040 and those above 73 give 1292.
        const double x = modality->AtClamped(i - 10);
        const double y = std::clamp((x - 1149.5) / 100 + 0.5, 0.0, 1.0) * 255;
        ASSERT_NEAR(t->bytes[i], y, 0.51) << i;
    }

    // Marked -1 or flat: slope and intercept take over.
    SDisplayLUTInputs plain = in;
    plain.modalityLUT = nullptr;
    // With slope and intercept the modality values run from -5000 to -4235, below the window, so
    // the expected table is black throughout. The unmarked ramp is white from entry 50 on, so the
    // two cannot be confused.
    auto expected = BuildDisplayLUT(plain);
    CLUTInfoRef flat = Ramp(64, 10, 16, 7, 7);
    // Changes the table object that `in` points to, so it has to come after the build above that
    // expects the table to be used.
    modality->SetDirection(-1);
    for (const CLUTInfo* lut : {modality.get(), flat.get()}) {
        in.modalityLUT = lut;
        auto dropped = BuildDisplayLUT(in);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(dropped->bytes, expected->bytes);
    }
}

// Modality outputs outside the VOI table give its first and last entries, in
// both output widths.
TEST(DisplayLUTTest, ModalityAndVOILUTTogether) {
    // The modality values step by 2 and pass the VOI table's inputs 200 to 300 at buffer values
    // 100 to 150, which leaves entries on both sides to be clamped.
    CLUTInfoRef modality = Ramp(256, 0, 16, 0, 510);  // modality 2 i
    CLUTInfoRef voi = Ramp(101, 200, 12, 1000, 3000); // values 200..300
    for (int outputBits : {8, 16}) {
        // No window is set, as the VOI table takes its place.
        SDisplayLUTInputs in;
        in.modalityLUT = modality.get(), in.voiLUT = voi.get(), in.outputBits = outputBits;
        auto t = BuildDisplayLUT(in);
        ASSERT_TRUE(t);
        const int max = t->maxValue;
        for (int i = 0; i < 256; ++i) {
            const int x = 2 * i;
            // Modality 250 reads entry 50, which is 2000: half of the span 1000 to 3000 and so
            // half of the output range.
            const int v = x <= 200 ? 1000 : x >= 300 ? 3000 : voi->GetData()[x - 200];
            ASSERT_NEAR(Entry(*t, i), (v - 1000) * double(max) / 2000, 0.51) << outputBits << " " << i;
        }
        // The loop allows 0.51, while black and white at the ends must be exact.
        EXPECT_EQ(Entry(*t, 0), 0);
        EXPECT_EQ(Entry(*t, 255), max);
    }
}

TEST(DisplayLUTTest, ColorizerTurnsTheGreyTableIntoColours) {
    SLightCharColorize tint;
    // Points hold red in the lowest byte, while the finished table holds it in bits 16 to 23, so
    // the build has to swap red and blue.
    tint.points = {0x000000, 0x0000FF /* red */, 0xFFFFFF};
    // The window covers the 4096 inputs, so grey runs evenly over the whole table and entry 2048
    // falls on the middle point.
    SDisplayLUTInputs in = Window(4096, 2048);
    in.inputBits = 12;
    in.colorizer = &tint;
    auto t = BuildDisplayLUT(in);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->kind, SDisplayLUT::kColours);
    // The test does not set outputCount; building the table writes it into the colorizer passed
    // in.
    EXPECT_EQ(tint.outputCount, 4096);
    EXPECT_EQ(t->colours[0], 0x000000u);
    EXPECT_EQ(t->colours[4095], 0xFFFFFFu);
    EXPECT_EQ(t->colours[2048] & 0xFFFF, 0u) << "half way is the tint: red only (blue, green, red in memory)";
    // Entry 2048 lies just past the exact middle of 0 to 4095, so one level of difference is
    // allowed.
    EXPECT_NEAR(int(t->colours[2048] >> 16), 255, 1);

    // Two points index with bytes; fewer cannot colour anything.
    tint.points = {0x000000, 0x00FF00};
    EXPECT_EQ(tint.GetIndexBits(), 8);
    t = BuildDisplayLUT(in);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->colours[4095], 0x00FF00u);
    tint.points = {0x123456};
    // With one point the build returns an empty pointer, which callers have to check before
    // reading the table.
    EXPECT_FALSE(BuildDisplayLUT(in));
}

TEST(ModalityValueTest, ConversionsAndTheirInverse) {
    // The rows follow intercept + slope * (minimum + direction * (buffer << shift)). In {100, 1,
    // 2, 10, 2, 5, 250} buffer value 5 shifted by 2 is 20, stored value 120, times 2 plus 10 is
    // 250.
    struct Case {
        int32_t minimum, direction;
        double slope, intercept;
        int32_t shift;
        double buffer, modality;
    } cases[] = {
        {-1024, 1, 1, 0, 0, 1124, 100},    {0, 1, 1, -1024, 0, 1124, 100},  {0, 1, 0.5, -1024, 0, 2248, 100},
        {4095, -1, 1, 0, 0, 95, 4000},     {0, 1, 1, 0, 1, 50, 100},        {100, 1, 2, 10, 2, 5, 250},
        {0, 1, 0, 7, 0, 93, 100},  // a slope of 0 counts as 1
    };
    for (const Case& c : cases) {
        const SModalityScale s = MakeModalityScale(c.minimum, c.direction, c.slope, c.intercept, c.shift, nullptr);
        EXPECT_DOUBLE_EQ(ToModalityValue(s, c.buffer), c.modality) << c.buffer;
        EXPECT_DOUBLE_EQ(ToModalityValueInt(s, static_cast<int32_t>(c.buffer)), c.modality) << c.buffer;
        // The inverse must return the very buffer value it started from, through direction, shift
        // and a slope of 0 as well.
        EXPECT_EQ(ToBufferValue(s, c.modality), c.buffer) << c.modality;
    }
    const SModalityScale backwards = MakeModalityScale(4095, -1, 2, 0, 0, nullptr);
    // Scales a difference rather than a position: no minimum or intercept is added, and the result
    // stays positive although the values are held backwards.
    EXPECT_DOUBLE_EQ(ScaleToModality(backwards, 10), 20);
    EXPECT_EQ(ModalityToBufferValue(100.4, 0, 1, 0), 100);
    // Results beyond the range of int stop at its end and NaN gives 0, since converting either
    // straight to int is undefined in C++.
    EXPECT_EQ(ModalityToBufferValue(1e300, 0, 1, 0), INT_MAX);
    EXPECT_EQ(ModalityToBufferValue(std::nan(""), 0, 1, 0), 0);
}

TEST(ModalityValueTest, ThroughAModalityLUT) {
    // Stored values 100..109 map to 0, 10, 20 ... 90.
    CLUTInfoRef lut = Ramp(10, 100, 16, 0, 90);
    // Both scales read the same table: buffer value 0 is stored value 100 going up and 109 going
    // down. They are given a plain pointer, so `lut` is kept alive by the test.
    const SModalityScale up = MakeModalityScale(100, 1, 1, 0, 0, lut.get());
    const SModalityScale down = MakeModalityScale(109, -1, 1, 0, 0, lut.get());
    // Buffer values past the table's ends give its end entries, and a fractional one goes to the
    // nearest entry: 2.6 reads entry 3 and gives 30.
    struct Case {
        const SModalityScale& scale;
        double buffer, modality;
    } cases[] = {{up, 0, 0}, {up, 3, 30}, {up, 9, 90}, {up, 50, 90}, {up, -4, 0}, {up, 2.6, 30},
                 {down, 0, 90}, {down, 3, 60}, {down, 9, 0}, {down, 20, 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ToModalityValue(c.scale, c.buffer), c.modality) << c.buffer;
        // A fractional buffer value would be cut by the cast, 2.6 to 2, and read another entry, so
        // the integer version is checked for whole values alone.
        if (c.buffer == std::floor(c.buffer)) {
            EXPECT_DOUBLE_EQ(ToModalityValueInt(c.scale, static_cast<int32_t>(c.buffer)), c.modality) << c.buffer;
        }
    }
    EXPECT_EQ(ToBufferValue(up, 30), 3);
    // The inverse picks the entry with the closest output: 34 is nearer to 30 than to 40. Values
    // outside 0 to 90 go to the first or last entry.
    EXPECT_EQ(ToBufferValue(up, 34), 3);
    EXPECT_EQ(ToBufferValue(up, -50), 0);
    EXPECT_EQ(ToBufferValue(up, 500), 9);
    EXPECT_EQ(ToBufferValue(down, 30), 6) << "stored 103 is buffer value 6 counted down from 109";
}

TEST(ModalityValueTest, ModalityTableOfTheBufferValues) {
    CLUTInfoRef lut = Ramp(10, 100, 16, 0, 90);
    // Without a modality table there is nothing to convert and the result is null, not an empty
    // table.
    EXPECT_EQ(MakeModalityLUTInfo(nullptr, 1, 0, 10), nullptr);
    // Stored values 98 to 112 reach past the table's 100 to 109 on both sides, so the new table
    // repeats the end entries there. Direction -1 takes the same range with its larger end first.
    CLUTInfoRef up(MakeModalityLUTInfo(lut.get(), 1, 98, 112));
    CLUTInfoRef down(MakeModalityLUTInfo(lut.get(), -1, 112, 98));
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->GetCount(), 15);
    // The new table is indexed by buffer value, so it starts at 0 whatever the stored minimum was.
    EXPECT_EQ(up->GetFirstMapped(), 0);
    EXPECT_EQ(up->GetBits(), 32);
    for (int j = 0; j < 15; ++j) {
        // The whole table must agree with the single look-up for the same buffer value, and the
        // backwards one is its mirror image.
        EXPECT_EQ(up->GetData()[j], LutValueAt(j, *lut, 1, 98));
        EXPECT_EQ(down->GetData()[j], up->GetData()[14 - j]);
    }
    EXPECT_EQ(up->GetData()[0], 0);
    EXPECT_EQ(up->GetData()[14], 90);
    // An unknown range (INT_MAX/INT_MIN) or one wider than 16 bits is refused
    // instead of allocating gigabytes.
    EXPECT_EQ(MakeModalityLUTInfo(lut.get(), 1, INT_MAX, INT_MIN), nullptr);
    // -40000 to 40000 would need 80001 entries. The next case, -32768 to 32767, needs exactly
    // 65536 and is the widest one accepted.
    EXPECT_EQ(MakeModalityLUTInfo(lut.get(), 1, -40000, 40000), nullptr);
    CLUTInfoRef widest(MakeModalityLUTInfo(lut.get(), 1, -32768, 32767));
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->GetCount(), 65536);
}

TEST(ValueTextTest, DecimalsAndText) {
    // The sign does not count, and each factor of ten below 100 asks for one more decimal: 10
    // takes 2, 5 takes 3, 0.5 takes 4. From 100 up there are none, and the smallest magnitudes and
    // 0 stop at 7.
    struct Decimals {
        double magnitude;
        int decimals;
    } decimals[] = {{150, 0}, {100, 0}, {99.9, 2}, {10, 2}, {5, 3}, {0.5, 4}, {0.05, 5},
                    {0.005, 6}, {0.0005, 7}, {0, 7}, {-250, 0}, {-0.5, 4}};
    for (const Decimals& d : decimals) EXPECT_EQ(DecimalsForRange(d.magnitude), d.decimals) << d.magnitude;

    // Halves round upwards, so 2.5 gives 3 but -2.5 gives -2. The counts 7 and 8 act as formats: 7
    // writes an exponent, 8 picks a form by the value's size. 1e30 is too large for an integer
    // type, so its digits cannot come from an integer conversion.
    struct Text {
        double value;
        int decimals;
        const char* text;
    } texts[] = {{3.14159, 2, "3.14"}, {2.5, 0, "3"},        {-2.5, 0, "-2"},          {-2.6, 0, "-3"},
                 {150.4, 8, "150"},    {12.3456, 8, "12.35"}, {0.00012, 8, "1.2000e-04"}, {1234.5, 7, "1.2345e+03"},
                 {-1000, 8, "-1000"},  {1e30, 0, "1000000000000000019884624838656"}};
    for (const Text& t : texts) EXPECT_EQ(ValueToText(t.value, t.decimals), t.text) << t.value;
}

TEST(LUTInfoTest, DescriptorAndDataAreCheckedAgainstEachOther) {
    std::vector<uint16_t> words(65536);
    // Each entry holds its own index, so a last entry of 65535 shows that the whole table was
    // taken.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i);
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());

    // An entry count of 0 stands for 65536 entries.
    CLUTInfoRef full(CLUTInfo::Create(0, -32768, 16, bytes, words.size() * 2, "full", "HU"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetCount(), 65536);
    EXPECT_EQ(full->Last(), 65535);
    EXPECT_EQ(full->GetExplanation(), "full");

    // Data shorter than the descriptor, bad bits or counts are refused.
    EXPECT_EQ(CLUTInfo::Create(4096, 0, 12, bytes, 4095 * 2), nullptr);
    // The count 0 asks for 65536 words, and the data is one word short.
    EXPECT_EQ(CLUTInfo::Create(0, 0, 16, bytes, 65535 * 2), nullptr);
    // The 100 bytes would be enough for 10 entries of two bytes, so the refusal is due to the 17
    // bits.
    EXPECT_EQ(CLUTInfo::Create(10, 0, 17, bytes, 100), nullptr);
    EXPECT_EQ(CLUTInfo::Create(-1, 0, 8, bytes, 100), nullptr);
    // The count is more than the 65536 entries a descriptor can express.
    EXPECT_EQ(CLUTInfo::Create(70000, 0, 8, bytes, 140000), nullptr);
    EXPECT_EQ(CLUTInfo::Create(10, 0, 8, nullptr, 0), nullptr);
    EXPECT_EQ(CLUTInfo::FromValues(0, 8, {}), nullptr);

    // 8-bit entries are one byte each.
    const uint8_t small[] = {5, 6, 7, 200};
    CLUTInfoRef eight(CLUTInfo::Create(4, 3, 8, small, sizeof small));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->GetData()[3], 200);
    // The position is clamped to the four entries; the first mapped input 3 plays no part in it.
    EXPECT_EQ(eight->AtClamped(-5), 5);
    EXPECT_EQ(eight->AtClamped(99), 200);

    // A separate object with the same content counts as equal; a different explanation text alone
    // makes two tables unequal.
    CLUTInfoRef same(CLUTInfo::Create(4, 3, 8, small, sizeof small));
    EXPECT_TRUE(eight->IsEqual(*same));
    CLUTInfoRef other(CLUTInfo::Create(4, 3, 8, small, sizeof small, "x"));
    EXPECT_FALSE(eight->IsEqual(*other));
}

TEST(LUTInfoTest, EquivalentWindowOfARampAndOfAFlatTable) {
    // A straight ramp from 0 to 4095 over inputs 1000..5095 is the window
    // 4095 wide around 3047.5.
    CLUTInfoRef ramp = Ramp(4096, 1000, 12, 0, 4095);
    EXPECT_NEAR(ramp->GetWindowWidth(), 4095, 1);
    EXPECT_NEAR(ramp->GetWindowCentre(), 3047.5, 1);
    // Flat ends do not widen it: a ramp over the middle 2000 inputs only.
    std::vector<int32_t> clipped(4096);
    // The curve is 0 up to input 1048 and 255 from 3048 on, so its middle is 2048. Integer
    // division makes it climb in steps of about 8 inputs, hence the tolerance of 20.
    for (int j = 0; j < 4096; ++j) clipped[j] = std::clamp((j - 1048) * 255 / 2000, 0, 255);
    CLUTInfoRef curve(CLUTInfo::FromValues(0, 8, clipped));
    EXPECT_NEAR(curve->GetWindowWidth(), 2000, 20);
    EXPECT_NEAR(curve->GetWindowCentre(), 2048, 20);
    CLUTInfoRef flat = Ramp(100, -50, 8, 9, 9);
    // A flat table has no slope to derive a window from, so the window spans its inputs: 100
    // entries from -50 give width 100 and centre 0.
    EXPECT_DOUBLE_EQ(flat->GetWindowWidth(), 100);
    EXPECT_DOUBLE_EQ(flat->GetWindowCentre(), 0);
}

namespace {

TEST(LUTInfoTest, DerivedWindowOfRisingFallingAndFlatTables) {
    std::vector<int32_t> rising(256), falling(256);
    // Both tables change by one level per input; the falling one must give the same positive width
    // although its slope is negative.
    for (int j = 0; j < 256; ++j) rising[j] = j, falling[j] = 255 - j;
    CLUTInfoRef up(CLUTInfo::FromValues(0, 8, rising));
    EXPECT_EQ(up->GetWindowWidth(), 255);
    EXPECT_EQ(up->GetWindowCentre(), 127);
    CLUTInfoRef down(CLUTInfo::FromValues(0, 8, falling));
    EXPECT_EQ(down->GetWindowWidth(), 255);
    // A flat table and a single entry keep a finite window over their inputs.
    CLUTInfoRef flat(CLUTInfo::FromValues(10, 8, std::vector<int32_t>(40, 7)));
    // 40 entries from input 10 give width 40 and centre 10 + 20 = 30.
    EXPECT_EQ(flat->GetWindowWidth(), 40);
    EXPECT_EQ(flat->GetWindowCentre(), 30);
    // One entry has neither a slope nor a distance between its ends, so a division by either would
    // give infinity or NaN. The exact numbers are left open.
    CLUTInfoRef one(CLUTInfo::FromValues(5, 8, {3}));
    EXPECT_TRUE(std::isfinite(one->GetWindowWidth()));
    EXPECT_TRUE(std::isfinite(one->GetWindowCentre()));
    // A step (two values) fits no slope between its ends either.
    CLUTInfoRef step(CLUTInfo::FromValues(0, 8, {0, 0, 0, 255, 255, 255}));
    EXPECT_TRUE(std::isfinite(step->GetWindowWidth()));
}

}  // namespace
