/*
 * Keeps a separate session with the prefetch server and runs prefetch requests over it. Connect
 * drops the old session and has OpenSession fetch a new one, whose id and user name go into the
 * engine's record 1; RunPrefetchRequest then posts through that record and does not call Connect
 * itself. The free functions that read the answer, collect studies and build the body depend on
 * their arguments alone. m_mutex guards the addresses, session values and state, and is released
 * before network, engine and callback calls.
 */
#include "server/PrefetchRequest.h"

#include <optional>
#include <string_view>
#include <utility>

#include "documents/LaunchText.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"

// The two has-flags tell a missing key from one present with an empty value, because OpenSession
// replaces its values only for keys that were found.
SPrefetchSessionReply ReadPrefetchSessionReply(const std::string& text) {
    SPrefetchSessionReply reply;
    const CLaunchText launch(text);
    if (launch.Find("SessionID") != CLaunchText::kNone) {
        reply.hasSessionId = true;
        reply.sessionId = launch.Value("SessionID");
    }
    if (launch.Find("UserName") != CLaunchText::kNone) {
        reply.hasUserName = true;
        reply.userName = launch.Value("UserName");
    }
    reply.local = EqualNoCase(launch.Value("Local"), "TRUE");
    // Both go into request headers.
    if (HasControlCharacters(reply.sessionId) || HasControlCharacters(reply.userName)) {
        // Resetting the whole reply also drops the has-flags and the other value, so one bad value
        // leaves nothing half accepted.
        reply = SPrefetchSessionReply();
        reply.usable = false;
    }
    return reply;
}

SPrefetchStudies CollectPrefetchStudies(const std::vector<CIpcSession::SPrefetchEntry>& entries) {
    SPrefetchStudies studies;
    for (const CIpcSession::SPrefetchEntry& entry : entries) {
        if (!entry.studyUid.empty()) studies.uids += entry.studyUid + ";";
        // Accession and patient id are appended together, even when one is empty, so the same
        // position in both lists means the same study. Accession "A1" without a patient, then
        // patient "P2" without an accession, give "A1;;" and ";P2;". An entry that also has a
        // study UID appears in both kinds of list.
        if (!entry.accession.empty() || !entry.patientId.empty()) {
            studies.accessions += entry.accession + ";";
            studies.patientIds += entry.patientId + ";";
        }
    }
    return studies;
}

std::string PrefetchRequestBody(const SPrefetchStudies& studies) {
    // The patient ids need no test: they grow in step with the accessions, by at least a ";" each
    // time.
    if (studies.uids.empty() && studies.accessions.empty()) return {};
    std::string body = "cPrefetch=true";
    if (!studies.uids.empty()) body += "&addStudyUIDs=" + UrlEncode(studies.uids);
    if (!studies.accessions.empty())
        body += "&addStudyACCNOs=" + UrlEncode(studies.accessions) + "&addStudyPIDs=" + UrlEncode(studies.patientIds);
    return body;
}

// ---------------------------------------------------------------- the record

CPrefetchServer::CPrefetchServer(CServerConnection& connection)
    : m_connection(connection), m_engine(connection.Engine()) {
    // A transfer that drops the last hold of the session closes the record.
    m_connection.onLastPrefetchHold = [this] { Disconnect(); };
}

// The callback captures this, so it must not outlive the record.
CPrefetchServer::~CPrefetchServer() { m_connection.onLastPrefetchHold = nullptr; }

void CPrefetchServer::SetConfigured(const SPrefetchAddress& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configured = address;
}

SPrefetchAddress CPrefetchServer::Configured() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured;
}

SPrefetchAddress CPrefetchServer::Connected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

int32_t CPrefetchServer::State() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

bool CPrefetchServer::IsLocal() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local;
}

bool CPrefetchServer::Connect(bool local) {
    SPrefetchAddress configured;
    std::string sessionId, userName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        configured = m_configured;
        // Disconnect clears the connected host, so a closed record no longer matches a configured
        // host and is opened again. Two empty hosts can match too; that gives state 0 and false
        // without a request.
        if (EqualNoCase(m_configured.scheme, m_connected.scheme) && EqualNoCase(m_configured.host, m_connected.host) &&
            m_configured.port == m_connected.port) {
            m_local = local;
            m_state = m_connected.host.empty() ? 0 : 1;
            return m_state == 1;
        }
        m_state = -1;
    }
    // Called with the lock released, since Disconnect locks the same non-recursive mutex. State()
    // can meanwhile report -1.
    Disconnect();
    ENetError error = ENetError::None;
    bool openLocal = local;
    const bool opened = OpenSession(configured, sessionId, userName, openLocal, error);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = opened ? 1 : 0;
    }
    // Runs outside the lock, so the handler may call the record's accessors.
    if (opened && onConnected) onConnected(configured);
    return opened;
}

bool CPrefetchServer::OpenSession(const SPrefetchAddress& address, std::string& sessionId, std::string& userName,
                                  bool& local, ENetError& error) {
    error = ENetError::None;
    if (address.host.empty() || address.port == 0) return false;
    const std::string headers =
        m_engine.BuildRequestHeaders({}, sessionId, CRequestEngine::MakeRequestId(), false);
    // Sent straight to the given address rather than through record 1, which opens only once the
    // answer is accepted.
    SExchange reply = m_connection.Exchange({address.scheme, address.host, address.port}, "GET", kPrefetchPage,
                                            headers, {});
    error = reply.error;
    if (!reply.request || reply.Status() != 200) return false;
    std::string text;
    if (!reply.request->ReadAll(text, kPrefetchSessionReplyLimit)) return false;
    const SPrefetchSessionReply answer = ReadPrefetchSessionReply(text);
    if (!answer.usable) return false;
    // An id that differs only in case keeps the caller's spelling.
    if (answer.hasSessionId && !EqualNoCase(answer.sessionId, sessionId)) sessionId = answer.sessionId;
    if (answer.hasUserName) userName = answer.userName;
    local = answer.local;
    // The session's own hold, besides those of the transfers through it;
    // taken before the record opens, so that a transfer ending meanwhile
    // never finds itself the last holder of the new session.
    m_connection.TakeOwnHold(1);
    m_engine.OpenServer(1, address.scheme, address.host, address.port, sessionId, userName);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = address;
    m_sessionId = sessionId;
    m_userName = userName;
    m_local = local;
    return true;
}

void CPrefetchServer::Disconnect() {
    m_connection.DropOwnHold(1);
    m_engine.CloseServer(1);
    // Locked only after the hold is dropped: if that runs onLastPrefetchHold, the nested
    // Disconnect can still take the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected.host.clear();
    m_sessionId.clear();
    m_userName.clear();
    m_local = false;
}

// ---------------------------------------------------------------- the run

uint64_t PrefetchSpaceBudget(uint64_t maximum, uint64_t used) {
    // The comparison keeps the unsigned subtraction from wrapping when more is used than the
    // maximum.
    const uint64_t room = maximum > used ? maximum - used : 0;
    // With a maximum of 1000, 995 used leaves 5, below 10, and gives 0; 990 used leaves 10 and
    // gives 10. Below a maximum of 100 the threshold divides to 0, so whatever room is left
    // counts.
    return room < maximum / 100 ? 0 : room;
}

// Cycle number and request id are taken once and shared by every pass of the loop; a further pass
// happens only when the evaluation timed out.
int RunPrefetchRequest(CServerConnection& connection, IPrefetchRunHost& host) {
    CRequestEngine& engine = connection.Engine();
    const std::string requestId = CRequestEngine::MakeRequestId();
    const int32_t cycle = host.NextCycle();
    host.Log("Prefetch: cycle " + std::to_string(cycle));
    for (;;) {
        if (!host.WaitIdle()) return 0;
        // Built after the wait and on each pass, so the request carries the session id current at
        // that moment.
        const std::string headers = engine.BuildRequestHeaders({}, engine.GetServerSessionId(1), requestId, false);
        // Expired entries leave the list even when the request then fails.
        const std::string body = PrefetchRequestBody(CollectPrefetchStudies(host.TakePendingStudies()));
        SRequestArgs args;
        args.verb = "POST";
        args.path = kPrefetchPage;
        args.headers = headers;
        args.selector = 1;
        args.retries = 2;
        // Points into the local body string, which must stay unchanged until SendRequest returns.
        args.body = body.empty() ? nullptr : body.data();
        args.bodyLength = body.size();
        // The request holds the prefetch session until its reply is read.
        std::optional<CSessionUse> use(std::in_place, connection, 1);
        SRequestResult reply = engine.SendRequest(args);
        if (reply.code != 0) {
            host.Log("Prefetch: Exception error code: " + std::to_string(reply.code));
            return 1;
        }
        if (reply.status != 200) {
            host.Log("Prefetch: the prefetch server answered " + std::to_string(reply.status));
            return 1;
        }
        std::string text;
        if (!reply.request->ReadAll(text, kPrefetchReplyLimit)) {
            host.Log("Prefetch: the prefetch list could not be read whole");
            return 1;
        }
        // The reply and the session hold are released before the evaluation, so it does not keep
        // the prefetch session open. The early returns above release them through their
        // destructors.
        reply.request.reset();
        reply.session.reset();
        use.reset();
        host.SetSpaceBudget();
        const int result = host.Evaluate(text);
        // Saved after each evaluation, including one that timed out, before the next pass begins.
        host.SaveCacheIndex();
        if (result != kLaunchPrefetchTimeout) return 0;
    }
}
