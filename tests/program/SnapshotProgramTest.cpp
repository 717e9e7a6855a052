// A memory snapshot of the running viewer: a second start with "-csh"
// asks the viewer over its channel, the viewer writes a snapshotinfo record
// of every thread into its logs folder and goes on; two requests within a
// second give two records with two names.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/CrashRecorder.h"
#include "app/shell/QVApp.h"
#include "platform/CrashRecords.h"
#include "platform/Folders.h"
#include "tests/program/ProgramTestSupport.h"

namespace snapshot_program {

using namespace program_test;
namespace fs = std::filesystem;

class SnapshotProgramTest : public ArchiveProgramTest {};

// The viewer program's one-shot word, as a second start runs it; its exit status.
int RunSnapshotWord() {
    std::string program = QV_VIEWER_PROGRAM, word = "-csh";
    char* argv[] = {program.data(), word.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execv(argv[0], argv);
        _exit(98);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(SnapshotProgramTest, TheSnapshotWordMakesTheRunningViewerWriteARecordAndGoOn) {
    std::mutex lock;
    std::vector<std::string> written;
    bool answeredAfter = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        EXPECT_TRUE(IsCrashFilterOn()) << "crashes are caught from the start";
        program.CrashRecorder().onSnapshot = [&](const std::string& path) {
            std::lock_guard<std::mutex> guard(lock);
            written.push_back(path);
            // The first record asks for the second; the second ends the run
            // through the viewer's own window, which must still answer.
            if (written.size() == 1) {
                program.Post([] { EXPECT_EQ(RunSnapshotWord(), 0); });
            } else {
                program.Post([&] {
                    answeredAfter = true;
                    PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
                });
            }
        };
        EXPECT_EQ(RunSnapshotWord(), 0);
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("snapshot.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(answeredAfter) << "the viewer's threads ran on after the records";
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0], written[1]) << "two records of one second get two names";
    for (const std::string& path : written) {
        EXPECT_EQ(fs::path(path).parent_path(), folders::LogsFolder());
        EXPECT_EQ(fs::path(path).filename().string().rfind("snapshotinfo-", 0), 0u) << path;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string record = text.str();
        EXPECT_EQ(record.rfind("Crash info version: 1.1\n", 0), 0u);
        EXPECT_NE(record.find("Corvane PACS Viewer\n"), std::string::npos);
        // The session text the request engine builds: the server and the study.
        EXPECT_NE(record.find("Connected server: http"), std::string::npos) << record.substr(0, 2000);
        EXPECT_EQ(record.find("Opened studies: NONE"), std::string::npos);
        EXPECT_GE(std::count(record.begin(), record.end(), '\n'), 20);
        EXPECT_EQ(record.find("Error in log of thread"), std::string::npos) << "every thread answered";
        EXPECT_GT(record.find("\nThread ID = ", record.find("\nThread ID = ") + 1), 0u);
    }
}

}  // namespace snapshot_program
