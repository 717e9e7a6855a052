// The sample patient's prior study, as the archive of scripts/run.sh serves
// it, reached from an archive page of the running viewer: the reader opened
// the sample study alone from the web list, brings its report page into a
// grid cell, and drags the prior's study link from that page onto the
// thumbnail strip; the prior joins the session and the strip shows it.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <shared_mutex>
#include <string>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/Program.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "layout/DefaultCellPanel.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/DragDrop.h"
#include "platform/NativeWindow.h"
#include "reports/panels/GridReportPanel.h"
#include "server/ServerConnection.h"
#include "viewport/ThumbnailPanelManager.h"

#include "tests/program/x11/X11ProgramSupport.h"

namespace prior_link_x11 {

using namespace x11_program;

// The archive as scripts/run.sh starts it: the sample study and the prior
// the build writes beside it.
class PriorLinkX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override { options.priorFolders.push_back(QV_BUILT_PRIOR); }
};

// Passes every step on to the program's own receiver and notes what came,
// so that the hand lets go only once the page's drag is over the viewer.
class CDropSpy final : public IDropReceiver {
public:
    explicit CDropSpy(IDropReceiver* program) : m_program(program) { SetDropReceiver(this); }
    ~CDropSpy() { SetDropReceiver(m_program); }
    int DragEnter(const std::string* text, int keyState, POINT screen) override {
        entered = text ? *text : std::string("(none)");
        return m_program->DragEnter(text, keyState, screen);
    }
    int DragOver(int keyState, POINT screen) override {
        lastOver = m_program->DragOver(keyState, screen);
        ++overs;
        return lastOver;
    }
    int Drop(int allowedEffects, int keyState, POINT screen) override {
        dropped = m_program->Drop(allowedEffects, keyState, screen);
        ++drops;
        return dropped;
    }
    void DragLeave() override { m_program->DragLeave(); }
    bool TakesTextAt(POINT screen) override { return m_program->TakesTextAt(screen); }

    std::string entered;
    int overs = 0, lastOver = 0, drops = 0, dropped = 0;

private:
    IDropReceiver* m_program;
};

// The screen point at the middle of the page's link to `uid`'s study, or none.
std::optional<POINT> StudyLinkOnScreen(web::CMyHtmlView& view, HWND page, const std::string& uid) {
    const web::SPageValue at = view.CallFunction(
        "eval", {web::SPageArgument("(function () { var a = Array.prototype.find.call(document.querySelectorAll('a'),"
                                    " function (l) { return l.href.indexOf('/appendStudy?cStudy=" + uid +
                                    "') > 0; }); if (!a) return ''; var r = a.getBoundingClientRect();"
                                    " var z = window.devicePixelRatio || 1; return Math.round((r.left + r.width / 2) * z)"
                                    " + ',' + Math.round((r.top + r.height / 2) * z); })()")});
    int x = 0, y = 0;
    if (at.kind != web::SPageValue::EKind::Text || std::sscanf(at.text.c_str(), "%d,%d", &x, &y) != 2) return {};
    POINT screen{x, y};
    ClientToScreen(page, &screen);
    return screen;
}

// The archive hands the viewer a prior's launch text alone when asked for
// it by its study (as for any further study): the link's append reaches
// the archive through that text.
TEST_F(PriorLinkX11, ThePriorsLinkDraggedFromTheReportPageOntoTheStripOpensThePrior) {
    // The study list hands the viewer the sample study alone, as when the
    // reader opens that one study: the prior is the page's to bring.
    std::string error;
    ASSERT_TRUE(fixture->WriteLaunchText(launch, error, fixture->StudyUid())) << error;
    ASSERT_EQ(fixture->PriorStudyUids().size(), 1u);
    const std::string prior = fixture->PriorStudyUids().front();
    ASSERT_FALSE(prior.empty());
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        HWND masterWindow = program.Frames().MasterFrameWindow();
        CQVMainFrm* master = CQVMainFrm::FromWindow(masterWindow);
        EXPECT_TRUE(master && master->Splitter() && master->Splitter()->ThumbnailContainer());
        if (!master || !master->Splitter() || !master->Splitter()->ThumbnailContainer()) return true;
        CThumbPanel* thumbs = master->Splitter()->ThumbnailContainer()->Panel();
        EXPECT_TRUE(thumbs && thumbs->Thumbnails());
        if (!thumbs || !thumbs->Thumbnails()) return true;
        CTHPanelStudy& strip = *thumbs->Thumbnails();
        EXPECT_EQ(strip.StudyItems().size(), 1u) << "the study alone";
        CDicomDoc* doc = program.Documents().Manager().CurrentDocument();
        EXPECT_NE(doc, nullptr);
        if (!doc) return true;
        auto listed = [&] {
            std::shared_lock lock(doc->StudyList().Lock());
            return doc->StudyList().FindByKey(prior) != nullptr;
        };
        EXPECT_FALSE(listed());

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
        const SServerAddress server = program.Connection().Connected();
        const std::string host = server.host + ":" + std::to_string(server.port);

        // The study's report page into the cell, its link dropped there by
        // another program.
        {
            qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(),
                                           "corvane://" + host + "/openReport?cStudy=" + study,
                                           Window(NativeWindowOf(top)), middle, [top] { PostMessage(top, WM_NULL, 0, 0); });
            EXPECT_TRUE(X11LoopUntil(program, [&] { return source.Done(); }));
            EXPECT_TRUE(source.Result().dropAccepted);
        }
        auto* page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
        EXPECT_NE(page, nullptr) << "the cell holds the report page";
        if (!page) return true;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }));
        EXPECT_TRUE(page->PageCompleted()) << page->PageUrl();
        web::CMyHtmlView* view = page->View();
        EXPECT_TRUE(view && view->PageLoaded());
        if (!view) return true;
        // The page offers the patient's prior, and only it, as a study link.
        const std::string links = view->CallFunction("getReportLinks", {}).text;
        EXPECT_NE(links.find("/appendStudy?cStudy=" + prior), std::string::npos) << links;
        EXPECT_EQ(links.find("/appendStudy?cStudy=" + study), std::string::npos) << links;
        const std::optional<POINT> link = StudyLinkOnScreen(*view, page->PageWindow(), prior);
        EXPECT_TRUE(link.has_value()) << "the page shows the prior's link";
        if (!link) return true;

        // The reader presses on the link and drags it onto the strip.
        RECT r{};
        GetWindowRect(strip.GetSafeHwnd(), &r);
        const POINT over{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const uint64_t priorReplies = fixture->Count(EFixtureKind::Study);
        IDropReceiver* receiver = GetDropReceiver();
        EXPECT_NE(receiver, nullptr);
        if (!receiver) return true;
        CDropSpy spy(receiver);
        XTestFakeMotionEvent(dpy, -1, link->x, link->y, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        for (int step = 1; step <= 8; ++step) {
            XTestFakeMotionEvent(dpy, -1, link->x + (over.x - link->x) * step / 8,
                                 link->y + (over.y - link->y) * step / 8, 0);
            XSync(dpy, False);
            X11LoopUntil(program, [&] { return spy.overs > 0; }, 100);
        }
        // The page's engine begins its drag on its own time: the hand
        // stirs over the strip until the viewer hears the drag there.
        for (int stir = 0; stir < 100 && spy.lastOver == 0; ++stir) {
            XTestFakeMotionEvent(dpy, -1, over.x + stir % 2, over.y, 0);
            XSync(dpy, False);
            X11LoopUntil(program, [&] { return spy.lastOver != 0; }, 100);
        }
        EXPECT_NE(spy.lastOver, 0) << "the strip takes the page's link; it entered as: " << spy.entered;
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return spy.drops > 0; })) << "the link is let go over the strip";
        EXPECT_NE(spy.dropped, 0);
        EXPECT_NE(spy.entered.find("/appendStudy?cStudy=" + prior), std::string::npos) << spy.entered;
        std::string shown;
        for (unsigned char c : spy.entered) shown += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "\\x" + std::to_string(c);
        EXPECT_TRUE(X11LoopUntil(program, listed)) << "the prior joins the session; dropped: " << shown << " effect " << spy.dropped;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return strip.StudyItems().size() == 2u; }))
            << "the strip shows both studies";
        EXPECT_GT(fixture->Count(EFixtureKind::Study), priorReplies) << "the prior was asked of the archive";
        EXPECT_EQ(cell->GetContent(), page) << "the page stays in its cell";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace prior_link_x11
