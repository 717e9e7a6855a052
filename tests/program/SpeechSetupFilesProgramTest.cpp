// A speech engine of the archive's own list whose message templates are
// set-up files on the archive ("main/data/..."): after sign-in the viewer
// reads them, and the message file the engine watches is written from the
// template that arrived. A set-up file the archive does not have is said
// once in a box and in the speech engines' error log.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/QVApp.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace speech_setup_files_program {

using namespace program_test;
namespace fs = std::filesystem;

class SpeechSetupFilesProgramTest : public ArchiveProgramTest {};

std::string ContentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SpeechSetupFilesProgramTest, TheEnginesTemplateComesFromTheArchiveAndAMissingOneIsSaidOnce) {
    const fs::path messageFile = home.Root() / "site-engine" / "study.xml";
    fs::create_directories(messageFile.parent_path());
    Archive().SetDownload("main/data/site-login.xml", "<login user=\"$loginid\"/>");
    // The archive's engine list names the login template it has and a
    // logout template it does not have (below "main/data/"); the user's
    // values turn the engine on for opened studies.
    Archive().SetUserProfile("<user><Server><speech_recognition>Site Engine,site-login.xml,site-logout.xml,1," +
                             messageFile.string() +
                             "</speech_recognition></Server><Settings><SpeechRecog><ExternalReporting><XML>"
                             "<external><action><data>Site Engine|OF|" + messageFile.string() +
                             "|TR|O|UN|reader</data></action></external></XML></ExternalReporting></SpeechRecog>"
                             "</Settings></user>");
    std::string written;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The document's first study wrote its login message once the template was in.
        PumpUntil(program, [&] { return fs::exists(messageFile) && fs::file_size(messageFile) > 0; });
        written = ContentOf(messageFile);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("setup-files.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_NE(written.find("<login user=\"reader\"/>"), std::string::npos) << written;
    // The missing file: one box, one line in the error log with its address.
    size_t said = 0;
    for (const std::string& box : run.boxes)
        if (box.find("ERROR: Cannot access Speech engine configuration file.") != std::string::npos) ++said;
    EXPECT_EQ(said, 1u) << run.AllMessages();
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(home.Root(), fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("qvstation_error_", 0) == 0) {
            const std::string text = ContentOf(entry.path());
            if (text.find("Failed to download speech engine setup file") != std::string::npos) lines.push_back(text);
        }
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("/main/data/site-logout.xml"), std::string::npos) << lines[0];
}

}  // namespace speech_setup_files_program
