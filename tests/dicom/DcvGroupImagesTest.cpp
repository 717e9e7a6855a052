/*
 * Checks how a CDcvGroup files, sorts, splits and releases the images of a series, and how a
 * CDcvStudy finds images and shares equal tables and overlay planes between them. Slice builds an
 * import record with a chosen position and orientation, Add files it in a group, and the tests
 * read the outcome back as UIDs, positions and numbers. Images are reference-counted and belong to
 * their group unless a test adds a count of its own. Tests that need CTestStudyServices create it
 * first, so it outlives their groups and studies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/LUTInfo.h"
#include "StudyTestServices.h"

namespace {

using V = std::array<double, 3>;
// In DICOM patient coordinates +x runs to the patient's left, +y to the back and +z to the head.
// Row kRight with column kBack is thus an axial slice whose normal points head-wards, kRight with
// kDown a coronal one and kBack with kDown a sagittal one.
const V kRight{1, 0, 0}, kBack{0, 1, 0}, kDown{0, 0, -1};

// A 64 x 64 CT slice of 1 mm pixels with the given geometry.
DicomObjectInfo Slice(const char* instance, const char* uid, V position, V row = kRight, V column = kBack,
                      const char* frame = "1.2.3") {
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.rows = r.columns = 64;
    r.bitsAllocated = r.bitsStored = 16;
    r.highBit = 15;
    r.modality = "CT";
    r.seriesNumber = "1";
    r.seriesInstanceUid = "1.2.series";
    r.instanceNumber = instance;
    r.sopInstanceUid = uid;
    r.frameOfReferenceUid = frame;
    // The bits are added with |= so that those set by PrepareObjectImport stay. They mark the four
    // geometry values filled in below as present in the record.
    r.frame.validFields |= FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing |
                           FrameInfo::kSliceThickness;
    // This is the position of the slice's corner pixel; the tests mostly vary its z to place
    // slices along the stack.
    r.frame.position = position;
    r.frame.orientation = {row[0], row[1], row[2], column[0], column[1], column[2]};
    r.frame.pixelSpacingX = r.frame.pixelSpacingY = 1.0;
    r.frame.sliceThickness = 1.0;
    return r;
}

CDcvImage* Add(CDcvGroup& group, DicomObjectInfo& record, int objectIndex = 1, int frame = 1,
               const char* name = nullptr) {
    return group.AddImage(name, objectIndex, frame, 0, 0, record, true);
}
// Takes temporaries, which cannot bind to the plain reference above. Inside, record has a name and
// is an lvalue, so the call goes to the other overload and does not recurse.
CDcvImage* Add(CDcvGroup& group, DicomObjectInfo&& record, int objectIndex = 1, int frame = 1,
               const char* name = nullptr) {
    return Add(group, record, objectIndex, frame, name);
}

std::vector<std::string> Uids(const CDcvGroup& group) {
    std::vector<std::string> out;
    for (CDcvImage* image : group.GetImages()) out.push_back(image->GetSopInstanceUid());
    return out;
}

TEST(DcvGroupImages, ImagesFileByInstanceNumberAsHexDigitsThenUidIndexAndFrame) {
    CTestStudyServices services;
    CDcvGroup group;
    Add(group, Slice("10", "u10", {0, 0, 10}));
    Add(group, Slice("1A", "u1A", {0, 0, 26}));
    Add(group, Slice("9", "u9", {0, 0, 9}));
    EXPECT_EQ(Uids(group), (std::vector<std::string>{"u9", "u10", "u1A"}));
    // The letter in "1A" makes the numbers hexadecimal: "9", "10" and "1A" stand for 9, 16 and 26,
    // so the highest index is 0x1A.
    EXPECT_EQ(group.flags & 1, 1) << "a hexadecimal letter in an instance number";
    EXPECT_EQ(group.GetMaxImageIndex(), 0x1A);

    // The four images share instance number 5 and arrive in nearly the reverse of the wanted
    // order. UID 1.2.A comes before 1.2.b; within it object 1 comes before object 2, and within
    // object 1 frame 1 before frame 2.
    CDcvGroup ties;
    Add(ties, Slice("5", "1.2.b", {0, 0, 0}));
    Add(ties, Slice("5", "1.2.A", {0, 0, 0}), 2, 1);
    Add(ties, Slice("5", "1.2.A", {0, 0, 0}), 1, 2);
    Add(ties, Slice("5", "1.2.A", {0, 0, 0}), 1, 1);
    // Each pair is (is it 1.2.b, frame number). The second {0, 1} is object 2, whose frame 1
    // follows both frames of object 1.
    std::vector<std::pair<int, int>> order;  // (image id suffix) via frame numbers
    for (CDcvImage* image : ties.GetImages()) order.emplace_back(image->GetSopInstanceUid() == "1.2.b", image->GetFrameNumber());
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 1}, {1, 1}}));
    EXPECT_EQ(ties.flags & 1, 0);
    EXPECT_EQ(ties.GetMaxImageIndex(), 5) << "decimal without hexadecimal letters";
}

TEST(DcvGroupImages, SpatialSortAndReverseRenumber) {
    CTestStudyServices services;
    services.Set("Settings/AxialOrdering", 8, 2);  // CT axial: falling
    CDcvGroup group;
    // The images arrive scrambled but are filed by instance number i + 1, so the list starts out
    // with z rising from 0 to 7. The falling order after the spatial sort therefore comes from the
    // setting and not from the filing.
    std::vector<int> z = {3, 7, 1, 5, 0, 6, 2, 4};
    for (int i : z) Add(group, Slice(std::to_string(i + 1).c_str(), ("u" + std::to_string(i)).c_str(), {-32, -32, double(i)}));
    group.SortImagesSpatially();
    std::vector<double> got;
    for (CDcvImage* image : group.GetImages()) got.push_back(image->GetPosition()[2]);
    EXPECT_EQ(got, (std::vector<double>{7, 6, 5, 4, 3, 2, 1, 0}));
    // Reversing must also renumber: position numbers follow the list from 0, whichever way the
    // stack runs.
    group.ReverseImages();
    const auto images = group.GetImages();
    EXPECT_EQ(images.front()->GetPosition()[2], 0);
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i]->GetPositionNumber(), static_cast<int>(i));
    EXPECT_EQ(group.GetCommonPlane(), 0);
    EXPECT_DOUBLE_EQ(group.GetAspect(), 1.0);
    group.SortImages();  // falling wanted: the rising stack is turned round
    EXPECT_EQ(group.GetImages().front()->GetPosition()[2], 7);
}

// The plain sort puts back the order images are filed in as they arrive,
// whatever order a spatial sort or a reversal left; empty and one-image
// groups stay as they are.
TEST(DcvGroupImages, SortStandardRestoresTheArrivalOrder) {
    CTestStudyServices services;
    services.Set("Settings/AxialOrdering", 8, 1);  // CT axial: rising, against the arrival order
    CDcvGroup group;
    const std::vector<int> z = {3, 7, 1, 5, 0, 6, 2, 4};
    // Here z is -i, so it falls as the instance number rises. A rising spatial sort turns the
    // stack round, which gives SortStandard something to undo.
    for (int i : z) Add(group, Slice(std::to_string(i + 1).c_str(), ("u" + std::to_string(i)).c_str(), {-32, -32, double(-i)}));
    // This image shares number and UID with the one at z = -4, so the object index alone decides
    // between them. It lies at z = 40 to be recognisable afterwards, at list index 5.
    Add(group, Slice("5", "u4", {0, 0, 40}), 2, 1);  // a tie on the instance number and UID
    const std::vector<std::string> arrival = Uids(group);
    EXPECT_EQ(arrival, (std::vector<std::string>{"u0", "u1", "u2", "u3", "u4", "u4", "u5", "u6", "u7"}));
    group.SortImagesSpatially();
    EXPECT_NE(Uids(group), arrival);
    group.SortStandard();
    EXPECT_EQ(Uids(group), arrival);
    EXPECT_EQ(group.GetImages()[5]->GetPosition()[2], 40) << "object 2 after object 1";
    // A second disturbance of another kind: the restored order must come from the images' own keys
    // and not from undoing the last sort.
    group.ReverseImages();
    group.SortStandard();
    EXPECT_EQ(Uids(group), arrival);
    const auto images = group.GetImages();
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i]->GetPositionNumber(), static_cast<int>(i));
    CDcvGroup empty;
    empty.SortStandard();
    EXPECT_EQ(empty.GetImageCount(), 0);
    CDcvGroup one;
    Add(one, Slice("1", "only", {0, 0, 0}));
    one.SortStandard();
    EXPECT_EQ(Uids(one), (std::vector<std::string>{"only"}));
}

TEST(DcvGroupImages, MixedOrientationsMarkAndSplitLocalizers) {
    CTestStudyServices services;
    DicomObjectInfo seriesRecord = Slice("1", "x", {0, 0, 0});

    {  // three images are never examined
        // The scout is as orthogonal to the others here as in the next block; with three images
        // instead of four it is still left alone.
        auto study = CDcvStudy::Create(nullptr);
        CDcvGroup* group = study->FindOrCreateGroup(seriesRecord);
        Add(*group, Slice("1", "scout", {0, 0, 0}, kBack, kDown));
        Add(*group, Slice("2", "a2", {0, 0, 2}));
        Add(*group, Slice("3", "a3", {0, 0, 3}));
        group->DetectMixedOrientations();
        EXPECT_EQ(study->Groups().size(), 1u);
        EXPECT_EQ(group->GetImages().front()->GetLocalizerFlag(), 0);
    }
    {  // a leading image orthogonal to the other three goes to a group of its own
        auto study = CDcvStudy::Create(nullptr);
        CDcvGroup* group = study->FindOrCreateGroup(seriesRecord);
        Add(*group, Slice("1", "scout", {0, 0, 0}, kBack, kDown));
        // The three slices share the UID "a", so their instance numbers keep them in order behind
        // the scout.
        for (int i = 2; i <= 4; ++i) Add(*group, Slice(std::to_string(i).c_str(), "a", {0, 0, double(i)}));
        group->DetectMixedOrientations();
        // The new group is placed before the one it was split from: index 0 holds the scout and
        // index 1 is the original group with its three slices.
        const auto groups = study->Groups();
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(Uids(*groups[0]), (std::vector<std::string>{"scout"}));
        EXPECT_EQ(groups[0]->GetImages().front()->GetLocalizerFlag(), 1);
        // The image must point at its new group as well as being listed there, since it reaches
        // its group through that pointer.
        EXPECT_EQ(groups[0]->GetImages().front()->GetGroup(), groups[0]);
        EXPECT_TRUE(groups[0]->allLocalizers);
        EXPECT_EQ(groups[1], group);
        EXPECT_EQ(group->GetImageCount(), 3);
        EXPECT_FALSE(groups[0]->splitMark);
    }
    {  // three planes of two images each: all localizers, nothing split
        auto study = CDcvStudy::Create(nullptr);
        CDcvGroup* group = study->FindOrCreateGroup(seriesRecord);
        // Pairs of images take the axial, coronal and sagittal plane in turn: i / 2 gives 0, 0, 1,
        // 1, 2, 2. No plane has a majority that the others could be split from.
        const V rows[3] = {kRight, kRight, kBack}, columns[3] = {kBack, kDown, kDown};
        for (int i = 0; i < 6; ++i)
            Add(*group, Slice(std::to_string(i + 1).c_str(), "p", {double(i % 2), double(i % 2), double(i % 2)},
                              rows[i / 2], columns[i / 2]));
        group->DetectMixedOrientations();
        EXPECT_EQ(study->Groups().size(), 1u);
        for (CDcvImage* image : group->GetImages()) EXPECT_EQ(image->GetLocalizerFlag(), 1);
        // The images already carry their localizer flags; refreshing gathers them into the group's
        // allLocalizers, which the lookup below uses to pass the group over.
        group->RefreshFlags();
        EXPECT_TRUE(group->allLocalizers);
        // With true as the second argument localizer groups are not counted, so this study has no
        // group at index 0.
        EXPECT_EQ(study->GetGroupByIndex(0, true), nullptr) << "localizer groups can be skipped";
    }
}

TEST(DcvGroupImages, MammographyStacksReverseByViewAndPosition) {
    CTestStudyServices services;
    // The view code picks the axis and the direction. In these cases code 1 reverses when z falls
    // from first to last image and 5 when it rises; code 3 does so when x falls and 7 when it
    // rises. Two images at one position, or code 0, leave the stack as it is.
    struct Case {
        int view;
        V first, last;
        bool reversed;
    } cases[] = {
        {1, {0, 0, 5}, {0, 0, 1}, true},  {1, {0, 0, 1}, {0, 0, 5}, false}, {3, {5, 0, 0}, {1, 0, 0}, true},
        {5, {0, 0, 1}, {0, 0, 5}, true},  {7, {1, 0, 0}, {5, 0, 0}, true},  {2, {1, 0, 5}, {1, 0, 1}, true},
        {2, {1, 0, 1}, {2, 0, 5}, false}, {8, {1, 0, 5}, {1, 0, 5}, false}, {0, {0, 0, 5}, {0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        CDcvGroup group;
        CDcvImage* a = Add(group, Slice("1", "a", c.first));
        CDcvImage* b = Add(group, Slice("2", "b", c.last));
        // Both images get the same modality and view before the group is asked.
        for (CDcvImage* image : {a, b}) {
            image->SetDisplayModality(29);
            image->SetViewCode(c.view, 0);
        }
        EXPECT_EQ(group.IsStackReversed(), c.reversed) << "view " << c.view;
        // Numbering follows the reversal: in a reversed stack of two, the first image gets number
        // 1 and the second 0.
        group.Renumber();
        EXPECT_EQ(a->GetPositionNumber(), c.reversed ? 1 : 0) << "view " << c.view;
    }
}

TEST(DcvGroupImages, ReleaseDropsCountsAndWaitsForALoader) {
    CTestStudyServices services;
    auto* group = new CDcvGroup();
    CDcvImage* kept = Add(*group, Slice("1", "a", {0, 0, 0}));
    Add(*group, Slice("2", "b", {0, 0, 1}));
    // With this count the image outlives the group's own release of it, which forces Release into
    // its waiting path.
    kept->AddRef();  // a loader still holds this one
    std::thread loader([kept, &services] {
        // Lets go once the release waits: it serves messages while it does.
        while (services.pumps.load() == 0) std::this_thread::yield();
        // Runs after at least one message pump, so the wait has really begun. Releasing earlier
        // would let the test pass without any waiting.
        kept->Release();  // the last count: the image leaves the group
    });
    EXPECT_TRUE(group->Release());
    // Joined before the group is deleted, because the loader's last release takes the image out of
    // that group.
    loader.join();
    EXPECT_EQ(group->GetImageCount(), 0);
    // Release empties the group but leaves the object itself, so the test still has to delete it.
    delete group;
}

// An image whose last count the group holds goes while the group lets go
// of its images, and its teardown takes the image's own locks: that runs
// with the group's lock free (a worker reading a presentation state holds
// the state's lock while it lists the group's images, and the interface
// thread takes an image's locks before a state's).
class CGroupWatchingCopy final : public IProcessedCopy {
public:
    // The group and the counter are borrowed and must outlive the copy; the test keeps both until
    // after the release.
    CGroupWatchingCopy(CDcvGroup& group, std::atomic<int>& underLock) : m_group(group), m_underLock(underLock) {}
    void AddRef() override { m_refs.fetch_add(1); }
    // fetch_sub returns the value before the subtraction, so the extra - 1 gives the count that is
    // left, with 0 for the last holder. The count starts at 1 for the creator.
    int32_t DropReference() override { return m_refs.fetch_sub(1) - 1; }
    void Destroy() override {
        // (Another thread may hold the lock for a moment: tried again a while.)
        bool free = false;
        // The lock is tried from a second thread because a try from this one would prove nothing
        // if the lock is recursive and this thread already holds it. Joining at once orders the
        // write to free before the read below.
        std::thread([&] {
            // If the tearing-down thread holds the lock, it stays held while that thread waits in
            // join, so these tries all fail. A short hold by some other thread passes within them.
            for (int i = 0; i < 10000 && !free; ++i) {
                free = m_group.Lock().TryLock();
                if (free) m_group.Lock().Unlock();
                else std::this_thread::yield();
            }
        }).join();
        // Counted here and checked by the test at its end, since by then the copy is gone.
        if (!free) m_underLock.fetch_add(1);
        // The copy frees itself, so no member may be touched after this line.
        delete this;
    }
    void SetPriority(int) override {}
    IImagePixels* GetResult() const override { return nullptr; }
    IImagePixels* GetStandIn() const override { return nullptr; }

private:
    CDcvGroup& m_group;
    std::atomic<int>& m_underLock;
    std::atomic<int32_t> m_refs{1};
};

TEST(DcvGroupImages, AnImageThatGoesWithItsGroupIsTornDownOutsideTheGroupsLock) {
    CTestStudyServices services;
    auto* group = new CDcvGroup();
    std::atomic<int> underLock{0}, made{0};
    struct CFactory final : IProcessedCopyFactory {
        CDcvGroup* group = nullptr;
        std::atomic<int>* underLock = nullptr;
        std::atomic<int>* made = nullptr;
        IProcessedCopy* CreateProcessedCopy(CDcvImage&, IImagePixels*) override {
            made->fetch_add(1);
            // The new copy starts with one count, which goes to the caller; the factory keeps no
            // pointer to it.
            return new CGroupWatchingCopy(*group, *underLock);
        }
    } factory;
    factory.group = group;
    factory.underLock = &underLock;
    factory.made = &made;
    // The registration is global and points at a local object, so it is taken back below before
    // the factory goes out of scope.
    SetProcessedCopyFactory(&factory);
    for (const char* instance : {"1", "2"}) {
        CDcvImage* image = Add(*group, Slice(instance, instance, {0, 0, 0}));
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->AddProcessedCopy(), 0);
    }
    // The group holds the last count of both images, so their teardown, and with it Destroy on the
    // copies, happens inside this call.
    EXPECT_TRUE(group->Release());
    SetProcessedCopyFactory(nullptr);
    // Shows that two copies really existed. Without it, a zero in underLock could just mean that
    // no Destroy was watched.
    EXPECT_EQ(made.load(), 2);
    EXPECT_EQ(underLock.load(), 0);
    EXPECT_EQ(group->GetImageCount(), 0);
    delete group;
}

// The corner texts read a series' value range on the interface thread while
// the import widens it on a worker: each read is a whole value of the range
// as it grows (ThreadSanitizer reports a plain read).
TEST(DcvGroupImages, TheValueRangeIsReadWholeWhileTheImportWidensIt) {
    CTestStudyServices services;
    CDcvGroup group;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The range widens at both ends at each step, from -1 to 1001 up to -2000 to 3000. The
        // maximum never falls, so a reader that sees a smaller value than before has caught a
        // broken read.
        for (int i = 1; i <= 2000; ++i) group.TakeValueRange(-i, 1000.0 + i);
        done = true;
    });
    double last = 0;
    int shrunk = 0, reads = 0;
    // The reads == 0 part makes sure of one pass even if the writer has finished before the loop
    // starts.
    while (!done.load() || reads == 0) {
        const double maximum = group.GetValueMaximum();
        if (maximum < last) ++shrunk;
        last = maximum;
        ++reads;
    }
    // After the join the writer's last step is visible, so the final range must cover -2000 to
    // 3000.
    writer.join();
    EXPECT_EQ(shrunk, 0);
    EXPECT_GE(group.GetValueMaximum(), 3000.0);
    EXPECT_LE(group.GetValueMinimum(), -2000.0);
}

TEST(DcvGroupImages, RemoveAndMoveKeepCountsAndRanges) {
    CTestStudyServices services;
    CDcvGroup first, second;
    CDcvImage* a = Add(first, Slice("1", "a", {0, 0, 0}));
    CDcvImage* b = Add(first, Slice("2", "b", {0, 0, 1}));
    // A move hands the image over without losing its count: it leaves the first list, joins the
    // second and points at the second group.
    first.MoveImagesTo({b}, &second);
    EXPECT_EQ(Uids(first), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Uids(second), (std::vector<std::string>{"b"}));
    EXPECT_EQ(b->GetGroup(), &second);
    EXPECT_FALSE(first.AddImageTail(a)) << "already listed";
    EXPECT_TRUE(first.RemoveImage(a));  // the last count: deleted (ASan checks)
    EXPECT_EQ(first.GetImageCount(), 0);
    // The image was deleted two lines above, so a is now just an address. RemoveImage may compare
    // it with the list but must not follow it.
    EXPECT_FALSE(first.RemoveImage(a));
}

struct FixedView : IGroupView {
    CLightSetting setting;
    FixedView(double width, double centre) : setting("", width, centre) {}
    // Returns the address of a member, so the setting lives as long as the view does.
    const CLightSetting* GetCurrentLightSetting() const override { return &setting; }
};

TEST(DcvGroupImages, UnifiedPresetSkipsImagesAndTrimsValues) {
    CTestStudyServices services;
    // The preset runs from the mean low edge to the mean high edge. In the first case i = 2 to 9
    // remain, with mean 5.5: low 27.5 and high 82.5, so width 55 and centre 55. In the second, 50
    // percent of two would skip one at each end and leave nothing, so both stay: low 7.5, high
    // 22.5, width 15.
    struct Case {
        int count, truncImage, truncValue;
        double width, centre;
    } cases[] = {
        // windows i*10 wide centred on i*10 (i = 1..count): low 5i, high 15i
        {10, 10, 0, 82.5 - 27.5, (82.5 + 27.5) / 2},  // one skipped at each end: i = 2..9
        {2, 50, 0, 22.5 - 7.5, 15},                    // none skipped
        {10, 0, 20, 82.5 - 27.5, 55},                  // two trimmed at each end of the value lists
        {1, 90, 90, 10, 10},                           // one entry always stays
        {4, -30, -10, 37.5 - 12.5, 25},                // negative settings act as 0
    };
    for (const Case& c : cases) {
        // Both settings are percentages taken off each end: 10 percent of ten views skips one, 20
        // percent of ten values trims two.
        services.Set("Settings/UnifyWLTruncImage", 0, c.truncImage);
        services.Set("Settings/UnifyWLTruncValue", 0, c.truncValue);
        CDcvGroup group;
        // The group is given plain pointers to the views, so they are allocated one by one; held
        // by value they would move when the vector grows.
        std::vector<std::unique_ptr<FixedView>> views;
        for (int i = 1; i <= c.count; ++i) {
            views.push_back(std::make_unique<FixedView>(i * 10.0, i * 10.0));
            group.AddView(views.back().get());
        }
        auto preset = group.ComputePreset("");
        ASSERT_NE(preset, nullptr);
        EXPECT_DOUBLE_EQ(preset->width, c.width) << c.count << " " << c.truncImage << " " << c.truncValue;
        EXPECT_DOUBLE_EQ(preset->centre, c.centre) << c.count << " " << c.truncImage << " " << c.truncValue;
    }
    // Without views there is no window to average, so the result is null and callers have to test
    // for it.
    CDcvGroup empty;
    EXPECT_EQ(empty.ComputePreset(""), nullptr);
    EXPECT_EQ(empty.ComputePreset("Initial"), nullptr);
}

class CPresetGroup : public CDcvGroup {
public:
    // Puts presets straight into the inherited list, so the name lookup can be tested without
    // images or computed windows.
    void AddNamed(const std::string& name) { m_namedPresets.push_back(std::make_unique<CLightSetting>(name)); }
};

TEST(DcvGroupImages, NamedPresetsMatchOnTheirPrefix) {
    CPresetGroup group;
    // This one is listed first on purpose: a search that merely tested how a name begins would
    // return it for "Default_001".
    group.AddNamed("Default_0012");
    group.AddNamed("Default_001 Lung");
    group.AddNamed("VOILUT_001 Soft");
    // The part before the blank decides, so "Bone" finds the preset labelled "Lung".
    // "Default_0013" finds nothing, as its number has to match whole.
    EXPECT_EQ(group.GetLightSetting("Default_001 Bone")->name, "Default_001 Lung");
    EXPECT_EQ(group.GetLightSetting("Default_001")->name, "Default_001 Lung");
    EXPECT_EQ(group.GetLightSetting("Default_0013"), nullptr);
    EXPECT_EQ(group.GetLightSetting("VOILUT_001"), group.GetLightSetting("VOILUT_001 x"));
    EXPECT_NE(group.GetLightSetting("VOILUT_001"), nullptr);
    // The label after the blank is no key of its own.
    EXPECT_EQ(group.GetLightSetting("Lung"), nullptr);
    EXPECT_EQ(group.GetLightSetting("Initial"), nullptr) << "not computed yet";
}

TEST(DcvGroupImages, StudySharesEqualTables) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    LUTInfo lut;
    lut.entryCount = 4;
    lut.firstMapped = 0;
    lut.bitsPerEntry = 8;
    lut.data = {0, 10, 20, 30};
    // Each successful call gives the caller a count, also when it returns a table that exists
    // already. Hence three releases at the end for two tables, as a and b are the same one.
    CLUTInfo* a = study->AddSharedLUT(lut);
    CLUTInfo* b = study->AddSharedLUT(lut);
    // Changing a single entry, 30 to 31, is enough to make another table.
    lut.data[3] = 31;
    CLUTInfo* c = study->AddSharedLUT(lut);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Nine entries against four data values cannot be read in full, so the table is refused with
    // null and there is nothing to release.
    lut.entryCount = 9;  // more entries than data
    EXPECT_EQ(study->AddSharedLUT(lut), nullptr);
    for (CLUTInfo* t : {a, b, c}) t->Release();
}

// The images of a study keep one copy of an overlay plane they all carry,
// whatever its group number; a different plane or a damaged one is not
// mixed in.
TEST(DcvGroupImages, StudySharesEqualOverlayPlanes) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    OverlayInfo plane;
    // An overlay has one bit per pixel, so 8 x 8 pixels take 64 bits, or 8 bytes. The damaged
    // plane further down has 4 bytes, half of what its size needs.
    plane.rows = plane.columns = 8;
    plane.data.assign(8, 0x5A);
    plane.dataLength = 8;
    OverlayInfo moved = plane;
    // Just the group number differs from plane; the bits are the same, so the two must end up as
    // one copy.
    moved.group = 0x6002;
    OverlayInfo other = plane;
    other.data[3] = 0x00;
    OverlayInfo damaged = plane;
    damaged.data.resize(4);
    damaged.dataLength = 4;
    DicomObjectInfo first = Slice("1", "1.2.a", {0, 0, 0});
    first.overlays = {plane, other, damaged};
    DicomObjectInfo second = Slice("2", "1.2.b", {0, 0, 1});
    second.overlays = {moved};
    CDcvGroup* group = study->FindOrCreateGroup(first);
    CDcvImage* a = Add(*group, first, 1, 1, "store/a");
    CDcvImage* b = Add(*group, second, 2, 1, "store/b");
    ASSERT_EQ(a->GetOverlayPlanes().size(), 2u) << "the damaged plane is left out";
    ASSERT_EQ(b->GetOverlayPlanes().size(), 1u);
    // Compares the held pointers and not the contents, which would be equal for two separate
    // copies as well.
    EXPECT_EQ(a->GetOverlayPlanes()[0], b->GetOverlayPlanes()[0]) << "one copy for both images";
    EXPECT_NE(a->GetOverlayPlanes()[0], a->GetOverlayPlanes()[1]);
}

TEST(DcvGroupImages, StudyFindsImages) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    DicomObjectInfo record = Slice("1", "1.2.img", {0, 0, 0});
    CDcvGroup* group = study->FindOrCreateGroup(record);
    CDcvImage* f1 = Add(*group, record, 1, 1, "store/obj1");
    // Same instance and same object index as the line above, but frame 2: a multi-frame object
    // becomes one image per frame.
    CDcvImage* f2 = Add(*group, Slice("1", "1.2.img", {0, 0, 0}), 1, 2, "store/obj1");
    EXPECT_EQ(study->FindImage("1.2.img", 2), f2);
    // Frame 0 stands for any frame, so the first image of the instance is returned.
    EXPECT_EQ(study->FindImage("1.2.img", 0), f1);
    EXPECT_EQ(study->FindImage("1.2.IMG", 0), nullptr) << "UIDs compare exactly here";
    // The image was added as "store/obj1" and is found without the folder part; of its two frames
    // the first comes back.
    EXPECT_EQ(study->FindImageByFileName("obj1"), f1);
    std::vector<CDcvImage*> all;
    study->FindImagesByUID("1.2.img", all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(study->GetImageCount(), 2);
    EXPECT_DOUBLE_EQ(study->GetCommonAspect(-1), 1.0);
}

TEST(DcvGroupImages, StudyFindsImagesByTheirOwnOrAReferencedPair) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    // The standard SOP classes for CT Image Storage and Secondary Capture Image Storage.
    const std::string ct = "1.2.840.10008.5.1.4.1.1.2", sc = "1.2.840.10008.5.1.4.1.1.7";
    DicomObjectInfo source = Slice("1", "1.2.src", {0, 0, 0});
    source.sopClassUid = ct;
    source.presentationIntent = DicomObjectInfo::kForPresentation;
    CDcvGroup* group = study->FindOrCreateGroup(source);
    CDcvImage* frame1 = Add(*group, source, 1, 1);
    CDcvImage* frame2 = Add(*group, source, 1, 2);
    // A derived capture that refers to the source, twice over, and is for
    // processing.
    DicomObjectInfo derived = Slice("2", "1.2.der", {0, 0, 1});
    derived.sopClassUid = sc;
    derived.presentationIntent = DicomObjectInfo::kForProcessing;
    // The two lists are read in step: entry i of one belongs to entry i of the other. That gives
    // (sc, 1.2.other) and twice (ct, 1.2.src). The repeat must not list the capture twice.
    derived.referencedClassUids = {sc, ct, ct};
    derived.referencedInstanceUids = {"1.2.other", "1.2.src", "1.2.src"};
    CDcvImage* capture = Add(*group, derived, 2, 1);

    struct Case {
        const char* name;
        std::string classUid, instanceUid;
        int32_t frame;
        bool presentationOnly;
        std::vector<CDcvImage*> expected;
    } cases[] = {
        {"own pair and referenced pair, once each", ct, "1.2.src", 0, false, {frame1, frame2, capture}},
        {"one frame", ct, "1.2.src", 2, false, {frame2}},
        {"presentation images only", ct, "1.2.src", 0, true, {frame1, frame2}},
        {"the referenced pair's class must match too", sc, "1.2.src", 0, false, {}},
        {"a referenced pair alone", sc, "1.2.other", 0, false, {capture}},
        {"the capture itself", sc, "1.2.der", 1, false, {capture}},
    };
    for (const Case& c : cases) {
        std::vector<CDcvImage*> found;
        study->FindImagesByReference(c.classUid, c.instanceUid, c.frame, c.presentationOnly, found);
        // Both lists are sorted by address, since the order of the results is not part of what is
        // tested.
        std::sort(found.begin(), found.end());
        std::vector<CDcvImage*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    }
    // Appending to a list that already holds an image adds it no second time.
    std::vector<CDcvImage*> list{capture};
    study->FindImagesByReference(sc, "1.2.other", 0, false, list);
    EXPECT_EQ(list.size(), 1u);
}

TEST(DcvGroupImages, StackLettersFollowTheWayTheStackRuns) {
    CTestStudyServices services;
    auto letters = [](const CDcvGroup& group) {
        std::vector<std::string> out;
        for (CDcvImage* image : group.GetImages()) out.push_back(image->GetNormalLetters());
        return out;
    };
    {  // rising z: head-wards, the way the normal points
        CDcvGroup group;
        // The images share the UID "u", so the instance number alone fixes the order, and z rises
        // along the list.
        for (int i = 1; i <= 3; ++i) Add(group, Slice(std::to_string(i).c_str(), "u", {0, 0, double(i)}));
        group.UpdateStackLetters();
        EXPECT_EQ(letters(group), (std::vector<std::string>{"H", "H", "H"}));
    }
    {  // falling z: against the normal
        CDcvGroup group;
        // The slices have the same orientation as above, but the stack runs the other way. The
        // letter thus follows the positions of the neighbours and not the normal alone.
        for (int i = 1; i <= 3; ++i) Add(group, Slice(std::to_string(i).c_str(), "u", {0, 0, double(-i)}));
        group.UpdateStackLetters();
        EXPECT_EQ(letters(group), (std::vector<std::string>{"F", "F", "F"}));
    }
    {  // another frame of reference tells nothing; neither do neighbours
       // turned against each other (the third slice's) or against the slice
        CDcvGroup group;
        Add(group, Slice("1", "u", {0, 0, 0}, kRight, kBack, "1.2.other"));
        Add(group, Slice("2", "u", {0, 0, 1}));
        Add(group, Slice("3", "u", {0, 0, 2}));
        Add(group, Slice("4", "u", {0, 0, 3}, kBack, kDown));
        group.UpdateStackLetters();
        // Slice 1 has just slice 2 beside it, in another frame of reference. Slice 2 ignores slice
        // 1 for that reason and takes its direction from slice 3. Slice 3 stands between
        // neighbours of different orientation, and slice 4 is itself turned against slice 3.
        EXPECT_EQ(letters(group), (std::vector<std::string>{"?", "H", "?", "?"}));
    }
    {  // a slice without row and column letters gets them from its vectors
        CDcvGroup group;
        for (int i = 1; i <= 2; ++i) Add(group, Slice(std::to_string(i).c_str(), "u", {0, 0, double(i)}));
        CDcvImage* first = group.GetImage(0);
        // Clears the letters set on import, so that the update has to work them out from the row
        // vector (+x, "L") and the column vector (+y, "P").
        first->SetOrientationLetters("?", "?");
        group.UpdateStackLetters();
        EXPECT_EQ(first->GetRowLetters(), "L");
        EXPECT_EQ(first->GetColumnLetters(), "P");
        EXPECT_EQ(first->GetNormalLetters(), "H");
    }
}

TEST(DcvGroupImages, BoundsWithoutSkinLinesAreTheFirstImageAndNotKept) {
    CTestStudyServices services;
    CDcvGroup group;
    // An empty group has no bounds to divide, so the aspect falls back to 1 instead of dividing by
    // zero.
    EXPECT_DOUBLE_EQ(group.GetAspect(), 1.0);
    DicomObjectInfo wide = Slice("1", "a", {0, 0, 0});
    wide.columns = 128;
    Add(group, wide);
    Add(group, Slice("2", "b", {0, 0, 1}));
    // The first image is 128 x 64 and the second 64 x 64. The result is the first one's size, with
    // right and bottom equal to columns and rows.
    const RECT bounds = group.GetBounds();
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 128);
    EXPECT_EQ(bounds.bottom, 64);
    // The fallback is not stored as valid, so a later call works the bounds out again and can pick
    // up skin lines or another first image.
    EXPECT_FALSE(group.boundsValid);
    // 128 columns over 64 rows with square pixels gives 2.
    EXPECT_DOUBLE_EQ(group.GetAspect(), 2.0);
}

}  // namespace

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dicom/DicomFileHolder.h"

namespace {

TEST(DcvGroupImages, ReportImagesAndSeriesDescriptionFromTheFirstImage) {
    CTestStudyServices services;
    CDcvGroup group;
    CDcvImage* first = Add(group, Slice("1", "a", {0, 0, 0}));
    CDcvImage* second = Add(group, Slice("2", "b", {0, 0, 1}));
    // Changes the image's reference count by one; CountReportImages then counts the images that
    // have references, here one of two.
    second->ChangeReportReferences(1);
    group.CountReportImages();
    EXPECT_EQ(group.reportImageCount, 1);

    group.seriesDescription = "old";
    // Without a file holder there is nothing to read, and the old text has to stay rather than be
    // blanked.
    group.RefreshSeriesDescription();  // no dataset yet: unchanged
    EXPECT_EQ(group.seriesDescription, "old");
    DcmFileFormat file;
    file.getDataset()->putAndInsertString(DCM_SeriesDescription, "AX T1 POST");
    // Made with new because it is reference-counted: SetFileHolder hands its first count to the
    // image, so the test must not delete it.
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, nullptr);
    first->SetFileHolder(holder);  // the image holds the only count
    group.RefreshSeriesDescription();
    EXPECT_EQ(group.seriesDescription, "AX T1 POST");
}

}  // namespace
