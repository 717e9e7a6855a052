// The histogram window/level pop-up in the running viewer, driven by the
// user's pointer on the headless display against the fixture archive's
// sample study: "Show window/level window" in the Window/Level toolbar opens
// the pop-up under that toolbar, a drag in it changes the active tile's
// window and level (and its pixels), the right button closes it without the
// manager losing track, and a second press closes it. A press elsewhere
// closes it too, and a dialog opened meanwhile covers it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "app/program/ViewerInputs.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "imaging/HistogramWindowLevel.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/Toolbar.h"

namespace {

using namespace program_test;

// The visible button of an item on a top-level window.
CTQButton* ButtonOfItem(HWND top, int32_t id) {
    for (CTQButton* button : toolbars_walk::ButtonsIn(top))
        if (button->GetItem() && button->GetItem()->GetId() == id) return button;
    return nullptr;
}

// The middle of the largest part of the view (in screen coordinates) that
// the pop-up leaves uncovered (a press there reaches the view, not the pop-up
// that hangs under the toolbar over it); none when it covers the whole view.
std::optional<POINT> UncoveredPoint(HWND view, HWND popup) {
    RECT v{}, p{};
    GetWindowRect(view, &v);
    if (popup == nullptr || !GetWindowRect(popup, &p)) p = RECT{};
    const RECT parts[] = {{v.left, v.top, v.right, std::min(v.bottom, p.top)},
                          {v.left, std::max(v.top, p.bottom), v.right, v.bottom},
                          {v.left, v.top, std::min(v.right, p.left), v.bottom},
                          {std::max(v.left, p.right), v.top, v.right, v.bottom}};
    RECT best{};
    long bestArea = 0;
    RECT overlap{};
    if (!IntersectRect(&overlap, v, p)) best = v, bestArea = long(v.right - v.left) * (v.bottom - v.top);
    for (const RECT& r : parts)
        if (const long area = long(r.right - r.left) * (r.bottom - r.top);
            r.right > r.left && r.bottom > r.top && area > bestArea)
            best = r, bestArea = area;
    if (bestArea == 0) return std::nullopt;
    return POINT{(best.left + best.right) / 2, (best.top + best.bottom) / 2};
}

std::unique_ptr<tile_pixels::SViewPixels> PopupShown(CProgram& program, CTileView& view) {
    PumpAsProgram(program);
    toolbars_walk::RedrawAll();
    PumpAsProgram(program);
    return tile_pixels::CaptureView(view);
}

int PopupChangedPixels(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b) {
    int changed = 0;
    for (int y = 0; y < a.screen.bottom - a.screen.top; y += 2)
        for (int x = 0; x < a.screen.right - a.screen.left; x += 2) changed += a.Shown(x, y) != b.Shown(x, y);
    return changed;
}

using HistogramPopupProgramTest = ArchiveProgramTest;

TEST_F(HistogramPopupProgramTest, TheToolbarButtonOpensThePopupWhoseDragSetsTheWindow) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CHeadlessHand hand(program);
        CImagePanel* panel = ShownHungCtPanel(program);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        if (!panel || !inputs) return true;
        CTileView& view = *panel->GetFirstView();
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        CTileImg* tile = view.GetTile();
        EXPECT_EQ(inputs->CurrentTile(), tile);
        const HWND frame = GetAncestor(view.GetSafeHwnd(), GA_ROOT);
        CTQButton* show = ButtonOfItem(frame, 999);
        EXPECT_NE(show, nullptr) << "\"Show window/level window\" stands in the Window/Level toolbar";
        if (!show || !show->GetToolbar()) return true;
        RECT bar{};
        GetWindowRect(show->GetToolbar()->GetWnd(), &bar);

        const auto before = PopupShown(program, view);
        toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
        CHistogramWindowLevel* popup = inputs->Lights().GetPopup();
        EXPECT_NE(popup, nullptr) << "the press opened the pop-up";
        if (!popup) return true;
        EXPECT_EQ(inputs->Lights().GetAnchorToolbar(), show->GetToolbar());
        EXPECT_EQ(popup->History().size(), 10u) << "the image's ten automatic windows";
        const bool open = InputsPumpUntil(program, [&] { return popup->GetState() == CHistogramWindowLevel::kOpen; });
        EXPECT_TRUE(open) << "the pop-up slid open";
        if (!open) return true;
        RECT shown{};
        GetWindowRect(popup->GetSafeHwnd(), &shown);
        EXPECT_EQ(shown.left, bar.left) << "under the toolbar's lower-left corner";
        EXPECT_EQ(shown.top, bar.bottom);
        EXPECT_EQ(shown.right - shown.left, bar.right - bar.left) << "as wide as the toolbar";
        toolbars_walk::RedrawAll();
        SaveScreenPng("histogram_popup_open.png");

        // A drag from the plot's middle to its left quarter, a third down.
        const SHistogramLayout& layout = popup->Layout();
        POINT origin{0, 0};
        ClientToScreen(popup->GetSafeHwnd(), &origin);
        SNumericInputData* window = inputs->GetWindowValueData();
        SNumericInputData* level = inputs->GetLevelValueData();
        const POINT from{origin.x + layout.left + layout.PlotWidth() / 2, origin.y + layout.PlotHeight() / 2};
        const POINT to{origin.x + layout.left + layout.PlotWidth() / 4, origin.y + layout.PlotHeight() / 3};
        hand.Move(from);
        hand.Button(VK_LBUTTON, true);
        EXPECT_TRUE(popup->IsDragging());
        hand.Move(to);
        hand.Button(VK_LBUTTON, false);
        const double span = level->Maximum() - level->Minimum();
        EXPECT_NEAR(level->Get(), level->Minimum() + 0.25 * span, span / layout.PlotWidth() + 1e-9);
        EXPECT_NEAR(window->Get(), span * (layout.PlotHeight() / 3) / layout.PlotHeight(), 1e-6);
        EXPECT_EQ(tile->GetLight().width, window->Get()) << "the tile took the dragged width";
        EXPECT_EQ(tile->GetLight().centre, level->Get()) << "the tile took the dragged level";
        const auto dragged = PopupShown(program, view);
        SaveScreenPng("histogram_popup_dragged.png");
        EXPECT_GT(PopupChangedPixels(*before, *dragged), 100) << "the tile shows the dragged window";
        // The pop-up hangs under its toolbar, over the view when the
        // toolbar sits above the image cells: the rest of the view is compared.
        RECT over{};
        GetWindowRect(popup->GetSafeHwnd(), &over);
        POINT corner{over.left, over.top}, end{over.right, over.bottom};
        ScreenToClient(view.GetSafeHwnd(), &corner);
        ScreenToClient(view.GetSafeHwnd(), &end);
        const RECT covered{corner.x, corner.y, end.x, end.y};
        EXPECT_GT(tile_pixels::ExpectMatchesReference(view, *dragged, &covered), 1000) << "enough of the view is seen";

        // The right button closes it by itself; the manager hears of it, so
        // the next press opens a new one rather than closing a dead one.
        const POINT inside{origin.x + 20, origin.y + 20};
        toolbars_walk::Click(hand, inside, VK_RBUTTON);
        const bool selfClosed = InputsPumpUntil(program, [&] { return inputs->Lights().GetPopup() == nullptr; });
        EXPECT_TRUE(selfClosed) << "the manager forgot the pop-up the right button closed";
        EXPECT_EQ(inputs->Lights().GetAnchorToolbar(), nullptr);
        EXPECT_EQ(FindWindow(CHistogramWindowLevel::kClassName, nullptr), nullptr);
        toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_NE(inputs->Lights().GetPopup(), nullptr) << "a press opens a new pop-up";
        InputsPumpUntil(program, [&] {
            CHistogramWindowLevel* again = inputs->Lights().GetPopup();
            return !again || again->GetState() == CHistogramWindowLevel::kOpen;
        });

        // The second press on the same toolbar closes it; the window goes.
        toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_EQ(inputs->Lights().GetPopup(), nullptr);
        const bool gone = InputsPumpUntil(program, [&] {
            return FindWindow(CHistogramWindowLevel::kClassName, nullptr) == nullptr;
        });
        EXPECT_TRUE(gone) << "the pop-up slid shut and went";
        checked = true;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("histogram.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// Where the open pop-up ends as the reader goes on: a press on another
// tile closes it (it takes no activation, so only the press can tell), and
// the new tile's values never show over the old distribution; a press on
// the tile it opened for closes it too; a dialog that opens meanwhile is
// drawn above it, not under it.
TEST_F(HistogramPopupProgramTest, APressElsewhereClosesThePopupAndADialogCoversIt) {
    enum class EThen { OtherTile, SameTile, Dialog };
    struct Case {
        const char* name;
        EThen then;
    };
    const Case cases[] = {
        {"a press on another tile", EThen::OtherTile},
        {"a press on the tile it shows", EThen::SameTile},
        {"a dialog opened meanwhile", EThen::Dialog},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool dialogAbove = false, popupUnderDialog = false;
        SViewerHooks hooks;
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            // Top-level windows in their order, the top one first.
            std::vector<HWND> order;
            EnumWindows([&](HWND hwnd) {
                order.push_back(hwnd);
                return TRUE;
            });
            const HWND popup = FindWindow(CHistogramWindowLevel::kClassName, nullptr);
            popupUnderDialog = popup != nullptr && IsWindowVisible(popup);
            const auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
            dialogAbove = popup != nullptr && at(window.GetSafeHwnd()) < at(popup);
            if (auto* dialog = dynamic_cast<CQVDialog*>(&window)) dialog->EndDialog(kIdCancel);
            (void)program;
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            ResetInput();
            CHeadlessHand hand(program);
            CImagePanel* panel = ShownHungCtPanel(program);
            CImagePanel* other = InputsSeriesPanel(program, false);
            CViewerInputs* inputs = program.Inputs();
            EXPECT_TRUE(panel && other && inputs && other != panel);
            if (!panel || !other || !inputs || other == panel) return true;
            CTileView& view = *panel->GetFirstView();
            toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
            const HWND frame = GetAncestor(view.GetSafeHwnd(), GA_ROOT);
            CTQButton* show = ButtonOfItem(frame, 999);
            EXPECT_NE(show, nullptr);
            if (!show) return true;
            toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
            CHistogramWindowLevel* popup = inputs->Lights().GetPopup();
            EXPECT_NE(popup, nullptr) << "the press opened the pop-up";
            if (!popup) return true;
            InputsPumpUntil(program, [&] { return popup->GetState() == CHistogramWindowLevel::kOpen; });
            auto gone = [&] {
                return InputsPumpUntil(program, [&] {
                    return FindWindow(CHistogramWindowLevel::kClassName, nullptr) == nullptr;
                });
            };
            switch (c.then) {
            case EThen::OtherTile: {
                CTileView* elsewhere = other->GetFirstView();
                EXPECT_NE(elsewhere, nullptr);
                if (!elsewhere) return true;
                const std::optional<POINT> at = UncoveredPoint(elsewhere->GetSafeHwnd(), popup->GetSafeHwnd());
                EXPECT_TRUE(at.has_value()) << "the pop-up leaves part of the other tile uncovered";
                if (!at) return true;
                toolbars_walk::Click(hand, *at, VK_LBUTTON);
                EXPECT_EQ(inputs->CurrentTile(), elsewhere->GetTile()) << "the press made the other tile current";
                EXPECT_EQ(inputs->Lights().GetPopup(), nullptr) << "and closed the pop-up";
                EXPECT_TRUE(gone()) << "the pop-up slid shut and went";
                break;
            }
            case EThen::SameTile: {
                // No other tile becomes current: only the press can tell.
                const std::optional<POINT> at = UncoveredPoint(view.GetSafeHwnd(), popup->GetSafeHwnd());
                EXPECT_TRUE(at.has_value()) << "the pop-up leaves part of its tile uncovered";
                if (!at) return true;
                toolbars_walk::Click(hand, *at, VK_LBUTTON);
                EXPECT_EQ(inputs->CurrentTile(), view.GetTile());
                EXPECT_EQ(inputs->Lights().GetPopup(), nullptr) << "the press closed the pop-up";
                EXPECT_TRUE(gone());
                break;
            }
            case EThen::Dialog: {
                Corvane::ICommand* save = program.App().Commands()->BuiltIn("SaveWindowLevelDialog");
                EXPECT_NE(save, nullptr);
                if (save) save->Run(nullptr);
                InputsDrain(program);
                EXPECT_TRUE(popupUnderDialog) << "the pop-up stayed open while the dialog ran";
                EXPECT_TRUE(dialogAbove) << "the dialog is drawn above the pop-up";
                toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
                EXPECT_TRUE(gone());
                break;
            }
            }
            ++checked;
            ResetInput();
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("histogram-elsewhere.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
    }
    EXPECT_EQ(checked, int(std::size(cases)));
}

}  // namespace
