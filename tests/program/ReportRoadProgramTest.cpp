// A study's report in the running viewer against the fixture archive: read
// with its lock when the study opens, uploaded by the "Upload report"
// command, the lock released when the viewer closes; a lock held by another
// user is broken when the user says so.

#include <algorithm>
#include <string>
#include <vector>

#include "app/dialogs/KitNotificationPanel.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "dicom/DcvImage.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/NotificationSupport.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/NotificationPanel.h"

namespace {

using namespace program_test;

class ReportRoadProgramTest : public ArchiveProgramTest {
public:
    void TearDown() override {
        Archive().SetReportLockHolder("", 0);
        Archive().RefuseReportUploads(false);
        Archive().SetReportRecord("");
        ArchiveProgramTest::TearDown();
    }
};

// Serves the loop until `done` holds or the run's time is up.
template <class F>
bool ServeUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

int RunCommand(CProgram& program, const char* name) {
    auto* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    return command ? command->Run(nullptr) : -2;
}

// The archive's note of a report: shown as a "Report Note" notification
// with the study's patient, date and modality once the report is read with
// its lock, while nobody has written the report yet; a report with a text
// shows none.
TEST_F(ReportRoadProgramTest, TheArchivesNoteOfAReportNobodyWroteYetIsShownWhenTheReportIsRead) {
    const std::string kRecord = "state=20\r\nint0_typeid=REPORT\r\nint0_statid=CREATED\r\nstudyNote=Compare%20prior%20CT\r\n";
    const struct {
        const char* name;
        std::string record;
        bool shown;
    } cases[] = {{"an empty report", kRecord, true}, {"a written report", kRecord + "int0_text=No%20mass\r\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Archive().SetReportRecord(c.record);
        std::vector<std::string> notes;
        std::string expectedHead;
        bool read = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            CQVAppReports* reports = program.Reports();
            CDcvStudy* study = document.GetStudyAt(0);
            if (!reports || !study) return true;
            read = ServeUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; });
            CQVReport* report = reports->ReportOf(study);
            if (!report) return true;
            EXPECT_EQ(report->studyNote, "Compare prior CT");
            expectedHead = study->GetPatientName() + " " + study->GetStudyDate() + " ";
            // The panels once the notifications are laid out.
            const auto collect = [&] {
                notes.clear();
                for (CTQNotificationPanel* panel : NotificationPanelsHolding(program, "Compare prior CT"))
                    notes.push_back(panel->GetMessage());
                return !notes.empty();
            };
            if (c.shown) ServeUntil(collect);
            else DrainQueue(), collect();
            return true;
        };
        const SViewerRun run = RunViewer({LaunchFile("note.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(read);
        if (!c.shown) {
            EXPECT_TRUE(notes.empty()) << notes.front();
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind(expectedHead, 0), 0u) << notes[0];
        EXPECT_TRUE(notes[0].ends_with("\nCompare prior CT")) << notes[0];
    }
}

// A study closed while its report is still being read: the reply, when it
// comes, finds the study gone and touches nothing of it.
TEST_F(ReportRoadProgramTest, AReportReadStillUnderWayWhenItsStudyClosesTouchesNothing) {
    Archive().HoldReplies("/cases/getrep.jsp");
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    int closed = -1, studiesAfter = -1;
    bool waited = false, released = false, detached = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CDcvStudy* study = document.GetStudyAt(0);
        CQVAppReports* reports = program.Reports();
        EXPECT_TRUE(reports && study);
        if (!reports || !study || !reports->ReportOf(study)) return true;
        const CRefPtr<CQVReport> report(reports->ReportOf(study));
        waited = ServeUntil([&] { return Archive().Count(EFixtureKind::Held) > heldBefore; });
        auto* close = new StudyListData();
        close->studyUids = ";" + study->studyInstanceUid + ";;";
        closed = program.App().Commands()->FindByName("CloseStudy")->Run(close);
        studiesAfter = document.StudyCount();
        Archive().ReleaseHeld();
        // The read ends and lets go of the report: only this test holds it.
        released = ServeUntil([&] { return report->GetRefCount() == 1; });
        detached = report->Study() == nullptr;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("closing.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().ReleaseHeld();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(waited) << "the report read reached the archive";
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(studiesAfter, 0);
    EXPECT_TRUE(released) << "the read ended";
    EXPECT_TRUE(detached);
}

TEST_F(ReportRoadProgramTest, OpenedStudysReportIsReadLockedUploadedAndUnlockedAtClose) {
    const uint64_t locksBefore = Archive().LockRequests();
    const uint64_t readsBefore = Archive().ReportReads();
    std::string uid, sop, lockState, lockId, documentLock;
    int readOnly = -1, uploadBefore = 0, sendState = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_TRUE(reports && study);
        if (!reports || !study) return true;
        uid = study->studyInstanceUid;
        // Held greyed until the report is read.
        uploadBefore = RunCommand(program, "UploadCurrentReport");
        if (!ServeUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        EXPECT_EQ(report, study->GetReport());
        if (!report) return true;
        lockState = report->LockState();
        lockId = report->LockId();
        documentLock = document.GetReportLockText(study);
        readOnly = reports->IsReportReadOnly(study);
        // What the report page would have taken from the user.
        report->InterpretationList()[0]->textHtml = "Findings & more = none";
        report->SetSentChangedBits(1);
        EXPECT_EQ(RunCommand(program, "UploadCurrentReport"), 0);
        ServeUntil([&] { return report->sendState.load() != kReportSending && report->SentChangedBits() == 0; });
        sendState = report->sendState.load();
        sop = report->InterpretationList()[0]->sopInstanceUid;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(uploadBefore, -1) << "a report not yet read is not uploaded";

    // Read with the lock: the request names the study and the lock.
    EXPECT_EQ(Archive().ReportReads(), readsBefore + 1);
    const std::string query = Archive().LastReportQuery();
    EXPECT_NE(query.find("embedded_sound=true&study=" + uid + "&lock=Lock&speechEngine="), std::string::npos) << query;
    EXPECT_EQ(lockState, "locked");
    EXPECT_EQ(lockId, "fixture-report-lock");
    EXPECT_EQ(documentLock, "locked");
    EXPECT_EQ(readOnly, 0);

    // Uploaded form-encoded: the "&" and "=" of the text add no field.
    EXPECT_EQ(Archive().LastReportUploadPath(), "/cases/putrep.jsp");
    const std::string body = Archive().LastReportUpload();
    EXPECT_EQ(body.rfind("unlock=false&study=" + uid + "&state=20&lockid=fixture%2dreport%2dlock&", 0), 0u) << body;
    EXPECT_NE(body.find("&int0_text=Findings+%26+more+%3d+none&"), std::string::npos) << body;
    EXPECT_EQ(std::count(body.begin(), body.end(), '='), std::count(body.begin(), body.end(), '&') + 1) << body;
    EXPECT_EQ(sendState, kReportSent);
    EXPECT_EQ(sop.rfind("1.2.826.0.1.3680043.10.1.", 0), 0u) << "the reply's identity was taken: " << sop;

    // Closing released the lock it held, naming it.
    EXPECT_EQ(Archive().LockRequests(), locksBefore + 1);
    EXPECT_EQ(Archive().LastLockRequest(), "cStudy=" + uid + "&cOp=Unlock&cClose=true");
    EXPECT_EQ(Archive().LastLockIdHeader(), "fixture-report-lock");
}

// Without a display no print dialog can run: Print and "Send and print"
// stay greyed once the report is read, also with changes not sent, and
// "Send and print" sends nothing.
TEST_F(ReportRoadProgramTest, WithoutADisplayForThePrintDialogPrintAndSendAndPrintStayGreyed) {
    int print = 0, sendAndPrint = 0;
    uint64_t uploadsBefore = 0, uploadsAfter = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_TRUE(reports && study);
        if (!reports || !study) return true;
        if (!ServeUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        EXPECT_EQ(report->LockState(), "locked") << "the report could be sent";
        report->SetSentChangedBits(1);
        reports->UpdateReportCommandStates();
        uploadsBefore = Archive().ReportUploads();
        print = RunCommand(program, "ReportPrint");
        sendAndPrint = RunCommand(program, "ReportSendAndPrint");
        uploadsAfter = Archive().ReportUploads();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("report.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(print, -1) << "Print is held";
    EXPECT_EQ(sendAndPrint, -1) << "Send and print is held";
    EXPECT_EQ(uploadsAfter, uploadsBefore) << "nothing was sent";
}

TEST_F(ReportRoadProgramTest, LockHeldByAnotherUserIsBrokenWhenTheUserSaysSo) {
    Archive().SetReportLockHolder("Roe^Rick", 2 * 3600 * 1000);
    const uint64_t readsBefore = Archive().ReportReads();
    std::string lockState;
    std::vector<std::string> buttons;
    SViewerHooks hooks;
    // The question names the lock's holder and offers to break the lock or
    // to open the report for viewing only; the reader breaks it.
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        int breakLock = 0;
        for (const auto& [text, answer] : box.OwnButtons()) {
            buttons.push_back(text);
            if (text == "Break Lock") breakLock = answer;
        }
        box.OnButton(breakLock != 0 ? breakLock : box.ButtonIds().back());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        // "Break Lock" breaks the lock: a second read follows.
        ServeUntil([&] {
            return Archive().ReportReads() >= readsBefore + 2 && (reports->ReadState(study) & kReportReading) == 0 &&
                   reports->ReportOf(study)->LockState() == "locked";
        });
        lockState = reports->ReportOf(study)->LockState();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("locked.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.boxes.size(), 1u) << run.AllMessages();
    EXPECT_EQ(run.boxes[0].rfind("The study of ", 0), 0u) << run.boxes[0];
    EXPECT_NE(run.boxes[0].find("\nhas been locked by "), std::string::npos) << run.boxes[0];
    EXPECT_NE(run.boxes[0].find("Rick"), std::string::npos) << run.boxes[0];
    EXPECT_EQ(std::count(run.boxes[0].begin(), run.boxes[0].end(), '\n'), 2) << "name, holder, time: " << run.boxes[0];
    EXPECT_EQ(buttons, (std::vector<std::string>{"Break Lock", "Open View Only"}));
    EXPECT_EQ(Archive().ReportReads(), readsBefore + 2);
    EXPECT_NE(Archive().LastReportQuery().find("&lock=Break&"), std::string::npos) << Archive().LastReportQuery();
    EXPECT_EQ(lockState, "locked");
}

// A report saved to the disk by "Save report locally", then refused by the
// archive: Yes to closing anyway leaves it unsent, and No to saving it
// locally deletes nothing of what is on the disk.
TEST_F(ReportRoadProgramTest, RefusedUploadKeepsTheLocalReportWhenTheUserSaysNo) {
    bool savedFile = false, stillThere = false;
    int sendState = 0;
    SViewerHooks hooks;
    int answered = 0;
    hooks.onBox = [&answered](CProgram&, CTQMessageBox& box) {
        ++answered;
        const bool saveQuestion = box.GetText().find("save it locally") != std::string::npos;
        box.OnButton(saveQuestion ? box.ButtonIds().back() : box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        EXPECT_EQ(RunCommand(program, "SaveCurrentReport"), 0);
        savedFile = study->HasLocalReportFile();
        Archive().RefuseReportUploads(true);
        CQVReport* report = reports->ReportOf(study);
        reports->SendReport(study, true, -1);
        // Both questions answered: the second one's answer is handled with it.
        ServeUntil([&] { return answered >= 2; });
        sendState = report->sendState.load();
        stillThere = study->HasLocalReportFile();
        study->DeleteLocalReportFiles();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("refused.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(savedFile);
    EXPECT_EQ(sendState, kReportSendFailed);
    EXPECT_TRUE(stillThere) << "No deletes nothing";
    ASSERT_EQ(run.boxes.size(), 2u) << run.AllMessages();
    EXPECT_NE(run.boxes[0].find("Close study anyway?"), std::string::npos) << run.boxes[0];
    EXPECT_NE(run.boxes[1].find("save it locally"), std::string::npos) << run.boxes[1];
}

}  // namespace

// The report is held by another user and the reader leaves the lock to
// them: the attach tool's click on a tile shows the lock's message and puts
// nothing on the report.
TEST_F(ReportRoadProgramTest, TheAttachToolLeavesAReportLockedByAnotherUserAlone) {
    Archive().SetReportLockHolder("Roe^Rick", 2 * 3600 * 1000);
    std::vector<std::string> boxes;
    std::string lockState;
    int references = -1, toolMode = -1;
    SViewerHooks hooks;
    // "Break the lock?": No (the last button); any other box: its first.
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        const bool lockQuestion = box.GetText().find("has been locked by") != std::string::npos;
        box.OnButton(lockQuestion ? box.ButtonIds().back() : box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeUntil([&] {
                const unsigned state = reports->ReadState(study);
                return (state & kReportUsable) != 0 && (state & kReportReading) == 0;
            }))
            return true;
        lockState = reports->ReportOf(study) != nullptr ? reports->ReportOf(study)->LockState() : "";
        CTileView* view = annotation_program::FirstView(program);
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        EXPECT_NE(tile, nullptr);
        if (tile == nullptr) return true;
        RunCommand(program, "ModeAttach");
        toolMode = ImagePanelHostOrDefault().GetMouseToolMode();
        RECT client{};
        GetClientRect(view->GetSafeHwnd(), &client);
        ResetInput();
        InjectMouseMove(annotation_program::OnScreen(*view, POINT{client.right / 2, client.bottom / 2}));
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        references = tile->GetImage()->GetReportReferences();
        ImagePanelHostOrDefault().SetMouseToolMode(0);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("lockedattach.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_NE(lockState, "locked") << "the lock stays the other user's";
    EXPECT_EQ(toolMode, 2);
    ASSERT_EQ(boxes.size(), 2u) << run.AllMessages();
    EXPECT_EQ(boxes[1], "You do not have permission to edit this report at this time.");
    EXPECT_EQ(references, 0) << "nothing attached";
}
