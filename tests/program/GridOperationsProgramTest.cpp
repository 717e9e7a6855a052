// The grid operations record their command text in the shown virtual page,
// and that text, run as the layout's script, builds the same screen again:
// "SetGridMode" 2 x 2 over every study's series, then the page reset to one
// empty cell and the recorded script replayed through the grid's host gives
// the same cells, the same series and the same pixels; "Autoload session"
// records "StackSeries( 5);" and replays so too; kind 0 with the fill list
// at 0 records kind 1; a script with anything else in it runs nothing.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program/GridOperation.h"
#include "app/settings/ViewerSettings.h"
#include "app/program/ProgramHanging.h"
#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/LayoutCommands.h"
#include "commands/Macro.h"
#include "commands/SystemItem.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "imaging/BackDIBData.h"
#include "imaging/RenderState.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageGridChoice.h"
#include "layout/VirtualHP.h"
#include "settings/Scheduler.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/BackDIBTask.h"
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
    int painted = 0;  // how the first tile was painted (render status)
    int tasks = 0;    // buffer tasks of the first tile queued or running
};

// The tiles (of the shown pages, or of every page) whose prepared buffer has
// a task queued or running, each with its priorities; empty when none has.
std::string BufferTasks(CProgram& program, bool shownOnly) {
    std::string text;
    const auto cellTasks = [&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content) return;
        for (CTileImg* tile : content->Panel().GetTiles())
            if (tile && tile->GetBackDIBTaskCount() > 0) {
                const CBackDIBTask* task = tile->GetBackDIBTask();
                text += " [page " + std::to_string(cell.GetPage() ? cell.GetPage()->GetIndex() : -1) + " cell " +
                        std::to_string(cell.GetId()) + " tile priority " + std::to_string(tile->GetBackPriority()) +
                        " task " + (task ? std::to_string(task->GetPriority()) : std::string("ended")) + " views " +
                        std::to_string(tile->GetImage() ? tile->GetImage()->GetViewCount() : 0) + " pyramid " +
                        std::to_string(tile->GetPyramidPriority()) + "]";
            }
    };
    if (shownOnly) program.Frames().Collection().ForEachShownCell(cellTasks);
    else program.Frames().Collection().ForEachCell(cellTasks);
    return text;
}

// What the shown cells show once the buffers their tiles asked for are
// prepared: a tile paints live until its buffer is ready and from the buffer
// after, and the two differ by the filter (area averaging against the
// stretch mode), so a picture taken in between is neither.
std::vector<SCellShown> Screen(CProgram& program) {
    PaintAll();  // the layouts and paints still due ask for their buffers first
    EXPECT_TRUE(PumpUntil(program, [&] { return BufferTasks(program, true).empty(); }))
        << "buffers still asked for:" << BufferTasks(program, true);
    std::vector<SCellShown> shown;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        SCellShown one;
        one.place = cell.GetRect();
        if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) {
            CImagePanel& panel = content->Panel();
            one.tiles = panel.GetTiles().size();
            CTileImg* first = panel.GetTiles().empty() ? nullptr : panel.GetTiles().front();
            if (first) one.image = first->GetImage();
            if (CTileView* view = panel.GetFirstView()) {
                const auto px = PaintedView(*view);
                if (first) one.painted = first->GetRenderResult(), one.tasks = first->GetBackDIBTaskCount();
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

// Equal, or which cell differs and how each side painted it.
::testing::AssertionResult SameScreen(const std::vector<SCellShown>& a, const std::vector<SCellShown>& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " cells against " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const RECT &p = a[i].place, &q = b[i].place;
        const bool samePlace = p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
        if (samePlace && a[i].image == b[i].image && a[i].tiles == b[i].tiles && a[i].pixels == b[i].pixels) continue;
        size_t off = 0;
        for (size_t k = 0; k < std::min(a[i].pixels.size(), b[i].pixels.size()); ++k) off += a[i].pixels[k] != b[i].pixels[k];
        return ::testing::AssertionFailure()
               << "cell " << i << ": place " << (samePlace ? "same" : "differs") << ", image "
               << (a[i].image == b[i].image ? "same" : "differs") << ", tiles " << a[i].tiles << "/" << b[i].tiles
               << ", samples " << a[i].pixels.size() << "/" << b[i].pixels.size() << " (" << off << " differ)"
               << ", painted " << a[i].painted << "/" << b[i].painted << ", buffer tasks " << a[i].tasks << "/"
               << b[i].tasks;
    }
    return ::testing::AssertionSuccess();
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

        // A page that cannot read its layout text: every page falls back to one cell.
        CGridPage* first = nullptr;
        program.Frames().Collection().ForEachShownPage([&](CGridPage& page) {
            if (!first) first = &page;
        });
        EXPECT_NE(first, nullptr);
        if (::testing::Test::HasFailure()) return true;
        EXPECT_FALSE(first->ApplyText("(garbage"));
        DrainQueue();
        EXPECT_EQ(Screen(program).size(), pages);
        EXPECT_EQ(Recorded(program), "SetGridMode( 1, 1, 1);");
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The stack modes of presentation states and key images: "StackSeries( 16);"
// opens each key image of the given study in a cell of its own, "( 22)"
// stacks them in the active cell, "( 13)" opens each presentation state
// whole; the priors' modes find none in a study without priors and say so.
TEST_F(GridOperationsProgramTest, KeyImagesAndPresentationStatesOpenOnePerCellOrStackInOne) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        // Two series of the main study: a key-image object marks the first
        // image of each, a presentation state the first three of the first.
        CDcvStudy* study = nullptr;
        std::vector<CDcvGroup*> groups;
        for (CDcvStudy* each : document.Studies())
            if (each && each->GetListPositionKind() == 1) study = each;
        if (study)
            for (CDcvGroup* group : study->Groups())
                if (!group->IsVirtual() && group->GetImageCount() >= 3) groups.push_back(group);
        EXPECT_GE(groups.size(), 2u);
        if (::testing::Test::HasFailure()) return true;
        CPSData* keys = study->AddPresentationStateData(nullptr, CPSData::kReportKeyImages);
        keys->AddFigure(0, groups[0]->GetImages()[0]);
        keys->AddFigure(0, groups[1]->GetImages()[0]);
        CPSData* state = study->AddPresentationStateData(nullptr, CPSData::kImported);
        for (int i = 0; i < 3; ++i) state->AddFigure(0, groups[0]->GetImages()[static_cast<size_t>(i)]);

        const auto panels = [&program] {
            std::vector<std::vector<const CDcvImage*>> shown;
            program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                if (!content) return;
                std::vector<const CDcvImage*> images;
                for (CTileImg* tile : content->Panel().GetTiles()) images.push_back(tile ? tile->GetImage() : nullptr);
                shown.push_back(std::move(images));
            });
            return shown;
        };
        using Shown = std::vector<std::vector<const CDcvImage*>>;
        const CDcvImage* a = groups[0]->GetImages()[0];
        const CDcvImage* b = groups[1]->GetImages()[0];
        RunText(program, "StackSeries( 16);");
        EXPECT_EQ(panels(), (Shown{{a}, {b}})) << "one key image a cell";
        EXPECT_EQ(Recorded(program), "StackSeries( 16);");
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/key_images.png");
        RunText(program, "StackSeries( 22);");
        Shown stacked = panels();
        EXPECT_EQ(stacked.size(), 2u) << "stacked into the active cell";
        EXPECT_NE(std::find(stacked.begin(), stacked.end(), std::vector<const CDcvImage*>{a, b}), stacked.end());
        // One per cell: the archive's own state of the sample (its one
        // slice) and the state made here.
        RunText(program, "StackSeries( 13);");
        const Shown opened = panels();
        EXPECT_EQ(opened.size(), 2u);
        EXPECT_NE(std::find(opened.begin(), opened.end(),
                            std::vector<const CDcvImage*>{a, groups[0]->GetImages()[1], groups[0]->GetImages()[2]}),
                  opened.end());
        bool archiveState = false;
        for (const auto& images : opened) {
            std::string uid;
            archiveState |= images.size() == 1 && images[0] &&
                            const_cast<CDcvImage*>(images[0])->GetTagString(0x00080018, uid) && uid.ends_with(".3.1.20");
        }
        EXPECT_TRUE(archiveState) << "the archive's state opens too";
        const size_t notices = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        RunText(program, "StackSeries( 24);");
        EXPECT_EQ(program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount(), notices + 1)
            << "no prior key images: said so";
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// What the cells of the pages cannot take goes onto pages added with the
// same grid, up to the virtual page's limit: every study's series one per
// cell on 1 x 1 pages, and the panels of a finer grid handed out onto 1 x 1
// pages (kind 2). An added page, shown, paints its series.
TEST_F(GridOperationsProgramTest, WhatTheCellsCannotTakeGoesOntoAddedPagesOfTheSameGrid) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const size_t series = program.Hanging()->Source().ListSeries().size();
        CGridCollection& collection = program.Frames().Collection();
        size_t shownPages = 0;
        collection.ForEachShownPage([&](CGridPage&) { ++shownPages; });
        EXPECT_GT(series, shownPages) << "more series than the shown pages have cells at 1 x 1";
        if (::testing::Test::HasFailure()) return true;
        // The first image of each image cell of every page of the shown virtual page.
        auto placed = [&] {
            std::vector<const CDcvImage*> images;
            if (CVirtualHP* shown = collection.GetActiveVirtualHPObject())
                shown->ForEachPage([&](CGridPage& page) {
                    page.ForEachCell([&](CGridCell& cell) {
                        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                        if (content && !content->Panel().GetTiles().empty())
                            images.push_back(content->Panel().GetTiles().front()->GetImage());
                    });
                });
            return images;
        };
        const size_t limit = std::min(series, CVirtualHP::kMaxPages);
        RunText(program, "SetGridMode( 1, 1, 4);");
        CVirtualHP* protocol = collection.GetActiveVirtualHPObject();
        EXPECT_NE(protocol, nullptr);
        if (!protocol) return true;
        EXPECT_EQ(static_cast<size_t>(protocol->GetPageCount()), limit) << "a page for each series";
        std::vector<const CDcvImage*> images = placed();
        EXPECT_EQ(images.size(), limit);
        std::vector<const CDcvImage*> distinct = images;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(distinct.size(), images.size()) << "each series once";
        EXPECT_EQ(Recorded(program), "SetGridMode( 1, 1, 4);");
        // Each monitor still shows its own page of the protocol's start; the
        // added pages wait hidden until the reader pages to them.
        for (int i = 0; i < protocol->GetPageCount(); ++i) {
            CGridPage* page = protocol->GetPage(i);
            const bool shown = i - protocol->GetFirstShownPage() < collection.GetViewCount() &&
                               i >= protocol->GetFirstShownPage();
            EXPECT_EQ(page && IsWindowVisible(page->GetSafeHwnd()), shown) << "page " << i;
        }

        // The last added page, shown on the first monitor, paints its series.
        protocol->SetFirstShownPage(protocol->GetPageCount() - 1);
        collection.ShowActivePages(nullptr);
        DrainQueue();
        const std::vector<SCellShown> last = Screen(program);
        EXPECT_FALSE(last.empty());
        if (!last.empty()) {
            EXPECT_EQ(last.front().image, images.back()) << "the last page shows the last series placed";
            const std::vector<uint32_t>& px = last.front().pixels;
            EXPECT_TRUE(!px.empty() && std::any_of(px.begin(), px.end(), [&](uint32_t p) { return p != px.front(); }))
                << "its view paints an image";
        }
        protocol->SetFirstShownPage(0);
        collection.ShowActivePages(nullptr);
        DrainQueue();

        // Four cells a page, then one: kind 2 hands the panels out in order over added pages.
        RunText(program, "SetGridMode( 2, 2, 4);");
        const std::vector<const CDcvImage*> fine = placed();
        RunText(program, "SetGridMode( 1, 1, 2);");
        const std::vector<const CDcvImage*> handed = placed();
        EXPECT_EQ(handed.size(), std::min(fine.size(), CVirtualHP::kMaxPages));
        EXPECT_TRUE(std::equal(handed.begin(), handed.end(), fine.begin())) << "in page and cell order";
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/grid_added_pages.png");
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("gridpages.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace grid_operations_test

namespace grid_operations_test {

// The bracket's edges, logged: d drop (upper case: the flag was not set
// yet), b and e the redraw batch, s the pages shown, r the schedulers'
// refresh (upper case: the flag was still set), t a task asked for with
// RunWhenEnded. Nested operations drop the old requests once and refresh
// once, when the outermost one ends, and the tasks asked for meanwhile run
// after that, in order; an end without a beginning does nothing.
TEST(GridOperationBracket, NestedOperationsOnlyCountDeeper) {
    struct SCase {
        const char* steps;  // '(' begins, ')' ends, 'q' asks for a task
        const char* log;
        bool underWay;
        int depth;
    };
    const SCase cases[] = {
        {"(", "db", true, 1},
        {"()", "dbser", false, 0},
        {"(()", "dbbse", true, 1},
        {"(())", "dbbseser", false, 0},
        {"()()", "dbserdbser", false, 0},
        {")", "", false, 0},
        {"())", "dbser", false, 0},
        {"((()))", "dbbbseseser", false, 0},
        {"q", "t", false, 0},
        {"(q", "db", true, 1},
        {"((q)q)", "dbbsesertt", false, 0},
    };
    for (const SCase& c : cases) {
        CGridOperation operation;
        std::string log;
        operation.hooks.dropPendingDraws = [&] { log += operation.IsUnderWay() ? "d" : "D"; };
        operation.hooks.beginBatch = [&] { log += "b"; };
        operation.hooks.endBatch = [&] { log += "e"; };
        operation.hooks.showActivePages = [&] { log += "s"; };
        operation.hooks.refreshSchedulers = [&] { log += operation.IsUnderWay() ? "R" : "r"; };
        for (const char* step = c.steps; *step; ++step) {
            if (*step == '(') operation.Begin();
            else if (*step == ')') operation.End();
            else operation.RunWhenEnded([&] { log += operation.IsUnderWay() ? "T" : "t"; });
        }
        EXPECT_EQ(log, c.log) << c.steps;
        EXPECT_EQ(operation.IsUnderWay(), c.underWay) << c.steps;
        EXPECT_EQ(operation.Depth(), c.depth) << c.steps;
    }
}

// A grid rebuild in the running viewer: the buffer a shrunk tile asked for
// and has not got yet is dropped, with its queued task, when the rebuild
// begins; the tiles of the new grid ask for theirs meanwhile and those wait
// at priority 0, through a nested rebuild too, until the outermost one
// ends; then they are prepared and the views paint from them.
TEST_F(GridOperationsProgramTest, ARebuildDropsTheBuffersNotServedYetAndPreparesTheNewOnesAtItsEnd) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CScheduler* images = program.App().GetImageScheduler();
        CImagePanel* panel = nullptr;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            CTileImg* first = content ? content->Panel().GetFirstViewTile() : nullptr;
            if (!panel && first && first->GetImage() && first->m_sizeImage.cx > 64) panel = &content->Panel();
        });
        EXPECT_NE(images, nullptr);
        EXPECT_NE(panel, nullptr) << "an image is hung";
        if (::testing::Test::HasFailure()) return true;
        CTileImg* tile = panel->GetFirstViewTile();
        // What loading asked for of this tile is done first.
        EXPECT_TRUE(PumpUntil(program, [&] { return tile->GetBackDIBTaskCount() == 0; }))
            << images->GetLoad() << " tasks, " << images->GetBusyCount() << " running";
        images->HoldDispatch(false);
        int zoomed = 0;
        tile->SetZoom(CTileImg::kZoomExplicit, 0.5, 0.5, zoomed, true, true, 2);
        CBackDIBData* asked = tile->GetPendingBackDIB();
        EXPECT_TRUE(asked && asked->GetState() == CBackDIBData::kRequested) << "a buffer asked for at half size";
        EXPECT_EQ(tile->GetBackDIBTaskCount(), 1) << "its task queued";
        if (::testing::Test::HasFailure()) {
            images->HoldDispatch(true);
            return true;
        }
        asked->AddRef();
        std::vector<CTileImg*> waiting;
        {
            CGridOperation::CScope outer(program.GridOperation());
            EXPECT_EQ(asked->GetState(), CBackDIBData::kDropped);
            EXPECT_NE(tile->GetPendingBackDIB(), asked);
            EXPECT_EQ(tile->GetBackDIBTaskCount(), 0) << "the queued task went";
            // A new grid inside: every study's series, one a cell.
            RunText(program, "SetGridMode( 2, 2, 4);");
            EXPECT_TRUE(program.GridOperation().IsUnderWay());
            EXPECT_EQ(program.GridOperation().Depth(), 1) << "the inner rebuild only counted deeper";
            program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                CTileImg* each = content ? content->Panel().GetFirstViewTile() : nullptr;
                const CBackDIBData* buffer = each ? each->GetPendingBackDIB() : nullptr;
                if (buffer && buffer->GetState() == CBackDIBData::kRequested) waiting.push_back(each);
            });
            EXPECT_FALSE(waiting.empty()) << "the new grid's shrunk tiles asked for buffers";
            for (CTileImg* each : waiting) {
                const CBackDIBTask* task = each->GetBackDIBTask();
                EXPECT_TRUE(task && task->GetPriority() == 0) << "queued to wait for the rebuild's end";
            }
        }
        EXPECT_FALSE(program.GridOperation().IsUnderWay());
        for (CTileImg* each : waiting) {
            const CBackDIBTask* task = each->GetBackDIBTask();
            EXPECT_TRUE(task && task->GetPriority() == each->GetBackPriority() && task->GetPriority() > 0)
                << "the end gave the waiting task its tile's priority";
        }
        images->HoldDispatch(true);
        asked->Release();
        const bool prepared = PumpUntil(program, [&] {
            for (CTileImg* each : waiting) {
                const CBackDIBData* buffer = each->GetPendingBackDIB();
                if (!buffer || buffer->GetState() != CBackDIBData::kReady) return false;
            }
            return true;
        });
        EXPECT_TRUE(prepared) << "every waiting buffer was prepared";
        // The views paint from them (a busy machine may let one go stale
        // first; it is prepared again then).
        if (prepared && !waiting.empty()) {
            CTileImg* first = waiting.front();
            EXPECT_TRUE(PumpUntil(program, [&] {
                PaintAll();
                return first->GetRenderResult() == kRenderStatusFromBuffer;
            })) << "last result " << first->GetRenderResult();
            const std::vector<SCellShown> screen = Screen(program);
            EXPECT_EQ(ImageCells(screen), static_cast<int>(std::min(screen.size(), program.Hanging()->Source().ListSeries().size())));
            for (const SCellShown& cell : screen) {
                if (!cell.image) continue;
                EXPECT_TRUE(!cell.pixels.empty() && std::any_of(cell.pixels.begin(), cell.pixels.end(),
                                            [&](uint32_t p) { return p != cell.pixels.front(); }))
                        << "a cell paints its image";
            }
        }
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("rebuild.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace grid_operations_test

namespace grid_operations_test {

// The pages of the shown virtual page in order, each with the first image of
// each of its cells (null: an empty cell).
std::vector<std::vector<const CDcvImage*>> PagesShown(CProgram& program) {
    std::vector<std::vector<const CDcvImage*>> pages;
    if (CVirtualHP* protocol = program.Frames().Collection().GetActiveVirtualHPObject())
        protocol->ForEachPage([&](CGridPage& page) {
            std::vector<const CDcvImage*> cells;
            page.ForEachCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
                cells.push_back(tile ? tile->GetImage() : nullptr);
            });
            pages.push_back(std::move(cells));
        });
    return pages;
}

// The first image of each series, in the document's order.
std::vector<const CDcvImage*> SeriesFirstImages(CProgram& program) {
    std::vector<const CDcvImage*> firsts;
    for (const SDocumentSeries& s : program.Hanging()->Source().ListSeries())
        firsts.push_back(s.images.empty() ? nullptr : s.images.front());
    return firsts;
}

// A study that no layout names opens one series a cell on the grid sized
// for its series: the grid names no layout, the grid mode in effect and the
// modality's own are 15 (the page records no stack mode: its cells make its
// layout text), each monitor's page is cut as the page-grid choice gives for its size in
// layout units, and the series fill the cells in page and cell order. On a
// small monitor the pages do not hold them all: pages of the same grid are
// added, hidden until the reader pages to them, and a page paged to paints
// its series. "StackSeries( 5)" from the Stacks command does the same again.
TEST_F(GridOperationsProgramTest, AStudyNoLayoutNamesOpensOneSeriesACellOnAGridSizedForItsSeries) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    // One monitor small enough that its page takes fewer cells than the
    // sample has series.
    ASSERT_TRUE(SetVirtualMonitorsFromText("800x600+0+0*"));
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCollection& collection = program.Frames().Collection();
        CViewerSettings& viewer = program.App().Viewer();
        EXPECT_EQ(viewer.CurrentGridMode(), 15);
        EXPECT_EQ(viewer.Effective(kVkGridMode, viewer.CurrentModality()), 15);
        EXPECT_EQ(Recorded(program), "") << "its cells, not the stack mode, make its layout text";
        EXPECT_EQ(program.Protocols()->Protocols().currentLayout, "") << "no named layout";
        const std::vector<const CDcvImage*> series = SeriesFirstImages(program);
        CVirtualHP* protocol = collection.GetActiveVirtualHPObject();
        EXPECT_NE(protocol, nullptr);
        EXPECT_EQ(collection.GetViewCount(), 1);
        if (::testing::Test::HasFailure() || !protocol) return true;

        const auto check = [&](const char* how) {
            SCOPED_TRACE(how);
            // The monitor's page: the grid chosen for its size in layout units.
            CGridPage* first = protocol->GetPage(0);
            int width = 0, height = 0, columns = 0, rows = 0;
            CDocumentHanging::PageUnits(first, width, height);
            SPageGridShare share;
            share.seriesLeft = static_cast<int>(series.size());
            ASSERT_TRUE(ChoosePageGrid(width, height, share, columns, rows));
            EXPECT_EQ(first->Cells().size(), static_cast<size_t>(columns * rows)) << width << " x " << height << " units";
            ASSERT_LT(first->Cells().size(), series.size()) << "the sample's series do not fit one page";
            // The rest on added pages of that grid, no more than needed.
            const auto pages = PagesShown(program);
            const size_t perPage = first->Cells().size();
            EXPECT_EQ(pages.size(), std::min<size_t>((series.size() + perPage - 1) / perPage, CVirtualHP::kMaxPages));
            std::vector<const CDcvImage*> placed;
            for (const auto& page : pages) {
                EXPECT_EQ(page.size(), perPage);
                for (const CDcvImage* image : page)
                    if (image) placed.push_back(image);
            }
            EXPECT_EQ(placed, series) << "each series once, in page and cell order";
            // The monitor shows the first page; the added ones wait hidden.
            for (int i = 0; i < protocol->GetPageCount(); ++i)
                EXPECT_EQ(IsWindowVisible(protocol->GetPage(i)->GetSafeHwnd()) != FALSE, i == 0) << "page " << i;
        };
        check("at opening");
        if (::testing::Test::HasFatalFailure()) return true;
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/series_grid.png");

        // The last page, paged to, paints its series.
        protocol->SetFirstShownPage(protocol->GetPageCount() - 1);
        collection.ShowActivePages(nullptr);
        DrainQueue();
        const std::vector<SCellShown> last = Screen(program);
        bool painted = false;
        for (const SCellShown& cell : last)
            painted |= cell.image && std::any_of(cell.pixels.begin(), cell.pixels.end(),
                                                 [&](uint32_t p) { return p != cell.pixels.front(); });
        EXPECT_TRUE(painted) << "a series of the added page paints";
        EXPECT_TRUE(!last.empty() && last.front().image == PagesShown(program).back().front());
        if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
            SaveScreenPng(std::string(screens) + "/series_grid_last_page.png");

        // Another grid, then the stack mode: the same grid and places again.
        RunText(program, "SetGridMode( 1, 1, 1);");
        EXPECT_EQ(Recorded(program), "SetGridMode( 1, 1, 1);");
        viewer.Value(kVkGridMode, viewer.CurrentModality()) = 0;
        RunText(program, "StackSeries( 5);");
        EXPECT_EQ(collection.GetActiveVirtualHPObject(), protocol);
        check("stacked in mode 5");
        EXPECT_EQ(Recorded(program), "StackSeries( 5);");
        EXPECT_EQ(viewer.Effective(kVkGridMode, viewer.CurrentModality()), 15);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("seriesgrid.qvs")}, EUntil::Loaded, {}, hooks);
    UseHeadlessMonitors();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace grid_operations_test

namespace grid_operations_test {

// Once the sample study shows, the image scheduler holds no task: every
// buffer a tile of any page asked for was prepared or dropped, none is left
// waiting at priority 0 after the grid operations of the opening ended.
TEST_F(GridOperationsProgramTest, OnceTheStudyShowsTheImageSchedulerHoldsNoTask) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CScheduler* images = program.App().GetImageScheduler();
        EXPECT_NE(images, nullptr);
        if (!images) return true;
        EXPECT_TRUE(PumpUntil(program, [&] { return images->GetLoad() == 0; }))
            << images->GetLoad() << " tasks:" << BufferTasks(program, false);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("idle.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

}  // namespace grid_operations_test
