/*
 * Drives a CAppMessageLoop with injected keys and wheel turns and checks who gets each message: a
 * shortcut, a dialog, a panel, a plug-in or the window with the focus. The fixture puts input into
 * the queue and Pump feeds it through the loop until nothing waits. The fake host records what the
 * loop asks of it, and the handler of the test window logs the key presses that got through, so
 * most tests compare these two records. Keys stay down until a test releases them, and several
 * tests carry a held modifier from one step into the next.
 */
#include "app/shell/AppMessageLoop.h"

#include <gtest/gtest.h>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/platform/TestWindows.h"

using namespace qvtest;

namespace {

// Stands in for the application. The public fields steer its answers, and the counters and vectors
// keep what it was asked, in call order.
struct CFakeLoopHost : IAppLoopHost {
    int AppState() override { return state; }
    bool FrameworkIdle(long) override { return ++frameworkIdles, false; }
    void PluginsIdle() override { ++pluginIdles; }
    bool HandleShortcutKey(uint32_t value) override {
        shortcuts.push_back(value);
        // The value is logged before the answer is known, so shortcuts also holds the values that
        // were refused.
        return value == takenShortcut;
    }
    bool EndLastModalDialog(int result) override { return dialogEnds.push_back(result), true; }
    bool PluginTakesKey(HWND focus, uint32_t key, bool, bool, bool) override {
        // The null check matters: pluginWindow is null by default and would otherwise equal a
        // missing focus.
        return focus && focus == pluginWindow && key == pluginKey;
    }
    std::vector<HWND> MainFrames() override { return frames; }
    bool ImagePanelAt(POINT, bool& active) override {
        active = panelActive;
        return panelUnder;
    }
    void ActivateImagePanelAt(POINT) override { panelActive = true, ++activations; }
    bool IsThumbnailPanel(HWND w) override { return w == thumbnail; }
    // Packs position and turn into one number: client x 30 with a turn of -120 is stored as 29880.
    // The y coordinate is dropped.
    void ThumbnailWheel(HWND, POINT client, int delta) override { wheels.push_back({client.x * 1000 + delta}); }
    bool DialogMessage(HWND dialog, MSG&) override { return dialogs.push_back(dialog), true; }
    // Appends the number of messages the window had received so far, which shows whether the
    // command ran before or after a dispatch.
    void ExecuteDdeCommand(std::string command) override { dde.push_back(command + "@" + std::to_string(dispatched)); }
    void KillDdeRetryTimer() override { ++timerKills; }

    int state = 0, frameworkIdles = 0, pluginIdles = 0, activations = 0, timerKills = 0, dispatched = 0;
    uint32_t takenShortcut = 0x30074;  // Ctrl+Shift+F5
    bool panelUnder = false, panelActive = false;
    HWND thumbnail = nullptr, pluginWindow = nullptr;
    uint32_t pluginKey = 0;
    std::vector<uint32_t> shortcuts;
    std::vector<int> dialogEnds, wheels;
    std::vector<HWND> frames, dialogs;
    std::vector<std::string> dde;
};

// Deletes itself in OnRelease, so it has to come from new and must be run at most once. The
// counter is held by reference and has to outlive it.
class CCountingCallback : public IReleaseKeyCallback {
public:
    explicit CCountingCallback(int& runs) : m_runs(runs) {}
    void OnRelease() override {
        ++m_runs;
        delete this;
    }

private:
    int& m_runs;
};

class AppMessageLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        m_handler.fn = [this](HWND, UINT msg, WPARAM w, LPARAM, LRESULT&) {
            if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) m_keysSeen.push_back(static_cast<uint32_t>(w));
            ++m_host.dispatched;
            return false;
        };
        m_window = MakeWindow(&m_handler, WS_POPUP | WS_VISIBLE, {100, 100, 400, 300});
        SetActiveWindow(m_window);
        SetFocus(m_window);
        // Start-up messages are used up before the test begins. Only the key log is cleared:
        // m_host.dispatched may already be above zero, so tests compare it with a value read
        // earlier.
        Drain();
        m_keysSeen.clear();
    }
    void TearDown() override {
        ResetInput();
        // Handlers of child windows were locals of the test body: every
        // window is detached before any message is dispatched.
        m_windows.push_back(m_window);
        DestroyTestWindows(m_windows);
    }
    // Runs the loop's pump step for everything queued.
    void Pump() {
        // The peek leaves the message in the queue, since PumpMessage has to fetch it itself. A
        // failed ASSERT_TRUE leaves only Pump, and the test body goes on.
        MSG peek;
        while (PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE)) ASSERT_TRUE(m_loop.PumpMessage());
    }
    void Key(UINT vk, bool down) { InjectKey(vk, down); }

    CFakeLoopHost m_host;
    // Members are built in the order of declaration, so m_host has to stay above the loop that is
    // given it.
    CAppMessageLoop m_loop{m_host};
    CHandler m_handler;
    HWND m_window = nullptr;
    std::vector<HWND> m_windows;
    std::vector<uint32_t> m_keysSeen;
};

// A shortcut value is the virtual key plus 0x20000 for Ctrl and 0x10000 for Shift: F5 (0x74) with
// both held is 0x30074. Four presses give four values, so releases are not offered. K comes after
// both modifiers are up and is therefore plain.
TEST_F(AppMessageLoopTest, ShortcutValuesCarryTheModifiers) {
    Key(VK_CONTROL, true);
    Key(VK_SHIFT, true);
    Key(VK_F5, true);
    Key(VK_F5, false);
    Key(VK_SHIFT, false);
    Key(VK_CONTROL, false);
    Key('K', true);
    Key('K', false);
    Pump();
    // The modifiers themselves are key 0; the taken F5 never reaches the window.
    EXPECT_EQ(m_host.shortcuts, (std::vector<uint32_t>{0x20000, 0x30000, 0x30074, 'K'}));
    EXPECT_EQ(m_keysSeen, (std::vector<uint32_t>{VK_CONTROL, VK_SHIFT, 'K'}));
}

TEST_F(AppMessageLoopTest, AutoRepeatsOfFunctionKeysAndCtrlLettersAreSwallowed) {
    struct {
        std::vector<UINT> held;
        UINT key;
        int seen;  // presses of `key` that reach the window, of three
    } cases[] = {{{}, 0x71u /* F2 */, 1}, {{}, 'A', 3}, {{VK_CONTROL}, 'A', 1}, {{}, 0x61 /* Num 1 */, 3}, {{}, VK_LEFT, 3}};
    // No key pressed below yields the value 0, so the host refuses every shortcut and a missing
    // press can only be a swallowed repeat.
    m_host.takenShortcut = 0;
    for (const auto& c : cases) {
        m_keysSeen.clear();
        for (UINT h : c.held) Key(h, true);
        // Three presses without a release between them act as one press and two auto-repeats. A
        // count of 1 means that both repeats were dropped.
        for (int i = 0; i < 3; ++i) Key(c.key, true);
        Key(c.key, false);
        // Released before the next case, which would otherwise run with Ctrl still down.
        for (UINT h : c.held) Key(h, false);
        Pump();
        EXPECT_EQ(std::count(m_keysSeen.begin(), m_keysSeen.end(), c.key), c.seen) << c.key;
    }
}

TEST_F(AppMessageLoopTest, KeyCaptureForTheBindingDialog) {
    m_loop.StartKeyCapture();
    Key(VK_SHIFT, true);  // alone: swallowed, capture goes on
    Key(VK_INSERT, true);  // no name: swallowed too
    Key(VK_INSERT, false);
    Pump();
    EXPECT_TRUE(m_loop.IsCapturingKey());
    EXPECT_TRUE(m_host.dialogEnds.empty());
    // Shift is still held from the first part, so the captured combination is Ctrl+Shift+F5
    // although only Ctrl is added here.
    Key(VK_CONTROL, true);
    Key(VK_F5, true);
    Pump();
    EXPECT_FALSE(m_loop.IsCapturingKey());
    EXPECT_EQ(m_loop.CapturedKey().key, 0x74u);
    EXPECT_TRUE(m_loop.CapturedKey().ctrl);
    EXPECT_FALSE(m_loop.CapturedKey().alt);
    EXPECT_TRUE(m_loop.CapturedKey().shift);
    EXPECT_EQ(m_host.dialogEnds, std::vector<int>{1});
    EXPECT_TRUE(m_host.shortcuts.empty());  // nothing ran meanwhile
    // Lets go of all three keys after the capture has ended, so that the next one starts without
    // modifiers.
    Key(VK_F5, false);
    Key(VK_CONTROL, false);
    Key(VK_SHIFT, false);
    Pump();

    m_loop.StartKeyCapture();
    // Escape ends the dialog with the same result 1 as a real key. Only the captured key 0 tells
    // the two apart.
    Key(VK_ESCAPE, true);
    Pump();
    EXPECT_FALSE(m_loop.IsCapturingKey());
    EXPECT_EQ(m_loop.CapturedKey().key, 0u);
    EXPECT_EQ(m_host.dialogEnds, (std::vector<int>{1, 1}));
}

TEST_F(AppMessageLoopTest, ModifierReleasesRunTheirCallbacksOnce) {
    int shiftRuns = 0, altRuns = 0;
    // The first flag ties a callback to Shift, the last one to Alt.
    m_loop.AddReleaseKeyCallback(new CCountingCallback(shiftRuns), true, false, false);
    m_loop.AddReleaseKeyCallback(new CCountingCallback(altRuns), false, false, true);
    Key(VK_MENU, true);
    Key(VK_MENU, false);
    Pump();
    EXPECT_EQ(altRuns, 1);
    EXPECT_EQ(shiftRuns, 0);  // releasing Alt leaves the Shift callback
    EXPECT_EQ(m_loop.ReleaseKeyCallbackCount(), 1u);
    // Two full presses, but one run: the loop drops the callback once it has run. Keeping it would
    // mean calling a deleted object on the second release.
    Key(VK_SHIFT, true);
    Key(VK_SHIFT, false);
    Key(VK_SHIFT, true);
    Key(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(shiftRuns, 1);
    EXPECT_EQ(m_loop.ReleaseKeyCallbackCount(), 0u);
}

TEST_F(AppMessageLoopTest, TabFollowsReadingOrderInSignInDialogs) {
    CHandler dialogHandler, childHandler;
    HWND dialog = MakeWindow(&dialogHandler, WS_POPUP | WS_VISIBLE, {500, 100, 900, 400});
    m_windows.push_back(dialog);
    SetWindowText(dialog, "Advanced Sign In  ");
    // Created out of reading order: the second row first, then the right
    // field of the first row, then its left one (2 pixels higher).
    HWND row2 = MakeWindow(&childHandler, WS_CHILD | WS_VISIBLE, {10, 60, 100, 80}, dialog);
    HWND right = MakeWindow(&childHandler, WS_CHILD | WS_VISIBLE, {120, 10, 200, 30}, dialog);
    HWND left = MakeWindow(&childHandler, WS_CHILD | WS_VISIBLE, {10, 8, 100, 28}, dialog);
    SetFocus(right);
    Key(VK_TAB, true);
    Pump();
    EXPECT_EQ(m_host.dialogs, std::vector<HWND>{dialog});
    std::vector<HWND> order;
    // Walks the children in sibling order, which the loop has rearranged. The tops 8 and 10 count
    // as one row, so the left edges 10 and 120 decide there, and the child at 60 comes last.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(c);
    EXPECT_EQ(order, (std::vector<HWND>{left, right, row2}));
    EXPECT_TRUE(m_host.shortcuts.empty());
    // Elsewhere Tab is an ordinary key.
    Key(VK_TAB, false);
    SetFocus(m_window);
    Key(VK_TAB, true);
    Pump();
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    EXPECT_EQ(m_host.shortcuts, std::vector<uint32_t>{VK_TAB});
}

// A plug-in window with the focus gets the keys its plug-in takes before
// the shortcuts would run a command with them; other keys, and the same
// key elsewhere, stay shortcuts.
TEST_F(AppMessageLoopTest, AKeyAPluginWindowTakesSkipsTheShortcuts) {
    CHandler pluginHandler;
    std::vector<uint32_t> pluginKeys;
    pluginHandler.fn = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT&) {
        if (msg == WM_KEYDOWN) pluginKeys.push_back(static_cast<uint32_t>(w));
        return false;
    };
    HWND plugin = MakeWindow(&pluginHandler, WS_CHILD | WS_VISIBLE, {10, 10, 200, 100}, m_window);
    m_host.pluginWindow = plugin;
    m_host.pluginKey = '7';
    // Both the plug-in and the shortcuts want "7", so the outcome shows who is asked first. With
    // the shortcuts first, the plug-in window would never see the key.
    m_host.takenShortcut = '7';  // "7" is a viewer shortcut too
    SetFocus(plugin);
    Key('7', true);
    Key('7', false);
    Key('8', true);
    Key('8', false);
    Pump();
    // "8" met the shortcuts, which did not take it, and went on to the window.
    EXPECT_EQ(pluginKeys, (std::vector<uint32_t>{'7', '8'}));
    EXPECT_EQ(m_host.shortcuts, std::vector<uint32_t>{'8'});
    SetFocus(m_window);
    Key('7', true);
    Key('7', false);
    Pump();
    EXPECT_EQ(m_host.shortcuts.back(), uint32_t{'7'});
    EXPECT_EQ(pluginKeys.size(), 2u);
}

TEST_F(AppMessageLoopTest, CopyAndPasteInTextSnippetSkipTheShortcuts) {
    CHandler snippetHandler, fieldHandler;
    HWND snippet = MakeWindow(&snippetHandler, WS_POPUP | WS_VISIBLE, {500, 100, 900, 400});
    m_windows.push_back(snippet);
    SetWindowText(snippet, "Text Snippet");
    std::vector<uint32_t> fieldKeys;
    fieldHandler.fn = [&](HWND, UINT msg, WPARAM w, LPARAM, LRESULT&) {
        if (msg == WM_KEYDOWN) fieldKeys.push_back(static_cast<uint32_t>(w));
        return false;
    };
    HWND field = MakeWindow(&fieldHandler, WS_CHILD | WS_VISIBLE, {10, 10, 200, 40}, snippet);
    SetFocus(field);
    m_host.takenShortcut = 0x20056;  // Ctrl+V would run a command elsewhere
    // Ctrl by itself is still offered to the shortcuts, as 0x20000, and goes on to the field when
    // refused. Only the V that follows skips them, though 0x20000 + 0x56 is exactly the value the
    // host would take.
    Key(VK_CONTROL, true);
    Key('V', true);
    Pump();
    EXPECT_EQ(m_host.shortcuts, std::vector<uint32_t>{0x20000});
    EXPECT_EQ(fieldKeys, (std::vector<uint32_t>{VK_CONTROL, 'V'}));
    Key('V', false);
    // Ctrl stays down while the focus moves, so the next V is Ctrl+V again and now meets the
    // shortcuts.
    SetFocus(m_window);
    Key('V', true);
    Pump();
    EXPECT_EQ(m_host.shortcuts.back(), 0x20056u);
    Key('V', false);
    Key(VK_CONTROL, false);
    Pump();
}

TEST_F(AppMessageLoopTest, FirstWheelTurnOnlyActivatesThePanel) {
    m_host.frames = {m_window};
    m_host.panelUnder = true;
    const POINT at{150, 150};
    // Hands the message straight to PreTranslateMessage without the queue; true means that the
    // turn was consumed. The cast to WORD keeps a negative turn inside the high word: -120 travels
    // as 0xFF88.
    auto turn = [&](int delta) {
        MSG m{};
        m.hwnd = m_window;
        m.message = WM_MOUSEWHEEL;
        m.wParam = MAKEWPARAM(0, static_cast<WORD>(delta));
        m.lParam = MAKEPOINTLPARAM(at.x, at.y);
        return m_loop.PreTranslateMessage(m);
    };
    // Activating sets panelActive in the fake, so the second turn finds an active panel and is let
    // through.
    EXPECT_TRUE(turn(120));
    EXPECT_EQ(m_host.activations, 1);
    EXPECT_FALSE(turn(120));  // the active panel gets the next one
    EXPECT_EQ(m_host.activations, 1);

    // A thumbnail panel takes the turn only while a document is shown, and
    // swallows it either way.
    m_host.panelUnder = false;
    CHandler childHandler;
    // The window starts at 100 and this child at 20 inside it, so its left edge is at screen x
    // 120. The turn at x 150 therefore arrives with client x 30.
    HWND thumbs = MakeWindow(&childHandler, WS_CHILD | WS_VISIBLE, {20, 20, 120, 120}, m_window);
    m_host.thumbnail = thumbs;
    m_host.state = 2;
    EXPECT_TRUE(turn(-120));
    EXPECT_TRUE(m_host.wheels.empty());
    m_host.state = 4;
    EXPECT_TRUE(turn(-120));
    EXPECT_EQ(m_host.wheels, std::vector<int>{30 * 1000 - 120});
    // Over a window that is no main frame nothing is routed.
    m_host.frames.clear();
    EXPECT_FALSE(turn(120));
}

TEST_F(AppMessageLoopTest, InjectedWheelTurnsActivateThenScroll) {
    m_host.frames = {m_window};
    m_host.panelUnder = true;
    int wheelsSeen = 0;
    m_handler.fn = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
        wheelsSeen += msg == WM_MOUSEWHEEL;
        return false;
    };
    // The wheel call carries no position, so the pointer has to be put over the window first.
    InjectMouseMove({150, 150});
    InjectMouseWheel(-120);
    Pump();
    EXPECT_EQ(m_host.activations, 1);
    EXPECT_EQ(wheelsSeen, 0);  // the activating turn goes no further
    InjectMouseWheel(-120);
    Pump();
    EXPECT_EQ(m_host.activations, 1);
    EXPECT_EQ(wheelsSeen, 1);
}

TEST_F(AppMessageLoopTest, IdleAndThePostponedDdeCommand) {
    // In these states neither the framework nor the plug-ins get idle time; in state 4 each gets
    // it once.
    for (int state : {1, 2, 3}) {
        m_host.state = state;
        EXPECT_FALSE(m_loop.OnIdle(0));
    }
    EXPECT_EQ(m_host.frameworkIdles + m_host.pluginIdles, 0);
    m_host.state = 4;
    EXPECT_FALSE(m_loop.OnIdle(0));
    EXPECT_EQ(m_host.frameworkIdles, 1);
    EXPECT_EQ(m_host.pluginIdles, 1);

    m_loop.SetPendingDdeCommand("[Open(\"a.qvs\")]");
    // Pump calls the loop only while something is queued, so without this message the pending
    // command would not run.
    PostMessage(m_window, WM_APP + 1, 0, 0);
    const int before = m_host.dispatched;
    Pump();
    // Run before the waiting message was dispatched; the slot is empty after.
    EXPECT_EQ(m_host.dde, std::vector<std::string>{"[Open(\"a.qvs\")]@" + std::to_string(before)});
    EXPECT_EQ(m_host.timerKills, 1);
    EXPECT_FALSE(m_loop.HasPendingDdeCommand());
}

// A top more than 3 pixels higher wins; otherwise the smaller left edge does. Tops 10 and 13 share
// a row, so left 0 goes before left 50, while tops 10 and 14 do not. Equal rectangles give false.
TEST(AppMessageLoop, ReadingOrderComparison) {
    struct {
        RECT a, b;
        bool aFirst;
    } cases[] = {{{50, 10, 60, 20}, {0, 14, 10, 24}, true},  // 4 pixels higher: an earlier row
                 {{50, 10, 60, 20}, {0, 13, 10, 23}, false},  // within 3: left first
                 {{0, 13, 10, 23}, {50, 10, 60, 20}, true},
                 {{0, 0, 1, 1}, {0, 0, 1, 1}, false}};
    for (const auto& c : cases) EXPECT_EQ(CAppMessageLoop::CompareChildReadingOrder(c.a, c.b), c.aFirst);
}

}  // namespace
