/*
 * Gives the application first say over each queued message, before normal dispatch. Run and
 * PumpMessage run a postponed DDE command and pass the message to PreTranslateMessage, which tries
 * its steps in a fixed order and stops at the first one that claims it; key presses and wheel
 * turns branch off into OnKeyDown and OnWheel. A result of true means the message must not be
 * dispatched. The capture state, the postponed command and the release callbacks are shared by
 * these steps without a lock, so the code relies on a single thread using the object.
 */
#include "app/shell/AppMessageLoop.h"

#include <algorithm>
#include <utility>

#include "commands/Shortcut.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace {

// Answers of OnKeyDown: kHandled ends the message, kPassOn sends it to dispatch past the remaining
// pre-translation steps, kGoOn lets those steps look at it.
constexpr int kHandled = 1, kPassOn = 0, kGoOn = -1;
constexpr int IDOK_RESULT = 1;

// GetKeyState returns a short whose high bit is set while the key is down, so a held key reads as
// negative.
bool IsHeld(int vk) { return GetKeyState(vk) < 0; }

bool IsButtonPress(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK ||
           msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}

std::string TrimmedRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

}  // namespace

int CAppMessageLoop::Run() {
    // The platform's loop; the postponed DDE command runs before each
    // message is handled.
    return RunMessageLoop([this](long count) { return OnIdle(count); },
                          [this](MSG& msg) {
                              RunPendingDde();
                              return PreTranslateMessage(msg);
                          });
}

void CAppMessageLoop::RunPendingDde() {
    if (!m_pendingDde) return;
    // Stopped before the command runs, because ExecuteDdeCommand may start the timer anew; killing
    // it afterwards would cancel that retry.
    m_host.KillDdeRetryTimer();
    // The slot is empty while it runs: the command may postpone itself again.
    std::unique_ptr<std::string> command = std::move(m_pendingDde);
    m_host.ExecuteDdeCommand(std::move(*command));
}

bool CAppMessageLoop::PumpMessage() {
    RunPendingDde();
    MSG msg;
    // GetMessage returns 0 for WM_QUIT and -1 on an error; both end the pump.
    if (GetMessage(&msg, nullptr, 0, 0) <= 0) return false;
    if (!PreTranslateMessage(msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

bool CAppMessageLoop::OnIdle(long count) {
    const int state = m_host.AppState();
    if (state >= 1 && state <= 3) return false;  // a document is being opened
    // Plug-ins wait for their turn until the framework reports no more idle work.
    if (m_host.FrameworkIdle(count)) return true;
    m_host.PluginsIdle();
    return false;
}

void CAppMessageLoop::StartKeyCapture() {
    // Clears the previous result, so a capture that ends without a key leaves key 0.
    m_captured = SCapturedKey();
    m_capturing = true;
}

void CAppMessageLoop::AddReleaseKeyCallback(IReleaseKeyCallback* callback, bool onShift, bool onCtrl, bool onAlt) {
    if (callback) m_releaseCallbacks.push_back({callback, onShift, onCtrl, onAlt});
}

bool CAppMessageLoop::CompareChildReadingOrder(const RECT& a, const RECT& b) {
    const int dy = a.top - b.top;
    // Tops up to 3 pixels apart count as one row: 100 and 103 are ordered by left edge, 100 and
    // 104 by top.
    if (dy > 3 || dy < -3) return a.top < b.top;
    return a.left < b.left;
}

bool CAppMessageLoop::PreTranslateMessage(MSG& msg) {
    // 1. Mouse presses.
    if (IsButtonPress(msg.message)) {
        m_host.ClearMouseInWebView();
        if (m_host.NotificationHold()) {
            // While notifications hold the windows, the clicked window's root owner comes forward
            // and the other main frames line up behind it, without being moved, resized or
            // activated.
            HWND root = GetAncestor(msg.hwnd, GA_ROOTOWNER);
            if (root) {
                SetForegroundWindow(root);
                for (HWND frame : m_host.MainFrames())
                    if (frame != root) SetWindowPos(frame, root, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
        }
    }
    // 2. Modifier releases.
    if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) &&
        (msg.wParam == VK_SHIFT || msg.wParam == VK_CONTROL || msg.wParam == VK_MENU)) {
        std::vector<IReleaseKeyCallback*> due;
        auto keep = std::remove_if(m_releaseCallbacks.begin(), m_releaseCallbacks.end(), [&](const SReleaseEntry& e) {
            // Only the key just released counts: an entry waiting for both Shift and Ctrl is due
            // on whichever goes up first.
            const bool waits = (msg.wParam == VK_SHIFT && e.shift) || (msg.wParam == VK_CONTROL && e.ctrl) ||
                               (msg.wParam == VK_MENU && e.alt);
            if (waits) due.push_back(e.callback);
            return waits;
        });
        m_releaseCallbacks.erase(keep, m_releaseCallbacks.end());
        // Run after the list is settled: a release action may register anew.
        for (IReleaseKeyCallback* callback : due) callback->OnRelease();
    }
    // 3. Key presses.
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        const int r = OnKeyDown(msg);
        if (r != kGoOn) return r == kHandled;
    }
    // 4. Wheel turns, while nobody holds the mouse.
    if (msg.message == WM_MOUSEWHEEL && GetCapture() == nullptr) {
        if (OnWheel(msg)) return true;
    }
    // 5. Plug-ins.
    if (m_host.PluginsPreTranslate(msg)) return true;
    // 6. Auto-repeated keys that nothing took.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && (msg.lParam & (LPARAM{1} << 30))) {
        // Bit 30 of lParam tells that the key was already down. Repeats of F1 to F24 are dropped,
        // as are digits, letters and numeric pad keys with Alt (bit 29) or Ctrl held; a plain held
        // letter still repeats as text.
        const WPARAM vk = msg.wParam;
        if (vk >= 0x70 && vk <= 0x87) return true;
        const bool typing = (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6F);
        if (typing && ((msg.lParam & (LPARAM{1} << 29)) || IsHeld(VK_CONTROL))) return true;
    }
    // 7-8. The framework, then the master frame.
    if (m_host.FrameworkPreTranslate(msg)) return true;
    return m_host.MasterFramePreTranslate(msg);
}

int CAppMessageLoop::OnKeyDown(MSG& msg) {
    const bool ctrl = IsHeld(VK_CONTROL), alt = IsHeld(VK_MENU), shift = IsHeld(VK_SHIFT);
    uint32_t key = static_cast<uint32_t>(msg.wParam);
    // A modifier pressed alone counts as key 0 and leaves only its flag: Ctrl by itself gives
    // 0x20000 below and is not offered to the plug-ins.
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) key = 0;

    if (m_capturing) {
        if (!GetKeyName(key)) return kHandled;  // unnamed keys are swallowed; capture goes on
        m_capturing = false;
        // Escape ends the dialog with the same OK result, so the key left at 0 is what tells it
        // apart.
        if (key != VK_ESCAPE) m_captured = {key, ctrl, alt, shift};
        m_host.EndLastModalDialog(IDOK_RESULT);
        return kHandled;
    }
    if (key == VK_TAB) {
        HWND root = msg.hwnd;
        while (HWND parent = GetParent(root)) root = parent;
        const std::string title = TrimmedRight(GetWindowTextString(root));
        if (title == "Advanced Sign In" || title == "Microphone Settings" || title == "Dictionary") {
            // The stacking order has to be settled before DialogMessage moves the focus, since Tab
            // follows it.
            ReadingOrderTab(root);
            if (m_host.DialogMessage(root, msg)) return kHandled;
        }
    }
    if (key == VK_INSERT && shift && m_host.PasteIntoReportField()) return kHandled;
    if (ctrl && (key == 'C' || key == 'V')) {
        // With the focus anywhere inside such a window, copy and paste go straight to dispatch, so
        // neither a plug-in nor a shortcut can take them.
        for (HWND w = msg.hwnd; w; w = GetParent(w)) {
            char title[1025] = {};
            GetWindowText(w, title, static_cast<int>(sizeof title - 1));
            if (std::string_view(title) == "Text Snippet") return kPassOn;
        }
    }
    if (key && m_host.PluginTakesKey(msg.hwnd, key, ctrl, alt, shift)) return kPassOn;
    // Ctrl+Shift+S, for example, becomes 0x53 | 0x10000 | 0x20000 = 0x30053.
    uint32_t value = key & 0xFFFF;
    if (shift) value |= 0x10000;
    if (ctrl) value |= 0x20000;
    if (alt) value |= 0x40000;
    if (m_host.HandleShortcutKey(value)) return kHandled;
    return kGoOn;
}

void CAppMessageLoop::ReadingOrderTab(HWND root) {
    struct SChild {
        HWND hwnd;
        RECT rect;
    };
    std::vector<SChild> children;
    EnumChildWindows(root, [&](HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        children.push_back({child, r});
        return TRUE;
    });
    std::stable_sort(children.begin(), children.end(),
                     [](const SChild& a, const SChild& b) { return CompareChildReadingOrder(a.rect, b.rect); });
    // Each control goes below those placed before it, so after the last one the stacking order
    // runs from top to bottom in reading order.
    for (const SChild& c : children)
        SetWindowPos(c.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CAppMessageLoop::OnWheel(MSG& msg) {
    // Wheel messages carry screen coordinates, which are negative on a monitor left of or above
    // the primary one; these macros keep the sign.
    const POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    HWND under = WindowFromPoint(pt);
    HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
    if (!root) return false;
    const std::vector<HWND> frames = m_host.MainFrames();
    if (std::find(frames.begin(), frames.end(), root) == frames.end()) return false;
    bool active = false;
    if (m_host.ImagePanelAt(pt, active)) {
        if (active) {
            // The platform sends wheel turns to the focus window: this one
            // pages the panel under the pointer, as keys do.
            msg.hwnd = under;
            return false;
        }
        // The turn that activates a panel goes no further.
        m_host.ActivateImagePanelAt(pt);
        return true;
    }
    HWND deepest = root;
    for (;;) {
        // ChildWindowFromPoint searches direct children only and wants coordinates relative to the
        // searched window, so each level converts the point afresh. It returns the window itself
        // when no child lies there, which ends the descent.
        POINT c = pt;
        ScreenToClient(deepest, &c);
        HWND child = ChildWindowFromPoint(deepest, c);
        if (!child || child == deepest) break;
        deepest = child;
    }
    if (!m_host.IsThumbnailPanel(deepest)) return false;
    // In other states the turn is still consumed, but scrolls nothing.
    if (m_host.AppState() == 4) {
        POINT c = pt;
        ScreenToClient(deepest, &c);
        m_host.ThumbnailWheel(deepest, c, GET_WHEEL_DELTA_WPARAM(msg.wParam));
    }
    return true;
}
