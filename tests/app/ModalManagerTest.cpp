/*
 * Drives CModalManager's message boxes and modal dialogs on real test windows, with a recording
 * kit in place of the box display and an in-memory host for frames, cards, owners and covers. A
 * test sets fields on those two doubles, calls the manager, and looks at what it did from a
 * callback that runs while the box or dialog is up. Requests made on a worker thread reach the
 * manager as messages to the fixture's message window, so the test thread has to pump messages
 * until the worker is done. Dialogs nest by starting another dialog from their callback, and the
 * checks follow the order in which those nested loops open and unwind.
 */
#include "app/dialogs/ModalManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "tests/platform/TestWindows.h"
#include "widgets/MessageBox.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// Run records the setup before it tries to build anything, so `seen` counts requests that reached
// the kit, including one whose build then fails. `during` is called after that, at the moment when
// a real box would be on screen, and `answer` is what the user would have pressed.
struct CFakeKit : IMessageBoxKit {
    bool HasMetrics(HWND) override { return metrics; }
    int Run(const SMessageBoxSetup& setup) override {
        seen.push_back(setup);
        // A box of the caller's kind is made as the kit makes it; none made
        // is the kit's Cancel.
        if (setup.build && !setup.build(&boxMetrics, setup.owner)) return kIdCancel;
        if (during) during();
        return answer;
    }
    bool metrics = true;
    CToolbarMetrics boxMetrics{nullptr, 32.0f, 4.0f, 0.75f, 0.48f};
    int answer = kIdOk;
    std::function<void()> during;
    std::vector<SMessageBoxSetup> seen;
};

// Tests write the fields directly and read back what the manager changed. A window listed in
// `frames` counts as having an overlay and gets covered; a window outside it has none, which leads
// the manager to disable it instead.
struct CModalHostDouble : IModalHost {
    bool IsStandbyOrSwitching() override { return standby; }
    HWND ActiveFrameWindow() override { return activeFrame; }
    HWND MasterFrame() override { return master; }
    std::vector<HWND> MainFrames() override { return frames; }
    std::vector<SCardFrame> CardFrames() override { return cards; }
    HWND OwnerOf(HWND w) override { return owners.count(w) ? owners[w] : nullptr; }
    void SetOwner(HWND w, HWND owner) override { owners[w] = owner; }
    // The base implementation still runs, so the window's real top-most style changes and can be
    // checked; the double only adds a record of which cards were activated.
    void SetCardOnTop(HWND card, bool onTop, bool activate) override {
        IModalHost::SetCardOnTop(card, onTop, activate);
        if (activate) activated.push_back(card);
    }
    std::string FocusText() override { return focus; }
    bool HasOverlay(HWND w) override { return std::find(frames.begin(), frames.end(), w) != frames.end(); }
    bool IsCovered(HWND w) override { return covered.count(w) && covered[w]; }
    void SetCovered(HWND w, bool c) override { covered[w] = c; }
    void NotifyModalDialogOpened(int id) override { notices.push_back(id); }
    // Open and close share one list, which keeps their order testable. Closing is stored as -1000
    // - id: dialog 10 gives 10 and then -1010, and a box without an id (-1) gives -1 and then
    // -999.
    void NotifyModalDialogClosed(int id) override { notices.push_back(-1000 - id); }
    HWND MessageWindowHandle() override { return messageWindow; }
    bool IsMinimized(HWND w) override { return minimized.count(w) != 0; }
    void RestoreWindow(HWND w) override { minimized.erase(w); }
    void LayoutNotificationPanels() override { ++layouts; }

    std::set<HWND> minimized;
    bool standby = false;
    HWND activeFrame = nullptr, master = nullptr, messageWindow = nullptr;
    std::vector<HWND> frames, activated;
    std::vector<SCardFrame> cards;
    std::map<HWND, HWND> owners;
    std::map<HWND, bool> covered;
    std::string focus = "0";
    std::vector<int> notices;
    int layouts = 0;
};

// A dialog with its own window and modal loop; `inside` runs once the loop
// is up (a posted message), so dialogs can nest.
class CTestDialog : public IModalDialog {
public:
    CTestDialog(int id, std::function<void()> inside) : m_id(id), m_inside(std::move(inside)) {
        // The lambda captures `this` and the window is created with the address of m_handler, so a
        // dialog has to stay at one address while its window exists.
        m_handler.fn = [this](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
            if (msg == WM_APP + 40 && m_inside) m_inside();
            return false;
        };
        m_window = MakeWindow(&m_handler, WS_POPUP | WS_VISIBLE, {300, 300, 500, 400});
    }
    ~CTestDialog() override {
        // DestroyWindow delivers messages while it runs, so the window's user data is cleared
        // before that call.
        SetWindowLongPtr(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    int DoModal() override {
        // The message is posted before the loop starts and waits in the queue, so m_inside runs
        // from within the loop, after the manager has set up this dialog's level.
        PostMessage(m_window, WM_APP + 40, 0, 0);
        RunModalLoop([this] { return m_result < 0; });
        return m_result;
    }
    HWND Window() override { return m_window; }
    int DialogId() override { return m_id; }
    void EndDialog(int result) override { m_result = result; }
    // Counts the request and ends the loop with kIdCancel, so a dialog closed from outside returns
    // 2 from DoModal, just as if the user had cancelled it.
    void RequestClose() override { ++closeRequests, EndDialog(kIdCancel); }
    int closeRequests = 0;

private:
    int m_id;
    std::function<void()> m_inside;
    CHandler m_handler;
    HWND m_window = nullptr;
    // A negative value means "still running". DoModal loops while it is below zero, so EndDialog
    // must be given a result of 0 or more to have any effect.
    int m_result = -1;
};

class ModalManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Plays the application's message window: a request carries the address of its call
        // record, in wParam for boxes and in lParam for dialogs, and `r` takes the manager's
        // answer back to the sender.
        m_windowHandler.fn = [this](HWND, UINT msg, WPARAM w, LPARAM l, LRESULT& r) {
            if (msg == appmsg::kMessageBoxRequest) {
                r = m_manager.OnMessageBoxCall(*reinterpret_cast<const SMessageBoxCall*>(w));
                return true;
            }
            if (msg == appmsg::kModalDialogRequest) {
                r = m_manager.OnModalDialogCall(*reinterpret_cast<const SModalDialogCall*>(l));
                return true;
            }
            return false;
        };
        m_host.messageWindow = MakeWindow(&m_windowHandler, WS_POPUP);
        m_windows.push_back(m_host.messageWindow);
    }
    // Runs before the fixture's members are destroyed, so the handlers in m_handlers are still
    // alive when their windows receive their last messages.
    void TearDown() override { DestroyTestWindows(m_windows); }
    HWND Frame(RECT r = {0, 0, 300, 200}, DWORD style = WS_POPUP | WS_VISIBLE) {
        // Each handler has its own allocation because the window keeps using its address; growing
        // the vector moves the pointers but not the handlers.
        m_handlers.push_back(std::make_unique<CHandler>());
        HWND w = MakeWindow(m_handlers.back().get(), style, r);
        m_windows.push_back(w);
        return w;
    }
    // Runs the user-interface thread's loop until `done`.
    void PumpUntil(const std::atomic<bool>& done) {
        RunModalLoop([&] { return !done.load(); });
    }

    CFakeKit m_kit;
    CModalHostDouble m_host;
    // Declared after the kit and the host, and therefore built after them and destroyed before
    // them, since it is given access to both.
    CModalManager m_manager{m_host, &m_kit};
    CHandler m_windowHandler;
    std::vector<std::unique_ptr<CHandler>> m_handlers;
    std::vector<HWND> m_windows;
};

TEST_F(ModalManagerTest, BoxFromAWorkerIsShownOnTheUiThreadAndLogged) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder; clearing it first drops files left under the same id.
    const auto folder = std::filesystem::temp_directory_path() / ("qv_modal_log_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The process-wide writer starts once per process: when another test of
    // this binary had it first, the box is checked without its log line.
    const bool logging = StartLogWriter(folder, "test");
    m_host.activeFrame = Frame();
    m_kit.answer = kIdYes;
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread::id shownOn;
    m_kit.during = [&] { shownOn = std::this_thread::get_id(); };
    std::thread worker([&] {
        answer = m_manager.ShowMessageBox(nullptr, "Größe überschritten: 日本語", "Ångström", kMbYesNo);
        done = true;
        // Posted after `done` is set, to wake a loop that is waiting for messages. In the opposite
        // order the loop could see `done` still false and then wait with nothing more to come.
        PostMessage(m_host.messageWindow, WM_NULL, 0, 0);
    });
    PumpUntil(done);
    // After the join, `answer`, a plain int written by the worker, can be read without a race.
    worker.join();
    // The writer is shut down before the folder is read, so the box's line is in the file by then.
    ShutdownLogWriter();
    EXPECT_EQ(answer, kIdYes);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    ASSERT_EQ(m_kit.seen.size(), 1u);
    // Marshalled boxes are shown without owner, key or id... but the box
    // still gets the frame that should own dialogs now.
    EXPECT_EQ(m_kit.seen[0].owner, m_host.activeFrame);
    EXPECT_EQ(m_kit.seen[0].text, "Größe überschritten: 日本語");
    EXPECT_EQ(m_kit.seen[0].dialogId, -1);
    EXPECT_TRUE(m_kit.seen[0].key.empty());
    EXPECT_EQ(m_host.notices, (std::vector<int>{-1, -999}));
    // The checks on the box itself have run by this point, so skipping gives up only the log
    // check.
    if (!logging) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "the log writer of this process was started by an earlier test";
    }
    std::string log;
    // Reads whatever files the folder holds into one string, so the test doesn't depend on how the
    // writer names them.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    EXPECT_NE(log.find("QVMessageBox: \"Ångström\", \"Größe überschritten: 日本語\""), std::string::npos) << log;
}

TEST_F(ModalManagerTest, OwnerRules) {
    HWND master = Frame();
    HWND hidden = Frame({0, 0, 100, 100}, WS_POPUP);
    m_host.master = master;
    struct {
        const char* name;
        HWND owner;
        bool standby;
        bool metrics;
        HWND expected;
        bool systemBox;
    } cases[] = {
        {"hidden owner: the master frame", hidden, false, true, master, false},
        {"standby: no owner", master, true, true, nullptr, false},
        {"no metrics yet: the plain top-most box", nullptr, true, false, nullptr, true},
    };
    for (const auto& c : cases) {
        // Each case expects exactly one recorded box, so the record of the previous case has to
        // go.
        m_kit.seen.clear();
        m_host.standby = c.standby;
        m_kit.metrics = c.metrics;
        m_manager.ShowMessageBox(c.owner, "t", "c", kMbIconHand, "Settings/Ask/X", 7);
        ASSERT_EQ(m_kit.seen.size(), 1u) << c.name;
        EXPECT_EQ(m_kit.seen[0].owner, c.expected) << c.name;
        EXPECT_EQ(m_kit.seen[0].systemBox, c.systemBox) << c.name;
        // The top-most style belongs to the system box alone: with metrics present the flag must
        // be absent, even where the box has no owner, as in standby.
        EXPECT_EQ((m_kit.seen[0].style & kMbTopmost) != 0, c.systemBox) << c.name;
        EXPECT_EQ(m_kit.seen[0].key, "Settings/Ask/X") << c.name;
        EXPECT_EQ(m_kit.seen[0].keyLabelId, 1618) << c.name;
        EXPECT_EQ(m_kit.seen[0].dialogId, 7) << c.name;
    }
}

TEST_F(ModalManagerTest, TopmostFramesStepBackForTheBoxAndReturn) {
    HWND owner = Frame({0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
    SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND report = Frame({400, 0, 600, 300});
    SetWindowPos(report, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND info = Frame({600, 0, 800, 300});
    SetWindowPos(info, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_host.cards = {{info, 'I'}, {report, 'R'}};
    // The leading letter matches the card tagged 'R', so `report` is the one card expected to be
    // activated at the end, although `info` comes first in the list.
    m_host.focus = "R3";
    // Gives the card a known owner to return to: it has to be `owner` while the box is up and null
    // again afterwards.
    m_host.owners[report] = nullptr;
    // Reads the style from the window itself, so the checks see the real state and not the
    // manager's own account of it.
    auto topmost = [](HWND w) { return (GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    bool innerRan = false;
    m_kit.during = [&] {
        // The inner box goes through the same kit and calls this callback again; without the guard
        // each box would open another one without end.
        if (innerRan) return;
        innerRan = true;
        EXPECT_FALSE(topmost(owner));
        EXPECT_FALSE(topmost(report));
        EXPECT_FALSE(topmost(info));
        EXPECT_EQ(m_host.owners[report], owner);
        EXPECT_EQ(m_manager.Nesting(), 1);
        // A box from inside the box takes the simple path: nothing moves twice.
        m_manager.ShowMessageBox(owner, "inner", "", kMbOk);
        EXPECT_EQ(m_manager.Nesting(), 1);
    };
    m_manager.ShowMessageBox(owner, "outer", "", kMbOk);
    EXPECT_EQ(m_kit.seen.size(), 2u);
    EXPECT_TRUE(topmost(owner));
    EXPECT_TRUE(topmost(report));
    EXPECT_TRUE(topmost(info));
    EXPECT_EQ(m_host.owners[report], nullptr);
    // Only the card frame that the focus names is activated.
    EXPECT_EQ(m_host.activated, std::vector<HWND>{report});
    EXPECT_EQ(m_manager.Nesting(), 0);
}

TEST_F(ModalManagerTest, MinimisedOwnerIsRestoredFirst) {
    HWND owner = Frame();
    m_host.minimized.insert(owner);
    // The check has to sit in the callback: after the box has closed, it could no longer tell
    // whether the owner was restored before or after showing it.
    m_kit.during = [&] { EXPECT_EQ(m_host.minimized.count(owner), 0u); };
    m_manager.ShowMessageBox(owner, "t", "", kMbOk);
    ASSERT_EQ(m_kit.seen.size(), 1u);
}

TEST_F(ModalManagerTest, NestedDialogsEndInReverseOrderAndUncoverTheFrames) {
    HWND frameA = Frame({0, 0, 300, 300});
    HWND frameB = Frame({300, 0, 600, 300});
    HWND plain = Frame({600, 0, 900, 300});  // no overlay: disabled instead
    m_host.frames = {frameA, frameB};
    m_host.activeFrame = frameA;
    std::vector<std::string> trace;
    // Callbacks reach the dialogs through pointers that are filled in later, because `inner` is
    // built before `outer` exists. They are set by the time a callback runs, since that takes a
    // running loop.
    CTestDialog* outerPtr = nullptr;
    CTestDialog* innerPtr = nullptr;
    CTestDialog inner(11, [&] {
        trace.push_back("inner up");
        EXPECT_EQ(CModalManager::ModalDepth(), 2);
        // The outer dialog, behind the inner one, is disabled meanwhile.
        EXPECT_FALSE(IsWindowEnabled(outerPtr->Window()));
        EXPECT_EQ(m_manager.GetTopModalDialog(), innerPtr);
        // Only marks the inner dialog as ended. Its loop returns once this callback is done, and
        // RunModalDialog in the outer callback then yields 1.
        m_manager.EndTopModalDialog(kIdOk);
    });
    innerPtr = &inner;
    CTestDialog outer(10, [&] {
        trace.push_back("outer up");
        EXPECT_TRUE(m_host.IsCovered(frameA));
        EXPECT_TRUE(m_host.IsCovered(frameB));
        EXPECT_FALSE(IsWindowEnabled(plain));
        // This call blocks until the inner dialog has ended, so "inner up" enters the trace before
        // "inner 1", and the checks below it see the state after the inner level was undone.
        trace.push_back("inner " + std::to_string(m_manager.RunModalDialog(inner, nullptr)));
        // Back in the outer loop: the outer dialog is its stack's newest again.
        EXPECT_EQ(m_manager.NewestModalWindow(), outerPtr->Window());
        EXPECT_TRUE(IsWindowEnabled(outerPtr->Window()));
        outerPtr->EndDialog(kIdCancel);
    });
    outerPtr = &outer;
    trace.push_back("outer " + std::to_string(m_manager.RunModalDialog(outer, plain)));
    // The numbers are the dialog results: kIdOk is 1 and kIdCancel is 2.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer up", "inner up", "inner 1", "outer 2"}));
    EXPECT_EQ(CModalManager::ModalDepth(), 0);
    EXPECT_EQ(m_manager.ModalStackSize(), 0u);
    EXPECT_FALSE(m_host.IsCovered(frameA));
    EXPECT_FALSE(m_host.IsCovered(frameB));
    EXPECT_TRUE(IsWindowEnabled(plain));
    // Opened and closed notices of both dialog ids, in nesting order.
    EXPECT_EQ(m_host.notices, (std::vector<int>{10, 11, -1011, -1010}));
    EXPECT_EQ(GetActiveWindow(), frameA);
}

TEST_F(ModalManagerTest, AModalCoverWithoutAWindowCoversTheFramesOnlyAtItsOwnLevel) {
    HWND frameA = Frame({0, 0, 300, 300});
    HWND frameB = Frame({300, 0, 600, 300});
    m_host.frames = {frameA, frameB};
    m_host.activeFrame = frameB;
    // Activates the other frame on purpose: finding frameB active at the end then shows that the
    // manager went by the host's active frame and didn't just leave the activation alone.
    SetActiveWindow(frameA);

    // Alone: the frames are covered while it lasts, and the active frame comes back.
    m_manager.BeginModalCover();
    EXPECT_EQ(CModalManager::ModalDepth(), 1);
    EXPECT_TRUE(m_host.IsCovered(frameA));
    EXPECT_TRUE(m_host.IsCovered(frameB));
    m_manager.BeginModalCover();  // nested sends change nothing more
    m_manager.EndModalCover();
    EXPECT_TRUE(m_host.IsCovered(frameA)) << "the outer level still holds";
    m_manager.EndModalCover();
    EXPECT_EQ(CModalManager::ModalDepth(), 0);
    EXPECT_FALSE(m_host.IsCovered(frameA));
    EXPECT_FALSE(m_host.IsCovered(frameB));
    EXPECT_EQ(GetActiveWindow(), frameB);
    // If this surplus call took the depth to -1, the next dialog would open at level 0 and the
    // frames would not be covered for it.
    m_manager.EndModalCover();  // unbalanced: the depth stays at 0
    EXPECT_EQ(CModalManager::ModalDepth(), 0);

    // Inside a dialog: the dialog's level keeps the frames covered; only the
    // notification panels are laid out again.
    CTestDialog dialog(20, [&] {
        // The count is compared with its value at this point because opening the dialog may have
        // laid out the panels already; the begin and end pair together must add exactly two.
        const int layoutsBefore = m_host.layouts;
        m_manager.BeginModalCover();
        m_manager.EndModalCover();
        EXPECT_TRUE(m_host.IsCovered(frameA));
        EXPECT_EQ(CModalManager::ModalDepth(), 1);
        EXPECT_EQ(m_host.layouts, layoutsBefore + 2);
        m_manager.EndTopModalDialog(kIdOk);
    });
    EXPECT_EQ(m_manager.RunModalDialog(dialog, nullptr), kIdOk);
    EXPECT_FALSE(m_host.IsCovered(frameA));
}

TEST_F(ModalManagerTest, CloseAllClosesTheNewestFirstAndWorkersWait) {
    std::vector<int> closed;
    CTestDialog* a = nullptr;
    CTestDialog* b = nullptr;
    CTestDialog second(21, [&] {
        EXPECT_EQ(m_manager.GetTopModalDialog(), b);
        m_manager.CloseAllModalDialogs();
        // Packs both counters into one number: 11 means one close request for the newer dialog
        // (tens) and one for the older (units), while 20 or 10 would show a double or a missed
        // request.
        closed.push_back(b->closeRequests * 10 + a->closeRequests);
        // The list is empty at once, although both loops are still on the call stack and return
        // only after this callback does.
        EXPECT_EQ(m_manager.GetTopModalDialog(), nullptr);
    });
    CTestDialog first(20, [&] { m_manager.RunModalDialog(second, nullptr); });
    a = &first;
    b = &second;
    EXPECT_EQ(m_manager.RunModalDialog(first, nullptr), kIdCancel);
    EXPECT_EQ(closed, std::vector<int>{11});
    // With no dialog open there is nothing to end, and the call reports that with false.
    EXPECT_FALSE(m_manager.EndTopModalDialog(kIdOk));

    // A worker's dialog runs on the user-interface thread.
    CTestDialog fromWorker(30, [&] { m_manager.EndTopModalDialog(kIdOk); });
    std::atomic<bool> done{false};
    int result = 0;
    // The dialog's window was created on the test thread, so the message that starts its callback
    // lands in that thread's queue. A loop run on the worker would never receive it, which is why
    // the request has to be handed over.
    std::thread worker([&] {
        result = m_manager.RunModalDialog(fromWorker, nullptr);
        done = true;
        PostMessage(m_host.messageWindow, WM_NULL, 0, 0);
    });
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(result, kIdOk);
}

}  // namespace

namespace {
// A box of the caller's own kind: its answer when the kit made and ran it;
// the caller's "closed" answer when it could not be made (the kit's Cancel
// would be one of the box's own answers) or nothing makes it.
TEST_F(ModalManagerTest, AnOwnBoxAnswersForItselfOrClosedWhenNoneWasMade) {
    m_manager.SetUiThread(std::this_thread::get_id());
    const HWND owner = Frame();
    // Differs from both the kit's answer (3) and its Cancel (2), so each result tells which path
    // was taken.
    constexpr int kClosed = 4;
    m_kit.answer = 3;
    bool make = true;
    auto build = [&make](IToolbarMetrics* metrics, HWND) -> std::unique_ptr<CTQMessageBox> {
        return make ? std::make_unique<CTQMessageBox>(metrics) : nullptr;
    };
    EXPECT_EQ(m_manager.ShowOwnBox(owner, "a.png already exists.", "Warning", build, kClosed), 3);
    ASSERT_EQ(m_kit.seen.size(), 1u);
    EXPECT_EQ(m_kit.seen[0].text, "a.png already exists.");
    EXPECT_EQ(m_kit.seen[0].caption, "Warning");
    make = false;
    // The kit records this request, fails to build and returns 2, and the manager turns that into
    // kClosed. The empty builder in the next call is answered without reaching the kit, hence two
    // recorded boxes after three calls.
    EXPECT_EQ(m_manager.ShowOwnBox(owner, "b.png already exists.", "Warning", build, kClosed), kClosed);
    EXPECT_EQ(m_manager.ShowOwnBox(owner, "c.png already exists.", "Warning", {}, kClosed), kClosed);
    EXPECT_EQ(m_kit.seen.size(), 2u) << "nothing to make: no box";
}

TEST_F(ModalManagerTest, StringTableBoxesAndFatalError) {
    m_manager.MessageBoxByIdsEx(nullptr, 40362, 40003, kMbOk, {}, -1);
    ASSERT_EQ(m_kit.seen.size(), 1u);
    EXPECT_EQ(m_kit.seen[0].text, "No image selected");
    EXPECT_EQ(m_kit.seen[0].caption, "Warning");
    EXPECT_EQ(m_kit.seen[0].dialogId, 40003);  // the caption's id reaches the client
    // Without a caption id there is nothing to stand in for the missing dialog id, so -1 goes
    // through unchanged; with caption 40003 above, that id took its place.
    m_manager.MessageBoxByIdsEx(nullptr, 40362, 0, kMbOk, {}, -1);
    EXPECT_EQ(m_kit.seen[1].dialogId, -1);
    m_manager.ShowNoAnnotationSelected();
    EXPECT_EQ(m_kit.seen[2].text, "No annotation selected");
    EXPECT_EQ(m_kit.seen[2].style & kMbIconHand, kMbIconHand);
    m_manager.FatalError("disk gone");
    EXPECT_EQ(m_kit.seen[3].caption, "Fatal error");
    MSG m;
    // GetMessage returns 0 only for WM_QUIT, whose wParam holds the exit code, so this shows that
    // the fatal error asked the thread to quit. It also takes the message off the queue, where it
    // would end a later loop on this thread.
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(static_cast<int>(m.wParam), -1);
}
}  // namespace

namespace {
// A dialog that notes how it was closed from outside; as a plug-in's dialog
// it may lack the plug-in's cancel entry.
class CNotingDialog : public CTestDialog {
public:
    CNotingDialog(int id, std::vector<std::string>& log, std::string name, std::function<void()> inside,
                  bool cancellable = true)
        : CTestDialog(id, std::move(inside)), m_log(log), m_name(std::move(name)), m_cancellable(cancellable) {}
    void RequestClose() override {
        m_log.push_back(m_name + " close");
        CTestDialog::RequestClose();
    }
    // Returning false tells the manager that there was no cancel entry to call, and the dialog
    // stays open. The attempt is logged first, so a refused cancel shows up as well.
    bool RequestCancel() override {
        m_log.push_back(m_name + " cancel");
        if (!m_cancellable) return false;
        EndDialog(kIdCancel);
        return true;
    }

private:
    // A reference to the test's own list, shared by several dialogs so that their entries fall
    // into one order; the list has to be declared before the dialogs to outlive them.
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_cancellable;
};

TEST_F(ModalManagerTest, CloseAllCancelsAPluginsDialogThroughItsEntryNewestFirst) {
    // Two own dialogs around a plug-in's: each closes its own way, newest first.
    std::vector<std::string> log;
    CNotingDialog inner(22, log, "inner", [&] { m_manager.CloseAllModalDialogs(); });
    CNotingDialog plugin(21, log, "plugin", [&] { log.push_back("inner " + std::to_string(m_manager.RunModalDialog(inner, nullptr))); });
    CNotingDialog outer(20, log, "outer", [&] {
        // The third argument marks the dialog as a plug-in's, so closing it from outside goes
        // through RequestCancel instead of RequestClose.
        log.push_back("plugin " + std::to_string(m_manager.RunModalDialog(plugin, nullptr, "qvtest")));
    });
    EXPECT_EQ(m_manager.RunModalDialog(outer, nullptr), kIdCancel);
    // All three requests come from the single call in the innermost callback. Only then do the
    // loops unwind, which puts "inner 2" and "plugin 2" after "outer close".
    EXPECT_EQ(log, (std::vector<std::string>{"inner close", "plugin cancel", "outer close", "inner 2", "plugin 2"}));
    EXPECT_EQ(m_manager.GetTopModalDialog(), nullptr);

    // A plug-in without a cancel entry keeps its dialog open, off the list,
    // until it ends it itself.
    log.clear();
    CNotingDialog* stubborn = nullptr;
    CNotingDialog kept(23, log, "kept", [&] {
        m_manager.CloseAllModalDialogs();
        log.push_back(m_manager.GetTopModalDialog() == nullptr ? "unlisted" : "listed");
        // The manager no longer lists this dialog, so it has to be ended directly; otherwise its
        // loop would go on and RunModalDialog would not return.
        stubborn->EndDialog(kIdOk);
    }, false);
    stubborn = &kept;
    EXPECT_EQ(m_manager.RunModalDialog(kept, nullptr, "qvtest"), kIdOk);
    EXPECT_EQ(log, (std::vector<std::string>{"kept cancel", "unlisted"}));

    // Closing a frame's dialogs cancels every plug-in dialog, whatever its frame.
    log.clear();
    // The address of a local variable serves as a handle that belongs to no frame here, so the
    // cancel can't come from a matching owner.
    CNotingDialog framed(24, log, "framed", [&] { m_manager.CloseModalDialogsOfFrame(reinterpret_cast<HWND>(&log)); });
    EXPECT_EQ(m_manager.RunModalDialog(framed, nullptr, "qvtest"), kIdCancel);
    EXPECT_EQ(log, std::vector<std::string>{"framed cancel"});
}

// A dialog that belongs to a window of a frame (the frame itself or a
// window inside it).
class COwnedDialog final : public CNotingDialog {
public:
    COwnedDialog(int id, std::vector<std::string>& log, std::string name, HWND owner, std::function<void()> inside)
        : CNotingDialog(id, log, std::move(name), std::move(inside)), m_owner(owner) {}
    // May return a child window as well as a frame, so the manager can't simply compare it with
    // the frame that is closing; it has to find the frame the window sits in.
    HWND ParentFrame() override { return m_owner; }

private:
    HWND m_owner;
};

TEST_F(ModalManagerTest, AFramesDialogsCloseWithItAndTheOtherFramesDialogsStay) {
    HWND going = Frame(), staying = Frame({400, 0, 700, 200});
    m_handlers.push_back(std::make_unique<CHandler>());
    // Created as a child of `going`, it is destroyed together with that frame and needs no entry
    // in m_windows.
    HWND inside = MakeWindow(m_handlers.back().get(), WS_CHILD | WS_VISIBLE, {10, 10, 60, 40}, going);
    std::vector<std::string> log;
    COwnedDialog* kept = nullptr;
    COwnedDialog ofChild(32, log, "of its panel", inside, [&] {
        m_manager.CloseModalDialogsOfFrame(going);
        log.push_back(m_manager.GetTopModalDialog() == kept ? "the other frame's on top" : "another on top");
    });
    COwnedDialog ofFrame(31, log, "of the frame", going,
                         [&] { log.push_back("panel's " + std::to_string(m_manager.RunModalDialog(ofChild, inside))); });
    COwnedDialog other(30, log, "of the other frame", staying, [&] {
        log.push_back("frame's " + std::to_string(m_manager.RunModalDialog(ofFrame, going)));
        // Reached after both dialogs of the closing frame have returned. This one was left
        // running, so the test has to end it, and the kIdOk result shows that nobody cancelled it
        // before.
        kept->EndDialog(kIdOk);
    });
    kept = &other;
    EXPECT_EQ(m_manager.RunModalDialog(other, staying), kIdOk);
    // Here the requests go from the older dialog to the newer one, the reverse of closing all
    // dialogs. The results still come back from the inside out, because the panel's loop is nested
    // in the frame dialog's.
    EXPECT_EQ(log, (std::vector<std::string>{"of the frame close", "of its panel close", "the other frame's on top",
                                             "panel's 2", "frame's 2"}));
    EXPECT_EQ(ofFrame.closeRequests, 1);
    EXPECT_EQ(ofChild.closeRequests, 1);
    EXPECT_EQ(other.closeRequests, 0);
    EXPECT_EQ(m_manager.GetTopModalDialog(), nullptr);
}
}  // namespace
