// A box over the viewer dims the frames without hiding them: the reader
// asks for "DICOM info" without the tags right, and while the box that says
// why is up, every pixel of the CT's view on the screen is the pixel it
// showed before, darker, so the slice stays readable under the box.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "server/ServerConnection.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "widgets/InactiveWnd.h"
#include "widgets/MessageBox.h"

namespace {

using namespace program_test;

using DimmedFramesProgramTest = ArchiveProgramTest;

TEST_F(DimmedFramesProgramTest, ABoxDimsTheFramesAndTheImageStaysVisible) {
    std::shared_ptr<CPixelSurface> before, during;
    RECT view{}, boxRect{};
    int boxes = 0;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        ++boxes;
        PaintAll();
        during = CaptureScreen();
        GetWindowRect(box.GetSafeHwnd(), &boxRect);
        if (during) during->SavePng("dimmed-frame-under-box.png");
        box.OnButton(box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &view);
        PaintAll();
        before = CaptureScreen();
        program.Connection().SetRights("RT1");
        program.App().Commands()->FindByName("ShowInfoPanel")->Run(nullptr);
        InputsDrain(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("dimmed.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(boxes, 1) << "the box came";
    ASSERT_TRUE(before && during);
    int matching = 0, compared = 0;
    std::set<uint32_t> greys;
    for (int y = view.top; y < view.bottom; y += 2)
        for (int x = view.left; x < view.right; x += 2) {
            // The box itself (and its shadow) lies above the cover.
            if (x >= boxRect.left - 8 && x < boxRect.right + 8 && y >= boxRect.top - 8 && y < boxRect.bottom + 8)
                continue;
            const uint32_t was = before->Pixel(x, y), now = during->Pixel(x, y);
            const uint32_t dimmed = CTQInactiverWnd::Dim(was);
            bool close = true;
            for (int shift : {0, 8, 16})
                close = close && std::abs(int((now >> shift) & 0xFF) - int((dimmed >> shift) & 0xFF)) <= 2;
            ++compared;
            matching += close;
            greys.insert(was & 0xFFFFFF);
        }
    ASSERT_GT(compared, 1000);
    EXPECT_GT(greys.size(), 50u) << "the view showed a slice, not a flat colour";
    EXPECT_GT(matching, compared * 98 / 100) << matching << " of " << compared << " pixels are the dimmed image";
}

}  // namespace
