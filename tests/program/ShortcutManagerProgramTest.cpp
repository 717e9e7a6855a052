// The shortcut manager in the running viewer over the sample study, with
// the program's own input: Tools -> Macro -> "Shortcuts ..." opens it; the
// reader chooses the table "Default" and the horizontal flip, presses the
// arrow, and the key binding dialog takes a key that table does not hold;
// "Ok" binds it: the menu item shows the key and the key over the tile flips
// the picture, also after an exit and a new start, whose profile the archive
// gave back. Binding the same key to another command of "Default" is refused
// with a message that names the flip.

#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "settings/PropertyManager.h"
#include "settingsui/ShortcutManagerWnd.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "widgets/MessageBox.h"

namespace shortcut_manager_program {

using namespace program_test;
using namespace customize_steps;

// Adds nothing to ArchiveProgramTest; its own name makes a separate suite, so Google Test runs
// suite-level set-up and tear-down for it apart from the other suites on that fixture.
class ShortcutManagerProgramTest : public ArchiveProgramTest {};

constexpr int32_t kToolsMenu = 11004, kMacroMenu = 10016, kShortcutsItem = 1405;
// The steps look the table up in the registry by this id, while AddToDefault picks it in the
// window by the name "Default"; both must lead to the same table or the checks after "Ok" look in
// the wrong place.
constexpr int32_t kDefaultTable = 1;

// Follows the order of ListSeries and takes the first series whose cell holds an image panel with
// a tile; a series without a cell, or with other content, is passed over. Null means no series is
// hung, which callers assert against.
CTileView* SampleTileView(CProgram& program) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstViewTile()) return content->Panel().GetFirstView();
    }
    return nullptr;
}

// Compares every second pixel of every second row, so the result counts samples, about a quarter
// of the area: a 400 x 300 view gives 200 x 150 = 30000 at most. A channel difference of 1 is
// ignored as rounding. The bounds come from `a` alone, so `b` must be a picture of a view at least
// as large.
int PixelsChanged(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 1;
    return changed;
}

// The input is only queued here; the program acts on it once the calling step has returned to the
// loop. Whatever the click causes has to be checked in a later step.
void ClickCentre(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// Names no target window: the key goes wherever the program sends keyboard input at that moment,
// so the steps first open the key dialog or click the tile.
void PressKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Tools -> Macro -> "Shortcuts ..." by clicks on the master frame's menu.
void PickShortcutsEntry(CProgram& program) {
    // The clicks through this hand take effect before they return, which is why the open menu can
    // be asserted right after one. An ASSERT in this function leaves only this function, not the
    // step that called it.
    CHeadlessHand hand(program);
    const HWND master = program.Frames().MasterFrameWindow();
    CTQMenu* tools = toolbars_walk::MenuOfGroup(master, kToolsMenu);
    ASSERT_NE(tools, nullptr) << "the main menu's Tools";
    toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
    // Opens the Macro submenu and hands back the entry's button without clicking it; the click
    // follows below by another way.
    CTQButton* entry =
        toolbars_walk::OpenMenuEntry(hand, tools->GetMenuBody()->GetSafeHwnd(), kMacroMenu, kShortcutsItem);
    ASSERT_NE(entry, nullptr) << "Tools > Macro > Shortcuts ...";
    EXPECT_EQ(entry->GetItem()->GetName(), "Shortcuts ...");
    // Injected without pumping: the window opens from the program's loop,
    // after this step, and runs the steps that follow.
    ClickCentre(entry->GetSafeHwnd());
}

// Uses EXPECT and a null result because Google Test's ASSERT macros need a function that returns
// void; callers assert on the pointer.
CShortcutManagerWnd* OpenManager() {
    const auto shown = toolbars_walk::Shown<CShortcutManagerWnd>();
    EXPECT_EQ(shown.size(), 1u) << "the shortcut manager is open";
    if (shown.size() != 1) return nullptr;
    EXPECT_TRUE(shown[0]->IsRunningModal());
    EXPECT_EQ(shown[0]->GetTitle(), "Shortcut Manager");
    return shown[0];
}

// Chooses "Default" and the command, then the arrow that adds it.
void AddToDefault(CShortcutManagerWnd& manager, int32_t commandId) {
    // The arrow works on two selections, the table in the tree and the command in the list, so
    // both are made before it is clicked.
    SelectListRow(manager.Tree(), "Default");
    STQListItemPtr at(&manager.Commands(), STQListItemPtr::At::First);
    // Moves `at` to the row found. The search goes by id because an item's name changes once a key
    // is bound to it.
    ASSERT_TRUE(manager.Commands().FindIf(at, [commandId](const IListData* r) { return r->GetId() == commandId; }))
        << "the command is listed";
    manager.Commands().Select(at);
    HWND arrow = DialogButton(manager, "", 1417);
    ASSERT_NE(arrow, nullptr);
    ClickCentre(arrow);
}

// Tells the key dialog from other shown CQVDialogs by its id. It records no failure when there is
// none, since the waits also call it repeatedly to learn that the dialog has gone.
CQVDialog* KeyBindingDialog() {
    for (CQVDialog* dialog : toolbars_walk::Shown<CQVDialog>())
        if (dialog->DialogId() == 878) return dialog;
    return nullptr;
}

TEST_F(ShortcutManagerProgramTest, AKeyBoundInDefaultRunsItsCommandShowsInTheMenuAndHoldsAfterARestart) {
    CPostedSteps s;
    CShortcutManagerWnd* manager = nullptr;
    CTileView* view = nullptr;
    std::unique_ptr<tile_pixels::SViewPixels> before;
    UINT key = 0;
    // The locals here carry results from one step to the next. The steps capture them by reference
    // and run inside RunViewer, so they must be declared outside the lambdas and outlive the run.
    int32_t flipId = -1;
    std::vector<std::string> boxes;
    s.steps = {
        [&](CProgram& program) {
            view = SampleTileView(program);
            ASSERT_NE(view, nullptr) << "a series is hung";
            CommandsContainer& registry = *program.App().Commands();
            flipId = registry.FindByName("ImageFlip_X")->GetId();
            // A function key the table "Default" does not hold.
            SShortcutTable* table = registry.GetShortcuts().FindTable(kDefaultTable);
            ASSERT_NE(table, nullptr);
            // Stops at the first free key: with F2 and F3 taken, `key` becomes 0x73, F4. If all
            // eleven are taken it stays 0 and the assertion below ends the step.
            for (UINT f = 0x71; f <= 0x7B && !key; ++f)  // F2 to F12
                if (!table->Find(static_cast<int32_t>(f))) key = f;
            ASSERT_NE(key, 0u);
            PickShortcutsEntry(program);
        },
        [&](CProgram&) {
            ASSERT_NE(manager = OpenManager(), nullptr);
            SaveWindowPng(manager->GetSafeHwnd(), Picture("shortcuts-1-manager"));
            // The tables with "Default" chosen, the commands and the buttons; 24 per
            // channel for the anti-aliased text.
            RECT r{};
            GetWindowRect(manager->GetSafeHwnd(), &r);
            // Compared before AddToDefault, which selects a command row and so changes what the
            // window shows.
            EXPECT_TRUE(MatchesScreenReference(r, "shortcut-manager", 24));
            AddToDefault(*manager, flipId);
        },
        [&](CProgram&) {
            CQVDialog* keys = KeyBindingDialog();
            ASSERT_NE(keys, nullptr) << "the arrow asks for the key at once";
            EXPECT_EQ(keys->GetTitle(), "Key Binding");
            PressKey(key);
        },
        [&](CProgram& program) {
            EXPECT_EQ(KeyBindingDialog(), nullptr) << "the key ends the dialog";
            const std::string keyName = GetKeyText(key, false, false, false);
            // Read before "Ok": from then on the item's name also contains the key, and the line
            // built below would no longer match.
            const std::string flipName = program.App().CommandManager()->FindItem(flipId)->GetName();
            bool listed = false;
            for (IListData* group : manager->Tree().Items())
                if (group->GetName() == "Default")
                    for (auto it = group->ChildrenBegin(); it != group->ChildrenEnd(); ++it)
                        listed |= (*it)->GetName() == flipName + "\t" + keyName;
            EXPECT_TRUE(listed) << "the line shows the command and its key";
            SaveWindowPng(manager->GetSafeHwnd(), Picture("shortcuts-2-line-added"));
            ClickCentre(DialogButton(*manager, "Ok"));
        },
        [&](CProgram& program) {
            EXPECT_TRUE(toolbars_walk::Shown<CShortcutManagerWnd>().empty()) << "Ok closes the window";
            manager = nullptr;
            CommandsContainer& registry = *program.App().Commands();
            // Looks in the live registry, so this shows that "Ok" applied the binding to the
            // running program; the stored XML is checked separately below.
            const Corvane::ICommandShortcut* bound =
                registry.GetShortcuts().FindTable(kDefaultTable)->Find(static_cast<int32_t>(key));
            ASSERT_NE(bound, nullptr);
            EXPECT_EQ(bound->GetCommand()->GetName(), "ImageFlip_X");
            std::string stored;
            EXPECT_TRUE(program.App().Settings().GetXML("Input/Shortcuts", stored, false));
            EXPECT_NE(stored.find("ImageFlip_X"), std::string::npos) << stored;
            // The menu item names the key.
            const std::string itemName = program.App().CommandManager()->FindItem(flipId)->GetName();
            EXPECT_NE(itemName.find(GetKeyText(key, false, false, false)), std::string::npos) << itemName;
            // Directs the next key press to the tile. The picture to compare with is taken only in
            // the next step, so any change the click itself makes to the view is already in it.
            ClickCentre(view->GetSafeHwnd());
        },
        [&](CProgram&) {
            // Must be painted before the key is injected, or there would be no unflipped picture
            // to compare with.
            before = PaintedView(*view);
            PressKey(key);
        },
        [&](CProgram& program) {
            // More than 500 differing samples, roughly 2000 pixels, are required, so a small
            // change on the tile does not pass for a flip.
            EXPECT_GT(PixelsChanged(*before, *PaintedView(*view)), 500) << "the key flips the picture";
            // The same key for another command of "Default": refused, naming the flip.
            PickShortcutsEntry(program);
        },
        [&](CProgram& program) {
            ASSERT_NE(manager = OpenManager(), nullptr);
            AddToDefault(*manager, program.App().Commands()->FindByName("ImageFlip_Y")->GetId());
        },
        [&](CProgram&) {
            ASSERT_NE(KeyBindingDialog(), nullptr);
            PressKey(key);
        },
        [&](CProgram& program) {
            // `boxes` collects over the whole run, so a size of 1 also proves that no message came
            // up during the first binding.
            ASSERT_EQ(boxes.size(), 1u) << "a message";
            const std::string flipName = program.App().CommandManager()->FindItem(flipId)->GetName();
            // The name is fetched anew because it now includes the bound key, and the message
            // quotes it in that form.
            EXPECT_EQ(boxes[0], "This keyboard combination is used for another command.\n(" + flipName + ")");
            ClickCentre(DialogButton(*manager, "Cancel"));
        },
        [&](CProgram& program) {
            EXPECT_TRUE(toolbars_walk::Shown<CShortcutManagerWnd>().empty());
            manager = nullptr;
            // The refused attempt and "Cancel" must leave the key with its first command.
            EXPECT_EQ(program.App().Commands()->GetShortcuts().FindTable(kDefaultTable)->Find(static_cast<int32_t>(key))
                          ->GetCommand()->GetName(),
                      "ImageFlip_X");
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    // What the steps wait for: the windows the program opens from its loop.
    auto managerShown = [] { return toolbars_walk::Shown<CShortcutManagerWnd>().size() == 1; };
    auto managerGone = [] { return toolbars_walk::Shown<CShortcutManagerWnd>().empty(); };
    auto keysShown = [] { return KeyBindingDialog() != nullptr; };
    auto keysGone = [] { return KeyBindingDialog() == nullptr; };
    // Entry i is the condition for step i, null where there is nothing to wait for; the two lists
    // must keep the same length and order. For example, entry 3, keysGone, holds back the step
    // that looks for the new line until the key has closed the dialog.
    s.waits = {nullptr, managerShown, keysShown, keysGone, managerGone, nullptr, nullptr,
               managerShown, keysShown, [&] { return !boxes.empty(); }, managerGone};
    SViewerHooks first;
    first.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    // Answers the refusal as soon as it appears, so no step has to deal with the box; the text is
    // kept first for the later check.
    first.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(kMbIdOk);
    };
    first.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        s.RunFrom(program, 0);
        // The viewer goes on running for the steps; the last of them posts WM_CLOSE to end it.
        return false;
    };
    SViewerRun run = RunViewer({LaunchFile("shortcuts.qvs")}, EUntil::Loaded, {}, first);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    // A failed ASSERT leaves only its own step, so this count is what shows that the sequence got
    // to its end.
    ASSERT_EQ(s.reached, int(s.steps.size()));
    // Can be checked only after the run, as the profile is handed over when the viewer exits.
    EXPECT_NE(Archive().UserProfile().find("ImageFlip_X"), std::string::npos) << "the exit posted the keys";

    // The next start takes the profile from the archive: the key flips again.
    CPostedSteps again;
    bool flipped = false;
    // These steps open no window, so they need no waits. They reuse `key` from the first run but
    // look the view up again, since the old pointer belonged to the viewer that has ended.
    again.steps = {
        [&](CProgram& program) {
            view = SampleTileView(program);
            ASSERT_NE(view, nullptr);
            const Corvane::ICommandShortcut* bound =
                program.App().Commands()->GetShortcuts().FindTable(kDefaultTable)->Find(static_cast<int32_t>(key));
            ASSERT_NE(bound, nullptr) << "the binding came back";
            EXPECT_EQ(bound->GetCommand()->GetName(), "ImageFlip_X");
            ClickCentre(view->GetSafeHwnd());
        },
        [&](CProgram&) {
            before = PaintedView(*view);
            PressKey(key);
        },
        [&](CProgram& program) {
            // Kept in a flag that starts false and is tested after the run, so the test also fails
            // if this step is never reached.
            flipped = PixelsChanged(*before, *PaintedView(*view)) > 500;
            // The tile is a child window; its root ancestor gives a picture of the whole frame.
            SaveWindowPng(GetAncestor(view->GetSafeHwnd(), GA_ROOT), Picture("shortcuts-3-after-restart"));
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        again.RunFrom(program, 0);
        return false;
    };
    run = RunViewer({LaunchFile("shortcuts2.qvs")}, EUntil::Loaded, {}, second);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(again.reached, int(again.steps.size()));
    EXPECT_TRUE(flipped) << "the key flips after the restart";
}

}  // namespace shortcut_manager_program
