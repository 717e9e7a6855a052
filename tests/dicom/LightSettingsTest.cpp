/*
 * Builds images from hand-filled records and checks the windows and tables they offer for display.
 * Build takes a record through the image's set-up calls; the settings are then looked up by name
 * or number. A FakeHost supplies the user settings, FakePixels the histogram results, and FakePump
 * stands for decoding that is still going on. Several tests change a setting or the pixels after
 * the image is built, so they also check what is read again later and what stays as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ImageTestDoubles.h"
#include "dicom/DicomObjectInfo.h"

namespace {

// A 16 x 16 record without windows, tables or a pixel range; each test adds what it is about.
DicomObjectInfo GreyRecord(uint16_t bitsStored, uint16_t pixelRepresentation = 0) {
    DicomObjectInfo info;
    info.rows = 16;
    info.columns = 16;
    info.bitsStored = bitsStored;
    info.pixelRepresentation = pixelRepresentation;
    return info;
}

// The vectors hold one value for the one frame. A minimum above the maximum is allowed and stands
// for a range that runs backwards.
void SetRange(DicomObjectInfo& info, int32_t minimum, int32_t maximum) {
    info.minPixelValue = std::vector<int32_t>{minimum};
    info.maxPixelValue = std::vector<int32_t>{maximum};
}

// Each output equals its input, so a window or direction that changes on the way is not the
// table's doing. A null explanation leaves that field unset.
LUTInfo RampLUT(const char* explanation) {
    LUTInfo lut;
    lut.entryCount = 256;
    lut.firstMapped = 0;
    lut.bitsPerEntry = 8;
    for (int i = 0; i < 256; ++i) lut.data.push_back(static_cast<uint8_t>(i));
    if (explanation) lut.explanation = explanation;
    return lut;
}

void AddWindow(FrameInfo& frame, double centre, double width, const char* explanation) {
    CWEInfo window;
    window.center = centre;
    window.width = width;
    if (explanation) window.explanation = explanation;
    frame.windows.push_back(window);
    // The values alone are not enough: the flags mark them as present in the record, and the tests
    // set them for tables in the same way.
    frame.validFields |= FrameInfo::kWindowCenters | FrameInfo::kWindowWidths;
}

// Ten comma-free values per frame: "v\v\..." from a generator.
std::string Values(int count, const std::function<int(int)>& value) {
    std::string text;
    // There is no separator at the end, so a second block joined with one backslash starts at
    // size() + 1 of the first.
    for (int i = 0; i < count; ++i) text += (i ? "\\" : "") + std::to_string(value(i));
    return text;
}

// The frame number counts from 1 and is set before InitGeometry. The record can be changed and
// built again, which several tests do to compare two images.
ImagePtr Build(DicomObjectInfo& info, IImageGroup* group = nullptr, int frame = 1) {
    ImagePtr image = NewImage();
    image->InitFromObject(group, "obj", info);
    image->SetNumbers("1", "1", 0, frame);
    image->InitGeometry(info, 0, 0, false);
    return image;
}

TEST(LightSettings, PresetsAreNumberedAcrossTablesAndWindows) {
    FakeGroup group;
    DicomObjectInfo info = GreyRecord(12);
    AddWindow(info.frame, 1000, 400, "A");
    AddWindow(info.frame, 40.7, 80.9, "B");
    // Added after the windows, yet expected as the first preset: tables are numbered before
    // windows, in one count that runs through both.
    info.frame.voiLuts.push_back(RampLUT(nullptr));
    info.frame.validFields |= FrameInfo::kVoiLuts;
    ImagePtr image = Build(info, &group);
    const auto& presets = image->GetPresets();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0]->name, "VOILUT_001");
    EXPECT_NE(presets[0]->GetCurve(), nullptr);
    EXPECT_EQ(presets[1]->name, "Default_002 A");
    EXPECT_EQ(presets[2]->name, "Default_003 B");
    EXPECT_EQ(presets[2]->width, 80);  // truncated toward zero
    EXPECT_EQ(presets[2]->centre, 40);
    EXPECT_EQ(presets[2]->kind, CLightSetting::kFromObject);
    EXPECT_EQ(group.sharedLUTRequests, 1);
    EXPECT_EQ(group.lightReady, 1);
    EXPECT_TRUE(image->IsLightDataReady());

    // A name is found by its prefix and three-digit number; the explanation after them may differ
    // or be missing. Case matters, and a fourth digit makes it another name, so Default_0022 is
    // not preset 2.
    struct Case {
        const char* name;
        const CLightSetting* expected;
    } cases[] = {
        {"Default_002", presets[1].get()},  {"Default_003 B", presets[2].get()}, {"Default_003 other", presets[2].get()},
        {"VOILUT_001", presets[0].get()},   {"Default_00", nullptr},             {"default_002", nullptr},
        {"Default_0022", nullptr},          {"Best 0", nullptr},                 {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(image->FindLightSetting(c.name), c.expected) << c.name;
    for (const char* fixed : {"Actual Range", "Auto Range", "Initial"}) {
        ASSERT_NE(image->FindLightSetting(fixed), nullptr);
        EXPECT_EQ(image->FindLightSetting(fixed)->name, fixed);
    }
    // With the table allowed, the first preset (the table) is shown first.
    EXPECT_EQ(image->FindLightSetting("Initial")->GetCurve(), presets[0]->GetCurve());
}

TEST(LightSettings, ValueRangeOfTheFrame) {
    // A range needs two different ends, so a flat one grows by 1 upward, or downward at the top:
    // 4095 becomes 4094 to 4095. Fewer bits in use narrow the range, 10 of 12 giving 0 to 1023,
    // but more than are stored do not widen it. The bit count is held between 1 and 32.
    struct Case {
        const char* name;
        uint16_t bitsStored;
        uint16_t signedPixels;
        int actualBits;  // 0: none
        bool hasRange;
        int32_t privateMin, privateMax;
        int displayBits, minimum, maximum, direction;
    } cases[] = {
        {"flat at the top", 12, 0, 0, true, 4095, 4095, 12, 4094, 4095, 1},
        {"flat below the top", 12, 0, 0, true, 100, 100, 12, 100, 101, 1},
        {"8-bit signed", 8, 1, 0, false, 0, 0, 8, -128, 127, 1},
        {"16-bit unsigned", 16, 0, 0, false, 0, 0, 16, 0, 65535, 1},
        {"fewer bits used", 12, 0, 10, false, 0, 0, 10, 0, 1023, 1},
        {"more bits used than stored", 12, 0, 14, false, 0, 0, 12, 0, 4095, 1},
        {"backwards", 12, 0, 0, true, 4000, 100, 12, 4000, 100, -1},
        {"no bits stored", 0, 0, 0, false, 0, 0, 1, 0, 1, 1},
        {"beyond 32 bits", 40, 1, 0, false, 0, 0, 32, INT_MIN, INT_MAX, 1},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = GreyRecord(c.bitsStored, c.signedPixels);
        // Left unset for 0, so the image has to go by the stored bits.
        if (c.actualBits) info.actualBitsUsed = std::vector<uint16_t>{static_cast<uint16_t>(c.actualBits)};
        if (c.hasRange) SetRange(info, c.privateMin, c.privateMax);
        ImagePtr image = Build(info);
        EXPECT_EQ(image->GetDisplayBits(), c.displayBits) << c.name;
        EXPECT_EQ(image->GetMinimum(), c.minimum) << c.name;
        EXPECT_EQ(image->GetMaximum(), c.maximum) << c.name;
        EXPECT_EQ(image->GetDirection(), c.direction) << c.name;
        const CLightSetting* range = image->FindLightSetting("Actual Range");
        // A range of no extent, or one of 32 bits, must not end in an infinite or undefined
        // window.
        EXPECT_TRUE(std::isfinite(range->width) && std::isfinite(range->centre)) << c.name;
    }
}

TEST(LightSettings, ActualRangeOfLargeAndSmallValueRanges) {
    // The CT row runs from -1024 to 3071, whose middle 1023.5 is cut to 1023. For 0.2 to 3.7 the
    // unit is 3.7/1024: the ends are 55 and 1024 units, so the width is 969 and the centre 539.
    // For -3.7 to -0.2 the unit is 3.5/1024, with ends at -1083 and -59 and the centre at -571.
    struct Case {
        const char* name;
        double slope, intercept;
        int32_t minimum, maximum;
        double width, centre;
    } cases[] = {
        {"CT", 1, -1024, 0, 4095, 4095, 1023},
        // Below 100 units the window is computed at 1/1024 of the top value.
        {"0.2 to 3.7", 0.1, 0.2, 0, 35, 969 * 3.7 / 1024, 539 * 3.7 / 1024},
        // A top at or below 0 has no such scale: 1/1024 of the span instead.
        {"-3.7 to -0.2", 0.1, -3.7, 0, 35, 3.5, -571 * 3.5 / 1024},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = GreyRecord(12);
        info.frame.rescaleSlope = c.slope;
        info.frame.rescaleIntercept = c.intercept;
        SetRange(info, c.minimum, c.maximum);
        ImagePtr image = Build(info);
        const CLightSetting* range = image->FindLightSetting("Actual Range");
        EXPECT_NEAR(range->width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(range->centre, c.centre, 1e-9) << c.name;
        // No presets and no best windows: the image first shows its range.
        EXPECT_EQ(image->FindLightSetting("Initial")->width, range->width) << c.name;
    }
}

TEST(LightSettings, FlatModalityTableGivesAFiniteWindow) {
    // A table of one value has a span of 0. At level 0 the top value is 0 as well, so neither the
    // top nor the span gives a unit to divide by; level 7 still has its top.
    for (uint8_t level : {0, 7}) {
        DicomObjectInfo info = GreyRecord(8);
        info.frame.modalityLut = std::make_unique<LUTInfo>(RampLUT(nullptr));
        std::fill(info.frame.modalityLut->data.begin(), info.frame.modalityLut->data.end(), level);
        info.frame.validFields |= FrameInfo::kModalityLut;
        AddWindow(info.frame, 5, 0, nullptr);  // a preset of width 0
        ImagePtr image = Build(info);
        const CLightSetting* range = image->FindLightSetting("Actual Range");
        EXPECT_TRUE(std::isfinite(range->width) && std::isfinite(range->centre)) << int(level);
        EXPECT_DOUBLE_EQ(range->centre, level);
        EXPECT_DOUBLE_EQ(image->GetModalityMinimum(), level);
        EXPECT_TRUE(std::isfinite(image->GetPresets()[0]->width));
    }
}

TEST(LightSettings, UnusablePresetsTakeTheDefaultWindow) {
    DicomObjectInfo info = GreyRecord(12);
    SetRange(info, 0, 4095);
    AddWindow(info.frame, 2048, 0, "zero");
    AddWindow(info.frame, 2048, -5, "negative");
    // Too large for a 32-bit integer.
    AddWindow(info.frame, 3e9, 100, "centre too far");
    AddWindow(info.frame, 2048, std::nan(""), "not a number");
    AddWindow(info.frame, 500, 200, "good");
    ImagePtr image = Build(info);
    const auto& presets = image->GetPresets();
    for (size_t i = 0; i < 4; ++i) {
        // The fallback is the range 0 to 4095 with its middle 2047.5 cut to 2047. A bad window
        // keeps its place in the list, so the numbers of the presets after it do not move.
        EXPECT_EQ(presets[i]->width, 4095) << i;
        EXPECT_EQ(presets[i]->centre, 2047) << i;
    }
    EXPECT_EQ(presets[4]->width, 200);
    EXPECT_EQ(image->FindLightSetting("Initial")->width, 4095);  // the first preset
}

TEST(LightSettings, BestWindowsOfEachFrameAndTheFilterSetting) {
    FakeHost host;
    DicomObjectInfo info = GreyRecord(12);
    info.modality = "CT";  // its filter entries are -1: the Default entries apply
    info.frameCount = 2;
    // Frame 1: widths 100..1000, frame 2: 1100..2000; second block likewise
    // with the aggressive widths, levels 10 + n.
    const std::string first = Values(20, [](int i) { return 100 * (i + 1); });
    const std::string second = Values(20, [](int i) { return 2000 + i; });
    info.bestWindowText = first + "\\" + second;
    info.bestWindowFirst = 0;
    // These positions count characters in the text, not values; the 1 steps over the backslash
    // between the blocks.
    info.bestWindowSecond = first.size() + 1;
    const std::string levels = Values(20, [](int i) { return 10 + i; });
    info.bestLevelText = levels + "\\" + levels;
    info.bestLevelFirst = 0;
    info.bestLevelSecond = levels.size() + 1;
    info.frames = MakeFrameInfoArray(2);

    // Frame 2 reads values 10 to 19 of a block, so its widths start at 1100 and its last level is
    // 10 + 19 = 29.
    ImagePtr frame2 = Build(info, nullptr, 2);
    ASSERT_EQ(frame2->GetBestWindowCount(), 10);
    EXPECT_EQ(frame2->GetBestWindow(0).name, "Best 0");
    EXPECT_EQ(frame2->GetBestWindow(0).width, 1100);
    EXPECT_EQ(frame2->GetBestWindow(9).width, 2000);
    EXPECT_EQ(frame2->GetBestWindow(9).centre, 29);

    struct Case {
        int filter;
        int aggressive;
        double width;
    } cases[] = {{95, 0, 1200}, {100, 0, 1100}, {57, 0, 2000}, {30, 0, 2000}, {-1, 0, 1200}, {-1, 1, 2011}};
    for (const Case& c : cases) {
        host.Set(EImageSetting::WLFilter, kModalityCT, c.filter);
        host.Set(EImageSetting::WLAggressiveFilter, kModalityDefault, c.aggressive);
        double width = 0, centre = 0;
        // One image serves all cases, so the window has to follow the settings at the time of the
        // call and not those at the time it was built.
        frame2->GetDefaultWindow(width, centre);
        EXPECT_EQ(width, c.width) << c.filter << "/" << c.aggressive;
        EXPECT_EQ(frame2->GetDefaultLightSetting()->width, c.width);
    }

    // A frame beyond the values reads the first frame's.
    ImagePtr beyond = Build(info, nullptr, 6);
    ASSERT_EQ(beyond->GetBestWindowCount(), 10);
    EXPECT_EQ(beyond->GetBestWindow(0).width, 100);
}

TEST(LightSettings, AggressiveWindowsPreferNarrowLaterEntries) {
    DicomObjectInfo info = GreyRecord(12);
    info.bestWindowText = Values(10, [](int) { return 1000; }) + "\\" +
                          Values(10, [](int i) { return i == 3 ? 0 : 2048; });
    info.bestWindowFirst = 0;
    info.bestWindowSecond = Values(10, [](int) { return 1000; }).size() + 1;
    // Values 10 to 19 belong to the second block, so the level tells which entry was chosen: 13 is
    // entry 3.
    info.bestLevelText = Values(20, [](int i) { return i; });
    info.bestLevelFirst = 0;
    info.bestLevelSecond = Values(10, [](int i) { return i; }).size() + 1;
    ImagePtr image = Build(info);
    // Entry 3 (width 0) scores 136 and wins over entries 0-2 (130, 123.5, 117).
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(image->GetAggressiveWindow(k).width, 0) << k;
        EXPECT_EQ(image->GetAggressiveWindow(k).centre, 13) << k;
    }
    // The search runs forward from the entry asked for, so entry 4 does not go back to the narrow
    // entry 3 and keeps its own values.
    EXPECT_EQ(image->GetAggressiveWindow(4).width, 2048);
    EXPECT_EQ(image->GetAggressiveWindow(4).centre, 14);
    EXPECT_EQ(image->GetBestWindow(0).width, 1000);

    // Without a second block the aggressive windows are the best windows.
    info.bestWindowSecond.reset();
    // The second block of levels is still set in the record; without second widths it has no
    // effect.
    ImagePtr plain = Build(info);
    EXPECT_EQ(plain->GetAggressiveWindow(0).width, 1000);

    // A first best window of width 0 gives way to the value range.
    info.bestWindowText = "0\\10";
    info.bestLevelText = "5\\6";
    ImagePtr zero = Build(info);
    EXPECT_EQ(zero->GetBestWindow(0).width, zero->FindLightSetting("Actual Range")->width);
    // The text holds 10 for this entry, but it gives way together with the first.
    EXPECT_EQ(zero->GetBestWindow(1).width, zero->FindLightSetting("Actual Range")->width);
}

TEST(LightSettings, PaddingInversionAndTableDirection) {
    // The threshold is the padding's distance from the minimum plus one: 150 - 100 + 1 = 51. With
    // a range limit the farther of the two ends counts, 160 giving 61. In a backwards range 3900 -
    // 4000 + 1 = -99 is expected as 99. The value 0x7FFFFFFF means that none is given, and without
    // a pixel range the threshold is 0.
    struct Case {
        const char* name;
        int32_t minimum, maximum;
        int32_t padding, limit;
        bool range;
        int threshold;
    } cases[] = {
        {"padding value", 100, 4000, 150, 0x7FFFFFFF, true, 51},
        {"range limit wins", 100, 4000, 150, 160, true, 61},
        {"backwards", 4000, 100, 3900, 0x7FFFFFFF, true, 99},
        {"no private range", 0, 0, 150, 0x7FFFFFFF, false, 0},
        {"no padding", 100, 4000, 0x7FFFFFFF, 0x7FFFFFFF, true, 0},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = GreyRecord(12);
        if (c.range) SetRange(info, c.minimum, c.maximum);
        info.pixelPaddingValue = c.padding;
        info.pixelPaddingRangeLimit = c.limit;
        EXPECT_EQ(Build(info)->GetPaddingThreshold(), c.threshold) << c.name;
    }

    // The same record is built twice, and the added best windows are the one difference between
    // the two results.
    DicomObjectInfo mono1 = GreyRecord(12);
    mono1.photometricText = "MONOCHROME1";
    mono1.inverted = 1;
    EXPECT_EQ(Build(mono1)->GetInverted(), 1);
    mono1.bestWindowText = "100";
    mono1.bestLevelText = "50";
    EXPECT_EQ(Build(mono1)->GetInverted(), 0);  // the server's windows already account for it

    DicomObjectInfo backwards = GreyRecord(8);
    // The range runs from 200 down to 10, and the modality table has to take over that direction.
    SetRange(backwards, 200, 10);
    backwards.frame.modalityLut = std::make_unique<LUTInfo>(RampLUT(nullptr));
    backwards.frame.validFields |= FrameInfo::kModalityLut;
    ImagePtr image = Build(backwards);
    ASSERT_NE(image->GetModalityLUT(), nullptr);
    EXPECT_EQ(image->GetModalityLUT()->GetDirection(), -1);
}

TEST(LightSettings, InitialFollowsTheTableSetting) {
    FakeHost host;
    DicomObjectInfo info = GreyRecord(8);
    info.frame.voiLuts.push_back(RampLUT("ramp"));
    info.frame.validFields |= FrameInfo::kVoiLuts;
    AddWindow(info.frame, 60, 30, nullptr);
    ImagePtr image = Build(info);
    // Kept over the whole test: the setting is changed in place, so the pointer shows each later
    // state.
    CLightSetting* initial = image->FindLightSetting("Initial");
    ASSERT_NE(initial->GetCurve(), nullptr);
    EXPECT_EQ(image->GetPresets()[0]->name, "VOILUT_001 ramp");

    host.Set(EImageSetting::UseVOILUT, kModalityDefault, 0);
    // Returns 1 when the first window changed and 0 when it already fits the setting, as the
    // second call shows. Changing the host's setting does nothing to the image until this is
    // called.
    EXPECT_EQ(image->UpdateInitialForVOI(), 1);
    EXPECT_EQ(initial->GetCurve(), nullptr);
    EXPECT_EQ(initial->width, 30);
    EXPECT_EQ(image->UpdateInitialForVOI(), 0);
    host.Set(EImageSetting::UseVOILUT, kModalityDefault, 1);
    EXPECT_EQ(image->UpdateInitialForVOI(), 1);
    EXPECT_NE(initial->GetCurve(), nullptr);
    // With a table the width comes from the curve and not from the stored window of 30.
    EXPECT_DOUBLE_EQ(initial->width, initial->GetCurve()->GetWindowWidth());

    // Drops the curve even though the host still allows tables.
    image->ResetInitialSetting();
    EXPECT_EQ(initial->GetCurve(), nullptr);

    // Only a table and the table not allowed: the range stays the first window.
    host.Set(EImageSetting::UseVOILUT, kModalityDefault, 0);
    DicomObjectInfo tableOnly = GreyRecord(8);
    tableOnly.frame.voiLuts.push_back(RampLUT(nullptr));
    tableOnly.frame.validFields |= FrameInfo::kVoiLuts;
    ImagePtr other = Build(tableOnly);
    EXPECT_EQ(other->FindLightSetting("Initial")->GetCurve(), nullptr);
    EXPECT_EQ(other->FindLightSetting("Initial")->width, other->FindLightSetting("Actual Range")->width);
    EXPECT_EQ(other->UpdateInitialForVOI(), 0);
}

TEST(LightSettings, HistogramWindowInModalityValues) {
    FakeHost host;
    DicomObjectInfo info = GreyRecord(12);
    info.frame.rescaleSlope = 2;
    info.frame.rescaleIntercept = -1000;
    SetRange(info, 0, 4095);
    ImagePtr image = Build(info);
    // These results are in stored pixel values; the image has to convert them by slope 2 and
    // intercept -1000.
    FakePixels pixels;
    pixels.width = 100;
    pixels.centre = 500;
    pixels.aggressiveWidth = 10;
    pixels.aggressiveCentre = 600;
    image->AttachDicomImage(&pixels);
    const CLightSetting* initial = image->FindLightSetting("Initial");
    // No light data yet: the histogram window is the first window.
    EXPECT_EQ(image->ComputeHistogramWindow()->width, initial->width);
    // Attached pixels alone were not enough above; after this call the histogram is used.
    image->UpdateDisplayName(0, 1.0, "Uncompressed", 0);
    host.Set(EImageSetting::WLFilter, kModalityDefault, 30);
    const CLightSetting* automatic = image->ComputeHistogramWindow();
    // A filter of 30 is raised to 55, the lowest share the best windows know too.
    EXPECT_EQ(pixels.analysedPercent, 55);
    EXPECT_EQ(pixels.analysedRect, (RECT{0, 0, 16, 16}));
    EXPECT_DOUBLE_EQ(automatic->width, 200);  // buffer 450..550 is -100..100
    EXPECT_DOUBLE_EQ(automatic->centre, 0);
    host.Set(EImageSetting::WLAggressiveFilter, kModalityDefault, 1);
    automatic = image->ComputeHistogramWindow();
    // Stored values 595 to 605 become 190 to 210, so the width is 20 and the centre 200.
    EXPECT_DOUBLE_EQ(automatic->width, 20);
    EXPECT_DOUBLE_EQ(automatic->centre, 200);
    // The result is the image's own "Auto Range" setting, so the next computation overwrites it;
    // read the values before calling again.
    EXPECT_EQ(image->FindLightSetting("Auto Range"), automatic);
    // The pixels are declared after the image and so destroyed before it; without this the image
    // would be left with a pointer to them.
    image->DetachDicomImage();
}

TEST(LightSettings, PresetCheckAgainstTheValueRange) {
    struct Case {
        std::vector<std::pair<double, double>> windows;  // centre, width
        // The results are -1 for no windows, 1 for a window that is the whole range, 2 for one
        // outside it (4950 to 5050 against a top of 4095), 3 for one reaching past both ends
        // (-2500 to 6500) and 0 for one within it.
        int expected;
    } cases[] = {
        {{}, -1},
        {{{2047, 4095}}, 1},
        {{{5000, 100}}, 2},
        {{{2000, 9000}, {1, 1}}, 3},
        {{{2000, 400}}, 0},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = GreyRecord(12);
        SetRange(info, 0, 4095);
        for (auto [centre, width] : c.windows) AddWindow(info.frame, centre, width, nullptr);
        EXPECT_EQ(Build(info)->CheckPresets(), c.expected) << c.windows.size();
    }
}

// The viewer's own window replaces the stored one only where the image stores
// none or its initial window is its one stored window (within 1); applying
// it sets the initial window to the automatic one, once.
TEST(LightSettings, TheWindowOverrideTestAndItsApplication) {
    FakeHost host;
    struct Case {
        std::vector<std::pair<double, double>> windows;  // centre, width
        double nudge;                                    // added to the initial width
        bool passes;
    } cases[] = {
        {{}, 0, true},
        {{{500, 200}}, 0, true},
        {{{500, 200}}, 0.5, true},
        {{{500, 200}}, 2, false},
        {{{500, 200}, {300, 100}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windows.size()) + " windows, nudge " + std::to_string(c.nudge));
        DicomObjectInfo info = GreyRecord(12);
        SetRange(info, 0, 4095);
        // Widths 3000 down to 2100, far from the stored 200, so a replaced window cannot be
        // mistaken for a kept one.
        info.bestWindowText = Values(10, [](int i) { return 3000 - 100 * i; });
        info.bestWindowFirst = 0;
        info.bestLevelText = Values(10, [](int) { return 1800; });
        info.bestLevelFirst = 0;
        for (auto [centre, width] : c.windows) AddWindow(info.frame, centre, width, nullptr);
        ImagePtr image = Build(info);
        CLightSetting* initial = image->FindLightSetting("Initial");
        // Moves the first window away from the stored one: 0.5 is still within the tolerance of 1,
        // 2 is not.
        initial->width += c.nudge;
        EXPECT_EQ(image->PassesWindowOverrideTest(), c.passes);
        double width = 0, centre = 0;
        image->GetDefaultWindow(width, centre);
        // An image that stores no window may already start with the automatic one; applying it
        // then changes nothing and returns false.
        const bool alreadyAutomatic = initial->width == width && initial->centre == centre;
        // This does not ask PassesWindowOverrideTest: the rows that fail the test are changed here
        // too. A caller that wants the rule kept has to check it first.
        EXPECT_EQ(image->ApplyWindowOverride(), !alreadyAutomatic);
        EXPECT_EQ(initial->width, width);
        EXPECT_EQ(initial->centre, centre);
        EXPECT_FALSE(image->ApplyWindowOverride()) << "a second application changes nothing";
    }
}

// Without the archive's best windows the automatic window is the histogram's:
// it is taken at once only from pixels that stay. An image without pixels, or
// with pixels a pump still refines, keeps its window until the pump's final
// pixels are in, and then takes it once.
TEST(LightSettings, AHistogramOverrideWaitsForTheFinalPixels) {
    FakeHost host;
    struct Case {
        const char* name;
        bool pixels;
        // Out of the 16 rows set below, so 8 means that half the frame is still missing.
        int decodedRows;
        bool pumping;
        bool deferred;
    } cases[] = {
        {"no pixels yet", false, 0, false, true},
        {"rows still decoding", true, 8, false, true},
        {"a pump refines them", true, 16, true, true},
        {"complete and no pump", true, 16, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomObjectInfo info = GreyRecord(12);
        SetRange(info, 0, 4095);
        ImagePtr image = Build(info);
        FakePixels pixels;
        pixels.rows = 16;
        pixels.decodedRows = c.decodedRows;
        pixels.width = 100;
        pixels.centre = 500;
        FakePump pump;
        if (c.pixels) image->AttachDicomImage(&pixels);
        image->UpdateDisplayName(0, 1.0, "Uncompressed", 0);
        if (c.pumping) image->SetPump(&pump, false);
        CLightSetting* initial = image->FindLightSetting("Initial");
        const double before = initial->width;
        // If the range were 100 wide already, a kept window and a replaced one would look the
        // same.
        ASSERT_NE(before, 100);
        // A put-off call returns false, as one with nothing to change does;
        // IsWindowOverridePending tells the two apart.
        EXPECT_EQ(image->ApplyWindowOverride(), !c.deferred);
        EXPECT_EQ(image->IsWindowOverridePending(), c.deferred);
        EXPECT_EQ(initial->width, c.deferred ? before : 100);
        // The pump ends with the whole frame.
        if (!c.pixels) image->AttachDicomImage(&pixels);
        // The rows are complete, the image is marked as loaded and the pump is cleared before the
        // pending window is asked for, since each of the earlier states could still hold it back.
        pixels.decodedRows = 16;
        image->SetLoaded(1);
        image->ClearPump(false);
        // False for the case that took its window at once: nothing is pending there, and the
        // window stays as set.
        EXPECT_EQ(image->ApplyPendingWindowOverride(), c.deferred);
        EXPECT_EQ(initial->width, 100);
        EXPECT_EQ(initial->centre, 500);
        EXPECT_FALSE(image->IsWindowOverridePending());
        EXPECT_FALSE(image->ApplyPendingWindowOverride()) << "taken once";
        // The image must let go of the pixels before they are destroyed at the end of the loop
        // body.
        image->DetachDicomImage();
    }
}

}  // namespace
