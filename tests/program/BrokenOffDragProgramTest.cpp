// A window/level drag on the active CT tile that the user breaks off: with
// Escape, or because the tile lost the mouse capture. Released at its press
// within 500 ms (the driven clock), the press was a drag, not a click: the
// frame's context toolbar does not open, and moves with the button still
// held change the window no more. A short right click afterwards opens the
// context toolbar as before.

#include <functional>
#include <vector>

#include "app/frames/ContextToolbar.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ContextToolbarContainer.h"

namespace broken_off_drag_program {

using namespace program_test;

class BrokenOffDragProgramTest : public ArchiveProgramTest {};

POINT CentreOf(CTileView& view) {
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Closes the shown context toolbars (a press elsewhere would as well).
void CloseContextToolbars() {
    for (CTQContextToolbarContainer* menu : toolbars_walk::Shown<CTQContextToolbarContainer>())
        DestroyWindow(menu->GetSafeHwnd());
}

TEST_F(BrokenOffDragProgramTest, ARightDragBrokenOffIsNoClickAndStaysOver) {
    struct SCase {
        const char* name;
        bool escape;
        // A drag out and back to its press, broken off there and released.
        double widthBefore = 0, widthOut = 0;
        size_t menusAfterBreak = 99;
        // A drag broken off away from its press, then moved further.
        double widthStart = 0, widthAtBreak = 0, widthAfterMoves = 0;
        size_t menusAfterClick = 0;
    };
    std::vector<SCase> cases = {{"Escape", true}, {"capture lost", false}};
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        CTileView& view = *panel->GetFirstView();
        const CTileImg* tile = view.GetTile();
        EXPECT_NE(tile, nullptr);
        if (tile == nullptr) return true;
        const POINT centre = CentreOf(view);
        const auto moveTo = [&](int dx) {
            InjectMouseMove(POINT{centre.x + dx, centre.y});
            InputsDrain(program);
        };
        const auto breakOff = [&](const SCase& c) {
            if (c.escape) {
                InjectKey(VK_ESCAPE, true);
                InjectKey(VK_ESCAPE, false);
            } else {
                // Another window takes the mouse for a moment.
                SetCapture(GetAncestor(view.GetSafeHwnd(), GA_ROOT));
                ReleaseCapture();
            }
            InputsDrain(program);
        };
        const auto press = [&] {
            AdvanceDrivenClock(1000);
            moveTo(0);
            InjectMouseButton(VK_RBUTTON, true);
            InputsDrain(program);
        };
        const auto release = [&] {
            InjectMouseButton(VK_RBUTTON, false);
            InputsDrain(program);
        };
        SetDrivenClock(true);
        for (SCase& c : cases) {
            press();
            c.widthBefore = tile->GetLight().width;
            for (int dx : {25, 50, 75}) moveTo(dx);
            c.widthOut = tile->GetLight().width;
            for (int dx : {50, 25, 0}) moveTo(dx);
            breakOff(c);
            AdvanceDrivenClock(200);
            release();
            c.menusAfterBreak = toolbars_walk::Shown<CTQContextToolbarContainer>().size();
            CloseContextToolbars();
            InputsDrain(program);

            press();
            c.widthStart = tile->GetLight().width;
            for (int dx : {25, 50, 75}) moveTo(dx);
            c.widthAtBreak = tile->GetLight().width;
            breakOff(c);
            AdvanceDrivenClock(150);
            for (int dx : {100, 140, 75}) moveTo(dx);
            c.widthAfterMoves = tile->GetLight().width;
            release();
            CloseContextToolbars();
            InputsDrain(program);

            // A short click is a click again.
            press();
            AdvanceDrivenClock(100);
            release();
            c.menusAfterClick = toolbars_walk::Shown<CTQContextToolbarContainer>().size();
            CloseContextToolbars();
            InputsDrain(program);
        }
        SetDrivenClock(false);
        ResetInput();
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("inputs.qvs")}, EUntil::Loaded, {}, hooks);
    SetDrivenClock(false);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(checked);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.widthOut, c.widthBefore) << "the drag changed the window";
        EXPECT_EQ(c.menusAfterBreak, 0u) << "the drag that moved opens no context toolbar";
        EXPECT_NE(c.widthAtBreak, c.widthStart);
        EXPECT_EQ(c.widthAfterMoves, c.widthAtBreak) << "no drag after the break without a new press";
        EXPECT_EQ(c.menusAfterClick, 1u) << "a short click opens it";
    }
}

}  // namespace broken_off_drag_program
