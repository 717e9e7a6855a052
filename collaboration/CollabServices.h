#pragma once
// What a viewer's session asks of the program, on the program's own
// services: questions through the application's message box captioned
// "Collaboration" (a question with a time limit answers itself No when it
// runs out), the monotonic clock, the machine's switch for direct links
// ("Local/Collaboration/AllowDirect", off unless set to 1), and the windows
// that accompany setting a session up: the approval dialog (757), the
// calling window (756), the join request (813) and the waiting window
// (814). Each window runs in the kit's modal loop, one at a time, started
// after the received command that asked for it; a window the session hides
// ends without answering for the reader.

#include <deque>
#include <functional>
#include <string>

#include "collaboration/CollabSession.h"

class CModalManager;
class CQVDialog;
class IToolbarMetrics;

class CCollabServices : public ICollabSessionHost {
public:
    enum EWindow { kApproval = 757, kCalling = 756, kJoinRequest = 813, kJoinWait = 814 };
    static constexpr int kApprovalText = 3455, kCallingText = 3454, kJoinRequestText = 3667;

    // `setting`: reads a machine setting (section, entry); empty when unset.
    // `metrics`: what the windows are drawn with.
    CCollabServices(CModalManager& modal, std::function<std::string(const std::string&, const std::string&)> setting,
                    std::function<IToolbarMetrics*()> metrics = nullptr);
    ~CCollabServices() override;
    // The session the windows answer to (none: they answer nobody).
    void SetSession(CCollabSession* session) { m_session = session; }

    bool AskYesNo(const std::string& text, int timeoutMs) override;
    int64_t NowMs() override;
    bool AllowDirect() override;

    void ShowApproval(const std::string& text) override { Show(kApproval, text, -1); }
    void HideApproval() override { Hide(kApproval, -1); }
    void ShowCalling(const std::string& user) override;
    void HideCalling() override { Hide(kCalling, -1); }
    bool CallingShown() override { return Shown(kCalling, -1); }
    void ShowJoinWait() override { Show(kJoinWait, {}, -1); }
    void HideJoinWait() override { Hide(kJoinWait, -1); }
    void ShowJoinRequest(const std::string& user, int asker) override;
    void CloseJoinRequest(int asker) override { Hide(kJoinRequest, asker); }
    void CloseAllJoinRequests() override { Hide(kJoinRequest, kAnyAsker); }

    // The session changed: the collaboration window follows.
    void SessionChanged() override {
        if (onSessionChanged) onSessionChanged();
    }
    std::function<void()> onSessionChanged;

    // The window the kit runs now, or none (tests).
    CQVDialog* RunningWindow() const { return m_running; }
    // Called as each window's run starts (tests drive the window from it).
    std::function<void(CQVDialog&)> onWindowRun;
    int RunningKind() const { return m_running ? m_runningKind : 0; }

private:
    static constexpr int kAnyAsker = -1000;
    struct SWindow {
        int kind;
        std::string text;
        int asker;
    };
    static void TimeUp(HWND, UINT, UINT_PTR, DWORD);
    static void RunTimer(HWND, UINT, UINT_PTR, DWORD);
    void Show(int kind, const std::string& text, int asker);
    void Hide(int kind, int asker);
    bool Shown(int kind, int asker) const;
    void Arm();
    void RunNext();
    void Answer(const SWindow& window, bool ok);

    CModalManager& m_modal;
    std::function<std::string(const std::string&, const std::string&)> m_setting;
    std::function<IToolbarMetrics*()> m_metrics;
    CCollabSession* m_session = nullptr;
    std::deque<SWindow> m_waiting;
    CQVDialog* m_running = nullptr;
    int m_runningKind = 0;
    int m_runningAsker = -1;
    bool m_runningHidden = false;
    UINT_PTR m_timer = 0;
};
