// Two real viewers reading one study through the relay beside the archive.
// Ann's viewer runs in the test process on the test's X server; Bea's is a
// qvstation of its own, with its own folders, collaboration address and X
// server, showing the patient's prior. Ann invites Bea from the Session
// menu's "Collaboration..." window; Bea's reader says OK in the approval
// window on her own screen (the Return key through XTest); the initial state
// Ann's viewer sends makes Bea's viewer close the prior and open Ann's study,
// which it asks of the archive itself, with its own session.
// Skipped with a message where Xvfb cannot start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/CollabWindow.h"
#include "commands/BuiltInCommands.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "tools/CollabRelay.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace shared_study_x11 {

using namespace x11_program;

constexpr int32_t kSessionMenu = 11001;
constexpr const char* kCollabSection = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Local/Collaboration";

// An X server for the other viewer alone, on a display number it picks
// (-displayfd); ready once it has written the number.
class COtherScreen {
public:
    COtherScreen() {
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "3840x1080x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp("Xvfb", const_cast<char* const*>(argv));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (m_pid < 0 || poll(&p, 1, 60000) <= 0) break;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~COtherScreen() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Bea's viewer on its screen, attended (its windows wait for a reader).
pid_t StartOtherViewer(const std::string& launch, const std::string& display, const fs::path& log) {
    std::string program = QV_VIEWER_PROGRAM;
    std::string file = launch;
    char* argv[] = {program.data(), file.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QV_DISPLAY", "x11", 1);
        unsetenv("QV_UNATTENDED");
        execv(argv[0], argv);
        _exit(98);
    }
    return child;
}

// Asks the viewer to end and waits for it; one that is still finishing its
// downloads after 20 s is killed (its end is not what is looked at).
bool EndOtherViewer(pid_t viewer, int timeoutMs = 20000) {
    const int handle = int(syscall(SYS_pidfd_open, viewer, 0));
    if (handle < 0) return false;
    kill(viewer, SIGTERM);
    pollfd p{handle, POLLIN, 0};
    const bool ended = poll(&p, 1, timeoutMs) > 0;
    close(handle);
    if (!ended) kill(viewer, SIGKILL);
    int status = 0;
    waitpid(viewer, &status, 0);
    return ended;
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string WindowName(Display* dpy, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

// The reader at Bea's screen: when a window captioned "Collaboration" comes
// up there (the approval window), it gets the keyboard and Return.
class CReaderAtOtherScreen {
public:
    explicit CReaderAtOtherScreen(const std::string& display) {
        m_thread = std::thread([this, display] { Run(display); });
    }
    ~CReaderAtOtherScreen() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> answered{0};
    std::vector<std::string> mapped;  // read after the thread ended

private:
    void Run(const std::string& display) {
        Display* dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XSync(dpy, False);
        while (!m_stop) {
            // Woken by the server's events; the short poll only lets the
            // test end this reader.
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            if (!XPending(dpy) && poll(&p, 1, 100) <= 0) continue;
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type != MapNotify) continue;
                const std::string name = WindowName(dpy, e.xmap.window);
                mapped.push_back(name);
                if (name.find("Collaboration") == std::string::npos) continue;
                XSetInputFocus(dpy, e.xmap.window, RevertToParent, CurrentTime);
                PressKey(dpy, XK_Return);
                ++answered;
            }
        }
        XCloseDisplay(dpy);
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The archive as scripts/run.sh starts it: the sample study and its prior.
class SharedStudyX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override { options.priorFolders.push_back(QV_BUILT_PRIOR); }
};

TEST_F(SharedStudyX11, AStudyTheInviterShowsOpensOnTheInvitedViewerWhichAsksTheArchiveWithItsOwnSession) {
    qvrelay::SRelayOptions relayOptions;
    relayOptions.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(relayOptions);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    fixture->SetCollaborationRelay(relay.Port());
    ASSERT_EQ(fixture->PriorStudyUids().size(), 1u);

    COtherScreen beaScreen;
    if (beaScreen.Name().empty()) GTEST_SKIP() << "no second X server for the other viewer";
    CReaderAtOtherScreen beaReader(beaScreen.Name());

    // Bea's viewer at an address of its own on this machine's loopback,
    // showing the prior.
    const std::string beaAddress = "127.0.0." + std::to_string(2 + getpid() % 250);
    CViewerHome beaHome;
    {
        CRegistryStore store(folders::ConfigFolder() / "registry.ini");
        ASSERT_TRUE(store.WriteString(kCollabSection, "Address", beaAddress));
    }
    fixture->SetLaunchUser("bea");
    const std::string beaLaunch = (beaHome.Root() / "bea.qvs").string();
    ASSERT_TRUE(fixture->WriteLaunchText(beaLaunch, error, fixture->PriorStudyUids().front())) << error;
    const fs::path beaLog = beaHome.Root() / "viewer.log";
    const pid_t bea = StartOtherViewer(beaLaunch, beaScreen.Name(), beaLog);
    ASSERT_GT(bea, 0);
    const CUserFolders back(home.Root());  // back to this test's own folders
    fixture->SetLaunchUser("ann");
    const std::string annLaunch = (home.Root() / "ann.qvs").string();
    ASSERT_TRUE(fixture->WriteLaunchText(annLaunch, error)) << error;
    fixture->SetLaunchUser("");

    bool registered = false, beaAsked = false;
    uint64_t annStudies = 0;
    std::vector<std::string> boxes;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Bea's viewer told the archive its address after its sign-in.
        registered = fixture->WaitForCollabUser("bea", std::chrono::seconds(120));
        if (!registered) return true;
        // Both viewers have asked for what they show by now (Bea's prior is
        // small, Ann's two studies are not).
        annStudies = fixture->Count(EFixtureKind::Study);
        ResetInput();
        CHeadlessHand hand(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandCollaboration))
            << "Session > Collaboration...";
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* kit = dynamic_cast<CQVDialog*>(&window);
        if (kit && kit->DialogId() == 756) return;  // calling Bea
        if (auto* dialog = dynamic_cast<CCollabUserListDialog*>(&window)) {
            EXPECT_EQ(dialog->ListRows(CCollabUserListDialog::kUsers), std::vector<std::string>{"bea"});
            AnswerDialog(program, window, {}, "Invite");
            return;
        }
        ADD_FAILURE() << "an unexpected window " << (kit ? kit->DialogId() : -1);
        window.EndModalLoop(2);
    };
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        const std::string text = box.GetText();
        boxes.push_back(text);
        box.OnButton(box.ButtonIds().front());
        if (text != "User bea joined the collaboration.") return;
        program.Post([&, p = &program] {
            // Bea's viewer opens Ann's study: its own request reaches the archive.
            beaAsked = X11LoopUntil(
                *p, [&] { return fixture->Count(EFixtureKind::Study) > annStudies; }, 120000);
            PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
    };
    SViewerRun run = RunViewer({annLaunch}, EUntil::ProgramEnds, {}, hooks);

    const bool beaEnded = EndOtherViewer(bea);
    ASSERT_TRUE(registered) << FileText(beaLog);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_GE(beaReader.answered.load(), 1) << "the approval window came up on Bea's screen\n" << FileText(beaLog);
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "User bea joined the collaboration."), boxes.end())
        << ::testing::PrintToString(boxes) << "\nBea's viewer:\n" << FileText(beaLog);
    if (!beaEnded) std::fprintf(stderr, "Bea's viewer did not end within 20 s of SIGTERM and was killed\n");
    EXPECT_TRUE(beaAsked) << "Bea's viewer asked the archive for Ann's study\n" << FileText(beaLog);
    relay.Stop();
    fixture->SetCollaborationRelay(0);
}

}  // namespace shared_study_x11
