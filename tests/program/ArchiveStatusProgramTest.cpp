// An archive that answers an error status where the viewer connects or signs
// in: the reader is told the status by number and name, before the launch
// ends in "Server connection failed" or the sign-in ends without a session,
// and the run's log file keeps the same line.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/LoginDialog.h"
#include "platform/Folders.h"
#include "settings/LogWriter.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

// The session logs in the logs folder with their sizes, by name.
std::map<std::string, uintmax_t> StatusLogSizes() {
    std::map<std::string, uintmax_t> sizes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders::LogsFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("log-") && name.ends_with(".txt")) sizes[name] = entry.file_size(ec);
    }
    return sizes;
}

class ArchiveStatusProgramTest : public ArchiveProgramTest {
public:
    // The fixture's launch text with a session the archive never gave out:
    // the viewer has to sign in.
    // One viewer run against an archive that answers 500 there; its log
    // then has the line.
    void CheckStatusInTheLog(const char* path, bool signIn, const std::string& line);
    std::string ForgedLaunchFile() {
        std::string text = Archive().LaunchText();
        const std::string session = "#SessionID: " + Archive().WebSession();
        const size_t at = text.find(session);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, session.size(), "#SessionID: forged");
        const fs::path path = home.Root() / "forged-status.qvs";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST_F(ArchiveStatusProgramTest, AnErrorStatusAtTheConnectionOrTheSignInIsNamedToTheReader) {
    struct Case {
        const char* name;
        const char* path;  // the request the archive refuses
        int status;
        bool signIn;  // the launch's session is unknown: a sign-in comes first
        const char* said;
    };
    const Case cases[] = {
        {"the connection", "/cases/checkprefetch.jsp", 500, false,
         "The archive answered 500 Internal Server Error at the connection."},
        {"the sign-in", "/main/login.jsp", 500, true, "The archive answered 500 Internal Server Error at the sign-in."},
        {"the connection, another status", "/cases/checkprefetch.jsp", 404, false,
         "The archive answered 404 Not Found at the connection."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Archive().FailNext(c.status, UINT32_MAX, c.path);
        SViewerHooks hooks;
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            AnswerDialog(program, window, {{"User name", "reader"}, {"Password", "secret"}}, "Sign on");
        };
        const SViewerRun run =
            RunViewer({c.signIn ? ForgedLaunchFile() : LaunchFile("status.qvs")}, EUntil::Message, {}, hooks);
        Archive().FailNext(0, 0, c.path);
        EXPECT_FALSE(run.timedOut);
        // The run ends on the first box: the one that names the status.
        ASSERT_FALSE(run.messages.empty());
        EXPECT_EQ(run.messages.front().second, c.said) << run.AllMessages();
    }
}

// The status line in the run's log file. The log writer is the process's
// and starts once: the check needs a process whose writer has not run yet,
// as each test has under CTest.
void ArchiveStatusProgramTest::CheckStatusInTheLog(const char* path, bool signIn, const std::string& line) {
    if (!TheLogWriter().FilePath().empty())
        GTEST_SKIP() << "this process's log writer has run already; the test runs in a process of its own under CTest";
    const std::map<std::string, uintmax_t> before = StatusLogSizes();
    Archive().FailNext(500, UINT32_MAX, path);
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        AnswerDialog(program, window, {{"User name", "reader"}, {"Password", "secret"}}, "Sign on");
    };
    const SViewerRun run =
        RunViewer({signIn ? ForgedLaunchFile() : LaunchFile("status-log.qvs")}, EUntil::Message, {}, hooks);
    Archive().FailNext(0, 0, path);
    EXPECT_FALSE(run.timedOut);
    // The viewer wrote its log out as it ended.
    std::string logged;
    for (const auto& [name, size] : StatusLogSizes()) {
        const auto old = before.find(name);
        std::ifstream in(folders::LogsFolder() / name, std::ios::binary);
        in.seekg(std::streamoff(old == before.end() ? 0 : old->second));
        logged += std::string(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(logged.empty()) << "the run wrote its log file";
    EXPECT_NE(logged.find(line), std::string::npos) << logged;
}

TEST_F(ArchiveStatusProgramTest, TheLogKeepsTheStatusTheArchiveAnsweredAtTheConnection) {
    CheckStatusInTheLog("/cases/checkprefetch.jsp", false,
                        "The archive answered 500 Internal Server Error at the connection");
}

TEST_F(ArchiveStatusProgramTest, TheLogKeepsTheStatusTheArchiveAnsweredAtTheSignIn) {
    CheckStatusInTheLog("/main/login.jsp", true, "The archive answered 500 Internal Server Error at the sign-in");
}

}  // namespace
