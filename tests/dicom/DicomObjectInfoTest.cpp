/*
 * Checks the life cycle of a DicomObjectInfo record as it is created, prepared for an import,
 * filled and cleared. One helper compares the record with its default values, and the test calls
 * it wherever nothing of an earlier object may remain. The same record is reused throughout, so
 * each step starts from what the step before left behind.
 */
#include "dicom/DicomObjectInfo.h"

#include <gtest/gtest.h>

namespace {

void ExpectDefaults(const DicomObjectInfo& info) {
    EXPECT_EQ(info.samplesPerPixel, 1);
    EXPECT_EQ(info.frameCount, 1u);
    EXPECT_EQ(info.numberOfSlices, 1);
    EXPECT_DOUBLE_EQ(info.frame.rescaleSlope, 1.0);
    EXPECT_EQ(info.pixelPaddingValue, 2147483647);
    EXPECT_EQ(info.pixelPaddingRangeLimit, 2147483647);
    EXPECT_EQ(info.photometricKind, -1);
    EXPECT_EQ(info.objectKind, -1);
    EXPECT_EQ(info.presentationIntent, 0u);
    EXPECT_FALSE(info.frames.has_value());
    EXPECT_FALSE(info.patientName.has_value());
    EXPECT_FALSE(info.actualBitsUsed.has_value());
    EXPECT_TRUE(info.overlays.empty());
    EXPECT_TRUE(info.cacheKey.empty());
    EXPECT_EQ(info.changed, 0);
}

// A prepared record that met no element carries the documented defaults, the
// pump's values are copied, and clearing a filled record (with and without a
// frames array) returns it to those defaults.
TEST(DicomObjectInfo, PrepareSetsDefaultsAndClearReleasesEverything) {
    DicomObjectInfo info;
    ExpectDefaults(info);

    DicomObjectPumpValues pump;
    pump.cacheKey = "key";
    pump.serverHost = "archive";
    pump.serverPort = 8080;
    pump.modalityOverride = "SR";
    pump.changed = true;
    // Set before the preparation on purpose: the record is dirty when the pump values are copied
    // in, which shows that preparing also resets.
    info.patientName = "stale";
    PrepareObjectImport(info, &pump);
    EXPECT_EQ(info.cacheKey, "key");
    EXPECT_EQ(info.serverHost, "archive");
    EXPECT_EQ(info.serverPort, 8080);
    EXPECT_EQ(info.modalityOverride, "SR");
    EXPECT_EQ(info.changed, 1);
    EXPECT_FALSE(info.patientName.has_value()) << "preparation must drop values of an earlier object";

    info.frames = MakeFrameInfoArray(3);
    ASSERT_EQ(info.frames->size(), 3u);
    for (const FrameInfo& f : *info.frames) {
        EXPECT_DOUBLE_EQ(f.rescaleSlope, 1.0);
        EXPECT_EQ(f.validFields, 0u);
        EXPECT_TRUE(f.windows.empty());
    }
    info.frame.windows.push_back({40.0, 400.0, std::string("soft")});
    info.frame.modalityLut = std::make_unique<LUTInfo>();
    info.overlays.push_back(OverlayInfo{});
    // An empty text still counts as a present value, so clearing has to reset the optional itself
    // to make has_value() false again.
    info.patientName = "";
    ClearObjectImport(info);
    ExpectDefaults(info);
    EXPECT_TRUE(info.frame.windows.empty());
    EXPECT_EQ(info.frame.modalityLut, nullptr);

    ClearObjectImport(info);  // nothing left to release
    ExpectDefaults(info);
    // A null pump is accepted and leaves the plain defaults, including an empty cache key.
    PrepareObjectImport(info, nullptr);
    ExpectDefaults(info);
}

}  // namespace
