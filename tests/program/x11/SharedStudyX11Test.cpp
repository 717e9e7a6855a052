// Two real viewers reading one study through the relay beside the archive.
// Ann's viewer runs in the test process on the test's X server; Bea's is a
// qvstation of its own, with its own folders, collaboration address and X
// server, showing the patient's prior. Ann invites Bea from the Session
// menu's "Collaboration..." window; Bea's reader says OK in the approval
// window on her own screen (the Return key through XTest); the initial state
// Ann's viewer sends makes Bea's viewer close the prior and open Ann's study,
// which it asks of the archive itself, with its own session, and hangs as
// Ann's viewer shows it (Ann cut the CT's cell into 2 x 2 tiles before she
// invited Bea: the grid's layout comes in the initial state).
// Skipped with a message where Xvfb cannot start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/shell/AppShell.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/CollabWindow.h"
#include "commands/BuiltInCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "layout/GridPage.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "tests/program/ActivePanelSupport.h"
#include "tools/CollabRelay.h"
#include "viewport/TileImg.h"
#include "tests/program/x11/X11ProgramSupport.h"
#include "app/program/ProgramMagnifiers.h"
#include "collaboration/ProtocolOutlet.h"
#include "tests/program/ScreenReference.h"

namespace shared_study_x11 {

using namespace x11_program;

constexpr int32_t kSessionMenu = 11001;
constexpr const char* kCollabSection = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Local/Collaboration";

// A child of the test process starts with no signal blocked: a viewer run
// earlier in this process blocks SIGTERM (the program takes it through its
// own descriptor), and an exec'd child would inherit the mask and never end
// on the SIGTERM it is stopped with.
void UnblockSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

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
            UnblockSignals();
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
        UnblockSignals();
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

// The reader at Bea's screen: when a dialog captioned "Collaboration" comes
// up there (the approval window), it gets the keyboard and Return; a box of
// that caption is answered with its first button (Yes to a question).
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
    // Boxes answered with their first button.
    std::atomic<int> boxesAnswered{0};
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
                if (name == "Collaboration") {
                    // The kit's message box (captioned "Collaboration"),
                    // which takes no keys: a click on its first button (Yes
                    // of Yes and No, or OK alone). Its buttons stand side by
                    // side in the middle of its foot, 4 units wide and 1 high,
                    // 0.4 above the edge (32 pixels a unit on this screen):
                    // 40 pixels left of the middle lies on either.
                    XWindowAttributes a{};
                    Window child = 0;
                    int x = 0, y = 0;
                    if (!XGetWindowAttributes(dpy, e.xmap.window, &a) ||
                        !XTranslateCoordinates(dpy, e.xmap.window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
                        continue;
                    XTestFakeMotionEvent(dpy, -1, x + a.width / 2 - 40, y + a.height - 29, 0);
                    XTestFakeButtonEvent(dpy, 1, True, 0);
                    XTestFakeButtonEvent(dpy, 1, False, 0);
                    XSync(dpy, False);
                    ++boxesAnswered;
                    continue;
                }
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

// The lines of a viewer's logs below its home that tell what its
// collaboration did.
std::string CollaborationLines(const fs::path& root) {
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || (it->path().extension() != ".log" && it->path().extension() != ".txt")) continue;
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);)
            if (line.find("ollaboration") != std::string::npos) out += line + "\n";
    }
    return out;
}

// The share of pixels of two equal rectangles that differ by more than the
// rendering's tolerance in any channel (1 when they cannot be compared).
double DifferingShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.empty() || a.size() != b.size()) return 1.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int x = int((a[i] >> shift) & 0xFF), y = int((b[i] >> shift) & 0xFF);
            if (std::abs(x - y) > 8) {
                ++differing;
                break;
            }
        }
    return double(differing) / double(a.size());
}

size_t DistinctValues(std::vector<uint32_t> pixels) {
    std::sort(pixels.begin(), pixels.end());
    return size_t(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

// What Ann does once Bea's viewer shows her study as she does: it runs on
// Ann's viewer with Bea's screen open, and its checks are its own.
using AfterBeaFollows = std::function<void(CProgram& ann, Display* beaDisplay)>;

// The archive as scripts/run.sh starts it: the sample study and its prior.
class SharedStudyX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override { options.priorFolders.push_back(QV_BUILT_PRIOR); }
    // Ann invites Bea, whose viewer opens Ann's study and hangs it as Ann's
    // does; then `after`, and Ann's viewer ends.
    void RunSharedReading(const AfterBeaFollows& after);
    // Both readers turned direct links on ("AllowDirect"), and the relay
    // cannot reach Bea's viewer: Ann's viewer offers to call Bea's directly.
    bool directPair = false;
    // Set: the Collaboration window, once it shows again, is looked at and
    // closed (no invitation).
    std::function<void(CCollabUserListDialog&)> userListShown;
    // The relay of the run, while it runs.
    qvrelay::CCollabRelay* relayInUse = nullptr;
    // The boxes Ann's viewer showed in the run, in their order (each
    // answered with its first button).
    std::vector<std::string> annBoxes;
};

void SharedStudyX11::RunSharedReading(const AfterBeaFollows& after) {
    // Bea's viewer at an address of its own on this machine's loopback.
    const std::string beaAddress = "127.0.0." + std::to_string(2 + getpid() % 250);
    qvrelay::SRelayOptions relayOptions;
    relayOptions.log = [](const std::string&) {};
    // A relay that cannot reach Bea's viewer: the port it calls her viewer
    // on is held by a socket that never listens, so the call is refused.
    const int unreachable = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(unreachable, 0);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{unreachable};
    if (directPair) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, beaAddress.c_str(), &at.sin_addr), 1);
        ASSERT_EQ(bind(unreachable, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        socklen_t length = sizeof at;
        ASSERT_EQ(getsockname(unreachable, reinterpret_cast<sockaddr*>(&at), &length), 0);
        relayOptions.viewerPort = ntohs(at.sin_port);
    }
    qvrelay::CCollabRelay relay(relayOptions);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    relayInUse = &relay;
    struct SForget {
        qvrelay::CCollabRelay*& relay;
        ~SForget() { relay = nullptr; }
    } forget{relayInUse};
    fixture->SetCollaborationRelay(relay.Port());
    ASSERT_EQ(fixture->PriorStudyUids().size(), 1u);

    COtherScreen beaScreen;
    if (beaScreen.Name().empty()) GTEST_SKIP() << "no second X server for the other viewer";
    CReaderAtOtherScreen beaReader(beaScreen.Name());

    // Bea's viewer shows the prior.
    CViewerHome beaHome;
    {
        CRegistryStore store(folders::ConfigFolder() / "registry.ini");
        ASSERT_TRUE(store.WriteString(kCollabSection, "Address", beaAddress));
        if (directPair) {
            ASSERT_TRUE(store.WriteString(kCollabSection, "AllowDirect", "1"));
        }
    }
    fixture->SetLaunchUser("bea");
    const std::string beaLaunch = (beaHome.Root() / "bea.qvs").string();
    ASSERT_TRUE(fixture->WriteLaunchText(beaLaunch, error, fixture->PriorStudyUids().front())) << error;
    const fs::path beaLog = beaHome.Root() / "viewer.log";
    const pid_t bea = StartOtherViewer(beaLaunch, beaScreen.Name(), beaLog);
    ASSERT_GT(bea, 0);
    const CUserFolders back(home.Root());  // back to this test's own folders
    if (directPair) {
        CRegistryStore store(folders::ConfigFolder() / "registry.ini");
        ASSERT_TRUE(store.WriteString(kCollabSection, "AllowDirect", "1"));
    }
    fixture->SetLaunchUser("ann");
    const std::string annLaunch = (home.Root() / "ann.qvs").string();
    ASSERT_TRUE(fixture->WriteLaunchText(annLaunch, error)) << error;
    fixture->SetLaunchUser("");

    bool registered = false, beaAsked = false, beaHangs = false;
    double lastDifference = 1.0;
    bool annShowsImage = false;
    RECT tile{};
    uint64_t annStudies = 0;
    std::vector<std::string>& boxes = annBoxes;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Bea's viewer told the archive its address after its sign-in.
        registered = fixture->WaitForCollabUser("bea", std::chrono::seconds(120));
        if (!registered) return true;
        // Both viewers have asked for what they show by now (Bea's prior is
        // small, Ann's two studies are not).
        annStudies = fixture->Count(EFixtureKind::Study);
        ResetInput();
        // Ann cuts the CT's cell into 2 x 2 tiles (its cell active, the
        // tile-mode command as the toolbar's grid picker runs it).
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr);
        if (ct == nullptr) return true;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content && &content->Panel() == ct) cell.Activate(true);
        });
        InputsDrain(program);
        Corvane::ICommand* tiles = program.App().Commands()->BuiltIn("SetTileMode");
        EXPECT_NE(tiles, nullptr);
        if (tiles) tiles->Run(new Corvane::CCD_Data<Corvane::CSize>(Corvane::CSize{2, 2}));
        InputsDrain(program);
        ct = X11CtPanel(program);
        if (ct && ct->GetFirstView()) GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &tile);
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
            if (userListShown) {
                userListShown(*dialog);
                window.EndModalLoop(2);
                return;
            }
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
            // Once Bea's study has loaded her viewer takes Ann's layout: the
            // first CT tile shows on her screen as on Ann's (an image, not an
            // empty tile). Bea's screen changing tells the hang watch that the
            // run goes on while Ann's own viewer waits.
            Display* beaDisplay = XOpenDisplay(beaScreen.Name().c_str());
            if (beaAsked && beaDisplay && tile.right > tile.left) {
                std::vector<uint32_t> beaBefore;
                uint64_t requests = 0;
                beaHangs = X11LoopUntil(
                    *p,
                    [&] {
                        PaintNow();
                        const std::vector<uint32_t> ann = SyncedScreenPixels(dpy, tile);
                        const std::vector<uint32_t> bea = SyncedScreenPixels(beaDisplay, tile);
                        // Bea's viewer still asks the archive or still draws:
                        // the run goes on while Ann's own viewer waits.
                        if (bea != beaBefore || fixture->TotalRequests() != requests) Watch().changed = WatchNowMs();
                        requests = fixture->TotalRequests();
                        beaBefore = bea;
                        annShowsImage = DistinctValues(ann) > 16;
                        lastDifference = DifferingShare(ann, bea);
                        return annShowsImage && lastDifference < 0.02;
                    },
                    180000);
                // Both screens to look at, where the environment names a folder.
                if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
                    const RECT monitor{0, 0, 1920, 1080};
                    SavePixelsPng(SyncedScreenPixels(beaDisplay, monitor), 1920, 1080, std::string(keep) + "/bea-screen.png");
                    SavePixelsPng(SyncedScreenPixels(dpy, monitor), 1920, 1080, std::string(keep) + "/ann-screen.png");
                    std::ofstream(std::string(keep) + "/bea.log") << FileText(beaLog);
                }
            }
            if (beaHangs && after) after(*p, beaDisplay);
            if (beaDisplay) XCloseDisplay(beaDisplay);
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
    EXPECT_TRUE(annShowsImage) << "Ann's first CT tile shows an image";
    EXPECT_TRUE(beaHangs) << "Bea's first CT tile differs from Ann's in " << lastDifference * 100 << " % of its pixels";
    if (HasFailure()) std::fprintf(stderr, "Bea's viewer:\n%s", CollaborationLines(beaHome.Root()).c_str());
    if (const char* keep = std::getenv("QV_KEEP_SCREENS"))
        std::ofstream(std::string(keep) + "/bea-collaboration.log") << CollaborationLines(beaHome.Root());
    relay.Stop();
    fixture->SetCollaborationRelay(0);
}

TEST_F(SharedStudyX11, AStudyTheInviterShowsOpensOnTheInvitedViewerWithItsOwnSessionAndHangsAsTheInvitersDoes) {
    RunSharedReading({});
}

// Ann opens the report panel from the Session menu: Bea's viewer brings
// its report frame forward too, where Ann's stands (both viewers keep the
// profile's place for it), over the grid her screen showed there before.
TEST_F(SharedStudyX11, TheReportPanelTheHolderOpensComesForwardOnTheMember) {
    bool annShows = false, beaShows = false;
    double beaChanged = 0.0, beaLikeAnn = 1.0;
    RECT frame{};
    RunSharedReading([&](CProgram& ann, Display* beaDisplay) {
        CAppShell* shell = ann.Frames().Shell();
        const HWND report = shell ? shell->Panels().Report().hwnd : nullptr;
        if (!report || !beaDisplay) return;
        GetWindowRect(report, &frame);
        const std::vector<uint32_t> beaBefore = SyncedScreenPixels(beaDisplay, frame);
        CXTestHand hand(dpy, ann);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, ann.Frames().MasterFrameWindow(), kSessionMenu, 985))
            << "Session > Report panel";
        annShows = X11LoopUntil(ann, [&] { return IsWindowVisible(report) != 0; });
        GetWindowRect(report, &frame);
        beaShows = X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                PaintNow();
                const std::vector<uint32_t> bea = SyncedScreenPixels(beaDisplay, frame);
                beaChanged = DifferingShare(beaBefore, bea);
                beaLikeAnn = DifferingShare(SyncedScreenPixels(dpy, frame), bea);
                // The frame's own drawing (its strip, borders and page) where
                // the grid was: most of it differs from before and matches
                // Ann's but for the pages' own texts.
                return beaChanged > 0.5 && beaLikeAnn < 0.25;
            },
            30000);
        if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
            const RECT monitor{0, 0, 1920, 1080};
            SavePixelsPng(SyncedScreenPixels(beaDisplay, monitor), 1920, 1080, std::string(keep) + "/bea-report.png");
            SavePixelsPng(SyncedScreenPixels(dpy, monitor), 1920, 1080, std::string(keep) + "/ann-report.png");
        }
    });
    EXPECT_TRUE(annShows) << "Ann's report frame shows";
    EXPECT_TRUE(beaShows) << "Bea's screen where Ann's report frame stands: " << beaChanged * 100
                          << " % changed, " << beaLikeAnn * 100 << " % unlike Ann's";
}

// Every image cell of Ann's grid with its frame (which shows the active
// cell), in screen coordinates.
std::vector<RECT> ImageCellRects(CProgram& program, bool onlyFromTheirStart = false) {
    std::vector<RECT> rects;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content || !cell.GetPage()) return;
        if (onlyFromTheirStart) {
            CTileImg* front = content->Panel().GetFirstViewTile();
            CDcvImage* image = front ? front->GetImage() : nullptr;
            auto* group = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
            if (!group || group->GetImageCount() == 0 || group->GetImage(0) != image) return;
        }
        const RECT r = cell.GetRect();
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        for (POINT& corner : corners) ClientToScreen(cell.GetPage()->GetSafeHwnd(), &corner);
        if (corners[1].x > corners[0].x && corners[1].y > corners[0].y)
            rects.push_back(RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
    });
    return rects;
}

std::vector<std::vector<uint32_t>> PixelsOf(Display* display, const std::vector<RECT>& rects) {
    std::vector<std::vector<uint32_t>> out;
    for (const RECT& r : rects) out.push_back(SyncedScreenPixels(display, r));
    return out;
}

// The cut reaches Bea as the study's new order with Ann's active cell: her
// viewer cuts the series too, hangs it again and makes the same cell active.
TEST_F(SharedStudyX11, ASeriesTheHolderCutsIsCutOnTheMemberWhoseCellsThenShowWhatTheHoldersShow) {
    bool annChanged = false, beaFollows = false;
    double worst = 1.0;
    RunSharedReading([&](CProgram& ann, Display* bea) {
        // Ann pages her CT cell two rows on and cuts the series before the
        // image in front: the series command as Tools > Series > "Cut series"
        // runs it.
        CImagePanel* ct = X11CtPanel(ann);
        ASSERT_NE(ct, nullptr);
        ann.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content && &content->Panel() == ct) cell.Activate(true);
        });
        ct->ScrollToImage(4, true, 0, true);
        InputsDrain(ann);
        PaintNow();
        const std::vector<RECT> rects = ImageCellRects(ann);
        ASSERT_FALSE(rects.empty());
        const auto annBefore = PixelsOf(dpy, rects);
        // (The paging is not mirrored: before the cut Bea's CT cell still
        // shows the series' start.)
        Corvane::ICommand* cut = ann.App().Commands()->BuiltIn("SeriesCut");
        ASSERT_NE(cut, nullptr);
        cut->Run(nullptr);
        InputsDrain(ann);
        std::vector<RECT> after = ImageCellRects(ann);
        PaintNow();
        annChanged = after.size() != rects.size() || PixelsOf(dpy, rects) != annBefore;
        // Paging is not shared: Bea's viewer hangs the cut series from their
        // first images, while Ann's cell of the part cut off keeps the place
        // she paged to. Compared: the cells that show their series from the
        // first image, and the thumbnail strip at the screen's left, which
        // lists the series in their order and marks the active cell's.
        after = ImageCellRects(ann, true);
        after.push_back(RECT{0, 130, 138, 1080});
        std::vector<std::vector<uint32_t>> beaLast;
        beaFollows = X11LoopUntil(
            ann,
            [&] {
                PaintNow();
                const auto annNow = PixelsOf(dpy, after);
                const auto beaNow = PixelsOf(bea, after);
                if (beaNow != beaLast) Watch().changed = WatchNowMs();
                beaLast = beaNow;
                worst = 0;
                for (size_t i = 0; i < annNow.size(); ++i) worst = std::max(worst, DifferingShare(annNow[i], beaNow[i]));
                return annChanged && worst < 0.02;
            },
            60000);
        if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
            const RECT monitor{0, 0, 1920, 1080};
            SavePixelsPng(SyncedScreenPixels(bea, monitor), 1920, 1080, std::string(keep) + "/bea-cut.png");
            SavePixelsPng(SyncedScreenPixels(dpy, monitor), 1920, 1080, std::string(keep) + "/ann-cut.png");
        }
    });
    EXPECT_TRUE(annChanged) << "the cut changed what Ann's cells show";
    EXPECT_TRUE(beaFollows) << "a cell of Bea's differs from Ann's in " << worst * 100 << " % of its pixels";
}

// Bea, a member without control, turns the wheel over her CT tile: her
// viewer asks her whether to take control over (her reader at her screen
// clicks Yes), Ann's reader is asked whether to hand it over and says Yes,
// and then Bea holds control and her stack pages (with three more notches),
// while Ann's tile stays where it was (paging is not mirrored).
TEST_F(SharedStudyX11, AMembersWheelAsksTheHolderWhoHandsControlOverAndTheMembersStackPages) {
    bool annHeld = false, handed = false, paged = false, annStill = false;
    int beaId = -1, holders = -1;
    size_t boxesBefore = 0;
    RunSharedReading([&](CProgram& ann, Display* bea) {
        auto* session = dynamic_cast<CCollabSession*>(ann.App().Collaboration());
        ASSERT_NE(session, nullptr);
        annHeld = session->HoldsControl();
        ASSERT_EQ(session->Peers().Count(), 1u);
        beaId = session->Peers().Peers().front()->id;
        CImagePanel* ct = X11CtPanel(ann);
        ASSERT_TRUE(ct && ct->GetFirstView());
        RECT tile{};
        GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &tile);
        PaintNow();
        const std::vector<uint32_t> annBefore = SyncedScreenPixels(dpy, tile);
        const std::vector<uint32_t> beaBefore = SyncedScreenPixels(bea, tile);
        boxesBefore = annBoxes.size();
        // Bea's hand on her own screen: the pointer to the tile's middle, one
        // notch of the wheel towards the stack's end.
        XTestFakeMotionEvent(bea, -1, (tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2, 0);
        XTestFakeButtonEvent(bea, 5, True, 0);
        XTestFakeButtonEvent(bea, 5, False, 0);
        XSync(bea, False);
        handed = X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                CCollabPeer* peer = session->Peers().FindPeer(beaId);
                return !session->HoldsControl() && peer && peer->hasControl == 1;
            },
            60000);
        // Holding control now, three more notches page on.
        for (int i = 0; i < 3; ++i) {
            XTestFakeButtonEvent(bea, 5, True, 0);
            XTestFakeButtonEvent(bea, 5, False, 0);
        }
        XSync(bea, False);
        std::vector<uint32_t> beaNow;
        paged = X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                beaNow = SyncedScreenPixels(bea, tile);
                return DifferingShare(beaNow, beaBefore) > 0.01;
            },
            30000);
        PaintNow();
        annStill = DifferingShare(SyncedScreenPixels(dpy, tile), annBefore) == 0.0;
        holders = 0;
        for (const auto& peer : session->Peers().Peers()) holders += peer->hasControl;
        holders += session->HoldsControl() ? 1 : 0;
    });
    EXPECT_TRUE(annHeld) << "the inviter held control";
    EXPECT_GE(beaId, 0);
    EXPECT_NE(std::find(annBoxes.begin() + std::ptrdiff_t(std::min(boxesBefore, annBoxes.size())), annBoxes.end(),
                        "bea asks for control. Hand it over?"),
              annBoxes.end())
        << ::testing::PrintToString(annBoxes);
    EXPECT_TRUE(handed) << "Ann's viewer sees Bea holding control";
    EXPECT_EQ(holders, 1) << "one holder in Ann's view of the session";
    EXPECT_TRUE(paged) << "Bea's CT tile paged after her wheel";
    EXPECT_TRUE(annStill) << "Ann's tile did not page with Bea's";
}

// Ann turns the image information off (View > "Image information", the
// command the menu runs): Bea's tile loses its texts as Ann's does. When the
// session ends (the relay goes away, so Bea keeps the study Ann's leaving
// would close), each viewer gets the setting it had when the session began:
// both tiles show their texts again.
TEST_F(SharedStudyX11, TheHoldersImageInformationSwitchReachesTheMemberWhoGetsHerOwnBackWhenTheSessionEnds) {
    bool annChanged = false, beaFollowed = false, beaBack = false, annBack = false;
    double beaFromAnn = 1.0, beaFromOwn = 1.0, textShare = 0.0;
    RunSharedReading([&](CProgram& ann, Display* bea) {
        CImagePanel* ct = X11CtPanel(ann);
        ASSERT_TRUE(ct && ct->GetFirstView());
        RECT tile{};
        GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &tile);
        PaintNow();
        // Both readers began the session with the texts shown (the same
        // profile): Ann's tile now is what Bea's shows again at the end. Bea's
        // own screen at this moment is no measure: her viewer may still be
        // taking the rest of Ann's state in.
        const std::vector<uint32_t> annBefore = SyncedScreenPixels(dpy, tile);
        Corvane::ICommand* toggle = ann.App().Commands()->FindByName("ToggleShowImageInfo");
        ASSERT_NE(toggle, nullptr);
        toggle->Run(nullptr);
        InputsDrain(ann);
        PaintNow();
        const std::vector<uint32_t> annWithout = SyncedScreenPixels(dpy, tile);
        // The texts' share of the tile: what is compared below is held
        // against it (the screens may differ elsewhere by a pointer).
        textShare = DifferingShare(annWithout, annBefore);
        annChanged = textShare > 0.0;
        beaFollowed = annChanged && X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                beaFromAnn = DifferingShare(SyncedScreenPixels(bea, tile), annWithout);
                return beaFromAnn < textShare / 4;
            },
            30000);
        ASSERT_NE(relayInUse, nullptr);
        relayInUse->Stop();
        beaBack = X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                const std::vector<uint32_t> now = SyncedScreenPixels(bea, tile);
                beaFromOwn = DifferingShare(now, annBefore);
                return beaFromOwn < textShare / 4;
            },
            30000);
        // Failed here, the run says so at once, and Bea's viewer's
        // collaboration lines follow (printed where the run ends).
        if (!beaBack)
            ADD_FAILURE() << "Bea's tile differs from the texts shown in " << beaFromOwn * 100
                          << " % of its pixels and from Ann's without them in "
                          << DifferingShare(SyncedScreenPixels(bea, tile), annWithout) * 100 << " %";
        // Ann's own setting of the session's start comes back too.
        annBack = X11LoopUntil(
            ann,
            [&] {
                Watch().changed = WatchNowMs();
                PaintNow();
                return DifferingShare(SyncedScreenPixels(dpy, tile), annBefore) < textShare / 4;
            },
            30000);
        if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
            const RECT monitor{0, 0, 1920, 1080};
            SavePixelsPng(SyncedScreenPixels(bea, monitor), 1920, 1080, std::string(keep) + "/bea-info-end.png");
            SavePixelsPng(SyncedScreenPixels(dpy, monitor), 1920, 1080, std::string(keep) + "/ann-info-end.png");
        }
    });
    EXPECT_TRUE(annChanged) << "the switch took Ann's texts away";
    EXPECT_GT(textShare, 0.001) << "the texts' share of the tile";
    EXPECT_TRUE(beaFollowed) << "Bea's tile differs from Ann's in " << beaFromAnn * 100 << " % of its pixels";
    EXPECT_TRUE(annBack) << "Ann's own setting of the session's start came back";
}

// Both readers turned direct links on and the relay cannot reach Bea's
// viewer: Ann's viewer asks whether to call Bea's directly (Yes), the two
// make a session of two on the direct link, ids 0 (Ann, who called) and 1,
// Bea shows Ann's study; the Collaboration window then offers no further
// invitation (Invite is off) but Leave.
TEST_F(SharedStudyX11, ADirectPairIsOfferedWhereTheRelayCannotCallTheOtherViewerAndTakesNoThirdMember) {
    directPair = true;
    int annId = -1, beaId = -1;
    bool direct = false, annHolds = false, seen = false, invite = true, leave = false;
    RunSharedReading([&](CProgram& ann, Display*) {
        auto* session = dynamic_cast<CCollabSession*>(ann.App().Collaboration());
        ASSERT_NE(session, nullptr);
        annId = session->App().myPeerId;
        direct = session->App().direct != 0;
        annHolds = session->HoldsControl();
        if (session->Peers().Count() == 1) beaId = session->Peers().Peers().front()->id;
        userListShown = [&](CCollabUserListDialog& dialog) {
            seen = true;
            invite = dialog.IsControlEnabled(CCollabUserListDialog::kInvite);
            leave = dialog.IsControlEnabled(CCollabUserListDialog::kLeave);
        };
        ResetInput();
        CHeadlessHand hand(ann);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, ann.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandCollaboration));
        X11LoopUntil(ann, [&] { return seen; }, 20000);
    });
    const std::string offer =
        "Could not create collaboration, because the server could not establish connection with user bea.\n"
        "Try connecting directly? (for a two-member collaboration)";
    ASSERT_FALSE(annBoxes.empty());
    EXPECT_EQ(annBoxes.front(), offer) << ::testing::PrintToString(annBoxes);
    EXPECT_TRUE(direct) << "the session stands on a direct link";
    EXPECT_EQ(annId, 0);
    EXPECT_EQ(beaId, 1);
    EXPECT_TRUE(annHolds);
    EXPECT_TRUE(seen) << "the Collaboration window in the session of two";
    EXPECT_FALSE(invite) << "no third member is invited";
    EXPECT_TRUE(leave);
}

// The pointer colours of a session, in their order (the icons' fill).
constexpr uint32_t kPointerColours[] = {0x00C800, 0xE60000, 0xFFE100, 0x005AFF, 0xFF8C00, 0xA03CDC, 0x00BEBE, 0xFF69B4};

// Pixels of a rectangle near a colour (within 40 a channel).
int PixelsNear(const std::vector<uint32_t>& pixels, uint32_t colour) {
    int n = 0;
    for (uint32_t p : pixels) {
        bool near = true;
        for (int shift : {0, 8, 16})
            near = near && std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= 40;
        n += near;
    }
    return n;
}

TEST_F(SharedStudyX11, TheInvitersPointerAndMagicGlassOverACtTileShowOnTheInvitedViewerAtTheSameImagePoint) {
    qvrelay::SRelayOptions relayOptions;
    relayOptions.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(relayOptions);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    fixture->SetCollaborationRelay(relay.Port());

    COtherScreen beaScreen;
    if (beaScreen.Name().empty()) GTEST_SKIP() << "no second X server for the other viewer";
    CReaderAtOtherScreen beaReader(beaScreen.Name());
    const std::string beaAddress = "127.0.0." + std::to_string(2 + (getpid() + 7) % 250);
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
    const CUserFolders back(home.Root());
    fixture->SetLaunchUser("ann");
    const std::string annLaunch = (home.Root() / "ann.qvs").string();
    ASSERT_TRUE(fixture->WriteLaunchText(annLaunch, error)) << error;
    fixture->SetLaunchUser("");

    bool registered = false, beaShowsStudy = false, firstSeen = false, followed = false;
    int annColour = -1, atFirstAfterMove = -1, atSecond = 0;
    bool glassShown = false, glassFollows = false, glassHidden = false;
    double glassDifference = 1.0, glassShare = 0.0;
    ::testing::AssertionResult pictureMatches = ::testing::AssertionFailure() << "not compared";
    RECT tile{};
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        registered = fixture->WaitForCollabUser("bea", std::chrono::seconds(120));
        if (!registered) return true;
        ResetInput();
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr);
        if (ct && ct->GetFirstView()) GetWindowRect(ct->GetFirstView()->GetSafeHwnd(), &tile);
        CHeadlessHand hand(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandCollaboration));
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* kit = dynamic_cast<CQVDialog*>(&window);
        if (kit && kit->DialogId() == 756) return;
        if (dynamic_cast<CCollabUserListDialog*>(&window)) {
            AnswerDialog(program, window, {}, "Invite");
            return;
        }
        window.EndModalLoop(2);
    };
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        const std::string text = box.GetText();
        box.OnButton(box.ButtonIds().front());
        if (text != "User bea joined the collaboration.") return;
        program.Post([&, p = &program] {
            Display* beaDisplay = XOpenDisplay(beaScreen.Name().c_str());
            if (!beaDisplay || tile.right <= tile.left) {
                if (beaDisplay) XCloseDisplay(beaDisplay);
                PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
                return;
            }
            // Bea shows Ann's study as Ann does before the pointer is looked at.
            std::vector<uint32_t> beaBefore;
            beaShowsStudy = X11LoopUntil(
                *p,
                [&] {
                    PaintNow();
                    const std::vector<uint32_t> ann = SyncedScreenPixels(dpy, tile);
                    const std::vector<uint32_t> seen = SyncedScreenPixels(beaDisplay, tile);
                    if (seen != beaBefore) Watch().changed = WatchNowMs();
                    beaBefore = seen;
                    return DistinctValues(ann) > 16 && DifferingShare(ann, seen) < 0.02;
                },
                180000);
            auto* session = dynamic_cast<CCollabSession*>(p->App().Collaboration());
            annColour = session ? session->Protocol().colour->myColour : -1;
            if (beaShowsStudy && annColour >= 0 && annColour < 8) {
                const uint32_t colour = kPointerColours[annColour];
                // The pointer's icon: 16 pixels at 100 percent, its tip at the point.
                auto iconAt = [&](POINT at) { return RECT{at.x, at.y, at.x + 16, at.y + 16}; };
                const POINT first{tile.left + (tile.right - tile.left) / 3, tile.top + (tile.bottom - tile.top) / 3};
                const POINT second{tile.left + 2 * (tile.right - tile.left) / 3, tile.top + (tile.bottom - tile.top) / 2};
                CXTestHand hand(dpy, *p);
                hand.Move(first);
                firstSeen = X11LoopUntil(
                    *p,
                    [&] {
                        Watch().changed = WatchNowMs();
                        return PixelsNear(SyncedScreenPixels(beaDisplay, iconAt(first)), colour) >= 20;
                    },
                    15000);
                hand.Move(second);
                followed = X11LoopUntil(
                    *p,
                    [&] {
                        Watch().changed = WatchNowMs();
                        atSecond = PixelsNear(SyncedScreenPixels(beaDisplay, iconAt(second)), colour);
                        atFirstAfterMove = PixelsNear(SyncedScreenPixels(beaDisplay, iconAt(first)), colour);
                        return atSecond >= 20 && atFirstAfterMove == 0;
                    },
                    15000);
                // The pointer as Bea's screen shows it over the CT image, held
                // against the picture that was looked at.
                if (followed) {
                    const RECT clip{second.x - 16, second.y - 16, second.x + 32, second.y + 32};
                    const std::vector<uint32_t> pixels = SyncedScreenPixels(beaDisplay, clip);
                    CPixelSurface picture(48, 48);
                    for (int y = 0; y < 48 && pixels.size() == 48u * 48u; ++y)
                        for (int x = 0; x < 48; ++x)
                            picture.SetPixelValue(x, y, pixels[size_t(y) * 48 + size_t(x)] | 0xFF000000u);
                    pictureMatches = MatchesPictureReference(picture, "shared-pointer-on-member", 24);
                }
                // Ann opens the magic glass over the tile: Bea's viewer shows a
                // glass of its own at the same place over the same image point
                // (her screen there equals Ann's, glass and all, where without
                // the glass it differs in more than a fifth), and hides it when
                // Ann's goes.
                Corvane::ICommand* magicGlass = p->App().Commands()->FindByName("MagicGlass");
                if (followed && magicGlass && magicGlass->Run(nullptr) == 0 && p->Magnifiers() &&
                    p->Magnifiers()->ActiveWindow()) {
                    CMagnifierWindow& annGlass = *p->Magnifiers()->ActiveWindow();
                    RECT glassRect{};
                    GetWindowRect(annGlass.GetSafeHwnd(), &glassRect);
                    std::vector<uint32_t> annWithGlass;
                    glassShown = X11LoopUntil(
                        *p,
                        [&] {
                            Watch().changed = WatchNowMs();
                            PaintNow();
                            annWithGlass = SyncedScreenPixels(dpy, glassRect);
                            glassDifference = DifferingShare(annWithGlass, SyncedScreenPixels(beaDisplay, glassRect));
                            // The image point travels in whole image pixels: the
                            // magnified picture may stand half a pixel of the image
                            // apart, which moves its edges.
                            return glassDifference < 0.08;
                        },
                        15000);
                    // Ann's glass moves (its step of a drag) and zooms in: Bea's follows.
                    if (glassShown) {
                        annGlass.AttachToPanel(POINT{-60, 40}, false);
                        annGlass.SetFactor(annGlass.GetZoom() + 2.0);
                        GetWindowRect(annGlass.GetSafeHwnd(), &glassRect);
                        glassFollows = X11LoopUntil(
                            *p,
                            [&] {
                                Watch().changed = WatchNowMs();
                                PaintNow();
                                annWithGlass = SyncedScreenPixels(dpy, glassRect);
                                glassDifference =
                                    DifferingShare(annWithGlass, SyncedScreenPixels(beaDisplay, glassRect));
                                return glassDifference < 0.08;
                            },
                            15000);
                    }
                    if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
                        const RECT monitor{0, 0, 1920, 1080};
                        SavePixelsPng(SyncedScreenPixels(beaDisplay, monitor), 1920, 1080,
                                      std::string(keep) + "/bea-glass-screen.png");
                        SavePixelsPng(SyncedScreenPixels(dpy, monitor), 1920, 1080,
                                      std::string(keep) + "/ann-glass-screen.png");
                        std::ofstream(std::string(keep) + "/bea-glass.log") << FileText(beaLog);
                    }
                    annGlass.Hide();
                    glassHidden = X11LoopUntil(
                        *p,
                        [&] {
                            Watch().changed = WatchNowMs();
                            PaintNow();
                            const std::vector<uint32_t> annWithout = SyncedScreenPixels(dpy, glassRect);
                            glassShare = DifferingShare(annWithGlass, annWithout);
                            return glassShare > 0.2 &&
                                   DifferingShare(annWithout, SyncedScreenPixels(beaDisplay, glassRect)) < 0.03;
                        },
                        15000);
                }
                if (const char* keep = std::getenv("QV_KEEP_SCREENS")) {
                    const RECT around{second.x - 48, second.y - 48, second.x + 80, second.y + 80};
                    SavePixelsPng(SyncedScreenPixels(beaDisplay, around), 128, 128,
                                  std::string(keep) + "/bea-pointer.png");
                    const RECT monitor{0, 0, 1920, 1080};
                    SavePixelsPng(SyncedScreenPixels(beaDisplay, monitor), 1920, 1080,
                                  std::string(keep) + "/bea-pointer-screen.png");
                }
            }
            XCloseDisplay(beaDisplay);
            PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
    };
    SViewerRun run = RunViewer({annLaunch}, EUntil::ProgramEnds, {}, hooks);
    EndOtherViewer(bea);
    ASSERT_TRUE(registered) << FileText(beaLog);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(beaShowsStudy) << "Bea's viewer shows Ann's study\n" << FileText(beaLog);
    ASSERT_GE(annColour, 0) << "Ann's viewer was given a pointer colour";
    EXPECT_TRUE(firstSeen) << "Ann's pointer shows on Bea's screen in colour " << annColour << "\n" << FileText(beaLog);
    EXPECT_TRUE(followed) << "Bea's pointer of Ann follows her move: " << atSecond << " pixels at the new point, "
                          << atFirstAfterMove << " left at the old one";
    EXPECT_TRUE(pictureMatches);
    EXPECT_TRUE(glassShown) << "Bea's screen under Ann's glass differs from Ann's in " << glassDifference * 100
                            << " % of its pixels\n" << FileText(beaLog);
    EXPECT_TRUE(glassFollows) << "Bea's glass after Ann's moved and zoomed: " << glassDifference * 100
                              << " % of its pixels differ from Ann's";
    EXPECT_TRUE(glassHidden) << "Ann's glass hidden: " << glassShare * 100
                             << " % of its pixels changed, and Bea's screen there follows";
    relay.Stop();
    fixture->SetCollaborationRelay(0);
}

}  // namespace shared_study_x11
