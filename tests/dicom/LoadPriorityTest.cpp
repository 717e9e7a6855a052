#include <gtest/gtest.h>

#include <vector>

#include "dicom/LoadPriority.h"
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
        {"the walk stops at the shown view",
         {false, false, false, false, {View(true, false, 7), View(false, false, 3, 2)}}, 280, 400, 280, 405, {390}},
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

}  // namespace
