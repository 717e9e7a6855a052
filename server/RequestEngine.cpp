/*
 * Sends the viewer's HTTP and HTTPS requests through two server records, 0 for the connected
 * server and 1 for the prefetch server, each with its own session. After OpenServer, SendRequest
 * repeats Attempt until a reply comes, the failure is final or the retries are used up. Attempt
 * copies the record and shares the session under m_mutex, then works on the network without that
 * lock. Certificate problems and proxy sign-ins go to the user through IServerApp, and the answers
 * are kept for later requests. The identity texts for the headers are built on first use and
 * cached until the identity changes.
 */
#include "server/RequestEngine.h"

#include "dicom/MultipartBody.h"
#include "settings/SecretText.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/URI.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "settings/LogWriter.h"
#include "settings/SecretText.h"
#include "settings/TextHelpers.h"

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 0x7f would give where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Texts that go into header lines lose any line break.
std::string OneLine(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

// The first call only measures and the second writes. The extra byte is the closing zero, which
// std::string has room for behind its text. Arguments must fit the pattern as in printf, so
// strings are passed with c_str(); a formatting error gives an empty text.
std::string Format(const char* pattern, auto... args) {
    int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

std::string ReadIPv4(const std::string& computer) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (computer.empty() || getaddrinfo(computer.c_str(), nullptr, &hints, &list) != 0 || !list) return {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    // The address is stored in network byte order, so reading its bytes from the first to the last
    // gives the usual dotted order on any machine.
    const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
    std::string text = Format("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    freeaddrinfo(list);
    return text;
}

}  // namespace

// Expects a single problem bit. A mask with several bits, or none, gives 0, for which
// CertificateErrorText has no text, so ReportCertificateError refuses it without a question.
uint32_t CertificateErrorOfProblem(uint32_t problem) {
    switch (problem) {
    case kCertDateInvalid: return kErrorCertDateInvalid;
    case kCertNameInvalid: return kErrorCertCnInvalid;
    case kCertUnknownCa: return kErrorInvalidCa;
    case kCertInvalid: return kErrorSecInvalidCert;
    case kCertRevoked: return kErrorCertRevoked;
    default: return 0;
    }
}

const char* CertificateErrorText(uint32_t error) {
    switch (error) {
    case kErrorCertDateInvalid: return "SSL certificate is expired.";
    case kErrorCertCnInvalid: return "SSL certificate common name is incorrect.";
    case kErrorInvalidCa: return "SSL certificate was issued by an unknown certificate authority.";
    case kErrorSecInvalidCert: return "SSL certificate is invalid";
    case kErrorCertRevoked: return "SSL certificate was revoked.";
    default: return nullptr;
    }
}

// Each engine pairs this call with uninitializeSSL in its destructor.
CRequestEngine::CRequestEngine(IServerApp& app, SEngineConfig config) : m_app(app), m_config(std::move(config)) {
    Poco::Net::initializeSSL();
}

CRequestEngine::~CRequestEngine() {
    WipeSecret(m_proxyPassword);
    // The sessions are released here and not left to member destruction, which would run after
    // uninitializeSSL.
    for (auto& session : m_sessions) session.reset();
    Poco::Net::uninitializeSSL();
}

// ---------------------------------------------------------------- identity

void CRequestEngine::SetIdentity(const SIdentity& identity) {
    // Takes the identity as given instead of reading it from the system. Marking the address as
    // read, even an empty one, keeps GetLocalIPv4 from looking it up; clearing the cached texts
    // makes the next request build them from the new values.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity = identity;
    for (std::string* text : {&m_identity.userName, &m_identity.computerName, &m_identity.ipv4,
                              &m_identity.machineId, &m_identity.programFolder})
        *text = OneLine(*text);
    m_identityRead = true;
    m_viewerClient.clear();
    m_viewerAgent.clear();
    m_ipv4 = m_identity.ipv4;
    m_ipv4Read = true;
}

// Reads up to four numbers and leaves the rest at 0: "2.14.x" gives 2, 14, 0, 0, and an empty text
// gives four zeros. Reading stops at the first character that fits neither a number nor a dot.
void CRequestEngine::SetProgramVersion(std::string_view dotted) {
    int version[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int& part : version) {
        int value = 0;
        bool digits = false;
        for (; at < dotted.size() && dotted[at] >= '0' && dotted[at] <= '9'; ++at) {
            // Digits are no longer added once the value has six of them, so it stays at 999999 or
            // below and cannot overflow. The min below then limits the part to 99999.
            if (value < 100000) value = value * 10 + (dotted[at] - '0');
            digits = true;
        }
        if (!digits) break;
        part = std::min(value, 99999);
        if (at >= dotted.size() || dotted[at] != '.') break;
        ++at;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::copy(std::begin(version), std::end(version), m_identity.version);
    // Only the agent text contains the version. The client id stays cached, and GetViewerVersion
    // formats its text on each call.
    m_viewerAgent.clear();
}

// Holds m_mutex, which is not recursive, for the whole run, so callers must not hold it. A value
// that cannot be read keeps what it had before. The IPv4 address is only marked as unread here,
// and GetLocalIPv4 looks it up when needed.
void CRequestEngine::RefreshIdentity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_viewerClient.clear();
    m_viewerAgent.clear();
    m_ipv4.clear();
    m_ipv4Read = false;
    if (const passwd* user = getpwuid(getuid())) m_identity.userName = OneLine(user->pw_name).substr(0, 256);
    // The buffer starts zeroed and its last byte is kept out of the call, so the name is
    // terminated even if gethostname cuts it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0) m_identity.computerName = OneLine(name).substr(0, 16);
    // A machine id already known is kept, also one given through SetIdentity. If the file is
    // missing or its first line is empty, the user name takes its place, so that the client id
    // still has a first part.
    if (m_identity.machineId.empty()) {
        std::ifstream file("/etc/machine-id");
        std::string id;
        if (file && std::getline(file, id) && !OneLine(id).empty()) {
            m_identity.machineId = OneLine(id);
        } else {
            LogPerfEvent(Format("Getting machine GUID error %d", errno ? errno : 2).c_str());
            m_identity.machineId = m_identity.userName;
        }
    }
    char exe[4096] = {};
    // readlink adds no closing zero, so the text is made from the returned length.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0) {
        std::string path(exe, size_t(length));
        // Keeps the folder with its final slash: "/opt/viewer/app" becomes "/opt/viewer/". Without
        // a slash, npos + 1 wraps to 0 and the folder is empty.
        m_identity.programFolder = OneLine(path.substr(0, path.rfind('/') + 1));
    }
    m_identityRead = true;
}

// The name lookup can block, so it runs between two short locks and not under one. Two threads may
// both look the address up, and the later result stands. A failed lookup is remembered as an empty
// address until RefreshIdentity runs again.
std::string CRequestEngine::GetLocalIPv4() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ipv4Read) return m_ipv4;
    }
    if (!m_identityRead) RefreshIdentity();
    std::string computer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        computer = m_identity.computerName;
    }
    std::string ipv4 = ReadIPv4(computer);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ipv4 = ipv4;
    m_ipv4Read = true;
    return m_ipv4;
}

std::string CRequestEngine::GetViewerClientId() {
    if (!m_identityRead) RefreshIdentity();
    // Must come before the lock, because GetLocalIPv4 takes the same mutex itself. With machine id
    // "a1", computer "ws7" and no address the result is "a1@ws7[]".
    std::string ipv4 = GetLocalIPv4();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_viewerClient.empty())
        m_viewerClient = m_identity.machineId + "@" + m_identity.computerName + "[" + ipv4 + "]";
    return m_viewerClient;
}

std::string CRequestEngine::GetViewerAgent() {
    if (!m_identityRead) RefreshIdentity();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_viewerAgent.empty()) {
        const int* v = m_identity.version;
        m_viewerAgent = m_identity.programFolder + Format("[%d.%d.%d.%d]", v[0], v[1], v[2], v[3]);
    }
    return m_viewerAgent;
}

std::string CRequestEngine::GetViewerVersion() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int* v = m_identity.version;
    return Format("%02d.%02d.%02d.%02d", v[0], v[1], v[2], v[3]);
}

// ---------------------------------------------------------------- records

void CRequestEngine::Configure(const SEngineConfig& config) {
    // Sessions that exist already are not rebuilt; the new settings are used when OpenServer or a
    // probe creates the next session.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
}

void CRequestEngine::SetUseProxy(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.useProxy = on;
}

// Takes m_mutex itself, so it must be called without it. The settings are copied under the lock,
// and the environment is read for a proxy afterwards, only when the proxy is switched on.
SNetOptions CRequestEngine::NetOptions(const std::string& scheme) const {
    SNetOptions options;
    bool useProxy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        options.caFile = m_config.caFile;
        options.timeoutMs = m_config.timeoutMs;
        useProxy = m_config.useProxy;
    }
    if (useProxy) ProxyFromEnvironment(scheme, options);
    return options;
}

void CRequestEngine::OpenServer(int selector, const std::string& scheme, const std::string& host, uint16_t port,
                                const std::string& sessionId, const std::string& userName) {
    if (selector < 0 || selector > 1) return;
    // Options and session are made before the lock, since NetOptions needs the same mutex. A
    // request still running on the replaced session holds its own share and can finish.
    const SNetOptions options = NetOptions(scheme);
    auto session = std::make_shared<CNetSession>(options);
    std::lock_guard<std::mutex> lock(m_mutex);
    SServerRecord& record = m_records[selector];
    record.scheme = scheme;
    record.host = host;
    record.port = port;
    record.sessionId = OneLine(sessionId);
    record.userName = userName;
    record.open = true;
    m_sessions[selector] = std::move(session);
}

void CRequestEngine::CloseServer(int selector) {
    if (selector < 0 || selector > 1) return;
    // Declared before the lock, so it is destroyed after the lock is released. If this was the
    // last share, the session is torn down without blocking other threads on m_mutex.
    std::shared_ptr<CNetSession> old;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records[selector].open = false;
    m_records[selector].sessionId.clear();
    old = std::move(m_sessions[selector]);
}

// Returns a copy, so callers see one consistent state even if the record changes meanwhile. A
// selector other than 1 means record 0.
SServerRecord CRequestEngine::GetServerRecord(int selector) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return selector == 1 ? m_records[1] : m_records[0];
}

std::string CRequestEngine::GetServerSessionId(int selector) const { return GetServerRecord(selector).sessionId; }

bool CRequestEngine::RecordOpenOn(const std::string& scheme, const std::string& host, uint16_t port,
                                  int selector) const {
    // All comparisons use one copy of the record. Host and scheme are compared without regard to
    // case, the port exactly.
    const SServerRecord record = GetServerRecord(selector);
    return record.open && !record.host.empty() && Lower(record.host) == Lower(host) &&
           Lower(record.scheme) == Lower(scheme) && record.port == port;
}

bool CRequestEngine::IsConnectedTo(const std::string& scheme, const std::string& host, uint16_t port,
                                   int selector) const {
    // Record 0 is only compared. For the prefetch record up to three rounds are made, each looking
    // at the record first and then trying to connect it; a successful ConnectPrefetchServer ends
    // the search.
    if (selector != 1) return RecordOpenOn(scheme, host, port, selector);
    // The prefetch record is connected again when it points elsewhere.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (RecordOpenOn(scheme, host, port, 1)) return true;
        if (m_app.ConnectPrefetchServer()) return true;
    }
    return false;
}

// Returns 0 when prefetching is off, when a standby check is not allowed now, or when the server
// is reachable. 888888 means that the setting holds no usable server name; other values come from
// ProbePrefetchServer. m_prefetchWarningTick keeps repeated checks from showing a balloon each
// time, and a successful probe clears it.
uint32_t CRequestEngine::CheckPrefetchServer() {
    if (!m_app.GetSettingBool("Local/Prefetch/Enable")) return 0;
    if (m_app.GetSettingBool("Local/Prefetch/StandBy") && !m_app.PrefetchCheckAllowed()) return 0;
    UrlParts parts;
    const bool named = ParseUrlSchemeHost(m_app.GetSettingString("Local/Prefetch/Server"), parts) && !parts.host.empty();
    uint32_t result = 888888;
    if (named) {
        result = ProbePrefetchServer(parts.scheme, parts.host, uint16_t(parts.port));
        if (result == 0) {
            m_prefetchWarningTick = 0;
            return 0;
        }
    }
    const uint32_t now = m_app.TickCount();
    const uint32_t warned = m_prefetchWarningTick.load();
    if (warned != 0 && (now - warned) / 60 > 60) m_prefetchWarningTick = 0;
    // Without a message window the tick stays unset, so a later check can still show the warning.
    if (m_prefetchWarningTick.load() != 0 || !m_app.HasMessageWindow()) return result;
    if (named) {
        const bool defaultPort = (parts.scheme == "http" && parts.port == 80) || (parts.scheme == "https" && parts.port == 443);
        const std::string server = defaultPort ? Format("%s://%s", parts.scheme.c_str(), parts.host.c_str())
                                               : Format("%s://%s:%d", parts.scheme.c_str(), parts.host.c_str(), parts.port);
        m_app.ShowBalloon("Prefetch server error", server + " server not found", 3);
    } else {
        m_app.ShowBalloon("Empty server name", "Prefetch server not found", 3);
    }
    // 0 stands for "not warned yet", so a tick count that happens to be 0 is stored as 1.
    m_prefetchWarningTick = now ? now : 1;
    return result;
}

// The plain pointer does not keep the session alive. It must not be used after the record is
// closed or opened anew; Attempt takes a shared pointer for this reason.
CNetSession* CRequestEngine::Session(int selector) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions[selector == 1 ? 1 : 0].get();
}

// ---------------------------------------------------------------- headers

std::string CRequestEngine::MakeRequestId() {
    // The steady clock is not moved by changes of the system time. The millisecond count is cut to
    // 32 bits, so it starts again after about 49.7 days, and two calls in the same millisecond
    // give the same id.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::to_string(uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::string CRequestEngine::BuildRequestHeaders(const std::string& viewSessionId, const std::string& cookieSessionId,
                                                const std::string& requestId, bool multipart,
                                                const std::string& boundary) {
    // Both getters lock m_mutex on their own, so this method must be called without it.
    const std::string client = GetViewerClientId();
    const std::string agent = GetViewerAgent();
    std::string block;
    // The boundary must be the one used inside the body, or the server cannot find the parts. An
    // empty one selects kUploadBoundary, which the body must then use as well.
    if (multipart)
        block = std::string("Content-Transfer-Encoding: binary\r\nContent-Type: multipart/form-data; boundary=") +
                (boundary.empty() ? std::string(kUploadBoundary) : OneLine(boundary)) + "\r\n";
    else
        block = "Content-type: application/x-www-form-urlencoded\r\n";
    // Every line ends in CR and LF, so that further lines can be appended directly. Values from
    // the caller go through OneLine, because a line break in them would start a header of its own.
    block += "Pragma: no-cache\r\nCache-Control: no-cache\r\nViewerClient: " + client + "\r\nViewerAgent: " + agent +
             "\r\nViewerVersion: " + GetViewerVersion() + "\r\nRequestID: " + OneLine(requestId) + "\r\n";
    if (!viewSessionId.empty()) block += "ViewSessionID: " + OneLine(viewSessionId) + "\r\n";
    if (!cookieSessionId.empty())
        block += "Cookie: viewerclient=\"" + client + "\";vieweragent=\"" + agent + "\";sessionid=\"" +
                 OneLine(cookieSessionId) + "\"\r\n";
    else
        block += "Cookie: viewerclient=\"" + client + "\";vieweragent=\"" + agent + "\"\r\n";
    return block;
}

// The session id goes only to the server it belongs to: the record's host,
// never to another host a redirect named, and never from https down to http.
std::string CRequestEngine::CookieLine(const SServerRecord& record, const SNetTarget& target) {
    const std::string client = GetViewerClientId();
    const std::string agent = GetViewerAgent();
    const bool sameHost = Lower(target.host) == Lower(record.host);
    // A record on http whose target is https passes, since the target is secure. A record on https
    // whose target is http fails both tests, and the cookie then goes without the session id.
    const bool schemeOk = Lower(target.scheme) == Lower(record.scheme) || target.Secure();
    if (!record.sessionId.empty() && sameHost && schemeOk)
        return "viewerclient=\"" + client + "\";vieweragent=\"" + agent + "\";sessionid=\"" + record.sessionId + "\"";
    return "viewerclient=\"" + client + "\";vieweragent=\"" + agent + "\"";
}

// ---------------------------------------------------------------- addresses

bool CRequestEngine::SplitUrl(const std::string& address, int selector, bool store, std::string& scheme,
                              std::string& host, uint16_t& port, std::string& basePath) {
    // An address that cannot be parsed returns false before any output is written. On success
    // basePath changes only if one of the cases below fits; otherwise the caller's value stays and
    // is also what gets stored.
    UrlParts parts;
    if (!ParseUrlSchemeHost(address, parts)) return false;
    std::string path;
    try {
        path = Poco::URI(address).getPath();
    } catch (const Poco::Exception&) {
        return false;
    }
    scheme = parts.scheme;
    host = parts.host;
    port = uint16_t(parts.port);
    if (scheme == "file") {
        basePath = path;
    } else if (size_t cgi = path.find(".cgi"); cgi != std::string::npos) {
        // Searching backwards from ".cgi" finds the folder of the script: "/pacs/bin/list.cgi"
        // gives "/pacs/bin/". This case is tested before "cache", so it wins when a path contains
        // both.
        size_t slash = path.rfind('/', cgi);
        basePath = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    } else if (size_t cache = path.find("cache"); cache != std::string::npos) {
        // The part from "cache" on is replaced: "/pacs/cache/x" gives "/pacs/cases".
        basePath = path.substr(0, cache) + "cases";
    }
    if (store) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SServerRecord& record = m_records[selector == 1 ? 1 : 0];
        // The first stored address stands; later calls with store set leave a filled
        // configuredHost and its companions alone.
        if (record.configuredHost.empty()) {
            record.configuredScheme = scheme;
            record.configuredHost = host;
            record.configuredPort = port;
            record.basePath = basePath;
        }
    }
    return true;
}

// ---------------------------------------------------------------- sending

SRequestResult CRequestEngine::SendRequest(const SRequestArgs& args) {
    SRequestResult result;
    // The budget counts down to 0, so retries of 2 allow three attempts, and a negative value
    // still allows one.
    for (int budget = std::max(0, args.retries);; --budget) {
        // Clears what a failed attempt left, so the caller sees only the code or reply of the last
        // one.
        result = {};
        const EAttempt attempt = Attempt(args, budget, result);
        if (attempt == EAttempt::Done) return result;
        if (attempt == EAttempt::Final || budget <= 0) return result;
        if (args.cancel && args.cancel->Cancelled()) return result;
    }
}

// Done means that a reply came, whatever its HTTP status; Failed may be repeated by SendRequest,
// while Final may not. Certificate and proxy questions are settled inside one attempt and use up
// no retry.
CRequestEngine::EAttempt CRequestEngine::Attempt(const SRequestArgs& args, int budget, SRequestResult& result) {
    const int selector = args.background ? 1 : (args.selector == 1 ? 1 : 0);
    const SServerRecord record = GetServerRecord(selector);
    std::shared_ptr<CNetSession> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // This share keeps the session alive if CloseServer or OpenServer replaces it during the
        // request.
        session = m_sessions[selector];
    }
    if (!record.open || !session) {
        result.code = kNotConnected;
        return EAttempt::Final;
    }
    SNetTarget target;
    // Only a pump's request can carry a redirect target. The record stays the original one, so
    // that CookieLine can compare the two and decide about the session id.
    if (args.hasPump && !args.redirectHost.empty()) {
        target = {args.redirectScheme, args.redirectHost, args.redirectPort};
    } else {
        target = {record.scheme, record.host, record.port};
    }
    const bool secure = target.Secure();
    if (target.host.empty() || target.port == 0) {
        result.code = kConnectFailed;
        return EAttempt::Final;
    }
    std::unique_ptr<CNetRequest> request = session->Open(target, args.verb, args.path);
    if (!request) {
        result.code = kRequestOpenFailed;
        return EAttempt::Final;
    }
    request->SetCancel(args.cancel);
    // Every second attempt asks for the connection to be closed. With retries of 2 the budgets are
    // 2, 1, 0, and the middle attempt carries the header; with retries of 1 it is the first.
    if (budget % 2 == 1) request->AddHeader("Connection", "Close", true);
    if (!args.headers.empty()) request->AddHeaderBlock(args.headers);
    request->AddHeader("Cookie", CookieLine(record, target), true);

    uint32_t accepted = 0;
    std::string fingerprint;
    bool afterCertificate = false;
    ++m_requests;
    uint64_t proxyGeneration = UseHeldProxyCredentials(*request);
    for (;;) {
        const ENetError error = request->Send(args.body, args.bodyLength, accepted, fingerprint);
        if (error == ENetError::None) break;
        if (error == ENetError::Certificate) {
            // Each acceptance adds a bit to accepted and the request is sent again. One
            // certificate can therefore cause at most five rounds, one for each problem kind.
            if (AcceptNextCertificateProblem(target, request->Certificate(), accepted, fingerprint)) {
                afterCertificate = true;
                continue;
            }
            result.code = secure ? kSecureSendFailed : kPlainSendFailed;
            return EAttempt::Failed;
        }
        // A send that fails after an accepted certificate gets its own code, so the caller can
        // tell it from a failure where no question was asked.
        if (afterCertificate) {
            result.code = secure ? kSecureFailedAfterCertificate : kPlainFailedAfterCertificate;
        } else if (error == ENetError::InvalidResponse) {
            result.code = secure ? kSecureInvalidResponse : kPlainInvalidResponse;
        } else {
            result.code = secure ? kSecureSendFailed : kPlainSendFailed;
            // A plain connection that fails for a pump in state 5 or 6 is not tried again, even
            // with retries left.
            if (!secure && args.hasPump && (args.pumpState == 5 || args.pumpState == 6)) return EAttempt::Final;
        }
        return EAttempt::Failed;
    }
    result.status = request->Status();
    // Proxy authentication: ask for credentials while the proxy wants them.
    while (result.status == 407) {
        // When the user cancels, the loop ends with status 407 and the attempt still counts as
        // Done, so the caller receives the proxy's reply and no retry asks again.
        if (!NextProxyCredentials(target, *request, proxyGeneration)) break;
        const ENetError error = request->Send(args.body, args.bodyLength, accepted, fingerprint);
        if (error != ENetError::None) {
            result.code = secure ? kSecureSendFailed : kPlainSendFailed;
            return EAttempt::Failed;
        }
        result.status = request->Status();
    }
    // The result takes a share of the session along with the request, so the reply can still be
    // read after the record is closed.
    result.session = session;
    result.request = std::move(request);
    return EAttempt::Done;
}

// The first problem of the certificate not accepted yet, put to the user; a
// new certificate on the next connection starts the questions again. True
// when it was accepted and the request may be sent once more.
bool CRequestEngine::AcceptNextCertificateProblem(const SNetTarget& target, const SCertificateInfo& info,
                                                  uint32_t& accepted, std::string& fingerprint) {
    // What was accepted for one certificate must not count for another, so a different fingerprint
    // starts again with no problem accepted.
    if (info.fingerprint != fingerprint) accepted = 0;
    // With date and name problems and the date already accepted, only the name is left open and
    // asked about next. If nothing is open the method returns false, which stops the caller from
    // sending the same request for ever.
    const uint32_t open = info.problems & ~accepted;
    uint32_t problem = 0;
    for (uint32_t bit : {kCertDateInvalid, kCertNameInvalid, kCertUnknownCa, kCertInvalid, kCertRevoked})
        if (open & bit) {
            problem = bit;
            break;
        }
    if (!problem || !ReportCertificateError(target.host, target.port, CertificateErrorOfProblem(problem), info))
        return false;
    accepted |= problem;
    fingerprint = info.fingerprint;
    return true;
}

// The proxy credentials the user gave in this run go with every request,
// so that one question serves them all; they live in memory only. Returns
// the generation of the pair set (0: none held).
uint64_t CRequestEngine::UseHeldProxyCredentials(CNetRequest& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_proxyGeneration == 0) return 0;
    request.SetProxyCredentials(m_proxyUser, m_proxyPassword);
    return m_proxyGeneration;
}

// After a 407: a pair another request got meanwhile is tried first; the
// pair this request sent failed, so the user is asked (with the name given
// before). False when the user cancels.
bool CRequestEngine::NextProxyCredentials(const SNetTarget& target, CNetRequest& request, uint64_t& sent) {
    std::string user;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Two requests may both have sent pair 1 and received a 407. The first asks the user and
        // stores pair 2; the second then finds 2 instead of 1 and tries the new pair without a
        // second question.
        if (m_proxyGeneration != sent) {
            request.SetProxyCredentials(m_proxyUser, m_proxyPassword);
            sent = m_proxyGeneration;
            return true;
        }
        user = m_proxyUser;
    }
    std::string password;
    // The question is asked without m_mutex, since the user may take long and other requests need
    // the lock meanwhile.
    if (!m_app.AskProxyCredentials(ProxyLine(target), user, password)) {
        WipeSecret(password);
        return false;
    }
    request.SetProxyCredentials(user, password);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The old password is wiped before the assignment, which might otherwise leave its
        // characters behind in released memory.
        WipeSecret(m_proxyPassword);
        m_proxyUser = user;
        m_proxyPassword = password;
        // Raising the generation tells waiting requests that a newer pair exists. The caller's
        // number moves along, so another 407 for this pair leads to a new question.
        sent = ++m_proxyGeneration;
    }
    WipeSecret(password);
    return true;
}

// The proxy a request to the target goes through, as the user knows it.
std::string CRequestEngine::ProxyLine(const SNetTarget& target) const {
    // Without a proxy host in the options, the target's own host is named in the question.
    const SNetOptions options = NetOptions(target.scheme);
    if (options.proxyHost.empty()) return target.host;
    return options.proxyHost + ":" + std::to_string(options.proxyPort);
}

// A remembered acceptance names the certificate by its fingerprint, so that
// another certificate presented later by the same host is asked about again.
// "Ignore" alone holds for the rest of the run: the viewer sends many
// requests to a server, and a question for each would teach the reader to
// click it away unread.
bool CRequestEngine::ReportCertificateError(const std::string& host, uint16_t port, uint32_t error,
                                            const SCertificateInfo& certificate) {
    // An acceptance is looked for in the stored profile first, then in this run's set, and only
    // then is the user asked. The error number is part of both keys, so accepting an expired date
    // does not also accept a wrong name.
    const char* text = CertificateErrorText(error);
    if (!text) return false;
    const std::string key = Format("%s:%d", OneLine(host).c_str(), int(port));
    // The brackets mark where an entry begins and ends, so a search for "[ws:443/" does not hit an
    // entry for "[news:443/".
    const std::string entry = "[" + key + "/" + certificate.fingerprint + "]";
    const std::string valueName = Format("DisableError%d", int(error));
    const std::string listed = m_app.GetProfileString("Local", valueName);
    // Without a fingerprint the entry would stand for any certificate of the host, so such a
    // certificate is neither looked up nor remembered, and each acceptance holds for one call.
    const bool known = !certificate.fingerprint.empty() && Lower(listed).find(Lower(entry)) != std::string::npos;
    if (known) return true;
    const std::string thisRun = valueName + Lower(entry);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!certificate.fingerprint.empty() && m_acceptedThisRun.count(thisRun)) return true;
    }
    SCertificateQuestion question;
    question.key = key;
    question.text = text;
    question.error = error;
    question.certificate = certificate;
    const SCertificateAnswer answer = m_app.AskCertificate(question);
    if (!answer.ignore) return false;
    if (certificate.fingerprint.empty()) return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_acceptedThisRun.insert(thisRun);
    }
    // The new entry is appended to the list read above, so entries for other hosts and
    // certificates stay in force.
    if (answer.remember) m_app.WriteProfileString("Local", valueName, listed + entry);
    return true;
}

std::string CRequestEngine::BuildConnectionReport(const std::vector<std::string>& openedStudies) const {
    auto server = [](const SServerRecord& r) {
        if (r.host.empty()) return std::string("NONE");
        return Format("%s://%s:%d as '%s'", r.scheme.c_str(), r.host.c_str(), int(r.port), r.userName.c_str());
    };
    std::string studies;
    for (const std::string& key : openedStudies) studies += "\n" + key;
    // Study keys each stand on a line of their own below the heading, while an empty list puts "
    // NONE" on the heading's line.
    if (studies.empty()) studies = " NONE";
    return "Connected server: " + server(GetServerRecord(0)) + "\nPrefetch server: " + server(GetServerRecord(1)) +
           "\nOpened studies:" + studies + "\n";
}

CRequestEngine::SHandleCounts CRequestEngine::GetInternetHandleCounts() const {
    SHandleCounts counts;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < 2; ++i) {
        if (!m_records[i].open || !m_sessions[i]) continue;
        ++counts.sessions;
        counts.requests += m_sessions[i]->LiveRequests();
        // Each live request counts as using one connection, and the idle ones are added: two live
        // requests and one idle connection give 2 requests and 3 connections.
        counts.connections += m_sessions[i]->OpenIdleConnections() + m_sessions[i]->LiveRequests();
    }
    return counts;
}

// The composite result: 802000 no target; otherwise the status (0 when none
// came) plus 806000 when the first send was answered, 816000 when a send
// after a certificate acceptance was answered, and for a failed send the
// error number of the failure (12029 no connection, 12152 no HTTP answer,
// 12002 any other) or, for a 407 not sent again, nothing further.
uint32_t CRequestEngine::ProbePrefetchServer(const std::string& scheme, const std::string& host, uint16_t port) {
    // A record open on the server answers for it; a probe connects nothing.
    for (int selector : {1, 0})
        if (RecordOpenOn(scheme, host, port, selector)) return 0;
    if (host.empty() || port == 0) return 802000;
    CNetSession session(NetOptions(scheme));
    SNetTarget target{scheme, host, port};
    // These values live across redirects. The same certificate on the next host is not asked about
    // again for an accepted problem, while a different one resets them in
    // AcceptNextCertificateProblem.
    uint32_t accepted = 0;
    std::string fingerprint;
    bool afterCertificate = false;
    // Redirects are followed here (at most 5), to https as well.
    for (int redirects = 0; redirects <= 5; ++redirects) {
        std::unique_ptr<CNetRequest> request = session.Open(target, "HEAD", "/cases/checkprefetch.jsp");
        uint64_t proxyGeneration = UseHeldProxyCredentials(*request);
        ENetError error;
        for (;;) {
            error = request->Send(nullptr, 0, accepted, fingerprint);
            if (error != ENetError::Certificate) break;
            if (!AcceptNextCertificateProblem(target, request->Certificate(), accepted, fingerprint)) break;
            afterCertificate = true;
        }
        if (error != ENetError::None) {
            const uint32_t failure = error == ENetError::Connect ? 12029 : error == ENetError::InvalidResponse ? 12152
                                     : error == ENetError::Certificate ? kProbeCertificateRefused
                                                                                                            : 12002;
            return failure;
        }
        int status = request->Status();
        while (status == 407) {
            if (!NextProxyCredentials(target, *request, proxyGeneration)) break;
            if (request->Send(nullptr, 0, accepted, fingerprint) != ENetError::None) return 12002;
            status = request->Status();
        }
        // At the sixth request the limit is reached, and a redirect is judged like any other
        // status: 302 then gives 806302.
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && redirects < 5) {
            try {
                const Poco::URI base(target.scheme + "://" + target.host + ":" + std::to_string(target.port) +
                                     "/cases/checkprefetch.jsp");
                // Resolving against the current address lets a relative Location keep its host.
                // Only scheme, host and port are taken over; the next request asks for the same
                // checkprefetch.jsp path.
                Poco::URI next(base, request->Header("Location"));
                if (!next.getHost().empty()) {
                    target = {next.getScheme().empty() ? target.scheme : next.getScheme(), next.getHost(), next.getPort()};
                    continue;
                }
            } catch (const Poco::Exception&) {
                // no usable redirect: judged by its status below
            }
        }
        // 403, 404 and 500 also count as reachable, because a server answered. Other statuses go
        // into the result: 503 gives 806503, or 816503 after an accepted certificate.
        if (status == 200 || status == 403 || status == 404 || status == 500) return 0;
        return uint32_t(status) + (afterCertificate ? 816000u : 806000u);
    }
    return 806000;
}
