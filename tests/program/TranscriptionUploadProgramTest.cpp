// A viewer started as a transcription station (the launch text names the
// report to type, no study to load) against the fixture archive, whose
// report carries a figure text: the typed report goes up without any figure
// text, in the multipart body and in the form-encoded one, so the station
// never wipes the key images the reading station attached. The same report
// uploaded by a reading station keeps its figure part (the control).

#include <fstream>
#include <map>
#include <string>

#include "app/program/Program.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "documents/MultiDicomDocManager.h"
#include "tests/program/ProgramTestSupport.h"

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

}  // namespace transcription_upload_program
