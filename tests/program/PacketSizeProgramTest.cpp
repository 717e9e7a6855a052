// Message 40970 in the running viewer (the transfers' packet size changed):
// every tile of the shown pages' image panels is told that its packet-size
// line is stale, and nothing else of the viewer is touched.

#include "app/program/PacketSizeLines.h"
#include "settings/AppMessages.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

using namespace program_test;

namespace {

TEST_F(ArchiveProgramTest, APacketSizeChangeReachesEveryShownTile) {
    int tiles = 0, told = -1, toldBefore = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CPacketSizeLines* lines = program.PacketSizeLines();
        EXPECT_NE(lines, nullptr) << "the program answers 40970";
        if (!lines) return true;
        CImagePanel* ct = InputsSeriesPanel(program, true);
        CImagePanel* other = InputsSeriesPanel(program, false);
        for (CImagePanel* panel : {ct, other})
            if (panel) tiles += panel->GetTileCount();
        toldBefore = lines->TilesTold();
        SendMessage(program.App().MessageWindow()->Handle(), appmsg::kPacketSizeChanged, 32768, 0);
        told = lines->TilesTold() - toldBefore;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("packet.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(tiles, 0);
    EXPECT_GE(told, tiles) << "every tile of the hung panels, at least";
}

}  // namespace
