// The orientation text's switch in the running viewer: state 0 shows no
// orientation letters, state 1 shows them on the images whose modality's
// "ShowOrientInfo" entry is on, state 2 on every image. "SetOrientationInfo"
// with -1 toggles what the active image shows: from off to 1, or to 2 when
// the active image's modality shows none (else the toggle would change
// nothing on it); 0 and 1 set the state, other values 1 or 0 by their sign.
// Checked on the CT and the radiograph of the sample, by state and pixels.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "app/program/AnnotationHosts.h"
#include "app/program/Program.h"
#include "app/settings/ViewerSettings.h"
#include "app/shell/DisplaySwitches.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "settings/PropertyManager.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/BackDIBTask.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileOverlays.h"
#include "viewport/TileView.h"

namespace orientation_info_program {

using namespace program_test;

class OrientationInfoProgramTest : public ArchiveProgramTest {};

int SetOrientation(CProgram& program, int32_t argument) {
    Corvane::ICommand* command = program.App().Commands()->FindByName("SetOrientationInfo");
    EXPECT_NE(command, nullptr);
    const int result = command ? command->Run(new Corvane::CCD_Data<int32_t>(argument)) : -1;
    DrainQueue();
    return result;
}

// The cell whose panel shows a series of the modality.
CGridCell* CellOf(CProgram& program, const std::string& modality) {
    CGridCell* found = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        std::string code;
        if (!found && tile && tile->GetImage() && tile->GetImage()->GetTagString(0x00080060, code) && code == modality)
            found = &cell;
    });
    return found;
}

CTileView* ViewOf(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? content->Panel().GetFirstView() : nullptr;
}

std::vector<uint32_t> Pixels(CTileView& view) {
    const auto px = PaintedView(view);
    RECT client{};
    GetClientRect(view.GetSafeHwnd(), &client);
    std::vector<uint32_t> out;
    for (int y = 0; y < client.bottom; y += 2)
        for (int x = 0; x < client.right; x += 2) out.push_back(px->Shown(x, y));
    return out;
}

// The tile's shrunk picture prepared, or its task waiting (at 0) for a
// priority: the screen stays as it is.
bool Settled(CTileView& view) {
    const CTileImg* tile = view.GetTile();
    const CBackDIBTask* task = tile ? tile->GetBackDIBTask() : nullptr;
    return !tile || tile->GetBackDIBTaskCount() == 0 || (task && task->GetPriority() == 0);
}

int ModalityIndexOf(CTileView& view) {
    const CDcvImage* image = view.GetTile() ? view.GetTile()->GetImage() : nullptr;
    const auto* group = image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    return group ? group->GetModalityIndex() : -1;
}

TEST_F(OrientationInfoProgramTest, PerModalityShowsTheLettersWhereTheModalitySaysAndTheToggleAlwaysShowsThem) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell* ctCell = CellOf(program, "CT");
        CGridCell* crCell = CellOf(program, "CR");
        CTileView* ct = ViewOf(ctCell);
        CTileView* cr = ViewOf(crCell);
        EXPECT_TRUE(ct && cr) << "the CT and the radiograph are hung";
        if (!ct || !cr) return true;
        EXPECT_TRUE(PumpUntil(program, [&] { return AllImagesFinal(program) && Settled(*ct) && Settled(*cr); }));
        CViewerSettings& viewer = program.App().Viewer();
        const int ctModality = ModalityIndexOf(*ct), crModality = ModalityIndexOf(*cr);
        EXPECT_GT(ctModality, 0);
        EXPECT_GT(crModality, 0);
        EXPECT_NE(ctModality, crModality);
        int32_t& ctEntry = viewer.Value(kVkShowOrientInfo, ctModality);
        int32_t& crEntry = viewer.Value(kVkShowOrientInfo, crModality);
        const int32_t ctBefore = ctEntry, crBefore = crEntry;
        ctEntry = 1;
        crEntry = 0;
        const auto state = [&] { return program.App().DisplaySwitches().Value(kSwitchOrientationInfo); };
        const auto shown = [&](CTileView& view) {
            ITileOverlayLayers* layers = GetTileOverlayLayers();
            return layers && view.GetTile() && layers->IsLayerSwitchedOn(*view.GetTile(), ETileLayer::kOrientationLabels);
        };

        SetOrientation(program, 0);
        EXPECT_EQ(state(), 0);
        EXPECT_FALSE(shown(*ct));
        EXPECT_FALSE(shown(*cr));
        const std::vector<uint32_t> ctOff = Pixels(*ct), crOff = Pixels(*cr);

        // Per modality: the CT's letters, none on the radiograph.
        SetOrientation(program, 1);
        EXPECT_EQ(state(), 1);
        EXPECT_TRUE(shown(*ct));
        EXPECT_FALSE(shown(*cr));
        EXPECT_NE(Pixels(*ct), ctOff) << "the CT shows its letters";
        EXPECT_EQ(Pixels(*cr), crOff) << "the radiograph shows none";

        // The radiograph active: the toggle from its off state shows them on
        // every image. Activated, its tile may prepare its shrunk picture
        // anew: the screen without letters is taken once that is done.
        crCell->Activate(true);
        EXPECT_TRUE(PumpUntil(program, [&] { return Settled(*cr); }));
        const std::vector<uint32_t> crActive = Pixels(*cr);
        SetOrientation(program, -1);
        EXPECT_EQ(state(), 2);
        EXPECT_TRUE(shown(*cr));
        EXPECT_TRUE(shown(*ct));
        EXPECT_NE(Pixels(*cr), crActive) << "the radiograph shows its letters";
        SetOrientation(program, -1);
        EXPECT_EQ(state(), 0) << "and off again";
        EXPECT_EQ(Pixels(*cr), crActive);

        // The CT active: the toggle from off gives per modality.
        ctCell->Activate(true);
        DrainQueue();
        SetOrientation(program, -1);
        EXPECT_EQ(state(), 1);
        // Other values: positive 1, negative 0; 1 on the CT already shown stays.
        const struct {
            int32_t argument;
            int state;
        } cases[] = {{5, 1}, {-7, 0}, {9, 1}, {1, 1}, {0, 0}};
        for (const auto& c : cases) {
            SetOrientation(program, c.argument);
            EXPECT_EQ(state(), c.state) << c.argument;
        }
        // The settings keep the state as it stands.
        SetOrientation(program, 1);
        crCell->Activate(true);
        DrainQueue();
        SetOrientation(program, -1);
        EXPECT_EQ(state(), 2);
        CPropertyManager kept;
        program.App().DisplaySwitches().StoreInSettings(kept);
        int32_t stored = -1;
        EXPECT_TRUE(kept.GetInt("Settings/ShowOrientation", stored, false));
        EXPECT_EQ(stored, 2);
        ctEntry = ctBefore;
        crEntry = crBefore;
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("orientation.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace orientation_info_program
