// The application's command map in the running viewer: frame command ids
// that a partner program sends ("{masterfrm n}"), that reach a card frame or
// that are posted to the message window end in the map, or, as command
// numbers, in the registry; what they change shows in the state and in the
// pixels of the sample study's CT.

#include <string>
#include <vector>

#include <cstdio>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "app/frames/FrameToolbars.h"
#include "app/frames/MainFrame.h"
#include "app/frames/PanelFrames.h"
#include "app/settings/ViewerSettings.h"
#include "app/shell/QVApp.h"
#include "commands/ImageCommands.h"
#include "platform/Registry.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Button.h"
#include "widgets/ToolbarTip.h"
#include "viewport/ImagePanelHost.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "commands/AppCommandMap.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "settings/ModalityTable.h"
#include "tests/program/CtRulerSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace app_command_map_program {

using namespace program_test;

constexpr UINT kCommandMessage = 0x0111;  // WM_COMMAND

class AppCommandMapProgramTest : public ArchiveProgramTest {};

void Partner(CProgram& program, uint32_t id) {
    program.App().HandleExternalCommand("{masterfrm " + std::to_string(id) + "}");
    DrainQueue();
}

int32_t Variable(CProgram& program, int32_t id) {
    CTQSystemItem* variable = program.App().CommandManager()->GetVariable(id);
    return variable ? variable->GetValue() : -99;
}

// A partner's frame command turns the CT, the one after it turns it back;
// the command number of "ImageFlip_X" reaches the registry the same way.
TEST_F(AppCommandMapProgramTest, APartnersFrameCommandsTurnTheActiveImage) {
    CheckWhenLoaded("map-turn.qvs", [](CProgram& program, int& checked) {
        CTileView* view = ActivateCtCell(program);
        ASSERT_NE(view, nullptr);
        const std::vector<uint32_t> before = Pixels(*view);
        Partner(program, 1072);  // "Rotate image right"
        const std::vector<uint32_t> turned = Pixels(*view);
        EXPECT_NE(turned, before) << "the rotation shows";
        Partner(program, 1073);  // "Rotate image left"
        EXPECT_EQ(Pixels(*view), before) << "and the opposite one undoes it";
        Partner(program, 962);  // the number of "ImageFlip_X"
        const std::vector<uint32_t> flipped = Pixels(*view);
        EXPECT_NE(flipped, before);
        Partner(program, 1070);  // "Flip image horizontally"
        EXPECT_EQ(Pixels(*view), before);
        ++checked;
    });
}

// The patient folder by 33015 from the master frame, a card frame and the
// message window; the all-images localizer mode by its show, hide and cycle
// ids; every step as the map's rules say.
TEST_F(AppCommandMapProgramTest, FrameCommandsShowTheFolderAndSetTheLocalizerMode) {
    CheckWhenLoaded("map-folder.qvs", [](CProgram& program, int& checked) {
        CAppShell* shell = program.Frames().Shell();
        ASSERT_NE(shell, nullptr);
        const HWND folder = shell->Panels().PatientFolder().hwnd;
        const HWND info = shell->Panels().Info().hwnd;
        ASSERT_TRUE(folder && info);
        ASSERT_FALSE(IsWindowVisible(folder));
        Partner(program, 33015);
        EXPECT_TRUE(IsWindowVisible(folder));
        SendMessage(info, kCommandMessage, 33015, 0);
        EXPECT_FALSE(IsWindowVisible(folder)) << "a card frame hands the id on";
        PostMessage(program.App().MessageWindow()->Handle(), kCommandMessage, 33015, 0);
        DrainQueue();
        EXPECT_TRUE(IsWindowVisible(folder)) << "so does the message window";
        Partner(program, 33015);
        EXPECT_FALSE(IsWindowVisible(folder));

        // From the default mode: 32822 show all, again: default; 32823 hide
        // all; 32820 cycles.
        program.App().Commands()->FindByName("SetShowHideAllLocalizer")->Run(new Corvane::CCD_Data<int32_t>(0));
        ASSERT_EQ(Variable(program, kAppMapAllLocalizerList), 0);
        std::vector<int32_t> modes;
        for (uint32_t id : {32822u, 32822u, 32823u, 32820u, 32820u, 32823u}) {
            Partner(program, id);
            modes.push_back(Variable(program, kAppMapAllLocalizerList));
        }
        EXPECT_EQ(modes, (std::vector<int32_t>{1, 0, 2, 0, 1, 2}));
        Partner(program, 32823);
        EXPECT_EQ(Variable(program, kAppMapAllLocalizerList), 0);
        ++checked;
    });
}

}  // namespace app_command_map_program

namespace app_command_map_program {

int SettingOf(CProgram& program, const char* key, int fallback) {
    int32_t value = fallback;
    program.App().Settings().GetInt(key, value, false);
    return value;
}

bool TopMost(HWND window) { return (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

constexpr const char* kSpecialKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Special";

class AppCommandBodiesProgramTest : public AppCommandMapProgramTest {
public:
    void SetUp() override { CRegistryStore::Default().DeleteValue(kSpecialKey, "UseProxy"); }
    void TearDown() override { CRegistryStore::Default().DeleteValue(kSpecialKey, "UseProxy"); }
};

// The proxy switch reaches the profile; automatic splitting turns over for
// the current modality as the per-modality rule says; tool tips reach every
// main frame's toolbars. Each command twice, back where it began.
TEST_F(AppCommandBodiesProgramTest, SwitchCommandsTurnOverTheProxyAutomaticSplittingAndToolTips) {
    CheckWhenLoaded("map-switches.qvs", [](CProgram& program, int& checked) {
        CQVApp& app = program.App();
        // 32971, acting even in dictation mode.
        const bool proxy = app.Special().useProxy;
        app.Focus().SetDictationOnly(true);
        Partner(program, 32971);
        app.Focus().SetDictationOnly(false);
        EXPECT_EQ(app.Special().useProxy, !proxy);
        uint32_t stored = 7;
        EXPECT_TRUE(CRegistryStore::Default().ReadDword(kSpecialKey, "UseProxy", stored));
        EXPECT_EQ(stored, proxy ? 0u : 1u) << "a later save reads the switch back from the profile";
        Partner(program, 32971);
        EXPECT_EQ(app.Special().useProxy, proxy);

        // 32904 on the current modality: its own entry follows the general
        // one (-1) while that holds the new value, and becomes its own otherwise.
        CViewerSettings& viewer = app.Viewer();
        const int current = viewer.CurrentModality();
        if (current == 0) viewer.MakeCurrent(kModalityCT);
        const int m = viewer.CurrentModality();
        ASSERT_GT(m, 0);
        const int32_t general = viewer.Value(kVkAutoSplitGroups, 0), own = viewer.Value(kVkAutoSplitGroups, m);
        const bool split = viewer.CurrentAutoSplit();
        viewer.Value(kVkAutoSplitGroups, 0) = split ? 0 : 1;
        viewer.Value(kVkAutoSplitGroups, m) = -1;
        Partner(program, 32904);
        EXPECT_EQ(viewer.CurrentAutoSplit(), !split);
        EXPECT_EQ(viewer.Value(kVkAutoSplitGroups, m), -1) << "the general entry already holds the new value";
        Partner(program, 32904);
        EXPECT_EQ(viewer.CurrentAutoSplit(), split);
        EXPECT_EQ(viewer.Value(kVkAutoSplitGroups, m), split ? 1 : 0) << "now the modality has its own value";
        viewer.Value(kVkAutoSplitGroups, 0) = general;
        viewer.Value(kVkAutoSplitGroups, m) = own;
        viewer.MakeCurrent(current);

        // 32876: every main frame's toolbars stop and start showing tips.
        std::vector<CFrameToolbarManager*> toolbars;
        for (HWND frame : program.Frames().MainFrameWindows())
            if (auto* main = dynamic_cast<CQVMainFrm*>(CWindowObject::FromHandle(frame)))
                if (auto* manager = dynamic_cast<CFrameToolbarManager*>(main->Toolbars())) toolbars.push_back(manager);
        ASSERT_FALSE(toolbars.empty());
        const int tips = SettingOf(program, "Frame/ToolTips", 1);
        ASSERT_EQ(tips, 1);
        // The pointer over a button of the Standard toolbar,
        // after it left the toolbars: whether a tip comes up.
        CTQButton* button = nullptr;
        for (int32_t item : {973, 974, 975, 952})
            if (!button) button = toolbars_walk::ButtonOfItem(program.Frames().MasterFrameWindow(), item);
        CTileView* ctView = ActivateCtCell(program);
        ASSERT_NE(ctView, nullptr);
        ASSERT_NE(button, nullptr) << toolbars_walk::ButtonsIn(program.Frames().MasterFrameWindow()).size();
        CHeadlessHand hand(program);
        auto tipOnHover = [&] {
            hand.Move(toolbars_walk::Centre(ctView->GetSafeHwnd()));
            EXPECT_TRUE(PumpUntil(program, [] { return toolbars_walk::Shown<CTQToolbarTip>().empty(); }));
            hand.Move(toolbars_walk::Centre(button->GetSafeHwnd()));
            return !toolbars_walk::Shown<CTQToolbarTip>().empty();
        };
        EXPECT_TRUE(tipOnHover()) << "tips show at first";
        for (int round = 1; round <= 2; ++round) {
            Partner(program, 32876);
            const bool on = round == 2;
            EXPECT_EQ(SettingOf(program, "Frame/ToolTips", -1), on ? 1 : 0) << round;
            for (CFrameToolbarManager* each : toolbars) EXPECT_EQ(each->CanShowTips(), on) << round;
            EXPECT_EQ(tipOnHover(), on) << round;
        }
        hand.Move(toolbars_walk::Centre(ctView->GetSafeHwnd()));
        EXPECT_TRUE(PumpUntil(program, [] { return toolbars_walk::Shown<CTQToolbarTip>().empty(); }));
        ++checked;
    });
}

// 32975 rewrites a ruler's length in centimetres and back, on the screen as
// in its text; 33021 shows a calibration ruler while the other annotations
// are hidden, and hides it again; in the calibration mode it ends the mode.
TEST_F(AppCommandBodiesProgramTest, CentimetresAndCalibrationRulersChangeWhatTheCtShows) {
    CheckWhenLoaded("map-rulers.qvs", [](CProgram& program, int& checked) {
        SCtTile ct = CtTile(program);
        ASSERT_TRUE(ct.view && ct.tile && ct.set);
        const int cm = SettingOf(program, "Settings/MeasureCM", 0);
        ASSERT_EQ(cm, 0);
        CAnnotation* ruler = AddLine(*ct.set, kAnnRuler, POINT{40, 60}, POINT{200, 60});
        ASSERT_NE(ruler, nullptr);
        ct.tile->InvalidateWindow();
        const std::vector<uint32_t> inMm = Pixels(*ct.view);
        const auto [mm, mmUnit] = ValueAndUnit(ruler->ValueText());
        EXPECT_EQ(mmUnit, "mm") << ruler->ValueText();
        EXPECT_GT(mm, 0.0);
        Partner(program, 32975);
        EXPECT_EQ(SettingOf(program, "Settings/MeasureCM", 0), 1);
        const auto [centimetres, cmUnit] = ValueAndUnit(ruler->ValueText());
        EXPECT_EQ(cmUnit, "cm") << ruler->ValueText() << ": the text is made again at once";
        EXPECT_NEAR(centimetres * 10, mm, 0.06);
        EXPECT_NE(Pixels(*ct.view), inMm) << "the label shows the new unit";
        if (const char* folder = std::getenv("QV_TEST_PICTURES")) {
            PaintedView(*ct.view)->shown->SavePng(std::string(folder) + "/ruler-in-centimetres.png");
        }
        Partner(program, 32975);
        EXPECT_EQ(ValueAndUnit(ruler->ValueText()).second, "mm");
        EXPECT_EQ(Pixels(*ct.view), inMm);
        ct.set->RemoveAnnotation(ruler);

        // A calibration ruler under hidden annotations.
        program.App().Commands()->FindByName("SetShowAnnotation")->Run(new Corvane::CCD_Data<int32_t>(0));
        const std::vector<uint32_t> plain = Pixels(*ct.view);
        ASSERT_NE(AddLine(*ct.set, kAnnCalibration, POINT{40, 200}, POINT{200, 200}), nullptr);
        ct.tile->InvalidateWindow();
        EXPECT_EQ(Pixels(*ct.view), plain) << "hidden with the other annotations";
        Partner(program, 33021);
        EXPECT_EQ(SettingOf(program, "Settings/ShowCalibrations", 0), 1);
        const std::vector<uint32_t> shown = Pixels(*ct.view);
        EXPECT_NE(shown, plain) << "the rulers' own switch shows it";
        if (const char* folder = std::getenv("QV_TEST_PICTURES")) {
            PaintedView(*ct.view)->shown->SavePng(std::string(folder) + "/calibration-rulers-shown.png");
        }
        Partner(program, 33021);
        EXPECT_EQ(SettingOf(program, "Settings/ShowCalibrations", 1), 0);
        EXPECT_EQ(Pixels(*ct.view), plain);
        // Calibrating shows it too; the command then ends calibrating and
        // takes the switch back.
        Partner(program, 33021);
        CTQSystemItem* mode = program.App().CommandManager()->GetVariable(kAnnotationModeList);
        ASSERT_NE(mode, nullptr);
        mode->SetValue(14);
        EXPECT_EQ(Pixels(*ct.view), shown);
        Partner(program, 33021);
        EXPECT_EQ(mode->GetValue(), 0) << "calibrating ended";
        EXPECT_EQ(SettingOf(program, "Settings/ShowCalibrations", 1), 0);
        EXPECT_EQ(Pixels(*ct.view), plain);
        program.App().Commands()->FindByName("SetShowAnnotation")->Run(new Corvane::CCD_Data<int32_t>(1));
        ++checked;
    });
}

// 57600 opens an empty study view beside the study (its grid shows nothing
// more), and the study's own view comes back with its tab; 33112 runs the
// image calibration of the active CT and says "No image selected" without one.
TEST_F(AppCommandBodiesProgramTest, NewDocumentOpensAnEmptyStudyViewAndCalibrationNeedsAnImage) {
    int slotsBefore = 0, slotsAfter = 0;
    bool emptyShown = false, studyBack = false, autoLink = false;
    std::vector<bool> onTop;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        EXPECT_NE(ActivateCtCell(program), nullptr);
        Partner(program, 33112);
        ImagePanelHostOrDefault().SetActivePanel(nullptr);
        Partner(program, 33112);

        CMultiDicomDocManager& manager = program.Documents().Manager();
        slotsBefore = manager.SlotCount();
        Partner(program, 57600);
        slotsAfter = manager.SlotCount();
        emptyShown = manager.ActiveSlot() == slotsAfter - 1 && manager.CurrentDocument() == nullptr &&
                     ActivateCtCell(program) == nullptr;
        manager.ActivateSlot(0);
        DrainQueue();
        studyBack = manager.CurrentDocument() == &document && ActivateCtCell(program) != nullptr;

        // The card frames' always-on-top, twice each; none takes the activation.
        CPanelFrames& panels = program.Frames().Shell()->Panels();
        for (const auto& [id, frame] : {std::pair<uint32_t, HWND>{33002, panels.Info().hwnd},
                                        std::pair<uint32_t, HWND>{33003, panels.Report().hwnd},
                                        std::pair<uint32_t, HWND>{33008, panels.PatientFolder().hwnd}}) {
            EXPECT_NE(frame, nullptr) << id;
            if (!frame) continue;
            const bool top = TopMost(frame);
            const HWND active = GetActiveWindow();
            Partner(program, id);
            onTop.push_back(TopMost(frame) != top && GetActiveWindow() == active);
            Partner(program, id);
            onTop.push_back(TopMost(frame) == top);
        }
        // 1026: linking on load turns over, the selection tool is chosen.
        CTQSystemItem* link = program.App().CommandManager()->GetVariable(kAutolinkOnLoadItem);
        const int32_t linked = link ? link->GetValue() : -1;
        program.App().CommandManager()->GetVariable(kAppModeList)->SetValue(2);
        Partner(program, 1026);
        autoLink = link && link->GetValue() == (linked ? 0 : 1) &&
                   SettingOf(program, "Settings/Load/AutoSmartLink", -1) == link->GetValue() &&
                   program.App().Options().autoSmartLink == link->GetValue() &&
                   program.App().CommandManager()->GetVariable(kAppModeList)->GetValue() == 1;
        Partner(program, 1026);
        autoLink = autoLink && link->GetValue() == linked;
        // 33050: the layout rules' list.
        Partner(program, 33050);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("map-new.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(slotsAfter, slotsBefore + 1);
    EXPECT_TRUE(emptyShown) << "the new view shows no document";
    EXPECT_TRUE(studyBack) << "the study's view shows it again";
    ASSERT_FALSE(run.dialogs.empty()) << "the calibration wizard ran over the CT";
    EXPECT_EQ(run.dialogs.front().substr(0, 4), "801 ");
    EXPECT_EQ(run.boxes, std::vector<std::string>{"No image selected"});
    EXPECT_EQ(onTop, std::vector<bool>(6, true));
    EXPECT_TRUE(autoLink);
    ASSERT_EQ(run.dialogs.size(), 2u);
    EXPECT_EQ(run.dialogs.back().substr(0, 4), "743 ") << "the layout rules";
}

}  // namespace app_command_map_program
