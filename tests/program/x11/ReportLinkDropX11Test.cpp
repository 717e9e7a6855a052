// A report link from an archive page dropped on a grid cell of the running
// viewer (through the application's drop registry, as the drag's target
// side takes it): the cell then shows the study's report page of the
// archive, loaded in a web view over the cell; a link of another archive or
// of no page places nothing and the drag sees no drop.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/program/ProgramCardPanels.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/DropTargetCollector.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "reports/panels/GridReportPanel.h"
#include "reports/panels/ReportPanel.h"
#include "widgets/TabControl.h"
#include "server/ServerConnection.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace report_link_drop_x11 {

using namespace x11_program;

class ReportLinkDropX11 : public X11ProgramTest {};

// Drags the text over the screen point and drops it, as a drag source
// does; the effect it sees (-1: no window there takes dropped text).
int DropText(CDropTargetCollector& collector, POINT at, const std::string& text) {
    CDropTarget* target = collector.TargetAt(at);
    if (!target) return -1;
    POINT client = at;
    ScreenToClient(target->GetWindow(), &client);
    const int keys = static_cast<int>(MK_LBUTTON);
    target->DragEnter(&text, keys, client);
    target->DragOver(true, keys, client);
    const int effect = target->Drop(&text, kDropEffectCopy | kDropEffectMove | kDropEffectLink, client);
    target->DragLeave();
    return effect;
}

// The hung CT's cell, where the links are dropped: its panel, the centre of
// its window on the screen and the archive's "host:port".
struct SCtCell {
    CImagePanel* image = nullptr;
    ICellPanel* panel = nullptr;
    CGridCell* cell = nullptr;
    RECT area{};
    POINT centre{};
    std::string study, host;
};
bool FindCtCell(CProgram& program, SCtCell& ct) {
    ct.image = X11CtPanel(program);
    EXPECT_NE(ct.image, nullptr) << "the CT series is hung";
    if (!ct.image) return false;
    ct.panel = dynamic_cast<ICellPanel*>(ct.image->GetCell());
    ct.cell = ct.panel ? ct.panel->GetGridCell() : nullptr;
    EXPECT_NE(ct.cell, nullptr);
    if (!ct.cell) return false;
    EXPECT_TRUE(ct.image->GetCurrentImage() && ct.image->GetCurrentImage()->GetTagString(0x0020000D, ct.study));
    GetWindowRect(ct.image->GetSafeHwnd(), &ct.area);
    ct.centre = POINT{(ct.area.left + ct.area.right) / 2, (ct.area.top + ct.area.bottom) / 2};
    const SServerAddress server = program.Connection().Connected();
    ct.host = server.host + ":" + std::to_string(server.port);
    return !ct.study.empty();
}

TEST_F(ReportLinkDropX11, AReportLinkDroppedOnAGridCellShowsTheStudysReportPageThere) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SCtCell ct;
        if (!FindCtCell(program, ct)) return true;
        CImagePanel* image = ct.image;
        ICellPanel* cellPanel = ct.panel;
        CGridCell* cell = ct.cell;
        const std::string& study = ct.study;
        const RECT area = ct.area;
        const POINT at = ct.centre;
        const std::string& host = ct.host;
        CDropTargetCollector& collector = program.CardPanels()->Collector();
        const SServerAddress server = program.Connection().Connected();

        // Another archive's link, and a link of no page: nothing is placed,
        // and the drag hears that nothing was dropped. The command itself
        // answers so too, for a text that reaches it past the drop's check
        // (a registration whose check takes any text).
        Corvane::ICommand* put = program.App().Commands()->FindByName("PutReportIntoCell");
        EXPECT_NE(put, nullptr);
        if (!put) return true;
        for (const std::string& refused :
             {"corvane://elsewhere.example:" + std::to_string(server.port) + "/openReport?cStudy=" + study,
              "corvane://" + host + "/pacsPdfAttachment?url=http%3A%2F%2Felsewhere.example%2Fa.pdf",
              "corvane://" + host + "/openStudy?cStudy=" + study}) {
            EXPECT_EQ(DropText(collector, at, refused), kDropEffectNone) << refused;
            auto* data = new WindowCommandData();
            data->window = image->GetSafeHwnd();
            data->text = refused;
            EXPECT_EQ(put->Run(data), 0) << refused;
            EXPECT_EQ(cell->GetContent(), cellPanel) << refused;
        }

        const std::string link = "corvane://" + host + "/openReport?cStudy=" + study + "&cActiveTab=1";
        EXPECT_NE(DropText(collector, at, link), kDropEffectNone) << "the drop is taken";
        auto* page = dynamic_cast<CGridReportPanel*>(cell->GetContent());
        EXPECT_NE(page, nullptr) << "the cell holds the report page";
        if (!page) return true;
        EXPECT_EQ(page->GetGridCell(), cell);
        EXPECT_EQ(page->StudyUid(), study);
        EXPECT_EQ(page->LinkKind(), kLinkOpenReport);
        EXPECT_EQ(page->ActiveTab(), 1);
        EXPECT_EQ(page->DragText(), link);
        const std::string expected =
            "http://" + host + "/cases/reportview.jsp?cGr=" + study + "&cIntegrated=true&cOp=Edit";
        EXPECT_EQ(page->PageUrl().compare(0, expected.size(), expected), 0) << page->PageUrl();
        EXPECT_NE(page->PageUrl().find("&speechEngine="), std::string::npos) << page->PageUrl();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }))
            << "the page loads";
        EXPECT_TRUE(page->PageCompleted());
        EXPECT_FALSE(page->PageFailed());
        EXPECT_TRUE(page->View() && page->View()->PageLoaded());
        // The page shows the part of its tab 1, as the link asked.
        const web::SPageValue shownTab = page->View() ? page->View()->CallFunction("getShownTab", {}) : web::SPageValue{};
        EXPECT_EQ(shownTab.kind, web::SPageValue::EKind::Int);
        EXPECT_EQ(shownTab.number, 1) << "the page opens on the link's tab";
        // The page is that of a report panel of the open study; the
        // panel's strip over the page has
        // the page's tabs, the link's tab picked, and the page's values
        // went into the study's report.
        CReportPanel* report = page->ReportPanel();
        EXPECT_NE(report, nullptr);
        if (!report || !report->TabStrip()) return true;
        EXPECT_EQ(report->Study(), program.Documents().Manager().CurrentDocument()->FindOpenStudy(study));
        EXPECT_TRUE(report->PageShown()) << "the page's values were taken";
        const int pageTabs = report->Bridge().GetTabCount();
        EXPECT_GE(pageTabs, 2);
        CTabControl& strip = *report->TabStrip();
        EXPECT_EQ(strip.GetTabCount(), pageTabs);
        for (int i = 0; i < std::min(pageTabs, strip.GetTabCount()); ++i)
            EXPECT_EQ(strip.GetTabAt(i)->text, report->Bridge().GetTabLabel(i)) << "tab " << i;
        EXPECT_EQ(strip.GetSelectedTab(), strip.GetTabAt(1));
        // The page keeps the cell's place and, once the engine has drawn
        // it (later than the load on a busy machine), shows its text and
        // fields: more than two colours.
        // The drag area's strip runs along the top; the page fills the rest.
        RECT shown{}, pageShown{};
        std::vector<uint32_t> pixels;
        std::set<uint32_t> colours;
        // The report panel fills the rest, its page below its own tab strip.
        RECT reportShown{}, stripShown{};
        X11LoopUntil(program, [&] {
            GetWindowRect(page->GetSafeHwnd(), &shown);
            GetWindowRect(page->PageWindow(), &pageShown);
            pixels = SyncedScreenPixels(dpy, pageShown);
            colours = std::set<uint32_t>(pixels.begin(), pixels.end());
            return colours.size() > 2;
        });
        GetWindowRect(report->GetSafeHwnd(), &reportShown);
        GetWindowRect(strip.GetSafeHwnd(), &stripShown);
        EXPECT_EQ(shown.right - shown.left, area.right - area.left);
        EXPECT_EQ(shown.bottom - shown.top, area.bottom - area.top);
        EXPECT_EQ(reportShown.top, shown.top + CGridReportPanel::kStripHeight);
        EXPECT_EQ(reportShown.bottom, shown.bottom);
        EXPECT_GE(stripShown.top, reportShown.top);
        EXPECT_EQ(pageShown.top, stripShown.bottom) << "the page right below the strip";
        EXPECT_LE(pageShown.bottom, shown.bottom);
        EXPECT_GT(pageShown.bottom - pageShown.top, (shown.bottom - shown.top) / 2);
        EXPECT_GT(colours.size(), 2u) << "the page's text and fields are drawn over the cell";
        if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
            const std::vector<uint32_t> whole = SyncedScreenPixels(dpy, shown);
            SavePixelsPng(whole, shown.right - shown.left, shown.bottom - shown.top,
                          std::string(folder) + "/grid-report-page.png");
        }
        // The page in the cell takes report links too.
        EXPECT_NE(collector.TargetAt(at), nullptr);
        // The reader clicks the first tab on the cell page's strip: the page
        // shows that tab's part.
        {
            CXTestHand hand(dpy, program);
            TabPosition first = strip.GetTabAt(0);
            const int x = strip.GetTabX(first) + (first ? first->width / 2 : 0);
            toolbars_walk::Click(hand, POINT{stripShown.left + x, (stripShown.top + stripShown.bottom) / 2}, VK_LBUTTON);
            EXPECT_TRUE(X11LoopUntil(program, [&] { return strip.GetSelectedTab() == strip.GetTabAt(0); }));
            EXPECT_TRUE(X11LoopUntil(program, [&] { return page->View()->CallFunction("getShownTab", {}).number == 0; }))
                << "the page shows the clicked tab";
        }
        // The reader closes the study: the page lets go of it before it
        // goes (its report panel, which reads the study, goes with it).
        const HWND reportWindow = report->GetSafeHwnd();
        auto* close = new StudyListData();
        close->studyUids = ";" + study + ";;";
        Corvane::ICommand* closeStudy = program.App().Commands()->FindByName("CloseStudy");
        EXPECT_NE(closeStudy, nullptr);
        if (closeStudy) EXPECT_EQ(closeStudy->Run(close), 1);
        else delete close;
        EXPECT_EQ(document.StudyCount(), 0);
        EXPECT_FALSE(IsWindow(reportWindow)) << "the page's report panel is gone";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked);
    (void)run;
}

// An image attachment whose image is open shows that image in the cell (one
// tile, the cell active); one of an image the viewer does not hold shows the
// attachment's page, and a drop on that page brings the open image back.
TEST_F(ReportLinkDropX11, AnImageAttachmentOfAnOpenImageShowsTheImageAndOfAnotherImageItsPage) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SCtCell ct;
        if (!FindCtCell(program, ct)) return true;
        EXPECT_GE(ct.image->GetTiles().size(), 2u);
        if (ct.image->GetTiles().size() < 2) return true;
        // The series' last image, which the cell does not show now.
        CDcvImage* last = ct.image->GetTiles().back()->GetImage();
        EXPECT_TRUE(last && last != ct.image->GetCurrentImage());
        if (!last || last == ct.image->GetCurrentImage()) return true;
        CGridCell* cell = ct.cell;
        const std::string& study = ct.study;
        const RECT area = ct.area;
        const POINT at = ct.centre;
        const std::string& host = ct.host;
        CDropTargetCollector& collector = program.CardPanels()->Collector();
        const std::string attachment = "&url=%2Fcases%2Fattachment.jsp%3Fid%3D7";
        const std::string openImage = "corvane://" + host + "/pacsImageAttachment?cStudy=" + study +
                                      "&cSopiuid=" + last->GetSopInstanceUid() +
                                      "&cFrameNum=" + std::to_string(last->GetFrameNumber()) + attachment;
        const std::string otherImage =
            "corvane://" + host + "/pacsImageAttachment?cStudy=" + study + "&cSopiuid=1.2.999.7&cFrameNum=1" + attachment;
        struct SDrop {
            const char* name;
            std::string link;
            bool image;  // the open image, else the attachment's page
        };
        const std::vector<SDrop> drops = {
            {"the open image on the CT cell", openImage, true},
            {"an image not open, on the image", otherImage, false},
            {"the open image on the attachment's page", openImage, true},
        };
        for (const SDrop& drop : drops) {
            SCOPED_TRACE(drop.name);
            ICellPanel* before = cell->GetContent();
            EXPECT_NE(DropText(collector, at, drop.link), kDropEffectNone) << "the drop is taken";
            ICellPanel* content = cell->GetContent();
            EXPECT_NE(content, before) << "the cell took a new panel";
            if (!content) return true;
            if (drop.image) {
                auto* shown = dynamic_cast<CImageCellPanel*>(content);
                EXPECT_NE(shown, nullptr) << "the cell shows the image itself";
                if (!shown) return true;
                EXPECT_EQ(shown->Panel().GetCurrentImage(), last);
                EXPECT_EQ(shown->Panel().GetTiles().size(), 1u) << "only the attachment's image";
                EXPECT_TRUE(cell->IsActive());
                // Drawn where the cell is: the image's grey values, more than two colours.
                RECT placed{};
                std::set<uint32_t> colours;
                X11LoopUntil(program, [&] {
                    GetWindowRect(shown->GetHwnd(), &placed);
                    const std::vector<uint32_t> pixels = SyncedScreenPixels(dpy, placed);
                    colours = std::set<uint32_t>(pixels.begin(), pixels.end());
                    return IsWindowVisible(shown->GetHwnd()) && colours.size() > 2;
                });
                EXPECT_TRUE(IsWindowVisible(shown->GetHwnd()));
                EXPECT_EQ(placed.right - placed.left, area.right - area.left);
                EXPECT_EQ(placed.bottom - placed.top, area.bottom - area.top);
                EXPECT_GT(colours.size(), 2u) << "the image is drawn in the cell";
            } else {
                auto* page = dynamic_cast<CGridReportPanel*>(content);
                EXPECT_NE(page, nullptr) << "the cell shows the attachment's page";
                if (!page) return true;
                EXPECT_EQ(page->LinkKind(), kLinkImageAttachment);
                const std::string expected = "http://" + host + "/cases/attachment.jsp?id=7";
                EXPECT_EQ(page->PageUrl().compare(0, expected.size(), expected), 0) << page->PageUrl();
                EXPECT_TRUE(X11LoopUntil(program, [&] { return page->PageCompleted() || page->PageFailed(); }))
                    << "the page loads";
            }
        }
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked);
    (void)run;
}

}  // namespace report_link_drop_x11
