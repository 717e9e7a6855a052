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

#include <string>

#include "app/dialogs/HPNameEditorDialog.h"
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
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/ButtonList.h"

namespace layout_list_test {

using namespace program_test;

class LayoutListProgramTest : public ArchiveProgramTest {};

constexpr const char* kName = "Chest review";

void ClickWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    dialog_test::Click(dialog_test::Centre(r));
}

// The toolbar's layout drop list on the master frame, or null.
CTQDropList* LayoutDropList(CProgram& program) {
    CTQDropList* found = nullptr;
    EnumChildWindows(program.Frames().MasterFrameWindow(), [&](HWND child) {
        auto* drop = dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(child));
        if (drop && drop->GetId() == 1238 && IsWindowVisible(child)) found = drop;
        return found ? FALSE : TRUE;
    });
    return found;
}

std::string Selected(CHPManager& manager) {
    const SLayoutEntry* entry = manager.GetSelectedLayout();
    return entry ? entry->name : "(none)";
}

// The first cell's view, repainted.
CTileView* FirstView(CProgram& program) {
    CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
    CGridPage* page = shown ? shown->GetPage(0) : nullptr;
    if (!page || page->Cells().empty()) return nullptr;
    auto* content = dynamic_cast<CImageCellPanel*>(page->Cells().front()->GetContent());
    return content ? content->Panel().GetFirstView() : nullptr;
}

std::unique_ptr<tile_pixels::SViewPixels> Shown(CProgram& program) {
    InputsDrain(program);
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    InputsDrain(program);
    CTileView* view = FirstView(program);
    return view ? tile_pixels::CaptureView(*view) : nullptr;
}

int DifferentPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    if (a.screen.right - a.screen.left != b.screen.right - b.screen.left ||
        a.screen.bottom - a.screen.top != b.screen.bottom - b.screen.top)
        return -1;
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 1;
    return changed;
}

int PageCells(CProgram& program) {
    CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
    CGridPage* page = shown ? shown->GetPage(0) : nullptr;
    return page ? static_cast<int>(page->Cells().size()) : -1;
}

TEST_F(LayoutListProgramTest, ALayoutCreatedByNameIsListedReappliedFromTheListAndKeptForTheNextStart) {
    std::string profile, titleShown, typed;
    std::vector<std::string> chosenShown, chosenAfterAdd;
    int dialogs = 0;
    bool checked = false;
    SViewerHooks hooks;
    // The name editor as the user answers it.
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CHPNameEditorDialog*>(&window);
        ASSERT_NE(dialog, nullptr) << "Create layout opens the name editor, not " << window.GetTitle();
        ++dialogs;
        titleShown = dialog->GetTitle();
        chosenShown = dialog->ListRows(CHPNameEditorDialog::kChosen);
        // One more from the drop list "Add:".
        const std::vector<std::string> addable = dialog->ListRows(CHPNameEditorDialog::kAdd);
        const auto nm = std::find(addable.begin(), addable.end(), "NM");
        std::string all;
        for (const std::string& row : addable) all += row + ",";
        for (const std::string& row : chosenShown) all += "|" + row;
        ASSERT_NE(X()) << all;
        dialog->ChooseListRow(CHPNameEditorDialog::kAdd, static_cast<int>(nm - addable.begin()));
        chosenAfterAdd = dialog->ListRows(CHPNameEditorDialog::kChosen);
        ClickWindow(dialog->ControlWindow(CHPNameEditorDialog::kName));
        platform_detail::InjectText(U"Chest# rev;iew*");
        typed = dialog->CurrentText(CHPNameEditorDialog::kName);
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
        const auto before = Shown(program);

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
        SaveScreenPng("program_layout_list_created.png");

        // The user makes the page one cell: an edited copy is listed.
        if (Corvane::ICommand* grid = program.App().Commands()->BuiltIn("SetGridMode"))
            grid->Run(new Corvane::CCD_Data<Corvane::SGridModeData>(Corvane::SGridModeData{1, 1, 1}));
        InputsDrain(program);
        EXPECT_EQ(PageCells(program), 1);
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
        const auto after = Shown(program);
        SaveScreenPng("program_layout_list_reapplied.png");
        EXPECT_TRUE(before && after);
        if (before && after) {
            EXPECT_EQ(DifferentPixels(*before, *after), 0) << "the first cell shows what it showed";
        }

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
    EXPECT_EQ(typed, kName) << "the refused characters do not go in";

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

}  // namespace layout_list_test
