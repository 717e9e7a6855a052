/*
 * Keeps one main archive session in step with the configured address: proves it with one HEAD
 * request, counts its users and closes it when the last hold goes. GetServerData drives this: it
 * compares the configured record with the connected one, disconnects, probes, signs in when no
 * user is known, then runs ConnectServer and hands the session to the web views. The address,
 * session and user texts share one mutex that is not recursive, so code holding it must not call a
 * locking accessor such as SessionId. The hold counts are atomics outside that mutex.
 */
#include "server/ServerConnection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/MessageQueue.h"
#include "platform/web/HtmlView.h"
#include "platform/web/WebViews.h"
#include "server/LoginTask.h"
#include "server/PumpList.h"
#include "server/ReplyHeaders.h"
#include "server/RequestEngine.h"
#include "server/ServerApp.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {

// Narrows the range from both ends, so a text of blanks only meets in the middle and gives an
// empty result. Inner blanks stay: " a b\t" becomes "a b". Line breaks are not trimmed here.
std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: tolower is undefined for the negative values a signed char can hold.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool SExchange::Headerless() const {
    return request && request->Status() == 200 && request->RawHeaders().empty();
}

std::string SExchange::Header(const std::string& name) const {
    if (!request) return {};
    // A value ends at a line break or a semicolon.
    std::string value = request->Header(name);
    return Trim(value.substr(0, value.find_first_of("\r\n")));
}



// The engine and the application are kept as references and not owned, so both must outlive the
// connection.
CServerConnection::CServerConnection(CRequestEngine& engine, IServerApp& app, SNetOptions netOptions)
    : m_engine(engine), m_app(app), m_net(std::make_unique<CNetSession>(std::move(netOptions))) {}

void CServerConnection::SetNetOptions(SNetOptions netOptions) {
    m_net = std::make_unique<CNetSession>(std::move(netOptions));
}

// Follow-ups still queued belong to the connection, and no answer can reach them any more, so they
// are cancelled and deleted as after a refused sign-in.
CServerConnection::~CServerConnection() {
    for (auto& [task, scheduler] : m_waitingForAnswer) {
        task->Cancel();
        delete task;
    }
}

// The separate flag tells "declined while no session was held" from "nothing declined", since the
// id is empty in both cases. A new session id makes the comparison fail by itself, so nothing has
// to be reset when one is set.
bool CServerConnection::SessionDeclined() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_declined && m_declinedSessionId == m_sessionId;
}

// The caller that gets true keeps its own followUp and must call EndAsking on every way out; until
// then later callers are only queued. A null followUp is not queued, yet the answer is still
// false.
bool CServerConnection::BeginAsking(CSchedulableTask* followUp, CScheduler* scheduler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_asking) {
        m_asking = true;
        return true;
    }
    if (followUp) m_waitingForAnswer.emplace_back(followUp, scheduler);
    return false;
}

size_t CServerConnection::WaitingForAnswer() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingForAnswer.size();
}

void CServerConnection::NoteSignInAnswer(bool signedOn) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_declined = !signedOn;
        m_declinedSessionId = signedOn ? std::string() : m_sessionId;
    }
    m_lastAnswerSignedOn = signedOn;
    // Counted last: a reader that sees the new count also finds the answer that belongs to it, or
    // a later one.
    ++m_signInAnswers;
}

void CServerConnection::EndAsking(bool answered, bool signedOn) {
    // The answer is recorded before m_asking is cleared, so a request that may ask next can
    // already see it and share it instead of opening a second dialog.
    if (answered) NoteSignInAnswer(signedOn);
    std::vector<std::pair<CSchedulableTask*, CScheduler*>> waiting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_asking = false;
        // The queue is emptied under the lock but worked off outside it, so tasks and schedulers
        // may call back into this class without a deadlock.
        waiting.swap(m_waitingForAnswer);
    }
    for (auto& [task, scheduler] : waiting) {
        if (answered && signedOn && scheduler) {
            scheduler->Add(task);
        } else {
            // Reached for a refusal, for a dialog that ended without an answer, and for a task
            // that came without a scheduler.
            task->Cancel();
            delete task;
        }
    }
}

void CServerConnection::SetServerUrl(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (address.empty()) {
        m_configured.host.clear();
        return;
    }
    SServerAddress parsed;
    // Parsed into a local record, so an address that cannot be split leaves the earlier
    // configuration whole.
    if (!m_engine.SplitUrl(address, 0, true, parsed.scheme, parsed.host, parsed.port, parsed.path)) return;
    m_configured = parsed;
}

void CServerConnection::ForgetServer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured.scheme.clear();
    m_configured.host.clear();
    m_configured.port = 80;
}

SServerAddress CServerConnection::Configured() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured;
}

SServerAddress CServerConnection::Connected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

std::string CServerConnection::SessionId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessionId;
}

void CServerConnection::SetSessionId(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A text that is no session token also wipes the session held before; it is not ignored.
    m_sessionId = IsSessionToken(id) ? id : std::string();
}

std::string CServerConnection::UserName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userName;
}

void CServerConnection::SetUserName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userName = name;
}

std::string CServerConnection::Rights() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rights;
}

void CServerConnection::SetRights(const std::string& rights, int32_t readAs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rights = rights;
    m_rightsVersion = readAs;
}

int32_t CServerConnection::RightsVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rightsVersion;
}

std::string CServerConnection::ViewSessionId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_viewSessionId;
}

void CServerConnection::SetViewSessionId(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_viewSessionId = id;
}

void CServerConnection::SetServerVersionText(const std::string& text) {
    m_serverVersion = ParseServerVersion(text, m_serverVersion.load());
}

// Sends on one request object until it succeeds, fails for another reason or a certificate problem
// is refused. The request is handed out only without an error, so callers test the request first
// and read the error for the reason.
SExchange CServerConnection::Exchange(const SNetTarget& target, const std::string& verb, const std::string& path,
                                      const std::string& headers, const std::string& body) {
    SExchange result;
    auto request = m_net->Open(target, verb, path);
    request->AddHeaderBlock(headers);
    uint32_t accepted = 0;
    std::string fingerprint;
    // Each problem of the certificate is its own question, as for every other request.
    for (int question = 0; question < 6; ++question) {
        result.error = request->Send(body.data(), body.size(), accepted, fingerprint);
        if (result.error != ENetError::Certificate) break;
        const SCertificateInfo certificate = request->Certificate();
        // Consent holds for one certificate only: when another fingerprint turns up, the problems
        // accepted so far are asked again.
        if (certificate.fingerprint != fingerprint) accepted = 0;
        // With a wrong date and a wrong name, the first round asks about the date and the second,
        // the date bit now masked, about the name. Five known problems need five questions, and
        // the sixth pass is the send that carries all the consents.
        const uint32_t open = certificate.problems & ~accepted;
        uint32_t problem = 0;
        for (uint32_t bit : {kCertDateInvalid, kCertNameInvalid, kCertUnknownCa, kCertInvalid, kCertRevoked})
            if (open & bit) {
                problem = bit;
                break;
            }
        // Ends the loop when the problem is of no known kind or the user refuses it; the error
        // stays Certificate.
        if (!problem ||
            !m_engine.ReportCertificateError(target.host, target.port, CertificateErrorOfProblem(problem), certificate))
            break;
        accepted |= problem;
        fingerprint = certificate.fingerprint;
        result.certificateAccepted = true;
    }
    if (result.error == ENetError::None) result.request = std::move(request);
    return result;
}

// An empty host fails with the error still None, so the return value decides, not the error. The
// session id may be replaced even when the call then fails on the status, so a caller should store
// it only on true.
bool CServerConnection::ConnectServer(const std::string& scheme, const std::string& host, uint16_t port,
                                      std::string& sessionId, const std::string& userName, bool local,
                                      ENetError& error, bool* certificateAccepted) {
    error = ENetError::None;
    if (certificateAccepted) *certificateAccepted = false;
    if (host.empty()) return false;
    m_engine.RefreshIdentity();
    const std::string requestId = CRequestEngine::MakeRequestId();
    const std::string body = "ViewSessionID=" + ViewSessionId();
    const std::string headers = m_engine.BuildRequestHeaders(ViewSessionId(), sessionId, requestId, false);
    SExchange reply = Exchange({scheme, host, port}, "HEAD", "/cases/checkprefetch.jsp", headers, body);
    error = reply.error;
    if (certificateAccepted) *certificateAccepted = reply.certificateAccepted;
    if (reply.error == ENetError::Connect) m_app.ShowMessage("Could not connect to server \"" + host + "\".", "", true);
    if (!reply.request) return false;
    const std::string id = SessionIdFromCookie(reply.Header("BMSet-Cookie"));
    // A reply without a new id leaves the caller's session in use.
    if (!id.empty()) sessionId = id;
    std::string drop;
    reply.request->ReadAll(drop, 1u << 20);
    if (reply.Headerless()) {
        m_app.ShowMessage("Internet Error\nError Code : 666", "", true);
        return false;
    }
    if (reply.Status() != 200) {
        // "Server connection failed" follows; this says why.
        const std::string text = DescribeArchiveStatus(reply.Status(), "the connection");
        LogPerfEvent(text.c_str());
        m_app.ShowMessage(text + ".", "", true);
        return false;
    }
    // The connection's own hold; the engine's record now sends with the session.
    TakeOwnHold(0);
    m_engine.OpenServer(0, scheme, host, port, sessionId, userName);
    {
        // These copies of what was connected are what GetServerData later compares with the
        // current session and user.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = {scheme, host, {}, port};
        m_connectedSessionId = sessionId;
        m_connectedUserName = userName;
        m_local = local;
    }
    return true;
}

void CServerConnection::DisconnectServer() {
    if (m_pumps) {
        {
            // The lock covers only the marking; it is released before the wait below, which can
            // last until the plug-in transfers end. Both come before the engine's record is
            // closed.
            std::lock_guard<CCriticalSection> lock(m_pumps->Lock());
            m_pumps->MarkCancelled(kPumpPlugins, -1);
        }
        m_pumps->Wait(kPumpPlugins, true, -1);
    }
    DropOwnHold(0);
    m_engine.CloseServer(0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected.host.clear();
    m_connectedSessionId.clear();
    m_connectedUserName.clear();
    m_local = false;
    // GetServerData relies on this reset: the flag starts as true, and left so it would end the
    // next sign-in at once.
    m_notSignedIn = false;
}

void CServerConnection::AddSessionUse(int selector) {
    SHolds& record = Record(selector);
    ++record.users;
    ++record.holds;
}

// Both loops stop at zero, so a surplus release cannot make a count negative. A failed exchange
// reloads the value; afterwards the local holds the count before this release, so 1 means this
// caller took the last hold.
void CServerConnection::ReleaseSessionUse(int selector) {
    SHolds& record = Record(selector);
    int32_t users = record.users.load();
    while (users > 0 && !record.users.compare_exchange_weak(users, users - 1)) {
    }
    int32_t holds = record.holds.load();
    while (holds > 0 && !record.holds.compare_exchange_weak(holds, holds - 1)) {
    }
    if (holds != 1) return;
    if (selector != 1) return DisconnectServer();
    if (onLastPrefetchHold) onLastPrefetchHold();
}

void CServerConnection::TakeOwnHold(int selector) {
    SHolds& record = Record(selector);
    if (!record.own.exchange(true)) ++record.holds;
}

// Example: the own hold and one transfer make 2, and a disconnect leaves 1. A reconnect makes it 2
// again, so the old transfer's end sees 2 and leaves the new session open.
bool CServerConnection::DropOwnHold(int selector) {
    SHolds& record = Record(selector);
    if (!record.own.exchange(false)) return false;
    int32_t holds = record.holds.load();
    while (holds > 0 && !record.holds.compare_exchange_weak(holds, holds - 1)) {
    }
    return holds == 1;
}

bool CServerConnection::GetServerData(bool local, int32_t serverVersion) {
    const SServerAddress configured = Configured();
    bool same = false, wasConnected = false, sameSession = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasConnected = !m_connected.host.empty();
        same = SameText(configured.host, m_connected.host) && configured.port == m_connected.port;
        sameSession = m_sessionId == m_connectedSessionId && m_userName == m_connectedUserName;
    }
    const bool file = configured.scheme == "file";
    const std::string address =
        configured.scheme + "://" + configured.host + ":" + std::to_string(configured.port);
    // A new sign-in on the same server is not announced, nor is a file address.
    const bool balloon = !same && !file;
    // Nothing is sent when server, session and user are unchanged; only the local flag and the
    // state are refreshed.
    if (same && sameSession) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_local = local;
        m_serverState = (wasConnected || file) ? 1 : 0;
        return m_serverState == 1;
    }
    using ETray = IServerApp::ETrayState;
    m_app.ShowTrayState(ETray::Connecting);
    if (serverVersion) m_serverVersion = serverVersion;
    m_serverState = -1;
    // Has to precede the sign-in, because it also clears the not-signed-in flag tested below.
    DisconnectServer();
    bool connected = false;
    if (file) {
        m_serverState = 1;
        m_app.ShowTrayState(ETray::NotConnected);
        return true;
    }
    if (!configured.host.empty()) {
        const uint32_t probe = m_engine.ProbePrefetchServer(configured.scheme, configured.host, configured.port);
        m_offline = probe != 0;
        // The proxy's question was cancelled: nothing reaches the archive in
        // this open, and the reader hears why.
        if (probe % 1000 == 407)
            m_app.ShowMessage(kProxyRefusedText, "", true);
        // The server's certificate was refused in the probe: signing in would
        // only put the same question again, and the user hear of it twice.
        if (probe == kProbeCertificateRefused) {
            m_serverState = 0;
            m_app.ShowTrayState(ETray::NotConnected);
            return false;
        }
        // A bounded number of dialogs: each refusal or cancel ends a round.
        for (int round = 0; UserName().empty() && round < 3; ++round) {
            CLoginTask signIn(*this, "Password required.", nullptr, nullptr, configured.scheme, configured.host,
                              configured.port, UserName(), false);
            // Run in place, not scheduled, so the checks that follow already see its outcome.
            signIn.Run();
            if (NotSignedIn()) break;
        }
        if (UserName().empty() || NotSignedIn()) {
            m_serverState = 0;
            m_app.ShowTrayState(ETray::NotConnected);
            return false;
        }
        std::string sessionId = SessionId();
        ENetError error = ENetError::None;
        connected = ConnectServer(configured.scheme, configured.host, configured.port, sessionId, UserName(), local,
                                  error);
        if (connected) {
            // Stores the id the server may have changed. Without this the next call would find the
            // session differing from the connected one and reconnect.
            SetSessionId(sessionId);
            if (balloon) m_app.ShowBalloon("Corvane PACS Viewer", "Connecting to " + address + "...", 16);
        }
    }
    if (!connected) {
        if (balloon) m_app.ShowBalloon("Corvane PACS Viewer", "Connection failed to " + address + " server", 16);
        m_serverState = 0;
        m_app.ShowTrayState(ETray::NotConnected);
        return false;
    }
    // Its failure is only logged: the archive connection stands even when the web views get no
    // session.
    OpenWebSession(configured.scheme, configured.host, configured.port, SessionId());
    m_serverState = 1;
    m_app.ShowTrayState(ETray::Connected);
    return true;
}

void CServerConnection::OpenWebSession(const std::string& scheme, const std::string& host, uint16_t port,
                                       const std::string& sessionId) {
    if (sessionId.empty() || !web::WebViewsAvailable()) return;
    const std::string origin = scheme + "://" + host + ":" + std::to_string(port);
    // The cookie must be in the store before the view navigates, or the page would load without
    // the session.
    if (!web::SetSessionCookie(origin, "sessionid", sessionId)) {
        LogPerfEvent("web session: the cookie store did not take the session");
        return;
    }
    // A view of no size loads the empty page; the sign-in waits until the
    // view says it loaded, running only the view's own messages meanwhile.
    web::CMyHtmlView::SSetup setup;
    setup.origin = origin;
    web::CMyHtmlView view(setup);
    if (!view.Exists()) return;
    struct SCompleted : web::IOnDocumentCompleteCallback {
        void OnDocumentComplete(const std::string&, bool success) override {
            told = true;
            loaded = success;
        }
        bool told = false, loaded = false;
    } completed;
    view.AddDocumentCompleteCallback(&completed);
    view.NavigateTo(origin, "/cd/empty.html", "");
    // A steady clock keeps the limit at ten seconds even when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        MSG msg;
        while (!completed.told && PeekMessage(&msg, view.Window(), 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (completed.told || left <= 0) break;
        // Sleeps at most 100 ms at a time, or just the remainder: with 30 ms left it waits 30,
        // then the deadline ends the loop.
        WaitMessageTimeout(unsigned(std::min<long long>(left, 100)));
    }
    if (!completed.told)
        LogPerfEvent("web session: the empty page did not load in 10 s");
    else if (!completed.loaded || !view.PageLoaded())
        LogPerfEvent("web session: the empty page did not load");
}
