// A file-drop speech engine beside the running viewer: the archive's profile
// of the sample user sets up the XML file interface (trigger "opened"), so
// opening the sample study writes the login message into the engine's file
// and closing it the logout message.

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

class SpeechDropProgramTest : public ArchiveProgramTest {};

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SpeechDropProgramTest, OpeningTheSampleStudyWritesTheLoginMessageAndClosingItTheLogout) {
    const fs::path folder = home.Root() / "Dictaphone";
    const fs::path file = folder / "Study.xml";
    Archive().SetUserProfile(CFixtureServer::SpeechDropProfile(home.Root().string()));
    std::string opened, accession;
    unsigned mode = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
        if (CDcvStudy* study = document.GetStudyAt(0)) accession = study->accessionNumber;
        opened = FileText(file);
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 0777;
        return true;
    };
    // The folder is missing: the viewer asks to make it, and the first
    // button (Yes) makes it.
    const SViewerRun run = RunViewer({LaunchFile("speech.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.boxes.size(), 1u) << run.AllMessages();
    EXPECT_EQ(run.boxes[0].find("The specified folder does not exist:\n" + folder.string()), 0u) << run.boxes[0];
    ASSERT_FALSE(accession.empty());

    const std::string login =
        "<?xml version=\"1.0\" ?>\n<ChunkData>\n<Fields>\n<Field1></Field1>\n<Field2></Field2>\n<Field3></Field3>\n"
        "<Field4></Field4>\n<Field5></Field5>\n"
        "<Field6>" + accession + "</Field6> <!-- REserved for PowerScribe & EWS, include all accession number "
        "separated by delimiter -->\n</Fields>\n"
        "<Accessions><!--Used by Evoice for Boomerang. Single accession number in each field -->\n"
        "<Accession1>" + accession + "</Accession1>\n<Accession2></Accession2>\n<Accession3></Accession3>\n"
        "<Accession4></Accession4>\n<Accession5></Accession5>\n</Accessions>\n"
        "<Note> <Note1>" + accession + "</Note1> <!--Optional, used by Boomerang.-->\n</Note>\n"
        "<Event><Event1>login</Event1> <!--Either \"login\" or \"logout\" -->\n<User>\n"
        "<LoginID>reader</LoginID> <!--Encrypted login id -->\n"
        "<Password></Password> <!--Encrypted password -->\n</User>\n</Event>\n</ChunkData>\n";
    EXPECT_EQ(opened, login);
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The run ended with the viewer's exit, which closed the study.
    EXPECT_EQ(FileText(file),
              "<?xml version=\"1.0\" ?>\n<ChunkData>\n<Fields>\n<Field6></Field6>\n</Fields>\n"
              "<Event><Event1>logout</Event1> <!--Either \"login\" or \"logout\" -->\n<User>\n"
              "<LoginID>reader</LoginID> <!--Encrypted login id -->\n"
              "<Password></Password> <!--Encrypted password -->\n</User>\n</Event>\n</ChunkData>\n");
}

// "Update speech engines" lists the engines the engine settings configured
// for the user (here the built-in table, as the archive sends no list of
// its own), each with its short key, after "None"; the wrapper's engine
// only with a wrapper.
TEST_F(SpeechDropProgramTest, UpdateSpeechEnginesListsTheConfiguredEnginesWithTheirKeys) {
    std::string listed;
    std::vector<std::string> configured;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        for (const SSpeechEngineEntry& engine : program.App().SpeechSettings().ConfiguredEngines())
            if (engine.enabled) configured.push_back(engine.name);
        Corvane::ICommand* update = program.App().Commands()->FindByName("UpdateSpeechRecogEngines");
        EXPECT_NE(update, nullptr);
        if (update) update->Run(nullptr);
        program.App().Settings().GetString("Local/SpeechRecog/Engines", listed, false);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("engines.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(listed.rfind(";-1;None;", 0), 0u) << listed;
    EXPECT_FALSE(configured.empty());
    // The wrapper's engine only with a wrapper, which this run has not. An
    // engine the viewer drives shows its maker's name; each carries its
    // settings key, the folder of its user and password.
    const std::map<std::string, std::string> shown = {{"Dragon NaturallySpeaking", "Nuance Dragon"},
                                                      {"SpeechMagic", "Belux Globalspeech"},
                                                      {"Fluency Direct", "Fluency"}};
    for (const std::string& name : configured) {
        const auto it = shown.find(name);
        const std::string text = it == shown.end() ? name : it->second;
        EXPECT_EQ(listed.find(";" + text + ";") != std::string::npos, name != "Fluency Direct")
            << name << " in " << listed;
    }
    EXPECT_NE(std::find(configured.begin(), configured.end(), "Fluency Direct"), configured.end());
    EXPECT_NE(listed.find(";3;Belux Globalspeech;Globalspeech/;"), std::string::npos) << listed;
    EXPECT_NE(listed.find(";XML Interface Speech Recognition;XMLDrop/;"), std::string::npos) << listed;
}

}  // namespace
