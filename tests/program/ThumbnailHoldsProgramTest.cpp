// What holds the strips back in qvstation: a series split holds their
// refreshes until its series are hung again, after which the strip shows
// every series the split made (the held refresh runs once, at the end); and
// a frame's strip, made while the downloads run, leaves no scheduler held.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/Scheduler.h"
#include "tests/program/SeriesProgramSupport.h"
#include "viewport/ThumbnailPanelManager.h"

namespace thumbnail_holds_program {

using namespace program_test;
using namespace series_program;

class ThumbnailHoldsProgramTest : public ArchiveProgramTest {};

// A coronal localizer and seven axial slices in one series.
void WriteTwoStacks(const fs::path& folder) {
    std::vector<SSlice> slices = {{1, {-16, 0, 40}, kCoronalPlane}};
    for (int instance = 2; instance <= 8; ++instance)
        slices.push_back({instance, {-16, -16, 5.0 * (instance - 2)}, kAxialPlane});
    WriteMrSeries(folder, "1.2.826.0.1.3680043.10.1217.65", slices);
}

TEST_F(ThumbnailHoldsProgramTest, ASplitHoldsTheStripsUntilItsSeriesAreHungAndLeavesNoSchedulerHeld) {
    const fs::path folder = home.Root() / "holds";
    WriteTwoStacks(folder);
    std::set<const CDcvGroup*> thumbnailsBefore, thumbnailsAfter, groupsAfter;
    std::vector<int> heldSchedulers;
    bool heldAfter = true, ran = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ApplyProfile(program.App(), 0);
        program.OpenFile(folder.string());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        // Every frame's strip was made while the schedulers ran: none is
        // left held (a held one would never start another download).
        CCorvaneConnectApp* app = ConnectApp();
        EXPECT_NE(app, nullptr);
        if (app)
            for (CScheduler* s : {app->GetHttpScheduler(), app->GetDownloadScheduler(), app->GetImageScheduler(),
                                  app->GetStreamScheduler()})
                if (s) heldSchedulers.push_back(s->GetHoldCount());
        // The one cell made active; its series split from the command table.
        program.Frames().Collection().ForEachShownCell([](CGridCell& cell) {
            if (cell.GetContent()) cell.Activate(true);
        });
        DrainQueue();
        thumbnailsBefore = WhatIsShown(program).thumbnailGroups;
        Corvane::ICommand* split = program.App().Commands()->FindByName("SeriesSplit");
        EXPECT_NE(split, nullptr);
        if (split) ran = split->Run(nullptr) >= 0;
        DrainQueue();
        thumbnailsAfter = WhatIsShown(program).thumbnailGroups;
        groupsAfter = RealGroups(document);
        CThumbnailPanelManager* manager = GetThumbnailPanelManager();
        EXPECT_NE(manager, nullptr);
        if (manager) heldAfter = manager->PanelUpdatesHeld();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(heldSchedulers.empty());
    EXPECT_EQ(heldSchedulers, std::vector<int>(heldSchedulers.size(), 0)) << "http, download, image, stream";
    EXPECT_TRUE(ran);
    EXPECT_EQ(thumbnailsBefore.size(), 1u);
    EXPECT_EQ(groupsAfter.size(), 2u) << "the localizer went into a series of its own";
    EXPECT_EQ(thumbnailsAfter, groupsAfter) << "the held refresh ran when the split ended";
    EXPECT_FALSE(heldAfter);
    fs::remove_all(folder);
}

}  // namespace thumbnail_holds_program
