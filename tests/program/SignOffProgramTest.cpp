// A partner signs the running viewer off: the open study closes first, the
// archive hears the sign-off, the session's user is gone and the partner is
// answered with success, all without a question or a farewell to the reader
// (the partner asked). Asked again with nobody signed in, the reader is told
// "You are signed off" and the partner hears of the failure.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/LocalChannel.h"
#include "server/ServerConnection.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/MessageBox.h"

namespace {

using namespace program_test;

// Runs qv_partner with `args` and gives its output (standard output and error).
std::string RunPartner(std::vector<std::string> args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
    args.insert(args.begin(), QV_PARTNER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        execv(argv[0], argv.data());
        _exit(98);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return output;
}

std::string AttributeOf(const std::string& output, const std::string& element, const std::string& name) {
    const size_t start = output.rfind("<" + element + " ");
    if (start == std::string::npos) return "<none>";
    const std::string tag = output.substr(start, output.find('>', start) - start);
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "<none>";
    const size_t value = at + name.size() + 3;
    return tag.substr(value, tag.find('"', value) - value);
}

}  // namespace

TEST_F(ArchiveProgramTest, APartnersSignOffClosesTheStudyEndsTheSessionAndAsksNothing) {
    const fs::path socket = DefaultChannelPath();
    std::string login, open, first, second;
    std::thread partner;
    struct SState {
        bool seen = false;
        size_t images = 0;
        std::string user;
    } atSecond;
    std::vector<std::string> boxes;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            login = RunPartner({"--socket", socket.string(), "--transaction", "T-login", "login", "serverhttp=http",
                                "servername=127.0.0.1", "serverport=" + std::to_string(Archive().Port()),
                                "username=reader", "sessionid=" + Archive().WebSession()});
            const std::string id = AttributeOf(login, "login", "loginsessionid");
            open = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-open", "open",
                               "loginsessionid=" + id, "studyuids=" + Archive().StudyUid()});
            first = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-off", "logoff",
                                "loginsessionid=" + id});
            // Signed off, the viewer holds no login id (-1).
            second = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-off2", "logoff",
                                 "loginsessionid=-1"});
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    hooks.onLoaded = [](CProgram&, CDicomDoc&) { return false; };
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        if (box.GetText() == "You are signed off" && !atSecond.seen) {
            atSecond.seen = true;
            atSecond.user = program.Connection().UserName();
            program.Documents().Manager().ForEachDocumentImage([&](CDcvImage*) { ++atSecond.images; });
        }
        box.OnButton(box.ButtonIds().front());
    };
    const uint64_t signOffsBefore = Archive().Count(EFixtureKind::SignOff);
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    if (partner.joinable()) partner.join();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(AttributeOf(open, "open", "success"), "1") << open;
    EXPECT_EQ(AttributeOf(first, "logoff", "success"), "1") << first;
    EXPECT_EQ(Archive().Count(EFixtureKind::SignOff) - signOffsBefore, 1u) << "one sign-off reached the archive";
    EXPECT_EQ(AttributeOf(second, "logoff", "success"), "0") << second;
    ASSERT_TRUE(atSecond.seen) << "the reader is told nobody is signed in; boxes: " << boxes.size()
                               << (boxes.empty() ? std::string() : ", the first: " + boxes.front()) << "\n"
                               << first << "\n"
                               << second;
    EXPECT_EQ(atSecond.images, 0u) << "the study closed before the sign-off";
    EXPECT_EQ(atSecond.user, "");
    // No question and no farewell for a partner's sign-off.
    for (const std::string& box : boxes) {
        EXPECT_EQ(box.find("Are you sure you want to sign off?"), std::string::npos) << box;
        EXPECT_EQ(box.find("Good bye"), std::string::npos) << box;
    }
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "You are signed off"), 1);
}
