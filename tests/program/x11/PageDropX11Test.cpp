// Text another program drags over an archive page shown in a grid cell of
// the running viewer: the cell's report-link registrations refuse plain
// words, so the page takes them (they land in the field under the pointer)
// and the source hears the page's finish; a report link dropped there is
// still the viewer's.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/program/Program.h"
#include "app/program/ProgramCardPanels.h"
#include "commands/DropTargetCollector.h"
#include "platform/NativeWindow.h"
#include "reports/panels/GridReportPanel.h"
#include "server/ServerConnection.h"
#include "tests/program/x11/PageLinkDragX11Support.h"

namespace page_drop_x11 {

using namespace x11_program;

class PageDropX11 : public X11ProgramTest {};

// A screen point over the page's field of this name, or none.
std::optional<POINT> FieldOnScreen(web::CMyHtmlView& view, HWND page, const std::string& field) {
    return PageElementOnScreen(view, page, "document.querySelector('[data-field=" + field + "]')");
}

TEST_F(PageDropX11, WordsAnotherProgramDragsOverAShownPageLandInItsField) {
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
        CDropTargetCollector& collector = program.CardPanels()->Collector();
        const SServerAddress server = program.Connection().Connected();
        const std::string host = server.host + ":" + std::to_string(server.port);

        // The study's report page into the cell, as a reader drops its link
        // there (the link's own drag is the report panels' test).
        const std::string link = "corvane://" + host + "/openReport?cStudy=" + study;
        CDropTarget* target = collector.TargetAt(middle);
        EXPECT_NE(target, nullptr);
        if (!target) return true;
        POINT client = middle;
        ScreenToClient(target->GetWindow(), &client);
        target->DragEnter(&link, int(MK_LBUTTON), client);
        target->DragOver(true, int(MK_LBUTTON), client);
        target->Drop(&link, kDropEffectCopy | kDropEffectMove | kDropEffectLink, client);
        auto* page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
        EXPECT_NE(page, nullptr) << "the cell holds the report page";
        if (!page) return true;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }));
        EXPECT_TRUE(page->PageCompleted());
        web::CMyHtmlView* view = page->View();
        EXPECT_TRUE(view && view->PageLoaded());
        if (!view) return true;
        const std::optional<POINT> field = FieldOnScreen(*view, page->PageWindow(), "impression");
        EXPECT_TRUE(field.has_value());
        if (!field) return true;
        const std::string before = view->CallFunction("getInputFieldContent", {"impression"}).text;

        // Another program drags plain words there: nothing of the viewer's
        // takes them, so the page does.
        HWND top = GetAncestor(page->GetSafeHwnd(), GA_ROOT);
        const Window viewerWindow = Window(NativeWindowOf(top));
        qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(), "dragged words", viewerWindow, *field,
                                       [top] { PostMessage(top, WM_NULL, 0, 0); }, 3);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return source.Done(); }));
        const auto result = source.Result();
        EXPECT_TRUE(result.accepted) << "the page's status reached the source";
        EXPECT_TRUE(result.dropAccepted) << "the page's finish reached the source";
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            return view->CallFunction("getInputFieldContent", {"impression"}).text.find("dragged words") !=
                   std::string::npos;
        })) << "before: " << before << ", now: " << view->CallFunction("getInputFieldContent", {"impression"}).text;
        EXPECT_EQ(cell->GetContent(), page) << "the words did not replace the page";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked);
    (void)run;
}

}  // namespace page_drop_x11
