// The report frame of the running viewer. Two report pages of one study:
// the frame's page and the same study's page that another program's link
// put into a grid cell; what the reader types into either reaches the
// other (within the half second of the pages' mirror), and the frame's
// upload carries it. The page's arrival shows each text field's tab while
// its caret is placed and comes back to the first editable field's tab.
// Shift+Insert in a page field has the page paste there.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppShell.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "platform/NativeWindow.h"
#include "reports/panels/GridReportPanel.h"
#include "reports/panels/ReportFrame.h"
#include "reports/panels/ReportPanel.h"
#include "server/ServerConnection.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/Menu.h"
#include "widgets/TabControl.h"
#include "tests/program/x11/ReportFrameX11Support.h"

namespace report_frame_x11 {

using namespace x11_program;
using namespace report_frame_x11_support;

class ReportFrameX11 : public X11ProgramTest {};

// Shift+Insert on the server's keyboard.
void PressShiftInsert(Display* dpy) {
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L), insert = XKeysymToKeycode(dpy, XK_Insert);
    XTestFakeKeyEvent(dpy, shift, True, 0);
    XTestFakeKeyEvent(dpy, insert, True, 0);
    XTestFakeKeyEvent(dpy, insert, False, 0);
    XTestFakeKeyEvent(dpy, shift, False, 0);
    XSync(dpy, False);
}

TEST_F(ReportFrameX11, TheGridCellsReportPageAndTheReportFramesPageOfOneStudyStayInStep) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAppShell* shell = program.Frames().Shell();
        CImagePanel* image = X11CtPanel(program);
        EXPECT_TRUE(shell && image) << "the CT series is hung";
        if (!shell || !image) return true;
        auto* cellPanel = dynamic_cast<ICellPanel*>(image->GetCell());
        CGridCell* cell = cellPanel ? cellPanel->GetGridCell() : nullptr;
        std::string study;
        EXPECT_TRUE(cell && image->GetCurrentImage() && image->GetCurrentImage()->GetTagString(0x0020000D, study));
        if (!cell) return true;
        RECT area{};
        GetWindowRect(image->GetSafeHwnd(), &area);
        const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        HWND top = GetAncestor(image->GetSafeHwnd(), GA_ROOT);

        CXTestHand hand(dpy, program);
        HWND frame = nullptr;
        // On the second monitor, so that it covers no cell.
        CReportPanel* panel = OpenReportFrame(program, hand, frame, {1920 + 100, 100});
        EXPECT_NE(panel, nullptr);
        if (!panel) return true;
        EXPECT_EQ(panel->Study()->studyInstanceUid, study);

        // Another program drops the study's report link on the cell: the
        // editable report page comes into the cell.
        const SServerAddress server = program.Connection().Connected();
        const std::string link =
            "corvane://" + server.host + ":" + std::to_string(server.port) + "/openReport?cStudy=" + study;
        {
            qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(), link, Window(NativeWindowOf(top)), middle,
                                           [top] { PostMessage(top, WM_NULL, 0, 0); });
            EXPECT_TRUE(X11LoopUntil(program, [&] { return source.Done(); }));
            EXPECT_TRUE(source.Result().dropAccepted);
        }
        auto* page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
        EXPECT_NE(page, nullptr) << "the cell holds the study's report page";
        if (!page) return true;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }));
        EXPECT_TRUE(page->PageCompleted()) << page->PageUrl();
        web::CMyHtmlView* cellView = page->View();
        if (!cellView || !page->PageCompleted()) return true;
        EXPECT_TRUE(page->ReportPanel()->Bridge().IsGridReportPage());
        EXPECT_FALSE(page->ReportPanel()->Bridge().IsPrintPage());
        EXPECT_TRUE(page->ReportPanel()->Bridge().IsSameReport(panel->Bridge())) << "both show the study's report";

        // Typed into the cell's page, the text reaches the frame's page.
        ClickAndType(dpy, program, *cellView, page->PageWindow(), "impression", {XK_n, XK_i, XK_l});
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->ReportPanel()->Bridge().GetInputFieldContent("impression") == "nil"; }));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Bridge().GetInputFieldContent("impression") == "nil"; }))
            << "the frame's page: \"" << panel->Bridge().GetInputFieldContent("impression") << "\"";

        // Typed into the frame's page, the text reaches the cell's.
        ClickAndType(dpy, program, *panel->View(), panel->PageWindow(), "int1_note", {XK_o, XK_k});
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->ReportPanel()->Bridge().GetInputFieldContent("int1_note") == "ok"; }))
            << "the cell's page: \"" << page->ReportPanel()->Bridge().GetInputFieldContent("int1_note") << "\"";
        EXPECT_EQ(page->ReportPanel()->Bridge().GetInputFieldContent("impression"), "nil") << "and keeps what it had";

        // The frame's upload carries what was typed into the cell.
        const uint64_t before = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648)) << "Upload report";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > before; })) << "an upload";
        X11LoopUntil(program, [&] { return fixture->LastReportUpload().find("impr=nil") != std::string::npos; }, 5000);
        EXPECT_NE(fixture->LastReportUpload().find("impr=nil&"), std::string::npos)
            << fixture->LastReportUpload().substr(0, 2000);
        EXPECT_EQ(panel->Report()->impression, "nil");
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The page's arrival places the caret in each text field with the field's
// tab shown, and comes back to the tab of the first editable field.
TEST_F(ReportFrameX11, ThePagesArrivalShowsEachTextFieldsTabForItsCaretAndReturnsToTheFirstEditableFieldsTab) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        web::CMyHtmlView& view = *panel->View();
        // The fixture's page has all its text fields on its first tab: the
        // test puts the impression (the first editable field) on the
        // second, records the tabs the viewer selects (not those the page's
        // own setFocusedField shows), and lets the page arrive once more as
        // a finished load does.
        EXPECT_EQ(Eval(view,
                       "(function(){window.tabLog=[];var own=selectTab;selectTab=function(u,t){tabLog.push(t);"
                       "return own(u,t);};var focus=setFocusedField;setFocusedField=function(n){var logged=selectTab;"
                       "selectTab=own;try{focus(n);}finally{selectTab=logged;}};var num=getTabNum;"
                       "getTabNum=function(u,n){return n==='impression'?1:num(u,n);};return 'ready';})()"),
                  "ready");
        panel->OnPageLoaded(false);
        // The first editable field's tab, the interpretation's text on the
        // first tab (its note is there too), then back.
        EXPECT_EQ(Eval(view, "tabLog.join(',')"), "1,0,1");
        EXPECT_EQ(Eval(view, "document.querySelector('.tab.shown').dataset.tab"), "1");
        CTabControl* strip = panel->TabStrip();
        EXPECT_TRUE(strip && strip->GetTabId(strip->GetSelectedTab()) == 1) << "the strip shows the second tab";
        EXPECT_TRUE(panel->PageShown());

        // A page whose text fields all lie on the first editable field's
        // tab is not switched back and forth.
        EXPECT_EQ(Eval(view, "(function(){tabLog=[];getTabNum=function(u,n){var f=field(n);return f?tabOf(f):-1;};"
                             "return 'ready';})()"),
                  "ready");
        panel->OnPageLoaded(false);
        EXPECT_EQ(Eval(view, "tabLog.join(',')"), "0");
    });
}

// Shift+Insert in a field of the page: the page pastes there (its
// "doPaste" with the field's name, or its rich-text command for a field of
// that type), and a field name that holds script text is read as a name.
TEST_F(ReportFrameX11, ShiftInsertInAPageFieldHasThePagePasteIntoThatField) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        web::CMyHtmlView& view = *panel->View();
        // What the fixture's page pastes (the archive's page pastes the clipboard).
        EXPECT_EQ(Eval(view, "(function(){pageClipboard=' from the clipboard';return 'ready';})()"), "ready");
        ClickAndType(dpy, program, view, panel->PageWindow(), "impression", {XK_a});
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Bridge().GetInputFieldContent("impression") == "a"; }));
        PressShiftInsert(dpy);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Eval(view, "getPasteCalls()") == "impression"; }))
            << "the page was asked to paste: " << Eval(view, "getPasteCalls()");
        EXPECT_EQ(panel->Bridge().GetInputFieldContent("impression"), "a from the clipboard");

        // A field the page types "rte" pastes through its rich-text command
        // (the fixture's rich field lies on the other tab: the test gives the
        // impression that type).
        EXPECT_EQ(Eval(view, "(function(){TYPES.impression='rte';return 'ready';})()"), "ready");
        PressShiftInsert(dpy);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return Eval(view, "getPasteCalls()") == "impression|rte:impression"; }))
            << Eval(view, "getPasteCalls()");

        // A page's field name is outside input: one that holds script text
        // is passed as a name and runs nothing.
        const std::string crafted = "impression'] + (window.injected = 'yes') + TYPES['";
        EXPECT_EQ(Eval(view, "(function(){TYPES.impression='text';getFocusedFieldName=function(){return \"" + crafted +
                                 "\";};return 'ready';})()"),
                  "ready");
        PressShiftInsert(dpy);
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return Eval(view, "getPasteCalls()") == "impression|rte:impression|" + crafted;
        })) << Eval(view, "getPasteCalls()");
        EXPECT_EQ(Eval(view, "String(window.injected)"), "undefined") << "the name ran as script";
    });
}

// The report frame's keys (shortcut table 4) work while the frame is
// active, also while the reader types in its page: Alt+I puts the caret
// into the impression field.
TEST_F(ReportFrameX11, TheImpressionKeyOfTheReportFramesTablePutsTheCaretIntoTheImpressionField) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        if (!panel->TabStrip()) return;
        // The reader clicks the frame (its tab strip over the page), then
        // into the page's note field.
        toolbars_walk::Click(hand, toolbars_walk::Centre(panel->TabStrip()->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return GetActiveWindow() == frame; })) << "the frame is active";
        web::CMyHtmlView& view = *panel->View();
        ClickAndType(dpy, program, view, panel->PageWindow(), "int1_note", {});
        const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L);
        XTestFakeKeyEvent(dpy, alt, True, 0);
        PressKey(dpy, XK_i);
        XTestFakeKeyEvent(dpy, alt, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->FocusedFieldName() == "impression"; }))
            << "the caret is in " << panel->FocusedFieldName();
        EXPECT_EQ(panel->Bridge().GetInputFieldContent("int1_note"), "") << "the key typed nothing";
    });
}

// A right click on the page opens the report frame's context toolbar in
// place of the web engine's menu: the Standard toolbar over the Report
// menu's groups, whose Report fields > "Read" sets the report's status.
TEST_F(ReportFrameX11, ARightClickOnThePageOpensTheFramesContextToolbarWhoseReportMenuSetsTheStatus) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& shown = r.panel;
        CReportPanel* panel = &shown;
        using toolbars_walk::Shown;
        EXPECT_TRUE(Shown<CTQContextToolbarContainer>().empty());
        const RECT at = PageFieldRect(*panel->View(), panel->PageWindow(), "impression");
        EXPECT_GT(at.right, at.left);
        // The page's window takes the pointer: the viewer sees no press of it.
        XTestFakeMotionEvent(dpy, -1, at.left + 20, (at.top + at.bottom) / 2, 0);
        XTestFakeButtonEvent(dpy, 3, True, 0);
        XTestFakeButtonEvent(dpy, 3, False, 0);
        XSync(dpy, False);
        ASSERT_TRUE(X11LoopUntil(program, [] { return Shown<CTQContextToolbarContainer>().size() == 1; }))
            << "the context toolbar opens";
        const HWND menu = Shown<CTQContextToolbarContainer>().front()->GetSafeHwnd();
        EXPECT_NE(toolbars_walk::ButtonOfItem(menu, 985), nullptr) << "the Standard toolbar's Report panel";
        // The Report menu's groups stand in a row, as on the frame's own toolbar.
        for (int32_t group : {11001, 11105, 11106})
            EXPECT_NE(toolbars_walk::MenuOfGroup(menu, group), nullptr) << "the Report menu's group " << group;
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            toolbars_walk::RedrawAll();
            RECT whole{};
            GetWindowRect(menu, &whole);
            SavePixelsPng(SyncedScreenPixels(dpy, whole), whole.right - whole.left, whole.bottom - whole.top,
                          std::string(folder) + "/report-context-toolbar.png");
        }
        CTQMenu* fields = toolbars_walk::MenuOfGroup(menu, 11108);
        ASSERT_NE(fields, nullptr) << "Report fields";
        toolbars_walk::Click(hand, toolbars_walk::Centre(fields->GetSafeHwnd()), VK_LBUTTON);
        ASSERT_TRUE(hand.Until([&] { return fields->IsOpen() && fields->GetMenuBody(); })) << "Report fields opens";
        CTQButton* read = toolbars_walk::ButtonOfItem(fields->GetMenuBody()->GetSafeHwnd(), 2001);
        ASSERT_NE(read, nullptr) << "Report > Report fields > Read";
        toolbars_walk::Click(hand, toolbars_walk::Centre(read->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->Report()->StatusText() == "50"; }))
            << panel->Report()->StatusText();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return !IsWindow(menu); })) << "the pick closes the context toolbar";
    });
}

// The second monitor at one and a half times the first's scale.
class ReportFrameScaleX11 : public X11ProgramTest {
public:
    void SetUp() override {
        X11ProgramTest::SetUp();
        constexpr const char* kScaled = "1920x1080+0+0*;1920x1080+1920+0@1.5";
        setenv("QV_VIRTUAL_MONITORS", kScaled, 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText(kScaled));
    }
};

// The reader drags the report frame by its caption band onto the monitor
// of the larger scale: its toolbars take that monitor's metrics and the
// page its zoom (150 %); dragged back, both return; a drag on one monitor
// changes neither.
TEST_F(ReportFrameScaleX11, TheReportFrameDraggedOntoAMonitorOfAnotherScaleTakesItsMetricsAndThePageItsZoom) {
    RunWithReportFrame(dpy, launch, [&](SReportFrameRun& r) {
        [[maybe_unused]] CProgram& program = r.program;
        [[maybe_unused]] CXTestHand& hand = r.hand;
        [[maybe_unused]] HWND frame = r.frame;
        [[maybe_unused]] CReportPanel& panel = r.panel;
        auto* report = dynamic_cast<CReportFrame*>(CWindowObject::FromHandle(frame));
        EXPECT_TRUE(report && report->Toolbars() && report->Toolbars()->GetMetrics());
        if (!report || !report->Toolbars() || !report->Toolbars()->GetMetrics()) return;
        const auto scale = [&] { return report->Toolbars()->GetMetrics()->GetScaleFactor(); };
        EXPECT_FLOAT_EQ(scale(), 1.0f);
        EXPECT_EQ(panel.PageZoom(), 100);
        struct SStep {
            const char* name;
            int dx;
            float scale;
            int zoom;
        } const steps[] = {{"onto the second monitor", 1900, 1.5f, 150},
                           {"along the second monitor", 100, 1.5f, 150},
                           {"back onto the first", -2000, 1.0f, 100}};
        for (const SStep& step : steps) {
            SCOPED_TRACE(step.name);
            RECT at{};
            GetWindowRect(frame, &at);
            const POINT grip{at.left + 300, at.top + report->CaptionHeight() / 2};
            hand.Move(grip);
            hand.Button(VK_LBUTTON, true);
            for (int part = 1; part <= 4; ++part) hand.Move(POINT{grip.x + step.dx * part / 4, grip.y});
            hand.Button(VK_LBUTTON, false);
            RECT now{};
            EXPECT_TRUE(X11LoopUntil(program, [&] {
                GetWindowRect(frame, &now);
                return now.left == at.left + step.dx;
            })) << "the frame follows the caption band to " << at.left + step.dx << ", it stands at " << now.left;
            EXPECT_TRUE(X11LoopUntil(program, [&] { return scale() == step.scale && panel.PageZoom() == step.zoom; }))
                << "scale " << scale() << ", zoom " << panel.PageZoom();
        }
    });
}

}  // namespace report_frame_x11
