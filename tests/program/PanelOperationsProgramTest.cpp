// The panel operations in the running viewer: the "ImageFlip_X" command
// mirrors every tile of the active panel and the screen shows the mirror
// image (and the image again after a second flip); a left drag on a zoomed
// image pans every tile of the panel with the one dragged; "UnifyWindowLevel"
// gives the series one window; the user's recorded steps go to the peers of
// a shared session, a peer's line does not go back.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "app/program/ViewportHosts.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class PanelOperationsProgramTest : public ArchiveProgramTest {};

// Shown pixels of the view that differ from those of `other` read mirrored
// left to right (sampled every 4 pixels), and the samples compared.
std::pair<int, int> MirroredDifferences(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    const int width = a.screen.right - a.screen.left, height = a.screen.bottom - a.screen.top;
    int differ = 0, samples = 0;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            ++samples;
            differ += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(width - 1 - x, y)) > 2;
        }
    return {differ, samples};
}

}  // namespace

TEST_F(PanelOperationsProgramTest, FlipCommandMirrorsThePanelAndADragPansEveryTile) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        // The corner texts stay upright on a flipped image: the mirror is the image's alone.
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        CTileView& view = *panel->GetFirstView();
        const auto before = PaintedView(view);

        Corvane::ICommand* flip = program.App().Commands()->FindByName("ImageFlip_X");
        EXPECT_NE(flip, nullptr);
        if (flip == nullptr) return true;
        EXPECT_EQ(flip->Run(nullptr), 0);
        DrainQueue();
        for (const CTileImg* tile : panel->GetTiles()) EXPECT_EQ(tile->m_nOrientation, 4);
        const auto flipped = PaintedView(view);
        {
            // The slice is not symmetric: the screen changed, and it shows
            // the former picture mirrored.
            const auto [differ, samples] = MirroredDifferences(*flipped, *before);
            EXPECT_LT(differ, samples / 50) << "the screen shows the mirror image";
            EXPECT_GT(ChangedSamples(*flipped, *before), samples / 100);
        }
        EXPECT_EQ(flip->Run(nullptr), 0);
        DrainQueue();
        for (const CTileImg* tile : panel->GetTiles()) EXPECT_EQ(tile->m_nOrientation, 0);
        {
            SCOPED_TRACE("flipped back");
            tile_pixels::ExpectMatchesReference(view, *PaintedView(view));
        }

        // Zoomed in, a left drag pans: every tile moves by the distance.
        panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 3.0, 3.0);
        DrainQueue();
        std::vector<POINT> origins;
        for (const CTileImg* tile : panel->GetTiles()) origins.push_back(tile->m_ptOrigin);
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        InjectDrag(VK_LBUTTON, centre, POINT{centre.x + 30, centre.y + 20}, 5);
        // The drag starts once the pointer left the press's small square.
        const CTileImg* shown = view.GetTile();
        size_t index = 0, at = 0;
        for (const CTileImg* tile : panel->GetTiles()) {
            if (tile == shown) at = index;
            ++index;
        }
        const POINT moved{shown->m_ptOrigin.x - origins[at].x, shown->m_ptOrigin.y - origins[at].y};
        EXPECT_GT(moved.x, 0);
        EXPECT_GT(moved.y, 0);
        EXPECT_LE(moved.x, 30);
        EXPECT_LE(moved.y, 20);
        // The other tiles laid out alike moved with it.
        index = 0;
        int alike = 0;
        for (const CTileImg* tile : panel->GetTiles()) {
            if (tile->m_sizeView == shown->m_sizeView && tile->m_sizeDisplayed == shown->m_sizeDisplayed) {
                ++alike;
                EXPECT_EQ(tile->m_ptOrigin.x - origins[index].x, moved.x) << index;
                EXPECT_EQ(tile->m_ptOrigin.y - origins[index].y, moved.y) << index;
            }
            ++index;
        }
        EXPECT_GT(alike, 1) << "more tiles than the one shown";
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(PanelOperationsProgramTest, UnifyWindowLevelGivesTheSeriesOneWindowAndItsToggleShowsIt) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        DrainQueue();
        CTileView& view = *panel->GetFirstView();
        CTileImg* shown = view.GetTile();
        EXPECT_NE(shown, nullptr);
        if (shown == nullptr) return true;
        // The shown slice alone gets a narrow window of its own.
        const CLightSetting own = shown->GetLight();
        int changed = 0;
        shown->SetLight(CLightSetting(own.name, 80.0, own.centre + 200.0), shown->m_bInvert, shown->m_bGreyscale,
                        changed, true);
        DrainQueue();
        const auto apart = PaintedView(view);

        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "UnifyWindowLevel", 1), 0);
        DrainQueue();
        EXPECT_EQ(panel->m_bUnifyWindowLevel, 1);
        CTQSystemItem* toggle = program.App().CommandManager()->GetVariable(kUnifyWindowLevelItem);
        EXPECT_NE(toggle, nullptr);
        EXPECT_EQ(toggle != nullptr ? toggle->GetValue() : -1, 1);
        // Every slice of the series shows one window, and the screen shows it.
        for (const CTileImg* tile : panel->GetTiles()) {
            EXPECT_DOUBLE_EQ(tile->GetLight().width, shown->GetLight().width);
            EXPECT_DOUBLE_EQ(tile->GetLight().centre, shown->GetLight().centre);
        }
        EXPECT_GT(shown->GetLight().width, 80.0);
        const auto unified = PaintedView(view);
        const int width = unified->screen.right - unified->screen.left;
        const int height = unified->screen.bottom - unified->screen.top;
        EXPECT_GT(ChangedSamples(*unified, *apart), (width / 4) * (height / 4) / 20) << "the shown window changed";

        // The toggle's -1 turns it off again.
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "UnifyWindowLevel", -1), 0);
        DrainQueue();
        EXPECT_EQ(panel->m_bUnifyWindowLevel, 0);
        EXPECT_EQ(toggle != nullptr ? toggle->GetValue() : -1, 0);
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(PanelOperationsProgramTest, TheUsersStepsGoToThePeersAndAPeersLineDoesNotGoBack) {
    struct Peers final : ICollaborationOutlet {
        void SendViewRegion(CTileView&, bool, const RECT&) override {}
        void SendPanelChanged(CImagePanel& panel, const std::string& line) override {
            sent.emplace_back(&panel, line);
        }
        std::vector<std::pair<CImagePanel*, std::string>> sent;
    } peers;
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        program.PanelHost()->collaboration = &peers;
        EXPECT_EQ(program.App().Commands()->FindByName("ImageFlip_X")->Run(nullptr), 0);
        DrainQueue();
        using Sent = std::vector<std::pair<CImagePanel*, std::string>>;
        EXPECT_EQ(peers.sent, (Sent{{panel, "FlipX 1"}}));
        // A peer's turn plays here and is not sent back.
        panel->PlayActionLine("RotateRight 1");
        DrainQueue();
        for (const CTileImg* tile : panel->GetTiles()) EXPECT_EQ(tile->m_nOrientation, 5);
        EXPECT_EQ(peers.sent, (Sent{{panel, "FlipX 1"}}));
        program.PanelHost()->collaboration = nullptr;
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

TEST_F(PanelOperationsProgramTest, DraggingAViewsTopStripCarriesThePanelToAnotherCell) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        CGridCell* from = nullptr;
        if (panel == nullptr || HungCtPanel(program, &from) == nullptr) return true;
        // Another cell of the page that shows a panel.
        CGridCell* to = nullptr;
        for (const auto& cell : from->GetPage()->Cells())
            if (cell.get() != from && cell->GetContent() != nullptr && IsWindowVisible(cell->GetContent()->GetHwnd()))
                to = cell.get();
        EXPECT_NE(to, nullptr) << "the page shows a second panel";
        if (to == nullptr) return true;
        ICellPanel* moved = from->GetContent();
        ICellPanel* other = to->GetContent();
        RECT target{}, view{};
        GetWindowRect(other->GetHwnd(), &target);
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &view);
        const POINT strip{(view.left + view.right) / 2, view.top + 6};
        const POINT drop{(target.left + target.right) / 2, (target.top + target.bottom) / 2};
        InjectDrag(VK_LBUTTON, strip, drop, 6);
        // The two panels changed cells, and the CT shows where the other was.
        EXPECT_EQ(to->GetContent(), moved);
        EXPECT_EQ(from->GetContent(), other);
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &view);
        EXPECT_TRUE(view.left >= target.left && view.right <= target.right && view.top >= target.top &&
                    view.bottom <= target.bottom);
        if (const char* folder = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(folder) + "/panel_strip_drag.png");
        // A press below the strip pans or pages; it carries nothing.
        const POINT inside{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
        RECT home{};
        GetWindowRect(other->GetHwnd(), &home);
        const POINT back{(home.left + home.right) / 2, (home.top + home.bottom) / 2};
        InjectDrag(VK_LBUTTON, inside, back, 6);
        EXPECT_EQ(to->GetContent(), moved);
        // While the layout is edited, a press anywhere on the view carries it.
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetEditMode", 1), 0);
        DrainQueue();
        EXPECT_TRUE(ImagePanelHostOrDefault().IsGridEditMode());
        // Away from the last press, which would make this one a double click.
        InjectDrag(VK_LBUTTON, POINT{inside.x + 40, inside.y + 30}, back, 6);
        EXPECT_EQ(from->GetContent(), moved) << "back in its first cell";
        EXPECT_EQ(to->GetContent(), other);
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetEditMode", 0), 0);
        DrainQueue();
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// The pages on show take the point (see the localizer program test); a
// window of the same slices outside them stays where it is.
TEST_F(PanelOperationsProgramTest, TheCursorToolLeavesAPanelOutsideThePagesOnShow) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        // A second window over the same slices (the same frame of reference).
        CImagePanel second;
        second.m_nDisplayState = 3;
        EXPECT_TRUE(second.Create(nullptr, RECT{700, 60, 1000, 360}));
        for (CTileImg* tile : panel->GetTiles()) {
            auto copy = std::make_unique<CTileImg>();
            copy->AttachImage(tile->GetImage(), &second);
            second.AddTile(std::move(copy));
        }
        second.m_bIsStack = 1;
        second.SetTileMode(1, 1, 0, true, false);
        ShowWindow(second.GetSafeHwnd(), SW_SHOW);
        panel->ScrollToImage(17, true, 0, false);
        DrainQueue();
        EXPECT_EQ(second.m_nStackIndex, 0);

        Corvane::ICommand* cursor = program.App().Commands()->FindByName("ModeMagicX");
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return true;
        cursor->Run(nullptr);
        DrainQueue();
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), CMouseActionMagicX::kMouseToolMode);
        RECT r{};
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        InjectDrag(VK_LBUTTON, centre, POINT{centre.x + 20, centre.y + 10}, 3);
        EXPECT_EQ(panel->m_nStackIndex, 17);
        EXPECT_EQ(second.m_nStackIndex, 0) << "not a panel of a page on show";
        for (CTileImg* tile : second.GetTiles()) EXPECT_FALSE(tile->HasLinkMark());
        // A middle click puts the tool away.
        InjectMouseMove(centre);
        InjectMouseButton(VK_MBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_MBUTTON, false);
        DrainQueue();
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 0);
        ResetInput();
        second.DeleteTiles();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

namespace {

// A cell of the page other than `cell`, with a panel window.
CGridCell* OtherCell(CGridCell& cell) {
    for (const auto& other : cell.GetPage()->Cells())
        if (other.get() != &cell) return other.get();
    return nullptr;
}

POINT CellCentreOnScreen(CGridCell& cell) {
    const RECT r = cell.GetPanelRect();
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(cell.GetPage()->GetSafeHwnd(), &p);
    return p;
}

}  // namespace

TEST_F(PanelOperationsProgramTest, ACtrlDragOfTheTopStripCopiesThePanelIntoTheOtherCell) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell* cell = nullptr;
        CImagePanel* panel = HungCtPanel(program, &cell);
        if (panel == nullptr || cell == nullptr) {
            ADD_FAILURE() << "the CT series is hung";
            return true;
        }
        // Two cells side by side, the CT in one of them.
        if (cell->GetPage()->Cells().size() < 2) {
            cell->GetPage()->SetGrid(2, 1);
            DrainQueue();
            panel = HungCtPanel(program, &cell);
        }
        CGridCell* target = cell ? OtherCell(*cell) : nullptr;
        if (panel == nullptr || target == nullptr || panel->GetFirstView() == nullptr) {
            ADD_FAILURE() << "two cells, the CT in one";
            return true;
        }
        ActivateHungCtPanel(program);
        auto* source = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (source == nullptr) return true;
        panel->ScrollToImage(7, true, 0, false);
        panel->SetImgZoomFactor(CTileImg::kZoomExplicit, 1.5, 1.5);
        DrainQueue();
        CTileView& view = *panel->GetFirstView();
        const POINT strip = ScreenPointOf(view.GetSafeHwnd(), POINT{view.GetClientRect().right / 2, 4});

        // Without Ctrl the strip moves the panel: the cells exchange theirs.
        ICellPanel* former = target->GetContent();
        InjectDrag(VK_LBUTTON, strip, CellCentreOnScreen(*target), 4);
        EXPECT_EQ(target->GetContent(), source) << "moved";
        EXPECT_EQ(cell->GetContent(), former);
        if (panel->GetFirstView() == nullptr) return true;
        // And back, for the copy from the first cell.
        InjectDrag(VK_LBUTTON, ScreenPointOf(panel->GetFirstView()->GetSafeHwnd(), POINT{view.GetClientRect().right / 2, 4}),
                   CellCentreOnScreen(*cell), 4);
        EXPECT_EQ(cell->GetContent(), source);

        // Ctrl held from the press: a copy goes into the target, the CT stays.
        InjectKey(VK_CONTROL, true);
        InjectMouseMove(ScreenPointOf(panel->GetFirstView()->GetSafeHwnd(), POINT{view.GetClientRect().right / 2, 4}));
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        InjectKey(VK_CONTROL, false);  // the release without Ctrl: a plain copy
        DrainQueue();
        const POINT drop = CellCentreOnScreen(*target);
        InjectMouseMove(POINT{(strip.x + drop.x) / 2, (strip.y + drop.y) / 2});
        DrainQueue();
        InjectMouseMove(drop);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_EQ(cell->GetContent(), source) << "the dragged panel stays in its cell";
        auto* copy = dynamic_cast<CImageCellPanel*>(target->GetContent());
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr) return true;
        EXPECT_NE(copy, source);
        CImagePanel& copied = copy->Panel();
        EXPECT_EQ(copied.GetTiles().size(), panel->GetTiles().size());
        EXPECT_EQ(copied.m_nStackIndex, 7);
        EXPECT_TRUE(target->IsActive());
        CTileImg* shown = copied.GetFirstView() ? copied.GetFirstView()->GetTile() : nullptr;
        EXPECT_NE(shown, nullptr);
        if (shown == nullptr) return true;
        EXPECT_EQ(shown->GetImage(), panel->GetFirstView()->GetTile()->GetImage());
        EXPECT_DOUBLE_EQ(shown->m_dDisplayFactorX, panel->GetFirstView()->GetTile()->m_dDisplayFactorX);
        // On the screen: the copy shows the slice in its cell, the CT stays.
        const auto px = PaintedView(*copied.GetFirstView());
        EXPECT_GT(tile_pixels::ExpectMatchesReference(*copied.GetFirstView(), *px), 0);
        tile_pixels::ExpectMatchesReference(*panel->GetFirstView(), *PaintedView(*panel->GetFirstView()));
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/panel_copy.png");

        // Ctrl held at the release too, over the copy: the copy adds the
        // CT's images after its own, and pages to them.
        const size_t had = copied.GetTiles().size();
        InjectKey(VK_CONTROL, true);
        // Away from the last press: no double click.
        InjectDrag(VK_LBUTTON, ScreenPointOf(panel->GetFirstView()->GetSafeHwnd(), POINT{view.GetClientRect().right / 2 + 40, 6}),
                   drop, 4);
        InjectKey(VK_CONTROL, false);
        DrainQueue();
        EXPECT_EQ(cell->GetContent(), source);
        EXPECT_EQ(target->GetContent(), copy);
        EXPECT_EQ(copied.GetTiles().size(), had + panel->GetTiles().size());
        copied.ScrollToImage(static_cast<int64_t>(copied.GetTiles().size()) - 1, true, 0, false);
        DrainQueue();
        if (CTileImg* last = copied.GetFirstView()->GetTile()) {
            EXPECT_EQ(last->GetImage(), panel->GetTiles().back()->GetImage());
        }
        tile_pixels::ExpectMatchesReference(*copied.GetFirstView(), *PaintedView(*copied.GetFirstView()));
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}

// A zoom drag (left and right held) withdraws the wheel's permission to step
// the drawing tool: turned during the drag, the wheel changes neither the
// tool nor the slice, and the zoom goes on. After the release the wheel
// steps the tool again.
TEST_F(PanelOperationsProgramTest, TheWheelStepsTheDrawingToolOnlyOutsideAZoomDrag) {
    int checked = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr) return true;
        CInteractionModes& modes = *program.App().InteractionModes();
        // "Use middle button to change program mode" (the profile has it off).
        program.App().Settings().SetInt("Settings/MiddleButtonStep", 1, false);
        Corvane::ICommand* ruler = program.App().Commands()->FindByName("AnnotationRuler");
        EXPECT_NE(ruler, nullptr);
        if (ruler == nullptr) return true;
        ruler->Run(nullptr);
        DrainQueue();
        const int mode = modes.InteractionMode();
        EXPECT_NE(mode, 0) << "the ruler is a drawing tool";
        CTileView& view = *panel->GetFirstView();
        const auto before = PaintedView(view);
        const int64_t slice = panel->m_nStackIndex;
        const double scale = view.GetTile()->m_dDisplayFactorX;
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        InjectMouseMove(centre);
        InjectMouseButton(VK_RBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        for (int step = 1; step <= 4; ++step) {
            InjectMouseMove(POINT{centre.x, centre.y - 10 * step});
            DrainQueue();
        }
        EXPECT_FALSE(modes.IsWheelCyclingAllowed()) << "the zoom drag runs";
        const double during = view.GetTile()->m_dDisplayFactorX;
        EXPECT_GT(during, scale);
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(modes.InteractionMode(), mode) << "the tool stays";
        EXPECT_EQ(panel->m_nStackIndex, slice) << "and so does the slice";
        InjectMouseMove(POINT{centre.x, centre.y - 60});
        DrainQueue();
        EXPECT_GT(view.GetTile()->m_dDisplayFactorX, during) << "the zoom goes on";
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        InjectMouseButton(VK_RBUTTON, false);
        DrainQueue();
        EXPECT_TRUE(modes.IsWheelCyclingAllowed());
        const auto zoomed = PaintedView(view);
        EXPECT_GT(ChangedSamples(*zoomed, *before), 20) << "the screen shows the zoom";
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(modes.InteractionMode(), CInteractionModes::CycledMode(mode, 1)) << "the wheel steps the tool";
        EXPECT_EQ(panel->m_nStackIndex, slice);
        ResetInput();
        checked = 1;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checked, 1);
}
