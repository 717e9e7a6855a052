// The viewer's end as the reader meets it: a switch changed before closing
// the viewer with its window's close is what the next start shows (the
// settings go up to the archive's profile at the end and come back at the
// next sign-in), in frames laid out as at the first start.

#include <algorithm>
#include <memory>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/shell/DisplaySwitches.h"
#include "layout/ThumbnailPanelWnd.h"
#include "server/ServerConnection.h"
#include "settings/Scheduler.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/TileView.h"

using namespace program_test;

namespace {

// The hung CT's first view, painted, or null.
std::unique_ptr<tile_pixels::SViewPixels> PaintedCt(CProgram& program) {
    CImagePanel* panel = ShownHungCtPanel(program);
    if (panel == nullptr) return nullptr;
    auto* view = dynamic_cast<CTileView*>(panel->GetFirstView());
    return view ? PaintedView(*view) : nullptr;
}

// How much of the master frame's thumbnail column is cut off: the panel's
// content width past the pane's (0 when every thumbnail shows whole).
int ClippedThumbnailWidth(CProgram& program) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    CTHPanelStudy* pane = frame && frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
    if (pane == nullptr) return -1;
    RECT r{};
    GetWindowRect(pane->GetSafeHwnd(), &r);
    return std::max(0, int(pane->ContentSize().cx) - int(r.right - r.left));
}

int ImageInfoSwitch(CProgram& program) {
    int32_t value = -1;
    program.App().Settings().GetInt("Settings/ShowImageInfo", value, false);
    return value;
}

}  // namespace

TEST_F(ArchiveProgramTest, TheImageInformationSwitchedOffBeforeClosingStaysOffAtTheNextStart) {
    std::unique_ptr<tile_pixels::SViewPixels> withText, withoutText, nextStart, textsBack;
    int switchAtNextStart = -1, shownAtNextStart = -1, clippedAtFirstStart = -1, clippedAtNextStart = -1;
    // The reader's settings live in the archive's profile, empty at first.
    Archive().SetUserProfile("");
    {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            withText = PaintedCt(program);
            clippedAtFirstStart = ClippedThumbnailWidth(program);
            program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
            withoutText = PaintedCt(program);
            // The reader closes the viewer.
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return false;
        };
        const SViewerRun run = RunViewer({LaunchFile("exit-first.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_EQ(run.code, 0) << run.AllMessages();
    }
    ASSERT_TRUE(withText && withoutText);
    EXPECT_NE(Archive().UserProfile().find("ShowImageInfo"), std::string::npos) << "the exit's profile lacks the switch";
    ASSERT_GT(ChangedSamples(*withText, *withoutText), 10) << "the corner texts did not go";
    {
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            switchAtNextStart = ImageInfoSwitch(program);
            shownAtNextStart = program.App().DisplaySwitches().Value(kSwitchShowImageInfo);
            nextStart = PaintedCt(program);
            clippedAtNextStart = ClippedThumbnailWidth(program);
            // Switched on again, the texts come: they were off, not missing.
            program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
            textsBack = PaintedCt(program);
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("exit-second.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
    }
    // The frames of the next start are made with the settings the first one
    // left: their thumbnail column still holds its thumbnails.
    EXPECT_EQ(clippedAtFirstStart, 0);
    EXPECT_EQ(clippedAtNextStart, 0);
    EXPECT_EQ(switchAtNextStart, 0);
    EXPECT_EQ(shownAtNextStart, 0) << "the switch did not follow the profile";
    ASSERT_TRUE(nextStart && textsBack);
    EXPECT_GT(ChangedSamples(*nextStart, *textsBack), 10) << "the next start showed the corner texts";
}

// The end's last waits: a prefetch run still going ends before the viewer
// lets go of the archive's session, and a request still using the session
// after that is waited for. One that never lets go is cut after the bound,
// logged, and the viewer still ends.
TEST_F(ArchiveProgramTest, TheEndWaitsForThePrefetchRunThenDisconnectsAndWaitsForTheSessionsUsers) {
    struct SCase {
        const char* name;
        bool requestReturns;
        std::vector<std::string> turns;
        bool cutLogged;
    };
    const SCase cases[] = {
        {"the request returns", true, {"prefetch, connected", "request, disconnected"}, false},
        {"the request hangs", false,
         {"prefetch, connected", "request, disconnected", "request, disconnected", "request, disconnected"}, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> turns, logged;
        uint64_t now = 0;
        bool connectedAtLoad = false;
        CProgram* seen = nullptr;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            seen = &program;
            connectedAtLoad = !program.Connection().Connected().host.empty();
            // A prefetch run is going, and a request holds the session.
            program.App().SetPrefetchActive(true);
            program.Connection().AddSessionUse();
            program.exitWaits.clock = [&now] { return now; };
            program.exitWaits.log = [&logged](const std::string& line) { logged.push_back(line); };
            program.exitWaits.turn = [&] {
                CQVApp& app = seen->App();
                const bool transfersDone = app.GetHttpScheduler()->Count(kTaskMaskAll, -1) == 0 &&
                                           app.GetImageScheduler()->Count(kTaskMaskAll, -1) == 0 &&
                                           app.GetDownloadScheduler()->Count(kTaskMaskAll, -1) == 0;
                CServerConnection& connection = seen->Connection();
                const std::string state = connection.Connected().host.empty() ? "disconnected" : "connected";
                if (transfersDone && app.PrefetchActive()) {
                    turns.push_back("prefetch, " + state);
                    app.SetPrefetchActive(false);  // the run returns
                } else if (transfersDone && connection.SessionUsers() > 0) {
                    turns.push_back("request, " + state);
                    if (c.requestReturns) connection.ReleaseSessionUse();
                    else now += 10000;
                }
                ExitWaitTurn();
            };
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("exit-session.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_EQ(run.code, 0) << run.AllMessages();
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(connectedAtLoad) << "the launch signed in to the archive";
        EXPECT_EQ(turns, c.turns);
        const bool cut = std::find(logged.begin(), logged.end(),
                                   "exit: server session users still busy after 30 s: 1") != logged.end();
        EXPECT_EQ(cut, c.cutLogged) << ::testing::PrintToString(logged);
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [](const std::string& line) { return line.find("prefetch") != std::string::npos; }),
                  0)
            << "the prefetch run returned within the bound";
    }
}
