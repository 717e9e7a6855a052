/*
 * Checks how a mammogram's view code and breast side are found from DICOM attributes, and how they
 * then decide orientation, side letters, sort class and render flags. MammoImage builds the image
 * under test. RecognizeVendorMammogram or SetViewCode gives it a code, and ComputeMammoViewFlags
 * combines that code with the orientation letters and host settings into a transform from the
 * states 0 to 7. After a change of letters or settings, the tests call ComputeMammoViewFlags again
 * before they read the transform. Views attached to an image have their own state rewritten by the
 * same call.
 */
#include <gtest/gtest.h>

#include <map>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "ImageTestDoubles.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/MammoView.h"

namespace {

// The cases fill this by position, so the order of the fields matters. Fields left out stay null,
// and MammoImage then leaves the attribute out of the dataset instead of writing an empty one.
struct Tags {
    const char* manufacturer = nullptr;
    const char* protocol = nullptr;
    const char* imageLaterality = nullptr;
    const char* viewPosition = nullptr;
    const char* viewCode = nullptr;  // SRT code of the View Code Sequence
};

// The modality goes to the image only and is not written to the dataset. Row and column are the
// orientation letters that the transform is worked out from.
ImagePtr MammoImage(int modality, const Tags& tags, const char* row, const char* column) {
    DcmFileFormat file;
    DcmDataset& dataset = *file.getDataset();
    if (tags.manufacturer) dataset.putAndInsertString(DCM_Manufacturer, tags.manufacturer);
    if (tags.protocol) dataset.putAndInsertString(DCM_ProtocolName, tags.protocol);
    if (tags.imageLaterality) dataset.putAndInsertString(DCM_ImageLaterality, tags.imageLaterality);
    if (tags.viewPosition) dataset.putAndInsertString(DCM_ViewPosition, tags.viewPosition);
    if (tags.viewCode) {
        DcmItem* item = nullptr;
        // Item number -2 makes DCMTK append a new item, creating the sequence if it is absent, and
        // item then points into the dataset, which keeps ownership.
        dataset.findOrCreateSequenceItem(DCM_ViewCodeSequence, item, -2);
        item->putAndInsertString(DCM_CodeValue, tags.viewCode);
        item->putAndInsertString(DCM_CodingSchemeDesignator, "SRT");
        item->putAndInsertString(DCM_CodeMeaning, "view");
    }
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "test");
    ImagePtr image = NewImage();
    image->SetModality(modality);
    image->SetFileHolder(holder);
    image->SetOrientationLetters(row, column);
    return image;
}

TEST(MammoView, VendorNamesCoverPrefixesSuffixesAndImplantMarks) {
    // The sizes and the sampled positions pin the order of the generated names as well as their
    // number, since FindVendorViewBase reports its result as indices.
    EXPECT_EQ(VendorViewNames(0).size(), 300u);
    EXPECT_EQ(VendorViewNames(1).size(), 360u);
    EXPECT_EQ(VendorViewNames(0)[0], "CC");
    EXPECT_EQ(VendorViewNames(0)[5], "MCC");
    EXPECT_EQ(VendorViewNames(1).back(), "SMISOCVID");
    int list = -1, base = -1;
    ASSERT_TRUE(FindVendorViewBase("XCCLID", list, base));
    EXPECT_EQ(list, 0);
    EXPECT_EQ(base, 3);
    ASSERT_TRUE(FindVendorViewBase("SMLORM", list, base));
    EXPECT_EQ(list, 1);
    EXPECT_EQ(base, 2);
    // The whole name has to match: MLO with an unknown ending is refused, not cut back to MLO.
    EXPECT_FALSE(FindVendorViewBase("MLOX", list, base));
}

TEST(MammoView, RecognisesViewCodeAndTransform) {
    struct Case {
        const char* name;
        int modality;
        // Code 1 appears with two column letters on purpose: row A gives transform 4 with column L
        // and 2 with column R, so the code alone does not settle the transform.
        Tags tags;
        const char* row;
        const char* column;
        bool hasCode;
        int code;
        int right;
        int transform;
    } cases[] = {
        {"vendor CR, protocol L MLO", kModalityCR, {"Hologic, Inc.", "L MLO"}, "P", "H", true, 10, 0, 2},
        {"vendor implant view", kModalityMG, {"HOLOGIC", "R XCCLID"}, "A", "L", true, 1, 1, 4},
        {"coded CC view", kModalityMG, {nullptr, nullptr, "R", nullptr, "R-10242"}, "A", "R", true, 1, 1, 2},
        {"view position LM", kModalityMG, {nullptr, nullptr, "L", "LM"}, "A", "H", true, 15, 0, 6},
        {"no vendor, CR", kModalityCR, {nullptr, "L MLO"}, "P", "H", false, 0, 0, 0},
        {"no laterality letter", kModalityMG, {"HOLOGIC", "X MLO"}, "P", "H", false, 0, 0, 0},
        {"vendor CT is not read as a view", kModalityCT, {"HOLOGIC", "L FOO"}, "P", "H", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ImagePtr image = MammoImage(c.modality, c.tags, c.row, c.column);
        image->RecognizeVendorMammogram();
        EXPECT_EQ(image->HasViewCode(), c.hasCode) << c.name;
        // An image that was not recognised must keep its own modality for display. Its code, side
        // and transform are not compared, so the zeros in those rows are only fillers.
        if (!c.hasCode) {
            EXPECT_EQ(image->GetDisplayModality(), c.modality) << c.name;
            continue;
        }
        // Recognition changes the display modality alone. The CR case is shown as MG while
        // GetModality still answers CR.
        EXPECT_EQ(image->GetDisplayModality(), kModalityMG) << c.name;
        EXPECT_EQ(image->GetModality(), c.modality) << c.name;
        EXPECT_EQ(image->GetViewCodeNumber(), c.code) << c.name;
        EXPECT_EQ(image->IsRightBreast(), c.right) << c.name;
        EXPECT_EQ(image->GetMammoTransform(), c.transform) << c.name;
    }
}

TEST(MammoView, LateralityAndViewBecomeGroupProperties) {
    ImagePtr image = MammoImage(kModalityMG, {"HOLOGIC", "L MLO"}, "P", "H");
    const auto& lv = image->GetLateralityAndView();
    EXPECT_TRUE(lv.lateralityKnown);
    EXPECT_EQ(lv.laterality, "L");
    EXPECT_TRUE(lv.viewKnown);
    EXPECT_EQ(lv.view, "MLO");
    std::map<int, std::string> properties;
    image->AddMammoProperties([&](int key, const std::string& text) { properties[key] = text; });
    // Comparing the whole map also fails on an extra key, not only on a wrong text: key 1 carries
    // the view and key 2 the side.
    EXPECT_EQ(properties, (std::map<int, std::string>{{1, "MLO"}, {2, "L"}}));
}

// The setting makes the transform and the side follow the matching code of the other breast, eight
// higher: 3 is treated as 11. The remap is worked out on each computation and never written back,
// so it cannot add up over repeated calls.
TEST(MammoView, OrientationSettingRemapsTheBreastSide) {
    FakeHost host;
    ImagePtr image = MammoImage(kModalityMG, {}, "P", "H");
    image->SetDisplayModality(kModalityMG);
    image->SetViewCode(3, 1);
    image->ComputeMammoViewFlags();
    EXPECT_EQ(image->GetMammoTransform(), 6);  // code 3, row P, column H
    host.Set(EImageSetting::AutoOrientPA, kModalityMG, 2);
    image->ComputeMammoViewFlags();
    EXPECT_EQ(image->GetMammoTransform(), 2);  // as code 11
    EXPECT_EQ(image->IsRightBreast(), 0);
    EXPECT_EQ(image->GetViewCodeNumber(), 3);  // the stored code stays
}

TEST(MammoView, AnteriorFlagWithoutOrientationLetters) {
    for (int right : {0, 1}) {
        ImagePtr image = MammoImage(kModalityMG, {}, "?", "?");
        // Codes 1 and 9 are the same view of the right and the left breast. With unusable letters
        // the transform stays 0 and the flag follows the side alone.
        image->SetViewCode(right ? 1 : 9, right);
        image->ComputeMammoViewFlags();
        EXPECT_EQ(image->GetMammoTransform(), 0);
        EXPECT_EQ(image->GetAnteriorFlag(), right ? 0 : 1);
    }
    ImagePtr posterior = MammoImage(kModalityMG, {}, "P", "L");
    posterior->SetViewCode(9, 0);
    posterior->ComputeMammoViewFlags();
    EXPECT_EQ(posterior->GetMammoTransform(), 2);
    EXPECT_EQ(posterior->GetAnteriorFlag(), 1);  // row letters hold P and the transform mirrors
}

TEST(MammoView, ViewsKeepTheUsersTurnsWhenTheTransformChanges) {
    ImagePtr image = MammoImage(kModalityMG, {}, "A", "R");
    image->SetViewCode(1, 1);
    FakeView view;
    view.state = 1;  // the user turned the image
    // The view has to be attached before the computation, because that call is what rewrites
    // view.state.
    image->AddView(&view);
    image->ComputeMammoViewFlags();
    ASSERT_EQ(image->GetMammoTransform(), 2);
    // Composing with the inverse of the transform takes the automatic part out of the view's
    // state, and what remains must be the user's turn, 1.
    EXPECT_EQ(ComposeOrientation(InvertOrientation(2), view.state), 1);
    image->SetOrientationLetters("A", "L");
    image->ComputeMammoViewFlags();
    ASSERT_EQ(image->GetMammoTransform(), 4);
    // Transform 4 is its own inverse, so the state must now be 7: mirroring 7 gives back 1. Had
    // the old transform not been taken out first, the remainder would differ.
    EXPECT_EQ(ComposeOrientation(InvertOrientation(4), view.state), 1);
    // The view is a local declared after the image and so is destroyed before it. Removing it
    // keeps the image from holding a dangling pointer.
    image->RemoveView(&view);
}

TEST(MammoView, AutomaticFlipOfOtherModalities) {
    FakeHost host;
    ImagePtr image = MammoImage(kModalityCT, {}, "R", "P");
    FakeView first, second;
    second.state = 1;
    image->AddView(&first);
    image->AddView(&second);
    host.Set(EImageSetting::AutoOrientLR, kModalityCT, 1);
    // Switching the setting on composes state 4 onto what each view already has: 0 becomes 4 and 1
    // becomes 7. Switching it off composes 4 again, which restores 0 and 1.
    image->ComputeMammoViewFlags();
    EXPECT_EQ(image->GetAutoFlipState(), 4);
    EXPECT_EQ(first.state, 4);
    EXPECT_EQ(second.state, 7);
    host.Set(EImageSetting::AutoOrientLR, kModalityCT, 0);
    image->ComputeMammoViewFlags();
    image->ComputeMammoViewFlags();  // no change: no second mirror
    EXPECT_EQ(image->GetAutoFlipState(), 0);
    EXPECT_EQ(first.state, 0);
    EXPECT_EQ(second.state, 1);
    // One change for switching on and one for switching off. A third would mean that the repeated
    // call touched the view again.
    EXPECT_EQ(first.stateChanges, 2);

    // CR is never flipped by these settings.
    ImagePtr cr = MammoImage(kModalityCR, {}, "R", "P");
    host.Set(EImageSetting::AutoOrientLR, kModalityCR, 1);
    cr->ComputeMammoViewFlags();
    EXPECT_EQ(cr->GetAutoFlipState(), 0);
    image->RemoveView(&first);
    image->RemoveView(&second);
}

TEST(MammoView, MirrorAndInverseOfOrientationStates) {
    // Entry s is state s with the mirror 4 applied. The table undoes itself, as 1 goes to 7 and 7
    // goes back to 1.
    const int mirrored[8] = {4, 7, 6, 5, 0, 3, 2, 1};
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(ComposeOrientation(4, s), mirrored[s]) << s;
        EXPECT_EQ(ComposeOrientation(InvertOrientation(s), s), 0) << s;
    }
    // State 1 is not its own inverse, so an InvertOrientation that returned its argument would
    // fail here.
    EXPECT_EQ(InvertOrientation(1), 3);
}

// In the expected texts L no longer means the left side: for code 1, a right breast, R becomes L
// and LA becomes M. Mirroring swaps the outcome, so LF with code 2 gives M, or L when mirrored.
// Code 0, a leading blank and a text without a side letter leave the text as it is.
TEST(MammoView, SideLettersOfAnnotationTexts) {
    struct Case {
        int code;
        const char* text;
        bool mirrored;
        const char* expected;
    } cases[] = {
        {2, "R", false, "L"},   {2, "LH", false, "L"},  {2, "LF", false, "M"}, {2, "LF", true, "L"},
        {4, "RF", false, "L"},  {4, "LH", false, "M"},  {4, "LF", false, "L"}, {10, "LA", false, "L"},
        {10, "RA", false, "M"}, {12, "RF", false, "L"}, {9, "HL", true, "H"},  {9, "RA", false, "M"},
        {9, "AL", false, "L"},  {1, "R", false, "L"},   {1, "LA", false, "M"}, {1, "AR", false, "A"},
        {1, "FL", true, "F"},   {1, " R", false, " R"}, {0, "R", false, "R"},  {1, "AP", false, "AP"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ApplyLateralityToText(c.code, text, c.mirrored);
        EXPECT_EQ(text, c.expected) << c.code << " " << c.text << " " << c.mirrored;
    }
    ImagePtr image = MammoImage(kModalityMG, {}, "A", "R");
    std::string text = "R";
    image->ApplyLaterality(text, false);
    EXPECT_EQ(text, "R");  // no view code yet
    image->SetViewCode(1, 1);
    image->ApplyLaterality(text, false);
    EXPECT_EQ(text, "L");
}

TEST(MammoView, SortClassAndRenderFlags) {
    FakeHost host;
    const std::pair<int, int> classes[] = {{0, 6}, {1, 0}, {13, 0}, {9, 0}, {10, 3}, {16, 3}, {14, 3}, {2, 2}, {8, 2}};
    for (auto [code, expected] : classes) {
        ImagePtr image = MammoImage(kModalityMG, {}, "A", "R");
        // Codes 1 to 8 are right breasts and those from 9 on are left. Codes 2 and 10 are the same
        // view on either side and sort apart, as 2 and 3, while 1 and 9 share class 0.
        image->SetViewCode(code, code <= 8);
        EXPECT_EQ(image->GetMammoSortClass(), expected) << code;
    }
    FakeGroup group;
    DicomObjectInfo info;
    info.modality = "CT";
    ImagePtr ct = NewImage();
    ct->InitFromObject(&group, "ct", info);
    EXPECT_EQ(ct->GetMammoSortClass(), 7);
    // The class is worked out from the group at each call, so a body part set after InitFromObject
    // still counts.
    group.bodyPartCode = 5;
    EXPECT_EQ(ct->GetMammoSortClass(), 6);

    ImagePtr right = MammoImage(kModalityMG, {}, "A", "R");
    right->SetViewCode(1, 1);
    ImagePtr left = MammoImage(kModalityMG, {}, "A", "R");
    left->SetViewCode(9, 0);
    EXPECT_EQ(right->GetMammoAlignFlags(), 0);  // alignment off
    host.mammoAlignment = true;
    EXPECT_EQ(right->GetMammoAlignFlags(), 276);
    // Left and right differ by a single bit, 32: 276 + 32 = 308.
    EXPECT_EQ(left->GetMammoAlignFlags(), 308);
    host.Set(EImageSetting::ZoomFit, kModalityMG, 4097);
    host.currentModality = kModalityMG;
    EXPECT_EQ(right->GetRenderFlags(), 276);
    // The image stays MG. It is the host's current modality that selects the ZoomFit entry, and
    // the value 4097 was stored for MG only.
    host.currentModality = kModalityCT;  // falls back to the Default entry 1
    EXPECT_EQ(right->GetRenderFlags(), 4096);
}

}  // namespace
