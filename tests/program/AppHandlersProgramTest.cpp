// The application's handlers in the running viewer, driven as the user
// drives them: a drawing tool chosen by its command, then the wheel over the
// image steps the tool while "Settings/MiddleButtonStep" is on (the stack
// stays) and pages while it is off; a mouse tool puts the drawing tool
// away; the overlay flip mirrors the active panel's image information; and
// "RemoveActiveImageFrame", with its question answered yes through its
// do-not-ask key, empties the active cell, which then shows its default panel.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "commands/Macro.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "settings/PropertyManager.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace app_handlers_test {

using namespace program_test;

class AppHandlersProgramTest : public ArchiveProgramTest {};

int Variable(CProgram& program, int32_t id) {
    CTQSystemItem* variable = program.App().CommandManager()->GetVariable(id);
    return variable ? int(variable->GetValue()) : -1;
}

void RunNamed(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    ASSERT_NE(command, nullptr) << name;
    command->Run(nullptr);
    DrainQueue();
}

}  // namespace app_handlers_test

using namespace app_handlers_test;

TEST_F(AppHandlersProgramTest, TheWheelStepsTheDrawingToolAToolPutsItAwayAndTheActiveImageLeavesItsCell) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        DrainQueue();

        // "Use middle button to change program mode" (the profile has it off).
        program.App().Settings().SetInt("Settings/MiddleButtonStep", 1, false);
        // The ruler, then a notch towards the user: the next tool, the
        // same slice; two notches away: back past the ruler to select.
        RunNamed(program, "ToggleAnnotationRuler");
        EXPECT_EQ(ImagePanelHostOrDefault().GetAnnotationMode(), 2);
        EXPECT_EQ(Variable(program, kAppModeList), 0) << "no mouse tool while a drawing tool is chosen";
        const int index = panel->m_nStackIndex;
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(Variable(program, kAnnotationModeList), 3);
        EXPECT_EQ(panel->m_nStackIndex, index) << "the wheel stepped the tool, not the stack";
        InjectMouseWheel(120);
        InjectMouseWheel(120);
        DrainQueue();
        EXPECT_EQ(Variable(program, kAnnotationModeList), 1);
        InjectMouseWheel(120);
        DrainQueue();
        EXPECT_EQ(Variable(program, kAnnotationModeList), 13) << "select steps back round to spine labelling";

        // The option off: the wheel pages even while a drawing tool is chosen.
        program.App().Settings().SetInt("Settings/MiddleButtonStep", 0, false);
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        EXPECT_EQ(Variable(program, kAnnotationModeList), 13);
        InjectMouseWheel(120);
        DrainQueue();
        EXPECT_EQ(panel->m_nStackIndex, index);
        program.App().Settings().SetInt("Settings/MiddleButtonStep", 1, false);
        // The zoom tool puts the drawing tool away; the wheel pages again.
        RunNamed(program, "ModeZoom");
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 1);
        EXPECT_EQ(Variable(program, kAnnotationModeList), 0);
        EXPECT_EQ(Variable(program, kAppModeList), 2);
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        // A drawing tool puts the zoom tool away.
        RunNamed(program, "ToggleAnnotationAngle");
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 0);
        EXPECT_EQ(Variable(program, kAnnotationModeList), 4);
        RunNamed(program, "ToggleAnnotationAngle");
        EXPECT_EQ(Variable(program, kAnnotationModeList), 0);
        EXPECT_EQ(Variable(program, kAppModeList), 1);

        // The overlay flip mirrors the image information of every tile.
        CTileImg* tile = view.GetTile();
        EXPECT_NE(tile, nullptr);
        if (::testing::Test::HasFailure()) return true;
        const int mirrored = tile->m_bOverlayMirror;
        RunNamed(program, "ImageFlip_OverlayInfo");
        EXPECT_NE(tile->m_bOverlayMirror, mirrored);

        // Removing the active image: answered yes by the do-not-ask key.
        CGridCell* cell = nullptr;
        EXPECT_EQ(HungCtPanel(program, &cell), panel);
        if (::testing::Test::HasFailure()) return true;
        program.App().Settings().SetInt("Frame/Warnings/DelImgFromGridWarning", 0, false);
        EXPECT_EQ(ImagePanelHostOrDefault().GetActivePanel(), panel);
        RunNamed(program, "RemoveActiveImageFrame");
        EXPECT_EQ(cell->GetContent(), nullptr) << "the cell is empty";
        EXPECT_NE(cell->GetShownPanel(), nullptr) << "its default panel shows";
        EXPECT_EQ(ImagePanelHostOrDefault().GetActivePanel(), nullptr);
        // Without an active panel the command does nothing.
        RunNamed(program, "RemoveActiveImageFrame");
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(AppHandlersProgramTest, AGridTextFillsTheActivePageWithTheSeriesOfEveryStudy) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        CGridCell* cell = nullptr;
        EXPECT_EQ(HungCtPanel(program, &cell), panel);
        if (::testing::Test::HasFailure()) return true;
        CGridPage* page = cell->GetPage();
        const size_t series = program.Hanging()->Source().ListSeries().size();
        EXPECT_GT(series, 0u);
        if (::testing::Test::HasFailure()) return true;
        // As a macro, a shortcut or a recorded layout runs it.
        Corvane::CMacroData macro;
        macro.ParseText("SetGridMode( 2, 2, 4);", program.App().Commands());
        EXPECT_EQ(macro.Steps().size(), 1u);
        if (::testing::Test::HasFailure()) return true;
        macro.Steps().front().command->Run(macro.Steps().front().data.Get());
        DrainQueue();
        EXPECT_EQ(page->Cells().size(), 4u);
        if (::testing::Test::HasFailure()) return true;
        size_t filled = 0;
        for (const auto& each : page->Cells()) filled += each->GetContent() != nullptr;
        EXPECT_EQ(filled, std::min<size_t>(4, series)) << series << " series";
        // Into empty cells: the grid changes, nothing is placed.
        macro.RemoveAllSteps();
        macro.ParseText("SetGridMode( 0, 0, 1);", program.App().Commands());
        EXPECT_EQ(macro.Steps().size(), 1u);
        if (::testing::Test::HasFailure()) return true;
        macro.Steps().front().command->Run(macro.Steps().front().data.Get());
        DrainQueue();
        EXPECT_EQ(page->Cells().size(), 2u) << "0 x 0 is 2 x 1";
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}
