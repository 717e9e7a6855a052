/*
 * Runs HTTP and HTTPS exchanges over Poco sessions and pools idle connections per target. A
 * request takes an idle session or a new one, sends, hands out the body through Read, and on Close
 * returns the session only if the body was read to its end and both sides keep the connection.
 * Secure sessions finish the TLS handshake with the problems noted, then judge the certificate
 * inside connect(). A process-wide list of exchanges in progress lets another thread's abort or
 * cancel shut down the socket a reader is blocked on.
 */
#include "platform/net/NetSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>

// The connection's bytes behind a reply's head. Poco's chunked stream takes
// a connection that closes inside a chunk, or before the last chunk, for the
// body's normal end; a cut reply must not pass for a whole one, so chunked
// bodies are decoded from these.
class INetRawReply {
public:
    virtual ~INetRawReply() = default;
    // One byte, or eof.
    virtual int RawGet() = 0;
    // Up to length bytes: the count, 0 at the connection's end.
    virtual int RawRead(char* buffer, std::streamsize length) = 0;
};

namespace {

// The size test comes first because the three-iterator std::equal would read past the end of a
// shorter b. The bytes go through unsigned char because std::tolower is undefined for negative
// values other than EOF.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Folds OpenSSL's many verify errors into the few kCert bits that a caller can accept. Self-signed
// and missing-issuer errors both become kCertUnknownCa; an error without a case of its own still
// yields kCertInvalid, so none is lost as 0.
uint32_t ProblemOfVerifyError(int error) {
    switch (error) {
    case X509_V_OK: return 0;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return kCertDateInvalid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kCertNameInvalid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return kCertUnknownCa;
    case X509_V_ERR_CERT_REVOKED: return kCertRevoked;
    default: return kCertInvalid;
    }
}

// What the handshake on this thread met. OpenSSL calls the verify callback on
// the thread that runs the handshake, inside connect().
struct SVerifyScope {
    X509* leaf = nullptr;
    uint32_t problems = 0;
    ~SVerifyScope() {
        if (leaf) X509_free(leaf);
    }
};
// Points at the SVerifyScope on the stack of the connect() now running on this thread, and is null
// otherwise. Being per thread, it lets simultaneous handshakes on one shared context keep their
// results apart.
thread_local SVerifyScope* t_verifyScope = nullptr;

// Every problem is recorded and the handshake completes; the connection is
// judged right after it, before a byte of the request is written.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
    SVerifyScope* scope = t_verifyScope;
    // Without a scope there is nowhere to record a problem, so OpenSSL's own verdict stands.
    if (!scope) return ok;
    if (!scope->leaf) {
        if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
            // The store context only lends the certificate, and it is needed after the handshake.
            // The extra reference taken here is the one ~SVerifyScope releases.
            X509_up_ref(leaf);
            scope->leaf = leaf;
        }
    }
    // OpenSSL may call back several times for one chain, so the problems are or-ed together: an
    // expired leaf from an unknown issuer ends up with both bits set.
    if (!ok) scope->problems |= ProblemOfVerifyError(X509_STORE_CTX_get_error(store));
    return 1;
}

std::string NameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The memory BIO's data is not null-terminated and belongs to the BIO, so it is copied by
    // length before BIO_free.
    std::string text(data ? data : "", length > 0 ? size_t(length) : 0);
    BIO_free(bio);
    return text;
}

// SHA-256 of the certificate as upper-case hex pairs joined by colons: 32 bytes give 64 digits and
// 31 colons, 95 characters. connect() compares this text exactly, so an accepted fingerprint must
// have the same form. Empty when the digest fails, which connect() never accepts.
std::string Fingerprint(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), md, &length) != 1) return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        if (i) text += ':';
        // The high four bits come first: 0xAF gives "A" from 0xAF >> 4 = 10, then "F" from 0xAF &
        // 15 = 15.
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

// inet_pton serves only to tell an address literal from a host name, since certificates list the
// two in different kinds of entry. The OpenSSL checks can also return negative values on error;
// comparing with 1 turns those into a mismatch.
bool NameMatches(X509* cert, const std::string& host) {
    unsigned char address[16];
    if (inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1)
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}

// Counts the connections it opens, so that pooling can be observed.
class CPlainSession : public Poco::Net::HTTPClientSession, public INetRawReply {
public:
    CPlainSession(const std::string& host, uint16_t port, std::atomic<uint64_t>& opened)
        : HTTPClientSession(host, port), m_opened(opened) {}
    // get() and read() are protected in Poco's session. They serve bytes already buffered behind
    // the head before reading the socket, so a reader starting here loses nothing.
    int RawGet() override { return get(); }
    int RawRead(char* buffer, std::streamsize length) override { return read(buffer, length); }

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        HTTPClientSession::connect(address);
        // Counted after the base call, so a connection attempt that throws is not included.
        ++m_opened;
    }
    // No empty credentials: the proxy asks (407) when it wants some.
    void proxyAuthenticate(Poco::Net::HTTPRequest& request) override {
        if (!getProxyUsername().empty()) HTTPClientSession::proxyAuthenticate(request);
    }

private:
    std::atomic<uint64_t>& m_opened;
};

// An HTTPS session that decides for itself whether the server's certificate will do. The accepted
// problems and fingerprint must be set before the session connects; after a refusal m_rejected and
// m_info tell the request what was wrong.
class CCheckedSession : public Poco::Net::HTTPSClientSession, public INetRawReply {
public:
    CCheckedSession(const std::string& host, uint16_t port, Poco::Net::Context::Ptr context,
                    std::atomic<uint64_t>& opened)
        : HTTPSClientSession(host, port, context), m_opened(opened) {}
    int RawGet() override { return get(); }
    int RawRead(char* buffer, std::streamsize length) override { return read(buffer, length); }

    uint32_t m_accepted = 0;
    std::string m_acceptedFingerprint;
    // Separates a refused certificate from the other exceptions sendRequest can throw.
    bool m_rejected = false;
    SCertificateInfo m_info;

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        // A session can connect more than once in its life, so the verdict of an earlier
        // connection is cleared first.
        m_rejected = false;
        m_info = {};
        SVerifyScope scope;
        t_verifyScope = &scope;
        try {
            HTTPSClientSession::connect(address);
        } catch (...) {
            // The scope lives on this stack frame, so the thread's pointer must be cleared on the
            // way out by exception too, or a later handshake would write through a dangling
            // pointer.
            t_verifyScope = nullptr;
            throw;
        }
        t_verifyScope = nullptr;
        ++m_opened;
        if (!scope.leaf) {
            // If the callback never saw a leaf, the fingerprint stays empty as well, so the test
            // below refuses the connection whatever the caller accepted.
            m_info.problems = kCertInvalid;
        } else {
            if (!NameMatches(scope.leaf, getHost())) scope.problems |= kCertNameInvalid;
            m_info.problems = scope.problems;
            m_info.subject = NameText(X509_get_subject_name(scope.leaf));
            m_info.issuer = NameText(X509_get_issuer_name(scope.leaf));
            m_info.fingerprint = Fingerprint(scope.leaf);
        }
        if (m_info.problems == 0) return;
        // Each problem found must be among the accepted ones, and the certificate must be the very
        // one accepted. With problems 0b01 and accepted 0b11 the mask leaves 0 and the fingerprint
        // decides; with problems 0b11 and accepted 0b01 it leaves 0b10, a refusal.
        if ((m_info.problems & ~m_accepted) == 0 && !m_info.fingerprint.empty() &&
            m_info.fingerprint == m_acceptedFingerprint)
            return;
        m_rejected = true;
        // Drops the connection before throwing, so the session is not left connected to a server
        // that was refused.
        abort();
        throw Poco::Net::CertificateValidationException("certificate not accepted", getHost());
    }
    void proxyAuthenticate(Poco::Net::HTTPRequest& request) override {
        if (!getProxyUsername().empty()) HTTPSClientSession::proxyAuthenticate(request);
    }

private:
    std::atomic<uint64_t>& m_opened;
};

}  // namespace

// ---------------------------------------------------------------- targets

bool SNetTarget::Secure() const { return Lower(scheme) == "https"; }

std::string SNetTarget::Key() const { return Lower(scheme) + "://" + Lower(host) + ":" + std::to_string(port); }

// Fills the proxy fields of options from the environment. False means no usable proxy was named,
// and options is then left as it was. On success the earlier noProxyHosts list is replaced, even
// when no skip list is set.
bool ProxyFromEnvironment(const std::string& scheme, SNetOptions& options) {
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
    const char* value = nullptr;
    // For https the search starts at index 0 and falls back to the http variables; other schemes
    // start at index 2 and see only those. The first non-empty value wins, and an empty variable
    // counts as unset.
    for (size_t i = Lower(scheme) == "https" ? 0 : 2; i < 4 && !value; ++i) {
        const char* v = std::getenv(names[i]);
        if (v && *v) value = v;
    }
    if (!value) return false;
    try {
        std::string text = value;
        // A bare "proxy.example:3128" would be parsed with "proxy.example" as its scheme, so it is
        // given one first.
        if (text.find("://") == std::string::npos) text = "http://" + text;
        Poco::URI uri(text);
        if (uri.getHost().empty()) return false;
        options.proxyHost = uri.getHost();
        options.proxyPort = uri.getPort();
    } catch (const Poco::Exception&) {
        return false;
    }
    options.noProxyHosts.clear();
    const char* skip = std::getenv("no_proxy");
    if (!skip) skip = std::getenv("NO_PROXY");
    if (skip) {
        std::string list = skip;
        size_t start = 0;
        // Splits at commas, trims blanks and drops empty pieces: "a, B,," yields "a" and "b". The
        // last piece sets end to list.size(), so start becomes size + 1 and the loop ends. Entries
        // are stored in lower case because UsesProxy compares them with a lower-case host.
        while (start <= list.size()) {
            size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            std::string host = list.substr(start, end - start);
            host.erase(0, host.find_first_not_of(" \t"));
            host.erase(host.find_last_not_of(" \t") + 1);
            if (!host.empty()) options.noProxyHosts.push_back(Lower(host));
            start = end + 1;
        }
    }
    return true;
}

// ---------------------------------------------------------------- session

namespace {

// What SharedClientTls caches per key. Copies share the same context, and the error text travels
// along so that every later session with that file can report it too.
struct SClientTls {
    Poco::AutoPtr<Poco::Net::Context> context;
    std::string caFileError;
};

// Loading the system's authorities parses every certificate of its bundle,
// tens of milliseconds on the thread that asks. One context per authority
// file (as it is on the disk now) serves every session of the process; the
// contexts live until the process ends, never freed after the TLS library's
// own clean-up at exit.
SClientTls SharedClientTls(const std::string& caFile) {
    using Poco::Net::Context;
    static std::mutex mutex;
    static auto* built = new std::map<std::string, SClientTls>();
    std::string key = caFile;
    struct stat st {};
    // Device, inode, size and modification time join the path in the key, so a file that was
    // replaced or edited gets a new context while sessions already built keep theirs. If stat
    // fails, the path alone is the key.
    if (!caFile.empty() && ::stat(caFile.c_str(), &st) == 0)
        key += "\n" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
               ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Held while the context is built, so threads asking at the same time wait for one build
    // instead of each parsing the bundle.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto found = built->find(key); found != built->end()) return found->second;
    SClientTls tls;
    Context::Params params;
    // A site's own authority is trusted as well as the system's, never instead.
    params.caLocation = caFile;
    params.loadDefaultCAs = true;
    params.verificationMode = Context::VERIFY_RELAXED;
    params.verificationDepth = 9;
    params.cipherList = "HIGH:!aNULL:!eNULL:!MD5";
    try {
        tls.context = new Context(Context::TLS_CLIENT_USE, params);
    } catch (const Poco::Exception& e) {
        // An authority file that cannot be read leaves the system's store alone
        // in force; the caller says so.
        tls.caFileError = e.displayText();
        params.caLocation.clear();
        tls.context = new Context(Context::TLS_CLIENT_USE, params);
    }
    // The host name is checked by our own verification after the handshake.
    tls.context->enableExtendedCertificateVerification(false);
    // Replaces the callback Poco installed with its context. SSL_VERIFY_PEER keeps OpenSSL
    // checking the chain, and VerifyCallback notes the failures instead of ending the handshake.
    SSL_CTX_set_verify(tls.context->sslContext(), SSL_VERIFY_PEER, VerifyCallback);
    built->emplace(key, tls);
    return tls;
}

}  // namespace

CNetSession::CNetSession(SNetOptions options) : m_options(std::move(options)) {}

const Poco::AutoPtr<Poco::Net::Context>& CNetSession::Tls() const {
    // Built when a secure target first needs it: plain servers never pay.
    std::call_once(m_tlsOnce, [this] {
        // Runs once per session object, and later callers see the finished members through
        // std::call_once, so m_tls and m_caFileError are read without a lock.
        SClientTls tls = SharedClientTls(m_options.caFile);
        m_tls = tls.context;
        m_caFileError = tls.caFileError;
    });
    return m_tls;
}

const std::string& CNetSession::CaFileError() const {
    // The error text is only filled while the context is built, so that is forced first.
    Tls();
    return m_caFileError;
}

CNetSession::~CNetSession() = default;

// The request keeps a reference to this session and uses its pool and options, so it must be
// destroyed before the session is.
std::unique_ptr<CNetRequest> CNetSession::Open(const SNetTarget& target, const std::string& verb,
                                               const std::string& path) {
    return std::unique_ptr<CNetRequest>(new CNetRequest(*this, target, verb, path));
}

bool CNetSession::UsesProxy(const SNetTarget& target) const {
    if (m_options.proxyHost.empty()) return false;
    const std::string host = Lower(target.host);
    for (const std::string& skip : m_options.noProxyHosts) {
        if (skip == "*" || skip == host) return false;
        if (skip.front() == '.' && host.size() > skip.size() && host.compare(host.size() - skip.size(), skip.size(), skip) == 0)
            return false;
    }
    return true;
}

std::unique_ptr<Poco::Net::HTTPClientSession> CNetSession::MakeSession(const SNetTarget& target) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (target.Secure())
        session = std::make_unique<CCheckedSession>(target.host, target.port, Tls(), m_opened);
    else
        session = std::make_unique<CPlainSession>(target.host, target.port, m_opened);
    // Poco counts timespans in microseconds: 30000 ms become 30,000,000. The cast comes before the
    // multiplication so that it is done in 64 bits.
    session->setTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(m_options.timeoutMs) * 1000));
    if (UsesProxy(target)) session->setProxy(m_options.proxyHost, m_options.proxyPort);
    return session;
}

// Builds a session outside the pool, not yet connected, and hands it to the caller. What the
// caller accepts has to be stored now, since the certificate is judged when the session connects.
std::unique_ptr<Poco::Net::HTTPClientSession> CNetSession::OpenSession(const SNetTarget& target,
                                                                       uint32_t acceptedProblems,
                                                                       const std::string& acceptedFingerprint) {
    auto session = MakeSession(target);
    if (auto* checked = dynamic_cast<CCheckedSession*>(session.get())) {
        checked->m_accepted = acceptedProblems;
        checked->m_acceptedFingerprint = acceptedFingerprint;
    }
    return session;
}

// Hands out the session given back last. It leaves the pool here, so two requests never hold the
// same one; null tells the caller to make its own.
std::unique_ptr<Poco::Net::HTTPClientSession> CNetSession::TakeIdle(const SNetTarget& target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_idle.find(target.Key());
    if (found == m_idle.end() || found->second.empty()) return nullptr;
    auto session = std::move(found->second.back());
    found->second.pop_back();
    return session;
}

void CNetSession::GiveBack(const SNetTarget& target, std::unique_ptr<Poco::Net::HTTPClientSession> session) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& idle = m_idle[target.Key()];
    // When the target already has idlePerTarget sessions, this one is not stored and is destroyed
    // with the parameter, which closes its connection.
    if (idle.size() < m_options.idlePerTarget) idle.push_back(std::move(session));
}

void CNetSession::CloseIdle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only waiting sessions go. Those held by requests are not in the map and may still be given
    // back later.
    m_idle.clear();
}

size_t CNetSession::IdleCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    for (const auto& [key, list] : m_idle) count += list.size();
    return count;
}

uint32_t CNetSession::OpenIdleConnections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t count = 0;
    for (const auto& [key, list] : m_idle)
        for (const auto& session : list) count += session->connected() ? 1 : 0;
    return count;
}

uint64_t CNetSession::ConnectionsOpened() const {
    return m_opened.load();
}

// ---------------------------------------------------------------- request

namespace {

std::atomic<bool> g_aborted{false};
std::mutex g_liveLock;
// The connections of the exchanges waiting for or reading a reply; a copy of
// the socket keeps its object alive while it is listed.
struct SLiveExchange {
    Poco::Net::StreamSocket socket;
    const CNetCancel* cancel = nullptr;
};
// One entry per request, under g_liveLock. A second Send on the same request replaces the socket
// of the first.
std::map<const CNetRequest*, SLiveExchange> g_live;

void ShutDown(const Poco::Net::StreamSocket& socket) {
    const Poco::Net::SocketImpl* impl = socket.impl();
    const int fd = impl ? int(impl->sockfd()) : -1;
    // Shut down, not closed: the owner's thread closes it when it sees the end.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Track(const CNetRequest* request, const Poco::Net::StreamSocket& socket, const CNetCancel* cancel) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live[request] = {socket, cancel};
    // A cancel that came while the request was sent finds it listed, or is
    // seen here: both take the lock.
    if (cancel && cancel->Cancelled()) ShutDown(socket);
}

void Untrack(const CNetRequest* request) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.erase(request);
}

}  // namespace

// The flag is raised before the list is walked. An exchange that lists itself after the walk reads
// the flag right after Track in SendOnce, so it is caught either way.
void AbortNetworkExchanges() {
    g_aborted = true;
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (const auto& entry : g_live) ShutDown(entry.second.socket);
}

bool NetworkExchangesAborted() { return g_aborted.load(); }

void ResumeNetworkExchanges() { g_aborted = false; }

namespace {
// The end of this thread's exit scope; none while it is the epoch.
thread_local std::chrono::steady_clock::time_point t_exitDeadline{};
thread_local int t_exitScopes = 0;

// Milliseconds left of this thread's exit scope; -1 outside one.
int ExitExchangeLeftMs() {
    if (t_exitScopes == 0) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t_exitDeadline -
                                                                            std::chrono::steady_clock::now());
    // An expired scope gives 0, never a negative number, because -1 is kept for threads outside a
    // scope. SendOnce refuses on 0 but lets a positive rest proceed even after an abort.
    return int(std::max<int64_t>(0, left.count()));
}
}  // namespace

CNetExitExchanges::CNetExitExchanges(int milliseconds) {
    // A negative duration counts as 0, a scope that has already run out. Count and deadline are
    // thread-local, so the scope must end on the thread that began it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    // A nested scope never lengthens the outer one.
    if (t_exitScopes++ == 0 || deadline < t_exitDeadline) t_exitDeadline = deadline;
}

CNetExitExchanges::~CNetExitExchanges() {
    if (--t_exitScopes == 0) t_exitDeadline = {};
}

// The flag is set before the lock is taken, which is what lets Track notice a cancel that found
// nothing listed. Requests sharing this object are all shut down, since the loop does not stop at
// the first match.
void CNetCancel::Cancel() {
    m_cancelled = true;
    std::lock_guard<std::mutex> lock(g_liveLock);
    for (const auto& entry : g_live)
        if (entry.second.cancel == this) ShutDown(entry.second.socket);
}

CNetRequest::CNetRequest(CNetSession& owner, SNetTarget target, std::string verb, std::string path)
    : m_owner(owner), m_target(std::move(target)), m_verb(std::move(verb)), m_path(std::move(path)) {
    if (m_path.empty()) m_path = "/";
    ++m_owner.m_liveRequests;
}

// Close may give the connection back to the owner, so it runs before this request stops being
// counted there.
CNetRequest::~CNetRequest() {
    Close();
    Untrack(this);
    --m_owner.m_liveRequests;
}

void CNetRequest::AddHeader(const std::string& name, const std::string& value, bool replace) {
    // A value cannot carry a line break into the request.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) return;
    if (replace) {
        auto same = [&](const auto& h) { return EqualNoCase(h.first, name); };
        auto found = std::find_if(m_headers.begin(), m_headers.end(), same);
        if (found != m_headers.end()) {
            found->second = value;
            // The first match keeps its place with the new value, and later ones of the same name
            // go. Replacing X with 3 in "X: 1, Y: 2, x: 5" leaves "X: 3, Y: 2".
            m_headers.erase(std::remove_if(found + 1, m_headers.end(), same), m_headers.end());
            return;
        }
    }
    m_headers.emplace_back(name, value);
}

void CNetRequest::AddHeaderBlock(const std::string& block, bool replace) {
    size_t start = 0;
    while (start < block.size()) {
        // Either character ends a line, so "\r\n" leaves an empty piece between two headers;
        // having no colon, it is skipped. "A: 1\r\nB:2" adds A with "1" and B with "2".
        size_t end = block.find_first_of("\r\n", start);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            AddHeader(line.substr(0, colon), value, replace);
        }
        start = end + 1;
    }
}

void CNetRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
    m_proxyUser = user;
    m_proxyPassword = password;
}

ENetError CNetRequest::Send(const void* body, size_t length, uint32_t acceptedProblems,
                            const std::string& acceptedFingerprint) {
    bool retryFresh = false;
    ENetError result = SendOnce(body, length, acceptedProblems, acceptedFingerprint, retryFresh);
    // A pooled connection the server closed meanwhile fails before any reply:
    // once more on a new connection.
    if (retryFresh) result = SendOnce(body, length, acceptedProblems, acceptedFingerprint, retryFresh);
    return result;
}

ENetError CNetRequest::SendOnce(const void* body, size_t length, uint32_t acceptedProblems,
                                const std::string& acceptedFingerprint, bool& retryFresh) {
    // retryFresh works in both directions. It comes in true only on the second pass, which may
    // then not ask for another, so Send makes at most two passes.
    const bool mayRetryFresh = !retryFresh;
    retryFresh = false;
    // Sending again on the same connection: the earlier reply (a 407 page)
    // must be read off first; a long one costs the connection instead.
    if (m_session && m_body && !m_atEnd) {
        char sink[4096];
        // Reads off at most about 1 MiB (1,048,576 bytes), 256 full buffers. Read may itself drop
        // the session on an error; the reset below then changes nothing.
        int64_t left = 1 << 20;
        int64_t got;
        while (left > 0 && (got = Read(sink, sizeof sink)) > 0) left -= got;
        if (!m_atEnd || !m_keepAlive) m_session.reset();
    }
    m_body = nullptr;
    m_chunks = nullptr;
    m_chunkLeft = 0;
    m_atEnd = false;
    m_status = 0;
    m_reason.clear();
    m_rawHeaders.clear();
    m_contentLength = -1;
    m_errorText.clear();
    m_cert = {};
    m_reused = false;
    if (m_target.host.empty()) {
        m_errorText = "no host";
        return ENetError::Connect;
    }
    const int exitLeftMs = ExitExchangeLeftMs();
    // Outside an exit scope (-1) an abort refuses the exchange. Inside one, only a spent deadline
    // (0) does. Both passes of Send come through here, so a retry is refused on the same terms.
    if ((g_aborted.load() && exitLeftMs < 0) || exitLeftMs == 0) {
        m_errorText = "the program is ending";
        return ENetError::Connect;
    }
    if (m_cancel && m_cancel->Cancelled()) {
        m_errorText = "the exchange was cancelled";
        return ENetError::Connect;
    }
    if (!m_session) {
        m_session = m_owner.TakeIdle(m_target);
        m_reused = m_session != nullptr;
        if (!m_session) m_session = m_owner.MakeSession(m_target);
    } else {
        // A kept session whose connection is gone connects anew while sending, so it does not
        // count as reused and its failure is not retried.
        m_reused = m_session->connected();
    }
    // The exit's exchange waits no longer than its scope allows.
    if (exitLeftMs > 0)
        m_session->setTimeout(Poco::Timespan(Poco::Timespan::TimeDiff(std::min(exitLeftMs, m_owner.m_options.timeoutMs)) * 1000));
    auto* checked = dynamic_cast<CCheckedSession*>(m_session.get());
    if (checked) {
        checked->m_accepted = acceptedProblems;
        checked->m_acceptedFingerprint = acceptedFingerprint;
    }
    bool close = false;
    Poco::Net::HTTPRequest request(m_verb, m_path, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : m_headers) {
        // The header is not copied as it stands: setKeepAlive writes the Connection header, and a
        // second one could contradict it. Only the value "close" has an effect.
        if (EqualNoCase(name, "connection")) {
            close = EqualNoCase(value, "close");
            continue;
        }
        request.add(name, value);
    }
    request.setKeepAlive(!close);
    m_session->setKeepAlive(!close);
    // Without a body, POST and PUT still announce length 0, so the server does not wait for or ask
    // about a length.
    if (body && length) request.setContentLength64(Poco::Int64(length));
    else if (m_verb == "POST" || m_verb == "PUT") request.setContentLength(0);
    if (!m_proxyUser.empty()) m_session->setProxyCredentials(m_proxyUser, m_proxyPassword);

    // Tells a failure to connect from one while waiting for the reply: a timeout before this turns
    // true is reported as Connect, one after it as Send.
    bool sent = false;
    try {
        std::ostream& out = m_session->sendRequest(request);
        if (body && length) out.write(static_cast<const char*>(body), std::streamsize(length));
        out.flush();
        sent = true;
        // From here on the reply may keep this thread waiting: an abort must reach it.
        Track(this, m_session->socket(), m_cancel.get());
        if (g_aborted.load() && exitLeftMs < 0) throw Poco::IOException("the program is ending");
        if (m_cancel && m_cancel->Cancelled()) throw Poco::IOException("the exchange was cancelled");
        Poco::Net::HTTPResponse response;
        std::istream& in = m_session->receiveResponse(response);
        m_status = int(response.getStatus());
        m_reason = response.getReason();
        // One "name: value" line per header, each ended by "\r\n", the form that Header searches.
        for (const auto& [name, value] : response) m_rawHeaders += name + ": " + value + "\r\n";
        m_contentLength = response.hasContentLength() ? int64_t(response.getContentLength64()) : -1;
        m_keepAlive = !close && response.getKeepAlive();
        m_body = &in;
        // Both session classes implement INetRawReply, so the cast reaches the session's own
        // bytes. Read then takes the body from there and leaves Poco's stream untouched.
        if (response.getChunkedTransferEncoding()) m_chunks = dynamic_cast<INetRawReply*>(m_session.get());
        // These replies carry no body, whatever length a HEAD reply announces. Marking the end at
        // once lets Close return the connection without a read.
        if (m_verb == "HEAD" || m_contentLength == 0 || m_status == 204 || m_status == 304) m_atEnd = true;
        return ENetError::None;
    } catch (const Poco::Exception& e) {
        m_errorText = e.displayText();
        const bool certificate = checked && checked->m_rejected;
        // checked points into m_session, so the verdict must be copied out before the reset below.
        if (certificate) m_cert = checked->m_info;
        const bool reused = m_reused;
        m_session.reset();
        if (certificate) return ENetError::Certificate;
        // Poco's NetException is an IOException, but its TimeoutException is not, so a reused
        // connection that merely times out is not tried again.
        if (reused && mayRetryFresh && (dynamic_cast<const Poco::Net::NoMessageException*>(&e) ||
                                       dynamic_cast<const Poco::Net::NetException*>(&e) ||
                                       dynamic_cast<const Poco::IOException*>(&e))) {
            retryFresh = true;
            return ENetError::Send;
        }
        if (dynamic_cast<const Poco::Net::NoMessageException*>(&e)) return ENetError::Send;
        if (dynamic_cast<const Poco::Net::MessageException*>(&e)) return ENetError::InvalidResponse;
        if (!sent && (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e) ||
                      dynamic_cast<const Poco::Net::HostNotFoundException*>(&e) ||
                      dynamic_cast<const Poco::Net::NoAddressFoundException*>(&e) ||
                      dynamic_cast<const Poco::TimeoutException*>(&e)))
            return ENetError::Connect;
        return ENetError::Send;
    } catch (const std::exception& e) {
        m_errorText = e.what();
        m_session.reset();
        return ENetError::Send;
    }
}

std::string CNetRequest::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    size_t start = 0;
    // Returns the first header of that name, without the spaces before its value. An absent header
    // and an empty one both give an empty string. The test colon < end keeps a line without a
    // colon from borrowing the next line's.
    while (start < m_rawHeaders.size()) {
        size_t end = m_rawHeaders.find("\r\n", start);
        if (end == std::string::npos) end = m_rawHeaders.size();
        size_t colon = m_rawHeaders.find(':', start);
        if (colon != std::string::npos && colon < end && Lower(m_rawHeaders.substr(start, colon - start)) == wanted) {
            size_t value = colon + 1;
            while (value < end && m_rawHeaders[value] == ' ') ++value;
            return m_rawHeaders.substr(value, end - value);
        }
        start = end + 2;
    }
    return {};
}

int64_t CNetRequest::Read(void* buffer, size_t size) {
    // Returns the count read, 0 at the body's end, -1 on failure. The session is tested first
    // because m_body and m_chunks point into it and dangle once it is reset.
    if (!m_session) return m_atEnd ? 0 : -1;
    if (m_atEnd || !m_body) return m_atEnd ? 0 : -1;
    try {
        if (m_chunks) return ReadChunked(static_cast<char*>(buffer), size);
        m_body->read(static_cast<char*>(buffer), std::streamsize(size));
        const std::streamsize got = m_body->gcount();
        if (m_body->eof()) m_atEnd = true;
        else if (m_body->bad()) return -1;
        if (got == 0 && !m_atEnd) return -1;
        return got;
    } catch (const Poco::Exception& e) {
        m_errorText = e.displayText();
        m_session.reset();
        return -1;
    }
}

// Returns data from at most one chunk per call. For "5\r\nhello\r\n0\r\n\r\n" and a 3-byte buffer,
// the calls can give "hel" (m_chunkLeft 5, then 2), then "lo", then 0 after the size line "0" and
// the empty line behind it.
int64_t CNetRequest::ReadChunked(char* buffer, size_t size) {
    const int eof = std::char_traits<char>::eof();
    // Drops the session, so every later Read gives -1 and the broken connection cannot reach the
    // pool.
    auto fail = [this](const char* why) {
        m_errorText = why;
        m_session.reset();
        m_chunks = nullptr;
        return int64_t(-1);
    };
    if (size == 0) return 0;
    if (m_chunkLeft == 0) {
        // The line break that ends the previous chunk's data, then the size line.
        int ch = m_chunks->RawGet();
        while (ch == '\r' || ch == '\n' || ch == ' ' || ch == '\t') ch = m_chunks->RawGet();
        std::string digits;
        // eof is negative and must not reach std::isxdigit. Sixteen hex digits fill 64 bits, so
        // std::stoull cannot overflow. An extension behind the size is skipped with the rest of
        // the line: "1a;x=y" gives 26.
        while (ch >= 0 && std::isxdigit(ch) && digits.size() < 16) {
            digits += char(ch);
            ch = m_chunks->RawGet();
        }
        while (ch != eof && ch != '\n') ch = m_chunks->RawGet();
        if (ch == eof) return fail("the reply broke off before its last chunk");
        if (digits.empty()) return fail("the reply's chunk size is unreadable");
        m_chunkLeft = std::stoull(digits, nullptr, 16);
        if (m_chunkLeft == 0) {
            // Trailer lines up to an empty one; the last chunk was seen, so a
            // connection that ends here ends a whole body (but is not reused).
            for (;;) {
                size_t length = 0;
                ch = m_chunks->RawGet();
                while (ch != eof && ch != '\n') {
                    if (ch != '\r') ++length;
                    ch = m_chunks->RawGet();
                }
                if (ch == eof) m_keepAlive = false;
                if (ch == eof || length == 0) break;
            }
            m_atEnd = true;
            return 0;
        }
    }
    // Never asks for more than the chunk still holds, so the next size line stays unread. The cap
    // of 1 GiB keeps the count within the int that RawRead returns.
    const int got = m_chunks->RawRead(buffer, std::streamsize(std::min<uint64_t>(size, std::min<uint64_t>(m_chunkLeft, 1u << 30))));
    if (got <= 0) return fail("the reply broke off inside a chunk");
    m_chunkLeft -= uint64_t(got);
    return got;
}

// Appends to out, and limit covers what out already held. With an empty out and a limit of 20000,
// a first read of 16384 is kept and a further 5000 makes it return false. False stands for a read
// error as well; the part already read stays in out.
bool CNetRequest::ReadAll(std::string& out, size_t limit) {
    char buffer[16384];
    for (;;) {
        int64_t got = Read(buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        if (out.size() + size_t(got) > limit) return false;
        out.append(buffer, size_t(got));
    }
}

void CNetRequest::Close() {
    // Unlisted before the connection can return to the pool; otherwise a late cancel of this
    // request could shut down a socket another request is using.
    Untrack(this);
    if (!m_session) return;
    // Moved into a local, so a connection that does not qualify for the pool is closed when this
    // returns, and a second Close finds nothing to do.
    auto session = std::move(m_session);
    m_body = nullptr;
    if (m_atEnd && m_keepAlive && session->connected()) m_owner.GiveBack(m_target, std::move(session));
}
