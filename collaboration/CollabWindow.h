#pragma once
// The collaboration window: Session > "Collaboration..." asks the archive
// which readers are signed in for collaboration, then lists them in
// `CCollabUserListDialog` (Create, Join, Invite, Leave). The archive's list
// arrives as message 41009; the reader's choice starts, joins or leaves a
// session through the relay that stands on the archive's host.
//
// The archive learns this viewer's collaboration address from the same
// request: the program makes it once after each sign-in, so that others
// see this viewer in their lists.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "collaboration/CollabUserList.h"
#include "settings/AppMessageRecord.h"
#include "stream/SocketConnect.h"

class CAppOutlet;
class CCollabSession;
class CModalManager;
class CServerConnection;

// The archive's readers and the four actions on them.
class CCollabUserListDialog final : public CQVDialog {
public:
    static constexpr int kTemplate = 759;
    enum EControl { kLabel = 3701, kSessionName = 3702, kUsers = 3703, kCreate = 3704, kJoin = 3705, kInvite = 3706,
                    kLeave = 3707 };

    // `app`: the session's set-up (none: every action is greyed).
    CCollabUserListDialog(CAppOutlet* app, IToolbarMetrics* metrics, HWND parent);
    // The users shown (display texts; "User name unavailable" for an empty one).
    void SetUsers(const std::vector<SCollabUser>& users);
    // Greys and fills the controls after the session's state.
    void UpdateControls();

    // After the run: the button that ended it (2: closed), the chosen row
    // and the session name typed.
    int Action() const { return m_action; }
    int ChosenUser() const { return m_chosen; }
    const std::string& SessionName() const { return m_name; }
    // Once its window exists.
    std::function<void(HWND)> onShown;

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    CAppOutlet* m_app;
    std::vector<std::string> m_rows;
    int m_action = 2;
    int m_chosen = -1;
    std::string m_name;
};

// What the window needs of the program around it.
struct SCollabWindowServices {
    // The viewer's collaboration address (machine setting
    // "Local/Collaboration/Address"); empty when none is set.
    std::function<std::string()> ownAddress;
    // Trusted beside the system's authorities for the relay's TLS
    // ("Special/CAFile").
    std::function<std::string()> caFile;
    // The window shows (its handle) and goes (null): the frames keep it on
    // top on the reader's command (33007).
    std::function<void(HWND)> shown;
    // The hidden message window 41009 goes to.
    std::function<HWND()> messageWindow;
    // What the kit's windows are drawn with.
    std::function<IToolbarMetrics*()> metrics;
};

class CCollabWindow final : public IAppMessageHandler {
public:
    static constexpr const char* kUserListPage = "/cases/collabusers.jsp";

    CCollabWindow(CCollabSession& session, CServerConnection& connection, CModalManager& modal,
                  SCollabWindowServices services);
    ~CCollabWindow() override;
    CCollabWindow(const CCollabWindow&) = delete;
    CCollabWindow& operator=(const CCollabWindow&) = delete;

    // "Collaboration...": asks the archive for its list; the window opens
    // when it arrives.
    void Open();
    // After a sign-in: tells the archive this viewer's address, shows nothing.
    void Register();
    // 41009: WPARAM 1 with the list's text, 2 when it could not be had.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The relay of the archive this viewer is signed in to, at the port
    // the archive named: over TLS unless both the archive and the relay are
    // plain on this machine's loopback.
    SLinkAddress RelayAddress(uint16_t port) const;
    // The dialog running now (tests, the session's refresh).
    CCollabUserListDialog* Running() const { return m_running; }
    // Called as the dialog's run starts (tests drive it from there).
    std::function<void(CCollabUserListDialog&)> onDialogRun;

private:
    void Request(bool show);
    void Fetch(std::string address, uint64_t ticket);
    void RunDialog(const SCollabUserList& list);
    void Perform(int action, const SCollabUser* user, std::string name, uint16_t port);
    bool ConnectRelay(uint16_t port);
    void Message(int id);

    CCollabSession& m_session;
    CServerConnection& m_connection;
    CModalManager& m_modal;
    SCollabWindowServices m_services;
    std::thread m_fetch;
    std::atomic<bool> m_fetching{false};
    // Answers of a request shown to the reader; others only registered.
    uint64_t m_ticket = 0;
    uint64_t m_shownTicket = 0;
    CCollabUserListDialog* m_running = nullptr;
};
