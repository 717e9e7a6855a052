/*
 * Checks that OrderAllSeries re-sorts only the series whose modality the caller's predicate
 * accepts, leaving labelled groups alone and passing over null ones. Each group gets seven slices
 * at heights 0 to 6, which their instance numbers file falling. The heights read before and after
 * the call show which groups were turned round.
 */
#include "app/shell/SeriesOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "tests/dicom/StudyTestServices.h"

namespace series_operations_test {

// An axial 8 x 8 CT slice of 1 mm pixels at height z.
DicomObjectInfo Slice(int z, const char* modality = "CT") {
    // Height z gets instance number 7 - z: the top slice, z = 6, is number 1 and the bottom one, z
    // = 0, is number 7. The instance UID also carries z, so no two slices of a series share one.
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.rows = r.columns = 8;
    r.bitsAllocated = r.bitsStored = 16;
    r.highBit = 15;
    r.modality = modality;
    r.seriesNumber = "1";
    r.seriesInstanceUid = "1.2.series";
    // Instance numbers that file the slices falling, top to bottom.
    r.instanceNumber = std::to_string(7 - z);
    r.sopInstanceUid = "1.2." + std::to_string(z);
    r.frameOfReferenceUid = "1.2.3";
    // The geometry set below counts only with its bits set here.
    r.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing |
                           FrameInfo::kSliceThickness;
    r.frame.position = {0, 0, double(z)};
    r.frame.orientation = {1, 0, 0, 0, 1, 0};
    r.frame.pixelSpacingX = r.frame.pixelSpacingY = 1.0;
    r.frame.sliceThickness = 1.0;
    return r;
}

// Reads the z coordinate of each image in the group's present order.
std::vector<double> Heights(const CDcvGroup& group) {
    std::vector<double> out;
    for (CDcvImage* image : group.GetImages()) out.push_back(image->GetPosition()[2]);
    return out;
}

void Fill(CDcvGroup& group, const char* modality) {
    for (int z : {0, 1, 2, 3, 4, 5, 6}) {
        DicomObjectInfo record = Slice(z, modality);
        group.AddImage(nullptr, 1, 1, 0, 0, record, true);
    }
    group.AddModality(modality);
}

TEST(SeriesOperations, OrderAllSeriesOrdersUnnamedSeriesWhoseModalityAsksForIt) {
    CTestStudyServices services;
    services.Set("Settings/AxialOrdering", 8, 1);  // CT axial: rising
    CDcvGroup ordered, off, named;
    Fill(ordered, "CT");
    Fill(off, "MR");
    Fill(named, "CT");
    named.label = "KEY IMAGES";
    const std::vector<double> filed = Heights(off);
    ASSERT_EQ(filed, (std::vector<double>{6, 5, 4, 3, 2, 1, 0})) << "the slices are filed falling";
    // The index is taken from a filled group rather than written as a number, so the predicate
    // follows the modality table.
    const int ct = ordered.GetModalityIndex();
    EXPECT_EQ(OrderAllSeries({&ordered, &off, &named, nullptr}, [ct](int modality) { return modality == ct; }), 1);
    EXPECT_EQ(Heights(ordered), (std::vector<double>{0, 1, 2, 3, 4, 5, 6})) << "turned round to rising";
    EXPECT_EQ(Heights(off), filed) << "the modality's switch is off";
    EXPECT_EQ(Heights(named), filed) << "a named series keeps its order";
    // A named series shows others' images and does not free them: these are its own.
    named.label.clear();
}

}  // namespace series_operations_test
