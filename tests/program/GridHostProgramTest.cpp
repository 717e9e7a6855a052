// The running viewer answers its layout grid: the grid's host is the
// program's, edge tolerances follow each monitor's DPI (the frame's toolbar
// unit), each frame knows its monitor, the "Lock grid lines" switch reaches
// the pages, main frames are told from other windows, the grid shares the
// tiles' redraw batch, and the grid's colours are the ones the frames draw
// with.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "app/shell/QVApp.h"
#include "app/program/ProgramGridHost.h"
#include "app/program/ViewportHosts.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "settings/ColorSettings.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using namespace program_test;

class GridHostProgramTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_DISPLAY", "headless", 1);
        // The second monitor runs at 144 dpi.
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0@1.5"));
    }
    static void TearDownTestSuite() { SetVirtualMonitors({}); }
    CViewerHome home;
};

// The pages of the hung document, one per monitor it reached, in frame order.
std::vector<CGridPage*> HungPages(CProgram& program) {
    std::vector<CGridPage*> pages;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        CGridPage* page = cell ? cell->GetPage() : nullptr;
        if (page && std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
    }
    return pages;
}

int ColourIndex(const char* name) {
    const auto& table = ColorTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::string(table[i].key) == name) return static_cast<int>(i);
    return -1;
}

TEST_F(GridHostProgramTest, TheRunningViewerAnswersItsGrid) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        checked = true;
        IGridHost* host = GetGridHost();
        EXPECT_EQ(host, program.GridHost());
        if (!host) return true;

        // One page per monitor; the unit and the edge tolerance follow the monitor's DPI.
        std::map<int, int> unitByScale;  // percent -> unit
        for (CGridPage* page : HungPages(program)) {
            HWND frame = GetAncestor(page->GetSafeHwnd(), GA_ROOT);
            EXPECT_TRUE(host->IsMainFrame(frame));
            const int unit = host->GetToolbarUnit(page->GetSafeHwnd());
            SMonitorInfo info{};
            GetMonitorInfo(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &info);
            const bool second = info.rcMonitor.left >= 1280;
            unitByScale[second ? 150 : 100] = unit;
            EXPECT_EQ(host->GetFrameMonitor(frame), second ? 1 : 0);
        }
        EXPECT_EQ(unitByScale[100], 32);
        EXPECT_EQ(unitByScale[150], 48);
        EXPECT_FALSE(host->IsMainFrame(nullptr));
        EXPECT_FALSE(host->IsMainFrame(program.App().MessageWindow() ? program.App().MessageWindow()->Handle() : nullptr));

        // The profile locks the lines by default; the option switch reaches the grid.
        EXPECT_TRUE(host->IsGridLocked());
        program.App().Options().lockedGridLines = 0;
        EXPECT_FALSE(host->IsGridLocked());

        // One redraw batch for the grid and the tiles.
        const int before = host->GetRepaintHold();
        host->BeginBatchUpdate();
        EXPECT_EQ(host->GetRepaintHold(), before + 1);
        EXPECT_EQ(program.TileHost()->BatchDepth(), before + 1);
        host->EndBatchUpdate();
        EXPECT_EQ(program.TileHost()->BatchDepth(), before);

        // The grid draws with the frames' colour set.
        const IToolbarMetrics* metrics = host->GetFrameMetrics(nullptr);
        EXPECT_NE(metrics, nullptr);
        const int selected = ColourIndex("ImageSelCol");
        EXPECT_GE(selected, 0);
        if (metrics && metrics->GetColorSettings() && selected >= 0) {
            EXPECT_EQ(host->GetColor(selected), GetModalityColor(*metrics->GetColorSettings(), 0, selected));
        }
        EXPECT_EQ(GridColor("ImageSelCol"), host->GetColor(selected));
        return true;
    };
    const SViewerRun run = RunViewer({QV_BUILT_SAMPLES}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
    // The host goes with the program.
    EXPECT_EQ(GetGridHost(), nullptr);
}

}  // namespace
