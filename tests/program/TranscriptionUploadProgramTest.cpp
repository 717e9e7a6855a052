// A viewer started as a transcription station (the launch text names the
// report to type, no study to load) against the fixture archive, whose
// report carries a figure text: the typed report goes up without any figure
// text, in the multipart body and in the form-encoded one, so the station
// never wipes the key images the reading station attached. The same report
// uploaded by a reading station keeps its figure part (the control).

#include <fstream>
#include <map>
#include <string>

#include "app/frames/CardFrame.h"
#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppShell.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "app/window/QVWnd.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "tests/common/ModalSteps.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/ChoiceMenu.h"

namespace transcription_upload_program {

using namespace program_test;

class TranscriptionUploadProgramTest : public ArchiveProgramTest {
protected:
    void TearDown() override {
        Archive().SetReportRecord("");
        ArchiveProgramTest::TearDown();
    }
    // The sample's launch file; for a transcription station the study line
    // becomes the report's address (what the web work list hands a typist).
    std::string Launch(bool transcription, bool multipart) {
        const std::string path = LaunchFile("transcribe.qvs");
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        if (transcription) {
            const size_t study = text.find("#StudyURL: ");
            EXPECT_NE(study, std::string::npos);
            if (study == std::string::npos) return path;
            const size_t end = text.find("\r\n", study);
            std::string address = text.substr(study + 11, end - study - 11);
            address = address.substr(0, address.find('&'));
            text = text.substr(0, study) + "#TranscribeURL: " + address + "\r\n";
        }
        if (multipart) {
            const size_t at = text.find("#ViewSessionID:");
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos) text.insert(at, "#MultiPart: Yes\r\n");
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
};

template <class F>
bool ServeReportUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

TEST_F(TranscriptionUploadProgramTest, ATranscriptionStationUploadsTheReportWithoutFigureTexts) {
    const struct {
        const char* what;
        bool transcription, multipart;
        const char* figureKey;  // how a figure text shows in the body
    } cases[] = {
        {"transcription, multipart", true, true, "name=\"int0_figure\""},
        {"transcription, form", true, false, "int0_figure="},
        {"reading station, multipart (the control)", false, true, "name=\"int0_figure\""},
    };
    for (const auto& c : cases) {
        // The archive's report: an approved-to-be text with the key image
        // the reading station attached.
        Archive().SetReportRecord("study=" + Archive().StudyUid() +
                                  "\r\nstate=20\r\nint0_typeid=REPORT\r\nint0_statid=CREATED\r\nint0_text=dictated"
                                  "\r\nint0_figure=%0D%0AID+1.2.3.4%0D%0Alight+1\r\n");
        bool transcribing = false, checked = false;
        std::string upload;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            transcribing = program.Documents().Manager().App().transcription;
            CQVAppReports* reports = program.Reports();
            CDcvStudy* study = document.GetStudyAt(0);
            EXPECT_TRUE(reports && study) << c.what;
            if (!reports || !study) return true;
            EXPECT_TRUE(ServeReportUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) << c.what;
            CQVReport* report = reports->ReportOf(study);
            EXPECT_NE(report, nullptr) << c.what;
            if (!report || report->InterpretationList().empty()) return true;
            // What the typist's page leaves in the report.
            report->InterpretationList()[0]->textHtml = report->InterpretationList()[0]->text = "typed";
            report->SetSentChangedBits(1);
            const uint64_t before = Archive().ReportUploads();
            auto* command = program.App().Commands()->FindByName("UploadCurrentReport");
            EXPECT_NE(command, nullptr);
            if (!command) return true;
            EXPECT_EQ(command->Run(nullptr), 0) << c.what;
            EXPECT_TRUE(ServeReportUntil([&] { return Archive().ReportUploads() > before; })) << c.what;
            upload = Archive().LastReportUpload();
            checked = true;
            return true;
        };
        const SViewerRun run = RunViewer({Launch(c.transcription, c.multipart)}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(checked) << c.what << "\n" << run.AllMessages();
        EXPECT_EQ(transcribing, c.transcription) << c.what;
        ASSERT_FALSE(upload.empty()) << c.what;
        if (c.multipart) {
            ASSERT_EQ(upload.rfind("\r\n--", 0), 0u) << c.what << ": " << upload.substr(0, 200);
            const std::string boundary = upload.substr(4, upload.find("\r\n", 4) - 4);
            std::map<std::string, std::string> parts;
            for (auto& [name, content] : ReadFormParts(upload, boundary)) parts[name] = content;
            EXPECT_EQ(parts["int0_text"], "typed") << c.what;
        } else {
            EXPECT_NE(upload.find("&int0_text=typed&"), std::string::npos) << c.what << ": " << upload;
            EXPECT_EQ(upload.find("fig="), std::string::npos) << c.what << ": " << upload;
        }
        EXPECT_EQ(upload.find(c.figureKey) != std::string::npos, !c.transcription) << c.what << ": " << upload;
    }
}

// The transcription frame's close ends the typist's work: "Close" of its
// menu (a right click on the frame) puts the viewer to standby, and the
// frame goes with the others. The report frame's close box only hides
// that frame (the close box is the window manager's: its message is sent).
TEST_F(TranscriptionUploadProgramTest, ClosingTheTranscriptionFrameFromItsMenuPutsTheViewerToStandby) {
    bool checked = false, standbyBefore = true, reportHidden = false;
    std::vector<std::string> texts;
    SViewerHooks hooks;
    // The reader acts once the loaded document's opening has returned (its
    // listener runs inside it): the steps are posted, and end the run.
    std::function<void(CProgram&)> reader = [&](CProgram& program) {
        ResetInput();
        CPanelFrames& panels = program.Frames().Shell()->Panels();
        auto* frame = dynamic_cast<CCardFrame*>(CWindowObject::FromHandle(panels.Transcribe().hwnd));
        EXPECT_NE(frame, nullptr) << "the transcription frame is made";
        if (!frame) return;
        panels.ShowFrame(panels.Report(), true);
        SendMessage(panels.Report().hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        InputsDrain(program);
        reportHidden = !IsWindowVisible(panels.Report().hwnd);
        standbyBefore = program.App().IsStandby();

        panels.ShowFrame(panels.Transcribe(), true);
        MoveWindow(frame->GetSafeHwnd(), 1300, 40, 900, 640, TRUE);
        SetWindowPos(frame->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        InputsDrain(program);
        EXPECT_TRUE(IsWindowVisible(frame->GetSafeHwnd()));
        const RECT area = frame->ContentArea();
        POINT inside{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        ClientToScreen(frame->GetSafeHwnd(), &inside);
        bool closePicked = false;
        CModalSteps steps;
        std::function<void()> step;
        int tries = 0;
        step = [&] {
            CTQChoiceMenu* menu = frame->OpenMenu();
            if (!menu) {
                if (++tries < 50) steps.Then(step);
                return;
            }
            texts = menu->Texts();
            const RECT r = menu->EntryRect(kCmdCloseCard);
            InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            closePicked = true;
        };
        InjectMouseMove(inside);
        InjectMouseButton(VK_RBUTTON, true);
        steps.Then(step);
        InjectMouseButton(VK_RBUTTON, false);
        InputsDrain(program);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return closePicked && program.App().IsStandby(); }))
            << "the pick puts the viewer to standby";
        EXPECT_FALSE(IsWindowVisible(frame->GetSafeHwnd())) << "and the frame is hidden";
        checked = true;
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&] {
            reader(program);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({Launch(true, false)}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(checked) << run.AllMessages();
    EXPECT_TRUE(reportHidden) << "the report frame's close box hides it";
    EXPECT_FALSE(standbyBefore) << "and leaves the viewer as it was";
    EXPECT_EQ(texts, (std::vector<std::string>{"Keep on top", "Close", "Cancel"}));
}

}  // namespace transcription_upload_program
