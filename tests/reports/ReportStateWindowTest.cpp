// The decision before a document or a study closes: what each report has to
// send and the choices it starts with, the prompt settings, the three
// answers of the window, and what applying the choices does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AppServices.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "dicom/QVReport.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "reports/panels/ReportStateWindow.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/dicom/KeyImageTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"

namespace {

class TBox final : public IMessageBox {
public:
    int Show(const std::string& text, const std::string&, EButtons, EIcon) override {
        shown.push_back(text);
        return IDOK;
    }
    int Choose(const std::string& text, const std::string&, EIcon,
               const std::vector<std::pair<std::string, int>>& choices, int) override {
        shown.push_back(text);
        buttons.clear();
        for (const auto& [label, id] : choices) buttons.push_back(label);
        return answer;
    }
    std::vector<std::string> shown;
    std::vector<std::string> buttons;  // of the last choice
    int answer = IDNO;
};

// The application: reports by study, the rights, and an archive that takes
// every upload (or none).
class THost final : public IReportStateHost {
public:
    CQVReport* ReportOf(CDcvStudy* study) override {
        for (auto& [s, r] : reports)
            if (s == study) return r;
        return nullptr;
    }
    uint32_t Rights() override { return rights; }
    SProposedReportStates ProposedStates() override { return proposed; }
    int SendReportAndWait(CDcvStudy& study, int mode) override {
        uploads.emplace_back(study.studyInstanceUid, mode);
        CQVReport* report = ReportOf(&study);
        if (report && archiveTakes) report->SetSentChangedBits(0);
        return report ? kReportSentState : -1;
    }
    IMessageBox& Box() override { return box; }
    std::string ApplicationTitle() override { return "Corvane PACS Viewer"; }
    IThumbnailSource* Thumbnails() override { return thumbnails; }
    IThumbnailSource* thumbnails = nullptr;
    void Progress(int percent, bool done) override { progress.push_back(done ? -percent : percent); }
    bool IsSessionGuest() override { return guest; }
    bool SessionClosesDocument() override { return sessionCloses; }

    static constexpr int kReportSentState = 24;
    std::vector<std::pair<CDcvStudy*, CQVReport*>> reports;
    uint32_t rights = 0x100;
    SProposedReportStates proposed;
    bool archiveTakes = true;
    bool guest = false;
    bool sessionCloses = false;
    std::vector<std::pair<std::string, int>> uploads;
    std::vector<int> progress;
    TBox box;
};

class TCompleteState final : public CPSData {
public:
    explicit TCompleteState(CDcvStudy* study) : CPSData(study, nullptr) { kind = kMadeHere; }
    bool IsComplete() const override { return true; }
};

class ReportStateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultColors(m_colors);
        char pattern[] = "/tmp/qvstateXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "tmp");
        std::filesystem::create_directories(m_root / "data");
        ASSERT_EQ(setenv("TMPDIR", (m_root / "tmp").c_str(), 1), 0);
        ASSERT_EQ(setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1), 0);
    }
    void TearDown() override {
        for (auto& [study, report] : host.reports) study->SetReport(nullptr);
        m_reports.clear();
        m_studies.clear();
        unsetenv("TMPDIR");
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_root);
    }
    // A study with a report read from `record`, its lock as given.
    CQVReport& AddReport(const std::string& uid, const std::string& lock, const std::string& record) {
        auto study = CDcvStudy::Create(nullptr);
        study->studyInstanceUid = uid;
        auto report = std::make_unique<CQVReport>(study.get());
        report->SetLockState(nullptr, lock, 0);
        report->rights = host.rights;
        EXPECT_TRUE(report->ParseRecord("study=" + uid + "\n" + record, false, false));
        study->SetReport(report.get());
        host.reports.emplace_back(study.get(), report.get());
        m_studies.push_back(study);
        m_reports.push_back(std::move(report));
        return *m_reports.back();
    }
    CDcvStudy* StudyOf(const CQVReport& report) {
        for (auto& [s, r] : host.reports)
            if (r == &report) return s;
        return nullptr;
    }
    std::vector<CDcvStudy*> Studies() {
        std::vector<CDcvStudy*> studies;
        for (auto& s : m_studies) studies.push_back(s.get());
        return studies;
    }

    THost host;
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::filesystem::path m_root;
    std::vector<std::shared_ptr<CDcvStudy>> m_studies;
    std::vector<std::unique_ptr<CQVReport>> m_reports;
};

constexpr const char* kWritten = "state=0\nint0_typeid=REPORT\nint0_statid=CREATED\nint0_text=no mass\n";

}  // namespace

TEST(ReportStatusLevels, AValueGivesTheHighestLevelItReachesAndThePromptsKeepTheirBits) {
    for (const auto& [value, level] : std::vector<std::pair<int, int>>{
             {-5, 0}, {0, 0}, {19, 0}, {20, 1}, {49, 1}, {50, 2}, {60, 3}, {79, 3}, {80, 4}, {99, 4}, {100, 5}, {250, 5}})
        EXPECT_EQ(ReportStatusLevel(value), level) << value;
    EXPECT_STREQ(ReportStatusLevelText(5), "Final");
    EXPECT_STREQ(ReportStatusLevelText(0), "Unviewed");
    const bool none[6] = {}, text[6] = {true}, all[6] = {true, true, true, true, true, true};
    EXPECT_EQ(ReportPromptMask(none), 0x304u);
    EXPECT_EQ(ReportPromptMask(text), 0x307u);
    EXPECT_EQ(ReportPromptMask(all), 0x3FFu);
}

// What reading a report finds, by lock, rights, changed bits and the
// study's changed mark; reading never changes the report's bits.
TEST_F(ReportStateWindowTest, ReadingAReportFindsItsChoicesAndChangesNothingOfIt) {
    struct SCase {
        const char* name;
        const char* lock;
        uint32_t rights, sent, saved;
        bool changedMark;
        bool hasChanges;
        int send, setStatus, saveLocally;
        bool clearChanged;
        uint32_t bits;
    };
    const std::vector<SCase> cases = {
        {"nothing changed", "locked", 0x100, 0, 0x1FF, false, false, 0, 0, 0, false, 0},
        {"status bit only is not sendable", "locked", 0x100, 0x20, 0x1FF, false, false, 0, 0, 0, false, 0},
        {"text changed, lock held, R right", "locked", 0x100, 0x1, 0x1FF, false, true, 1, 0, 0, false, 0x1},
        {"text and sound, T right", "locked", 0x200, 0x11, 0x1FF, false, true, 1, 0, 0, false, 0x11},
        {"key images, only the status right", "locked", 0x400, 0x8, 0x1FF, false, true, 0, 1, 0, false, 0x28},
        {"changed while another holds the lock", "other", 0x100, 0x1, 0x1FF, false, true, 0, 0, 1, false, 0x1},
        {"already saved locally", "locked", 0x100, 0x1, 0, false, false, 0, 0, 0, false, 0},
        {"the study's changed mark", "locked", 0x100, 0, 0x1FF, true, true, 0, 0, 0, true, 0x200},
        {"changed mark without the lock is not cleared", "other", 0x100, 0, 0x1FF, true, false, 0, 0, 0, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.rights = c.rights;
        CQVReport& report = AddReport("1.2." + std::to_string(&c - cases.data()), c.lock, kWritten);
        report.SetChangedBits(c.sent | 0x40, c.saved);
        StudyOf(report)->changed = c.changedMark;
        CReportInfo info(*StudyOf(report), report, c.rights, host.proposed);
        EXPECT_EQ(info.hasChanges, c.hasChanges);
        EXPECT_EQ(info.sendReport, c.send);
        EXPECT_EQ(info.setStatus, c.setStatus);
        EXPECT_EQ(info.saveLocally, c.saveLocally);
        EXPECT_EQ(info.clearChangedFlag, c.clearChanged);
        EXPECT_EQ(info.initialClearChanged, c.clearChanged ? 1 : 0);
        EXPECT_EQ(info.changeBits, c.bits);
        EXPECT_EQ(report.SentChangedBits(), c.sent | 0x40) << "reading cuts nothing";
        EXPECT_EQ(report.SavedChangedBits(), c.saved);
    }
}

// A status the content proposes above the stored one switches the status
// choice on, and with the send right the report goes with it.
TEST_F(ReportStateWindowTest, AProposedStatusAboveTheStoredOneIsChosenAndSentWithTheReport) {
    host.proposed.text = 60;
    CQVReport& report = AddReport("1.2.3", "locked", kWritten);
    report.SetChangedBits(0, 0x1FF);
    CReportInfo info(*StudyOf(report), report, 0x100, host.proposed);
    EXPECT_TRUE(info.hasChanges);
    EXPECT_EQ(info.currentLevel, 0);
    EXPECT_EQ(info.chosenLevel, 3);
    EXPECT_EQ(info.setStatus, 1);
    EXPECT_EQ(info.sendReport, 1);
    EXPECT_EQ(info.emptyOrNoSendRight, 0);
    EXPECT_EQ(info.changeBits, 0x20u);
    // An empty report is never sent for its status alone.
    CQVReport& empty = AddReport("1.2.4", "locked", "state=0\n");
    empty.SetChangedBits(0, 0x1FF);
    host.proposed.open = 50;
    CReportInfo none(*StudyOf(empty), empty, 0x100, host.proposed);
    EXPECT_EQ(none.setStatus, 1);
    EXPECT_EQ(none.emptyOrNoSendRight, 1);
    EXPECT_EQ(none.sendReport, 0);
}

// Cancel and the close box stop the close and leave every report and local
// file as it was; Ignore goes on sending nothing; OK sends. Without a
// prompt setting that asks, a changed report goes without a word.
TEST_F(ReportStateWindowTest, TheAnswersStopIgnoreOrSendAndAnUnaskedChangeIsSentSilently) {
    struct SCase {
        const char* name;
        bool textPrompt;
        int answer;  // what the window's run gives; -1: never shown
        int result;
        bool shown, sent;
    };
    const std::vector<SCase> cases = {
        {"Cancel", true, kIdCancel, 2, true, false},
        {"the close box", true, kIdCancel, 2, true, false},
        {"Ignore", true, CReportStateUpdateWnd::kIgnore, 1, true, false},
        {"OK", true, kIdOk, 1, true, true},
        {"no prompt: sent silently", false, -1, 1, false, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        host = THost();
        // One report with a typed text, one saved here (which clears its
        // bits) and not sent: its copy is kept whatever the answer.
        CQVReport& typed = AddReport("1.2.10", "locked", kWritten);
        typed.SetChangedBits(0x1 | 0x20 | 0x40, 0x1FF);
        CQVReport& quiet = AddReport("1.2.11", "locked", kWritten);
        ASSERT_EQ(StudyOf(quiet)->SaveLocalReport(true), 1);
        quiet.SetChangedBits(0, 0);
        ASSERT_TRUE(StudyOf(quiet)->HasLocalReportFile());
        // Approved and saved here, never sent: its local copy is all there is.
        CQVReport& approved = AddReport("1.2.12", "locked", kWritten);
        approved.SetStatusLevel(5);
        ASSERT_EQ(StudyOf(approved)->SaveLocalReport(true), 1);
        approved.SetChangedBits(0x20, 0);
        CReportStateUpdateWnd window(&m_metrics, nullptr, host, "");
        window.CollectStudies(Studies());
        ASSERT_EQ(window.Reports().size(), 1u);
        const bool prompts[6] = {c.textPrompt};
        bool shown = false;
        const int result = DecideClosing(window, nullptr, ReportPromptMask(prompts), false, true,
                                         [&](CReportStateUpdateWnd&) {
                                             shown = true;
                                             return c.answer;
                                         });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(!host.uploads.empty(), c.sent);
        if (c.sent) {
            EXPECT_EQ(host.uploads, (std::vector<std::pair<std::string, int>>{{"1.2.10", 0}}));
            EXPECT_TRUE(StudyOf(approved)->HasLocalReportFile()) << "an approval saved here and not sent stays";
            EXPECT_EQ(typed.SentChangedBits(), 0u);
            EXPECT_TRUE(StudyOf(quiet)->HasLocalReportFile()) << "a saved copy is never deleted at closing";
        } else {
            EXPECT_EQ(typed.SentChangedBits(), 0x61u) << "the report's bits as they were";
            EXPECT_TRUE(StudyOf(approved)->HasLocalReportFile());
            EXPECT_TRUE(StudyOf(quiet)->HasLocalReportFile()) << "the local copy stays";
        }
    }
}

// The status picked in the window is set and sent; an upload the archive
// did not take asks whether to keep the report locally.
TEST_F(ReportStateWindowTest, AppliedChoicesSetTheStatusAndAnUntakenUploadAsksToKeepItLocally) {
    CQVReport& report = AddReport("1.2.20", "locked", kWritten);
    report.SetChangedBits(0x1, 0x1FF);
    CReportStateUpdateWnd window(&m_metrics, nullptr, host, "");
    window.CollectStudies(Studies());
    ASSERT_EQ(window.Reports().size(), 1u);
    CReportInfo& info = *window.Reports()[0];
    info.setStatus = 1;
    info.chosenLevel = 5;
    host.archiveTakes = false;
    struct SAnswer {
        int box, result;
        bool saved;
    };
    for (const SAnswer& a : {SAnswer{IMessageBox::IDNO, 7, false}, SAnswer{IMessageBox::IDCANCEL, 2, false},
                             SAnswer{IMessageBox::IDYES, 7, true}}) {
        SCOPED_TRACE(a.box);
        host.box.answer = a.box;
        host.box.shown.clear();
        host.uploads.clear();
        EXPECT_EQ(window.SendAll(nullptr), a.result);
        EXPECT_EQ(report.Status(), 100);
        EXPECT_EQ(host.uploads, (std::vector<std::pair<std::string, int>>{{"1.2.20", 0}}));
        ASSERT_EQ(host.box.shown.size(), 1u);
        EXPECT_NE(host.box.shown[0].find("The report of this study has been changed\nSave it locally?"),
                  std::string::npos);
        EXPECT_EQ(StudyOf(report)->HasLocalReportFile(), a.saved);
    }
    // Only the status right: the upload is of the status.
    host.rights = 0x400;
    host.archiveTakes = true;
    host.uploads.clear();
    CQVReport& other = AddReport("1.2.21", "locked", kWritten);
    other.SetChangedBits(0x1, 0x1FF);
    CReportStateUpdateWnd second(&m_metrics, nullptr, host, "1.2.21");
    second.CollectStudies(std::vector<CDcvStudy*>{StudyOf(other)});
    EXPECT_EQ(second.SendAll(nullptr), 1);
    EXPECT_EQ(host.uploads, (std::vector<std::pair<std::string, int>>{{"1.2.21", 1}}));
}

// A viewer that takes part in another viewer's shared session is not asked
// to keep a report locally that the archive did not take: the session's
// host keeps it. The host (and a viewer on its own) is asked.
TEST_F(ReportStateWindowTest, AGuestOfAnotherViewersSessionIsNotAskedToKeepAnUntakenReport) {
    host.archiveTakes = false;
    host.box.answer = IMessageBox::IDNO;
    for (const bool guest : {true, false}) {
        SCOPED_TRACE(guest ? "guest" : "host");
        host.guest = guest;
        host.box.shown.clear();
        CQVReport& report = AddReport(guest ? "1.2.30" : "1.2.31", "locked", kWritten);
        report.SetChangedBits(0x1, 0x1FF);
        CReportStateUpdateWnd window(&m_metrics, nullptr, host, "");
        window.CollectStudies(std::vector<CDcvStudy*>{StudyOf(report)});
        ASSERT_EQ(window.Reports().size(), 1u);
        EXPECT_EQ(window.SendAll(nullptr), guest ? 1 : 7);
        EXPECT_EQ(host.box.shown.size(), guest ? 0u : 1u);
        EXPECT_FALSE(StudyOf(report)->HasLocalReportFile());
        EXPECT_NE(report.SentChangedBits() & 0x1, 0u) << "the report keeps its changes";
    }
}

// When the shared session closes the document for a peer, the reader keeps
// an untaken report or leaves it: the box has no Cancel, as the close
// cannot be called off. The reader's own close offers Cancel.
TEST_F(ReportStateWindowTest, WhenTheSessionClosesTheDocumentKeepingAReportCannotBeCancelled) {
    host.archiveTakes = false;
    host.box.answer = IMessageBox::IDNO;
    struct SCase {
        bool sessionCloses;
        std::vector<std::string> buttons;
    };
    for (const SCase& c : {SCase{false, {"Yes", "No", "Cancel"}}, SCase{true, {"Yes", "No"}}}) {
        SCOPED_TRACE(c.sessionCloses);
        host.sessionCloses = c.sessionCloses;
        host.box.shown.clear();
        CQVReport& report = AddReport(c.sessionCloses ? "1.2.40" : "1.2.41", "locked", kWritten);
        report.SetChangedBits(0x1, 0x1FF);
        CReportStateUpdateWnd window(&m_metrics, nullptr, host, "");
        window.CollectStudies(std::vector<CDcvStudy*>{StudyOf(report)});
        EXPECT_EQ(window.SendAll(nullptr), 7);
        ASSERT_EQ(host.box.shown.size(), 1u);
        EXPECT_EQ(host.box.buttons, c.buttons);
    }
}

// Three reports and two states: the progress moves in steps of a fifth;
// a key-image text over the limit stops everything before anything goes.
TEST_F(ReportStateWindowTest, ProgressMovesAFifthAtATimeAndTheKeyImageLimitStopsTheSend) {
    for (const char* uid : {"1.2.30", "1.2.31", "1.2.32"}) AddReport(uid, "locked", kWritten).SetChangedBits(0x1, 0x1FF);
    CDcvStudy* last = m_studies.back().get();
    for (int i = 0; i < 2; ++i) {
        auto* state = new TCompleteState(last);
        state->label = "PS " + std::to_string(i);
        last->AddPresentationState(state);
    }
    CReportStateUpdateWnd window(&m_metrics, nullptr, host, "");
    window.CollectStudies(Studies());
    EXPECT_EQ(window.StateRows().size(), 2u);
    EXPECT_TRUE(window.HasPresentationStates());
    EXPECT_EQ(window.SendAll(nullptr), 1);
    EXPECT_EQ(host.progress, (std::vector<int>{0, 0, 20, 40, 60, 80, -100}));
    EXPECT_EQ(host.uploads.size(), 3u);

    CQVReport& big = *m_reports[0];
    big.SetChangedBits(0x1, 0x1FF);
    big.FindInterpretation(0, true)->figureText = std::string(10201, 'x');
    ASSERT_TRUE(big.IsKeyImageTextTooLarge());
    host.uploads.clear();
    CReportStateUpdateWnd again(&m_metrics, nullptr, host, "");
    again.CollectStudies(Studies());
    EXPECT_EQ(again.SendAll(nullptr), 2);
    EXPECT_TRUE(host.uploads.empty());
    ASSERT_FALSE(host.box.shown.empty());
    EXPECT_EQ(host.box.shown.back().rfind("Total key image and annotation data limit exceeded.", 0), 0u);
}

namespace {

// Pictures of one colour: what a state's figure looks like here.
class TPictures final : public IThumbnailSource {
public:
    std::vector<SThumbnailPatientEntry> Patients() override { return {}; }
    bool RenderPicture(CDcvImage&, gfx::CBitmap& into) override { return Fill(into); }
    std::string GroupHeader(CDcvGroup&, CDcvImage*) override { return {}; }
    bool PlaceGroup(CDcvGroup&, CGridCell*, int) override { return false; }
    bool ShowImageInCell(CDcvImage&, CGridCell*) override { return false; }
    CGridCell* CellAtScreenPoint(POINT) override { return nullptr; }
    bool RenderFigure(IPSFigure& figure, gfx::CBitmap& into) override {
        rendered.push_back(&figure);
        return Fill(into);
    }
    static bool Fill(gfx::CBitmap& into) {
        gfx::CGraphics g(into);
        gfx::Color c;
        c.argb = kColour;
        g.Clear(c);
        return true;
    }
    static constexpr uint32_t kColour = 0xFFC81E3Cu;
    std::vector<IPSFigure*> rendered;
};

int PixelsOf(const gfx::CBitmap& picture, uint32_t argb) {
    int n = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) n += (picture.GetPixel(x, y).argb & 0xFFFFFFu) == (argb & 0xFFFFFFu);
    return n;
}

}  // namespace

// A state's row has a preview button: while the pointer rests on it the
// state's picture shows beside it, and it goes when the pointer leaves.
TEST_F(ReportStateWindowTest, AStatesPreviewShowsWhileThePointerRestsOnItsButton) {
    SetVirtualMonitors({});
    CreateIconManager(&m_colors);
    {
        qvtest::CTestFrame owner(RECT{100, 100, 1100, 800});
        qvtest::PumpMessages();
        CKeyImageWorld world;
        world.study->studyInstanceUid = "1.2.40";
        auto* state = new TCompleteState(world.study.get());
        state->label = "Lungs";
        auto* figure = new CTestKeyFigure(world.images[1], "light 1");
        state->AddFigure(figure);
        world.study->AddPresentationState(state);
        TPictures pictures;
        host.thumbnails = &pictures;
        CReportStateUpdateWnd window(&m_metrics, owner.GetSafeHwnd(), host, "");
        window.CollectStudies(std::vector<CDcvStudy*>{world.study.get()});
        ASSERT_EQ(window.StateRows().size(), 1u);
        EXPECT_FALSE(window.ShowPreview(0, true)) << "not before the window runs";

        CModalSteps steps;
        bool seen = false;
        steps.Then([&] {
            const HWND button = window.ControlWindow(CReportStateUpdateWnd::kFirstPreview);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(window.ButtonText(CReportStateUpdateWnd::kFirstPreview), "View");
            EXPECT_EQ(window.PreviewRow(), -1);
            RECT at{};
            GetWindowRect(button, &at);
            InjectMouseMove(POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2});
        });
        steps.Then([&] {
            qvtest::PumpMessages();
            EXPECT_EQ(window.PreviewRow(), 0) << "the pointer rests on the button";
            CPSInfo& row = *window.StateRows()[0];
            ASSERT_TRUE(row.preview);
            ASSERT_NE(row.preview->Picture(), nullptr);
            EXPECT_TRUE(IsWindowVisible(row.preview->GetSafeHwnd()));
            EXPECT_EQ(pictures.rendered, std::vector<IPSFigure*>{figure}) << "the state's figure";
            const int side = m_metrics.Scale(6.0f);
            EXPECT_GT(PixelsOf(*row.preview->Picture(), TPictures::kColour), side * side / 3);
            RECT at{}, shown{};
            GetWindowRect(window.ControlWindow(CReportStateUpdateWnd::kFirstPreview), &at);
            GetWindowRect(row.preview->GetSafeHwnd(), &shown);
            EXPECT_GE(shown.left, at.right) << "beside the button";
            seen = true;
            // To look at: the window and its preview on the screen.
            RedrawWindow(window.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveScreenPng("report_state_preview.png");
            // The pointer leaves for the window's caption row.
            RECT whole{};
            GetWindowRect(window.GetSafeHwnd(), &whole);
            InjectMouseMove(POINT{whole.left + 20, whole.top + 6});
        });
        steps.Then([&] {
            qvtest::PumpMessages();
            EXPECT_EQ(window.PreviewRow(), -1) << "gone with the pointer";
            EXPECT_FALSE(window.StateRows()[0]->preview);
            window.EndDialog(kIdCancel);
        });
        EXPECT_EQ(window.DoModalWithDefaultFont(), kIdCancel);
        EXPECT_TRUE(seen);
        host.thumbnails = nullptr;
    }
    qvtest::PumpMessages();
    FreeIconManager();
}
