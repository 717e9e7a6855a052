#include <gtest/gtest.h>

#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/LoadPriority.h"
#include "ImageTestDoubles.h"
#include "StudyTestServices.h"

namespace {

struct RecordingPump : ILoadPriorityTarget {
    std::vector<int> priorities, decodes;
    void SetPriority(int p) override { priorities.push_back(p); }
    void SetDecodePriority(int p) override { decodes.push_back(p); }
};

SLoadPriorityView View(bool visible, bool active, int kind, int distance = 0) {
    return SLoadPriorityView{visible, active, kind, distance};
}

// GCC 12 at -O2 and above takes the table's vectors for possibly
// uninitialized where the table goes at the end of the test (they are all
// made by then); the warning is switched off for this test alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(LoadPriority, NumbersForTheUsualSituations) {
    struct Case {
        const char* name;
        SLoadPriorityInput input;
        int image, decode, thumbnail, thumbnailDecode;
        std::vector<int> pyramid;
    } cases[] = {
        {"current image in a visible view of the active panel",
         {false, false, true, false, {View(true, true, 5)}}, 300, 400, 300, 405, {390}},
        {"the same, loaded and first of its group",
         {false, true, true, true, {View(true, true, 5)}}, 302, 400, 307, 405, {390}},
        {"shown in the active panel but not the current image",
         {false, false, false, false, {View(true, true, 3, 0)}}, 290, 400, 290, 405, {390}},
        {"5 positions away in a hidden stack",
         {false, false, false, false, {View(false, false, 3, 5)}}, 90, 325, 150, 452, {98}},
        {"the nearest of two stacks counts",
         {false, false, false, false, {View(false, false, 3, 40), View(false, false, 3, 5)}}, 90, 325, 150, 452, {80, 98}},
        {"far away: the view's priority stays at least 8",
         {false, false, false, false, {View(false, false, 3, 1000)}}, 30, 265, 30, 392, {8}},
        {"a stack that does not hold the image",
         {false, false, false, false, {View(false, false, 3, INT_MAX)}}, 30, 265, 30, 392, {8}},
        {"no views", {false, false, false, false, {}}, 0, 0, 0, 302, {}},
        {"no views, loaded, first of group", {false, true, false, true, {}}, 2, 0, 7, 302, {}},
        {"no views, wanted", {true, false, false, false, {}}, 155, 332, 155, 398, {}},
        {"only views at unknown distance", {false, false, false, false, {View(false, false, 11), View(true, true, -1)}},
         10, 95, 10, 392, {5, 390}},
        // The views after it still get their pyramid priority (a new tile
        // beside the one it replaces prepares its buffers).
        {"the walk stops at the shown view",
         {false, false, false, false, {View(true, false, 7), View(false, false, 3, 2)}}, 280, 400, 280, 405, {390, 99}},
        {"a view shown after the shown one",
         {false, false, false, false, {View(true, false, 3, 0), View(true, true, 3, 0)}}, 280, 400, 280, 405, {390, 390}},
    };
    for (const Case& c : cases) {
        const SLoadPriorities p = ComputeLoadPriorities(c.input);
        EXPECT_EQ(p.imagePump, c.image) << c.name;
        EXPECT_EQ(p.imageDecode, c.decode) << c.name;
        EXPECT_EQ(p.thumbnailPump, c.thumbnail) << c.name;
        EXPECT_EQ(p.thumbnailDecode, c.thumbnailDecode) << c.name;
        EXPECT_EQ(p.viewPyramid, c.pyramid) << c.name;
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(LoadPriority, UpdateSendsOnlyChangesAndRemembersTheWish) {
    CTestStudyServices services;
    CCriticalSection viewLock;
    RecordingPump image, thumbnail, task;
    CImageLoadPriority priority;
    SLoadPriorityInput input;
    input.views = {View(false, false, 3, 5)};
    priority.Update(input, viewLock, &image, &thumbnail, &task);
    EXPECT_EQ(image.priorities, (std::vector<int>{90}));
    EXPECT_EQ(image.decodes, (std::vector<int>{325}));
    EXPECT_EQ(task.priorities, (std::vector<int>{90}));
    EXPECT_EQ(thumbnail.priorities, (std::vector<int>{150}));
    EXPECT_EQ(thumbnail.decodes, (std::vector<int>{452}));

    priority.Update(input, viewLock, &image, &thumbnail, &task);
    EXPECT_EQ(image.priorities.size(), 1u) << "the same situation sends nothing";
    EXPECT_EQ(thumbnail.priorities.size(), 1u);

    input.views.clear();
    input.wanted = true;
    priority.Update(input, viewLock, &image, &thumbnail, &task);
    input.wanted = false;  // the wish stays
    priority.Update(input, viewLock, &image, &thumbnail, &task);
    EXPECT_EQ(image.priorities, (std::vector<int>{90, 155}));
    EXPECT_EQ(image.decodes, (std::vector<int>{325, 332}));
    EXPECT_EQ(thumbnail.decodes, (std::vector<int>{452, 398}));
    EXPECT_TRUE(priority.IsWanted());
}

TEST(LoadPriority, ClosingDocumentAndModalStateHoldUpdatesBack) {
    CTestStudyServices services;
    CCriticalSection viewLock;
    RecordingPump image;
    CImageLoadPriority priority;
    SLoadPriorityInput input;
    input.views = {View(false, false, 3, 5)};
    std::vector<int> pyramid;

    services.closing = true;
    priority.Update(input, viewLock, &image, nullptr, nullptr, &pyramid);
    EXPECT_TRUE(pyramid.empty());
    services.closing = false;
    services.modalState = 1;
    priority.Update(input, viewLock, &image, nullptr, nullptr, &pyramid);
    EXPECT_EQ(pyramid, (std::vector<int>{98})) << "views are served even in a modal state";
    EXPECT_TRUE(image.priorities.empty());
    services.modalState = 0;
    priority.Update(input, viewLock, &image, nullptr, nullptr, &pyramid);
    EXPECT_EQ(image.priorities, (std::vector<int>{90}));
    EXPECT_EQ(priority.RememberedThumbnail(), -1) << "no thumbnail pump: nothing remembered";
}

// The record keeps its priorities: what its views say reaches its pumps,
// its processed copies and the views' pyramids, and the pumps can read back
// what was handed over.
TEST(LoadPriority, ImageRecordHandsItsPrioritiesToPumpsCopiesAndViews) {
    CTestStudyServices services;
    FakeHost host;
    CTestFactory copies;
    SetProcessedCopyFactory(&copies);
    CDcvGroup group;
    DicomObjectInfo record;
    PrepareObjectImport(record, nullptr);
    record.rows = record.columns = 8;
    record.modality = "CT";
    CDcvImage* first = group.AddImage(nullptr, 1, 1, 0, 0, record, true);
    CDcvImage* image = group.AddImage(nullptr, 2, 1, 0, 0, record, true);
    ASSERT_EQ(group.GetImage(0), first);
    EXPECT_TRUE(group.IsFirstImage(first));
    EXPECT_FALSE(group.IsFirstImage(image));
    EXPECT_EQ(image->GetDownloadPriority(), -1) << "nothing handed over yet";

    FakePump pump, thumbnails;
    image->SetPump(&pump, false);
    image->SetPump(&thumbnails, true);
    const int32_t handle = image->AddProcessedCopy();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(copies.last->priority, 8) << "a copy starts at 8";

    // Shown in a visible view of the active panel, as the current image.
    FakeView shown(5), hidden(3);
    shown.activePanel = true;
    hidden.visible = false;
    hidden.distance = 5;
    image->AddView(&shown);
    image->AddView(&hidden);
    host.currentImage = image;
    image->SetLoaded(1);
    image->UpdateLoadPriority(false);
    EXPECT_EQ(pump.priorities, (std::vector<int>{302}));
    EXPECT_EQ(pump.decodes, (std::vector<int>{400}));
    EXPECT_EQ(thumbnails.priorities, (std::vector<int>{302}));
    EXPECT_EQ(thumbnails.decodes, (std::vector<int>{405}));
    EXPECT_EQ(copies.last->priority, 302);
    EXPECT_EQ(shown.pyramid, (std::vector<int>{390}));
    // The image's own priorities stop at the view that shows it; the view
    // after still gets its pyramid priority (5 places away: 98).
    EXPECT_EQ(hidden.pyramid, (std::vector<int>{98}));
    EXPECT_EQ(image->GetDownloadPriority(), 302);
    EXPECT_EQ(image->GetDecodePriority(), 400);
    EXPECT_EQ(image->GetThumbnailPriority(), 302);

    // Only the hidden stack holds it now; the image pump goes and the
    // priorities are computed again at once.
    image->RemoveView(&shown);
    image->ClearPump(false);
    EXPECT_EQ(pump.priorities.size(), 1u);
    EXPECT_EQ(image->GetDownloadPriority(), 92);
    EXPECT_EQ(thumbnails.priorities.back(), 152);
    EXPECT_EQ(thumbnails.decodes.back(), 452);
    EXPECT_EQ(hidden.pyramid.back(), 98);

    // The group recomputes every image with its pump lists held meanwhile;
    // the first image of the group loads its thumbnail a little earlier.
    FakePump firstThumbnails;
    first->SetPump(&firstThumbnails, true);
    group.UpdateLoadPriorities();
    EXPECT_EQ(services.pumpListHolds, (std::vector<bool>{true, false}));
    EXPECT_EQ(firstThumbnails.priorities, (std::vector<int>{5}));
    EXPECT_EQ(thumbnails.priorities.size(), 2u) << "unchanged: nothing sent again";

    // A plug-in's wish raises it for good; a copy made now starts there.
    image->UpdateLoadPriority(true);
    EXPECT_TRUE(image->IsWanted());
    EXPECT_EQ(image->AddProcessedCopy() != 0, true);
    EXPECT_EQ(copies.last->priority, image->GetDownloadPriority());

    image->RemoveView(&hidden);
    first->ClearPump(true);
    image->ClearPump(true);
    image->ReleaseAllProcessedCopies();
    SetProcessedCopyFactory(nullptr);
}

}  // namespace
