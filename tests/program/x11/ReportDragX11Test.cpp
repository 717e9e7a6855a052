// Archive pages in a grid cell of the running viewer, reached over the X
// server as a reader reaches them: another program drags a report part's
// link onto a cell, then an attachment's link onto that page, and each
// page the archive serves for its link is shown there. The page's link
// then leaves through the drag area at its corner for another program's
// window: Ctrl copies it and the page stays, a plain drag moves it and the
// page leaves its cell; let go over its own page it is refused. Inside the
// viewer: a link of the report frame's page dragged onto a cell shows its
// page there, and from that page's corner onto another cell Ctrl copies
// the page and a plain drag moves it.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <optional>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "dicom/DcvStudy.h"
#include "layout/DefaultCellPanel.h"
#include "platform/DragDrop.h"
#include "platform/NativeWindow.h"
#include "reports/panels/GridReportPanel.h"
#include "server/ServerConnection.h"
#include "tests/program/x11/PageLinkDragX11Support.h"
#include "tests/program/x11/ReportFrameX11Support.h"

namespace report_drag_x11 {

using namespace x11_program;
using namespace report_frame_x11_support;

class ReportDragX11 : public X11ProgramTest {};

// A quick hand on the drag area: pressed, moved along the path and let go
// in one go, all in the server's queue before the viewer's thread has
// handled the press. The drag owns the pointer from the press on, so the
// path and the release that came before it began are the drag's.
void FlickFromCorner(Display* dpy, const std::vector<POINT>& path, bool releaseCtrl) {
    XTestFakeButtonEvent(dpy, 1, True, 0);
    for (const POINT& at : path) XTestFakeMotionEvent(dpy, -1, at.x, at.y, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    if (releaseCtrl) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_Control_L), False, 0);
    XSync(dpy, False);
}

TEST_F(ReportDragX11, LinkedPagesComeIntoACellAndTheirLinkGoesOnToAnotherProgram) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* image = X11CtPanel(program);
        EXPECT_NE(image, nullptr) << "the CT series is hung";
        if (!image) return true;
        auto* cellPanel = dynamic_cast<ICellPanel*>(image->GetCell());
        CGridCell* cell = cellPanel ? cellPanel->GetGridCell() : nullptr;
        std::string study;
        EXPECT_TRUE(cell && image->GetCurrentImage() && image->GetCurrentImage()->GetTagString(0x0020000D, study));
        if (!cell) return true;
        RECT area{};
        GetWindowRect(image->GetSafeHwnd(), &area);
        const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        HWND top = GetAncestor(image->GetSafeHwnd(), GA_ROOT);
        const Window viewerWindow = Window(NativeWindowOf(top));
        const SServerAddress server = program.Connection().Connected();
        const std::string host = server.host + ":" + std::to_string(server.port);

        // Another program drops each link on the cell's middle; the page
        // the archive serves for it comes into the cell.
        struct SLinked {
            const char* name;
            std::string link;
            int kind;
            const char* pageKind;
        };
        const SLinked linked[] = {
            {"report part", "corvane://" + host + "/reportInterpretation?cStudy=" + study + "&cIndex=1",
             kLinkInterpretation, "reportPart"},
            {"attachment", "corvane://" + host + "/pacsPdfAttachment?cStudy=" + study + "&url=%2Fcases%2Fattachment.jsp%3FcId%3D7",
             kLinkPdfAttachment, "attachment"},
        };
        CGridReportPanel* page = nullptr;
        for (const SLinked& c : linked) {
            SCOPED_TRACE(c.name);
            qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(), c.link, viewerWindow, middle,
                                           [top] { PostMessage(top, WM_NULL, 0, 0); });
            EXPECT_TRUE(X11LoopUntil(program, [&] { return source.Done(); }));
            EXPECT_TRUE(source.Result().dropAccepted);
            page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
            EXPECT_NE(page, nullptr) << "the cell holds the linked page";
            if (!page) return true;
            EXPECT_EQ(page->LinkKind(), c.kind);
            EXPECT_EQ(page->DragText(), c.link);
            EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }));
            EXPECT_TRUE(page->PageCompleted()) << page->PageUrl();
            web::CMyHtmlView* view = page->View();
            EXPECT_TRUE(view && view->PageLoaded());
            if (!view) return true;
            EXPECT_EQ(view->CallFunction("pageKind", {}).text, c.pageKind) << page->PageUrl();
        }
        EXPECT_EQ(page->View()->CallFunction("attachmentId", {}).text, "7");
        CDragStartArea* corner = page->DragArea();
        EXPECT_NE(corner, nullptr);
        if (!corner) return true;
        RECT cornerRect{};
        GetWindowRect(corner->GetSafeHwnd(), &cornerRect);
        RECT pageRect{};
        GetWindowRect(page->GetSafeHwnd(), &pageRect);
        EXPECT_EQ(cornerRect.left, pageRect.left + 1);
        EXPECT_EQ(cornerRect.top, pageRect.top + 1);
        const POINT grip{(cornerRect.left + cornerRect.right) / 2, (cornerRect.top + cornerRect.bottom) / 2};

        // Let go over its own page, the link is refused there: the page
        // stays, and no second page of it is made.
        CXTestHand hand(dpy, program);
        hand.Move(grip);
        FlickFromCorner(dpy, {middle, {middle.x + 10, middle.y + 10}}, false);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return corner->Drags() == 1 && !corner->IsDragging(); }));
        EXPECT_EQ(corner->LastEffect(), DROPEFFECT_NONE);
        EXPECT_EQ(cell->GetContent(), page);
        EXPECT_FALSE(page->IsBusy());

        // The page's link dragged from the corner to another program's
        // window, which takes it: a copy keeps the page, a move takes it
        // out of its cell.
        const RECT elsewhere{area.right - 220, area.bottom - 220, area.right - 20, area.bottom - 20};
        const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
        for (const bool copy : {true, false}) {
            SCOPED_TRACE(copy ? "Ctrl copy" : "move");
            qvtest::CTextDropTarget other(qvtest::CXvfbServer::Get().Name(), elsewhere, true,
                                          [top] { PostMessage(top, WM_NULL, 0, 0); });
            EXPECT_TRUE(other.Ok());
            if (!other.Ok()) return true;
            hand.Move(grip);
            const int drags = corner->Drags();
            if (copy) XTestFakeKeyEvent(dpy, ctrl, True, 0);
            FlickFromCorner(dpy, {{elsewhere.left + 40, elsewhere.top + 40}, {elsewhere.left + 60, elsewhere.top + 60}},
                            copy);
            const bool dropped = X11LoopUntil(program, [&] { return other.Dropped(); });
            EXPECT_TRUE(dropped) << "the other program got the drop";
            // A drag that ended anywhere else may have taken the page, and
            // its corner with it.
            if (!dropped) return true;
            const auto seen = other.Seen();
            EXPECT_EQ(seen.text, linked[1].link);
            EXPECT_EQ(seen.action, copy ? "XdndActionCopy" : "XdndActionMove");
            if (copy) {
                EXPECT_TRUE(X11LoopUntil(program, [&] { return corner->Drags() == drags + 1 && !corner->IsDragging(); }));
                EXPECT_EQ(corner->LastEffect(), DROPEFFECT_COPY);
                EXPECT_EQ(cell->GetContent(), page) << "a copy keeps the page in its cell";
                EXPECT_FALSE(page->IsBusy());
            } else {
                EXPECT_TRUE(X11LoopUntil(program, [&] { return cell->GetContent() == nullptr; }))
                    << "a move takes the page out of its cell";
                EXPECT_EQ(cell->GetShownPanel(), static_cast<ICellPanel*>(cell->GetDefaultPanel()));
            }
        }
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked);
    (void)run;
}

// The middle of a cell's panel on the screen.
POINT CellMiddle(const CGridCell& cell) {
    RECT r{};
    GetWindowRect(cell.GetShownPanel()->GetHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The report frame stands on the second monitor, the grid on the first:
// the reader drags the page's "Interpretation 1" link onto the CT cell,
// which shows the report part; from that page's corner the link goes on to
// another cell, with Ctrl as a copy (both cells show the part), then
// without as a move (the CT cell shows its default panel again).
TEST_F(ReportDragX11, AReportFrameLinkShowsItsPageInACellAndThatPagesCornerCopiesOrMovesItToAnotherCell) {
    bool checked = false;
    const SViewerRun run = RunWithReportFrame(
        dpy, launch,
        [&](SReportFrameRun& r) {
            CProgram& program = r.program;
            CImagePanel* image = X11CtPanel(program);
            EXPECT_NE(image, nullptr) << "the CT series is hung";
            if (!image) return;
            auto* cellPanel = dynamic_cast<ICellPanel*>(image->GetCell());
            CGridCell* cell = cellPanel ? cellPanel->GetGridCell() : nullptr;
            EXPECT_TRUE(cell && cell->GetPage());
            if (!cell || !cell->GetPage()) return;
            CGridCell* other = nullptr;
            for (const auto& each : cell->GetPage()->Cells())
                if (each.get() != cell && each->GetShownPanel() && IsWindowVisible(each->GetShownPanel()->GetHwnd()))
                    other = each.get();
            EXPECT_NE(other, nullptr) << "the grid has a second cell";
            if (!other) return;
            CReportPanel& panel = r.panel;
            CDcvStudy* study = panel.Study();
            EXPECT_TRUE(study);
            if (!study) return;
            const SServerAddress server = program.Connection().Connected();
            const std::string link = "corvane://" + server.host + ":" + std::to_string(server.port) +
                                     "/reportInterpretation?cStudy=" + study->studyInstanceUid + "&cIndex=1";

            // From the frame's page onto the CT cell.
            std::optional<POINT> from;
            X11LoopUntil(program, [&] {
                from = PageLinkOnScreen(*panel.View(), panel.PageWindow(), "/reportInterpretation?cStudy=");
                return from.has_value();
            });
            EXPECT_TRUE(from.has_value()) << "the page shows the report part's link";
            if (!from) return;
            IDropReceiver* receiver = GetDropReceiver();
            EXPECT_NE(receiver, nullptr);
            if (!receiver) return;
            CGridReportPanel* page = nullptr;
            {
                CDropSpy spy(receiver);
                DragPageLink(dpy, program, spy, *from, CellMiddle(*cell));
                EXPECT_NE(spy.lastOver, 0) << "the cell takes the page's link; it entered as: " << spy.entered;
                EXPECT_NE(spy.dropped, 0) << "the drop was taken";
                page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
                EXPECT_NE(page, nullptr) << "the cell holds the linked page";
                if (!page) return;
                EXPECT_EQ(page->LinkKind(), kLinkInterpretation);
                EXPECT_EQ(page->DragText(), link);
            }
            EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }));
            EXPECT_TRUE(page->PageCompleted()) << page->PageUrl();
            EXPECT_TRUE(page->View() && page->View()->PageLoaded());
            if (!page->View()) return;
            EXPECT_EQ(page->View()->CallFunction("pageKind", {}).text, "reportPart") << page->PageUrl();
            CDragStartArea* corner = page->DragArea();
            EXPECT_NE(corner, nullptr);
            if (!corner) return;
            RECT cornerRect{};
            GetWindowRect(corner->GetSafeHwnd(), &cornerRect);
            const POINT grip{(cornerRect.left + cornerRect.right) / 2, (cornerRect.top + cornerRect.bottom) / 2};

            // From the page's corner onto the other cell: Ctrl copies, a
            // plain drag moves.
            const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
            const POINT there = CellMiddle(*other);
            for (const bool copy : {true, false}) {
                SCOPED_TRACE(copy ? "Ctrl copy" : "move");
                ICellPanel* before = other->GetContent();
                r.hand.Move(grip);
                const int drags = corner->Drags();
                if (copy) XTestFakeKeyEvent(dpy, ctrl, True, 0);
                FlickFromCorner(dpy, {{there.x - 10, there.y - 10}, there}, copy);
                // A page that left its cell is freed: its corner is asked
                // only while the cell holds it.
                EXPECT_TRUE(X11LoopUntil(program, [&] {
                    return other->GetContent() != before && (cell->GetContent() != page || !corner->IsDragging());
                })) << "the drop reaches the other cell";
                if (copy) {
                    EXPECT_EQ(cell->GetContent(), page) << "a copy keeps the page in its cell";
                    if (cell->GetContent() != page) return;
                    EXPECT_EQ(corner->Drags(), drags + 1);
                    EXPECT_EQ(corner->LastEffect(), DROPEFFECT_COPY);
                }
                auto* placed = dynamic_cast<CGridReportPanel*>(other->GetContent());
                EXPECT_TRUE(placed && placed != before) << "the other cell shows a page of its own";
                if (!placed) return;
                EXPECT_EQ(placed->DragText(), link);
                EXPECT_EQ(placed->LinkKind(), kLinkInterpretation);
                EXPECT_TRUE(X11LoopUntil(program, [&] { return placed->PageCompleted() || placed->PageFailed(); }));
                EXPECT_TRUE(placed->PageCompleted()) << placed->PageUrl();
                if (copy) {
                    EXPECT_FALSE(page->IsBusy());
                } else {
                    EXPECT_EQ(cell->GetContent(), nullptr) << "a move takes the page out of its first cell";
                    EXPECT_EQ(cell->GetShownPanel(), static_cast<ICellPanel*>(cell->GetDefaultPanel()));
                }
            }
            checked = true;
        },
        {}, POINT{1980, 100});
    EXPECT_TRUE(checked);
    (void)run;
}

}  // namespace report_drag_x11
