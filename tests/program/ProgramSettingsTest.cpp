// The program's settings, end to end: the toolbar layout and the overlay
// text templates reach the archive with the exit and a fresh program reads
// them back from there; what the exit saves (machine settings, window placements) is there
// at the next start; clearing the cache shows its progress as the clearing
// notification.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <fstream>

#include "app/settings/ProfileLoader.h"
#include "app/settings/ViewerSettings.h"
#include "commands/CommandManager.h"
#include "overlays/TagTextCreator.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "settings/NotificationMessage.h"
#include "settings/PropertyManager.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/common/RecordingNotifications.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

class ProgramSettingsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_DISPLAY", "headless", 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*"));
    }
    static void TearDownTestSuite() { SetVirtualMonitors({}); }
    CViewerHome home;
};

void CloseProgram(CProgram& program) { PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); }

// The settings tests against the fixture archive, whose profile carries the
// user's settings from one start to the next.
class ProgramSettingsArchiveTest : public ArchiveProgramTest {};

// The user's toolbar group and overlay templates survive the exit of one
// viewer: the exit's save posts them to the archive, and the next start
// downloads them from there.
TEST_F(ProgramSettingsArchiveTest, SavedToolbarsAndTemplatesComeBackInAFreshProgram) {
    // A CT corner of the user's own, with a Greek and Japanese fixed text.
    const std::string templates = "<TCS><Prec>2</Prec><CT><Prec>0</Prec><Top-Left><Const>\xCE\x91\xCE\xB2 "
                                  "\xE6\x96\x87</Const></Top-Left></CT></TCS>";
    std::string layout, defaultLayout;
    bool changed = false;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CQVApp& app = program.App();
        CCommandManager* manager = GetCommandManager();
        EXPECT_NE(manager, nullptr) << "the program runs without a command manager";
        EXPECT_NE(app.OverlayTemplates(), nullptr) << "the program runs without overlay templates";
        if (!manager || !app.OverlayTemplates()) return true;
        defaultLayout = manager->WriteLayoutText();
        auto* group = new SToolbarItemContainer();
        group->m_id = manager->NewItemGroupId();
        group->m_kind = 3;
        group->m_name = "Reading \xE9\x81\x93\xE5\x85\xB7";
        group->m_itemIds = {941, -1, 943};
        manager->AddItemGroup(group);
        manager->AddDefinitionEntry(101001, group->m_id, 2.5f);
        layout = manager->WriteLayoutText();
        // The user's templates as the templates page hands them over.
        app.OverlayTemplates()->LoadTemplates(BuiltInTemplateXml(), templates);
        app.SaveSettings(false);
        std::string stored;
        EXPECT_TRUE(app.Settings().HasUserValues("Frame/Toolbars"));
        EXPECT_TRUE(app.Settings().GetXML("Frame/Toolbars", stored, false));
        EXPECT_EQ(stored, layout);
        EXPECT_TRUE(app.Settings().GetXML("Settings/Tags", stored, false));
        EXPECT_EQ(stored, templates);
        changed = true;
        // The user closes the viewer.
        CloseProgram(program);
        return false;
    };
    SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::Loaded, {}, first);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(changed) << run.AllMessages();
    EXPECT_NE(layout, defaultLayout);
    EXPECT_EQ(GetCommandManager(), nullptr) << "the ended program left its command manager installed";
    EXPECT_NE(Archive().UserProfile().find("Toolbars"), std::string::npos) << "the exit posted the profile";

    std::string reread, rereadTemplates;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (CCommandManager* manager = GetCommandManager()) reread = manager->WriteLayoutText();
        if (program.App().OverlayTemplates()) rereadTemplates = program.App().OverlayTemplates()->WriteTemplateChanges();
        return true;
    };
    run = RunViewer({LaunchFile("second.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reread, layout);
    EXPECT_EQ(rereadTemplates, templates);
}

// Out of standby, every frame shown: as the user brings the viewer up.
void BringUp(CProgram& program) {
    if (program.App().IsStandby()) program.App().ToggleStandby();
    program.App().ShowAllFrames();
}

// A machine setting changed and the master frame moved, then the viewer
// closed by its window's close message: the next start has both, read from
// the files the exit wrote.
TEST_F(ProgramSettingsTest, TheExitKeepsSettingsAndWindowLayoutForTheNextStart) {
    const RECT moved{120, 90, 920, 650};
    RECT before{};
    SViewerHooks first;
    first.atStart = [&](CProgram& program) {
        BringUp(program);
        HWND master = program.Frames().MasterFrameWindow();
        ASSERT_NE(master, nullptr);
        ASSERT_TRUE(IsWindowVisible(master));
        GetWindowRect(master, &before);
        ShowWindow(master, SW_RESTORE);
        MoveWindow(master, moved.left, moved.top, moved.Width(), moved.Height(), TRUE);
        CViewerSettings& viewer = program.App().Viewer();
        ASSERT_NE(viewer.PrefetchCompression(kModalityCT), 4);
        viewer.SetPrefetchSwitches(kModalityCT, 0, 1, 0, 4, 7);
        CloseProgram(program);
    };
    SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, first);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_FALSE(before == moved);
    // What the next start reads comes from the file, not from this process's memory.
    CRegistryStore::Default().Reload();

    int32_t compression = -1, quality = -1;
    RECT after{};
    SViewerHooks second;
    second.atStart = [&](CProgram& program) {
        compression = program.App().Viewer().PrefetchCompression(kModalityCT);
        quality = program.App().Viewer().PrefetchImgQuality(kModalityCT);
        BringUp(program);
        if (HWND master = program.Frames().MasterFrameWindow()) GetWindowRect(master, &after);
        CloseProgram(program);
    };
    run = RunViewer({}, EUntil::ProgramEnds, {}, second);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(compression, 4);
    EXPECT_EQ(quality, 7);
    EXPECT_TRUE(after == moved) << "the master frame came back at " << after.left << "," << after.top << " "
                                << after.Width() << "x" << after.Height();
}

uint64_t g_clearClock = 0;
uint64_t ClearClock() { return g_clearClock += 1000; }

// Clearing the cache opens the clearing notification on the master frame,
// advances it file by file and closes it with its final text.
TEST_F(ProgramSettingsTest, ClearingTheCacheShowsItsProgress) {
    SRecordingNotifications recorder(9);
    bool cleared = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVCacheManager* cache = program.Cache();
        ASSERT_NE(cache, nullptr);
        ASSERT_NE(program.Frames().MasterFrameWindow(), nullptr);
        const fs::path folder = fs::path(program.App().CacheFolder()) / "leftovers";
        fs::create_directories(folder);
        for (int i = 0; i < 4; ++i) std::ofstream(folder / ("f" + std::to_string(i))) << "data";
        // Started without a study the viewer waits in standby; the user brings it up.
        if (program.App().IsStandby()) program.App().ToggleStandby();
        ASSERT_FALSE(program.App().IsStandby());
        EXPECT_TRUE(program.App().IsUserInterfaceThread());
        INotificationQueue* queue = NotificationQueue();
        SetNotificationQueue(&recorder);
        CNotificationMessage::SetClock(&ClearClock);
        cache->ClearCache();
        CNotificationMessage::SetClock(nullptr);
        SetNotificationQueue(queue);
        cleared = !fs::exists(folder / "f0");
        EXPECT_FALSE(program.App().IsCacheClearNotificationShown());
        CloseProgram(program);
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(cleared);
    ASSERT_GE(recorder.records.size(), 3u);
    EXPECT_EQ(recorder.records.front().title, "Cache clear");
    EXPECT_EQ(recorder.records.front().text, "Clearing Cache...");
    EXPECT_EQ(recorder.records.front().progress, 0);
    std::vector<int> progress;
    for (size_t i = 1; i + 1 < recorder.records.size(); ++i) progress.push_back(recorder.records[i].progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(recorder.records.back().text, "Completed...");
}

}  // namespace
