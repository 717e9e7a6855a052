// The customisation windows in the running viewer, driven with the
// program's own input on the headless display: Tools -> "Customize ..."
// opens the toolbar manager, whose buttons put "Cine tools" on the master
// frame's bottom toolbar with a new separator; "Ok" shows it there at once
// and the profile the exit posts to the archive brings it back at the next
// start. Over the sample study, a recording of two flips stopped opens the
// macro creator; its key button runs the key binding dialog, where F9 is
// pressed; "Ok" makes the macro, and F9 over the tile runs it (the picture
// comes back).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "app/program/ViewportHosts.h"
#include "app/frames/MainFrame.h"
#include "app/settings/ProfileLoader.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/MacroCreatorWnd.h"
#include "commands/Shortcut.h"
#include "commands/ToolbarManagerWnd.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "settings/PropertyManager.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarRow.h"

namespace {

using namespace program_test;
using namespace customize_steps;

// Each test keeps its state in locals that the step lambdas capture by reference, so the step list
// and those locals must outlive RunViewer. The onLoaded hook starts the steps and returns false,
// which leaves the program running until the last step posts WM_CLOSE.
class CustomizeProgramTest : public ArchiveProgramTest {};

// The Win32 virtual key code VK_F9. It serves both the injected key and the lookup in the shortcut
// table, so the two cannot drift apart.
constexpr UINT kKeyF9 = 0x78;

// A press and release at the middle of a window, through the program's input.
void ClickMiddleOf(HWND window) {
    // GetWindowRect gives screen coordinates, which the injected pointer takes as well. A window
    // from 100 to 301 across is clicked at x = 200, as the halving drops the remainder.
    RECT r{};
    GetWindowRect(window, &r);
    // The pointer moves first because the button calls carry no position. Nothing here waits for
    // the click to be handled, so a caller looks at its effect in the next step, once the mouse
    // messages have left the queue.
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// A failed ASSERT leaves just this helper, not its caller. The steps still stop, because
// CPostedSteps looks for fatal failures after each one.
void ExpectCineSeparatorShown(CProgram& program, const char* picture) {
    ASSERT_NE(BottomCineToolbar(program), nullptr) << "the bottom toolbar shows Cine tools";
    HWND top = GetAncestor(program.Frames().MasterFrameWindow(), GA_ROOT);
    // CineSeparatorPixels returns -1 without the toolbar or a separator, so the bound of 2 rejects
    // that case too. It compares the separator's column with the one 3 pixels to the right,
    // leaving out 2 rows at the top and bottom: a toolbar 24 high gives 20 comparisons.
    EXPECT_GT(CineSeparatorPixels(program, [top](int x, int y) { return WindowSurfacePixel(top, x, y); }), 2)
        << "the separator's line is drawn";
    // The check above is not fatal, so the picture is saved even when the separator is missing.
    SaveWindowPng(top, Picture(picture));
}

}  // namespace

// Two viewer runs share the fixture's archive. The first changes the toolbars and exits, and the
// second has to show them from the stored profile alone, without repeating any customising step.
TEST_F(CustomizeProgramTest, CustomizeAddsASeparatorToCineToolsShownAtOnceAndAfterARestart) {
    bool closed = false;
    CPostedSteps s;
    CToolbarManagerWnd* manager = nullptr;
    // ASSERT inside a step returns from that lambda alone, and RunFrom then closes the program. A
    // fatal failure in the third of these five steps leaves `reached` at 3, which the comparison
    // after the run reports.
    s.steps = {
        [&](CProgram& program) {
            // ToggleStandby flips the state, so it is called only when the program is in standby;
            // calling it blindly could put a running program there.
            if (program.App().IsStandby()) program.App().ToggleStandby();
            program.App().ShowAllFrames();
            RunCustomize(program);
        },
        [&](CProgram&) {
            // The rows the user picks; then the arrow into the places.
            ASSERT_NE(manager = ChooseCineToolsForTheBottom(), nullptr);
            SaveWindowPng(manager->GetSafeHwnd(), Picture("customize-1-toolbar-manager"));
            // With an icon number given, DialogButton matches on that and ignores the text, so the
            // empty string plays no part.
            HWND into = DialogButton(*manager, "", 1417);
            ASSERT_NE(into, nullptr);
            ClickMiddleOf(into);
        },
        [&](CProgram&) {
            STQListItemPtr bottom(&manager->Places(), STQListItemPtr::At::First);
            while (bottom.IsValid() && bottom.Item()->GetName() != "Toolbar Bottom") bottom.MoveNext(false);
            // The walk ends with an invalid pointer when no row has the name, so Item() may be
            // read only after this check.
            ASSERT_TRUE(bottom.IsValid());
            ASSERT_EQ(bottom.Item()->GetChildCount(), 1) << "the arrow put the group into the place";
            // After the first command of the group: a separator.
            SelectFirstOfGroup(manager->Groups(), "Cine tools");
            // The selected row decides where the separator goes. With the group's first command
            // selected it becomes the second entry, the -1 at index 1 that
            // CineToolsHaveASeparatorSecond looks for.
            ClickMiddleOf(DialogButton(*manager, "Add separator"));
        },
        [&](CProgram&) {
            SaveWindowPng(manager->GetSafeHwnd(), Picture("customize-2-separator-added"));
            ClickMiddleOf(DialogButton(*manager, "Ok"));
        },
        [&](CProgram& program) {
            EXPECT_TRUE(toolbars_walk::Shown<CToolbarManagerWnd>().empty()) << "Ok closes the window";
            // The window has closed, so the shared pointer is dropped before anything later can
            // use it.
            manager = nullptr;
            // The change is checked in three places: the command manager's groups, the drawn
            // toolbar and the stored settings. A failure then tells which of them missed it.
            EXPECT_TRUE(CineToolsHaveASeparatorSecond());
            ExpectCineSeparatorShown(program, "customize-3-frame-after-ok");
            std::string stored;
            EXPECT_TRUE(program.App().Settings().GetXML("Frame/Toolbars", stored, false));
            EXPECT_NE(stored.find("Cine tools"), std::string::npos);
            closed = true;
            // Posted rather than sent, so this step returns and is counted in `reached` before the
            // program handles the close.
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    // The reader customises once the archive's study and profile are in.
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // RunFrom runs the first step right here, inside the hook, unless key or mouse messages
        // are pending. The later steps are posted.
        s.RunFrom(program, 0);
        return false;
    };
    first.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer it
    SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    // These checks are fatal because the second run means nothing unless the first went through
    // every step and closed by itself.
    ASSERT_EQ(s.reached, int(s.steps.size()));
    ASSERT_TRUE(closed);
    EXPECT_NE(Archive().UserProfile().find("Cine tools"), std::string::npos) << "the exit posted the toolbars";

    // The next start, which downloads the profile from the archive.
    bool shown = false;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The inner post lets the loop take a turn after the frames are shown, so the toolbar is
        // not examined in the same call that shows it.
        program.Post([&] {
            if (program.App().IsStandby()) program.App().ToggleStandby();
            program.App().ShowAllFrames();
            program.Post([&] {
                ExpectCineSeparatorShown(program, "customize-4-after-restart");
                // HasFailure covers the whole test, so a failed expectation from the first run
                // also leaves `shown` false. The close below is posted either way, so a failure
                // does not leave the run waiting.
                shown = !::testing::Test::HasFailure();
                PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            });
        });
        return false;
    };
    run = RunViewer({LaunchFile("second.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(shown);
}

namespace {

// A tile of the hung study: its view.
CTileView* FirstHungTileView(CProgram& program) {
    // Series without a cell, or whose cell holds something other than an image panel, are passed
    // over. The result is null when no series has a tile in view.
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstViewTile()) return content->Panel().GetFirstView();
    }
    return nullptr;
}

// Samples every second pixel in both directions, so a 512 by 512 tile gives 65536 samples. A
// channel difference of 1 is tolerated. The bounds come from `a` alone, so both pictures must be
// of the same tile size.
int ChangedTilePixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 1;
    return changed;
}

}  // namespace

TEST_F(CustomizeProgramTest, ARecordedMacroOfTwoFlipsBoundToF9RunsFromTheKey) {
    CPostedSteps s;
    CTileView* view = nullptr;
    CMacroCreatorWnd* creator = nullptr;
    // Painted before the recording and kept to the last step, where the picture after F9 is
    // compared with it.
    std::unique_ptr<tile_pixels::SViewPixels> initial;
    std::vector<std::string> log;
    s.steps = {
        [&](CProgram& program) {
            view = FirstHungTileView(program);
            ASSERT_NE(view, nullptr) << "a series is hung";
            // The click makes the tile's panel the active one, which the next step requires before
            // it runs the flips.
            ClickMiddleOf(view->GetSafeHwnd());
        },
        [&](CProgram& program) {
            CommandsContainer& registry = *program.App().Commands();
            ASSERT_NE(program.PanelHost()->GetActivePanel(), nullptr);
            initial = PaintedView(*view);
            // Macro -> "Record macro", two flips, and "Record macro" again.
            ASSERT_EQ(RunWithInt(registry, "RecordMacro", 1), 0);
            ASSERT_EQ(registry.FindByName("ImageFlip_X")->Run(nullptr), 0);
            const auto flipped = PaintedView(*view);
            // Without this check, flips that did nothing would also pass the comparison below,
            // which expects no difference.
            EXPECT_GT(ChangedTilePixels(*initial, *flipped), 500) << "a flip shows";
            ASSERT_EQ(registry.FindByName("ImageFlip_X")->Run(nullptr), 0);
            EXPECT_EQ(ChangedTilePixels(*initial, *PaintedView(*view)), 0) << "the second brings the picture back";
            ASSERT_EQ(RunWithInt(registry, "RecordMacro", 0), 0);
        },
        [&](CProgram&) {
            const auto shown = toolbars_walk::Shown<CMacroCreatorWnd>();
            ASSERT_EQ(shown.size(), 1u) << "the recording opens the macro creator";
            creator = shown[0];
            EXPECT_EQ(creator->GetTitle(), "Macro");
            ASSERT_NE(creator->Recorded(), nullptr);
            // Two steps means that the RecordMacro calls that start and stop the recording are not
            // part of it.
            EXPECT_EQ(creator->Recorded()->Steps().size(), 2u);
            // The key works in the main frames, as the creator offers first.
            creator->Name().Set("Two flips");
            SaveWindowPng(creator->GetSafeHwnd(), Picture("macro-1-creator"));
            ClickMiddleOf(DialogButton(*creator, "..."));
        },
        [&](CProgram&) {
            CQVDialog* keys = nullptr;
            // Other dialogs of this class may be open, so the right one is picked by its id. The
            // creator stays open beneath it and is used again in the next step.
            for (CQVDialog* dialog : toolbars_walk::Shown<CQVDialog>())
                if (dialog->DialogId() == 878) keys = dialog;
            ASSERT_NE(keys, nullptr) << "the key button opens the key binding dialog";
            EXPECT_EQ(keys->GetTitle(), "Key Binding");
            SaveWindowPng(keys->GetSafeHwnd(), Picture("macro-2-key-binding"));
            InjectKey(kKeyF9, true);
            InjectKey(kKeyF9, false);
        },
        [&](CProgram&) {
            for (CQVDialog* dialog : toolbars_walk::Shown<CQVDialog>())
                EXPECT_NE(dialog->DialogId(), 878) << "the key ends the dialog";
            EXPECT_EQ(creator->ShortcutText().GetValue(), "F9");
            SaveWindowPng(creator->GetSafeHwnd(), Picture("macro-3-creator-with-key"));
            ClickMiddleOf(DialogButton(*creator, "Ok"));
        },
        [&](CProgram& program) {
            EXPECT_TRUE(toolbars_walk::Shown<CMacroCreatorWnd>().empty()) << "Ok closes the creator";
            creator = nullptr;
            CommandsContainer& registry = *program.App().Commands();
            // The command's name comes from the macro's: "Two flips" loses its space and becomes
            // "MacroTwoflipsID0". The stored shortcut refers to this command name, not to the
            // title.
            auto* macro = dynamic_cast<CCM_Macro*>(registry.FindByName("MacroTwoflipsID0"));
            ASSERT_NE(macro, nullptr);
            EXPECT_EQ(macro->GetData()->m_name, "Two flips");
            std::string macros, shortcuts;
            EXPECT_TRUE(program.App().Settings().GetXML("Settings/Macros", macros, false));
            EXPECT_NE(macros.find("Two flips"), std::string::npos);
            EXPECT_TRUE(program.App().Settings().GetXML("Input/Shortcuts", shortcuts, false));
            EXPECT_NE(shortcuts.find("MacroTwoflipsID0"), std::string::npos);
            const Corvane::ICommandShortcut* bound = registry.GetShortcuts().FindTable(3)->Find(kKeyF9);
            ASSERT_NE(bound, nullptr);
            // Comparing pointers shows that the key leads to the very command object the registry
            // holds.
            EXPECT_EQ(bound->GetCommand(), macro);
            // F9 over the tile: the command log shows the macro's two steps.
            CMacroLogger* logger = registry.GetMacroLogger();
            // The sink is set just before the key, so the log holds nothing from the recording. It
            // captures a local of the test, so the last step removes it while the program still
            // runs.
            logger->m_sink = [&](const std::string& line) { log.push_back(line); };
            registry.GetLogger()->SetLogMode(1);
            ClickMiddleOf(view->GetSafeHwnd());
            InjectKey(kKeyF9, true);
            InjectKey(kKeyF9, false);
        },
        [&](CProgram& program) {
            CommandsContainer& registry = *program.App().Commands();
            registry.GetLogger()->SetLogMode(0);
            registry.GetMacroLogger()->m_sink = nullptr;
            // Two flips cancel out, so the picture cannot tell a macro that ran from one that did
            // not. The log can: one run gives 2 matching lines, none gives 0 and a double run 4.
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [](const std::string& l) { return l.find("ImageFlip_X") != std::string::npos; }),
                      2)
                << "the key ran both steps";
            EXPECT_EQ(ChangedTilePixels(*initial, *PaintedView(*view)), 0) << "two flips leave the picture as it was";
            SaveWindowPng(GetAncestor(view->GetSafeHwnd(), GA_ROOT), Picture("macro-4-after-f9"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        s.RunFrom(program, 0);
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("macro.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(s.reached, int(s.steps.size()));
}
