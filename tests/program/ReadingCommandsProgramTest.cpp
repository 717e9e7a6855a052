// The reading commands in the running viewer: every command of the display,
// active-image, series, report and application rows has its body or is held
// greyed; the window of the shown slice goes to the whole series by its
// shortcut, and the pixel readout switch shows the mouse position box.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/program/CommandHosts.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ReadingCommands.h"
#include "commands/SystemItem.h"
#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessedImage.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/EnhancedCopySupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class ReadingCommandsProgramTest : public ArchiveProgramTest {};

TEST_F(ReadingCommandsProgramTest, ApplyToSeriesWindowLevelByItsShortcutGivesEveryTileTheShownWindow) {
    // Set to 1 only at the end of the hook. An early return leaves it at 0, so a run whose hook
    // stopped half way fails at the last check instead of passing unnoticed.
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        // Two views side by side; the first slice alone gets a narrow window.
        panel->SetTileMode(2, 1, 0, true, true);
        DrainQueue();
        // An EXPECT reports but goes on, so the same condition is tested again before the views
        // are indexed; the pointers below are handled the same way.
        EXPECT_GE(panel->GetViews().size(), 2u);
        if (panel->GetViews().size() < 2) return true;
        CTileView& first = *panel->GetViews()[0];
        CTileView& second = *panel->GetViews()[1];
        CTileImg* shown = first.GetTile();
        CTileImg* beside = second.GetTile();
        EXPECT_TRUE(shown != nullptr && beside != nullptr);
        if (shown == nullptr || beside == nullptr) return true;
        // A copy, not a reference: the tile's window is changed next, and the centre it had before
        // is needed for that change and for the final comparison.
        const CLightSetting own = shown->GetLight();
        int changed = 0;
        // Width and centre both change, so the checks below can tell whether the two values travel
        // together. A centre of 40, for example, becomes 190, with a width of 60.
        shown->SetLight(CLightSetting(own.name, 60.0, own.centre + 150.0), shown->m_bInvert, shown->m_bGreyscale,
                        changed, true);
        DrainQueue();
        // The second tile must not have the narrow width yet, or finding it there after the
        // shortcut would prove nothing.
        EXPECT_NE(beside->GetLight().width, 60.0);
        const auto before = PaintedView(second);
        // Ctrl+Shift+W over the panel.
        RECT r{};
        // The pointer goes to the middle of the first view, so that the tile with the narrow
        // window is the one under it when the keys arrive.
        GetWindowRect(first.GetSafeHwnd(), &r);
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        // The modifiers go down before the letter and come up after it, so both are held when the
        // W is seen.
        InjectKey(VK_CONTROL, true);
        InjectKey(VK_SHIFT, true);
        InjectKey('W', true);
        InjectKey('W', false);
        InjectKey(VK_SHIFT, false);
        InjectKey(VK_CONTROL, false);
        // The keys go through the application's loop, which runs shortcuts.
        InputsDrain(program);
        // Goes over all tiles of the panel, not just the two in view, since the command is for the
        // whole series.
        for (const CTileImg* tile : panel->GetTiles()) {
            EXPECT_DOUBLE_EQ(tile->GetLight().width, 60.0);
            EXPECT_DOUBLE_EQ(tile->GetLight().centre, own.centre + 150.0);
        }
        const auto after = PaintedView(second);
        const int width = after->screen.right - after->screen.left;
        const int height = after->screen.bottom - after->screen.top;
        // The bound grows with the view: at 400 by 400 pixels it is 100 * 100 / 20, so more than
        // 500 samples must differ. This shows that the new window was painted and not merely
        // stored.
        EXPECT_GT(ChangedSamples(*after, *before), (width / 4) * (height / 4) / 20) << "the second view shows it";
        // Leaves no injected key or pointer state behind for what runs next.
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// Ctrl+Shift+P: the first tile's image processing (its processed copy's
// filters) goes to the other tile of its panel, which then shows its own
// processed copy; with none on the first tile, the other's goes too.
TEST_F(ReadingCommandsProgramTest, ApplyToSeriesImageProcessingByItsShortcutGivesEveryTileTheFilters) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        panel->SetTileMode(2, 1, 0, true, true);
        DrainQueue();
        if (panel->GetViews().size() < 2) {
            ADD_FAILURE() << "two views";
            return true;
        }
        CTileView& first = *panel->GetViews()[0];
        CTileView& second = *panel->GetViews()[1];
        CTileImg* shown = first.GetTile();
        CTileImg* beside = second.GetTile();
        if (beside == nullptr) {
            ADD_FAILURE() << "a second tile";
            return true;
        }
        // The copy made here is the source for the comparison further down; when none comes back,
        // the hook ends with "checked" still 0.
        CProcessedDicomImageData* copy = EnhanceWithTheFirstGenerator(program, shown);
        if (copy == nullptr) return true;
        // The second tile starts without processing, so whatever it has later came from the
        // shortcut.
        EXPECT_EQ(beside->GetProcessingHandle(), 0);
        // Taken while the second tile is unprocessed. It serves twice: the picture must differ
        // from it after the first shortcut and match it again after the second.
        const auto before = PaintedView(second);
        // Used twice with the same keys and pointer position, so the two outcomes differ only
        // through the state of the first tile.
        auto shortcut = [&] {
            RECT r{};
            GetWindowRect(first.GetSafeHwnd(), &r);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectKey(VK_CONTROL, true);
            InjectKey(VK_SHIFT, true);
            InjectKey('P', true);
            InjectKey('P', false);
            InjectKey(VK_SHIFT, false);
            InjectKey(VK_CONTROL, false);
            InputsDrain(program);
        };
        shortcut();
        CProcessedDicomImageData* other = beside->GetProcessedCopy();
        EXPECT_NE(other, nullptr) << "the other tile has a processed copy";
        if (other == nullptr) return true;
        // The filter sets are compared by value; each tile has a processed copy of its own.
        EXPECT_EQ(other->GetFilterSet().Get(), copy->GetFilterSet().Get()) << "with the first tile's filters";
        // The filters can be in place before the filtered picture is. The loop is pumped until the
        // tile shows its copy's result, or the view might be painted with the old pixels.
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return beside->GetPixelImage() == other->GetShownResult(); }));
        const auto after = PaintedView(second);
        const int width = after->screen.right - after->screen.left;
        const int height = after->screen.bottom - after->screen.top;
        // A view of 400 by 400 pixels gives 100 * 100 / 50 = 200: more samples than that must
        // differ here, and fewer once the processing is cleared.
        EXPECT_GT(ChangedSamples(*after, *before), (width / 4) * (height / 4) / 50) << "the second view shows it";

        // The first tile's processing removed: the shortcut clears the other's.
        shown->RemoveProcessing(0);
        // The removal is worked through before the keys are sent, so the shortcut finds the first
        // tile without processing.
        InputsDrain(program);
        shortcut();
        // Having no processing is handed on like a filter set: the second tile loses its own
        // instead of keeping it.
        EXPECT_EQ(beside->GetProcessingHandle(), 0);
        EXPECT_LT(ChangedSamples(*PaintedView(second), *before), (width / 4) * (height / 4) / 50);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// Help > "Contents" hands the profile's local help file to the desktop
// ("xdg-open" with the path as its one argument, here a stand-in on PATH
// that writes its arguments to a pipe the test reads).
TEST_F(ReadingCommandsProgramTest, HelpContentsOpensTheProfilesLocalHelpFileWithTheDesktop) {
    const fs::path bin = home.Root() / "bin";
    fs::create_directories(bin);
    const fs::path pipe = home.Root() / "opened";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    {
        // The inner block closes the stream, so the script is complete on disk and no longer open
        // for writing when it is run.
        std::ofstream script(bin / "xdg-open");
        // Writes the number of arguments, a bar and the first argument. A path handed over whole
        // gives "1|" and the path; one split at its blanks would give a higher count.
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" << pipe.string() << "\"\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The blanks and the semicolon are there for the test: a shell that read this path unquoted
    // would break it up, so the exact line expected at the end shows that it was passed on
    // untouched.
    const fs::path help = home.Root() / "help files" / "manual; rm -rf x.pdf";
    fs::create_directories(help.parent_path());
    std::ofstream(help) << "%PDF-1.4";
    // Kept open for writing too, so that the read below waits for the stand-in.
    const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Copied into a string, because the pointer from getenv need not stay valid once setenv
    // changes the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    std::string opened;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The value "Server/helpurl" of the profile.
        program.App().Options().helpUrl = help.string();
        // Both options are set before ApplyHelpCommands is called, so that they are in place when
        // it runs.
        program.App().Options().helpCommandsEnabled = true;
        program.App().ApplyHelpCommands();
        CHeadlessHand hand(program);
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        CTQMenu* menu = toolbars_walk::MenuOfGroup(GetAncestor(panel->GetSafeHwnd(), GA_ROOT), 11007);
        if (menu == nullptr) {
            ADD_FAILURE() << "the Help menu";
            return true;
        }
        toolbars_walk::Click(hand, toolbars_walk::Centre(menu->GetSafeHwnd()), VK_LBUTTON);
        // The body is looked up only after the click on the menu. A missing body and a missing
        // item both give null here and end in the same failure.
        CTQButton* item = menu->GetMenuBody() ? toolbars_walk::ButtonOfItem(menu->GetMenuBody()->GetSafeHwnd(), 1337)
                                              : nullptr;
        if (item == nullptr) {
            ADD_FAILURE() << "\"Contents\" in the Help menu";
            return true;
        }
        toolbars_walk::Click(hand, toolbars_walk::Centre(item->GetSafeHwnd()), VK_LBUTTON);
        InputsDrain(program);
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 20000) == 1) {
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) opened.assign(buffer, static_cast<size_t>(n));
        }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    // The search path is restored and the pipe closed before the ASSERT, which returns on failure
    // and would otherwise leave the changed PATH to the tests that follow.
    setenv("PATH", path.c_str(), 1);
    close(fd);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(opened, "1|" + help.string() + "\n") << "one argument, the path as it is";
}

TEST_F(ReadingCommandsProgramTest, EveryReadingCommandHasItsBodyOrIsHeld) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CommandsContainer& registry = *program.App().Commands();
        const char* const built[] = {
            "SetImageSnap", "SetAnatomySnap", "SnapToBorder", "SnapProgression", "SetShowAnnotation",
            "SetShowImageInfo", "SetShowOverlays", "SetScoutOverlay", "SetOrientationCube", "SetEnableBiRads",
            "ShowMousePosition", "ShowMousePositionLight", "SetShowPSOverlays", "SetShowScale", "SetShowStackRuler",
            "SetOrientationInfo", "SetToolbarLock", "ApplyToSeriesOrientation", "ApplyToSeriesZoom",
            "ApplyToSeriesWindowLevel", "ApplyToSeriesInvert", "ApplyToSeriesGreyscale", "UnifyWindowLevel", "SetMammoCAD",
            "SetMammoCADShowHeader", "SetMammoCADShowGraphic", "SetMammoCADShowGeometric", "SetInvertAnatomy",
            "SetSkinline", "ShowImageSnapMatrix", "ShowAnatomySnapMatrix", "ApplyToSeriesImageProcessing"};
        for (const char* name : built) {
            // A name that isn't registered and a command of another type both end as null here.
            // EXPECT with the name attached lets one run report every command that fails.
            auto* command = dynamic_cast<CBuiltInCommand*>(registry.FindByName(name));
            EXPECT_TRUE(command != nullptr && command->HasBody()) << name;
        }
        // The pixel readout switch of the View menu shows the box.
        CTQSystemItem* readout = program.App().CommandManager()->GetVariable(kMousePositionItem);
        EXPECT_NE(readout, nullptr);
        if (readout == nullptr) return true;
        // The readout has to start switched off, so that the 1 read below is the command's doing.
        EXPECT_EQ(readout->GetValue(), 0);
        // With -1 the command turns the readout from 0 to 1; with 0, further down, it takes the
        // box away again.
        EXPECT_EQ(registry.FindByName("ShowMousePosition")->Run(new Corvane::CCD_Data<int32_t>(-1)), 0);
        EXPECT_EQ(readout->GetValue(), 1);
        CImagePanel* panel = ActivateHungCtPanel(program);
        // The switch itself is tested without a panel; only the checks of the box need a tile.
        if (panel != nullptr) {
            CTileImg* tile = panel->GetFirstView()->GetTile();
            EXPECT_TRUE(tile != nullptr && !tile->MousePositionCells(POINT{10, 12}).empty()) << "the box shows the position";
        }
        EXPECT_EQ(registry.FindByName("ShowMousePosition")->Run(new Corvane::CCD_Data<int32_t>(0)), 0);
        if (panel != nullptr) {
            // The same point as before, so the cells can be gone only because of the switch and
            // not because of the position.
            EXPECT_TRUE(panel->GetFirstView()->GetTile()->MousePositionCells(POINT{10, 12}).empty());
        }
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace
