#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "StudyTestServices.h"

namespace {

// Images stand in as addresses only; the group never looks inside them here.
CDcvImage* FakeImage(int& slot) { return reinterpret_cast<CDcvImage*>(&slot); }

class CCountingGroup : public CDcvGroup {
public:
    std::atomic<int> dropped{0};

protected:
    void ReleaseImageReference(CDcvImage*) override { ++dropped; }
};

struct Observer : IGroupObserver {
    int told = 0;
    void OnGroupReleased() override { ++told; }
};

TEST(DcvGroup, ReleaseWaitsForImagesHeldByALoaderAndKeepsPumping) {
    CTestStudyServices services;  // this thread is the user-interface thread
    int a = 0, b = 0;
    CCountingGroup group;
    group.AppendImage(FakeImage(a));
    group.AppendImage(FakeImage(b));
    Observer observer;
    group.Attach(&observer);
    EXPECT_TRUE(group.DetachImage(FakeImage(a), false));  // a goes while loaded: entry cleared
    EXPECT_EQ(group.GetImageCount(), 2);

    std::thread loader([&] {
        // Lets go once the release waits: it serves messages while it does.
        while (services.pumps.load() == 0) std::this_thread::yield();
        group.DetachImage(FakeImage(b), true);
    });
    EXPECT_TRUE(group.Release());
    loader.join();
    EXPECT_EQ(group.dropped, 1) << "one count dropped for the image still listed";
    EXPECT_EQ(group.GetImageCount(), 0);
    EXPECT_GT(services.pumps, 0) << "the user-interface thread served its messages while waiting";
    EXPECT_EQ(observer.told, 1);
    EXPECT_EQ(observer.observedGroup, nullptr);
}

// A loader that never lets go must not hang the release; the group then
// outlives it until the image leaves, so the image never touches freed memory.
TEST(DcvGroup, ReleaseWaitIsBoundedAndTheGroupGoesWithItsLastImage) {
    // The wait's clock moves a millisecond with each pause, and only then.
    struct SDrivenWait : CTestStudyServices {
        uint64_t ReleaseWaitClockMs() override { return clockMs; }
        void ReleaseWaitPause() override {
            ++pauses;
            ++clockMs;
        }
        uint64_t clockMs = 5000;
        int pauses = 0;
    } services;
    CDcvGroup::SetReleaseWaitLimitMs(40);
    int stuck = 0;
    auto* group = new CCountingGroup();
    group->AppendImage(FakeImage(stuck));
    CDcvGroup::Destroy(group);  // kept alive: the image still points at it
    EXPECT_EQ(services.pauses, 40) << "gave up when the limit was reached, not before";
    EXPECT_EQ(group->GetImageCount(), 1);
    EXPECT_TRUE(group->DetachImage(FakeImage(stuck), false));  // deletes the group (ASan: no leak)
    CDcvGroup::SetReleaseWaitLimitMs(10000);
}

TEST(DcvGroup, ReleaseLeavesTheStudy) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.seriesNumber = "4";
    r.seriesInstanceUid = "1.4";
    CDcvGroup* group = study->FindOrCreateGroup(r);
    ASSERT_EQ(study->Groups().size(), 1u);
    study->DeleteGroupIfOwned(group);
    EXPECT_TRUE(study->Groups().empty());
}

TEST(DcvGroup, OrderingsFollowModeSettingsAndBodyPart) {
    CTestStudyServices services;
    struct Case {
        int mode;
        int axialSetting;  // per-modality entry of CT; -1 defers to Default
        int defaultSetting;
        int bodyPartCode;
        int axial, sagittal, coronal;
    } cases[] = {
        {7, 1, 0, 0, 1, 2, 1},   // the modality's own entry
        {7, -1, 2, 0, 2, 2, 1},  // -1: the Default entry
        {7, 4, 3, 0, 3, 2, 1},   // 4: the Default entry too
        {7, 0, 0, 0, 3, 2, 1},   // no setting, no body part
        {7, 0, 0, 2, 1, 2, 1},   // body part code 2
        {7, 0, 0, 5, 2, 2, 1},   // any other code
        {0, 1, 1, 0, 2, 2, 1},   // modes fix one axis
        {5, 2, 2, 0, 1, 2, 1},
        {2, 1, 1, 0, 3, 2, 1},
        {3, 1, 1, 0, 3, 1, 1},
        {1, 1, 1, 0, 3, 2, 2},
        {4, 1, 1, 0, 3, 2, 1},
    };
    for (const Case& c : cases) {
        services.Set("Settings/AxialOrdering", 8, c.axialSetting);
        services.Set("Settings/AxialOrdering", 0, c.defaultSetting);
        CDcvGroup group;
        group.AddModality("CT");
        group.orderingMode = c.mode;
        group.bodyPartCode = c.bodyPartCode;
        EXPECT_EQ(group.GetAxialOrdering(), c.axial) << "mode " << c.mode << " setting " << c.axialSetting;
        EXPECT_EQ(group.GetSagittalOrdering(), c.sagittal) << "mode " << c.mode;
        EXPECT_EQ(group.GetCoronalOrdering(), c.coronal) << "mode " << c.mode;
    }
}

TEST(DcvGroup, ValueRangeWidensAndNeverDividesByZero) {
    CTestStudyServices services;
    CDcvGroup group;
    group.TakeValueRange(10, 50);
    EXPECT_EQ(group.GetValueMinimum(), 10);
    EXPECT_EQ(group.GetValueMaximum(), 50);
    EXPECT_EQ(group.GetWindowWidthRange(), 80);
    EXPECT_DOUBLE_EQ(group.GetValueScale(), 1024.0 / 50);
    group.TakeValueRange(0, 200);
    EXPECT_EQ(group.GetValueMinimum(), 0);
    EXPECT_EQ(group.GetWindowWidthRange(), 400);
    EXPECT_EQ(group.GetValueScale(), 1);

    for (double maximum : {0.0, -20.0}) {
        group.ResetValueRange();
        group.TakeValueRange(-40, maximum);
        EXPECT_TRUE(std::isfinite(group.GetValueScale())) << maximum;
        EXPECT_EQ(group.GetValueScale(), 1) << maximum;
    }
    group.ResetValueRange();
    group.TakeValueRange(5, 5);
    EXPECT_EQ(group.GetWindowWidthRange(), 1) << "a flat image gives width 1, not 0";

    services.widen = true;
    group.ResetValueRange();
    group.TakeValueRange(0, 80);  // w = 160, widened by 20 each way
    EXPECT_EQ(group.GetValueMinimum(), -20);
    EXPECT_EQ(group.GetValueMaximum(), 100);
}

TEST(DcvGroup, CombinedIntentModalityAndBodyPart) {
    CTestStudyServices services;
    services.bodyPartWords = {{"CHEST", 2}};
    struct Case {
        std::vector<int> intents;
        int combined;
    } cases[] = {{{}, 0}, {{0, 1, 1}, 1}, {{2, 0}, 3}, {{1, 2}, 3}};
    for (const Case& c : cases) {
        CDcvGroup group;
        for (int intent : c.intents) group.CombineKind(intent);
        EXPECT_EQ(group.GetCombinedIntent(), c.combined);
    }

    auto study = CDcvStudy::Create(nullptr);
    CDcvGroup group;
    group.study = study.get();
    EXPECT_TRUE(group.AddModality("MR"));
    EXPECT_FALSE(group.AddModality("mr"));
    EXPECT_EQ(group.GetModalityIndex(), 30);
    EXPECT_EQ(study->GetModalityIndex(), 30);
    EXPECT_TRUE(group.SetBodyPart("  CHEST "));
    EXPECT_FALSE(group.SetBodyPart("CHEST"));
    EXPECT_FALSE(group.SetBodyPart(" "));
    EXPECT_EQ(group.bodyPartCode, 2);
    EXPECT_EQ(study->GetBodyParts(), "CHEST");
    group.study = nullptr;
}

}  // namespace
