// An archive that answers an error status where the viewer connects or signs
// in: the reader is told the status by number and name, before the launch
// ends in "Server connection failed" or the sign-in ends without a session.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/LoginDialog.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

class ArchiveStatusProgramTest : public ArchiveProgramTest {
public:
    // The fixture's launch text with a session the archive never gave out:
    // the viewer has to sign in.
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

}  // namespace
