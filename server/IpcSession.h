#pragma once
// The partner programs' session with the viewer: the commands a partner
// sends over the inter-process XML messages ("login", "logoff", "open",
// "append", "modify", "prefetch", "closestudy", "close", "getstate",
// "getcacheinfo", "closesavedstudy"), the login and view session ids that tie
// its requests together, and every reply and notification. The application
// owns one; the work the commands ask for (sign-in, opening, closing, the
// cache) goes through IIpcSessionHost.
//
// The ids are a partner's only proof that it started the session, so they
// start from an unpredictable value. Commands are handled on the
// user-interface thread; the replies of running work (an open that ends on
// a transfer thread) may come from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/IPCParser.h"

class CServerConnection;

// The server connection as the partner sees it.
struct SIpcServer {
    std::string scheme, host;
    uint16_t port = 0;
    std::string sessionId, userName;
};

// A partner's sign-in request. The password is never logged.
struct SPartnerLogin {
    std::string scheme, host;
    uint16_t port = 0;
    std::string userName, sessionId, password;
};

// The studies a partner names for open, append or close.
struct SStudyRequest {
    std::string scheme, host;
    uint16_t port = 0;
    std::string studyUids;  // ";"-separated
    std::string accessionNumbers;
    std::string patientId;
    std::string studyContextId;
    bool showStudyInfo = false;
};

// The open document as "getstate" and the "open" reply report it.
struct SIpcDocumentState {
    bool open = false;
    std::vector<std::string> studyUids, accessionNumbers;  // list order; "" for none
    int viewState = -1;  // 0 closed, 1 processing, 2-3 loading, 4 opened, 5 closing; -1 none
    int percent = 0;     // the load progress of the message window
    bool modalDialog = false;
};

class IIpcSessionHost {
public:
    virtual ~IIpcSessionHost() = default;
    virtual SIpcServer CurrentServer() = 0;
    // The sign-in for a partner (the command "Login"); its end calls
    // CIpcSession::NotifyLoginState.
    virtual void StartPartnerLogin(const SPartnerLogin& login) = 0;
    // A partner's sign-in named the archive's version (a·1000000 + b·100000
    // + c·1000 + d of "a.b.c.d").
    virtual void SetServerVersion(int32_t number) { (void)number; }
    // Signs off (message 41037) and answers with CIpcSession::ReplyIpcLogoff.
    virtual void StartPartnerLogoff(const std::string& transaction, int loginSessionId) = 0;
    // The commands "OpenStudy", "AppendStudy" and "CloseStudy"; false when refused.
    virtual bool OpenStudy(const SStudyRequest& request) = 0;
    virtual bool AppendStudy(const SStudyRequest& request) = 0;
    virtual bool CloseStudy(const SStudyRequest& request) = 0;
    virtual void CloseCurrentDocument() = 0;
    virtual void SetShowStudyInfo(bool show) = 0;
    // Session bookmarks; false when saving failed.
    virtual bool SaveSessionBookmark(std::string& id) = 0;
    virtual void OpenSessionBookmark(const std::string& id) = 0;
    virtual void SetStandby() = 0;
    // The cache's information document for a server (null host: any) and a
    // study filter; false without a cache.
    virtual bool WriteCacheInfo(const std::string& scheme, const std::string* host, uint32_t port,
                                const std::string& studyFilter, std::string& document) = 0;
    virtual SIpcDocumentState DocumentState() = 0;
    // The session was lost while a partner owned it and its view closed.
    virtual void DisconnectServer() = 0;
};

class CIpcSession final : public IIPCCallback {
public:
    static constexpr const char* kOwnTransaction = "Corvane Viewer";
    enum EIpcViewState : int { kIdle = 0, kOpening = 1, kClosing = 2, kAppending = 3, kSaving = 4 };
    // Lists a partner sends are split into at most this many items.
    static constexpr size_t kMaxListItems = 4096;
    static constexpr int64_t kDefaultExpireSeconds = 3600;

    struct SPrefetchEntry {
        std::string accession, patientId, studyUid;
        uint64_t expiry = 0;  // tick count in ms
    };

    // random: the start of new ids (tests fix it); clock: the tick count in ms.
    CIpcSession(IIPCParser& sender, IIpcSessionHost& host, std::function<uint32_t()> random = {},
                std::function<uint64_t()> clock = {});

    // The login session id lives with the server connection, whose sign-in
    // tasks mark it lost (-2) or reset it (-1); without one the session keeps it.
    void UseConnection(CServerConnection* connection) { m_connection = connection; }

    // One partner command; an unknown name is ignored.
    void HandleIpcSessionCommand(int partner, const std::string& transaction, const std::string& command,
                                 const std::vector<SIPCAttributeData>& attributes);
    // The same as the exchange's handler of every partner command.
    void OnCommand(int partner, const std::string& transaction, const std::string& command,
                   const IIPCParserElementAttrData& attributes) override;

    // Replies and notifications of the running work.
    void NotifyLoginState(bool logged, int errorCode);
    void ReplyIpcLogoff(const std::string& transaction, int loginSessionId, bool success);
    void NotifyIpcViewOpening(const std::string& transaction);
    void NotifyIpcOpenProgress(const std::string& transaction, int percent);
    void ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message);
    void NotifyIpcViewClosing(const std::string& transaction);
    void NotifyIpcViewClosed(const std::string& transaction);
    void ReplyIpcCloseFailed(const std::string& transaction);
    void ReplyIpcClosed(const std::string& transaction);
    void NotifyModalDialog(bool opened, int dialogId);
    // The documents' notices "closing", "viewclosed" and "close" (success
    // "0" for a refused close). The document tells "close" twice; the
    // partner hears it once per "closing".
    void OnDocumentNotice(const std::string& name, const std::string& success);
    // A study open information element for the partner: broadcast with the
    // carried transaction when a kept id is waiting for it (then emptied).
    void ForwardStudyOpenInfo(const SIPCTagDataSubItem& element, const std::string& transaction);

    // An interactive sign-in or sign-off starts: both ids -1, view state 0.
    void ResetForSignIn();
    // The session was lost while a partner owned it.
    void MarkSessionLost();

    int LoginSessionId() const;
    int ViewSessionId() const;
    int ViewState() const;
    void SetViewState(int state);
    std::string StoredTransaction() const;
    void KeepIpcTransactionId(const std::string& transaction);
    void ClearKeptIpcTransactionId();
    std::string KeptTransaction() const;
    void SetKeepViewSession(bool keep);
    int ServerVersion() const;
    // The entries that have not expired.
    std::vector<SPrefetchEntry> PrefetchEntries() const;
    // The same for the prefetch run, which drops the expired entries from the list.
    std::vector<SPrefetchEntry> TakeLivePrefetchEntries();

private:
    using Attributes = std::vector<SIPCAttributeData>;
    void Reply(int partner, const std::string& transaction, const std::string& name, Attributes attributes);
    void Refuse(int partner, const std::string& transaction, const std::string& name, const std::string& message);
    int NextOddId(int current);
    // Under m_mutex.
    int LoginId() const;
    void SetLoginId(int id);
    void OnLogin(int partner, const std::string& transaction, const Attributes& a);
    void OnLogoff(int partner, const std::string& transaction, const Attributes& a);
    void OnOpen(int partner, const std::string& transaction, const Attributes& a);
    void OnClose(int partner, const std::string& transaction, const Attributes& a);
    void OnAppend(int partner, const std::string& transaction, const Attributes& a);
    void OnPrefetch(int partner, const std::string& transaction, const Attributes& a);
    void OnCloseStudy(int partner, const std::string& transaction, const Attributes& a);
    void OnGetCacheInfo(int partner, const std::string& transaction, const Attributes& a);
    void OnGetState(int partner, const std::string& transaction);
    // The transaction of a reply in the given states: the stored one (taken
    // and cleared with the state when `finish`), else the given one.
    std::string TakeTransaction(std::initializer_list<int> states, const std::string& given, bool finish,
                                int* stateSeen = nullptr);

    IIPCParser& m_sender;
    IIpcSessionHost& m_host;
    std::function<uint32_t()> m_random;
    std::function<uint64_t()> m_clock;
    mutable std::mutex m_mutex;  // the state below; never held while calling out
    CServerConnection* m_connection = nullptr;
    int m_loginId = -1;  // without a connection
    int m_viewId = -1;
    int m_viewState = kIdle;
    std::string m_transaction;
    std::string m_kept;
    bool m_keepView = false;
    bool m_closeAnswered = false;  // since the last "closing" notice
    int m_serverVersion = 0;
    mutable std::mutex m_prefetchMutex;
    std::vector<SPrefetchEntry> m_prefetch;
};

// Strict decimal reading of a partner's number: the whole text, in range;
// false otherwise.
bool ParsePartnerNumber(const std::string& text, int64_t& value);
// Splits a ";"-separated list (empty items kept), at most `bound` items.
std::vector<std::string> SplitPartnerList(const std::string& text, size_t bound);
