// Splitting a series into its stacks in the running viewer, over one MR
// series made with DCMTK that holds an axial stack of six slices and then a
// coronal stack of four: "SeriesSplit" (the Series menu) on the active
// panel makes two series, each shown in a cell of its own (its first
// slice's grey on the screen) and as a thumbnail; with
// "Settings/AutoSplitGroups" on, the series is split as it opens. The slice the
// reader paged to stays in front: after the split its panel is active and shows it.

#include <set>
#include <string>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/SeriesProgramSupport.h"

namespace series_split_program {

using namespace program_test;
using namespace series_program;

const std::string kRoot = "1.2.826.0.1.3680043.10.1217.63";
constexpr int kAxial = 6, kCoronal = 4;

// Slices 1-6 axial, 5 mm apart; 7-10 coronal, 8 mm apart, through the
// same frame of reference.
void WriteSeries(const fs::path& folder) {
    std::vector<SSlice> slices;
    for (int i = 0; i < kAxial + kCoronal; ++i) {
        if (i < kAxial) slices.push_back({i + 1, {-16, -16, 5.0 * i}, kAxialPlane});
        else slices.push_back({i + 1, {-16, 8.0 * (i - kAxial), 40}, kCoronalPlane});
    }
    WriteMrSeries(folder, kRoot, slices);
}

const std::set<std::vector<int>> kTwoStacks = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}};

class SeriesSplitProgramTest : public ArchiveProgramTest {};

TEST_F(SeriesSplitProgramTest, SeriesSplitMakesOneSeriesPerStackAndTheScreenShowsThem) {
    const fs::path folder = home.Root() / "series";
    WriteSeries(folder);
    std::set<std::vector<int>> atLoad, afterSplit;
    SShown before, after;
    bool enabled = false;
    std::set<const CDcvGroup*> groups;
    int lookedAt = 0, shownAfter = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ApplyProfile(program.App(), 0);
        program.OpenFile(folder.string());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        atLoad = SeriesOf(document);
        before = WhatIsShown(program);
        program.Frames().Collection().ForEachShownCell([](CGridCell& cell) {
            if (dynamic_cast<CImageCellPanel*>(cell.GetContent())) cell.Activate(true);
        });
        DrainQueue();
        // The reader pages to the coronal stack's second slice (instance 8).
        CImagePanel* reading = program.PanelHost() ? program.PanelHost()->GetActivePanel() : nullptr;
        if (reading && reading->GetFirstView()) {
            RECT r{};
            GetWindowRect(reading->GetFirstView()->GetSafeHwnd(), &r);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            for (int notch = 0; notch < 7; ++notch) InjectMouseWheel(-120);
            DrainQueue();
        }
        CTileImg* paged = reading ? reading->GetFirstViewTile() : nullptr;
        lookedAt = paged && paged->GetImage() ? paged->GetImage()->GetInstanceNumber() : -1;
        Corvane::ICommand* split = program.App().Commands()->FindByName("SeriesSplit");
        if (!split) {
            ADD_FAILURE() << "no \"SeriesSplit\"";
            return true;
        }
        enabled = !split->GetDisableGroup().IsHeld();
        split->Run(nullptr);
        DrainQueue();
        CImagePanel* activeAfter = program.PanelHost() ? program.PanelHost()->GetActivePanel() : nullptr;
        CTileImg* front = activeAfter ? activeAfter->GetFirstViewTile() : nullptr;
        shownAfter = front && front->GetImage() ? front->GetImage()->GetInstanceNumber() : -1;
        afterSplit = SeriesOf(document);
        groups = RealGroups(document);
        after = WhatIsShown(program);
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/series_split.png");
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(atLoad, (std::set<std::vector<int>>{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})) << "one series at opening";
    EXPECT_EQ(before.cells, atLoad);
    EXPECT_EQ(before.thumbnailGroups.size(), 1u);
    EXPECT_TRUE(enabled) << "\"SeriesSplit\" is not held";
    EXPECT_EQ(afterSplit, kTwoStacks);
    EXPECT_EQ(after.cells, kTwoStacks) << "each cell shows one of the new series";
    EXPECT_EQ(after.cellsPaintingTheirSeries, 2) << "each view paints its series' first slice";
    EXPECT_EQ(after.cellGroups, groups);
    EXPECT_EQ(after.thumbnailGroups, groups) << "a thumbnail per new series";
    EXPECT_EQ(lookedAt, 8) << "paged to the coronal stack's second slice";
    EXPECT_EQ(shownAfter, 8) << "the active panel shows the image the reader looked at";
}

TEST_F(SeriesSplitProgramTest, AutoSplitGroupsSplitsTheSeriesAsItOpens) {
    const fs::path folder = home.Root() / "series";
    WriteSeries(folder);
    std::set<std::vector<int>> atLoad;
    SShown shown;
    std::set<const CDcvGroup*> groups;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ApplyProfile(program.App(), 1);
        program.OpenFile(folder.string());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        atLoad = SeriesOf(document);
        groups = RealGroups(document);
        shown = WhatIsShown(program);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(atLoad, kTwoStacks);
    EXPECT_EQ(shown.cells, kTwoStacks);
    EXPECT_EQ(shown.cellsPaintingTheirSeries, 2);
    EXPECT_EQ(shown.thumbnailGroups, groups);
}

}  // namespace series_split_program
