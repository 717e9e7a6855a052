#pragma once
// The one engine through which every exchange with the archive server runs:
// the workstation's identity texts, the common header block and the session
// cookie, one request with its retries, certificate questions and proxy
// authentication. Failures come back as the numeric codes below, never as
// exceptions.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/NetSession.h"
#include "server/ServerApp.h"

// Failure codes of a request.
enum : uint32_t {
    kRequestOpenFailed = 60001,
    kConnectFailed = 60002,
    kSecureInvalidResponse = 60003,
    kSecureSendFailed = 60004,
    kNotConnected = 60005,
    kPlainInvalidResponse = 60007,
    kPlainSendFailed = 60008,
    kSecureFailedAfterCertificate = 61001,
    kPlainFailedAfterCertificate = 61002,
};

// Error numbers of certificate problems, as the profile values "DisableError%d" name them.
enum : uint32_t {
    kErrorCertDateInvalid = 12037,
    kErrorCertCnInvalid = 12038,
    kErrorInvalidCa = 12045,
    kErrorSecInvalidCert = 12169,
    kErrorCertRevoked = 12170,
};

// A server record as far as the engine uses it; connecting and disconnecting
// fill it.
struct SServerRecord {
    std::string scheme, host;  // connected address
    uint16_t port = 0;
    std::string sessionId;
    std::string userName;
    bool open = false;  // an internet session exists for it
    // configured address, set from the first address split with the store flag
    std::string configuredScheme, configuredHost, basePath;
    uint16_t configuredPort = 0;
};

// What ProbePrefetchServer answers when the server's certificate was refused.
constexpr uint32_t kProbeCertificateRefused = 12045;

struct SEngineConfig {
    std::string caFile;     // trusted beside the system's authorities; empty: those alone
    bool useProxy = false;  // "UseProxy": the proxy of the environment
    int timeoutMs = 30000;
};

struct SIdentity {
    std::string userName, computerName, ipv4, machineId;
    std::string programFolder;   // ends with "/"
    int version[4] = {0, 0, 0, 0};
};

// One request's inputs.
struct SRequestArgs {
    std::string verb = "GET";
    std::string path;
    std::string headers;  // CRLF-terminated lines, may be empty
    int selector = 0;     // 0 main server, 1 prefetch server
    int retries = 0;      // further attempts after the first
    const void* body = nullptr;
    size_t bodyLength = 0;
    // From the owning pump, when there is one.
    bool hasPump = false;
    bool background = false;  // class bit 2: always the prefetch server
    int32_t pumpState = 0;    // 5 failed, 6 done
    std::string redirectScheme, redirectHost;
    uint16_t redirectPort = 0;
    // The work's token: once cancelled, the exchange breaks off and no
    // further attempt is made.
    std::shared_ptr<const CNetCancel> cancel;
};

struct SRequestResult {
    // The request reads and gives back its connection through the session: a
    // sign-in that opens the server anew must not take it away meanwhile.
    std::shared_ptr<CNetSession> session;
    std::unique_ptr<CNetRequest> request;  // the reply to read; empty on failure
    uint32_t code = 0;                     // failure code, 0 on success
    int status = 0;                        // HTTP status
};

class CRequestEngine {
public:
    CRequestEngine(IServerApp& app, SEngineConfig config = {});
    ~CRequestEngine();
    // The configuration from the settings; servers opened from now on use it.
    void Configure(const SEngineConfig& config);
    // Only the proxy switch; requests from now on follow it.
    void SetUseProxy(bool on);

    // ---- identity
    void SetIdentity(const SIdentity& identity);  // tests and the start-up
    void RefreshIdentity();
    // The viewer's own version, "a.b.c.d" (missing or unreadable parts 0):
    // it goes with every request and names the viewer to the plug-in list.
    void SetProgramVersion(std::string_view dotted);
    std::string GetLocalIPv4();
    std::string GetViewerClientId();
    std::string GetViewerAgent();
    std::string GetViewerVersion();

    // ---- server records (filled by the server connection)
    void OpenServer(int selector, const std::string& scheme, const std::string& host, uint16_t port,
                    const std::string& sessionId, const std::string& userName = {});
    void CloseServer(int selector);
    SServerRecord GetServerRecord(int selector) const;
    std::string GetServerSessionId(int selector) const;
    bool IsConnectedTo(const std::string& scheme, const std::string& host, uint16_t port, int selector) const;

    // ---- requests
    static std::string MakeRequestId();
    std::string BuildRequestHeaders(const std::string& viewSessionId, const std::string& cookieSessionId,
                                    const std::string& requestId, bool multipart,
                                    const std::string& boundary = std::string());
    // "http://", "https://", "file://" addresses; false (outputs untouched) for others.
    bool SplitUrl(const std::string& address, int selector, bool store, std::string& scheme, std::string& host,
                  uint16_t& port, std::string& basePath);
    SRequestResult SendRequest(const SRequestArgs& args);
    // true when the request may go on despite the problem.
    bool ReportCertificateError(const std::string& host, uint16_t port, uint32_t error,
                                const SCertificateInfo& certificate);
    std::string BuildConnectionReport(const std::vector<std::string>& openedStudies) const;
    // HEAD "/cases/checkprefetch.jsp" on a prefetch server: 0 when it
    // answers as a server does (200, 403, 404, 500) or a record is open on
    // it already; else a composite number for the log (see the .cpp).
    uint32_t ProbePrefetchServer(const std::string& scheme, const std::string& host, uint16_t port);
    // At start-up, on a change of the prefetch settings and from the prefetch
    // timer: probes the configured prefetch server; a failure shows a
    // balloon unless one was shown in the last 3660 ms of the tick count.
    // 0 fine (or nothing to check), 888888 no server named, else the probe's number.
    uint32_t CheckPrefetchServer();

    // Open sessions (server records), connections and requests (diagnostics).
    struct SHandleCounts {
        uint32_t sessions = 0, connections = 0, requests = 0;
    };
    SHandleCounts GetInternetHandleCounts() const;

    // Requests sent so far (diagnostics).
    uint64_t RequestCount() const { return m_requests; }

private:
    enum class EAttempt { Done, Failed, Final };
    EAttempt Attempt(const SRequestArgs& args, int budget, SRequestResult& result);
    std::string CookieLine(const SServerRecord& record, const SNetTarget& target);
    CNetSession* Session(int selector);
    // The record is open on that server (no connect is tried).
    bool RecordOpenOn(const std::string& scheme, const std::string& host, uint16_t port, int selector) const;
    bool AcceptNextCertificateProblem(const SNetTarget& target, const SCertificateInfo& info, uint32_t& accepted,
                                      std::string& fingerprint);
    // The proxy as the user knows it ("host:port"), else the target's host.
    std::string ProxyLine(const SNetTarget& target) const;
    uint64_t UseHeldProxyCredentials(CNetRequest& request);
    bool NextProxyCredentials(const SNetTarget& target, CNetRequest& request, uint64_t& sent);

    IServerApp& m_app;
    // The network options of a new session to a server of that scheme.
    SNetOptions NetOptions(const std::string& scheme) const;
    SEngineConfig m_config;
    mutable std::mutex m_mutex;  // records, sessions, the cached identity texts and the acceptances below
    // Certificates the user let through in this run ("DisableError%d" name
    // and entry), so that one "Ignore" holds for every request to that server.
    std::set<std::string> m_acceptedThisRun;
    // The proxy's credentials the user gave in this run, and how many pairs
    // were given (0: none yet). Kept in memory only, wiped at the end.
    std::string m_proxyUser, m_proxyPassword;
    uint64_t m_proxyGeneration = 0;
    SIdentity m_identity;
    bool m_identityRead = false;
    std::string m_viewerClient, m_viewerAgent, m_ipv4;
    bool m_ipv4Read = false;
    SServerRecord m_records[2];
    std::shared_ptr<CNetSession> m_sessions[2];
    std::atomic<uint64_t> m_requests{0};
    std::atomic<uint32_t> m_prefetchWarningTick{0};  // 0: no warning shown
};

// The dialog line of a certificate problem, and the problem's error number.
uint32_t CertificateErrorOfProblem(uint32_t problem);
const char* CertificateErrorText(uint32_t error);
