#pragma once
// HTTP(S) exchanges with servers, one CNetSession per server record. Keep-alive
// connections are pooled per target (scheme, host, port). Server certificates
// are checked against the system store or a configured CA file; a problem is
// reported with the certificate's particulars and the request goes on only
// when the caller accepted exactly that problem for exactly that certificate.
// Nothing is sent on a connection before its certificate passed.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>

namespace Poco::Net {
class HTTPClientSession;
class Context;
}  // namespace Poco::Net

enum class ENetError {
    None,
    Connect,          // no connection to the target (refused, unknown host, timeout)
    InvalidResponse,  // the answer was no HTTP response
    Send,             // the exchange broke off for another reason
    Certificate,      // the server's certificate has a problem not accepted
};

// Certificate problems, one bit each.
enum ECertProblem : uint32_t {
    kCertDateInvalid = 1,  // expired or not yet valid
    kCertNameInvalid = 2,  // issued for another host
    kCertUnknownCa = 4,    // no trusted issuer (self-signed, unknown authority)
    kCertInvalid = 8,      // any other defect
    kCertRevoked = 16,
};

struct SCertificateInfo {
    uint32_t problems = 0;
    std::string subject;
    std::string issuer;
    std::string fingerprint;  // SHA-256 of the DER form, upper-case hex pairs joined by ':'
};

struct SNetTarget {
    std::string scheme;  // "http" or "https"
    std::string host;
    uint16_t port = 80;
    bool Secure() const;
    std::string Key() const;  // "scheme://host:port", lower-case scheme and host
};

struct SNetOptions {
    std::string caFile;      // trusted beside the system's authorities; empty: those alone
    std::string proxyHost;   // empty: direct connections
    uint16_t proxyPort = 0;
    std::vector<std::string> noProxyHosts;
    int timeoutMs = 30000;
    size_t idlePerTarget = 6;
};

// The program is ending: every exchange in progress in the process breaks
// off at once (its connection is shut down, so a read that waits for a
// held reply returns), and every later one fails before it connects. Any
// thread, a signal-handling one included.
void AbortNetworkExchanges();
bool NetworkExchangesAborted();
// A program started anew in this process sends again.
void ResumeNetworkExchanges();

// The program's last words while it ends (the user's settings going to the
// archive): the exchanges this thread makes while the scope lives are sent
// even after an abort, and each waits no longer than what is left of the
// scope's time, so that the end stays bounded.
class CNetExitExchanges {
public:
    explicit CNetExitExchanges(int milliseconds);
    ~CNetExitExchanges();
    CNetExitExchanges(const CNetExitExchanges&) = delete;
    CNetExitExchanges& operator=(const CNetExitExchanges&) = delete;
};

// What one piece of work hands its exchanges, so that its cancellation
// reaches them: Cancel() breaks off every exchange that carries the token
// (its connection is shut down, so a read that waits for a held reply
// returns), and every later one fails before it connects. Any thread.
class CNetCancel {
public:
    void Cancel();
    bool Cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// The proxy of the environment (https_proxy / http_proxy, no_proxy) for a
// scheme, filled into the options; false when none is set.
bool ProxyFromEnvironment(const std::string& scheme, SNetOptions& options);

class CNetSession;
class INetRawReply;

// One request and its reply. The connection goes back to the pool when the
// reply body was read to its end and both sides keep the connection.
class CNetRequest {
public:
    ~CNetRequest();
    CNetRequest(const CNetRequest&) = delete;
    CNetRequest& operator=(const CNetRequest&) = delete;

    const SNetTarget& Target() const { return m_target; }
    // Header lines are sent in the order added. A repeated name replaces the
    // earlier line when replace is set.
    void AddHeader(const std::string& name, const std::string& value, bool replace = false);
    // Splits a block of CRLF-terminated "Name: value" lines; lines with CR or
    // LF inside a value cannot arise, lines without a colon are skipped.
    void AddHeaderBlock(const std::string& block, bool replace = false);
    void SetProxyCredentials(const std::string& user, const std::string& password);
    // The token whose cancellation breaks this exchange off.
    void SetCancel(std::shared_ptr<const CNetCancel> cancel) { m_cancel = std::move(cancel); }

    // Sends the request. acceptedProblems are the certificate problems the
    // caller accepts for the certificate of the given fingerprint; any other
    // problem, or another certificate, fails with ENetError::Certificate and
    // fills Certificate(). A request can be sent again after a failure.
    ENetError Send(const void* body, size_t length, uint32_t acceptedProblems = 0,
                   const std::string& acceptedFingerprint = {});

    int Status() const { return m_status; }
    const std::string& Reason() const { return m_reason; }
    // The reply's header lines, "Name: value\r\n" each, in the order received.
    const std::string& RawHeaders() const { return m_rawHeaders; }
    std::string Header(const std::string& name) const;  // first value, empty when absent
    int64_t ContentLength() const { return m_contentLength; }  // -1 unknown
    const SCertificateInfo& Certificate() const { return m_cert; }
    const std::string& ErrorText() const { return m_errorText; }
    // True when the request was sent on a pooled connection used before.
    bool Reused() const { return m_reused; }

    // Reads up to size bytes of the body: the count, 0 at its end, -1 on error.
    int64_t Read(void* buffer, size_t size);
    // Reads the rest of the body into a text (limit: give up beyond it).
    bool ReadAll(std::string& out, size_t limit = 64u << 20);
    void Close();

private:
    friend class CNetSession;
    CNetRequest(CNetSession& owner, SNetTarget target, std::string verb, std::string path);
    ENetError SendOnce(const void* body, size_t length, uint32_t acceptedProblems,
                       const std::string& acceptedFingerprint, bool& retryFresh);
    int64_t ReadChunked(char* buffer, size_t size);

    CNetSession& m_owner;
    SNetTarget m_target;
    std::string m_verb, m_path;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_proxyUser, m_proxyPassword;
    std::shared_ptr<const CNetCancel> m_cancel;
    std::unique_ptr<Poco::Net::HTTPClientSession> m_session;
    std::istream* m_body = nullptr;
    // A chunked body is decoded here, from the connection's own bytes.
    INetRawReply* m_chunks = nullptr;
    uint64_t m_chunkLeft = 0;
    bool m_keepAlive = false;
    bool m_atEnd = false;
    bool m_reused = false;
    int m_status = 0;
    std::string m_reason;
    std::string m_rawHeaders;
    int64_t m_contentLength = -1;
    SCertificateInfo m_cert;
    std::string m_errorText;
};

class CNetSession {
public:
    explicit CNetSession(SNetOptions options = {});
    ~CNetSession();
    CNetSession(const CNetSession&) = delete;
    CNetSession& operator=(const CNetSession&) = delete;

    std::unique_ptr<CNetRequest> Open(const SNetTarget& target, const std::string& verb, const std::string& path);
    // Closes every idle connection.
    void CloseIdle();
    size_t IdleCount() const;
    // A fresh, unpooled session for a protocol that takes the connection over
    // (websockets): a secure target's certificate is checked on connect as for
    // requests, and only the given accepted problem of that certificate passes.
    std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const SNetTarget& target, uint32_t acceptedProblems,
                                                              const std::string& acceptedFingerprint);
    // Why the options' authority file could not be used; empty when it was
    // (or none was given).
    const std::string& CaFileError() const;
    // Connections opened so far (diagnostics and tests of the pooling).
    uint64_t ConnectionsOpened() const;
    // Requests alive now (each holds at most one connection), and the
    // pooled idle connections still open.
    uint32_t LiveRequests() const { return m_liveRequests.load(); }
    uint32_t OpenIdleConnections() const;

private:
    friend class CNetRequest;
    std::unique_ptr<Poco::Net::HTTPClientSession> TakeIdle(const SNetTarget& target);
    std::unique_ptr<Poco::Net::HTTPClientSession> MakeSession(const SNetTarget& target);
    void GiveBack(const SNetTarget& target, std::unique_ptr<Poco::Net::HTTPClientSession> session);
    bool UsesProxy(const SNetTarget& target) const;

    SNetOptions m_options;
    const Poco::AutoPtr<Poco::Net::Context>& Tls() const;

    mutable std::once_flag m_tlsOnce;
    mutable std::string m_caFileError;
    mutable Poco::AutoPtr<Poco::Net::Context> m_tls;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::unique_ptr<Poco::Net::HTTPClientSession>>> m_idle;
    std::atomic<uint64_t> m_opened{0};
    std::atomic<uint32_t> m_liveRequests{0};
};
