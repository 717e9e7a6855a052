// The report's key images in the running viewer against the fixture
// archive: two tiles attached with "CreateKeyImage" become key images of the
// study's report, and "Upload report" sends one multipart body, under a
// boundary of its own, whose figure text names both images.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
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

TEST_F(KeyImageUploadProgramTest, TwoTilesAttachedGoUpInTheReportsMultipartBody) {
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
}

}  // namespace key_image_upload_program
