// A window/level kept by name, end to end on the headless display with the
// fixture archive's sample study: the user windows the CT, runs
// "SaveWindowLevelDialog" (the Window/Level toolbar's save button), types a
// name into the name dialog and presses "Remove all" for "All Modality"; the
// toolbar's preset list (1249) shows the name chosen, another cell takes the
// preset from that list on the toolbar (two clicks) and shows it, and the next start with the stored
// profile offers it again with its values. The name dialog's rules by keys
// and clicks. A settings change reaches the views only while a study is open.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/WindowLevelNameDialog.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "app/settings/ProfileLoader.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "platform/DisplayBackend.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/LightSettingsManager.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class LightPresetProgramTest : public ArchiveProgramTest {};

constexpr const char* kName = "Wide lung";

// The names the toolbar's preset list offers now, and the chosen one.
bool ListOffers(CViewerInputs& inputs, const std::string& name, bool& chosen) {
    CTQListDataContainer& list = inputs.Lights().GetListData();
    bool found = false;
    list.ForEach([&](const IListData* item) { found = found || item->GetName() == name; });
    const IListData* selected = list.SelectionRef().IsValid() ? list.SelectionRef().Item() : nullptr;
    chosen = selected && selected->GetName() == name;
    return found;
}

int ChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2) changed += a.Shown(x, y) != b.Shown(x, y);
    return changed;
}

std::unique_ptr<tile_pixels::SViewPixels> Shown(CProgram& program, CTileView& view) {
    InputsDrain(program);
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    InputsDrain(program);
    return tile_pixels::CaptureView(view);
}

TEST_F(LightPresetProgramTest, AWindowLevelSavedByNameIsOfferedUsedByAnotherCellAndKeptForTheNextStart) {
    std::string profile, shownName;
    bool saved = false;
    double width = 0, centre = 0;
    int dialogs = 0;
    SViewerHooks hooks;
    // The name dialog as the user answers it: a name typed, "Ok".
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CWindowLevelNameDialog*>(&window);
        ASSERT_NE(dialog, nullptr) << "the save opens the name dialog, not " << window.GetTitle();
        ++dialogs;
        EXPECT_EQ(dialog->GetTitle(), "Edit WL preset");
        shownName = dialog->CurrentText(CWindowLevelNameDialog::kName);
        EXPECT_EQ(dialog->Lists().ChosenIds(), std::vector<int>{kModalityCT}) << "the CT's list is chosen first";
        // "Remove all" leaves "All Modality".
        ClickWindow(dialog->ControlWindow(CWindowLevelNameDialog::kRemoveAll));
        ClickWindow(dialog->ControlWindow(CWindowLevelNameDialog::kName));
        platform_detail::InjectText(U"Wide lung");
        RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(dialog->GetSafeHwnd(), "program_light_preset_dialog.png");
        ClickWindow(dialog->ControlWindow(1));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* ct = InputsSeriesPanel(program, true);
        CImagePanel* other = InputsSeriesPanel(program, false);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(ct && other && inputs) << "the CT and another series are hung";
        if (!ct || !other || !inputs) return true;
        InputsActivate(program, *ct);
        CTileImg* tile = inputs->CurrentTile();
        SNumericInputData* window = inputs->GetWindowValueData();
        SNumericInputData* level = inputs->GetLevelValueData();
        EXPECT_TRUE(tile && window && level);
        if (!tile || !window || !level) return true;
        window->SetValue(777, nullptr);
        level->SetValue(111, nullptr);
        InputsDrain(program);
        width = tile->GetLight().width;
        centre = tile->GetLight().centre;
        EXPECT_EQ(width, 777);

        Corvane::ICommand* command = program.App().Commands()->BuiltIn("SaveWindowLevelDialog");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        command->Run(nullptr);
        InputsDrain(program);
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(shownName, "") << "a free window has no name yet";
        bool chosen = false;
        EXPECT_TRUE(ListOffers(*inputs, kName, chosen)) << "list 1249 offers the new preset";
        EXPECT_TRUE(chosen) << "and shows it chosen";
        EXPECT_EQ(tile->GetLight().name, kName);
        std::string stored;
        program.App().Settings().GetXML("Settings/Light/Default", stored, false);
        char values[128];
        std::snprintf(values, sizeof values, "<Name>Wide lung</Name><Window>%f</Window><Level>%f</Level>", width, centre);
        EXPECT_NE(stored.find(values), std::string::npos) << stored;

        // Another cell takes it from the list.
        InputsActivate(program, *other);
        CTileImg* otherTile = inputs->CurrentTile();
        EXPECT_EQ(otherTile, other->GetFirstViewTile());
        if (!otherTile) return true;
        EXPECT_TRUE(ListOffers(*inputs, kName, chosen)) << "every modality's list offers it";
        const auto before = Shown(program, *other->GetFirstView());
        // The pick as the reader makes it: a click on the list's arrow on
        // the Window/Level toolbar, one on the preset's row.
        CTQDropList* presets = DropListOfItem(program, 1249);
        EXPECT_NE(presets, nullptr) << "the preset list shows on the Window/Level toolbar";
        if (!presets) return true;
        std::vector<std::string> rows;
        inputs->Lights().GetListData().ForEach([&](const IListData* item) { rows.push_back(item->GetName()); });
        EXPECT_TRUE(PickInDropList(program, presets, rows, kName)) << "the list offers the row and closes on the click";
        const auto after = Shown(program, *other->GetFirstView());
        if (after->shown) after->shown->SavePng("program_light_preset_other_cell.png");
        EXPECT_EQ(otherTile->GetLight().width, width);
        EXPECT_EQ(otherTile->GetLight().centre, centre);
        EXPECT_GT(ChangedPixels(*before, *after), 100) << "the other cell shows the preset";
        profile = program.App().Settings().SaveProfile();
        saved = true;
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("preset.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(saved);

    // The next start with that profile, as the archive hands it back.
    bool offered = false;
    SViewerHooks second;
    second.atStart = [&](CProgram& program) {
        program.App().SetServerProfileText(profile);
        EXPECT_EQ(program.App().LoadUserProfile(kProfileServer), 0);
    };
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* ct = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        if (!ct || !inputs) return true;
        InputsActivate(program, *ct);
        bool chosen = false;
        offered = ListOffers(*inputs, kName, chosen);
        const CLightSettingStore::SEntry* entry = program.TileHost()->Presets().Find(kModalityCT, kName);
        EXPECT_NE(entry, nullptr);
        if (entry) {
            EXPECT_EQ(entry->setting.width, width);
            EXPECT_EQ(entry->setting.centre, centre);
        }
        ResetInput();
        return true;
    };
    run = RunViewer({LaunchFile("preset2.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(offered) << "the stored preset is offered after the restart";
}

void ReplaceText(CWindowLevelNameDialog& dialog, const std::u32string& text) {
    ClickWindow(dialog.ControlWindow(CWindowLevelNameDialog::kName));
    // A click that only activates the dialog again (after a box) focuses nothing.
    dialog.FocusControl(CWindowLevelNameDialog::kName);
    InjectKey(VK_CONTROL, true);
    InjectKey('A', true);
    InjectKey('A', false);
    InjectKey(VK_CONTROL, false);
    platform_detail::InjectText(text);
}

// The name dialog as a user meets its rules: a modality added from "Add:"
// and all taken back, OK with no name, refused characters typed, a fixed
// name ("initial": an image's own range, case ignored) and a name two
// modalities hold, overwritten for all of them after one question.
TEST_F(LightPresetProgramTest, TheNameDialogsRulesAsTheUserMeetsThem) {
    std::vector<std::string> boxes;
    std::vector<int> afterAdd, afterRemoveAll;
    std::string typed;
    bool stillOpenAfterEmpty = false, stillOpenAfterFixed = false, done = false;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        const auto& ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), int(IMessageBox::IDYES)) != ids.end() ? int(IMessageBox::IDYES)
                                                                                       : ids.front());
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CWindowLevelNameDialog*>(&window);
        ASSERT_NE(dialog, nullptr);
        using D = CWindowLevelNameDialog;
        const HWND hwnd = dialog->GetSafeHwnd();
        RunDialogSteps(program, hwnd, {
            [&, dialog] {
                // MR picked from "Add:" joins CT.
                const auto& rows = dialog->Lists().Available();
                int mr = -1;
                for (size_t r = 0; r < rows.size(); ++r)
                    if (rows[r].id == kModalityMR) mr = int(r);
                dialog->ChooseListRow(D::kAdd, mr);
                afterAdd = dialog->Lists().ChosenIds();
                EXPECT_EQ(dialog->ListRows(D::kChosen), (std::vector<std::string>{"CT", "MR"}));
            },
            [&, dialog] { ClickWindow(dialog->ControlWindow(D::kRemoveAll)); },
            [&, dialog] {
                afterRemoveAll = dialog->Lists().ChosenIds();
                ClickWindow(dialog->ControlWindow(1));  // no name yet
            },
            [&, dialog] {
                stillOpenAfterEmpty = dialog->IsRunning();
                ReplaceText(*dialog, U"S*h<a>r#e~d\t");
            },
            [&, dialog] {
                typed = dialog->CurrentText(D::kName);
                RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                SaveWindowPng(dialog->GetSafeHwnd(), "program_light_preset_name_rules.png");
                ReplaceText(*dialog, U"initial");
                ClickWindow(dialog->ControlWindow(1));
            },
            [&, dialog] {
                stillOpenAfterFixed = dialog->IsRunning();
                ReplaceText(*dialog, U"Shared");
            },
            [] {
                InjectKey(VK_RETURN, true);  // Enter in the name presses OK
                InjectKey(VK_RETURN, false);
            },
        });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* ct = InputsSeriesPanel(program, true);
        EXPECT_NE(ct, nullptr);
        if (!ct) return true;
        InputsActivate(program, *ct);
        CLightSettingStore& presets = program.TileHost()->Presets();
        presets.AddOrReplace(kModalityCT, CLightSetting("Shared", 10, 20));
        presets.AddOrReplace(kModalityMR, CLightSetting("shared", 30, 40));
        Corvane::ICommand* command = program.App().Commands()->BuiltIn("SaveWindowLevelDialog");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        command->Run(nullptr);
        InputsDrain(program);
        done = true;
        EXPECT_EQ(presets.FindOwn(kModalityCT, "Shared"), nullptr) << "the CT's own went";
        EXPECT_EQ(presets.FindOwn(kModalityMR, "Shared"), nullptr) << "the MR's own went";
        const CLightSettingStore::SEntry* general = presets.FindOwn(0, "Shared");
        EXPECT_NE(general, nullptr) << "one preset for every modality";
        if (general) {
            EXPECT_NE(general->setting.width, 10);
        }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("rules.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(done);
    EXPECT_EQ(afterAdd, (std::vector<int>{kModalityCT, kModalityMR}));
    EXPECT_EQ(afterRemoveAll, std::vector<int>{0});
    EXPECT_TRUE(stillOpenAfterEmpty);
    EXPECT_EQ(typed, "Shared") << "the refused characters and the tab were not taken";
    EXPECT_TRUE(stillOpenAfterFixed);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Invalid Name.", "initial is a protected name.",
                                               "Shared is an existing name.\nOverwrite it?"}))
        << "the overwrite is asked once for both modalities";
}

// Message 40976 (a settings change) reaches the views of the open study,
// and nothing while no study is open.
TEST_F(LightPresetProgramTest, ASettingsChangeReachesTheViewsOnlyOfAnOpenStudy) {
    uint64_t beforeOpen = 1, open = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        SendMessage(program.App().MessageWindow()->Handle(), appmsg::kApplySettingsChange, 0x31, 0);
        beforeOpen = program.LastSettingsChange();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SendMessage(program.App().MessageWindow()->Handle(), appmsg::kApplySettingsChange, 0x31, 0);
        open = program.LastSettingsChange();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("change.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(beforeOpen, 0u);
    EXPECT_EQ(open, 0x31u) << "views, cells and toolbars";
}

}  // namespace
