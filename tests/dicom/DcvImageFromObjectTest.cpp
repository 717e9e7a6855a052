// Objects made with DCMTK, parsed into their record and filed as image
// records: the record's geometry and presets as the viewer uses them.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "DicomTestSupport.h"
#include "ImageTestDoubles.h"
#include "dicom/DicomTagParserDicomListener.h"
#include "dicom/QVPrivateBlock.h"

namespace {

// GoogleTest builds a new fixture for each test, so tags don't carry over between tests. A test
// writes its own tags into ds first and calls File() last, because the record is built from what
// the parse finds at that moment.
class ImageFromObjectTest : public ::testing::Test {
protected:
    // Also called by hand from the loop in the planes test, after ds.clear(), so it has to put
    // back every tag that the cases share.
    void SetUp() override {
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace(nullptr);
        ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
        ds.putAndInsertString(DCM_SeriesInstanceUID, "1.2.3.5");
        // 32 rows by 64 columns: the width of 64 is what the expected plane centres further down
        // are worked out from.
        PutGrey12PixelModule(ds, 32, 64);
        target.framesPresent = 1;
    }

    // The parse must come first, since InitFromObject and InitGeometry both read the target.info
    // it fills. A failed parse is recorded with EXPECT and the method carries on, because ASSERT
    // can't be used in a function that returns a value.
    ImagePtr File() {
        EXPECT_TRUE(ParseDicomObject(target, nullptr, &ds).good());
        ImagePtr image = NewImage();
        image->InitFromObject(nullptr, "obj", target.info);
        image->SetNumbers("1", "1", 0, 1);
        image->InitGeometry(target.info, 0, 0, false);
        return image;
    }

    DcmDataset ds;
    SDicomParseTarget target;
};

TEST_F(ImageFromObjectTest, CTSliceGeometryAndPresets) {
    ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds.putAndInsertString(DCM_Modality, "CT");
    ds.putAndInsertString(DCM_FrameOfReferenceUID, "1.2.3.99");
    ds.putAndInsertString(DCM_ImagePositionPatient, "-100\\-50\\20");
    // Rows run along +x, towards the patient's left, and columns along +y, towards the back. Their
    // cross product is +z, towards the head, hence the letters L, P and H below.
    ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds.putAndInsertString(DCM_PixelSpacing, "0.25\\0.5");  // row spacing, column spacing
    ds.putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds.putAndInsertString(DCM_RescaleSlope, "1");
    ds.putAndInsertString(DCM_WindowCenter, "40\\300");
    ds.putAndInsertString(DCM_WindowWidth, "400\\1500");
    ds.putAndInsertString(DCM_WindowCenterWidthExplanation, "SOFT\\BONE");
    ImagePtr image = File();
    ASSERT_TRUE(target.faults.empty()) << target.faults.front();

    EXPECT_EQ(image->GetModality(), kModalityCT);
    EXPECT_EQ(image->IsNonDiagnostic(), 0);
    EXPECT_EQ(image->GetRowLetters(), "L");
    EXPECT_EQ(image->GetColumnLetters(), "P");
    EXPECT_EQ(image->GetNormalLetters(), "H");
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5);
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), 0.25);
    Vector3 point{};
    // Column 10, row 20 gives x = -95 and y = -45. The two spacings differ on purpose: swapped,
    // they would give -97.5 and -40.
    ASSERT_TRUE(image->PixelToPatient(10, 20, point));
    EXPECT_DOUBLE_EQ(point[0], -100 + 10 * 0.5);
    EXPECT_DOUBLE_EQ(point[1], -50 + 20 * 0.25);
    EXPECT_DOUBLE_EQ(point[2], 20);

    const auto& presets = image->GetPresets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0]->name, "Default_001 SOFT");
    EXPECT_EQ(presets[1]->name, "Default_002 BONE");
    // Two window pairs are stored; "Initial" takes the first, 400/40, not 1500/300.
    EXPECT_EQ(image->FindLightSetting("Initial")->width, 400);
    EXPECT_EQ(image->FindLightSetting("Initial")->centre, 40);
    // Stored 0..4095 is -1024..3071.
    EXPECT_EQ(image->FindLightSetting("Actual Range")->width, 4095);
    // 1024 * 1 - 1024 = 0; the next line goes the other way, -24 + 1024 = 1000.
    EXPECT_DOUBLE_EQ(image->ToModalityValue(1024), 0);
    EXPECT_EQ(image->ToBufferValue(-24), 1000);
}

TEST_F(ImageFromObjectTest, UltrasoundRegionGivesSpacingAndFrame) {
    ds.putAndInsertString(DCM_SOPClassUID, UID_UltrasoundImageStorage);
    ds.putAndInsertString(DCM_Modality, "US");
    DcmItem* region = nullptr;
    // Item number -2 tells DCMTK to append a new item to the sequence.
    ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_SequenceOfUltrasoundRegions, region, -2).good());
    region->putAndInsertUint32(DCM_RegionLocationMinX0, 4);
    region->putAndInsertUint32(DCM_RegionLocationMinY0, 2);
    region->putAndInsertUint32(DCM_RegionLocationMaxX1, 60);
    region->putAndInsertUint32(DCM_RegionLocationMaxY1, 30);
    // Unit code 3 is centimetres in DICOM, so the deltas of 0.02 and 0.03 per pixel come out as
    // 0.2 and 0.3 mm.
    region->putAndInsertUint16(DCM_PhysicalUnitsXDirection, 3);
    region->putAndInsertUint16(DCM_PhysicalUnitsYDirection, 3);
    region->putAndInsertFloat64(DCM_PhysicalDeltaX, 0.02);
    region->putAndInsertFloat64(DCM_PhysicalDeltaY, 0.03);
    // Counted from the region's corner at (4, 2), not from the image's, so this pixel is (32, 2)
    // in the image.
    region->putAndInsertSint32(DCM_ReferencePixelX0, 28);
    region->putAndInsertSint32(DCM_ReferencePixelY0, 0);
    region->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueX, 0.0);
    region->putAndInsertFloat64(DCM_ReferencePixelPhysicalValueY, 0.0);
    ImagePtr image = File();
    ASSERT_TRUE(target.faults.empty()) << target.faults.front();
    EXPECT_NEAR(image->GetPixelSpacingX(), 0.2, 1e-12);
    EXPECT_NEAR(image->GetPixelSpacingY(), 0.3, 1e-12);
    // No frame of reference was written, so the series UID from SetUp is expected in its place.
    EXPECT_EQ(image->GetFrameOfReferenceUid(), "1.2.3.5");
    // The reference pixel (28 in the region, 32 in the image) is x = 0.
    Vector3 point{};
    ASSERT_TRUE(image->PixelToPatient(32, 2, point));
    EXPECT_NEAR(point[0], 0.0, 1e-9);
    EXPECT_NEAR(point[1], 0.0, 1e-9);
    // The object has no patient orientation, so the direction has no letter.
    EXPECT_EQ(image->GetRowLetters(), "?");
}

}  // namespace

// The two planes of a record: for measuring (no plane without a spacing)
// and for sorting (1 mm pixels then); neither without a position or
// orientation read from the object, where a position of 0 would have put
// every such slice on one plane.
TEST_F(ImageFromObjectTest, ThePlanesOfARecordNeedItsPositionAndOrientation) {
    struct SCase {
        const char* position;
        const char* orientation;
        const char* spacing;
        bool measured, sorted;
        double centreX;  // of the sorting plane
    };
    // The centre lies half the width of 64 pixels from the position: -100 + 16 = -84 with 0.5 mm
    // pixels, -100 + 32 = -68 with the 1 mm fallback. The 0 in the last two rows is never
    // compared.
    const SCase cases[] = {
        {"-100\\-50\\20", "1\\0\\0\\0\\1\\0", "0.5\\0.5", true, true, -100 + 64 * 0.5 / 2},
        {"-100\\-50\\20", "1\\0\\0\\0\\1\\0", nullptr, false, true, -100 + 64 * 1.0 / 2},
        {nullptr, "1\\0\\0\\0\\1\\0", "0.5\\0.5", false, false, 0},
        {"-100\\-50\\20", nullptr, "0.5\\0.5", false, false, 0},
    };
    for (const SCase& c : cases) {
        // Without this, a case that leaves a tag out would still find the one written by the case
        // before it.
        ds.clear();
        SetUp();
        ds.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds.putAndInsertString(DCM_Modality, "CT");
        if (c.position) ds.putAndInsertString(DCM_ImagePositionPatient, c.position);
        if (c.orientation) ds.putAndInsertString(DCM_ImageOrientationPatient, c.orientation);
        if (c.spacing) ds.putAndInsertString(DCM_PixelSpacing, c.spacing);
        // Drops the values parsed for the previous case. This also wipes the frame count that
        // SetUp has just set, so it is set again.
        target = SDicomParseTarget{};
        target.framesPresent = 1;
        ImagePtr image = File();
        SImagePlane measured, sorted;
        const std::string label = std::string(c.position ? c.position : "no position") + " / " +
                                  (c.orientation ? c.orientation : "no orientation") + " / " +
                                  (c.spacing ? c.spacing : "no spacing");
        EXPECT_EQ(image->GetImagePlane(measured), c.measured) << label;
        // Unlike GetImagePlane, which returns whether there is a plane, this one reports it
        // through the plane's invalid field, where 0 means usable.
        GetImagePlaneOf(*image, sorted);
        EXPECT_EQ(sorted.invalid == 0, c.sorted) << label;
        if (c.sorted) {
            EXPECT_DOUBLE_EQ(sorted.centre.x, c.centreX) << label;
        }
    }
}
