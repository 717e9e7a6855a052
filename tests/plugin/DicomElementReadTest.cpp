// Element reading as plug-ins ask for it, on a DCMTK-made enhanced
// multi-frame data set: by tag (own elements first, then nested), with a
// private creator, by position, the container of one frame's element, and
// whole values.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/DicomElementRead.h"
#include "tests/plugin/EnhancedMultiFrame.h"

namespace {

// Three frames, frames 2 and 3 with their own Pixel Measures (0.5 and 0.6).
DcmDataset MultiFrame() {
    DcmDataset dataset;
    dataset.putAndInsertString(DCM_Modality, "MR");
    dataset.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
    dataset.putAndInsertUint16(DCM_Rows, 64);
    dataset.putAndInsertSint16(DcmTagKey(0x0028, 0x0106), -5);  // Smallest Image Pixel Value as SS
    plugin_test::FillEnhancedMultiFrame(dataset, 3, 10, 2);
    return dataset;
}

TEST(DicomElementRead, FindsElementsByTagCreatorAndPosition) {
    DcmDataset dataset = MultiFrame();
    EXPECT_EQ(DicomStringArray(FindDicomElement(&dataset, 0x0008, 0x0008)), "ORIGINAL\\PRIMARY");
    EXPECT_EQ(DicomStringArray(FindDicomElement(&dataset, 0x0029, 0x0005, "QV TEST")), "private value");
    EXPECT_EQ(FindDicomElement(&dataset, 0x0029, 0x0005, "OTHER"), nullptr);
    EXPECT_EQ(FindDicomElement(&dataset, 0x0009, 0x0005, "QV TEST"), nullptr);
    // Nested: the first match, depth first.
    auto* position = dynamic_cast<DcmElement*>(FindDicomElement(&dataset, 0x0020, 0x9057));
    ASSERT_NE(position, nullptr);
    Uint32 number = 0;
    ASSERT_TRUE(position->getUint32(number).good());
    EXPECT_EQ(number, 10u);
    // A sequence is found as such; a leaf is not a container.
    DcmObject* perFrame = FindDicomElement(&dataset, 0x5200, 0x9230);
    ASSERT_NE(perFrame, nullptr);
    EXPECT_FALSE(perFrame->isLeaf());
    EXPECT_EQ(DicomChildCount(perFrame), 3);
    EXPECT_EQ(DicomChildAt(perFrame, 0)->getTag(), DcmTagKey(0xFFFE, 0xE000)) << "items of a sequence";
    EXPECT_EQ(DicomChildAt(perFrame, -1), DicomChildAt(perFrame, 0));
    EXPECT_EQ(DicomChildAt(perFrame, 3), nullptr);
    EXPECT_EQ(DicomChildAt(nullptr, 0), nullptr);
    EXPECT_EQ(DicomPrintableText(perFrame), "DcmSequenceOfItems");
    EXPECT_EQ(DicomStringArray(FindDicomElement(&dataset, 0x0028, 0x0010)), std::nullopt) << "not a string";
    EXPECT_EQ(DicomValueBytes(FindDicomElement(&dataset, 0x0008, 0x0060)), (std::vector<uint8_t>{'M', 'R'}));
    EXPECT_EQ(FindDicomElement(&dataset, 0x0010, 0x0010), nullptr);
}

TEST(DicomElementRead, TheContainerOfAFramesElement) {
    DcmDataset dataset = MultiFrame();
    DcmObject* perFrame = FindDicomElement(&dataset, 0x5200, 0x9230);
    DcmObject* shared = FindDicomElement(&dataset, 0x5200, 0x9229);
    // Frame 3 has Pixel Measures in its own item.
    EXPECT_EQ(DicomContainerForFrame(&dataset, 3, 0x0028, 0x9110), DicomChildAt(perFrame, 2));
    EXPECT_EQ(DicomStringArray(FindDicomElement(DicomContainerForFrame(&dataset, 3, 0x0028, 0x0030), 0x0028, 0x0030)),
              "0.6\\0.6");
    // Frame 1 has none: not in its item, not shared, the data set.
    EXPECT_EQ(DicomContainerForFrame(&dataset, 1, 0x0028, 0x9110), &dataset);
    // Orientation is shared.
    EXPECT_EQ(DicomContainerForFrame(&dataset, 2, 0x0020, 0x9116), shared);
    // Not a frame (no underscore), or past the frames: never the per-frame items.
    EXPECT_EQ(DicomContainerForFrame(&dataset, 0, 0x0028, 0x9110), &dataset);
    EXPECT_EQ(DicomContainerForFrame(&dataset, 9, 0x0028, 0x9110), &dataset);
    EXPECT_EQ(DicomContainerForFrame(nullptr, 1, 0x0028, 0x9110), nullptr);
}

}  // namespace
