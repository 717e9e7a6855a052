// The sample patient's prior study, as the archive of scripts/run.sh serves
// it, reached from an archive page of the running viewer: the reader opened
// the sample study alone from the web list, brings its report page into a
// grid cell, and drags the prior's study link from that page onto the
// thumbnail strip; the prior joins the session and the strip shows it.

#include <gtest/gtest.h>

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

#include "tests/program/x11/PageLinkDragX11Support.h"

namespace prior_link_x11 {

using namespace x11_program;

// The archive as scripts/run.sh starts it: the sample study and the prior
// the build writes beside it.
class PriorLinkX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override { options.priorFolders.push_back(QV_BUILT_PRIOR); }
};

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
        const std::optional<POINT> link = PageLinkOnScreen(*view, page->PageWindow(), "/appendStudy?cStudy=" + prior);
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
        DragPageLink(dpy, program, spy, *link, over);
        EXPECT_NE(spy.lastOver, 0) << "the strip takes the page's link; it entered as: " << spy.entered;
        EXPECT_GT(spy.drops, 0) << "the link is let go over the strip";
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
