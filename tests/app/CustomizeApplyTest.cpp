// The setters of the current modality's switches and the customize sheet's
// copy taken back into the viewer: the study card's size steps and ends,
// the zoom fit's inverted entry, the layout and image sections' own-entry
// rule, the prefetch decisions, the purge rule, the map limit's bounds,
// and the sheet's run (Cancel applies and uploads nothing; a change of the
// loaded study offers a refresh).

#include "app/shell/CustomizeApply.h"
#include "app/shell/CustomizableData.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"

namespace {

// Runs the customize sheet's edited copy back into a viewer and watches what changes and which
// callbacks fire. The fixture holds a settings tree with defaults, a viewer loaded from it and the
// targets that point at both. Tests fill a copy, edit it and apply chosen sections, or let
// ShowCustomizeDialog do this around a lambda that plays the sheet and returns its result. The
// callbacks are lambdas that count or record into locals, and those a test leaves out stay unset,
// so applying has to work without them.
class CustomizeApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the defaults are registered under the root created here, and Load
        // then reads the tree. The targets hold plain pointers to the fixture's members, which
        // live as long as the test.
        m_tree.Create("Settings", kPropSection);
        CViewerSettings::RegisterDefaults(m_tree);
        m_viewer.Load(m_tree, false);
        m_targets.viewer = &m_viewer;
        m_targets.tree = &m_tree;
    }
    CPropertyManager m_tree;
    CViewerSettings m_viewer;
    SCustomizeTargets m_targets;
};

TEST_F(CustomizeApplyTest, TheStudyCardSizeIsAStepOfSixteenFromSixteenTo384) {
    // Sizes go to the nearest multiple of 16, halves upward, then into 16 to 384: 100 is 6.25
    // steps and gives 96, 200 is 12.5 steps and gives 208. 0x7FFFFFF8 plus half a step no longer
    // fits a 32-bit int; the expected result is the lower end, 16, not 384.
    struct SCase {
        int size, expected;
    } cases[] = {{0, 16}, {7, 16}, {-5, 16}, {8, 16}, {1000, 384}, {100, 96}, {384, 384}, {200, 208}, {0x7FFFFFF8, 16}};
    for (const SCase& c : cases) {
        // A fresh copy for each case, so no size carries over into the next one.
        CViewerSettings viewer = m_viewer;
        viewer.SetStudyCardImageSize(c.size);
        EXPECT_EQ(viewer.CurrentStudyCardImageSize(), c.expected) << c.size;
        EXPECT_EQ(viewer.Effective(kVkFigureSize, 0), c.expected) << c.size;
    }
    // The ends hold; a step in between is 16; an unknown id changes nothing.
    struct SStep {
        int from, id, to;
        bool changed;
    } steps[] = {{384, 306, 384, false}, {384, 307, 384, false}, {16, 308, 16, false}, {16, 309, 16, false},
                 {96, 306, 112, true},   {96, 309, 80, true},     {96, 42, 96, false}};
    for (const SStep& s : steps) {
        CViewerSettings viewer = m_viewer;
        viewer.SetStudyCardImageSize(s.from);
        // The setter rounds, so this makes sure the case really starts from the size it names.
        ASSERT_EQ(viewer.CurrentStudyCardImageSize(), s.from);
        EXPECT_EQ(viewer.StepStudyCardImageSize(s.id), s.changed) << s.from << " " << s.id;
        EXPECT_EQ(viewer.CurrentStudyCardImageSize(), s.to) << s.from << " " << s.id;
    }
}

TEST_F(CustomizeApplyTest, TheCurrentZoomFitAndStretchWriteTheModalitysEntryOnlyWhereItDiffers) {
    m_viewer.MakeCurrent(kModalityCT);
    ASSERT_EQ(m_viewer.Value(kVkZoomFit, kModalityCT), -1) << "CT follows the general value";
    // Entry 0 is the general value; a modality whose own entry is -1 takes its value from there.
    const int32_t general = m_viewer.Value(kVkZoomFit, 0);
    // The current flags are the entry with bit 0 inverted: the same value
    // leaves CT following.
    m_viewer.SetCurrentZoomFit(general ^ 1);
    EXPECT_EQ(m_viewer.Value(kVkZoomFit, kModalityCT), -1);
    // Flags equal to the general entry need an entry with bit 0 flipped. That differs from what CT
    // follows, so CT gets an entry of its own, and reading it back flips the bit again.
    m_viewer.SetCurrentZoomFit(general);
    EXPECT_EQ(m_viewer.CurrentZoomFit(), general);
    EXPECT_EQ(m_viewer.Value(kVkZoomFit, kModalityCT), general ^ 1);
    EXPECT_EQ(m_viewer.Value(kVkZoomFit, 0), general) << "the general value stays";
    // An entry of 0 already is the inverse of 1.
    m_viewer.Value(kVkZoomFit, kModalityMR) = 0;
    m_viewer.MakeCurrent(kModalityMR);
    // Flags 0 stand for entry 1 and flags 1 for entry 0, so the two calls lead away from 0 and
    // back to it.
    m_viewer.SetCurrentZoomFit(0);
    m_viewer.SetCurrentZoomFit(1);
    EXPECT_EQ(m_viewer.Value(kVkZoomFit, kModalityMR), 0);

    m_viewer.MakeCurrent(kModalityCT);
    // The stretch is stored as it is, without the inverted bit of the zoom fit.
    const int32_t stretch = m_viewer.CurrentStretch();
    m_viewer.SetCurrentStretch(stretch);
    EXPECT_EQ(m_viewer.Value(kVkStretch, kModalityCT), -1) << "an equal value changes nothing";
    // Picks whichever of 0 and 1 is not in effect, so the check holds for either default.
    m_viewer.SetCurrentStretch(stretch == 1 ? 0 : 1);
    EXPECT_EQ(m_viewer.Effective(kVkStretch, kModalityCT), stretch == 1 ? 0 : 1);
}

TEST_F(CustomizeApplyTest, TheLayoutSectionTakesTheCurrentModalitysValuesAndTheImageSectionEveryEntry) {
    // The layout section works on the current modality, so CT has to be current before the copy is
    // filled and applied.
    m_viewer.MakeCurrent(kModalityCT);
    SCustomizeCopy copy;
    FillCustomizeCopy(copy, m_targets, kSectionModalityLayout | kSectionModalityImage);
    int biRads = -1, findLocalizers = -1;
    std::vector<uint64_t> changes;
    // These lambdas refer to locals of this test; they may sit in the fixture's targets because
    // the fixture is built anew for each test.
    m_targets.setEnableBiRads = [&](int v) { biRads = v; };
    m_targets.setLocalizersAutoFind = [&](int v) { findLocalizers = v; };
    m_targets.applySettingsChange = [&](uint64_t bits) { changes.push_back(bits); };
    // Unchanged: nothing but the switches' own setters hear of it.
    ApplyCustomizedSettings(copy, m_targets, kSectionModalityLayout);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(m_viewer.Value(kVkAutoFindLocalizers, kModalityCT), -1) << "still follows";

    // The sheet sets CT's own values.
    copy.viewer.Value(kVkEnableBiRads, kModalityCT) = 1;
    // Replaces the -1 that let CT follow the general value. A 0 is an own value, not an absent
    // one, and has to arrive as such.
    copy.viewer.Value(kVkAutoFindLocalizers, kModalityCT) = 0;
    copy.viewer.Value(kVkAutoSplitGroups, kModalityCT) = 1;
    // Passes through the same rounding as a directly set size, so 100 arrives as 96.
    copy.viewer.Value(kVkFigureSize, kModalityCT) = 100;
    // MR is not the current modality: this entry can only arrive if the image section copies more
    // than CT's.
    copy.viewer.Value(kVkCompression, kModalityMR) = 7;
    copy.viewer.Value(kVkZoomFit, kModalityCT) = 4097;
    ApplyCustomizedSettings(copy, m_targets, kSectionModalityLayout | kSectionModalityImage);
    EXPECT_EQ(biRads, 1);
    EXPECT_EQ(findLocalizers, 0);
    EXPECT_EQ(m_viewer.Value(kVkAutoFindLocalizers, kModalityCT), 0);
    EXPECT_TRUE(m_viewer.CurrentAutoSplit());
    EXPECT_EQ(m_viewer.CurrentStudyCardImageSize(), 96);
    // Comparing the whole vector also proves that applying both sections reported just one change.
    EXPECT_EQ(changes, std::vector<uint64_t>{0x1001}) << "the thumbnails refresh for the new size";
    EXPECT_EQ(m_viewer.Value(kVkCompression, kModalityMR), 7) << "every entry of the image switches";
    EXPECT_EQ(m_viewer.InUseCompression(kModalityMR), 7) << "no document: in use at once";
    // 4097 is odd, so flipping bit 0 gives 4096 for the current flags.
    EXPECT_EQ(m_viewer.CurrentZoomFit(), 4097 ^ 1) << "the current zoom fit follows";

    // With a document the compression in use stays; the window/level
    // options are applied to its studies.
    bool reapplied = false;
    // Until here the callback was unset, which counts as having no document.
    m_targets.hasDocument = [] { return true; };
    m_targets.reapplyWindowLevel = [&] { reapplied = true; };
    copy.viewer.Value(kVkCompression, kModalityMR) = 5;
    ApplyCustomizedSettings(copy, m_targets, kSectionModalityImage);
    EXPECT_EQ(m_viewer.Value(kVkCompression, kModalityMR), 5);
    // The entry is now 5 while 7 stays in use: with a document open, the stored and the used
    // compression may differ.
    EXPECT_EQ(m_viewer.InUseCompression(kModalityMR), 7);
    EXPECT_TRUE(reapplied);
}

TEST_F(CustomizeApplyTest, PrefetchPurgeAndMemoryChangesStartStopOrBoundWhatTheyChange) {
    // The fields start, restart and stop are the returned decision; stopped, cancelled and checked
    // tell which callbacks ran. They are separate because a stop takes two forms: going to standby
    // only calls stopPrefetch, switching off calls cancelPrefetchWork instead.
    struct SCase {
        const char* what;
        SPrefetchSettings before, after;
        bool start, restart, stop, stopped, cancelled, checked;
    };
    SPrefetchSettings off;
    off.host = "prefetch.example";
    SPrefetchSettings on = off;
    on.enabled = true;
    SPrefetchSettings standby = on;
    standby.standbyOnly = true;
    // Hosts are compared without regard to capitals, so this one counts as unchanged and triggers
    // nothing.
    SPrefetchSettings moved = on;
    moved.host = "PREFETCH.example";
    // A new host while prefetching is on gives start without restart: the server is checked at
    // once and no timer is set.
    SPrefetchSettings other = on;
    other.host = "other.example";
    const SCase cases[] = {
        {"on, not standby only", off, on, true, true, false, false, false, false},
        {"standby only now", on, standby, false, false, true, true, false, false},
        {"off", on, off, false, false, true, false, true, false},
        {"host in other capitals", on, moved, false, false, false, false, false, false},
        {"another host", on, other, true, false, false, false, false, true},
        {"nothing", on, on, false, false, false, false, false, false},
    };
    for (const SCase& c : cases) {
        SPrefetchSettings present = c.before;
        std::vector<unsigned> timers;
        bool stopped = false, cancelled = false, checked = false, reset = false;
        // Neither viewer nor tree is set: the prefetch section has to get by with its own targets.
        SCustomizeTargets t;
        t.prefetch = &present;
        t.startPrefetchTimer = [&](unsigned s) { timers.push_back(s); };
        t.stopPrefetch = [&] { stopped = true; };
        t.cancelPrefetchWork = [&] { cancelled = true; };
        t.checkPrefetchServer = [&] { checked = true; };
        t.resetPrefetchCheck = [&] { reset = true; };
        SCustomizeCopy copy;
        copy.prefetch = c.after;
        const SPrefetchChange d = ApplyCustomizedSettings(copy, t, kSectionPrefetch);
        EXPECT_EQ(d.start, c.start) << c.what;
        EXPECT_EQ(d.restart, c.restart) << c.what;
        EXPECT_EQ(d.stop, c.stop) << c.what;
        // A restart sets the timer exactly once, with 5; the other cases must not touch it.
        EXPECT_EQ(timers, c.restart ? std::vector<unsigned>{5} : std::vector<unsigned>{}) << c.what;
        EXPECT_EQ(stopped, c.stopped) << c.what;
        EXPECT_EQ(cancelled, c.cancelled) << c.what;
        EXPECT_EQ(checked, c.checked) << c.what;
        // Both ways of starting, by timer or by a direct check, reset the earlier check first or
        // last, but in any case reset it.
        EXPECT_EQ(reset, c.start || c.restart) << c.what;
        EXPECT_EQ(present.enabled, c.after.enabled) << c.what;
    }

    // A purge starts when it is switched on or when the days get fewer: 5 to 3 starts one, 3 to 5
    // does not. With purging off, even 3 to 1 starts nothing.
    struct SPurge {
        bool wasOn;
        int days;
        bool on;
        int newDays;
        bool purges;
    } purges[] = {{true, 3, true, 5, false}, {true, 5, true, 3, true}, {false, 3, true, 3, true},
                  {true, 3, false, 1, false}};
    for (const SPurge& p : purges) {
        bool purge = p.wasOn, started = false;
        int days = p.days;
        SCustomizeTargets t;
        t.purge = &purge;
        t.purgeDays = &days;
        t.startPurgeTimer = [&] { started = true; };
        SCustomizeCopy copy;
        copy.purge = p.on;
        copy.purgeDays = p.newDays;
        ApplyCustomizedSettings(copy, t, kSectionCache);
        EXPECT_EQ(started, p.purges) << p.days << " -> " << p.newDays;
        // The days are stored in every case, also when no purge starts or purging is switched off.
        EXPECT_EQ(days, p.newDays);
    }

    // With the override the entered value counts, otherwise the computed one. Both are held
    // between 16 and 262144 megabytes: an entered 8 and a computed 2 each become 16, and 300000
    // becomes 262144.
    struct SLimit {
        bool override;
        int64_t value, computed, megabytes;
    } limits[] = {{true, 8, 4096, 16}, {true, 300000, 4096, 262144}, {false, 8, 4096, 4096}, {false, 8, 2, 16}};
    for (const SLimit& l : limits) {
        int64_t bytes = 0;
        SCustomizeTargets t;
        t.setMapLimit = [&](int64_t b) { bytes = b; };
        SCustomizeCopy copy;
        copy.mapLimitOverride = l.override;
        copy.mapLimit = l.value;
        copy.computedMapLimit = l.computed;
        ApplyCustomizedSettings(copy, t, kSectionMemory);
        // The shift by 20 turns megabytes into bytes, 16 into 16777216. The upper bound becomes 2
        // to the power of 38, which needs the 64-bit type.
        EXPECT_EQ(bytes, l.megabytes << 20) << l.value;
    }
}

TEST_F(CustomizeApplyTest, TheGeneralAndLocalizerSectionsStoreWhatChangedAndRecomputeItsViews) {
    SCustomizeCopy copy;
    FillCustomizeCopy(copy, m_targets, kSectionGeneral | kSectionLocalizers);
    int remeasured = 0, hashes = 0, localizers = 0;
    m_targets.recomputeAnnotationTexts = [&] { ++remeasured; };
    m_targets.recomputeHashMarks = [&] { ++hashes; };
    m_targets.recomputeLocalizers = [&] { ++localizers; };
    // Applies the copy just as it was filled. Sections that recomputed without comparing values
    // would show up in the counters here.
    ApplyCustomizedSettings(copy, m_targets, kSectionGeneral | kSectionLocalizers);
    EXPECT_EQ(remeasured + hashes + localizers, 0) << "nothing changed";
    // The general values are keyed by their full path in the settings tree, the same path they are
    // read back with below.
    copy.general["Settings/MeasureCM"] = 1;
    copy.general["Settings/CyclicScroll"] = 1;
    copy.localizerAngle = 25;
    // The array counts from 0 and the setting names from 1, so element 0 lands in MagicXLimit1.
    copy.magicX[0] = 40;
    ApplyCustomizedSettings(copy, m_targets, kSectionGeneral | kSectionLocalizers);
    int32_t value = 0;
    EXPECT_TRUE(m_tree.GetInt("Settings/MeasureCM", value, false) && value == 1);
    EXPECT_TRUE(m_tree.GetInt("Settings/CyclicScroll", value, false) && value == 1);
    EXPECT_TRUE(m_tree.GetInt("Settings/LocalizerAngle", value, false) && value == 25);
    EXPECT_TRUE(m_tree.GetInt("Settings/MagicXLimit1", value, false) && value == 40);
    EXPECT_EQ(remeasured, 1);
    // The angle and the magic limit changed in one pass, yet the localizers are recomputed once,
    // not once per value.
    EXPECT_EQ(localizers, 1);
    EXPECT_EQ(hashes, 0);
}

TEST_F(CustomizeApplyTest, CancelAppliesNothingAndAChangeOfTheLoadedStudyOffersARefresh) {
    // Result 1 applies and uploads, 2 is Cancel. The last case shows that the refresh does not
    // depend on that: if the loaded study changed while the sheet was open, the question comes
    // even after Cancel.
    struct SCase {
        int result;
        bool studyChanged, yes;
        int uploads, refreshes;
    } cases[] = {{2, false, false, 0, 0}, {1, false, false, 1, 0}, {1, true, true, 1, 1}, {1, true, false, 1, 0},
                 {2, true, true, 0, 1}};
    for (const SCase& c : cases) {
        CViewerSettings before = m_viewer;
        int uploads = 0, refreshes = 0, asked = 0;
        bool flag = true;  // set before the sheet: not this run's
        uint32_t shown = 0;
        SCustomizeRun run;
        run.runSheet = [&](CCustomizableData& record, uint32_t sections, bool) {
            shown = sections;
            // The sheet edits the record alone; the viewer sees the 9 only if the result is 1.
            record.values.viewer.Value(kVkCompression, kModalityUS) = 9;
            flag = c.studyChanged;
            return c.result;
        };
        run.saveAndUpload = [&] { ++uploads; };
        // Reading the flag clears it, so one change is reported once.
        run.takeStudyChanged = [&] { return std::exchange(flag, false); };
        run.askRefresh = [&] { ++asked; return c.yes; };
        run.refresh = [&] { ++refreshes; };
        ShowCustomizeDialog(m_targets, run, true, kSectionModalityImage | kSectionGeneral);
        EXPECT_EQ(shown, kSectionModalityImage | kSectionGeneral);
        EXPECT_EQ(uploads, c.uploads);
        // The question depends on the change alone; the answer then decides whether refresh runs.
        EXPECT_EQ(asked, c.studyChanged ? 1 : 0);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(m_viewer.Value(kVkCompression, kModalityUS), c.result == 1 ? 9 : before.Value(kVkCompression, kModalityUS));
        // An applied case leaves its 9 in the viewer, so the settings are put back for the next
        // case.
        m_viewer = before;
    }
    // A guest's sheet carries fewer sections.
    uint32_t shown = 0;
    SCustomizeRun run;
    run.runSheet = [&](CCustomizableData&, uint32_t sections, bool) { shown = sections; return 2; };
    // The false marks the guest: the requested 0x7FFF is replaced by the guest's own set of
    // sections before the sheet sees it.
    ShowCustomizeDialog(m_targets, run, false, 0x7FFF);
    EXPECT_EQ(shown, kSectionsGuest);
}

}  // namespace

namespace {

// The hash marks page's two line tables travel in the record: a declined
// sheet (Cancel, or another viewer in control) leaves the viewer's tables.
TEST_F(CustomizeApplyTest, TheLineTablesReachTheViewerOnlyWhenTheSheetIsApplied) {
    // Two conditions have to meet: result 1 and mayApply returning true. Each of the first two
    // cases fails one of them.
    struct SCase {
        int result;
        bool mayApply, applied;
    } cases[] = {{2, true, false}, {1, false, false}, {1, true, true}};
    for (const SCase& c : cases) {
        // Filled anew for each case, with a value that differs from everything the sheet writes,
        // so an untouched table can be told from an applied one.
        for (int m = 0; m < CViewerSettings::kCount; ++m) m_viewer.Value(kVkAllHashMarks, m) = 1;
        SCustomizeRun run;
        run.runSheet = [&](CCustomizableData& record, uint32_t sections, bool) {
            EXPECT_TRUE(sections & kSectionLocalizers);
            EXPECT_EQ(record.values.viewer.Value(kVkAllHashMarks, 5), 1) << "the record starts with the viewer's";
            // Gives the general entry 0 and lets every modality follow it with -1.
            for (int m = 0; m < CViewerSettings::kCount; ++m) record.values.viewer.Value(kVkAllHashMarks, m) = m ? -1 : 0;
            return c.result;
        };
        // Left unset in the test of Cancel above, where result 1 alone was enough to apply.
        run.mayApply = [&] { return c.mayApply; };
        ShowCustomizeDialog(m_targets, run, true, kSectionLocalizers);
        EXPECT_EQ(m_viewer.Value(kVkAllHashMarks, 0), c.applied ? 0 : 1) << c.result << c.mayApply;
        // Reads the raw entry, because the effective value would hide the -1 behind the general 0.
        EXPECT_EQ(m_viewer.Value(kVkAllHashMarks, 9), c.applied ? -1 : 1) << c.result << c.mayApply;
    }
}

}  // namespace

namespace {

// The pages' values that travel in the record reach the viewer only with an
// applied sheet: the View page's monitors and orientation markers, the
// Images page's automatic orientation and numbers, the Cache page's clear
// mode; and the Images page's finding that the loaded study is concerned
// offers the refresh only then.
TEST_F(CustomizeApplyTest, TheViewImagesAndCacheBlocksReachTheViewerOnlyWhenTheSheetIsApplied) {
    struct SCase {
        int result;
        bool mayApply, applied;
    } cases[] = {{2, true, false}, {1, false, false}, {1, true, true}};
    for (const SCase& c : cases) {
        // An applied case leaves 1 and 2 behind, so both tables start from 0 each time.
        for (int m = 0; m < CViewerSettings::kCount; ++m) {
            m_viewer.Value(kVkShowOrientInfo, m) = 0;
            m_viewer.Value(kVkAutoOrientLR, m) = 0;
        }
        std::vector<SCustomizeMonitors> monitors;
        std::vector<SCustomizeImages> numbers;
        std::vector<int> clearModes;
        int asked = 0;
        bool purge = true;
        int purgeDays = 3;
        // Works on a copy, because the lambdas below refer to locals of this loop pass and must
        // not stay in the fixture's targets.
        SCustomizeTargets targets = m_targets;
        // Fills the record before the sheet opens; the 1 is what the sheet lambda expects to find.
        targets.readMonitors = [](SCustomizeMonitors& out) { out.location = 1; };
        targets.applyMonitors = [&](const SCustomizeMonitors& m) { monitors.push_back(m); };
        targets.applyImageNumbers = [&](const SCustomizeImages& n) { numbers.push_back(n); };
        targets.purge = &purge;
        targets.purgeDays = &purgeDays;
        targets.readCacheFolder = [](SCustomizeCacheFolder& out) { out.clearMode = 0; };
        targets.applyCacheFolder = [&](const SCustomizeCacheFolder& cache, bool, int) { clearModes.push_back(cache.clearMode); };
        SCustomizeRun run;
        run.runSheet = [&](CCustomizableData& record, uint32_t, bool) {
            EXPECT_EQ(record.values.monitors.location, 1) << "the record starts with the viewer's";
            record.values.monitors.location = 2;
            record.values.monitors.pipLocation = 2;
            record.values.viewer.Value(kVkShowOrientInfo, kModalityCT) = 1;
            record.values.viewer.Value(kVkAutoOrientLR, kModalityCT) = 2;
            record.values.images.enhancedZoom = 40;  // beyond the most
            record.values.images.magicZoom = 30;
            // Travels in the record and not through takeStudyChanged, so unlike that flag it is
            // dropped together with a declined sheet.
            record.values.images.studyChanged = true;
            record.values.cacheFolder.clearMode = 1;
            return c.result;
        };
        run.mayApply = [&] { return c.mayApply; };
        // Answers no, so the run needs no refresh callback; only the asking is counted.
        run.askRefresh = [&] { ++asked; return false; };
        ShowCustomizeDialog(targets, run, true, kSectionMonitors | kSectionModalityImage | kSectionCache);
        ASSERT_EQ(monitors.size(), c.applied ? 1u : 0u) << c.result << c.mayApply;
        EXPECT_EQ(m_viewer.Value(kVkShowOrientInfo, kModalityCT), c.applied ? 1 : 0);
        EXPECT_EQ(m_viewer.Value(kVkAutoOrientLR, kModalityCT), c.applied ? 2 : 0);
        EXPECT_EQ(asked, c.applied ? 1 : 0);
        EXPECT_EQ(clearModes, c.applied ? std::vector<int>{1} : std::vector<int>{});
        // A declined sheet leaves the vectors empty, so reading their first elements below would
        // be out of range.
        if (!c.applied) continue;
        EXPECT_EQ(monitors[0].location, 2);
        EXPECT_EQ(monitors[0].pipLocation, 2);
        ASSERT_EQ(numbers.size(), 1u);
        // The record carried 40 and 30; the bounds take hold on the way to applyImageNumbers, so
        // the callback receives 20 for both.
        EXPECT_EQ(numbers[0].enhancedZoom, 20.0) << "clamped to 1..20";
        EXPECT_EQ(numbers[0].magicZoom, 20.0) << "the magnifier's zoom as well";
    }
}

}  // namespace
