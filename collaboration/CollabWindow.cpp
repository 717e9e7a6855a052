/*
 * Fetches the archive's user list on a worker thread, shows it in a modal dialog and carries out
 * the action chosen there. Request starts Fetch, which posts its record to the message window;
 * HandleAppMessage takes it over, parses it and calls RunDialog, and Perform acts once the dialog
 * has ended. Tickets tie an answer to the request that asked to show it, so a registration's
 * answer is dropped silently. The worker shares m_fetching, the connection and the services with
 * the window, and is joined before a new one starts and on destruction.
 */
#include "collaboration/CollabWindow.h"

#include <Poco/Net/IPAddress.h>

#include "app/dialogs/ModalManager.h"
#include "app/shell/AppRecords.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "platform/MessageQueue.h"
#include "resources/StringTable.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/AppMessages.h"

namespace {

// The archive's answer to one request of the list.
struct SUserListRecord : SStringHolder {
    // Compared with m_shownTicket when the answer arrives; it is what tells a shown request from a
    // mere registration.
    uint64_t ticket = 0;
};

// A list of readers is small; a longer answer is no list.
constexpr size_t kUserListLimit = 1u << 20;

bool IsLoopback(const std::string& host) {
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(host, address) && address.isLoopback();
}

}  // namespace

// ------------------------------------------------------------------ dialog

CCollabUserListDialog::CCollabUserListDialog(CAppOutlet* app, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_app(app) {}

// Rows keep the order of `users`, so a chosen row number is also an index into the caller's list.
// RunDialog relies on this when it looks up the chosen user.
void CCollabUserListDialog::SetUsers(const std::vector<SCollabUser>& users) {
    m_rows.clear();
    for (const SCollabUser& user : users)
        m_rows.push_back(user.display.empty() ? std::string(LoadStringText(41692)) : user.display);
    if (IsRunning())
        ShowListRows(kUsers, m_rows, m_rows.empty() ? -1 : 0);
    else {
        // Before the run there are no controls to fill, so the rows and the first choice are
        // stored with the dialog.
        SetListItems(kUsers, m_rows);
        SetListChoice(kUsers, m_rows.empty() ? -1 : 0);
    }
}

void CCollabUserListDialog::OnInitDialog() {
    UpdateControls();
    if (onShown) onShown(GetSafeHwnd());
}

void CCollabUserListDialog::UpdateControls() {
    if (!IsRunning()) return;
    // Without an app, -1 stands for no state, so idle is false and the buttons stay greyed.
    const int s = m_app ? m_app->state : -1;
    const bool idle = s == CAppOutlet::kNone;
    EnableControl(kCreate, idle);
    EnableControl(kJoin, idle);
    // Inviting in a standing session needs a link that is not calling and
    // does not see its own frames.
    // (the local echo: a direct link, whose partner returns nothing).
    const bool calling = m_app && m_app->inviting != 0;
    const bool echo = m_app && m_app->direct != 0;
    EnableControl(kInvite, m_app && !m_rows.empty() && (idle || (s == CAppOutlet::kJoined && !calling && !echo)));
    EnableControl(kLeave, m_app && s > CAppOutlet::kDirectRetry);
    EnableControl(kSessionName, idle);
    ShowText(kSessionName, idle || !m_app ? std::string() : m_app->sessionName);
    ShowText(kLabel, std::string(LoadStringText(idle ? 41696 : 41697)));
}

void CCollabUserListDialog::OnListChoice(int) { UpdateControls(); }

void CCollabUserListDialog::OnCommand(int id) {
    if (id != kCreate && id != kJoin && id != kInvite && id != kLeave) return;
    // Keeps the rules of UpdateControls in force for a command that arrives some other way than by
    // a click.
    if (!IsControlEnabled(id)) return;
    const std::string name = CurrentText(kSessionName);
    const int chosen = CurrentListChoice(kUsers);
    // A session is named before it is made or joined; an invitation needs
    // the reader it goes to.
    if ((id == kCreate || id == kJoin) && name.find_first_not_of(' ') == std::string::npos) {
        FocusControl(kSessionName);
        return;
    }
    if (id == kInvite && (chosen < 0 || chosen >= int(m_rows.size()))) return;
    // The choices are copied before EndDialog because the controls go with the window, while
    // RunDialog reads these members after the run. Without such a button m_action stays 2, which
    // Perform ignores.
    m_action = id;
    m_chosen = chosen;
    m_name = name;
    EndDialog(id);
}

// ------------------------------------------------------------------ window

CCollabWindow::CCollabWindow(CCollabSession& session, CServerConnection& connection, CModalManager& modal,
                             SCollabWindowServices services)
    : m_session(session), m_connection(connection), m_modal(modal), m_services(std::move(services)) {}

CCollabWindow::~CCollabWindow() {
    // The worker uses this object's members, so it must end before they are destroyed.
    if (m_fetch.joinable()) m_fetch.join();
}

// The session's own messages, captioned "Collaboration".
void CCollabWindow::Message(int id) { m_session.App().ShowMessageById(id); }

void CCollabWindow::Open() { Request(true); }

void CCollabWindow::Register() { Request(false); }

void CCollabWindow::Request(bool show) {
    if (m_fetching) {
        // The answer under way serves the reader too.
        if (show) m_shownTicket = m_ticket;
        return;
    }
    // m_fetching is cleared before the worker has posted its answer, so the thread may still be
    // finishing or unjoined. Assigning to a joinable std::thread would terminate the program.
    if (m_fetch.joinable()) m_fetch.join();
    // Tickets start at 1, which leaves 0 in m_shownTicket to mean that no answer is awaited.
    const uint64_t ticket = ++m_ticket;
    if (show) m_shownTicket = ticket;
    // Set before the thread exists; set afterwards, it could overwrite the worker's own false and
    // block later requests for good.
    m_fetching = true;
    // The capture calls ownAddress on the requesting thread, so the worker gets a finished string.
    m_fetch = std::thread([this, address = m_services.ownAddress ? m_services.ownAddress() : std::string(), ticket] {
        Fetch(address, ticket);
    });
}

void CCollabWindow::Fetch(std::string address, uint64_t ticket) {
    auto record = std::make_unique<SUserListRecord>();
    record->ticket = ticket;
    // Failure is the starting assumption: no server, a bad reply or a list over the limit still
    // posts an answer, so the reader gets a message.
    int type = 2;
    const SServerAddress server = m_connection.Connected();
    if (!server.host.empty()) {
        CRequestEngine& engine = m_connection.Engine();
        SRequestArgs args;
        // Only an address of digits and dots goes into the query.
        uint8_t octets[4];
        args.path = kUserListPage;
        if (ParseIPv4Address(address, octets)) {
            // ParseIPv4Address allows blanks around the address, and they must not end up in the
            // query.
            const size_t first = address.find_first_not_of(' ');
            args.path += "?address=" + address.substr(first, address.find_last_not_of(' ') - first + 1);
        }
        args.headers = engine.BuildRequestHeaders(m_connection.ViewSessionId(), engine.GetServerSessionId(0),
                                                  CRequestEngine::MakeRequestId(), false);
        args.retries = 1;
        CSessionUse use(m_connection, 0);
        SRequestResult reply = engine.SendRequest(args);
        if (reply.code == 0 && reply.status == 200 && reply.request &&
            reply.request->ReadAll(record->text, kUserListLimit))
            type = 1;
        else
            record->text.clear();
    }
    // Cleared before posting, so that a handler already running on the answer can start a new
    // request without it being taken for one under way.
    m_fetching = false;
    const HWND window = m_services.messageWindow ? m_services.messageWindow() : nullptr;
    // Ownership travels with the message. The pointer is converted to the base type first because
    // the handler casts LPARAM back to exactly that type.
    SStringHolder* holder = record.release();
    if (!window || !PostMessage(window, appmsg::kCollabUserList, WPARAM(type), reinterpret_cast<LPARAM>(holder)))
        delete holder;
}

LRESULT CCollabWindow::HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Taken over before any test, so each early return below frees the record.
    std::unique_ptr<SStringHolder> holder(reinterpret_cast<SStringHolder*>(lParam));
    if (msg != appmsg::kCollabUserList || !holder) return 0;
    const auto* record = dynamic_cast<const SUserListRecord*>(holder.get());
    // Only the answer the reader asked for opens the window.
    if (!record || record->ticket != m_shownTicket) return 0;
    // An answer is shown once. If a registration started after Open, its higher ticket leaves
    // m_shownTicket alone and the awaited answer still opens the window.
    m_shownTicket = 0;
    if (wParam != 1) {
        Message(40113);
        return 0;
    }
    std::vector<std::string> own;
    if (m_services.ownAddress) own.push_back(m_services.ownAddress());
    const SCollabUserList list = ParseCollabUserList(holder->text, own);
    // The viewer's own line is not in users, so a list holding nobody else counts as empty.
    if (list.users.empty()) {
        Message(40112);
        return 0;
    }
    RunDialog(list);
    return 0;
}

void CCollabWindow::RunDialog(const SCollabUserList& list) {
    IToolbarMetrics* metrics = m_services.metrics ? m_services.metrics() : nullptr;
    // The modal run keeps handling messages, so another answer can arrive while the dialog is up;
    // it must not open a second one.
    if (!metrics || m_running) return;
    m_session.Host().CloseCalibrationTool();
    CCollabUserListDialog dialog(&m_session.App(), metrics, nullptr);
    dialog.onShown = m_services.shown;
    dialog.SetUsers(list.users);
    dialog.SetItemText(CCollabUserListDialog::kLabel, std::string(LoadStringText(41696)));
    // Points at a local object, so it is set just for the run and cleared before the dialog goes
    // out of scope.
    m_running = &dialog;
    if (onDialogRun) onDialogRun(dialog);
    m_modal.RunModalDialog(dialog, nullptr);
    m_running = nullptr;
    if (m_services.shown) m_services.shown(nullptr);
    const int action = dialog.Action();
    const int chosen = dialog.ChosenUser();
    // The pointer refers into `list`, which the caller keeps alive until Perform returns.
    const SCollabUser* user = chosen >= 0 && chosen < int(list.users.size()) ? &list.users[size_t(chosen)] : nullptr;
    // The action runs once the window is gone: the set-up's own windows
    // follow it, never on top of it.
    Perform(action, user, dialog.SessionName(), list.hasServerPort ? list.serverPort : 0);
}

SLinkAddress CCollabWindow::RelayAddress(uint16_t port) const {
    const SServerAddress server = m_connection.Connected();
    SLinkAddress relay;
    relay.host = server.host;
    relay.port = port;
    relay.tls = server.scheme == "https" || !IsLoopback(server.host);
    relay.caFile = m_services.caFile ? m_services.caFile() : std::string();
    return relay;
}

bool CCollabWindow::ConnectRelay(uint16_t port) {
    CCollabConnection& connection = m_session.Connection();
    if (connection.State() != CQVConnection::kNotConnected) {
        Message(41252);
        return false;
    }
    const SLinkAddress relay = RelayAddress(port);
    if (relay.host.empty() || relay.port == 0) {
        Message(40113);
        return false;
    }
    // The state is set before the link is tried and put back on failure; left at kConnecting, it
    // would make the next attempt stop at the test above.
    connection.SetState(CQVConnection::kConnecting);
    if (!m_session.Host().ConnectLink(connection, relay)) {
        connection.SetState(CQVConnection::kNotConnected);
        return false;
    }
    return true;
}

void CCollabWindow::Perform(int action, const SCollabUser* user, std::string name, uint16_t port) {
    CAppOutlet& app = m_session.App();
    const std::string own = m_connection.UserName();
    const std::string host = m_connection.Connected().host;
    switch (action) {
    case CCollabUserListDialog::kCreate:
    case CCollabUserListDialog::kJoin:
        // The buttons reflected the state when last updated; it may have changed while the dialog
        // ran, so it is tested again.
        if (app.state != CAppOutlet::kNone) return;
        app.Prepare(action == CCollabUserListDialog::kCreate ? CAppOutlet::kCreate : CAppOutlet::kJoinByName, name,
                    own, host);
        // Prepare has already filled the session's fields, so a relay that cannot be reached must
        // have them reset.
        if (!ConnectRelay(port)) app.ResetSessionFields();
        return;
    case CCollabUserListDialog::kInvite:
        if (!user) return;
        if (app.state == CAppOutlet::kNone) {
            // Inviting outside a session makes one, named after the reader
            // when no name was typed.
            if (name.find_first_not_of(' ') == std::string::npos) name = own;
            app.Prepare(CAppOutlet::kCreate, name, own, host);
            app.PrepareInvite(user->display, user->AddressText());
            if (!ConnectRelay(port)) app.ResetSessionFields();
        } else {
            // The session already has its link, so neither the port nor ConnectRelay is needed
            // here.
            app.InviteUser(user->display, user->AddressText());
        }
        return;
    case CCollabUserListDialog::kLeave: m_session.DropSession(); return;
    default: return;
    }
}
