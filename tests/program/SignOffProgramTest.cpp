// A partner signs the running viewer off: the open study closes first, its
// report unlock reaches the archive before the sign-off does (however slow
// the archive is with it), the session's user is gone and the partner is
// answered with success, all without a question or a farewell to the reader
// (the partner asked). Asked again with nobody signed in, the reader is told
// "You are signed off" and the partner hears of the failure. The rights of
// a partner's sign-in and of a launch text reach the rights words. A queued
// sign-in is under way until the archive answers; a session the archive
// cannot be read with leaves nobody signed in.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "app/program/ProgramSignIn.h"
#include "platform/LocalChannel.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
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

// A partner hands the viewer the web study list's session and opens the
// archive's study with it: the partner's login id.
std::string SignInAndOpenTheStudy(CFixtureServer& archive, const fs::path& socket, std::string& login,
                                  std::string& open) {
    login = RunPartner({"--socket", socket.string(), "--transaction", "T-login", "login", "serverhttp=http",
                        "servername=127.0.0.1", "serverport=" + std::to_string(archive.Port()), "username=reader",
                        "sessionid=" + archive.WebSession()});
    const std::string id = AttributeOf(login, "login", "loginsessionid");
    open = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-open", "open",
                       "loginsessionid=" + id, "studyuids=" + archive.StudyUid()});
    return id;
}

}  // namespace

TEST_F(ArchiveProgramTest, APartnersSignOffClosesTheStudyEndsTheSessionAndAsksNothing) {
    const fs::path socket = DefaultChannelPath();
    std::string login, open, first, second;
    std::thread partner, watcher;
    struct SState {
        bool seen = false;
        size_t images = 0;
        std::string user;
    } atSecond;
    // While the archive holds the closed study's report unlock back.
    struct SHeld {
        bool unlockHeld = false, checked = false, signOffWaits = false;
        uint64_t signOffs = 0;
    } held;
    std::function<void()> check;
    std::vector<std::string> boxes;
    const uint64_t signOffsBefore = Archive().Count(EFixtureKind::SignOff);
    const uint64_t locksBefore = Archive().LockRequests();
    const size_t orderBefore = Archive().RequestOrder().size();
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            const std::string id = SignInAndOpenTheStudy(Archive(), socket, login, open);
            // A slow archive: the report unlock the closed study sends waits
            // for its answer until the sign-off has been answered, or until
            // the test lets it go.
            const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
            Archive().HoldRepliesUntil("/cases/lockstudy.jsp", "/main/signoff.jsp");
            watcher = std::thread([&, heldBefore] {
                // The unlock held, or (the fault) the sign-off went before the unlock even came.
                Archive().WaitUntil(
                    [&] {
                        return Archive().Count(EFixtureKind::Held) > heldBefore ||
                               Archive().Count(EFixtureKind::SignOff) > signOffsBefore;
                    },
                    std::chrono::seconds(60));
                held.unlockHeld = Archive().Count(EFixtureKind::Held) > heldBefore;
                if (!held.unlockHeld) return;
                // On the viewer's thread, once the sign-off is under way (the
                // study closed): the sign-off either went to the archive,
                // which then answers the unlock, or waits for the unlock,
                // which the archive answers now.
                check = [&] {
                    const uint64_t signOffs = Archive().Count(EFixtureKind::SignOff) - signOffsBefore;
                    if (program.Connection().LoginState() != kLoginSigningOff && signOffs == 0) {
                        program.Post(check);  // still closing the study
                        return;
                    }
                    held.checked = true;
                    held.signOffs = signOffs;
                    held.signOffWaits = program.SignIn() && program.SignIn()->SignOffWaiting();
                    if (held.signOffWaits) Archive().ReleaseHeld();
                };
                program.Post(check);
            });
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
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    if (partner.joinable()) partner.join();
    if (watcher.joinable()) watcher.join();
    Archive().ReleaseHeld();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(AttributeOf(open, "open", "success"), "1") << open;
    EXPECT_EQ(AttributeOf(first, "logoff", "success"), "1") << first;
    EXPECT_EQ(Archive().Count(EFixtureKind::SignOff) - signOffsBefore, 1u) << "one sign-off reached the archive";
    // The closed study's report unlock reaches the archive with the session
    // still signed in, before the sign-off ends it.
    EXPECT_TRUE(held.unlockHeld) << "the report unlock came before the sign-off, and the archive held it";
    EXPECT_TRUE(held.checked);
    EXPECT_EQ(held.signOffs, 0u) << "the sign-off went while the report unlock was still out";
    EXPECT_TRUE(held.signOffWaits) << "the sign-off waits for the unlock";
    const std::vector<std::string> all = Archive().RequestOrder();
    const std::vector<std::string> order(all.begin() + std::ptrdiff_t(orderBefore), all.end());
    const auto position = [&](const std::string& path) {
        return std::find(order.begin(), order.end(), path) - order.begin();
    };
    const auto unlockAt = position("/cases/lockstudy.jsp"), signOffAt = position("/main/signoff.jsp");
    ASSERT_LT(signOffAt, std::ptrdiff_t(order.size())) << "the sign-off reached the archive";
    EXPECT_LT(unlockAt, signOffAt) << "the archive took the report unlock up before the sign-off";
    EXPECT_EQ(Archive().LockRequests() - locksBefore, 1u) << "the archive released the report lock of a live session";
    EXPECT_EQ(AttributeOf(second, "logoff", "success"), "0") << second;
    ASSERT_TRUE(atSecond.seen) << "the reader is told nobody is signed in; boxes: " << boxes.size()
                               << (boxes.empty() ? std::string() : ", the first: " + boxes.front()) << "\n"
                               << first << "\n"
                               << second;
    EXPECT_EQ(atSecond.images, 0u) << "the study closed before the sign-off";
    EXPECT_EQ(atSecond.user, "");
    // No question and no farewell for a partner's sign-off, and no request
    // still out with the ended session asks to sign in again.
    EXPECT_EQ(boxes, std::vector<std::string>{"You are signed off"});
}

// An archive that takes the closed study's report unlock and never answers
// it: the sign-off waits for the unlock only until the request engine gives
// it up (its time-out), then goes, and the partner hears of the sign-off.
TEST_F(ArchiveProgramTest, ASignOffWaitsForAnUnansweredUnlockOnlyUntilItsRequestTimesOut) {
    const fs::path socket = DefaultChannelPath();
    std::string login, open, off;
    uint64_t heldAtSignOff = 0;
    std::thread partner;
    std::promise<void> loaded;
    std::atomic<bool> studyLoaded{false};
    const uint64_t signOffsBefore = Archive().Count(EFixtureKind::SignOff);
    SProgramOptions options;
    options.requestTimeoutMs = 2000;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            const std::string id = SignInAndOpenTheStudy(Archive(), socket, login, open);
            // The study is there (the short time-out is the unlock's, not the download's).
            studyLoaded = loaded.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
            const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
            Archive().HoldReplies("/cases/lockstudy.jsp");
            off = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-off", "logoff",
                              "loginsessionid=" + id});
            heldAtSignOff = Archive().Count(EFixtureKind::Held) - heldBefore;
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    hooks.onLoaded = [&](CProgram&, CDicomDoc&) {
        if (!studyLoaded.exchange(true)) loaded.set_value();
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, options, hooks);
    if (partner.joinable()) partner.join();
    Archive().ReleaseHeld();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(AttributeOf(open, "open", "success"), "1") << open;
    ASSERT_TRUE(studyLoaded.load()) << run.AllMessages();
    EXPECT_GE(heldAtSignOff, 1u) << "the unlock reached the archive and was never answered";
    EXPECT_EQ(AttributeOf(off, "logoff", "success"), "1") << off;
    EXPECT_EQ(Archive().Count(EFixtureKind::SignOff) - signOffsBefore, 1u) << "the sign-off went all the same";
}

// The viewer ending with a study open: the study's report unlock still
// reaches the archive with the session signed in (the end drains the
// transfers after the documents closed).
TEST_F(ArchiveProgramTest, TheViewerEndingWithAStudyOpenReleasesItsReportLock) {
    const uint64_t locksBefore = Archive().LockRequests();
    const size_t orderBefore = Archive().RequestOrder().size();
    SViewerHooks hooks;
    hooks.onLoaded = [](CProgram&, CDicomDoc&) { return true; };
    const SViewerRun run = RunViewer({LaunchFile("ending.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(Archive().LockRequests() - locksBefore, 1u) << "the archive released the report lock";
    const std::vector<std::string> all = Archive().RequestOrder();
    const std::vector<std::string> order(all.begin() + std::ptrdiff_t(orderBefore), all.end());
    const auto unlock = std::find(order.begin(), order.end(), "/cases/lockstudy.jsp");
    ASSERT_NE(unlock, order.end());
    EXPECT_EQ(std::find(order.begin(), unlock, "/main/signoff.jsp"), unlock) << "nothing ended the session first";
}

namespace {

// An archive whose sign-in replies carry the rights A, S and U.
class SignInRightsProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        StartArchive([](SFixtureOptions& options, const fs::path&) { options.rights = "ASU"; });
    }
};

std::string Words(const SUserRights& rights) {
    char text[40];
    snprintf(text, sizeof text, "%#x/%u", rights.word, rights.extra);
    return text;
}

}  // namespace

// A partner signs the viewer in with a name and password (the archive's
// reply names the rights) or hands over a session (rights not known): the
// words the rights readers use follow.
TEST_F(SignInRightsProgramTest, APartnersSignInBringsItsRightsToTheRightsWords) {
    struct SCase {
        const char* name;
        std::vector<std::string> credentials;
        std::string words;
    } cases[] = {
        // Read with the session, the archive's version (the catalogue's 8.0:
        // its profile names none) lets digits count, and the reply has none.
        {"name and password: the reply's A, S and U", {"username=reader", "password=secret"}, "0x10003/0"},
        {"a session handed over: the usual reader's", {"username=reader", "sessionid=*"}, "0x10f80/31"},
    };
    for (SCase& c : cases) {
        for (std::string& argument : c.credentials)
            if (argument == "sessionid=*") argument = "sessionid=" + Archive().WebSession();
        const fs::path socket = DefaultChannelPath();
        std::string login, before, after, user;
        std::thread partner;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            const HWND window = program.App().MessageWindow()->Handle();
            before = Words(ConnectionRights(program.Connection()));
            partner = std::thread([&, window] {
                std::vector<std::string> args = {"--socket", socket.string(), "--timeout", "60", "--transaction",
                                                 "T-login", "login", "serverhttp=http", "servername=127.0.0.1",
                                                 "serverport=" + std::to_string(Archive().Port())};
                args.insert(args.end(), c.credentials.begin(), c.credentials.end());
                login = RunPartner(args);
                after = Words(ConnectionRights(program.Connection()));
                user = program.Connection().UserName();
                PostMessage(window, WM_CLOSE, 0, 0);
            });
        };
        const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
        if (partner.joinable()) partner.join();
        ASSERT_FALSE(run.timedOut) << c.name << "\n" << run.AllMessages();
        EXPECT_EQ(AttributeOf(login, "login", "logged"), "1") << c.name << "\n" << login;
        EXPECT_EQ(before, "0/31") << c.name << ": nobody signed in yet";
        EXPECT_EQ(after, c.words) << c.name;
        EXPECT_EQ(user, "reader") << c.name;
        EXPECT_TRUE(run.messages.empty()) << c.name << "\n" << run.AllMessages();
    }
}

// A partner hands the viewer a session and opens no study: the archive's
// data are read with it, the user's profile among them, so the archive's
// version is known at once (the profile's "Server/version", else the
// catalogue's 8.0), not only once a study opens.
TEST_F(ArchiveProgramTest, APartnersSignInWithoutAStudyReadsTheArchivesVersionFromTheProfile) {
    const struct {
        const char* name;
        const char* version;  // null: the profile names none
        int32_t number;
    } cases[] = {
        {"a 6.5 archive", "6.5.0.0", 6500000},
        {"no version in the profile: the default 8.0", nullptr, 8000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path socket = DefaultChannelPath();
        std::string login;
        int32_t before = -1, after = -1;
        uint64_t profileReads = 0;
        bool documentOpen = true;
        std::thread partner;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            std::string profile = "<config>" + program.App().Settings().SaveProfile();
            if (c.version) profile += std::string("<server><version>") + c.version + "</version></server>";
            Archive().SetUserProfile(profile + "</config>");
            before = program.Connection().ServerVersion();
            const uint64_t readsBefore = Archive().Count(EFixtureKind::Profile);
            partner = std::thread([&, readsBefore] {
                login = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-login",
                                    "login", "serverhttp=http", "servername=127.0.0.1",
                                    "serverport=" + std::to_string(Archive().Port()), "username=reader",
                                    "sessionid=" + Archive().WebSession()});
                // Read on the viewer's thread, once the partner heard it is signed in.
                program.Post([&, readsBefore] {
                    after = program.Connection().ServerVersion();
                    profileReads = Archive().Count(EFixtureKind::Profile) - readsBefore;
                    documentOpen = program.Documents().Manager().CurrentDocument() != nullptr;
                    PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
                });
            });
        };
        const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
        if (partner.joinable()) partner.join();
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        EXPECT_EQ(AttributeOf(login, "login", "logged"), "1") << login;
        EXPECT_EQ(before, 0) << "no archive known before the sign-in";
        EXPECT_EQ(profileReads, 1u) << "the user's profile was read with the session";
        EXPECT_EQ(after, c.number);
        EXPECT_FALSE(documentOpen) << "no study was opened";
    }
}

// The rights a launch text names count for the user signed in only: the
// archive's launch text for "reader" gives its R, T, G, U and 1; a launch file
// naming no user leaves them as they are.
TEST_F(SignInRightsProgramTest, ALaunchTextsRightsCountOnlyForTheSignedInUser) {
    const fs::path socket = DefaultChannelPath();
    // The web list's launch text for the same study, with no user and other rights.
    std::string text = Archive().LaunchText(Archive().StudyUid());
    const auto replaceLine = [&](const std::string& key, const std::string& line) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        text.replace(at, text.find("\r\n", at) - at, line);
    };
    replaceLine("#UserName:", "#UserName: ");
    replaceLine("#UserRights:", "#UserRights: ASU");
    const fs::path otherUser = home.Root() / "nouser.qvs";
    {
        std::ofstream out(otherUser, std::ios::binary);
        out << text;
    }
    std::string login, open;
    std::vector<std::string> words;
    std::vector<std::string> users;
    std::thread partner;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram&) {
        partner = std::thread([&] {
            login = RunPartner({"--socket", socket.string(), "--transaction", "T-login", "login", "serverhttp=http",
                                "servername=127.0.0.1", "serverport=" + std::to_string(Archive().Port()),
                                "username=reader", "sessionid=" + Archive().WebSession()});
            open = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-open", "open",
                               "loginsessionid=" + AttributeOf(login, "login", "loginsessionid"),
                               "studyuids=" + Archive().StudyUid()});
        });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        words.push_back(Words(ConnectionRights(program.Connection())));
        users.push_back(program.Connection().UserName());
        if (words.size() == 1) program.OpenFile(otherUser.string());
        return words.size() >= 2;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    if (partner.joinable()) partner.join();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(AttributeOf(open, "open", "success"), "1") << open;
    ASSERT_EQ(words.size(), 2u) << run.AllMessages();
    // R, T, G, U and the digit 1: the archive's version is known once its profile
    // was read (the catalogue's 8.0 when it names none), so the digit counts.
    EXPECT_EQ(words[0], "0x10700/1") << "the launch text of the user signed in";
    EXPECT_EQ(users[0], "reader");
    EXPECT_EQ(words[1], "0x10700/1") << "a launch file naming nobody changes no rights";
    EXPECT_EQ(users[1], "reader");
}

namespace {

// A loopback port nothing listens on.
uint16_t ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0) close(s);
    return port;
}

}  // namespace

// A partner's sign-in with name and password is queued: the state is 1
// (signing in) while the archive holds its answer and 3 once it signed the
// reader in.
TEST_F(ArchiveProgramTest, AQueuedSignInIsUnderWayUntilTheArchiveAnswers) {
    const fs::path socket = DefaultChannelPath();
    std::string login;
    int whileHeld = -1, afterwards = -1;
    std::thread partner, watcher;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        const uint64_t held = Archive().Count(EFixtureKind::Held);
        Archive().HoldReplies("/main/login.jsp");
        watcher = std::thread([&, held] {
            if (Archive().WaitForCount(EFixtureKind::Held, held + 1, std::chrono::seconds(60)))
                whileHeld = program.Connection().LoginState();
            Archive().ReleaseHeld();
        });
        partner = std::thread([&, window] {
            login = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-login", "login",
                                "serverhttp=http", "servername=127.0.0.1",
                                "serverport=" + std::to_string(Archive().Port()), "username=reader",
                                "password=secret"});
            afterwards = program.Connection().LoginState();
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    if (watcher.joinable()) watcher.join();
    if (partner.joinable()) partner.join();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(whileHeld, int(kLoginSigningIn)) << "queued, the archive not answered yet";
    EXPECT_EQ(afterwards, int(kLoginSignedIn));
    EXPECT_EQ(AttributeOf(login, "login", "logged"), "1") << login;
}

// A session handed over for an archive that cannot be reached: the partner
// hears the failure with the error 12030, and the server (scheme and host
// empty, the port back to 80), session, user and rights of the session
// signed in before are gone with it.
TEST_F(ArchiveProgramTest, ASessionTheArchiveCannotBeReadWithForgetsTheServerAndUser) {
    const fs::path socket = DefaultChannelPath();
    const uint16_t closed = ClosedPort();
    ASSERT_NE(closed, 0);
    std::string first, second, userBefore;
    struct SAfter {
        std::string scheme, host, session, user, rights;
        uint16_t port = 0;
    } after;
    std::thread partner;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        const HWND window = program.App().MessageWindow()->Handle();
        partner = std::thread([&, window] {
            first = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-1", "login",
                                "serverhttp=http", "servername=127.0.0.1",
                                "serverport=" + std::to_string(Archive().Port()), "username=reader",
                                "sessionid=" + Archive().WebSession()});
            userBefore = program.Connection().UserName();
            second = RunPartner({"--socket", socket.string(), "--timeout", "60", "--transaction", "T-2", "login",
                                 "serverhttp=http", "servername=127.0.0.1", "serverport=" + std::to_string(closed),
                                 "username=other", "sessionid=gone"});
            const SServerAddress server = program.Connection().Configured();
            after = {server.scheme, server.host, program.Connection().SessionId(), program.Connection().UserName(),
                     program.Connection().Rights(), server.port};
            PostMessage(window, WM_CLOSE, 0, 0);
        });
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    if (partner.joinable()) partner.join();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(AttributeOf(first, "login", "logged"), "1") << first;
    EXPECT_EQ(userBefore, "reader");
    EXPECT_EQ(AttributeOf(second, "login", "logged"), "0") << second;
    EXPECT_EQ(AttributeOf(second, "login", "error"), "12030") << second;
    EXPECT_EQ(after.scheme, "");
    EXPECT_EQ(after.host, "");
    EXPECT_EQ(after.port, 80);
    EXPECT_EQ(after.session, "");
    EXPECT_EQ(after.user, "");
    EXPECT_EQ(after.rights, "");
}
