// The layout list in the running viewer with the fixture archive's sample
// study: "Create layout" opens the name editor, the user types a name (the
// refused characters do not go in) and adds a modality; the grid's
// arrangement is kept under that name in the user's "HangingProtocol/
// Layouts" and the Hanging Protocol toolbar's drop list (1238) shows it
// chosen. A hand change of the grid makes the list show an edited copy
// "<name> *"; picking the layout in the list applies it again (the first
// cell shows what it showed before). "UpdateHangingProtocolList" publishes
// the names, and the next start with the stored profile lists the layout.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <cctype>
#include <memory>
#include <string>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/dialogs/RuleDialogs.h"
#include "settingsui/HPListPage.h"
#include "widgets/ListWnd.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/app/DialogClicks.h"
#include "app/program/ProgramHanging.h"
#include "app/settings/ProfileLoader.h"
#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "platform/DisplayBackend.h"
#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/ButtonList.h"
#include "widgets/MessageBox.h"

namespace layout_list_test {

using namespace program_test;

class LayoutListProgramTest : public ArchiveProgramTest {};

constexpr const char* kName = "Chest review";

std::string Selected(CHPManager& manager) {
    const SLayoutEntry* entry = manager.GetSelectedLayout();
    return entry ? entry->name : "(none)";
}

// The master frame as the screen shows it, repainted.
struct SFrameShot {
    RECT rect{};
    std::shared_ptr<CPixelSurface> screen;
};

SFrameShot Shown(CProgram& program) {
    InputsDrain(program);
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    InputsDrain(program);
    SFrameShot shot;
    GetWindowRect(program.Frames().MasterFrameWindow(), &shot.rect);
    shot.screen = CaptureScreen();
    return shot;
}

int DifferentPixels(const SFrameShot& a, const SFrameShot& b) {
    if (!a.screen || !b.screen || a.rect.left != b.rect.left || a.rect.top != b.rect.top ||
        a.rect.right != b.rect.right || a.rect.bottom != b.rect.bottom)
        return -1;
    int changed = 0;
    for (int y = a.rect.top; y < a.rect.bottom; y += 2)
        for (int x = a.rect.left; x < a.rect.right; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.screen->Pixel(x, y) & 0xFFFFFFu, b.screen->Pixel(x, y) & 0xFFFFFFu) > 1;
    return changed;
}

int PageCells(CProgram& program) {
    CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
    CGridPage* page = shown ? shown->GetPage(0) : nullptr;
    return page ? static_cast<int>(page->Cells().size()) : -1;
}

TEST_F(LayoutListProgramTest, ALayoutCreatedByNameIsListedReappliedFromTheListAndKeptForTheNextStart) {
    std::string profile, titleShown;
    std::vector<std::string> chosenShown, chosenAfterAdd;
    int dialogs = 0;
    bool checked = false;
    SViewerHooks hooks;
    // The name editor as the user answers it.
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CHPCreatorWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << "Create layout opens the name editor, not " << window.GetTitle();
        ++dialogs;
        titleShown = dialog->GetTitle();
        chosenShown = dialog->ListRows(CHPCreatorWnd::kChosen);
        // One more from the drop list "Add:".
        const std::vector<std::string> addable = dialog->ListRows(CHPCreatorWnd::kAdd);
        const auto nm = std::find(addable.begin(), addable.end(), "NM");
        std::string all;
        for (const std::string& row : addable) all += row + ",";
        for (const std::string& row : chosenShown) all += "|" + row;
        ASSERT_NE(nm, addable.end()) << all;
        dialog->ChooseListRow(CHPCreatorWnd::kAdd, static_cast<int>(nm - addable.begin()));
        chosenAfterAdd = dialog->ListRows(CHPCreatorWnd::kChosen);
        ClickWindow(dialog->ControlWindow(CHPCreatorWnd::kName));
        // The refused characters do not go in: the layout is "Chest review".
        platform_detail::InjectText(U"Chest# rev;iew*");
        RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(dialog->GetSafeHwnd(), "program_layout_name_editor.png");
        ClickWindow(dialog->ControlWindow(1));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CHangingProtocols& protocols = program.Protocols()->Protocols();
        CHPManager& manager = protocols.Manager();
        CTQDropList* drop = LayoutDropList(program);
        EXPECT_NE(drop, nullptr) << "the Hanging Protocol toolbar shows the layout list";
        EXPECT_TRUE(manager.IsListed("~ Smart Grid")) << "the built-in layouts are listed";
        const int cells = PageCells(program);

        Corvane::ICommand* create = program.App().Commands()->BuiltIn("CreateLayout");
        EXPECT_NE(create, nullptr);
        if (!create) return true;
        create->Run(nullptr);
        InputsDrain(program);
        EXPECT_EQ(dialogs, 1);
        const std::optional<size_t> at = manager.Find(kName);
        EXPECT_TRUE(at.has_value()) << "the layout is added under the name typed";
        if (!at) return true;
        const SLayoutEntry& entry = manager.Entries()[*at];
        EXPECT_FALSE(entry.state.empty());
        EXPECT_NE(std::find(entry.modalities.begin(), entry.modalities.end(), "NM"), entry.modalities.end());
        std::string stored;
        program.App().Settings().GetXML("HangingProtocol/Layouts", stored, false);
        EXPECT_NE(stored.find(std::string("<Name>") + kName + "</Name>"), std::string::npos) << stored;
        EXPECT_EQ(protocols.currentLayout, kName);
        EXPECT_EQ(Selected(manager), kName);
        if (drop) {
            EXPECT_EQ(drop->GetText(), kName) << "the drop list shows it chosen";
        }
        const SFrameShot created = Shown(program);
        SaveScreenPng("program_layout_list_created.png");

        // The user makes the page one cell: an edited copy is listed.
        if (Corvane::ICommand* grid = program.App().Commands()->BuiltIn("SetGridMode"))
            grid->Run(new Corvane::CCD_Data<Corvane::SGridModeData>(Corvane::SGridModeData{1, 1, 1}));
        InputsDrain(program);
        EXPECT_EQ(PageCells(program), 1);
        const SFrameShot changed = Shown(program);
        EXPECT_EQ(Selected(manager), std::string(kName) + " *");
        EXPECT_TRUE(manager.IsListed(std::string(kName) + " *"));

        // The user picks the layout in the list: it is applied again.
        STQListItemPtr row(&manager.List(), STQListItemPtr::At::Head);
        EXPECT_TRUE(manager.List().FindIf(row, [](const IListData* r) { return r->GetName() == kName; }));
        if (row.IsValid()) manager.List().Select(row);
        InputsDrain(program);
        EXPECT_EQ(protocols.currentLayout, kName);
        EXPECT_EQ(PageCells(program), cells);
        EXPECT_FALSE(manager.IsListed(std::string(kName) + " *")) << "the copy goes when the selection moves";
        const SFrameShot reapplied = Shown(program);
        SaveScreenPng("program_layout_list_reapplied.png");
        // The frame shows what it showed when the layout was made (small
        // differences: the load progress and panel text the study updates).
        const int back = DifferentPixels(created, reapplied), away = DifferentPixels(created, changed);
        EXPECT_GE(back, 0);
        EXPECT_GT(away, 10000) << "the one-cell page looks different";
        EXPECT_LT(back * 10, away) << back << " pixels differ from the layout made, " << away << " in one cell";

        // The names the settings window's drop list offers.
        if (Corvane::ICommand* update = program.App().Commands()->BuiltIn("UpdateHangingProtocolList")) update->Run(nullptr);
        std::u16string published;
        program.App().Settings().GetStringW("Local/HangingProtocol/List", published, false);
        EXPECT_NE(published.find(u";Chest review;"), std::u16string::npos);
        EXPECT_NE(published.find(u";0;~ Smart Grid;"), std::u16string::npos);
        profile = program.App().Settings().SaveProfile();
        checked = true;
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("layouts.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(checked);
    EXPECT_EQ(titleShown, "Edit Layout");
    EXPECT_FALSE(chosenShown.empty());
    EXPECT_NE(std::find(chosenShown.begin(), chosenShown.end(), "CT"), chosenShown.end())
        << "the modalities of the series shown";
    std::vector<std::string> expected = chosenShown;
    expected.push_back("NM");
    EXPECT_EQ(chosenAfterAdd, expected) << "added at the end";

    // The next start with that profile, as the archive hands it back.
    bool listed = false;
    SViewerHooks second;
    second.atStart = [&](CProgram& program) {
        program.App().SetServerProfileText(profile);
        EXPECT_EQ(program.App().LoadUserProfile(kProfileServer), 0);
    };
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        listed = program.Protocols()->Protocols().Manager().IsListed(kName);
        return true;
    };
    run = RunViewer({LaunchFile("layouts2.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(listed) << "the stored layout is listed after the restart";
}

// "HP rule editor": the rule list opens, "New rule" opens the editor, the
// rule typed is stored at once in "HangingProtocol/Rules" and is the first
// the layout choice tries.
TEST_F(LayoutListProgramTest, ARuleMadeInTheRuleEditorIsStoredAndTriedFirst) {
    std::vector<std::string> titles, listedAfter;
    std::string stored, chosen;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        titles.push_back(window.GetTitle());
        if (auto* editor = dynamic_cast<CRuleEditor*>(&window)) {
            ClickWindow(editor->ControlWindow(CRuleEditor::kName));
            platform_detail::InjectText(U"  CT first ");
            editor->ShowText(CRuleEditor::kCondition, "$mod=\"ct\"");
            const std::vector<std::string> layouts = editor->ListRows(CRuleEditor::kLayout);
            const auto grid = std::find(layouts.begin(), layouts.end(), "~ Smart Grid");
            EXPECT_NE(grid, layouts.end());
            editor->ChooseListRow(CRuleEditor::kLayout, static_cast<int>(grid - layouts.begin()));
            ClickWindow(editor->ControlWindow(1));
            return;
        }
        auto* list = dynamic_cast<CRulesList*>(&window);
        ASSERT_NE(list, nullptr) << window.GetTitle();
        // The button's work: the editor runs inside it, the list goes on after it.
        list->NewRule();
        listedAfter = list->ListRows(CRulesList::kList);
        RedrawWindow(list->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(list->GetSafeHwnd(), "program_rules_list.png");
        ClickWindow(list->ControlWindow(2));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        Corvane::ICommand* show = program.App().Commands()->BuiltIn("ShowHPRuleEditor");
        EXPECT_NE(show, nullptr);
        if (!show) return true;
        show->Run(nullptr);
        InputsDrain(program);
        program.App().Settings().GetString("HangingProtocol/Rules", stored, false);
        if (const CComposedRule* first = program.Protocols()->Protocols().Rules().RuleAt(0)) chosen = first->layout;
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("rules.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(titles, (std::vector<std::string>{" Rules", " Rule editor"}));
    ASSERT_FALSE(listedAfter.empty());
    EXPECT_EQ(listedAfter.front(), "CT first") << "the new rule comes first, its name trimmed";
    EXPECT_NE(stored.find("8 CT first"), std::string::npos) << stored;
    EXPECT_NE(stored.find("$mod=\"ct\""), std::string::npos) << stored;
    EXPECT_EQ(chosen, "~ Smart Grid") << "the new rule is the first the choice tries";
}

// Tools -> "Options ...": the settings window, its page "Hanging Protocol/
// Layouts" and there the layout list. The user hides the delivered
// "~ Smart Grid" and deletes a layout of their own; the toolbar's drop list
// offers neither any more, and the user's layer of "HangingProtocol/Layouts"
// keeps the hidden mark and no longer the deleted layout.
TEST_F(LayoutListProgramTest, TheLayoutListPageHidesADefaultAndDeletesTheUsersOwnForTheToolbarAndTheProfile) {
    using Page = CHPManagerSettingsPage;
    constexpr const char* kGrid = "~ Smart Grid";
    constexpr const char* kMine = "Mine to delete";
    std::vector<std::string> rows;
    std::string onGrid, afterHide, onMine, stored, dropText;
    bool listedBefore = false, gridListed = true, mineListed = true, mineKept = true, ran = false;
    CSettingsManagerWnd* settings = nullptr;
    bool settingsClosed = false;
    // The layout list the shown page holds, and its controls.
    auto layouts = [&]() -> Page* {
        if (!settings || !settings->View()) return nullptr;
        for (const auto& bound : settings->View()->Bound())
            if (bound.layouts) return bound.layouts;
        return nullptr;
    };
    auto rowOf = [&](const std::string& name) {
        const std::vector<std::string> lines = layouts() ? layouts()->Lines() : std::vector<std::string>{};
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(name + "\t", 0) == 0) return static_cast<int>(i);
        return -1;
    };
    // What the page's buttons show: "1" works, "0" grey.
    auto buttons = [&] {
        std::string out;
        for (const auto& bound : settings->View()->Bound())
            if (bound.layouts)
                for (SInputData<int32_t>* button : bound.layoutButtons) out += button->IsEnabled() ? "1" : "0";
        return out;
    };
    auto clickAt = [](HWND widget) {
        RECT r{};
        GetWindowRect(widget, &r);
        dialog_test::Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    auto clickLine = [&](int line) {
        CTQListWnd* list = nullptr;
        for (const auto& control : settings->View()->Controls())
            if (control->kind == EUIControlKind::List) list = dynamic_cast<CTQListWnd*>(control->widget);
        ASSERT_NE(list, nullptr);
        ASSERT_GE(line, 0);
        RECT r{};
        GetWindowRect(list->GetSafeHwnd(), &r);
        dialog_test::Click(POINT{r.left + 40, r.top + 2 * list->Border() + line * list->RowHeight() + list->RowHeight() / 2});
    };
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* opened = dynamic_cast<CSettingsManagerWnd*>(&window);
        ASSERT_NE(opened, nullptr) << "Options opens the settings window, not " << window.GetTitle();
        // The page "Layouts" of "Hanging Protocol" holds the layout list itself.
        settings = opened;
        STQListItemPtr at(&opened->Visible(), STQListItemPtr::At::First);
        ASSERT_TRUE(at.FindIf([](const IListData* row) { return row->GetName() == "Hanging Protocol"; }, false));
        ASSERT_TRUE(at.EnterGroup());
        while (at.IsValid() && at.Item()->GetName() != "Layouts") at.MoveNext(false);
        ASSERT_TRUE(at.IsValid()) << "the page Layouts";
        opened->Visible().Select(at);
        program.Post([&, opened] {
            ASSERT_EQ(opened->Page().Shown() ? opened->Page().Shown()->m_name : "", "Layouts");
            ASSERT_NE(layouts(), nullptr) << "the page's layout list";
            rows = layouts()->Lines();
            clickLine(rowOf(kGrid));
            program.Post([&] {
                onGrid = buttons();
                clickAt(customize_steps::DialogButton(*settings->View(), "Hide default"));
                program.Post([&] {
                    afterHide = buttons();
                    clickLine(rowOf(kMine));
                    program.Post([&] {
                        onMine = buttons();
                        RedrawWindow(settings->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                        SaveWindowPng(settings->GetSafeHwnd(), "program_layout_list_page.png");
                        clickAt(customize_steps::DialogButton(*settings->View(), "Delete"));
                        // Then OK of the settings window.
                        program.Post([&] {
                            HWND ok = customize_steps::DialogButton(*settings, "OK");
                            ASSERT_NE(ok, nullptr);
                            clickAt(ok);
                            settingsClosed = true;
                        });
                    });
                });
            });
        });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CHPManager& manager = program.Protocols()->Protocols().Manager();
        std::string text;
        program.Frames().Collection().GetLayoutText(text, 0);
        EXPECT_TRUE(program.Protocols()->AddLayout(kMine, {}, text));
        listedBefore = manager.IsListed(kGrid) && manager.IsListed(kMine);
        Corvane::ICommand* options = program.App().Commands()->BuiltIn("ShowCustomizeSettings");
        EXPECT_NE(options, nullptr);
        if (!options) return true;
        EXPECT_EQ(options->GetDisableCount(), 0) << "Options is no longer held";
        options->Run(nullptr);
        InputsDrain(program);
        ran = true;
        gridListed = manager.IsListed(kGrid);
        mineListed = manager.IsListed(kMine);
        mineKept = manager.Find(kMine).has_value();
        if (CTQDropList* drop = LayoutDropList(program)) dropText = drop->GetText();
        program.App().Settings().GetXML("HangingProtocol/Layouts", stored, false);
        SaveScreenPng("program_layout_list_page_after.png");
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("listpage.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(settingsClosed) << "the settings window was open and its OK clicked";
    EXPECT_TRUE(listedBefore);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::string(kGrid) + "\tAll Modality\tDefault"), rows.end())
        << (rows.empty() ? "" : rows.front());
    EXPECT_EQ(onGrid, "0010");
    EXPECT_EQ(afterHide, "0001");
    EXPECT_EQ(onMine, "1100");
    EXPECT_FALSE(gridListed) << "the drop list no longer offers the hidden layout";
    EXPECT_FALSE(mineListed);
    EXPECT_FALSE(mineKept);
    EXPECT_NE(dropText, kGrid);
    EXPECT_NE(stored.find("<Name>~ Smart Grid</Name><Hidden"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(kMine), std::string::npos) << stored;
}

// Layouts named "#..." stand for one document only: a profile that still
// carries some (as a list another viewer wrote back would) lists them at
// the start, and once the sample study has finished loading the drop list
// offers the others and none of them.
TEST_F(LayoutListProgramTest, TemporaryLayoutsLeaveTheListWhenTheStudyHasFinishedLoading) {
    constexpr const char* kTemporary = "#States of the last study";
    constexpr const char* kKept = "Kept review";
    bool listedAtStart = false, keptAtStart = false, listedLoaded = true, keptLoaded = false;
    std::vector<std::string> rowsLoaded;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        // The archive's copy of the user's profile, applied as sign-in applies it.
        CQVApp& app = program.App();
        app.Settings().SetXML("HangingProtocol/Layouts",
                              std::string("<HPs><HP><Name>") + kTemporary + "</Name><State>(5 ())</State></HP><HP><Name>" +
                                  kKept + "</Name><State>(5 ())</State></HP></HPs>",
                              false);
        app.SetServerProfileText(app.Settings().SaveProfile());
        EXPECT_EQ(app.LoadUserProfile(kProfileServer), 0);
        CHPManager& manager = program.Protocols()->Protocols().Manager();
        listedAtStart = manager.IsListed(kTemporary);
        keptAtStart = manager.IsListed(kKept);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CHPManager& manager = program.Protocols()->Protocols().Manager();
        listedLoaded = manager.IsListed(kTemporary) || manager.Find(kTemporary).has_value();
        keptLoaded = manager.IsListed(kKept);
        rowsLoaded = manager.RowTexts();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("temporary.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(listedAtStart);
    EXPECT_TRUE(keptAtStart);
    EXPECT_FALSE(listedLoaded);
    EXPECT_TRUE(keptLoaded);
    for (const std::string& row : rowsLoaded) EXPECT_NE(row.rfind('#', 0), 0u) << row;
}

// The reader picks a layout from the list for one study; the next study
// opened, for which no rule and no default names a layout, is hung by the
// default hanging, and the list shows no layout chosen, as at the first
// open, not the one picked for the study before (learning is off, so the
// pick is not learned either).
TEST_F(LayoutListProgramTest, TheNextStudyStartsWithTheListShowingNoLayoutPickedForTheOneBefore) {
    int loads = 0;
    std::string atFirstLoad, picked, atSecondLoad, currentAtSecond, dropAtSecond;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        program.App().Settings().SetInt("HangingProtocol/HangingProtocolLearning", 0, false);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CHangingProtocols& protocols = program.Protocols()->Protocols();
        CHPManager& manager = protocols.Manager();
        if (++loads == 1) {
            ResetInput();
            atFirstLoad = Selected(manager);
            for (const std::string& row : manager.RowTexts())
                if (row.rfind("~ ", 0) == 0 && row != atFirstLoad) {
                    picked = row;
                    break;
                }
            EXPECT_FALSE(picked.empty()) << "a built-in layout is listed";
            EXPECT_TRUE(PickLayoutInDropList(program, picked));
            EXPECT_EQ(Selected(manager), picked);
            ResetInput();
            program.Documents().Manager().OnExecuteDDECommand("[open(\"" + LaunchFile("next.qvs") + "\")]", {});
            return false;
        }
        atSecondLoad = Selected(manager);
        currentAtSecond = protocols.currentLayout;
        if (CTQDropList* drop = LayoutDropList(program)) dropAtSecond = drop->GetText();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(loads, 2) << "both studies were opened";
    EXPECT_NE(atSecondLoad, picked);
    EXPECT_EQ(atSecondLoad, atFirstLoad);
    EXPECT_NE(currentAtSecond, picked);
    EXPECT_NE(dropAtSecond, picked);
}

// Layout > "Reset HP rules" with a study open: a plain yes/no question, "Are
// you sure?" under "Delete all learned rules". "No" keeps every learned rule;
// "Yes" deletes them all, of every modality, and stores the empty list.
TEST_F(LayoutListProgramTest, TheMenusResetAsksYesOrNoAndYesDeletesEveryLearnedRule) {
    std::vector<int> answers{kMbIdNo, kMbIdYes};
    std::vector<std::pair<std::string, std::string>> questions;
    std::vector<int> pictures;
    std::string storedAfterNo, storedAfterYes;
    std::vector<std::string> leftAfterNo, leftAfterYes;
    bool ran = false;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.emplace_back(box.GetTitle(), box.GetText());
        pictures.push_back(box.PictureId());
        EXPECT_EQ(box.ButtonIds(), (std::vector<int>{kMbIdYes, kMbIdNo})) << "yes or no, nothing else";
        const int answer = answers.empty() ? box.ButtonIds().back() : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        box.OnButton(answer);
    };
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        ADD_FAILURE() << "the menu's reset opens no dialog: " << window.GetTitle();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CCompRuleCollection& rules = program.Protocols()->Protocols().Rules();
        rules.InsertFirst(std::make_unique<CComposedRule>(&rules, "1", "$mod=\"ct\"", "~ Smart Grid"));
        rules.InsertFirst(std::make_unique<CComposedRule>(&rules, "2", "$mod=\"mr\"", "~ Smart Grid"));
        rules.Save(program.App().Settings());
        CHeadlessHand hand(program);
        const HWND master = program.Frames().MasterFrameWindow();
        auto names = [&] {
            std::vector<std::string> all;
            for (const auto& rule : rules.Rules()) all.push_back(rule->name);
            return all;
        };
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, 11011, 1577)) << "Layout > Reset HP rules";
        InputsDrain(program);
        leftAfterNo = names();
        program.App().Settings().GetString("HangingProtocol/Rules", storedAfterNo, false);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, 11011, 1577)) << "Layout > Reset HP rules";
        InputsDrain(program);
        leftAfterYes = names();
        program.App().Settings().GetString("HangingProtocol/Rules", storedAfterYes, false);
        ran = true;
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("reset.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(ran);
    ASSERT_EQ(questions.size(), 2u) << run.AllMessages();
    for (size_t i = 0; i < questions.size(); ++i) {
        EXPECT_EQ(questions[i].first, "Delete all learned rules");
        EXPECT_EQ(questions[i].second, "Are you sure?");
        EXPECT_EQ(pictures[i], CTQMessageBox::PictureOf(kMbYesNo | kMbIconQuestion)) << "a question";
    }
    EXPECT_EQ(leftAfterNo, (std::vector<std::string>{"2", "1"})) << "\"No\" keeps them";
    EXPECT_NE(storedAfterNo.find("$mod=\"mr\""), std::string::npos) << storedAfterNo;
    EXPECT_TRUE(leftAfterYes.empty()) << "\"Yes\" deletes every learned rule";
    EXPECT_EQ(storedAfterYes.find("$mod=\"ct\""), std::string::npos) << storedAfterYes;
    EXPECT_EQ(storedAfterYes.find("$mod=\"mr\""), std::string::npos) << storedAfterYes;
}

}  // namespace layout_list_test
