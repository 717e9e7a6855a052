// The report's key images in the running viewer against the fixture
// archive: two tiles attached with "CreateKeyImage" become key images of the
// study's report, a dictation is recorded (ALSA's file devices, as the audio
// tests run them), and "Upload report" sends one multipart body, under a
// boundary of its own, whose figure text names both images and which carries
// the dictation as an audio/wav part.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/ProgramAudio.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/reports/AudioRig.h"
#include "viewport/TileImg.h"

namespace key_image_upload_program {

using namespace program_test;

class KeyImageUploadProgramTest : public ArchiveProgramTest {
protected:
    // The sample's launch file, for a site whose archive takes multipart reports.
    std::string MultipartLaunchFile() {
        const std::string path = LaunchFile("keyimages.qvs");
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        const size_t at = text.find("#ViewSessionID:");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.insert(at, "#MultiPart: Yes\r\n");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
};

TEST_F(KeyImageUploadProgramTest, TwoTilesAttachedAndADictationGoUpInTheReportsMultipartBody) {
    audiorig::Rig();  // the ALSA test devices, before the viewer opens any
    audiorig::WriteCaptureSource(audiorig::Tone(10.0));
    int recordedMs = 0;
    std::vector<std::string> names;
    int figures = -1;
    std::string upload, figureText;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_TRUE(reports && study);
        if (!reports || !study) return true;
        // Key images go to a report that was read.
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return (reports->ReadState(study) & kReportUsable) != 0; }));
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreateKeyImage");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        for (bool ct : {true, false}) {
            CImagePanel* panel = InputsSeriesPanel(program, ct);
            EXPECT_NE(panel, nullptr);
            if (!panel) return true;
            InputsActivate(program, *panel);
            EXPECT_EQ(command->Run(nullptr), 1);
            InputsDrain(program);
            if (CTileImg* tile = panel->GetFirstView() ? panel->GetFirstView()->GetTile() : nullptr)
                names.push_back(tile->GetImage()->GetObjectName());
        }
        figures = static_cast<int>(report->KeyImageCount());
        // Record: two seconds of the tone into the current interpretation.
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        EXPECT_NE(control, nullptr);
        if (!control) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        InputsPumpUntil(program, [&] { return control->AttachedReport() == report; });
        auto* record = program.App().Commands()->FindByName("SetAudioRecord");
        EXPECT_NE(record, nullptr);
        if (!record) return true;
        const int start = control->GetPosition(nullptr, nullptr);
        record->Run(new Corvane::CCD_Data<int32_t>(1));
        EXPECT_TRUE(control->IsRecording());
        InputsPumpUntil(program, [&] { return control->GetPosition(nullptr, nullptr) >= start + 2000; });
        record->Run(new Corvane::CCD_Data<int32_t>(0));
        if (const CReportInterpretation* item = report->FindInterpretation(report->CurrentInterpretation(), false))
            recordedMs = item->dictationLength;
        const uint64_t before = Archive().ReportUploads();
        auto* upload1648 = program.App().Commands()->FindByName("UploadCurrentReport");
        EXPECT_NE(upload1648, nullptr);
        if (!upload1648) return true;
        upload1648->Run(nullptr);
        InputsPumpUntil(program, [&] { return Archive().ReportUploads() > before; });
        upload = Archive().LastReportUpload();
        return true;
    };
    const SViewerRun run = RunViewer({MultipartLaunchFile()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(figures, 2);
    // One multipart body: its first line names its boundary, which is not
    // the fixed one, and it splits into whole parts under it.
    ASSERT_EQ(upload.rfind("\r\n--", 0), 0u) << upload.substr(0, 200);
    const std::string boundary = upload.substr(4, upload.find("\r\n", 4) - 4);
    EXPECT_NE(boundary, kUploadBoundary);
    EXPECT_TRUE(upload.ends_with("\r\n--" + boundary + "--\r\n"));
    std::map<std::string, std::string> parts;
    for (auto& [name, content] : ReadFormParts(upload, boundary)) parts[name] = content;
    ASSERT_TRUE(parts.count("int0_figure")) << upload.substr(0, 400);
    figureText = parts["int0_figure"];
    for (const std::string& name : names)
        EXPECT_NE(figureText.find("\nID " + name + "\n"), std::string::npos) << name << " in " << figureText;
    EXPECT_EQ(parts["study"].empty(), false);
    // The dictation: a RIFF WAVE part of its own.
    EXPECT_GE(recordedMs, 2000);
    ASSERT_TRUE(parts.count("int0_sound")) << upload.substr(0, 400);
    EXPECT_EQ(parts["int0_sound"].rfind("RIFF", 0), 0u);
    const size_t soundHeader = upload.find("name=\"int0_sound\"; filename=\"report_0.wav\"\r\nContent-Type: audio/wav\r\n");
    EXPECT_NE(soundHeader, std::string::npos);
}

}  // namespace key_image_upload_program
