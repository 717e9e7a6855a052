// One start of the viewer on the headless display, walked with the program's
// own input. The default profile's keys, pressed over the CT tile, go
// through the application's own key step to the commands: the cine key
// plays the stack on the driven clock and the stop key halts it; Home pages
// back; a preset key shows the tile with the preset's window and the reset
// key brings the first picture back; F maximises the cell in its page and
// restores it; W picks the window/level region tool, whose drag sets the
// window from the region, and D goes back to the default tool. Then the
// toolbars and menus (the walk of ToolbarsWalk.h, with reference pictures).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "dicom/DcvImage.h"
#include "dicom/ModalityTable.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "viewport/WLRoiImg.h"

namespace {

using namespace program_test;

class ViewerKeysProgramTest : public ArchiveProgramTest {};

// The hung CT panel with the longest stack.
CImagePanel* CtPanel(CProgram& program) {
    CImagePanel* best = nullptr;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
        if (!tile || !tile->GetImage() || tile->GetImage()->GetDisplayModality() != GetModalityId("CT")) continue;
        if (!best || content->Panel().GetTileCount() > best->GetTileCount()) best = &content->Panel();
    }
    return best;
}

// The view's part of the screen as a picture to look at.
void SavePicture(const tile_pixels::SViewPixels& px, const std::string& name) {
    const int w = px.screen.right - px.screen.left, h = px.screen.bottom - px.screen.top;
    CPixelSurface picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.SetPixelValue(x, y, 0xFF000000u | px.Shown(x, y));
    const char* folder = std::getenv("QV_TEST_PICTURES");
    picture.SavePng(std::string(folder ? folder : "/tmp") + "/" + name + ".png");
}

int ChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2)
            changed += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 1;
    return changed;
}

void Press(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

}  // namespace

TEST_F(ViewerKeysProgramTest, KeysOfTheDefaultProfileToolbarsAndMenusReachTheirCommands) {
    int reached = 0;
    CImagePanel* panel = nullptr;
    CTileView* view = nullptr;
    int start = 0, period = 0;
    std::unique_ptr<tile_pixels::SViewPixels> initial;
    // Each step ends with the keys it pressed; the next runs once the
    // viewer's own loop has taken them.
    std::vector<std::function<void(CProgram&)>> steps;
    std::function<void(CProgram&, size_t)> runFrom = [&](CProgram& program, size_t i) {
        if (i >= steps.size()) return;
        // The loop has not taken the input yet: this step comes again after it.
        MSG pending;
        if (PeekMessage(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) ||
            PeekMessage(&pending, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
            program.Post([&, i] { runFrom(program, i); });
            return;
        }
        steps[i](program);
        reached = int(i) + 1;
        if (::testing::Test::HasFatalFailure() || !panel) {
            SetDrivenClock(false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        program.Post([&, i] { runFrom(program, i + 1); });
    };
    steps = {
        [&](CProgram& program) {
            panel = CtPanel(program);
            ASSERT_NE(panel, nullptr) << "the CT series is hung";
            ASSERT_GE(panel->GetTileCount(), 10);
            view = panel->GetFirstView();
            ASSERT_NE(view, nullptr);
            // A press on the tile makes its panel the active one; the
            // pointer stays over it.
            RECT r{};
            GetWindowRect(view->GetSafeHwnd(), &r);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        },
        [&](CProgram& program) {
            ASSERT_EQ(program.PanelHost()->GetActivePanel(), panel);
            ASSERT_TRUE(panel->m_bIsStack);
            // The profile's base table is active and binds the key.
            CShortcutManager& keys = program.App().Commands()->GetShortcuts();
            const SShortcutTable* base = keys.FindTable(1);
            ASSERT_NE(base, nullptr);
            ASSERT_NE(std::find(keys.ActiveTables().begin(), keys.ActiveTables().end(), base),
                      keys.ActiveTables().end());
            const Corvane::ICommandShortcut* play = base->Find('P');
            ASSERT_TRUE(play && play->GetCommand()) << "the default profile binds P";
            EXPECT_EQ(play->GetCommand()->GetName(), "CinePlay");
            initial = PaintedView(*view);
            SavePicture(*initial, "keys-1-initial");
            start = panel->m_nStackIndex;
            SetDrivenClock(true);
            Press('P');
        },
        [&](CProgram& program) {
            EXPECT_EQ(program.PanelHost()->GetActivePanel(), panel);
            ASSERT_TRUE(panel->m_bCineRunning) << "P plays the stack";
            period = 10000 / panel->GetCineSpeed();
            for (int frame = 1; frame <= 3; ++frame) {
                AdvanceDrivenClock(unsigned(period));
                DrainQueue();
                EXPECT_EQ(panel->m_nStackIndex, start + frame) << "one frame per period of the driven clock";
            }
            Press('S');
        },
        [&](CProgram&) {
            EXPECT_FALSE(panel->m_bCineRunning) << "S stops it";
            const int stopped = panel->m_nStackIndex;
            AdvanceDrivenClock(unsigned(5 * period));
            DrainQueue();
            EXPECT_EQ(panel->m_nStackIndex, stopped);
            SetDrivenClock(false);
            Press(VK_HOME);
        },
        [&](CProgram&) {
            EXPECT_EQ(panel->m_nStackIndex, 0) << "Home pages back to the first slice";
            // The sixth CT preset of the profile, "Lung".
            Press('6');
        },
        [&](CProgram&) {
            const CLightSetting& light = view->GetTile()->GetLight();
            EXPECT_EQ(light.name, "Lung");
            EXPECT_EQ(light.width, 1500.0);
            EXPECT_EQ(light.centre, -600.0);
            const auto lung = PaintedView(*view);
            SavePicture(*lung, "keys-2-lung");
            {
                SCOPED_TRACE("the lung window on the screen");
                EXPECT_GT(tile_pixels::ExpectMatchesReference(*view, *lung), 1000);
            }
            EXPECT_GT(ChangedPixels(*initial, *lung), 500) << "the preset changes the tile's pixels";
            Press('0');
        },
        [&](CProgram&) {
            const CLightSetting* own = view->GetTile()->GetImage()->FindLightSetting("Initial");
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(view->GetTile()->GetLight().width, own->width);
            EXPECT_EQ(view->GetTile()->GetLight().centre, own->centre);
            const auto reset = PaintedView(*view);
            SavePicture(*reset, "keys-3-reset");
            EXPECT_EQ(ChangedPixels(*initial, *reset), 0) << "the reset key brings the first picture back";
            Press('F');
        },
        [&](CProgram&) {
            EXPECT_TRUE(panel->IsMaximizedInPage()) << "F maximises the cell in its page";
            Press('F');
        },
        [&](CProgram&) {
            EXPECT_FALSE(panel->IsPanelMaximized());
            Press('W');
        },
        [&](CProgram& program) {
            EXPECT_EQ(program.PanelHost()->GetMouseToolMode(), 7) << "W picks the window/level region tool";
            // A left drag over the middle of the slice marks the region.
            const double width = view->GetTile()->GetLight().width;
            RECT r{};
            GetWindowRect(view->GetSafeHwnd(), &r);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            InjectMouseMove(centre);
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            for (int i = 1; i <= 4; ++i) {
                InjectMouseMove(POINT{centre.x + 15 * i, centre.y + 10 * i});
                DrainQueue();
            }
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            ASSERT_NE(view->GetRegionTool(), nullptr) << "the drag leaves the region tool on the view";
            EXPECT_NE(view->GetTile()->GetLight().width, width) << "the region's pixels set the window";
            const auto region = PaintedView(*view);
            SavePicture(*region, "keys-4-region");
            Press('D');
        },
        [&](CProgram& program) {
            EXPECT_EQ(program.PanelHost()->GetMouseToolMode(), 0) << "D returns to the default tool";
            ResetInput();
            // The reference pictures show the toolbars as the keys left them
            // (the grid fill mode "Empty cells" shows checked by then).
            CHeadlessHand hand(program);
            WalkTheToolbars(program, hand, true);
            if (CMacroLogger* logger = program.App().Commands()->GetMacroLogger()) logger->m_sink = nullptr;
            ResetInput();
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        runFrom(program, 0);
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("keys.qvs")}, EUntil::Loaded, {}, hooks);
    SetDrivenClock(false);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(reached, int(steps.size()));
}
