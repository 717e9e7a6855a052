// Shared reading between two real viewers through the relay beside the
// archive: one viewer in the test process, one a qvstation of its own
// (own folders, its collaboration address given in its machine settings,
// nobody at its screen). The reader of the first one works the Session
// menu's "Collaboration..." window as a reader does: the other viewer is
// listed, an invitation reaches it through the relay and its listener and
// is refused there (nobody answers its approval window), then a session is
// created by name, shown in the window, and left.
// Then the viewer in the test process is the one invited, by another
// reader's session code (connection, outlets, peers; no viewer around it)
// on the same relay: the program's listener, approval window and closing
// are what is looked at.

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/CollabWindow.h"
#include "commands/BuiltInCommands.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SharedReadingSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/CollabRelay.h"
#include "settings/AppMessages.h"
#include "viewport/ImagePanel.h"

namespace collaboration_program_test {

using namespace program_test;

constexpr int32_t kSessionMenu = 11001;
constexpr UINT kFrameCommand = 0x0111;  // WM_COMMAND
constexpr const char* kCollabSection = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Local/Collaboration";

// A viewer of its own on a launch file, nobody at its screen, its output into `log`.
pid_t StartOtherViewer(const std::string& launch, const fs::path& log) {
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
        setenv("QV_UNATTENDED", "1", 1);
        execv(argv[0], argv);
        _exit(98);
    }
    return child;
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CollaborationProgramTest : public ArchiveProgramTest {};

TEST_F(CollaborationProgramTest, TheMenuListsTheOtherViewerInvitesItThroughTheRelayCreatesASessionAndLeavesIt) {
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(options);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    Archive().SetCollaborationRelay(relay.Port());

    // The other viewer, Bea's, at an address of its own on this machine's
    // loopback (a test run of its own picks another).
    const std::string beaAddress = "127.0.0." + std::to_string(2 + getpid() % 250);
    CViewerHome beaHome;
    {
        CRegistryStore store(folders::ConfigFolder() / "registry.ini");
        ASSERT_TRUE(store.WriteString(kCollabSection, "Address", beaAddress));
    }
    Archive().SetLaunchUser("bea");
    const std::string beaLaunch = (beaHome.Root() / "bea.qvs").string();
    ASSERT_TRUE(Archive().WriteLaunchText(beaLaunch, error)) << error;
    const fs::path beaLog = beaHome.Root() / "viewer.log";
    const pid_t bea = StartOtherViewer(beaLaunch, beaLog);
    ASSERT_GT(bea, 0);
    // Back to this test's own folders for the viewer in the test process.
    const CUserFolders back(home.Root());
    Archive().SetLaunchUser("ann");
    const std::string annLaunch = LaunchFile("ann.qvs");
    Archive().SetLaunchUser("");

    struct SSeen {
        std::vector<std::string> rows;
        std::string label;
        bool create = false, join = false, invite = false, leave = false;
        std::string name;
    };
    std::vector<SSeen> windows;
    std::vector<std::string> boxes;
    std::vector<std::string> calls;
    bool registered = false, heldControl = false;
    std::vector<bool> onTop;
    int step = 0;
    auto openWindow = [&](CProgram& program) {
        ResetInput();
        CHeadlessHand hand(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandCollaboration))
            << "Session > Collaboration...";
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Bea's viewer told the archive its address after its sign-in.
        registered = Archive().WaitForCollabUser("bea", std::chrono::seconds(90));
        if (!registered) return true;
        step = 1;
        openWindow(program);
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* kit = dynamic_cast<CQVDialog*>(&window);
        if (kit && kit->DialogId() == 756) {
            // The calling window stays up while the invitation is under way.
            calls.push_back(kit->GetItemText(3454));
            return;
        }
        auto* dialog = dynamic_cast<CCollabUserListDialog*>(&window);
        if (!dialog) {
            ADD_FAILURE() << "an unexpected window " << (kit ? kit->DialogId() : -1);
            window.EndModalLoop(2);
            return;
        }
        using D = CCollabUserListDialog;
        SSeen seen;
        seen.rows = dialog->ListRows(D::kUsers);
        seen.label = dialog->CurrentText(D::kLabel);
        seen.create = dialog->IsControlEnabled(D::kCreate);
        seen.join = dialog->IsControlEnabled(D::kJoin);
        seen.invite = dialog->IsControlEnabled(D::kInvite);
        seen.leave = dialog->IsControlEnabled(D::kLeave);
        seen.name = dialog->CurrentText(D::kSessionName);
        windows.push_back(seen);
        if (step == 1) {
            // The frames' command 33007 (sent as the frames' own command
            // message, WM_COMMAND) keeps the window on top, and again not.
            const HWND master = program.Frames().MasterFrameWindow();
            const auto topMost = [&] { return (GetWindowLongPtr(window.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
            onTop.push_back(topMost());
            SendMessage(master, kFrameCommand, 33007, 0);
            onTop.push_back(topMost());
            SendMessage(master, kFrameCommand, 33007, 0);
            onTop.push_back(topMost());
            AnswerDialog(program, window, {}, "Invite");
        }
        else if (step == 2) AnswerDialog(program, window, {{"Session name", "reading"}}, "Create");
        else if (step == 3) AnswerDialog(program, window, {}, "Leave");
        else window.EndModalLoop(2);
    };
    hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
        const std::string text = box.GetText();
        boxes.push_back(text);
        box.OnButton(box.ButtonIds().front());
        if (text == "User bea refused your invitation.") {
            step = 2;
            program.Post([&, p = &program] { openWindow(*p); });
        } else if (text == "You created collaboration session \"reading\".") {
            ICollaborationSession* session = program.App().Collaboration();
            heldControl = session && session->State() == CAppOutlet::kJoined;
            if (auto* s = dynamic_cast<CCollabSession*>(session)) heldControl = heldControl && s->HoldsControl();
            step = 3;
            program.Post([&, p = &program] { openWindow(*p); });
        } else if (text == "You have quit the collaboration.") {
            step = 4;
            program.Post([p = &program] { PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0); });
        }
    };
    SViewerRun run = RunViewer({annLaunch}, EUntil::ProgramEnds, {}, hooks);

    kill(bea, SIGTERM);
    int status = 0;
    waitpid(bea, &status, 0);
    ASSERT_TRUE(registered) << FileText(beaLog);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(windows.size(), 3u) << run.AllMessages() << "\nBea's viewer:\n" << FileText(beaLog);
    // Outside a session: Bea listed, a session to be named, no Leave.
    EXPECT_EQ(windows[0].rows, std::vector<std::string>{"bea"});
    EXPECT_EQ(windows[0].label, "Enter session name:");
    EXPECT_TRUE(windows[0].create && windows[0].join && windows[0].invite);
    EXPECT_FALSE(windows[0].leave);
    EXPECT_EQ(onTop, (std::vector<bool>{false, true, false})) << "33007 flips the window's keep-on-top";
    // The calling window ran while the invitation was under way (it may end
    // before the test looks into it).
    EXPECT_NE(std::find(run.dialogs.begin(), run.dialogs.end(), "756  Collaboration"), run.dialogs.end())
        << ::testing::PrintToString(run.dialogs);
    for (const std::string& call : calls) EXPECT_EQ(call, "Calling bea ...");
    // In a session: its name shown, only Invite and Leave.
    EXPECT_EQ(windows[2].label, "You are member of session:");
    EXPECT_EQ(windows[2].name, "reading");
    EXPECT_FALSE(windows[2].create || windows[2].join);
    EXPECT_TRUE(windows[2].invite && windows[2].leave);
    EXPECT_TRUE(heldControl) << "the creator holds control";
    EXPECT_EQ(boxes, (std::vector<std::string>{"User bea refused your invitation.",
                                                "You created collaboration session \"reading\".",
                                                "You have quit the collaboration."}))
        << run.AllMessages();
    EXPECT_EQ(step, 4);
    relay.Stop();
    Archive().SetCollaborationRelay(0);
}

// Another reader's session code in the test process, on its own hidden
// window (the program's loop handles its messages too): it creates a
// session and invites this viewer, and grants control when asked.
class CPeerViewer final : public ICollabHost, public ICollabSessionHost {
public:
    CPeerViewer() {
        WNDCLASS wc;
        if (!GetClassInfo("CollabPeerWnd", &wc)) {
            wc.lpfnWndProc = &CPeerViewer::Proc;
            wc.lpszClassName = "CollabPeerWnd";
            RegisterClass(&wc);
        }
        m_hwnd = CreateWindowEx(0, "CollabPeerWnd", "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        session = CreateCollabSession(*this, *this);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&session->Connection()));
    }
    ~CPeerViewer() override {
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, 0);
        session.reset();
        DestroyWindow(m_hwnd);
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* target = reinterpret_cast<CCollabConnection*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (target && msg >= WM_APP) return target->HandleAppMessage(msg, wParam, lParam);
        if (msg == appmsg::kCollabFrame) std::free(reinterpret_cast<void*>(wParam));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    HWND CollabMessageWindow() override { return m_hwnd; }
    void ShowCollabMessage(const std::string& text, const std::string&, int, bool) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    void LogCollabLine(const std::string&) override {}
    bool AskYesNo(const std::string& text, int) override {
        questions.push_back(text);
        return true;
    }

    HWND m_hwnd = nullptr;
    std::unique_ptr<CCollabSession> session;
    std::vector<std::string> messages, questions;
    std::function<void(const std::string&)> onMessage;
};

// The viewer as the invited one: its listener takes the relay's link, its
// reader accepts in the approval window, the viewer enters the session with
// the other's initial state while the other holds control; closing the
// viewer asks first and leaves the session.
TEST_F(CollaborationProgramTest, AnInvitationAcceptedInTheApprovalWindowPutsBothInTheSessionAndClosingLeavesIt) {
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(options);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    Archive().SetCollaborationRelay(relay.Port());
    const std::string annAddress = "127.0.0." + std::to_string(2 + (getpid() + 125) % 250);
    CRegistryStore& registry = CRegistryStore::Default();
    ASSERT_TRUE(registry.WriteString(kCollabSection, "Address", annAddress));
    Archive().SetLaunchUser("ann");
    const std::string launch = LaunchFile("ann-invited.qvs");
    Archive().SetLaunchUser("");

    CPeerViewer cid;
    bool invited = false, annIn = false, annHolds = true, cidHolds = false;
    int annPeers = 0;
    std::string approval;
    std::vector<std::string> boxes;
    CProgram* running = nullptr;
    cid.onMessage = [&](const std::string& text) {
        if (!running) return;
        // In its own session: Cid invites Ann's viewer at its address.
        if (text == "You created collaboration session \"reading\"." && !invited) {
            invited = true;
            running->Post([&] { cid.session->App().InviteUser("ann", annAddress); });
        }
        // Once Ann's viewer is in with the initial state, it is closed.
        if (text == "User ann joined the collaboration.")
            OnceReady(
                *running,
                [&, p = running] {
                    auto* session = dynamic_cast<CCollabSession*>(p->App().Collaboration());
                    return session && session->App().state == CAppOutlet::kJoined && session->App().initState == 4;
                },
                [&, p = running] {
                    auto* session = dynamic_cast<CCollabSession*>(p->App().Collaboration());
                    annIn = true;
                    annHolds = session->HoldsControl();
                    annPeers = int(session->Peers().Count());
                    cidHolds = cid.session->HoldsControl();
                    PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
                });
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        running = &program;
        const SLinkAddress where{"127.0.0.1", relay.Port(), false, ""};
        cid.session->App().Prepare(CAppOutlet::kCreate, "reading", "Cid", where.host);
        cid.session->Connection().SetState(CQVConnection::kConnecting);
        EXPECT_TRUE(cid.session->Connection().Connect(where));
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* kit = dynamic_cast<CQVDialog*>(&window);
        if (kit && kit->DialogId() == 757) {
            approval = kit->GetItemText(3455);
            AnswerDialog(program, window, {}, "OK");
            return;
        }
        ADD_FAILURE() << "an unexpected window " << (kit ? kit->DialogId() : -1);
        window.EndModalLoop(2);
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(box.ButtonIds().front());
    };
    SViewerRun run = RunViewer({launch}, EUntil::ProgramEnds, {}, hooks);
    registry.DeleteValue(kCollabSection, "Address");
    EXPECT_FALSE(run.timedOut) << run.AllMessages() << ::testing::PrintToString(cid.messages);
    EXPECT_EQ(approval, "User Cid has invited you to a collaboration session.");
    EXPECT_TRUE(annIn) << ::testing::PrintToString(cid.messages);
    EXPECT_EQ(annPeers, 1);
    EXPECT_FALSE(annHolds) << "the inviter keeps control";
    EXPECT_TRUE(cidHolds);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Closing the viewer would mean disconnecting\nfrom your ongoing "
                                               "collaboration.\nClose anyway?",
                                               "You have quit the collaboration."}))
        << run.AllMessages();
    cid.session->DropSession();
    relay.Stop();
    Archive().SetCollaborationRelay(0);
}

// Other readers join the session this viewer's reader created, by its
// name (each another reader's session code on the same relay): the reader
// is asked in the join request window (813). Dan, asking while nobody else
// is in, is refused, is told so and leaves nothing behind; Cid is let in
// and enters without control while this viewer keeps it.
TEST_F(CollaborationProgramTest, ReadersJoiningByNameAreLetInOrRefusedInTheJoinRequestWindow) {
    qvrelay::SRelayOptions options;
    options.log = [](const std::string&) {};
    qvrelay::CCollabRelay relay(options);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    Archive().SetCollaborationRelay(relay.Port());
    const SLinkAddress where{"127.0.0.1", relay.Port(), false, ""};
    // The window opens only while another reader is signed in: Cid's and
    // Dan's session code have no viewer to sign them in.
    Archive().AddCollabUser("cid", "127.0.0.201");
    Archive().AddCollabUser("dan", "127.0.0.202");

    struct SJoiner {
        const char* name;
        const char* answer;  // the reader's answer in the request window
        const char* told;    // what the joiner's reader is told
    };
    const SJoiner joiners[] = {{"dan", "No", "You are not allowed to join this collaboration session."},
                               {"cid", "Yes", "You joined collaboration session \"reading\"."}};
    CPeerViewer peers[2];
    std::vector<std::string> requests;
    size_t asked = 0;
    bool cidIn = false, cidHolds = true, annHolds = false;
    size_t membersAfterDan = 9, membersWithCid = 0;
    CProgram* running = nullptr;
    auto join = [&](size_t i) {
        running->Post([&, i] {
            CCollabSession& s = *peers[i].session;
            s.App().Prepare(CAppOutlet::kJoinByName, "reading", joiners[i].name, where.host);
            s.Connection().SetState(CQVConnection::kConnecting);
            EXPECT_TRUE(s.Connection().Connect(where));
        });
    };
    auto annSession = [&]() { return dynamic_cast<CCollabSession*>(running->App().Collaboration()); };
    peers[0].onMessage = [&](const std::string& text) {
        if (text != joiners[0].told) return;
        // Once the relay has let Dan go and this viewer lists nobody, Cid asks.
        OnceReady(
            *running, [&] { return relay.LinkCount() == 1 && annSession()->Peers().Count() == 0; },
            [&] {
                membersAfterDan = annSession()->Peers().Count();
                join(1);
            });
    };
    peers[1].onMessage = [&](const std::string& text) {
        if (text != joiners[1].told) return;
        // Cid is in once Ann's viewer lists him and his initial state is in.
        OnceReady(
            *running,
            [&] {
                CCollabSession* ann = annSession();
                return ann && ann->Peers().Count() == 1 && peers[1].session->App().initState == 4;
            },
            [&] {
                cidIn = true;
                membersWithCid = annSession()->Peers().Count();
                annHolds = annSession()->HoldsControl();
                cidHolds = peers[1].session->HoldsControl();
                PostMessage(running->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            });
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        running = &program;
        ResetInput();
        CHeadlessHand hand(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandCollaboration));
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* kit = dynamic_cast<CQVDialog*>(&window);
        if (kit && kit->DialogId() == 813 && asked < 2) {
            requests.push_back(kit->GetItemText(3667));
            AnswerDialog(program, window, {}, joiners[asked++].answer);
            return;
        }
        if (dynamic_cast<CCollabUserListDialog*>(&window)) {
            AnswerDialog(program, window, {{"Session name", "reading"}}, "Create");
            return;
        }
        ADD_FAILURE() << "an unexpected window " << (kit ? kit->DialogId() : -1);
        window.EndModalLoop(2);
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        const std::string text = box.GetText();
        box.OnButton(box.ButtonIds().front());
        if (text == "You created collaboration session \"reading\".") join(0);
    };
    SViewerRun run = RunViewer({LaunchFile("ann-joined.qvs")}, EUntil::ProgramEnds, {}, hooks);
    for (auto& peer : peers) peer.session->DropSession();
    relay.Stop();
    Archive().SetCollaborationRelay(0);
    EXPECT_FALSE(run.timedOut) << run.AllMessages() << ::testing::PrintToString(peers[0].messages)
                               << ::testing::PrintToString(peers[1].messages);
    EXPECT_EQ(requests, (std::vector<std::string>{"User dan wants to join the collaboration.",
                                                   "User cid wants to join the collaboration."}));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NE(std::find(peers[i].messages.begin(), peers[i].messages.end(), joiners[i].told),
                  peers[i].messages.end())
            << joiners[i].name << ": " << ::testing::PrintToString(peers[i].messages);
    EXPECT_EQ(membersAfterDan, 0u) << "the refused reader is no member";
    EXPECT_NE(peers[0].session->App().state, CAppOutlet::kJoined);
    EXPECT_TRUE(cidIn);
    EXPECT_EQ(membersWithCid, 1u);
    EXPECT_TRUE(annHolds) << "the creator keeps control";
    EXPECT_FALSE(cidHolds);
}

// A member without control turns the wheel over the CT: its reader is asked
// to take control over; No pages nothing and asks nobody, Yes asks the
// session for control and the stack pages.
TEST_F(CollaborationProgramTest, TheWheelOfAMemberWithoutControlAsksToTakeItOverFirst) {
    const std::string question =
        "You cannot execute this operation because someone else has the control of collaboration.\nTake over control?";
    bool answerYes = false;
    std::vector<std::string> boxes;
    int checked = 0;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(answerYes ? kIdYes : kIdNo);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = ActivateHungCtPanel(program);
        if (panel == nullptr || panel->GetFirstView() == nullptr) return true;
        SSharedReading reading;
        program.App().SetCollaborationSession(&reading);
        RECT r{};
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The wheel goes to the focus, which a box takes: the CT's cell is
        // made active again before each turn, as the reader's click would.
        auto wheel = [&] {
            ActivateHungCtPanel(program);
            InjectMouseMove(centre);
            InjectMouseWheel(-120);
            DrainQueue();
        };
        // Yes: asked, control requested, the stack pages; holding control
        // then, the wheel pages without a question.
        answerYes = true;
        int index = panel->m_nStackIndex;
        wheel();
        EXPECT_EQ(boxes, std::vector<std::string>{question});
        EXPECT_EQ(reading.requests, 1);
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        boxes.clear();
        index = panel->m_nStackIndex;
        wheel();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        // Another member takes control; this reader says No: nothing pages
        // and nobody is asked for control.
        reading.holds = false;
        answerYes = false;
        boxes.clear();
        index = panel->m_nStackIndex;
        wheel();
        EXPECT_EQ(boxes, std::vector<std::string>{question});
        EXPECT_EQ(reading.requests, 1);
        EXPECT_EQ(panel->m_nStackIndex, index);
        // After the No the next wheel is asked again and, with Yes, pages.
        answerYes = true;
        boxes.clear();
        wheel();
        EXPECT_EQ(boxes, std::vector<std::string>{question}) << "the wheel after a No reached the view";
        EXPECT_EQ(reading.requests, 2);
        EXPECT_EQ(panel->m_nStackIndex, index + 1);
        program.App().SetCollaborationSession(nullptr);
        ResetInput();
        checked = 1;
        return true;
    };
    SViewerRun run = RunViewer({LaunchFile("wheel.qvs")}, EUntil::Loaded, {}, hooks);
    EXPECT_EQ(checked, 1) << run.AllMessages();
}

}  // namespace collaboration_program_test
