// Partner programs and the running viewer: the command-line partner signs
// in, opens the archive's study and hears the answers on the local channel;
// a program of another user is refused there.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/Folders.h"
#include "platform/LocalChannel.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

struct SPartnerRun {
    int code = -1;
    std::string output;  // standard output and error together
};

// Runs qv_partner with `args`; as `uid` (and its group) when not negative.
SPartnerRun RunPartner(const std::vector<std::string>& args, int uid = -1) {
    SPartnerRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<std::string> all{QV_PARTNER_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        // Opened before the user changes: the folders on the way to the build
        // (a clone in a private temporary folder) need not be open to that user.
        const int program = open(argv[0], O_RDONLY | O_CLOEXEC);
        if (program < 0) _exit(96);
        if (uid >= 0 && (setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0)) _exit(97);
        fexecve(program, argv.data(), environ);
        _exit(98);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    return run;
}

// The value of an attribute of the last element of that name in the output.
std::string AttributeOf(const std::string& output, const std::string& element, const std::string& name) {
    const size_t start = output.rfind("<" + element + " ");
    if (start == std::string::npos) return "<none>";
    const std::string tag = output.substr(start, output.find('>', start) - start);
    const size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return "<none>";
    const size_t value = at + name.size() + 3;
    return tag.substr(value, tag.find('"', value) - value);
}

// qv_partner signs the running viewer in with the archive's web session,
// opens the sample study by its UID and prints the answers: "login" with
// its session id, then "opening" and the "open" success naming the study.
// A qv_partner of another user reaches the socket (opened up for the test)
// and is refused by the channel.
TEST_F(ArchiveProgramTest, CommandLinePartnerOpensAStudyInTheRunningViewer) {
    const fs::path socket = DefaultChannelPath();
    SPartnerRun stranger, login, open;
    std::thread partner;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            if (getuid() == 0) {
                // Only for this run: another user may reach the socket at all.
                std::vector<std::pair<fs::path, fs::perms>> opened;
                for (fs::path folder = socket.parent_path(); folder != home.Root().parent_path();
                     folder = folder.parent_path()) {
                    opened.emplace_back(folder, fs::status(folder).permissions());
                    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
                }
                chmod(socket.c_str(), 0777);
                stranger = RunPartner({"--socket", socket.string(), "getstate"}, 65534);
                chmod(socket.c_str(), 0600);
                for (const auto& [folder, perms] : opened) fs::permissions(folder, perms);
            }
            login = RunPartner({"--socket", socket.string(), "--transaction", "T-login", "login", "serverhttp=http",
                                "servername=127.0.0.1", "serverport=" + std::to_string(Archive().Port()),
                                "username=reader", "sessionid=" + Archive().WebSession()});
            open = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-open", "open",
                               "loginsessionid=" + AttributeOf(login.output, "login", "loginsessionid"),
                               "studyuids=" + Archive().StudyUid()});
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    // The viewer runs until the partner is done with it.
    hooks.onLoaded = [](CProgram&, CDicomDoc&) { return false; };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    if (partner.joinable()) partner.join();
    EXPECT_FALSE(run.timedOut);
    if (getuid() == 0) {
        EXPECT_EQ(stranger.code, 2) << stranger.output;
        EXPECT_NE(stranger.output.find("refused: the viewer talks to programs of its own user only"), std::string::npos)
            << stranger.output;
    }
    ASSERT_EQ(login.code, 0) << login.output;
    EXPECT_EQ(AttributeOf(login.output, "login", "logged"), "1") << login.output;
    EXPECT_NE(login.output.find("transactionid=\"T-login\""), std::string::npos) << login.output;
    ASSERT_EQ(open.code, 0) << open.output;
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_NE(AttributeOf(open.output, "opening", "viewsessionid"), "<none>") << open.output;
    EXPECT_EQ(AttributeOf(open.output, "open", "success"), "1") << open.output;
    EXPECT_EQ(AttributeOf(open.output, "open", "openedstudyuids"), Archive().StudyUid()) << open.output;
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
}

// What a partner sends that is no command of the viewer is answered with the
// reason, and the viewer runs on.
TEST_F(ArchiveProgramTest, PartnerCommandsTheViewerDoesNotKnowAreRefused) {
    const fs::path socket = DefaultChannelPath();
    SPartnerRun unknown, badLogin, state;
    std::thread partner;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            unknown = RunPartner({"--socket", socket.string(), "format", "disk=c"});
            badLogin = RunPartner({"--socket", socket.string(), "login", "serverhttp=file", "servername=x"});
            state = RunPartner({"--socket", socket.string(), "getstate"});
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    if (partner.joinable()) partner.join();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(unknown.code, 1) << unknown.output;
    EXPECT_EQ(AttributeOf(unknown.output, "format", "message"), "Unknown command!") << unknown.output;
    EXPECT_EQ(badLogin.code, 1) << badLogin.output;
    EXPECT_EQ(AttributeOf(badLogin.output, "login", "message"), "Only http and https archives are supported!")
        << badLogin.output;
    EXPECT_EQ(state.code, 0) << state.output;
    EXPECT_EQ(AttributeOf(state.output, "state", "loginsessionid"), "-1") << state.output;
}

// With the exchange's log switched on by the archive's profile, every
// partner command and reply is logged, and no secret of them: the web
// session, a token and a password of any case show as "*****".
TEST_F(ArchiveProgramTest, TheExchangesLogLinesNeverHoldAPartnersSecrets) {
    Archive().SetUserProfile("<user><Frame><Maintain><EnableWMILogging><I>1</I></EnableWMILogging></Maintain></Frame></user>");
    const fs::path socket = DefaultChannelPath();
    const std::string session = Archive().WebSession();
    SPartnerRun login, state;
    std::thread partner;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            login = RunPartner({"--socket", socket.string(), "login", "serverhttp=http", "servername=127.0.0.1",
                                "serverport=" + std::to_string(Archive().Port()), "username=reader",
                                "sessionid=" + session});
            state = RunPartner({"--socket", socket.string(), "--transaction", "T-state", "getstate",
                                "accessToken=tok-3141", "Password=pw-2718", "note=plain-1618"});
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    if (partner.joinable()) partner.join();
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(login.code, 0) << login.output;
    ASSERT_EQ(state.code, 0) << state.output;
    const std::string loginSession = AttributeOf(login.output, "login", "loginsessionid");
    ASSERT_NE(loginSession, "<none>");
    std::string logs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders::LogsFolder(), ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        logs.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(logs.find("WMI received message: cmd: \"getstate\" trs id: \"T-state\" attrs: accessToken=\"*****\" "
                        "Password=\"*****\" note=\"plain-1618\""),
              std::string::npos)
        << logs;
    EXPECT_NE(logs.find("Sent WMI message: cmd: \"state\" trs id: \"T-state\""), std::string::npos) << logs;
    for (const std::string& secret : {session, std::string("tok-3141"), std::string("pw-2718")})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    EXPECT_EQ(logs.find("loginsessionid=\"" + loginSession + "\""), std::string::npos);
}

}  // namespace
