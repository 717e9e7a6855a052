// The volumes of the plug-in API over images held in memory: the stack
// detection with its tolerances and run lengths, the slice order along the
// image normal, the filling of slices (in place, copied with their shift,
// zeros while missing), the clamp of shifted values, and the release.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pluginhost/PluginVolume.h"

namespace {

// Test data for one image. sixteenBit decides which of the two buffers Lock hands out. Nothing
// ties the buffer length to info.rows and info.columns, so a test that changes the size must
// resize the buffer too.
struct SMemoryImage {
    SVolumeImage info;
    bool present = true;  // its pixels are there
    bool sixteenBit = true;
    std::vector<uint16_t> wide;
    std::vector<uint8_t> narrow;
};

// An image source that counts its locks, so that the tests can prove each successful Lock is
// paired with one Release. The pointers it lends point into the map's own vectors: replacing or
// clearing an image while a volume shows it in place would leave that volume with a dangling
// slice.
class CMemoryImages final : public IVolumeImages {
public:
    std::map<std::string, SMemoryImage> images;
    std::map<std::string, int> locks;  // held now, by image
    std::vector<std::string> reports;

    bool Describe(const char* id, SVolumeImage& out) override {
        auto it = images.find(id);
        if (it == images.end()) return false;
        out = it->second.info;
        return true;
    }
    const void* Lock(const char* id, bool& sixteenBit) override {
        auto it = images.find(id);
        // An unknown image and one whose pixels have not come both answer null before the count
        // goes up, so a failed Lock must not be followed by a Release.
        if (it == images.end() || !it->second.present) return nullptr;
        ++locks[id];
        sixteenBit = it->second.sixteenBit;
        // The cast gives both branches one type; pointers to uint16_t and to uint8_t have none in
        // common.
        return sixteenBit ? static_cast<const void*>(it->second.wide.data()) : it->second.narrow.data();
    }
    void Release(const char* id) override { --locks[id]; }
    void Report(const std::string& text) override { reports.push_back(text); }

    int HeldLocks() const {
        int n = 0;
        for (const auto& [id, count] : locks) n += count;
        return n;
    }
};

constexpr int kSize = 4;  // columns and rows of the test slices

// An axial slice at height z (normal +z), its values `base` + index.
SMemoryImage Axial(double z, int32_t minimum = 0, uint16_t base = 1) {
    SMemoryImage image;
    SVolumeImage& i = image.info;
    i.rows = i.columns = kSize;
    i.hasGeometry = true;
    i.position = {0, 0, z};
    // Row x column gives the normal: (1,0,0) x (0,1,0) = (0,0,1).
    i.row = {1, 0, 0};
    i.column = {0, 1, 0};
    i.spacingX = i.spacingY = 0.5;
    // Stored values count from this minimum: a stored 1 with minimum 5 stands for 6. The range is
    // only declared, not measured; the default pixels run from 1 to 16 whatever minimum and
    // maximum say.
    i.minimum = minimum;
    i.maximum = minimum + 100;
    i.frameOfReference = "1.2.3.4";
    image.wide.resize(kSize * kSize);
    for (size_t k = 0; k < image.wide.size(); ++k) image.wide[k] = static_cast<uint16_t>(base + k);
    return image;
}

class PluginVolumeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The release comes before the lock check, because slices shown in place hold their
        // images' locks for as long as the volume lives.
        for (SVolumeData* v : made) ReleaseVolume(source, v);
        EXPECT_EQ(source.HeldLocks(), 0) << "every lock given back";
        // Thresholds are kept outside the fixture; a test that set them without a creation
        // afterwards would pass them on to the next test.
        SetDefaultVolumeThresholds();
    }
    // Images "s0".."s<n-1>" at the heights given.
    std::vector<std::string> Stack(const std::vector<double>& heights) {
        std::vector<std::string> ids;
        for (size_t k = 0; k < heights.size(); ++k) {
            ids.push_back("s" + std::to_string(k));
            // Assigning a whole new image also undoes what a test changed on the old one of that
            // name, such as its rescale or a missing geometry.
            source.images[ids.back()] = Axial(heights[k]);
        }
        return ids;
    }
    static std::vector<double> Even(int n, double step = 2.0, double from = 0.0) {
        std::vector<double> heights;
        for (int k = 0; k < n; ++k) heights.push_back(from + k * step);
        return heights;
    }
    // Creates through the fixture, so that TearDown releases the result. The pointer array ends
    // with this call, so the record's imageIds, read later by IdsOf, cannot be this array.
    SVolumeData* Create(const std::vector<std::string>& ids, int flags) {
        std::vector<const char*> pointers;
        for (const std::string& id : ids) pointers.push_back(id.c_str());
        SVolumeData* v = CreateVolume(source, static_cast<int>(pointers.size()), pointers.data(), flags);
        if (v) made.push_back(v);
        return v;
    }
    static std::vector<std::string> IdsOf(const SVolumeData& v) {
        return std::vector<std::string>(v.imageIds, v.imageIds + v.sliceCount);
    }
    CMemoryImages source;
    std::vector<SVolumeData*> made;
};

TEST_F(PluginVolumeTest, TooFewImagesGiveNoneAndAMessageOnlyWhenAsked) {
    const auto ids = Stack(Even(3));
    EXPECT_EQ(Create(ids, 0), nullptr);
    EXPECT_TRUE(source.reports.empty());
    EXPECT_EQ(Create(ids, kVolumeReportFailure), nullptr);
    EXPECT_EQ(source.reports, std::vector<std::string>{kVolumeTooFewImages});
}

TEST_F(PluginVolumeTest, AnImageWithoutGeometryEndsTheRunAndTheLongerRunIsTheVolume) {
    auto ids = Stack(Even(20));
    // This leaves s0..s7 (8 images) and s9..s19 (11). Both reach the default minimum of seven, so
    // the test shows that length decides and not the order in the list. The origin is then the
    // height of s9, 9 * 2.0 = 18.
    source.images["s8"].info.hasGeometry = false;  // no pixel spacing
    SVolumeData* v = Create(ids, kVolumeGeometryOnly);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->sliceCount, 11);
    EXPECT_EQ(v->sliceCountAgain, 11);
    EXPECT_EQ(IdsOf(*v).front(), "s9");
    EXPECT_EQ(IdsOf(*v).back(), "s19");
    EXPECT_DOUBLE_EQ(v->origin[2], 18.0);
    EXPECT_DOUBLE_EQ(v->sliceSpacing, 2.0);
    EXPECT_EQ(v->voxels, nullptr) << "geometry only";
    EXPECT_EQ(v->slices, nullptr);
    EXPECT_STREQ(v->frameOfReference, "1.2.3.4");
    EXPECT_DOUBLE_EQ(v->spacingX, 0.5);
}

TEST_F(PluginVolumeTest, TheMinimumRunLengthHoldsForOneCreationOnly) {
    const auto ids = Stack(Even(6));
    EXPECT_EQ(Create(ids, kVolumeReportFailure), nullptr) << "six are fewer than seven";
    // Six images get another message than the three of the test above: there are enough to look
    // at, but no run among them is long enough.
    EXPECT_EQ(source.reports, std::vector<std::string>{kVolumeNoRun});
    SetVolumeThresholds(4, 0.01, 0.02);
    SVolumeData* v = Create(ids, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->sliceCount, 6);
    EXPECT_EQ(Create(ids, 0), nullptr) << "the next creation uses seven again";
    // A failed creation resets them too.
    SetVolumeThresholds(4, 0.01, 0.02);
    // Stack writes s0..s2 again at the same heights 0, 2 and 4, so ids still names an even stack
    // of six. The null on the next line can therefore only come from the minimum being back at
    // seven.
    EXPECT_EQ(Create(Stack(Even(3)), 0), nullptr);
    EXPECT_EQ(Create(ids, 0), nullptr);
}

TEST_F(PluginVolumeTest, SlicesRunAlongTheImageNormalWhicheverWayTheyAreListed) {
    struct SCase {
        double step;
        const char* first;
        double origin;
    } cases[] = {{2.0, "s0", 0.0}, {-2.0, "s7", -14.0}};
    for (const SCase& c : cases) {
        // The previous round's volume is still alive here. That is harmless because flags 0 copies
        // the pixels; with separate slices it would point into the images being cleared.
        source.images.clear();
        const auto ids = Stack(Even(8, c.step));
        SVolumeData* v = Create(ids, 0);
        ASSERT_NE(v, nullptr) << c.step;
        EXPECT_EQ(IdsOf(*v).front(), c.first) << c.step;
        EXPECT_DOUBLE_EQ(v->origin[2], c.origin) << "the lowest slice first";
        EXPECT_DOUBLE_EQ(v->sliceDirection[2], 1.0) << "along the normal";
        EXPECT_DOUBLE_EQ(v->sliceSpacing, 2.0);
    }
}

TEST_F(PluginVolumeTest, AStepFivePercentLongerEndsTheRun) {
    std::vector<double> heights = Even(18);
    // All later images move up together, so only one step differs: 2.1 instead of 2.0. That gives
    // the runs s0..s7 (8) and s8..s17 (10).
    for (size_t k = 8; k < heights.size(); ++k) heights[k] += 0.1;  // the step into s8 is 2.1
    const auto ids = Stack(heights);
    SVolumeData* v = Create(ids, kVolumeGeometryOnly);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->sliceCount, 10);
    EXPECT_EQ(IdsOf(*v).front(), "s8") << "the longer run, from the longer step on";
    // Within the tolerance (1 %) the stack holds.
    source.images.clear();
    heights = Even(16);
    // The step into s8 is now 2.02, which is 1 % over 2.0 and so right at the tolerance.
    for (size_t k = 8; k < heights.size(); ++k) heights[k] += 0.02;
    SVolumeData* whole = Create(Stack(heights), kVolumeGeometryOnly);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->sliceCount, 16);
}

TEST_F(PluginVolumeTest, AnObliqueStackNeedsTheAnyDirectionFlag) {
    auto ids = Stack(Even(8));
    // Each step is (0, 0.5, 2), about 2.06 long, while the image normal stays +z. The unit
    // direction then has y = 0.5 / 2.06, about 0.24, hence the bound of 0.2 below.
    for (size_t k = 0; k < ids.size(); ++k) source.images[ids[k]].info.position[1] = 0.5 * double(k);  // gantry tilt
    EXPECT_EQ(Create(ids, 0), nullptr);
    SVolumeData* v = Create(ids, kVolumeAnyDirection | kVolumeGeometryOnly);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->sliceCount, 8);
    EXPECT_GT(v->sliceDirection[1], 0.2);
}

// Eight even slices make a volume under other flags, so the null here is the flag's doing and no
// sign of a failed detection.
TEST_F(PluginVolumeTest, DetectOnlyGivesNone) { EXPECT_EQ(Create(Stack(Even(8)), kVolumeDetectOnly), nullptr); }

TEST_F(PluginVolumeTest, MixedRescaleJoinsOnlyWithItsFlag) {
    auto ids = Stack(Even(14));
    // Both halves have exactly the minimum of seven, so the split volume has seven slices
    // whichever half is taken.
    for (size_t k = 7; k < ids.size(); ++k) source.images[ids[k]].info.slope = 2.0;
    SVolumeData* split = Create(ids, kVolumeGeometryOnly);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->sliceCount, 7);
    EXPECT_EQ(split->mixedRescale, 0);
    SVolumeData* joined = Create(ids, kVolumeGeometryOnly | kVolumeMixedRescale);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->sliceCount, 14);
    EXPECT_EQ(joined->mixedRescale, 1);
    EXPECT_DOUBLE_EQ(joined->slope, 1.0) << "the first image's rescale";
    // The modality range runs over both rescales: 0..100 and 0..200.
    EXPECT_FLOAT_EQ(joined->largestModality, 200.0f);
}

TEST_F(PluginVolumeTest, TheContiguousBufferHoldsEachSliceShiftedToTheVolumesSmallest) {
    auto ids = Stack(Even(8));
    source.images["s3"].info.minimum = -10;  // the volume's smallest
    source.images["s5"].present = false;     // still downloading
    SVolumeData* v = Create(ids, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->voxels, nullptr);
    // Both limits come from the declared ranges: s3 spans -10..90 and the others 0..100. A voxel
    // is the stored value + the image's minimum - this smallest, so s0 starts with 1 + 0 + 10 =
    // 11.
    EXPECT_EQ(v->smallest, -10);
    EXPECT_EQ(v->largest, 100);
    const size_t plane = kSize * kSize;
    EXPECT_EQ(v->slices[2], v->voxels + 2 * plane);
    EXPECT_EQ(v->voxels[0], 1 + 10) << "s0: its value plus its minimum over the volume's";
    EXPECT_EQ(v->voxels[3 * plane + 1], 2) << "s3 unshifted";
    EXPECT_EQ(v->voxels[5 * plane], 0) << "a missing slice stays zero";
    // The states these tests meet: 0 missing in a contiguous buffer, -1 missing and shown by the
    // shared zero slice, 1 in place, 2 copied, and -2 for a record that is no live volume.
    EXPECT_EQ(VolumeSliceState(v, 5), 0);
    EXPECT_EQ(source.HeldLocks(), 0) << "copies keep no lock";
    source.images["s5"].present = true;
    EXPECT_TRUE(UpdateVolume(source, v));
    EXPECT_EQ(v->voxels[5 * plane], 11);
    EXPECT_EQ(VolumeSliceState(v, 5), 2);
}

TEST_F(PluginVolumeTest, SeparateSlicesShareTheImagesPixelsOrAZeroSliceUntilTheyCome) {
    auto ids = Stack(Even(8));
    source.images["s2"].present = false;
    source.images["s4"].present = false;
    source.images["s6"].info.minimum = 5;  // needs a shift: copied
    SVolumeData* v = Create(ids, kVolumeSeparateSlices);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->voxels, nullptr);
    EXPECT_EQ(VolumeSliceState(v, 0), 1);
    EXPECT_EQ(v->slices[0], reinterpret_cast<int16_t*>(source.images["s0"].wide.data())) << "in place";
    EXPECT_EQ(VolumeSliceState(v, 2), -1);
    EXPECT_EQ(v->slices[2], v->slices[4]) << "one shared zero slice";
    EXPECT_EQ(v->slices[2][0], 0);
    EXPECT_EQ(VolumeSliceState(v, 6), 2);
    EXPECT_EQ(v->slices[6][0], 1 + 5);
    // Eight slices less two missing and one copied. After the update s2 is in place as well, which
    // makes six; locking the first five again would give eleven.
    EXPECT_EQ(source.HeldLocks(), 5) << "the slices in place hold their images";
    source.images["s2"].present = true;
    UpdateVolume(source, v);
    EXPECT_EQ(VolumeSliceState(v, 2), 1);
    EXPECT_EQ(VolumeSliceState(v, 4), -1);
    EXPECT_EQ(source.HeldLocks(), 6) << "a second update locks no slice twice";
    ReleaseVolume(source, v);
    // The volume is already released, so TearDown must not release it a second time.
    made.clear();
    EXPECT_EQ(source.HeldLocks(), 0) << "the release gives every lock back";
    EXPECT_FALSE(IsLiveVolume(v));
}

TEST_F(PluginVolumeTest, ShiftedValuesPastTheSixteenBitRangeAreClamped) {
    auto ids = Stack(Even(8));
    source.images["s0"].info.minimum = -1000;  // the volume's smallest
    // 33000 read as a signed 16-bit number would be -32536.
    source.images["s1"].wide[0] = 32000;       // 32000 + 1000 would wrap
    source.images["s2"].wide[0] = 40000;       // beyond the signed range in place
    // With the volume's own smallest value s2 needs no shift and would qualify for sharing, but
    // 40000 read in place as int16_t would be -25536. The declared maximum is kept in step with
    // the pixel: 40000 - 1000.
    source.images["s2"].info.minimum = -1000;
    source.images["s2"].info.maximum = 40000 - 1000;
    SVolumeData* v = Create(ids, kVolumeSeparateSlices);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->slices[1][0], 32767);
    EXPECT_EQ(VolumeSliceState(v, 2), 2) << "copied, not shared, so that it can be clamped";
    EXPECT_EQ(v->slices[2][0], 32767);
}

TEST_F(PluginVolumeTest, EightBitSlicesAreWidened) {
    auto ids = Stack(Even(8));
    for (const std::string& id : ids) {
        SMemoryImage& image = source.images[id];
        image.sixteenBit = false;
        // 200 lies above the signed byte range, so a sign-extending copy would show as -56.
        image.narrow.assign(kSize * kSize, 200);
    }
    SVolumeData* v = Create(ids, kVolumeSeparateSlices);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VolumeSliceState(v, 0), 2) << "8-bit data is never shared";
    EXPECT_EQ(v->slices[0][kSize * kSize - 1], 200);
}

TEST_F(PluginVolumeTest, TheVolumesStillLiveGoWithThePlugins) {
    const auto ids = Stack(Even(8));
    // Made without the fixture's Create, so that made does not hold a pointer that ForgetVolumes
    // ends. ForgetVolumes is given no image source to hand locks back to; with flags 0 the slices
    // are copies and TearDown still counts none held.
    SVolumeData* a = CreateVolume(source, 8, std::vector<const char*>{ids[0].c_str(), ids[1].c_str(), ids[2].c_str(),
                                                                     ids[3].c_str(), ids[4].c_str(), ids[5].c_str(),
                                                                     ids[6].c_str(), ids[7].c_str()}.data(), 0);
    ASSERT_NE(a, nullptr);
    const size_t before = LiveVolumeCount();
    EXPECT_GE(before, 1u);
    ForgetVolumes();
    EXPECT_EQ(LiveVolumeCount(), 0u);
    EXPECT_FALSE(IsLiveVolume(a));
    EXPECT_FALSE(UpdateVolume(source, a)) << "a forgotten record is no volume";
}

TEST_F(PluginVolumeTest, ARecordThatIsNoLiveVolumeIsLeftAlone) {
    // This record lives on the stack, so a release that tried to free it would corrupt memory.
    SVolumeData fake;
    EXPECT_FALSE(UpdateVolume(source, &fake));
    ReleaseVolume(source, &fake);
    ReleaseVolume(source, nullptr);
    EXPECT_FALSE(IsLiveVolume(&fake));
    EXPECT_EQ(VolumeSliceState(&fake, 0), -2);
    // Unknown IDs and null entries end runs without harm.
    std::vector<std::string> ids = Stack(Even(8));
    // The heights on both sides still fit together, so skipping the unknown ID would give a run of
    // eight. Null shows that it breaks the run into s0..s2 and s3..s7, both under seven.
    ids.insert(ids.begin() + 3, "unknown");
    SVolumeData* v = Create(ids, kVolumeGeometryOnly);
    EXPECT_EQ(v, nullptr) << "runs of 3 and 5";
    const char* nulls[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(CreateVolume(source, 5, nulls, 0), nullptr);
    EXPECT_EQ(CreateVolume(source, 5, nullptr, 0), nullptr);
}

}  // namespace
