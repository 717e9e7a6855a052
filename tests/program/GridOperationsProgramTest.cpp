// The grid operations record their command text in the shown virtual page,
// and that text, run as the layout's script, builds the same screen again:
// "SetGridMode" 2 x 2 over every study's series, then the page reset to one
// empty cell and the recorded script replayed through the grid's host gives
// the same cells, the same series and the same pixels; "Autoload session"
// records "StackSeries( 5);" and replays so too; kind 0 with the fill list
// at 0 records kind 1; a script with anything else in it runs nothing.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/LayoutCommands.h"
#include "commands/Macro.h"
#include "commands/SystemItem.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace grid_operations_test {

using namespace program_test;

class GridOperationsProgramTest : public ArchiveProgramTest {};

// What one cell of the shown pages shows: its place, the first image of its
// panel (null: none) and its view's pixels, sampled.
struct SCellShown {
    RECT place{};
    const CDcvImage* image = nullptr;
    size_t tiles = 0;
    std::vector<uint32_t> pixels;
};

std::vector<SCellShown> Screen(CProgram& program) {
    std::vector<SCellShown> shown;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        SCellShown one;
        one.place = cell.GetRect();
        if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) {
            CImagePanel& panel = content->Panel();
            one.tiles = panel.GetTiles().size();
            if (!panel.GetTiles().empty() && panel.GetTiles().front()) one.image = panel.GetTiles().front()->GetImage();
            if (CTileView* view = panel.GetFirstView()) {
                const auto px = PaintedView(*view);
                RECT client{};
                GetClientRect(view->GetSafeHwnd(), &client);
                for (int y = 0; y < client.bottom; y += 5)
                    for (int x = 0; x < client.right; x += 5) one.pixels.push_back(px->Shown(x, y));
            }
        }
        shown.push_back(std::move(one));
    });
    return shown;
}

bool SameScreen(const std::vector<SCellShown>& a, const std::vector<SCellShown>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const RECT &p = a[i].place, &q = b[i].place;
        if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom) return false;
        if (a[i].image != b[i].image || a[i].tiles != b[i].tiles || a[i].pixels != b[i].pixels) return false;
    }
    return true;
}

int ImageCells(const std::vector<SCellShown>& screen) {
    int cells = 0;
    for (const SCellShown& cell : screen) cells += cell.image != nullptr;
    return cells;
}

void RunText(CProgram& program, const std::string& text) {
    Corvane::CMacroData macro;
    macro.ParseText(text, program.App().Commands());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
    DrainQueue();
}

std::string Recorded(CProgram& program) {
    CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
    return shown ? shown->GetLayoutMacro() : std::string("(no virtual page)");
}

// The page back to one empty cell, then the script as a layout runs it.
std::vector<SCellShown> Replayed(CProgram& program, const std::string& script) {
    RunText(program, "LayoutReset();");
    EXPECT_EQ(ImageCells(Screen(program)), 0) << "the reset page shows nothing";
    if (IGridHost* host = GetGridHost()) host->RunScript(script);
    DrainQueue();
    return Screen(program);
}

TEST_F(GridOperationsProgramTest, TheRecordedScriptRebuildsTheSameScreenOnAFreshGrid) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const size_t series = program.Hanging()->Source().ListSeries().size();
        EXPECT_GT(series, 1u);
        if (::testing::Test::HasFailure()) return true;

        RunText(program, "SetGridMode( 2, 2, 4);");
        const std::string script = Recorded(program);
        EXPECT_EQ(script, "SetGridMode( 2, 2, 4);");
        // Every page of the shown virtual page (one a monitor) is cut so.
        size_t pages = 0;
        program.Frames().Collection().ForEachShownPage([&](CGridPage&) { ++pages; });
        const std::vector<SCellShown> grid = Screen(program);
        EXPECT_EQ(grid.size(), 4 * pages);
        EXPECT_EQ(ImageCells(grid), static_cast<int>(std::min<size_t>(4 * pages, series)));
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/grid_2x2.png");
        const std::vector<SCellShown> again = Replayed(program, script);
        EXPECT_TRUE(SameScreen(grid, again)) << "the replayed grid shows the same";
        if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
            SaveScreenPng(std::string(screens) + "/grid_2x2_replayed.png");

        // One series per cell over every study, recorded as the stack mode.
        RunText(program, "LayoutAutoloadSession();");
        const std::string stacked = Recorded(program);
        EXPECT_EQ(stacked, "StackSeries( 5);");
        const std::vector<SCellShown> opened = Screen(program);
        EXPECT_EQ(ImageCells(opened), static_cast<int>(series));
        EXPECT_TRUE(SameScreen(opened, Replayed(program, stacked)));

        // Kind 0 takes the fill list's value; at 0 that is "empty cells", and
        // the page records the kind that ran.
        CTQSystemItem* fill = program.App().CommandManager()->GetVariable(kGridFillModeList);
        EXPECT_NE(fill, nullptr);
        if (::testing::Test::HasFailure()) return true;
        fill->SetValue(0);
        RunText(program, "SetGridMode( 0, 0, 0);");
        EXPECT_EQ(Recorded(program), "SetGridMode( 2, 1, 1);") << "0 x 0 is 2 x 1";
        EXPECT_EQ(Screen(program).size(), 2 * pages);

        // A script with a step that is no grid operation runs none of its steps.
        const std::vector<SCellShown> before = Screen(program);
        if (IGridHost* host = GetGridHost()) host->RunScript("SetGridMode( 3, 3, 1);StudyClose();");
        DrainQueue();
        EXPECT_TRUE(SameScreen(before, Screen(program)));
        EXPECT_EQ(Recorded(program), "SetGridMode( 2, 1, 1);");
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace grid_operations_test
