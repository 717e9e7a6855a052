// The report frame's study strip in the running viewer: once the study from
// the archive is loaded and a prior study of the patient joins the document,
// the frame shows one tab per study under its caption band, and a click on a
// tab makes that study the frame's current study, which its caption names.

#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "dicom/StudyReport.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Window.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"

namespace report_tabs {

using namespace program_test;

class ReportTabsProgramTest : public ArchiveProgramTest {};

std::string WindowText(HWND hwnd) {
    char text[512] = {};
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

// Pixels of the strip's picture in the report frame's surface that are the
// tab text's colour, within the tab's own width.
int TextPixelsOfTab(HWND frame, CTabControl& strip, TabPosition tab) {
    const auto surface = GetWindowSurface(frame);
    if (!surface) return -1;
    POINT origin{strip.GetTabX(tab), 0};
    MapWindowPoints(strip.GetSafeHwnd(), frame, &origin, 1);
    RECT r = strip.GetClientRect();
    int count = 0;
    for (int y = origin.y; y < origin.y + r.bottom; ++y)
        for (int x = origin.x; x < origin.x + tab->width; ++x) {
            const uint32_t p = surface->Pixel(x, y);
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            if (red > 180 && green > 180 && blue > 180) ++count;
        }
    return count;
}

// The frame's report panels on the screen: only that of `study`, which is
// the one the frame shows; "" when so, else what is wrong.
std::string OnlyPanelShownIsOf(CPanelFrames& panels, CDcvStudy* study) {
    const std::vector<IReportPanel*> all = panels.ReportPanels().Panels(false);
    if (all.size() != 2) return "the frame has " + std::to_string(all.size()) + " panels, not one per study";
    for (IReportPanel* panel : all) {
        const bool shown = IsWindowVisible(panel->Window()) != 0;
        if (shown != (panel->Study() == study))
            return std::string("the panel of ") + (panel->Study() ? panel->Study()->studyInstanceUid : "no study") +
                   (shown ? " is on the screen" : " is hidden");
    }
    IReportPanel* current = panels.ReportPanels().CurrentPanel(false);
    if (!current || current->Study() != study) return "the frame lays out another study's panel";
    return {};
}

// A prior study of the patient joins the document.
CDcvStudy* AddPrior(CDicomDoc& document, const char* uid, const char* name, const char* date, const char* modality) {
    DicomObjectInfo prior;
    prior.studyInstanceUid = uid;
    prior.patientName = name;
    prior.studyDate = date;
    prior.modality = modality;
    CDcvStudy* added = document.InsertStudy(prior);
    if (!added) return nullptr;
    added->StoreDemographics(prior, true);
    added->ApplyDemographics(true);
    return added;
}

void CheckReportTabs(CProgram& program, CDicomDoc& document, bool& checked) {
    CAppShell* shell = program.Frames().Shell();
    ASSERT_NE(shell, nullptr);
    CPanelFrames& panels = shell->Panels();
    CTabSheet* sheet = panels.ReportTabs();
    ASSERT_NE(sheet, nullptr) << "the report frame has its study strip";
    CDcvStudy* added = AddPrior(document, "1.2.826.0.1.3680043.99.1", "PRIOR^ANNA", "20190304", "MR");
    ASSERT_NE(added, nullptr);
    program.Frames().RefreshThumbnails();

    panels.ShowFrame(panels.Report(), true);
    const HWND frame = panels.Report().hwnd;
    // Wide enough for both tabs; the strip follows the frame's size.
    SetWindowPos(frame, HWND_TOP, 150, 150, 900, 500, SWP_SHOWWINDOW);
    DrainQueue();
    ASSERT_TRUE(IsWindowVisible(frame));
    CTabControl& strip = *sheet->Strip();
    ASSERT_EQ(strip.GetTabCount(), document.StudyCount());
    ASSERT_EQ(document.StudyCount(), 2);
    // The strip stands right under the caption band, across the frame.
    RECT stripRect{}, client{};
    GetWindowRect(strip.GetSafeHwnd(), &stripRect);
    GetClientRect(frame, &client);
    POINT top{stripRect.left, stripRect.top};
    ScreenToClient(frame, &top);
    EXPECT_GT(top.y, 0);
    EXPECT_EQ(stripRect.right - stripRect.left, client.right);

    // Each tab shows its study's title: light text on the strip.
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    DrainQueue();
    SaveWindowPng(frame, "test_report_frame_study_tabs.png");
    for (int i = 0; i < strip.GetTabCount(); ++i) {
        TabPosition tab = strip.GetTabAt(i);
        EXPECT_GT(TextPixelsOfTab(frame, strip, tab), 10) << "tab " << i << " \"" << tab->text << "\"";
        const std::string uid = sheet->StudyOfTab(i)->studyInstanceUid;
        EXPECT_TRUE(tab->text == uid || tab->text.find(" - ") != std::string::npos) << tab->text;
    }
    const int priorTab = sheet->StudyOfTab(0) == added ? 0 : 1;
    EXPECT_EQ(sheet->StudyOfTab(priorTab), added);
    EXPECT_NE(sheet->CurrentTab(), priorTab) << "the loaded study is current first";
    const std::string before = WindowText(frame);
    EXPECT_EQ(before, strip.GetTabAt(sheet->CurrentTab())->text) << "the caption names the current study";

    // The user clicks the prior's tab.
    TabPosition tab = strip.GetTabAt(priorTab);
    POINT p{strip.GetTabX(tab) + tab->width / 2, strip.GetClientRect().Height() / 2};
    ClientToScreen(strip.GetSafeHwnd(), &p);
    InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    EXPECT_EQ(sheet->CurrentTab(), priorTab);
    EXPECT_EQ(strip.GetSelectedTab(), tab);
    const std::string after = WindowText(frame);
    EXPECT_NE(after.find("PRIOR"), std::string::npos) << "the caption names the picked study: " << after;
    EXPECT_EQ(after, tab->text);
    IReportWindowHost* reportHost = program.App().ReportWindow().Host();
    ASSERT_NE(reportHost, nullptr);
    EXPECT_EQ(reportHost->ReportStudy(), added) << "the picked study is the report study";
    EXPECT_EQ(OnlyPanelShownIsOf(panels, added), "");
    // The document's studies checked again keep the pick.
    program.Frames().RefreshThumbnails();
    EXPECT_EQ(sheet->CurrentTab(), priorTab);

    // Back on the loaded study's tab, its page is the one on the screen
    // again, though the prior's panel was made last.
    TabPosition loaded = strip.GetTabAt(1 - priorTab);
    p = POINT{strip.GetTabX(loaded) + loaded->width / 2, strip.GetClientRect().Height() / 2};
    ClientToScreen(strip.GetSafeHwnd(), &p);
    InjectMouseMove(p);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    EXPECT_EQ(sheet->CurrentTab(), 1 - priorTab);
    EXPECT_EQ(reportHost->ReportStudy(), sheet->StudyOfTab(1 - priorTab));
    EXPECT_EQ(OnlyPanelShownIsOf(panels, sheet->StudyOfTab(1 - priorTab)), "");
    checked = true;
    ResetInput();
}

TEST_F(ReportTabsProgramTest, TheReportFrameShowsATabPerStudyAndAClickMakesItsStudyCurrent) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CheckReportTabs(program, document, checked);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

void CheckReportWindow(CProgram& program, CDicomDoc& document, bool& checked) {
    CAppShell* shell = program.Frames().Shell();
    ASSERT_NE(shell, nullptr);
    CPanelFrames& panels = shell->Panels();
    CTabSheet* sheet = panels.ReportTabs();
    ASSERT_NE(sheet, nullptr);
    CReportWindow& reports = program.App().ReportWindow();
    EXPECT_FALSE(reports.FirstReportDone()) << "no study's report has arrived at the end of loading";
    ASSERT_NE(AddPrior(document, "1.2.826.0.1.3680043.99.2", "PRIOR^BEA", "20180101", "CR"), nullptr);
    program.Frames().RefreshThumbnails();
    ASSERT_EQ(document.StudyCount(), 2);

    // Every report arrives, the prior's last; the launch text's main study
    // (else the first study) becomes the report study, shown on its tab.
    // The prior gets its report as a loaded document's studies do; both are
    // marked read as the report reads would.
    CQVAppReports& records = *program.Reports();
    records.OnDocumentLoaded(document);
    records.SetReadState(document.Studies().front(), kReportUsable);
    reports.OpenFirstStudyReport();
    EXPECT_FALSE(reports.FirstReportDone()) << "one report is missing";
    records.SetReadState(document.Studies().back(), kReportUsable);
    reports.OpenFirstStudyReport();
    EXPECT_TRUE(reports.FirstReportDone());
    const std::string main = program.Documents().Manager().App().mainStudy[0];
    CDcvStudy* reportStudy = main.empty() ? nullptr : document.FindOpenStudy(main);
    if (!reportStudy) reportStudy = document.Studies().front();
    EXPECT_EQ(sheet->StudyOfTab(sheet->CurrentTab()), reportStudy);

    // The user closed the report frame and picks "Report panel" (985): the
    // frame comes back in front, on the report study's tab.
    panels.ShowFrame(panels.Report(), false);
    DrainQueue();
    ASSERT_FALSE(IsWindowVisible(panels.Report().hwnd));
    // The strip shows the other study meanwhile.
    sheet->SelectTab(sheet->StudyOfTab(0) == reportStudy ? 1 : 0, false);
    ASSERT_NE(sheet->StudyOfTab(sheet->CurrentTab()), reportStudy);
    Corvane::ICommand* show = program.App().Commands()->FindById(kCommandShowReport);
    ASSERT_NE(show, nullptr);
    show->Run(nullptr);
    DrainQueue();
    EXPECT_TRUE(IsWindowVisible(panels.Report().hwnd));
    EXPECT_EQ(GetForegroundWindow(), panels.Report().hwnd);
    EXPECT_EQ(sheet->StudyOfTab(sheet->CurrentTab()), reportStudy);
    EXPECT_EQ(WindowText(panels.Report().hwnd), sheet->Strip()->GetTabAt(sheet->CurrentTab())->text);
    // The frame shows the report study's page, not that of the prior, whose
    // panel was made last.
    EXPECT_EQ(OnlyPanelShownIsOf(panels, reportStudy), "");
    checked = true;
}

TEST_F(ReportTabsProgramTest, ReportPanelBringsTheReportFrameOnTheFirstStudysReport) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CheckReportWindow(program, document, checked);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// Light pixels of the strip in the report frame's picture (tab texts).
int TextPixelsOfStrip(HWND frame, CTabControl& strip) {
    const auto surface = GetWindowSurface(frame);
    if (!surface) return -1;
    RECT r{};
    GetWindowRect(strip.GetSafeHwnd(), &r);
    POINT origin{r.left, r.top};
    ScreenToClient(frame, &origin);
    int count = 0;
    for (int y = origin.y; y < origin.y + (r.bottom - r.top); ++y)
        for (int x = origin.x; x < origin.x + (r.right - r.left); ++x) {
            const uint32_t p = surface->Pixel(x, y);
            if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) > 180) ++count;
        }
    return count;
}

// The reader picks the prior's tab, then closes the study ("StudyClose"):
// the report frame keeps no tab, no caption and no report study of the
// closed document, on the screen and in its state.
TEST_F(ReportTabsProgramTest, ClosingTheStudyEmptiesTheReportFramesTabsAndForgetsThePickedStudy) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAppShell* shell = program.Frames().Shell();
        CTabSheet* sheet = shell ? shell->Panels().ReportTabs() : nullptr;
        IReportWindowHost* reportHost = program.App().ReportWindow().Host();
        CDcvStudy* prior = AddPrior(document, "1.2.826.0.1.3680043.99.3", "PRIOR^CARL", "20170202", "CT");
        if (!sheet || !reportHost || !prior) {
            ADD_FAILURE() << "the report frame's strip and a prior study";
            return true;
        }
        CPanelFrames& panels = shell->Panels();
        program.Frames().RefreshThumbnails();
        panels.ShowFrame(panels.Report(), true);
        const HWND frame = panels.Report().hwnd;
        SetWindowPos(frame, HWND_TOP, 150, 150, 900, 500, SWP_SHOWWINDOW);
        DrainQueue();
        CTabControl& strip = *sheet->Strip();
        const int priorTab = sheet->StudyOfTab(0) == prior ? 0 : 1;
        EXPECT_EQ(program.App().ReportWindow().OnReportTabSelected(frame, prior, 0), 1);
        sheet->SelectTab(priorTab, false);
        EXPECT_EQ(reportHost->ReportStudy(), prior);
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        DrainQueue();
        const int textBefore = TextPixelsOfStrip(frame, strip);
        EXPECT_EQ(strip.GetTabCount(), 2);
        EXPECT_NE(WindowText(frame).find("PRIOR"), std::string::npos);

        // The reader closes the study.
        Corvane::ICommand* close = program.App().Commands()->FindByName("StudyClose");
        if (!close) {
            ADD_FAILURE() << "StudyClose";
            return true;
        }
        close->Run(nullptr);
        DrainQueue();
        EXPECT_EQ(strip.GetTabCount(), 0);
        EXPECT_EQ(sheet->CurrentTab(), -1);
        EXPECT_EQ(reportHost->ReportStudy(), nullptr);
        EXPECT_EQ(WindowText(frame).find("PRIOR"), std::string::npos) << WindowText(frame);
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        DrainQueue();
        SaveWindowPng(frame, "test_report_frame_after_close.png");
        EXPECT_GT(textBefore, 20) << "the tabs' titles showed";
        EXPECT_EQ(TextPixelsOfStrip(frame, strip), 0) << "no tab title is left on the strip";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// A profile loaded while the report frame exists (a sign-in, a profile
// switch) replaces the toolbar layout's items; the report frame's toolbars
// are made again from the new ones, so showing and painting the frame
// afterwards touches no item of the layout that went (AddressSanitizer
// stopped here on a freed menu item).
TEST_F(ReportTabsProgramTest, TheReportFramesToolbarsFollowAProfileLoadedWhileItExists) {
    bool painted = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAppShell* shell = program.Frames().Shell();
        if (!shell) return true;
        CPanelFrames& panels = shell->Panels();
        EXPECT_EQ(program.App().LoadUserProfile(kProfileBuiltIn), 0);
        panels.ShowFrame(panels.Report(), true);
        const HWND frame = panels.Report().hwnd;
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        DrainQueue();
        painted = IsWindowVisible(frame);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(painted);
}

// The sample study and, from the archive, a prior CT of the sample patient.
class ReportTabsWithPriorProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(4, 7, 64); }
};

// The prior joins the document after the loaded study, so its panel is made
// last. While the archive still holds both reports back, and once they came,
// the frame shows the page of the study its strip has picked, with nothing
// picked by the reader (before, the panel made last was the one shown, the
// prior's, under the loaded study's tab, until a tab pick or "Report panel").
TEST_F(ReportTabsWithPriorProgramTest, TheFrameShowsThePageOfThePickedTabBeforeAndAfterTheReportsArrive) {
    Archive().HoldReplies("/cases/getrep.jsp");
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CAppShell* shell = program.Frames().Shell();
        if (!shell || !shell->Panels().ReportTabs()) return true;
        CPanelFrames& panels = shell->Panels();
        CTabSheet& sheet = *panels.ReportTabs();
        panels.ShowFrame(panels.Report(), true);
        CReportWindow& reports = program.App().ReportWindow();
        const bool joined = InputsPumpUntil(program, [&] {
            return document.StudyCount() == 2 && panels.ReportPanels().PanelCount(false) == 2 &&
                   Archive().Count(EFixtureKind::Held) >= heldBefore + 2;
        });
        EXPECT_TRUE(joined) << "both studies, their panels and their report reads";
        if (!joined) return true;
        InputsDrain(program);
        EXPECT_FALSE(reports.FirstReportDone()) << "the reports are held back";
        // The launch text's main study, else the first, is the one picked.
        const std::string main = program.Documents().Manager().App().mainStudy[0];
        CDcvStudy* reportStudy = main.empty() ? nullptr : document.FindOpenStudy(main);
        if (!reportStudy) reportStudy = document.Studies().front();
        EXPECT_NE(panels.ReportPanels().Panels(false).back()->Study(), reportStudy)
            << "the other study's panel was made last";
        EXPECT_EQ(sheet.StudyOfTab(sheet.CurrentTab()), reportStudy);
        EXPECT_EQ(OnlyPanelShownIsOf(panels, reportStudy), "") << "while the reports are held";

        Archive().ReleaseHeld();
        const bool arrived = InputsPumpUntil(program, [&] {
            for (CDcvStudy* study : document.Studies())
                if ((program.Reports()->ReadState(study) & kReportUsable) == 0) return false;
            return reports.FirstReportDone();
        });
        EXPECT_TRUE(arrived) << "both reports";
        if (!arrived) return true;
        InputsDrain(program);
        EXPECT_EQ(reports.Host()->ReportStudy(), reportStudy);
        EXPECT_EQ(sheet.StudyOfTab(sheet.CurrentTab()), reportStudy);
        EXPECT_EQ(OnlyPanelShownIsOf(panels, reportStudy), "") << "once the reports came";
        EXPECT_EQ(WindowText(panels.Report().hwnd), sheet.Strip()->GetTabAt(sheet.CurrentTab())->text)
            << "the caption names the report study";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("with-prior.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().ReleaseHeld();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace report_tabs
