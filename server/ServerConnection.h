#pragma once
// The main server record as the application keeps it: the configured
// address, the session id and user name that sign-in obtained, the sign-in
// state, the connected address with its hold count, and the connect that
// proves a session with one request. Everything here may be read and written
// from transfer workers and the user-interface thread, so the texts are
// guarded by one lock and the flags are atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/NetSession.h"
#include "server/ReplyHeaders.h"

class CRequestEngine;
class CSchedulableTask;
class CScheduler;
class CPumpList;
class IServerApp;
class ITransferHost;

enum ELoginState : int32_t {
    kLoginSigningIn = 1,
    kLoginNotSignedIn = 2,
    kLoginSignedIn = 3,
    kLoginSigningOff = 34,
    kLoginSignOffFailed = 35,
    kLoginSignedOff = 36,
};

struct SServerAddress {
    std::string scheme, host, path;
    uint16_t port = 0;
};

// The outcome of one exchange that the sign-in tasks and the connect make
// outside the engine's records.
struct SExchange {
    std::unique_ptr<CNetRequest> request;  // the reply, headers read; empty when nothing was sent
    ENetError error = ENetError::None;
    bool certificateAccepted = false;  // the user accepted a certificate problem for it
    int Status() const { return request ? request->Status() : 0; }
    // A 200 reply without a single header line: a broken proxy or server.
    bool Headerless() const;
    std::string Header(const std::string& name) const;
};

// Told when the proxy's question was cancelled and the viewer goes offline.
inline constexpr const char* kProxyRefusedText =
    "Proxy authentication required.\nThe archive cannot be reached through the proxy; nothing is sent to it.";

class CServerConnection {
public:
    CServerConnection(CRequestEngine& engine, IServerApp& app, SNetOptions netOptions = {});
    ~CServerConnection();

    CRequestEngine& Engine() { return m_engine; }
    IServerApp& App() { return m_app; }
    // The network options once the settings are read (the trusted
    // authorities); before the first request only, since a reply in
    // progress reads through the session it replaces.
    void SetNetOptions(SNetOptions netOptions);
    // Why the options' authority file is not in use; empty when it is.
    const std::string& CaFileError() const { return m_net->CaFileError(); }
    // The pump list whose plug-in transfers a disconnect waits for (may be absent).
    void SetPumpList(CPumpList* list) { m_pumps = list; }
    // The application's schedulers and transfer settings (may be absent).
    void SetTransferHost(ITransferHost* host) { m_transferHost = host; }
    ITransferHost* TransferHost() const { return m_transferHost; }

    // "http://", "https://" or "file://" address; an empty text forgets the host.
    void SetServerUrl(const std::string& address);
    // No server any more: scheme and host empty, the port the plain default 80.
    void ForgetServer();
    SServerAddress Configured() const;
    SServerAddress Connected() const;

    std::string SessionId() const;
    void SetSessionId(const std::string& id);
    std::string UserName() const;
    void SetUserName(const std::string& name);
    std::string Rights() const;
    // `readAs`: the server version whose form the text follows, when it is
    // not the connected server's (0).
    void SetRights(const std::string& rights, int32_t readAs = 0);
    int32_t RightsVersion() const;
    std::string ViewSessionId() const;
    void SetViewSessionId(const std::string& id);

    ELoginState LoginState() const { return ELoginState(m_loginState.load()); }
    void SetLoginState(ELoginState state) { m_loginState = state; }
    bool NotSignedIn() const { return m_notSignedIn.load(); }
    void SetNotSignedIn(bool on) { m_notSignedIn = on; }
    // One sign-in dialog at a time for a lost session. The user's answers are
    // counted: requests that lost the session before an answer share it rather
    // than asking again, and a session the user declined to sign in for asks
    // no more until another session is given.
    uint64_t SignInAnswers() const { return m_signInAnswers.load(); }
    bool LastAnswerSignedOn() const { return m_lastAnswerSignedOn.load(); }
    // The session the user last cancelled the sign-in for is the one in use.
    bool SessionDeclined() const;
    // True when this caller is to ask; false when a dialog is open already,
    // and `followUp` (owned from here on) waits for its answer: on to
    // `scheduler` when it signs on, cancelled when not.
    bool BeginAsking(CSchedulableTask* followUp, CScheduler* scheduler);
    // The requests that wait for the open dialog's answer.
    size_t WaitingForAnswer() const;
    // The asker's outcome; `answered` when the user signed on or cancelled.
    void EndAsking(bool answered, bool signedOn);
    // An answer to a dialog asked outside the one-at-a-time order.
    void NoteSignInAnswer(bool signedOn);
    bool IsOffline() const { return m_offline.load(); }
    void SetOffline(bool on) { m_offline = on; }
    // The partner program's login session id: -1 none, -2 lost while a partner owned it.
    int32_t LoginSessionId() const { return m_loginSessionId.load(); }
    void SetLoginSessionId(int32_t id) { m_loginSessionId = id; }
    // -1 while GetServerData works, 1 connected, 0 failed.
    int32_t ServerState() const { return m_serverState.load(); }
    int32_t ServerVersion() const { return m_serverVersion.load(); }
    // The archive's version: "Server/version" of the user's profile, or the
    // number a partner's sign-in gave.
    void SetServerVersionText(const std::string& text);
    void SetServerVersion(int32_t number) { m_serverVersion = number; }

    // Makes the main record match the configured address, signing in when
    // no user is known; true when it ends connected (or nothing is to connect).
    bool GetServerData(bool local, int32_t serverVersion = 0);
    // The local flag of the connection in use.
    bool IsLocal() const {
        std::lock_guard lock(m_mutex);
        return m_local;
    }
    // HEAD "/cases/checkprefetch.jsp" with the session; the server may hand
    // out a new session id. error: the network failure, if any.
    bool ConnectServer(const std::string& scheme, const std::string& host, uint16_t port, std::string& sessionId,
                       const std::string& userName, bool local, ENetError& error, bool* certificateAccepted = nullptr);
    void DisconnectServer();
    // Holds on a session, by record: 0 the main session, 1 the prefetch
    // session (a background transfer sends through that one, and its holds
    // never count on the main session).
    void AddSessionUse(int selector = 0);
    // The last hold disconnects its record.
    void ReleaseSessionUse(int selector = 0);
    int32_t Holds(int selector = 0) const { return Record(selector).holds.load(); }
    // The requests using the session now (each between its AddSessionUse and
    // ReleaseSessionUse); a disconnect does not reset it, so the viewer's end
    // can wait for them.
    int32_t SessionUsers(int selector = 0) const { return Record(selector).users.load(); }
    // A record's connect adds the connection's own hold (once), its
    // disconnect drops it: the holds of transfers still running stay counted
    // across a reconnect, so that their ends never disconnect the new
    // session. True when the dropped hold was the last.
    void TakeOwnHold(int selector);
    bool DropOwnHold(int selector);
    // Disconnects the prefetch record when a transfer drops its last hold.
    std::function<void()> onLastPrefetchHold;

    // One request outside the engine's records (sign-in, sign-off, connect):
    // sends, asks the certificate question through the engine on a
    // certificate problem and sends once more when it is accepted.
    SExchange Exchange(const SNetTarget& target, const std::string& verb, const std::string& path,
                       const std::string& headers, const std::string& body);

private:
    // Opens the web views' session with the archive: its cookie for the
    // archive's origin, then a hidden view loads the archive's empty page and
    // the sign-in waits for it (bounded). Without a display nothing is done:
    // no view can show a page there.
    void OpenWebSession(const std::string& scheme, const std::string& host, uint16_t port,
                        const std::string& sessionId);

    CRequestEngine& m_engine;
    IServerApp& m_app;
    CPumpList* m_pumps = nullptr;
    ITransferHost* m_transferHost = nullptr;
    std::unique_ptr<CNetSession> m_net;

    mutable std::mutex m_mutex;
    SServerAddress m_configured;
    SServerAddress m_connected;
    std::string m_sessionId, m_userName, m_rights, m_viewSessionId;
    int32_t m_rightsVersion = 0;
    std::string m_connectedSessionId, m_connectedUserName;
    bool m_local = false;

    std::atomic<int32_t> m_loginState{kLoginNotSignedIn};
    std::atomic<bool> m_notSignedIn{true};
    std::atomic<uint64_t> m_signInAnswers{0};
    std::atomic<bool> m_lastAnswerSignedOn{false};
    bool m_asking = false;             // guarded by m_mutex
    std::string m_declinedSessionId;   // guarded by m_mutex; empty: none declined
    bool m_declined = false;           // guarded by m_mutex
    std::vector<std::pair<CSchedulableTask*, CScheduler*>> m_waitingForAnswer;  // guarded by m_mutex
    std::atomic<bool> m_offline{false};
    std::atomic<int32_t> m_loginSessionId{-1};
    std::atomic<int32_t> m_serverState{0};
    std::atomic<int32_t> m_serverVersion{0};
    struct SHolds {
        std::atomic<int32_t> holds{0};
        std::atomic<int32_t> users{0};
        std::atomic<bool> own{false};
    };
    SHolds& Record(int selector) { return selector == 1 ? m_prefetchHolds : m_mainHolds; }
    const SHolds& Record(int selector) const { return selector == 1 ? m_prefetchHolds : m_mainHolds; }
    SHolds m_mainHolds, m_prefetchHolds;
};

// One hold on a session record for the life of a request through it: every
// way out of the request gives the hold back.
class CSessionUse {
public:
    CSessionUse(CServerConnection& connection, int selector) : m_connection(connection), m_selector(selector) {
        m_connection.AddSessionUse(m_selector);
    }
    ~CSessionUse() { m_connection.ReleaseSessionUse(m_selector); }
    CSessionUse(const CSessionUse&) = delete;
    CSessionUse& operator=(const CSessionUse&) = delete;

private:
    CServerConnection& m_connection;
    int m_selector;
};
