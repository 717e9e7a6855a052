#pragma once
// The report frame of the running viewer as the reader reaches it: opened
// from the Session menu, the fields of its page where the reader sees them,
// clicked into and typed in; and the run of a viewer whose report frame
// shows the sample study's page, shared by the report frame's suites.
// Include it last, as X11ProgramSupport.h.

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppShell.h"
#include "reports/panels/ReportPanel.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace report_frame_x11_support {

using namespace x11_program;

// A script's answer on the page, as text.
inline std::string Eval(web::CMyHtmlView& view, const std::string& script) {
    return view.CallFunction("eval", {web::SPageArgument(script)}).text;
}

// Where a page lays out one of its fields, in screen coordinates of the
// window it is shown on: the test clicks where the reader sees the field.
inline RECT PageFieldRect(web::CMyHtmlView& view, HWND shownOn, const std::string& field) {
    const std::string at = Eval(view, "(function(){var r=field('" + field +
                                          "').getBoundingClientRect();return [r.left,r.top,r.right,r.bottom]"
                                          ".map(Math.round).join(',');})()");
    RECT r{};
    if (std::sscanf(at.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) != 4) return RECT{};
    POINT origin{0, 0};
    ClientToScreen(shownOn, &origin);
    return RECT{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
}

// The reader clicks into the field until `hasCaret` says it has the caret
// (the page lays itself out again while the frame settles, so the field is
// looked up and clicked again), then types the keys.
inline void ClickUntilAndType(Display* dpy, CProgram& program, web::CMyHtmlView& view, HWND shownOn,
                              const std::string& field, const std::function<bool()>& hasCaret,
                              std::initializer_list<KeySym> keys) {
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        const RECT at = PageFieldRect(view, shownOn, field);
        EXPECT_GT(at.right, at.left) << field;
        XTestFakeMotionEvent(dpy, -1, at.left + 20, (at.top + at.bottom) / 2, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        focused = X11LoopUntil(program, hasCaret, 3000);
    }
    EXPECT_TRUE(focused) << field << " has the caret";
    for (KeySym key : keys) PressKey(dpy, key);
}

// Into a page of any holder: the page names the field focused and holds
// the display server's keyboard.
inline void ClickAndType(Display* dpy, CProgram& program, web::CMyHtmlView& view, HWND shownOn,
                         const std::string& field, std::initializer_list<KeySym> keys) {
    ClickUntilAndType(
        dpy, program, view, shownOn, field,
        [&] { return view.CallFunction("getFocusedFieldName", {}).text == field && view.HasKeyboard(); }, keys);
}

// Into the report frame's page: its panel names the field focused.
inline void TypeIntoField(Display* dpy, CProgram& program, CReportPanel& panel, const std::string& field,
                          std::initializer_list<KeySym> keys) {
    ClickUntilAndType(dpy, program, *panel.View(), panel.PageWindow(), field,
                      [&] { return panel.FocusedFieldName() == field; }, keys);
}

// Opens the report frame from the Session menu, puts it at `at` (1500 x
// 700), lets it settle there a moment and waits for the current study's
// page; null when it did not show.
inline CReportPanel* OpenReportFrame(CProgram& program, CXTestHand& hand, HWND& frame, POINT at = {100, 100}) {
    CAppShell* shell = program.Frames().Shell();
    if (!shell) return nullptr;
    CPanelFrames& frames = shell->Panels();
    frame = frames.Report().hwnd;
    EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
    EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
    SetWindowPos(frame, HWND_TOP, at.x, at.y, 1500, 700, SWP_SHOWWINDOW);
    X11LoopUntil(program, [] { return false; }, 300);
    CReportPanel* panel = nullptr;
    EXPECT_TRUE(X11LoopUntil(program, [&] {
        panel = dynamic_cast<CReportPanel*>(frames.ReportPanels().CurrentPanel(false));
        return panel && (panel->PageShown() || panel->PageFailed());
    })) << "the report page loads";
    return panel && panel->PageShown() && panel->View() ? panel : nullptr;
}

// What a test of the open report frame works with.
struct SReportFrameRun {
    CProgram& program;
    CXTestHand& hand;
    HWND frame;
    CReportPanel& panel;
};

// Runs the viewer on the launch file until the sample is loaded, opens the
// report frame at `at` and hands it to `body`; fails when the frame's page
// did not show or the body was not reached. `hooks` may answer boxes and
// dialogs (its onLoaded is replaced).
inline SViewerRun RunWithReportFrame(Display* dpy, const std::string& launch,
                                     const std::function<void(SReportFrameRun&)>& body, SViewerHooks hooks = {},
                                     POINT at = {100, 100}) {
    bool reached = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        HWND frame = nullptr;
        CReportPanel* panel = OpenReportFrame(program, hand, frame, at);
        EXPECT_NE(panel, nullptr);
        if (!panel) return true;
        SReportFrameRun run{program, hand, frame, *panel};
        body(run);
        reached = true;
        return true;
    };
    SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(reached) << run.AllMessages();
    return run;
}

}  // namespace report_frame_x11_support
