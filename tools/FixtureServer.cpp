/*
 * Runs an HTTP or HTTPS server that plays a DICOM image archive for a viewer under test, serving a
 * folder of objects as files, raw frames, wavelet codings and whole study streams. Each request
 * reaches Handle on a pool thread, which applies the switches a test has set (hold, fail,
 * redirect, damage), checks the session and routes by path; most bodies leave through Send.
 * Objects lists the folder, Frames extracts pixels, and WaveletFrame, ThumbnailFrame and
 * StudyReply build and cache on top of them. Shared state sits under m_mutex and the hold state
 * under m_holdLock, and neither is kept locked while a reply is written.
 */
#include "tools/FixtureServer.h"
#include "tools/FixtureWebSocket.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartReader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcostrmb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "dicom/ExtractedDataStore.h"
#include "dicom/KestoloProcess.h"
#include "dicom/QVPrivateBlock.h"
#include "settings/TextHelpers.h"
#include "tools/WaveletEncoder.h"

namespace fixture_detail {
// An image object in the form the archive keeps it: the package process run
// over it, its header (pixels out, the process's pixel range, bits used,
// best windows and frame references in the private block) and its frames as
// the process extracted them. False for objects without usable pixels.
struct SArchiveObject {
    // The DICOM file written again without its pixel element. ArchiveForm reports failure when
    // this comes out empty, so a true result has a header to send.
    std::string header;
    std::string frames;  // every frame, frameSize bytes each
    // Frame n, counted from 0, starts at n * frameSize in frames. It stays 0, as does count, for
    // an object that can only be sent as a header.
    uint64_t frameSize = 0;
    uint32_t count = 0;
    // These describe the frames as they are served, which may differ from the file's attributes: a
    // colour object ends with samples 3 and both bit counts 8, whatever the file held.
    uint16_t rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, samples = 1;
};
// Works on the format it is given: the package process writes into it and the pixel element is
// taken out. After a false result the format may be half changed and out half filled, so callers
// go back to the object's original bytes.
bool ArchiveForm(DcmFileFormat& format, SArchiveObject& out);
// The header alone: pixels dropped, frames named by reference; empty when
// the object cannot be read.
std::string PlainHeader(const std::string& bytes);
std::string HeadersOnly(const std::string& bytes);
}

namespace fs = std::filesystem;

namespace qvfixture {
const std::string& ReportViewPage();
const std::string& ReportPartViewPage();
const std::string& AttachmentPage();
const std::string& PatientFolderPage();
}  // namespace qvfixture

namespace {

// Bounds the small forms, sign-in and study lock. What lies beyond the limit is not read into
// memory.
constexpr size_t kFormLimit = 64 * 1024;
// A report upload carries its dictations (a minute of PCM is 660 KB).
constexpr size_t kReportLimit = 16u << 20;
// Largest body read to the end only to keep the connection usable, 16,777,216 bytes. When more is
// left, the handlers switch keep-alive off instead of reading on.
constexpr size_t kDrainLimit = 16u << 20;
// An object must be smaller than 4,294,967,296 bytes, so that its length fits the 32-bit length
// fields of kept files and records.
constexpr uint64_t kObjectLimit = 1ull << 32;

// Reads at most `limit` bytes of a request body; the rest is left unread.
std::string ReadBody(std::istream& in, size_t limit) {
    // The result is never longer than limit: each read asks for the smaller of the buffer and the
    // space left. Callers that want to keep the connection open peek at the stream afterwards,
    // because a body of exactly the limit and a longer one look the same from here.
    std::string body;
    char buffer[4096];
    while (body.size() < limit && in) {
        in.read(buffer, std::streamsize(std::min(sizeof buffer, limit - body.size())));
        body.append(buffer, size_t(in.gcount()));
        // A read that yields nothing means the body has ended, also when it is shorter than the
        // client announced.
        if (in.gcount() == 0) break;
    }
    return body;
}

// Plus signs become blanks before the percent codes are undone; the other way round an encoded
// plus would be lost. "a+b%2Bc" gives "a b+c". A malformed percent code yields an empty string,
// which the caller sees as an empty field.
std::string FormDecode(std::string value) {
    std::replace(value.begin(), value.end(), '+', ' ');
    std::string out;
    try {
        Poco::URI::decode(value, out);
    } catch (const Poco::Exception&) {
        return {};
    }
    return out;
}

// The value of one field of an urlencoded form, decoded.
std::string FormField(const std::string& form, const std::string& name) {
    size_t pos = 0;
    // Runs once more when the form ends in '&' and pos equals the size; that last pair is empty,
    // has no '=' and is passed over.
    while (pos <= form.size()) {
        size_t end = form.find('&', pos);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        // The comparison covers the whole key up to '=', so a field is not found by the tail or
        // the start of another's name. The first match wins, and keys are compared as sent,
        // without decoding.
        if (eq != std::string::npos && pair.compare(0, eq, name) == 0) return FormDecode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return {};
}

// Digits only, no overflow past the object limit.
bool ParseNumber(const std::string& text, uint64_t& value) {
    // Twelve digits give at most 999,999,999,999, far inside 64 bits, so the multiplication below
    // cannot wrap. Empty text is refused, and after a false result the value may hold a partial
    // number.
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

// None means that no usable range was asked for and the whole body is sent with 200. Satisfiable
// leads to 206 with the bytes first to last, both included, and Unsatisfiable to 416. Only
// Satisfiable sets first and last.
enum class ERange { None, Satisfiable, Unsatisfiable };

// One "bytes=first-last", "bytes=first-" or "bytes=-suffix" range; anything
// else (several ranges, other units, junk) is served whole, as a server may.
ERange ParseRange(const std::string& header, uint64_t total, uint64_t& first, uint64_t& last) {
    if (header.empty() || header.compare(0, 6, "bytes=") != 0) return ERange::None;
    const std::string spec = header.substr(6);
    if (spec.find(',') != std::string::npos) return ERange::None;
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return ERange::None;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    uint64_t x = 0, y = 0;
    // Suffix form: the last y bytes. With a total of 1000, "bytes=-200" gives 800 to 999, and
    // "bytes=-5000" gives 0 to 999 because a suffix longer than the body means all of it.
    if (a.empty()) {
        if (!ParseNumber(b, y)) return ERange::None;
        if (y == 0 || total == 0) return ERange::Unsatisfiable;
        first = total > y ? total - y : 0;
        last = total - 1;
        return ERange::Satisfiable;
    }
    if (!ParseNumber(a, x)) return ERange::None;
    // An open end runs to the last byte. An end before the start, as in "bytes=5-3", is malformed
    // and so ignored, while a start past the end is answered with 416 further down.
    if (b.empty()) {
        y = total ? total - 1 : 0;
    } else if (!ParseNumber(b, y) || y < x) {
        return ERange::None;
    }
    // This test comes before total - 1 is used below, so an empty body, where every start is past
    // the end, never reaches the subtraction.
    if (x >= total) return ERange::Unsatisfiable;
    first = x;
    // An end past the body is cut to it: of 1000 bytes, "bytes=990-2000" gives 990 to 999.
    last = std::min(y, total - 1);
    return ERange::Satisfiable;
}

// "name_frame.raw" split; false for any other shape.
bool SplitFrameName(const std::string& file, std::string& object, uint32_t& frame) {
    static const std::string kExt = ".raw";
    if (file.size() <= kExt.size() || file.compare(file.size() - kExt.size(), kExt.size(), kExt) != 0) return false;
    const std::string stem = file.substr(0, file.size() - kExt.size());
    // The last underscore separates the frame number, so object names may contain underscores and
    // folders themselves: "A/IM_1_12.raw" is frame 12 of "A/IM_1". A name that starts with its
    // only underscore has no object and is refused.
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string::npos || underscore == 0) return false;
    uint64_t n = 0;
    // The bound keeps the number far inside 32 bits before it is narrowed below. Whether the
    // object has such a frame is for the caller to check.
    if (!ParseNumber(stem.substr(underscore + 1), n) || n > 0xFFFFFF) return false;
    object = stem.substr(0, underscore);
    frame = uint32_t(n);
    return true;
}

class CHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit CHandler(CFixtureServer& owner) : m_owner(owner) {}
    // Called on pool threads, several at a time, so whatever Handle reaches has to lock or use
    // atomics.
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        m_owner.Handle(request, response);
    }

private:
    CFixtureServer& m_owner;
};

class CFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit CFactory(CFixtureServer& owner) : m_owner(owner) {}
    // A fresh handler per request, which the HTTP server deletes when the request is done. Factory
    // and handlers hold a plain reference to the fixture server, so that object has to outlive
    // them; Stop ends the HTTP server before the destructor finishes.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new CHandler(m_owner);
    }

private:
    CFixtureServer& m_owner;
};

// Sends a status with no body. The explicit length 0 tells the client where the reply ends, so the
// connection can carry the next request. Headers have to be set before this call.
void SendEmpty(Poco::Net::HTTPServerResponse& response, int status) {
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTPStatus(status));
    response.setContentLength64(0);
    response.send();
}

// Adds the "name: value" lines (each ending in LF or CRLF) to the reply;
// several lines of one name are all sent.
void AddHeaderLines(Poco::Net::HTTPServerResponse& response, const std::string& lines) {
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        // A line without a colon is dropped. Blanks after the colon are not part of the value:
        // "BMLock:  OK" adds BMLock with "OK". The headers are added rather than set, which is
        // what lets repeated names through.
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            response.add(line.substr(0, colon), line.substr(value));
        }
        at = end + 1;
    }
}

}  // namespace

// Builds the print configuration text handed out until SetDicomPrintConfig replaces it, with one
// film printer on the local machine. Port 0 means that no printer port was chosen and is written
// as 104. The doubled backslashes are single ones in the text, where they separate the choices of
// one setting.
std::string FixtureDicomPrintConfig(uint16_t port) {
    return "[[GENERAL]]\n[NETWORK]\nAETitle = QVSTATION\n[PRINT]\nSleep = 1\n[[COMMUNICATION]]\n[FILMS]\n"
           "Type = PRINTER\nDescription = Fixture film printer\nAETitle = FILMS\nHostname = 127.0.0.1\nPort = " +
           std::to_string(port == 0 ? 104 : port) +
           "\nTimeout = 10\nMaxPDU = 32768\nDisplayFormat = 1,1\\1,2\\2,2\\2,3\\3,3\\3,4\\4,4\n"
           "FilmSizeID = 8INX10IN\\10INX12IN\\14INX17IN\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
           "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\nBorderDensity = BLACK\\WHITE\n"
           "EmptyImageDensity = BLACK\\WHITE\nMaxDensity = 320\nMinDensity = 20\nResolutionID = STANDARD\\HIGH\n"
           "SupportsTrim = true\nSupportsDecimateCrop = true\nSupports12Bit = true\nSupportsPresentationLUT = true\n"
           "PresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\nAnnotation = 2\\ANNOTATION\n";
}

// Besides its own folder, a server owns one further CFixtureServer for each extra and prior
// folder. These children are not started here: the parent asks them for study UIDs, names and
// study replies and sends the results over its own connections.
CFixtureServer::CFixtureServer(SFixtureOptions options)
    : m_options(std::move(options)), m_dicomPrintConfig(FixtureDicomPrintConfig(m_options.dicomPrinterPort)) {
    // Both callbacks capture this and are called from the web socket's side. The session test
    // takes m_mutex itself, so it must not be called with that lock held, and it does not count as
    // a use of the session the way SessionOf does.
    m_webSocket = std::make_unique<CFixtureWebSocket>(
        [this](const std::string& name, std::string& bytes) { return StreamObject(name, bytes); },
        [this](const std::string& session) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_sessions.count(session) > 0;
        });
    for (const std::string& folder : m_options.moreFolders) {
        SFixtureOptions more = m_options;
        more.folder = folder;
        // The child's copy of the options still lists the extra folders. Without clearing both
        // lists each child would build children of its own from the same lists, without end.
        more.moreFolders.clear();
        more.priorFolders.clear();
        m_more.push_back(std::make_unique<CFixtureServer>(std::move(more)));
    }
    for (const std::string& folder : m_options.priorFolders) {
        SFixtureOptions prior = m_options;
        prior.folder = folder;
        prior.moreFolders.clear();
        prior.priorFolders.clear();
        m_priors.push_back(std::make_unique<CFixtureServer>(std::move(prior)));
    }
}

void CFixtureServer::SetStudyForm(EStudyStreamForm form) {
    // The form is passed down because StudyReply runs on the child that owns the study and reads
    // the child's own setting. It is part of the cache key, so replies already made in another
    // form stay valid and are not returned for this one.
    m_studyForm = int(form);
    for (auto& more : m_more) more->SetStudyForm(form);
    for (auto& prior : m_priors) prior->SetStudyForm(form);
}

void CFixtureServer::SetHeadersOnly(bool on) {
    // Goes to the children for the same reason as the study form: each child reads its own flag
    // when it builds a reply.
    m_headersOnly = on;
    for (auto& more : m_more) more->SetHeadersOnly(on);
    for (auto& prior : m_priors) prior->SetHeadersOnly(on);
}

std::vector<std::string> CFixtureServer::MoreStudyUids() const {
    std::vector<std::string> uids;
    for (const auto& more : m_more) uids.push_back(more->StudyUid());
    return uids;
}

std::vector<std::string> CFixtureServer::PriorStudyUids() const {
    std::vector<std::string> uids;
    for (const auto& prior : m_priors) uids.push_back(prior->StudyUid());
    return uids;
}

CFixtureServer::~CFixtureServer() { Stop(); }

namespace {

// Turns a user name into a file name that ProfileUser can turn back. Letters, digits, '-' and a
// '.' that is not first are kept, and each other byte becomes '%' and two hex digits: "jo smith"
// gives "jo%20smith.xml". Slashes are coded too, so the result has no folder part, and '%' itself
// is coded, which keeps the mapping reversible.
std::string ProfileFileName(const std::string& user) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : user) {
        if (std::isalnum(c) || c == '-' || (c == '.' && !name.empty())) {
            name.push_back(static_cast<char>(c));
            continue;
        }
        name += '%';
        name += kHex[c >> 4];
        name += kHex[c & 15];
    }
    return name + ".xml";
}

std::string ProfileUser(const std::string& fileName) {
    std::string user;
    // Drops ".xml" without looking; the caller has already checked that the name ends in it and
    // has at least one character before it.
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    for (size_t i = 0; i < stem.size(); ++i) {
        // The bound demands two characters after the '%'; a '%' nearer the end is taken literally.
        // In "a%20" the sign is at 1 and 1 + 2 < 4 holds, so the last code is still decoded.
        // Characters that are no hex digits make stoi throw, which the caller handles.
        if (stem[i] == '%' && i + 2 < stem.size()) {
            user.push_back(static_cast<char>(std::stoi(stem.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            user.push_back(stem[i]);
        }
    }
    return user;
}

}  // namespace

void CFixtureServer::LoadKeptProfiles() {
    // Expects the caller to hold m_mutex, as Start does; locking here again would deadlock, since
    // the mutex is not recursive. Without a profile folder profiles live in memory only.
    if (m_options.profileFolder.empty()) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_options.profileFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The shortest name accepted is one character and ".xml". Temporaries that KeepProfile
        // left behind end in ".new" and are passed over by the same test.
        if (!it->is_regular_file(ec) || name.size() < 5 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        try {
            m_profiles[ProfileUser(name)] = text.str();
        } catch (const std::exception&) {
            // A name this server did not write is passed by.
        }
    }
}

void CFixtureServer::KeepProfile(const std::string& user, const std::string& profile) {
    // Called with m_mutex held. That also keeps two uploads for one user from writing the same
    // ".new" file at the same time.
    if (m_options.profileFolder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(m_options.profileFolder, ec);
    const std::filesystem::path path = std::filesystem::path(m_options.profileFolder) / ProfileFileName(user);
    std::filesystem::path temporary = path;
    // The text goes to a neighbour file first and is renamed into place, so a failed write leaves
    // the previous profile file untouched. A failure is not reported: the profile in memory is
    // still served, it just does not reach the next server.
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << profile;
        if (!out.flush()) return;
    }
    std::filesystem::rename(temporary, path, ec);
}

bool CFixtureServer::Start(std::string& error) {
    // A second Start on a running server changes nothing and reports success.
    if (m_server) return true;
    {
        // Kept profiles are read before the socket opens, so the first request already finds them.
        std::lock_guard<std::mutex> lock(m_mutex);
        LoadKeptProfiles();
    }
    try {
        const Poco::Net::SocketAddress address(m_options.host, m_options.port);
        // HTTPS needs both the certificate and the key; with only one of them the server speaks
        // plain HTTP. BaseUrl uses the same flag to choose its scheme.
        m_secure = !m_options.certificateFile.empty() && !m_options.keyFile.empty();
        Poco::Net::ServerSocket socket;
        if (m_secure) {
            Poco::Net::Context::Ptr context = new Poco::Net::Context(
                Poco::Net::Context::TLS_SERVER_USE, m_options.keyFile, m_options.certificateFile, "",
                Poco::Net::Context::VERIFY_NONE);
            socket = Poco::Net::SecureServerSocket(address, 64, context);
        } else {
            socket = Poco::Net::ServerSocket(address, 64);
        }
        // Read back from the bound socket, because a configured port of 0 lets the system choose
        // one. BaseUrl and the launch text depend on this value, so they are meaningful only after
        // Start.
        m_port = socket.address().port();
        auto params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(16);   // two websockets per viewer connection hold a thread each
        params->setKeepAlive(true);
        params->setMaxKeepAliveRequests(10000);
        // A pool of its own, joined in Stop: the shared default pool's threads
        // would outlive the server and the test that started it.
        m_pool = std::make_unique<Poco::ThreadPool>(2, 32);
        // The HTTP server takes over the factory and the parameters but only borrows the pool,
        // which therefore has to be made first and released last, both in the failure path below
        // and in Stop.
        m_server = std::make_unique<Poco::Net::HTTPServer>(new CFactory(*this), *m_pool, socket, params);
        m_server->start();
    } catch (const Poco::Exception& e) {
        // Reached when the address cannot be bound or the certificate cannot be loaded, for
        // example. Clearing m_server lets a later Start try again.
        error = e.displayText();
        m_server.reset();
        m_pool.reset();
        return false;
    }
    return true;
}

void CFixtureServer::HoldReplies(const std::string& pathPrefix) { HoldRepliesPartway(pathPrefix, 0); }

// With 0 percent a matching request waits in Handle before anything is done for it; with more it
// is handled at once and Send stops after that share of the body. The cap at 99 leaves a remainder
// to hold back. Clearing the release path means that only ReleaseHeld ends the hold.
void CFixtureServer::HoldRepliesPartway(const std::string& pathPrefix, uint32_t percent) {
    std::lock_guard<std::mutex> lock(m_holdLock);
    m_holdPath = pathPrefix;
    m_holdPercent = std::min<uint32_t>(percent, 99);
    m_releasePath.clear();
    m_holding = true;
}

// Holds whole replies to one path until a request for another path has been answered, which lets a
// test force the order of two replies. Handle does the releasing; ReleaseHeld still works as well.
void CFixtureServer::HoldRepliesUntil(const std::string& pathPrefix, const std::string& releasePrefix) {
    std::lock_guard<std::mutex> lock(m_holdLock);
    m_holdPath = pathPrefix;
    m_holdPercent = 0;
    m_releasePath = releasePrefix;
    m_holding = true;
}

// Wakes the waits in both Handle and Send. Their predicate reads m_holding under m_holdLock, so a
// release that comes just before a wait begins is not missed.
void CFixtureServer::ReleaseHeld() {
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_holding = false;
        m_releasePath.clear();
    }
    m_holdReleased.notify_all();
}

std::vector<std::string> CFixtureServer::RequestOrder() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestOrder;
}

void CFixtureServer::Stop() {
    // Makes a repeated Stop harmless, such as the destructor's after an explicit one.
    if (!m_server) return;
    // A held request would keep its thread, and the stop, waiting.
    ReleaseHeld();
    // The order matters: the connections are aborted first, then the web socket side is stopped,
    // then the HTTP server goes, and only then is the pool joined, as its threads were working for
    // all of them.
    m_server->stopAll(true);
    m_webSocket->Stop();
    m_server.reset();
    m_pool->joinAll();
    m_pool.reset();
}

std::string CFixtureServer::BaseUrl() const {
    const bool v6 = m_options.host.find(':') != std::string::npos;
    return std::string(m_secure ? "https://" : "http://") + (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" +
           std::to_string(m_port);
}

// Forgets every session at once, so the next request with an old cookie is told "timeout". The
// users stay on record in m_sessionUsers, and WebSession makes a new id when it finds its old one
// gone.
void CFixtureServer::ExpireSessions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.clear();
}

void CFixtureServer::Tally(EFixtureKind kind) {
    // The counters can be read without the lock, but they are raised under it so that a waiter
    // cannot miss the notification between testing its condition and falling asleep. Callers must
    // not hold m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[size_t(kind)];
    m_counted.notify_all();
}

bool CFixtureServer::WaitForProfileUploads(uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The number is counted since the server was made, not since this call. The result is false
    // when the time runs out first.
    return m_counted.wait_for(lock, timeout, [&] { return m_profileUploads.load() >= count; });
}

bool CFixtureServer::WaitForCount(EFixtureKind kind, uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_counted.wait_for(lock, timeout, [&] { return m_counts[size_t(kind)].load() >= count; });
}

bool CFixtureServer::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition runs with m_mutex held, so it must not call methods that take that lock,
    // RequestOrder or SessionCount for instance; it would deadlock. It is tested again when a
    // count changes and once more when the time is up.
    return m_counted.wait_for(lock, timeout, done);
}

void CFixtureServer::FailNext(int status, uint32_t count, const std::string& pathPrefix) {
    {
        // The path is stored first and the count last, because Handle looks at the count first: a
        // request that sees failures pending then also finds the path and status that belong to
        // them.
        std::lock_guard<std::mutex> lock(m_failLock);
        m_failPath = pathPrefix;
    }
    m_failStatus = status;
    m_failCount = count;
}

uint64_t CFixtureServer::TotalRequests() const {
    // Adds up tallies rather than connections: a request that was held counts once as Held and
    // again under its own kind. Lock and report requests have counters of their own.
    uint64_t total = 0;
    for (const auto& count : m_counts) total += count.load();
    return total;
}

size_t CFixtureServer::SessionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

std::string CFixtureServer::LastPasswordField() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPassword;
}

std::string CFixtureServer::NewSessionId() {
    // One generator per thread, so drawing needs no lock. The running serial at the end is shared
    // by all threads; the callers raise it under m_mutex.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::ostringstream id;
    id << std::hex << random() << random() << ++m_sessionSerial;
    return id.str();
}

// The archive's pages for web views open only with a session the archive
// gave: the viewer's sign-in opens the browser's session with the empty page.
void CFixtureServer::WebPage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                             const std::string& page) {
    // No cookie gives an empty string and a dead session gives "?". Both are refused with 403
    // here, while the data requests answer 200 with a BMAuthentication header.
    const std::string session = SessionOf(request);
    if (session.empty() || session == "?") {
        Tally(EFixtureKind::Refused);
        SendEmpty(response, 403);
        return;
    }
    Tally(EFixtureKind::WebPage);
    // The web engine keeps idle connections open for long; the archive's
    // end (a test stopping it) must not wait for them.
    response.setKeepAlive(false);
    response.setContentType("text/html; charset=utf-8");
    response.setContentLength(std::streamsize(page.size()));
    response.send() << page;
}

// A page of the patient's with the list of the patient's studies the
// archive holds (the folder's study, then its priors) in place of the
// empty script array "[/*studies*/]": an array of { uid, label }. As
// written, the page is whole (it lists no study).
std::string CFixtureServer::PatientPage(const std::string& page) const {
    // Everything but letters, digits, dots, blanks and hyphens is dropped rather than escaped, so
    // the text can neither end the script string nor start an escape in it.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char ch : text)
            if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == ' ' || ch == '-') out += ch;
        return out + "\"";
    };
    std::string list = "[";
    auto add = [&](const std::string& uid, const std::string& label) {
        if (uid.empty()) return;
        // A size above 1 means that something already follows the opening bracket. With one prior
        // the list reads [{ uid: "1.2.3", label: "Current study" }, { uid: "1.2.4", label: "Prior
        // study 1" }].
        if (list.size() > 1) list += ", ";
        list += "{ uid: " + quoted(uid) + ", label: " + quoted(label) + " }";
    };
    add(StudyUid(), "Current study");
    int number = 0;
    for (const std::string& uid : PriorStudyUids()) add(uid, "Prior study " + std::to_string(++number));
    list += "]";
    std::string out = page;
    static const std::string kMarker = "[/*studies*/]";
    // The search goes on behind the inserted list, so inserted text is not searched again and
    // several markers in one page are all filled.
    for (size_t at = out.find(kMarker); at != std::string::npos; at = out.find(kMarker, at + list.size()))
        out.replace(at, kMarker.size(), list);
    return out;
}

std::string CFixtureServer::SessionOf(Poco::Net::HTTPServerRequest& request) {
    // Gives an empty string when the request has no session cookie, "?" when the session is
    // unknown or used up, and the id otherwise; callers turn the first two into "signedoff" and
    // "timeout". Each successful lookup spends one of the session's allowed requests, so call it
    // no more often than needed. It takes m_mutex.
    const std::string cookie = request.get("Cookie", "");
    const size_t at = cookie.find("sessionid=");
    if (at == std::string::npos) return {};
    // Ten is the length of "sessionid=". The value ends at the next ';' or at the end of the
    // header, and quotes around it are removed: sessionid="ab12"; Path=/ gives ab12.
    std::string id = cookie.substr(at + 10);
    id = id.substr(0, id.find(';'));
    id.erase(std::remove(id.begin(), id.end(), '"'), id.end());
    if (id.empty()) return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end()) return "?";
    // A limit of 0 means none. With a limit of 3 the session serves three lookups, and the fourth
    // raises the count to 4, erases the session and reports it as expired; later ones no longer
    // find it.
    if (m_options.sessionRequests && ++found->second > m_options.sessionRequests) {
        m_sessions.erase(found);
        return "?";
    }
    return id;
}

void CFixtureServer::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    // Web socket requests leave before the hold, failure and counting steps below, so those
    // switches do not touch them.
    if (CFixtureWebSocket::IsStreamRequest(request)) return m_webSocket->Serve(request, response);
    if (request.has("ViewerVersion")) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastViewerVersion = request.get("ViewerVersion");
    }
    bool hold;
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        // The prefix is compared with the whole request target, including the query. Partway holds
        // are left to Send, which alone knows the size of the body.
        hold = m_holding && m_holdPercent == 0 && request.getURI().rfind(m_holdPath, 0) == 0;
    }
    if (hold) {
        Tally(EFixtureKind::Held);
        std::unique_lock<std::mutex> lock(m_holdLock);
        // Keeps this pool thread until ReleaseHeld runs. The lock is given up while waiting, so
        // releases and new settings still get through.
        m_holdReleased.wait(lock, [this] { return !m_holding; });
    }
    const std::string& target = request.getURI();
    const std::string takenPath = target.substr(0, target.find('?'));
    bool releases = false;
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        // Worked out before the request is handled, but acted on only after its reply. The path
        // without its query is compared here.
        releases = m_holding && !m_releasePath.empty() && takenPath.rfind(m_releasePath, 0) == 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Entered after the hold, so the list shows the order in which requests were taken up: a
        // held request appears once it has been released, not when it arrived.
        m_requestOrder.push_back(takenPath);
    }
    // The held requests go on once this one has been answered.
    struct SReleaseAfter {
        CFixtureServer* server;
        bool on;
        // Runs on every way out of Handle, early returns included. As the object is declared
        // outside the try block, it is destroyed after the catch has sent its 500 as well.
        ~SReleaseAfter() {
            if (on) server->ReleaseHeld();
        }
    } releaseAfter{this, releases};
    try {
        bool fail = false;
        if (m_failCount.load() > 0) {
            std::lock_guard<std::mutex> lock(m_failLock);
            // TakeOne comes last in the condition, so requests for other paths do not use up the
            // failures that are meant for this one.
            fail = (m_failPath.empty() || request.getURI().rfind(m_failPath, 0) == 0) && TakeOne(m_failCount);
        }
        if (fail) {
            Tally(EFixtureKind::Failed);
            SendEmpty(response, m_failStatus.load());
            return;
        }
        std::string path, query;
        try {
            // A target of "//..." is a path (the viewer's download addresses
            // keep the path's own slash after the port's), not an authority.
            std::string target = request.getURI();
            while (target.compare(0, 2, "//") == 0) target.erase(0, 1);
            const Poco::URI uri(target);
            path = uri.getPath();
            query = uri.getRawQuery();
        } catch (const Poco::Exception&) {
            Tally(EFixtureKind::Unknown);
            SendEmpty(response, 400);
            return;
        }
        const std::string& method = request.getMethod();
        // The POST handlers from here on read the body themselves and therefore have to be chosen
        // before the general draining of the body further down, which would leave them nothing.
        if (path == "/main/login.jsp" && method == "POST") return SignIn(request, response);
        // Tested before the "/cases/put" prefix below, which "/cases/putrep.jsp" would match too
        // and then be treated as an object upload.
        if ((path == "/cases/putrep.jsp" || path == "/cases/setStatus.jsp" || path == "/cases/clearchangeflag.jsp") &&
            method == "POST")
            return PutReport(request, response, path);
        if (path.compare(0, 10, "/cases/put") == 0 && method == "POST")
            return Upload(request, response, path == "/cases/putDicomFile.jsp");
        if (path == "/cases/lockstudy.jsp" && method == "POST") return LockStudy(request, response);
        if (path == "/cases/viewer/putprofilexml.jsp" && method == "POST") return PutProfile(request, response);
        if (path == "/cases/updatecachestate.jsp" && method == "POST") return PostCacheState(request, response);
        if (path == "/cases/activitysign.jsp" && method == "POST") return PostActivity(request, response);
        if (path == "/cases/index.jsp" && query == "cPreFetch=true") return PrefetchPage(request, response);
        // A body nobody reads would be taken for the next request on the
        // connection; a large one ends the connection instead.
        ReadBody(request.stream(), kDrainLimit);
        if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
            response.setKeepAlive(false);
        // Comes after the draining, so a reply without headers is a fault of the answer only.
        // Upload returns earlier and makes the same test itself.
        if (TakeOne(m_headerless)) return SendHeaderless(request, response);
        if (path == "/main/signoff.jsp") return SignOff(request, response);
        if (path == "/cd/empty.html") {
            static const std::string kEmpty = "<!DOCTYPE html><html><head><title></title></head><body></body></html>";
            if (!SessionOf(request).empty() && SessionOf(request) != "?") Tally(EFixtureKind::EmptyPage);
            return WebPage(request, response, kEmpty);
        }
        if (path == "/cases/reportview.jsp") return WebPage(request, response, PatientPage(qvfixture::ReportViewPage()));
        if (path == "/cases/reportPartView.jsp") return WebPage(request, response, qvfixture::ReportPartViewPage());
        if (path == "/cases/attachment.jsp") return WebPage(request, response, qvfixture::AttachmentPage());
        if (path == "/cases/patientFolder.jsp") return WebPage(request, response, PatientFolderPage());
        if (path == "/cases/patientFolderCall.jsp") return PatientFolderCall(request, response);
        if (path == "/cases/viewer/getuserconfig.jsp") return GetProfile(request, response);
        if (path == "/cases/collabusers.jsp") return GetCollabUsers(request, response);
        if (path == "/cases/dicomprintcfg.jsp") return GetDicomPrintConfig(request, response);
        if (path == "/cases/getplugins.jsp") return GetPluginList(request, response);
        // The ten characters of "/download/" are cut off, so "/download/a.zip" looks up "a.zip" as
        // given to SetDownload.
        if (path.compare(0, 10, "/download/") == 0) return GetDownload(request, response, path.substr(10));
        // Speech engines' set-up files, offered as downloads named "main/data/...".
        if (path.compare(0, 11, "/main/data/") == 0) return GetDownload(request, response, path.substr(1));
        // Answers 200 in every case. Only an expired or unknown session is reported, by header; a
        // request without a cookie gets a plain empty reply.
        if (path == "/cases/checkprefetch.jsp") {
            Tally(EFixtureKind::Connect);
            const std::string session = SessionOf(request);
            if (session == "?") response.set("BMAuthentication", "timeout");
            SendEmpty(response, 200);
            return;
        }
        if (path == "/cases/getrep.jsp") return GetReport(request, response, query);
        if (path.compare(0, 7, "/iface/") == 0) return Iface(request, response, path, query);
        // From here on only three kinds of data request are left: a whole object, one frame and a
        // study stream. They share the redirect, session and rights checks below, in that order.
        const bool object = path.compare(0, 7, "/cache/") == 0;
        const bool frame = path == "/cases/frame.jsp" && query.compare(0, 2, "f=") == 0;
        const bool study = path == "/cases/kesto.jsp";
        if (!object && !frame && !study) {
            Tally(EFixtureKind::Unknown);
            SendEmpty(response, 404);
            return;
        }
        // Placed before the session check, so a redirected request does not spend one of the
        // session's allowed requests at this address.
        if (Redirect(request, response)) return;
        if (m_options.requireSession) {
            const std::string session = SessionOf(request);
            if (session.empty() || session == "?") {
                Tally(EFixtureKind::Refused);
                // Refusals travel as status 200 with an empty body, and the reason is in the
                // header: "signedoff" without a cookie, "timeout" when the session is no longer
                // known. A client that looks at the status alone would take this for an empty
                // success.
                response.set("BMAuthentication", session.empty() ? "signedoff" : "timeout");
                SendEmpty(response, 200);
                return;
            }
        }
        if (m_noRights) {
            Tally(EFixtureKind::Refused);
            response.set("BMAuthentication", "norights");
            SendEmpty(response, 200);
            return;
        }
        if (object) {
            Tally(EFixtureKind::Object);
            std::string bytes;
            // Seven is the length of "/cache/". ReadObject accepts only names from the listing, so
            // other paths end in 404.
            if (!ReadObject(path.substr(7), bytes)) return SendEmpty(response, 404);
            // Only image objects have a Frames entry; reports and other objects are sent whole
            // even when headers are asked for.
            if (m_headersOnly)
                if (auto frames = Frames(path.substr(7))) bytes = frames->header;
            return ServeBytes(request, response, bytes, "application/dicom");
        }
        if (study) {
            Tally(EFixtureKind::Study);
            const Poco::URI uri(request.getURI());
            std::string uid;
            int partMode = 0;
            for (const auto& [name, value] : uri.getQueryParameters()) {
                if (name == "f") uid = value;
                if (name == "nPartMode") partMode = value == "1" ? 1 : value == "2" ? 2 : 0;
            }
            // A server set up without two parts answers a request for the first part with the
            // complete stream, as if no part had been named.
            if (partMode == 1 && !m_options.twoParts) partMode = 0;
            // The folder's own study is tried first, then the extra ones, then the priors, and the
            // first match wins. The chosen server only builds the reply. This one sends it, so the
            // damage, cut and hold settings of the started server apply to the children's studies
            // too.
            CFixtureServer* server = !uid.empty() && uid == StudyUid() ? this : nullptr;
            for (auto& more : m_more)
                if (!server && !uid.empty() && uid == more->StudyUid()) server = more.get();
            for (auto& prior : m_priors)
                if (!server && !uid.empty() && uid == prior->StudyUid()) server = prior.get();
            if (!server) return SendEmpty(response, 404);
            auto reply = server->StudyReply(partMode);
            if (!reply) return SendEmpty(response, 404);
            response.set("Local", "false");
            // True means that a spoiled reply has already gone out; nothing more may be written
            // then.
            if (SendDamagedStudy(request, response, *reply, partMode)) return;
            return ServeBytes(request, response, *reply, "application/octet-stream");
        }
        std::string name, objectName;
        uint32_t index = 0;
        try {
            // Takes the text between "f=" and the next '&'. In "f=a_0.raw&x=1" the '&' is at 9, so
            // 7 characters from 2 give "a_0.raw". A bad percent code gives 400.
            Poco::URI::decode(query.substr(2, query.find('&') == std::string::npos ? std::string::npos
                                                                                     : query.find('&') - 2),
                              name);
        } catch (const Poco::Exception&) {
            Tally(EFixtureKind::Frame);
            return SendEmpty(response, 400);
        }
        const std::string coded = "." + m_options.compression;
        // The ending decides what is sent: the configured compression means a wavelet coding,
        // anything else falls through to the raw frame. The strict size comparison demands at
        // least one character before the ending.
        if (name.size() > coded.size() && name.compare(name.size() - coded.size(), coded.size(), coded) == 0) {
            Tally(EFixtureKind::Wavelet);
            const std::string stem = name.substr(0, name.size() - coded.size());
            static const std::string kThumbnail = ".128x128t";
            if (stem.size() > kThumbnail.size() &&
                stem.compare(stem.size() - kThumbnail.size(), kThumbnail.size(), kThumbnail) == 0) {
                // The stem gets ".raw" appended only so that SplitFrameName can be used again:
                // "IM1_0.128x128t" becomes "IM1_0.raw", which is frame 0 of "IM1".
                if (!SplitFrameName(stem.substr(0, stem.size() - kThumbnail.size()) + ".raw", objectName, index))
                    return SendEmpty(response, 404);
                auto thumbnail = ThumbnailFrame(objectName, index);
                if (!thumbnail) return SendEmpty(response, 404);
                return ServeBytes(request, response, *thumbnail, "application/octet-stream");
            }
            if (!SplitFrameName(stem + ".raw", objectName, index)) return SendEmpty(response, 404);
            auto stream = WaveletFrame(objectName, index);
            if (!stream) return SendEmpty(response, 404);
            return ServeBytes(request, response, *stream, "application/octet-stream");
        }
        Tally(EFixtureKind::Frame);
        if (!SplitFrameName(name, objectName, index)) return SendEmpty(response, 404);
        // The shared pointer keeps the extracted frames alive for this request, whatever happens
        // to the cache meanwhile.
        auto frames = Frames(objectName);
        if (!frames || index >= frames->frames) return SendEmpty(response, 404);
        // Frames lie one after another at equal size: with 524,288 bytes each, frame 2 starts at
        // 1,048,576. The index was checked above, so the slice lies inside the buffer.
        ServeBytes(request, response, frames->bytes.substr(size_t(index * frames->frameSize), size_t(frames->frameSize)),
                   "application/octet-stream");
    } catch (const std::exception&) {
        // A reply already under way cannot be changed; the connection closes.
        if (!response.sent()) SendEmpty(response, 500);
    }
}

bool CFixtureServer::TakeOne(std::atomic<uint32_t>& count) {
    uint32_t left = count.load();
    // A failed exchange loads the current number into left and the loop tests again. Two threads
    // therefore cannot both take the last one, the count does not go below zero, and exactly as
    // many calls return true as were allowed.
    while (left > 0 && !count.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

void CFixtureServer::RedirectTo(const std::string& base, uint32_t count) {
    {
        // The address goes in before the count for the same reason as in FailNext: a request that
        // takes a redirect must find where to send it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_redirectBase = base;
    }
    m_redirectCount = count;
}

bool CFixtureServer::Redirect(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    std::string base;
    if (m_redirectLoop) {
        // The loop switch points the client back to this very server, so it is redirected again
        // each time it follows. It takes precedence and does not use up the counted redirects.
        base = BaseUrl();
    } else if (TakeOne(m_redirectCount)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        base = m_redirectBase;
    } else {
        return false;
    }
    Tally(EFixtureKind::Redirected);
    // The whole target with its query is kept, so the other server gets the same request.
    response.set("Location", base + request.getURI());
    SendEmpty(response, 302);
    return true;
}

bool CFixtureServer::SendDamagedStudy(Poco::Net::HTTPServerRequest& request,
                                      Poco::Net::HTTPServerResponse& response, const std::string& bytes,
                                      int partMode) {
    const auto damage = EStudyDamage(m_damage.load());
    // TakeOne stands last, so only a reply that is really going to be spoiled uses up the count.
    // Requests with a Range header are spared, which lets a client that resumes get true bytes,
    // and random bytes are meant for second parts alone.
    if (damage == EStudyDamage::None || (damage == EStudyDamage::RandomSecondPart && partMode != 2) ||
        request.has("Range") || !TakeOne(m_damageCount))
        return false;
    const size_t half = bytes.size() / 2;
    response.setKeepAlive(false);
    switch (damage) {
    case EStudyDamage::HalfLength: {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
        response.setContentType("application/octet-stream");
        // The halved length is announced as the full one. For HTTP the reply is complete, so only
        // the reading of the stream itself can show that half of it is absent. Of 1001 bytes 500
        // are sent.
        response.setContentLength64(Poco::Int64(half));
        response.send().write(bytes.data(), std::streamsize(half)).flush();
        return true;
    }
    case EStudyDamage::CutChunk: {
        // Written on the socket: the server's own chunked stream would end
        // the body properly when the handler returns.
        auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
        if (!impl) return false;
        char size[32];
        // The chunk header promises all the bytes in hex, while only half of them follow. The
        // client can tell that the body was cut, because neither the rest nor a final chunk
        // arrives.
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nLocal: false\r\n"
            "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        head += size;
        head.append(bytes, 0, half);
        Poco::Net::StreamSocket& socket = impl->socket();
        // One call may send less than it was given, so the loop goes on from where it stopped. A
        // result of zero or less means that the connection is gone.
        for (size_t at = 0; at < head.size();) {
            const int sent = socket.sendBytes(head.data() + at, int(head.size() - at));
            if (sent <= 0) break;
            at += size_t(sent);
        }
        // Closing the sending side shows the client the end of the data at once instead of leaving
        // it to wait for the promised bytes.
        socket.shutdownSend();
        return true;
    }
    case EStudyDamage::RandomSecondPart: {
        // The same length, bytes of a fixed seed: every run is spoiled alike.
        std::mt19937 random(42);
        std::string junk(bytes.size(), '\0');
        for (char& c : junk) c = char(random() & 0xFF);
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
        response.setContentType("application/octet-stream");
        response.setContentLength64(Poco::Int64(junk.size()));
        response.send().write(junk.data(), std::streamsize(junk.size())).flush();
        return true;
    }
    case EStudyDamage::None:
        break;
    }
    return false;
}

void CFixtureServer::SendHeaderless(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::Headerless);
    // What a broken proxy answers: a status line, no header, a body and the end of the connection.
    static const std::string kReply = "HTTP/1.0 200 OK\r\n\r\nbody without headers";
    // The reply bypasses the response object, so the server must not go on to read another request
    // here; switching keep-alive off ends the connection after the handler returns.
    response.setKeepAlive(false);
    auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
    if (!impl) return SendEmpty(response, 500);
    Poco::Net::StreamSocket& socket = impl->socket();
    socket.sendBytes(kReply.data(), int(kReply.size()));
    socket.shutdownSend();
}

void CFixtureServer::Upload(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                            bool dicomObject) {
    // Counted before any check, so refused and misfiled uploads are in the count too.
    Tally(EFixtureKind::Upload);
    const std::string body = ReadBody(request.stream(), kDrainLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    if (TakeOne(m_headerless)) return SendHeaderless(request, response);
    const std::string session = SessionOf(request);
    if (m_options.requireSession && (session.empty() || session == "?")) {
        response.set("BMAuthentication", session.empty() ? "signedoff" : "timeout");
        SendEmpty(response, 200);
        return;
    }
    if (m_noRights) {
        Tally(EFixtureKind::Refused);
        response.set("BMAuthentication", "norights");
        SendEmpty(response, 200);
        return;
    }
    {
        // The body is kept for LastUpload and Uploads before the study is looked at, so a test can
        // also read an upload that is refused just below. Those turned away for their session or
        // rights are not kept.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastUpload = body;
        m_uploads.push_back(body);
    }
    // The archive files a DICOM object under the study its "cStudy" names;
    // one that names none of its studies is refused and kept nowhere.
    if (dicomObject && !NamesServedStudy(UploadField(request.getContentType(), body, "cStudy"))) {
        ++m_misfiledUploads;
        response.setStatus(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
        response.setContentType("text/plain");
        static const std::string kMisfiled = "ERROR: the upload names no study of this archive";
        Send(request, response, kMisfiled.data(), kMisfiled.size());
        return;
    }
    if (m_options.keepUploads) KeepUpload(request.getContentType(), body);
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    static const std::string kDone = "OK";
    Send(request, response, kDone.data(), kDone.size());
}

// Splits a multipart body into name and content pairs in the order sent, with repeated names kept.
// It is all or nothing: if the body breaks off or is malformed, the parts read so far are dropped
// and the list is empty, so no caller works on half a form.
std::vector<std::pair<std::string, std::string>> ReadFormParts(const std::string& body, const std::string& boundary) {
    std::vector<std::pair<std::string, std::string>> parts;
    try {
        std::istringstream in(body);
        Poco::Net::MultipartReader reader(in, boundary);
        while (reader.hasNextPart()) {
            Poco::Net::MessageHeader header;
            reader.nextPart(header);
            std::string disposition;
            Poco::Net::NameValueCollection params;
            Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition", ""), disposition, params);
            std::string content;
            Poco::StreamCopier::copyToString(reader.stream(), content);
            parts.emplace_back(params.get("name", ""), std::move(content));
        }
    } catch (const Poco::Exception&) {
        parts.clear();
    }
    return parts;
}

std::string CFixtureServer::UploadField(const std::string& contentType, const std::string& body,
                                      const std::string& field) {
    std::string boundary;
    try {
        // A content type without a boundary throws here, and the field then counts as absent. The
        // caller cannot tell an absent field from an empty one.
        boundary = Poco::Net::MediaType(contentType).getParameter("boundary");
    } catch (const Poco::Exception&) {
        return {};
    }
    for (auto& [name, content] : ReadFormParts(body, boundary))
        if (name == field) return std::move(content);
    return {};
}

bool CFixtureServer::NamesServedStudy(const std::string& studyKey) const {
    // The viewer names a study by the key it caches it under: the server's
    // key, "/" and the study's key on this archive (its instance UID here).
    const size_t slash = studyKey.rfind('/');
    // The last slash is the separator, since the server's key may contain slashes of its own:
    // "a/b/1.2.3" names study "1.2.3". A key with nothing before or after the slash is refused.
    if (slash == std::string::npos || slash == 0) return false;
    const std::string uid = studyKey.substr(slash + 1);
    if (uid.empty()) return false;
    if (uid == StudyUid()) return true;
    for (const std::vector<std::string>& list : {MoreStudyUids(), PriorStudyUids()})
        if (std::find(list.begin(), list.end(), uid) != list.end()) return true;
    return false;
}

void CFixtureServer::KeepUpload(const std::string& contentType, const std::string& body) {
    std::string boundary;
    try {
        boundary = Poco::Net::MediaType(contentType).getParameter("boundary");
    } catch (const Poco::Exception&) {
        return;
    }
    std::string file, sop;
    for (auto& [name, content] : ReadFormParts(body, boundary)) {
        // With repeated parts the last one counts here, unlike UploadField, which returns the
        // first.
        if (name == "cFile") file = std::move(content);
        else if (name == "cSOP") sop = std::move(content);
    }
    // A UID names the file: digits and dots only.
    if (file.empty() || sop.empty() || sop.size() > 64 ||
        sop.find_first_not_of("0123456789.") != std::string::npos || m_options.folder.empty())
        return;
    std::error_code ec;
    // The folder lies inside the served one, so Objects lists the file as "UPLOADS/" and its UID
    // from the next listing on, and later study replies contain it. A second upload under the same
    // UID replaces the first file.
    const fs::path folder = fs::path(m_options.folder) / "UPLOADS";
    fs::create_directories(folder, ec);
    std::ofstream(folder / sop, std::ios::binary | std::ios::trunc).write(file.data(), std::streamsize(file.size()));
    // The study's replies are made again with the new object.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Study replies are cached by form and part, not by content, so without this the old reply
    // would go on being sent. A request that is sending one keeps its own shared pointer. The
    // raised count becomes the study's version in the launch text.
    m_encoded.clear();
    ++m_keptUploads;
}

bool CFixtureServer::CheckSession(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    // On false the refusal has already been sent and the caller must return without touching the
    // response. The lookup spends one of the session's allowed requests even when no session is
    // required.
    const std::string session = SessionOf(request);
    if (m_options.requireSession && (session.empty() || session == "?")) {
        response.set("BMAuthentication", session.empty() ? "signedoff" : "timeout");
        SendEmpty(response, 200);
        return false;
    }
    if (m_noRights) {
        Tally(EFixtureKind::Refused);
        response.set("BMAuthentication", "norights");
        SendEmpty(response, 200);
        return false;
    }
    return true;
}

void CFixtureServer::SetUserProfile(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Goes to the configured user and into memory only; unlike an uploaded profile, it is not
    // written to the profile folder.
    m_profiles[m_options.user] = text;
}

void CFixtureServer::ForgetUserProfile() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clears every user's profile in memory. Files in the profile folder stay, so a later Start
    // brings those back.
    m_profiles.clear();
}

std::string CFixtureServer::UserProfile() const { return UserProfile(m_options.user); }

std::string CFixtureServer::UserProfile(const std::string& user) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_profiles.find(user);
    return found == m_profiles.end() ? std::string() : found->second;
}

void CFixtureServer::SetLaunchUser(const std::string& user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_launchUser = user;
}

std::string CFixtureServer::LaunchUser() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty launch user means the configured one.
    return m_launchUser.empty() ? m_options.user : m_launchUser;
}

std::string CFixtureServer::SessionUser(Poco::Net::HTTPServerRequest& request) const {
    // The cookie's session as SessionOf reads it, without counting a use.
    const std::string cookie = request.get("Cookie", "");
    const size_t at = cookie.find("sessionid=");
    std::string session = at == std::string::npos ? std::string() : cookie.substr(at + 10);
    session = session.substr(0, session.find(';'));
    session.erase(std::remove(session.begin(), session.end(), '"'), session.end());
    // An unknown or absent session falls back to the configured user. Entries are not removed when
    // a session ends, so the user is still found for a request whose session ran out after it had
    // been checked.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_sessionUsers.find(session);
    return found == m_sessionUsers.end() ? m_options.user : found->second;
}

std::string CFixtureServer::ProfileUploadUser() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_profileUser;
}

void CFixtureServer::GetProfile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::Profile);
    if (!CheckSession(request, response)) return;
    // The profile belongs to the user of the session, not to a name in the request. When there is
    // none, the reply is still 200, and the text with the leading '!' says so.
    const std::string owner = SessionUser(request);
    std::string profile;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_profiles.find(owner);
        profile = found != m_profiles.end() ? found->second : "!no profile stored";
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    Send(request, response, profile.data(), profile.size());
}

void CFixtureServer::SetCollaborationRelay(uint16_t port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Port 0, which is also the way to switch the relay off again, leaves the "serverport" line
    // out of the list.
    m_relayPort = port;
}

bool CFixtureServer::WaitForCollabUser(const std::string& user, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_counted.wait_for(lock, timeout, [&] { return m_collabAddresses.count(user) > 0; });
}

void CFixtureServer::AddCollabUser(const std::string& user, const std::string& address) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_collabAddresses[user] = address;
    }
    // Uses the condition variable of the counters, so WaitForCollabUser wakes for users added here
    // as well as for those who sign in by request.
    m_counted.notify_all();
}

// "?address=<the viewer's collaboration address>": the users signed in for
// collaboration, one line "<address> ^<user>^" each, and the relay's port.
void CFixtureServer::GetCollabUsers(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::Connect);
    if (!CheckSession(request, response)) return;
    const std::string user = SessionUser(request);
    std::string address;
    try {
        for (const auto& [name, value] : Poco::URI(request.getURI()).getQueryParameters())
            if (name == "address") address = value;
    } catch (const Poco::Exception&) {
    }
    // Only an address of four parts of 0-255 is kept.
    unsigned parts[4] = {};
    char end = 0;
    const bool valid = std::sscanf(address.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                                   &end) == 4 &&
                       parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256 &&
                       address.find_first_not_of("0123456789.") == std::string::npos;
    std::string text;
    {
        // Entering the caller and writing the list happen under one lock, so the caller's own line
        // is in its reply. A request with no valid address changes nothing and still gets the
        // list.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (valid) m_collabAddresses[user] = address;
        for (const auto& [name, at] : m_collabAddresses) text += at + " ^" + name + "^\n";
        if (m_relayPort) text += "serverport " + std::to_string(m_relayPort) + "\n";
    }
    if (valid) m_counted.notify_all();
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, text.data(), text.size());
}

void CFixtureServer::PutProfile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::Profile);
    const std::string body = ReadBody(request.stream(), kDrainLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    if (!CheckSession(request, response)) return;
    // "USERNAME=<form-encoded>&PROFILE=<form-encoded>".
    std::string user, profile;
    bool complete = false;
    try {
        // Borrows the URI class as a form parser: the body is set as a query, and its decoded name
        // and value pairs are read back.
        Poco::URI form;
        form.setRawQuery(body);
        for (const auto& [name, value] : form.getQueryParameters()) {
            if (name == "USERNAME") user = value;
            if (name == "PROFILE") {
                profile = value;
                complete = true;
            }
        }
    } catch (const Poco::Exception&) {
        complete = false;
    }
    // PROFILE has to be there but may be empty; an absent USERNAME is accepted, since that name
    // decides nothing.
    if (!complete) return SendEmpty(response, 400);
    // The profile is the session's user's, as an archive files it.
    const std::string owner = SessionUser(request);
    {
        // The profile, its file, the name sent and the count change under one lock, so a test
        // woken by WaitForProfileUploads finds all of them in place. The USERNAME field is only
        // remembered for ProfileUploadUser.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_profiles[owner] = profile;
        KeepProfile(owner, profile);
        m_profileUser = user;
        ++m_profileUploads;
        m_counted.notify_all();
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    static const std::string kDone = "OK";
    Send(request, response, kDone.data(), kDone.size());
}

std::string CFixtureServer::LastCacheState() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCacheState;
}

bool CFixtureServer::LastCacheStateUnchanged() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCacheStateUnchanged;
}

void CFixtureServer::SetCacheStateReplyHeaders(const std::string& lines) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cacheStateHeaders = lines;
}

void CFixtureServer::PostCacheState(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string body = ReadBody(request.stream(), kDrainLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    if (!CheckSession(request, response)) {
        Tally(EFixtureKind::CacheState);
        return;
    }
    bool unchanged = false;
    std::string summary;
    try {
        // The two facts come from different places: "noChange" is in the query of the address,
        // "CacheInfo" in the form of the body. Only the exact value "true" counts as unchanged.
        const Poco::URI uri(request.getURI());
        for (const auto& [name, value] : uri.getQueryParameters())
            if (name == "noChange" && value == "true") unchanged = true;
        Poco::URI form;
        form.setRawQuery(body);
        for (const auto& [name, value] : form.getQueryParameters())
            if (name == "CacheInfo") summary = value;
    } catch (const Poco::Exception&) {
        Tally(EFixtureKind::CacheState);
        return SendEmpty(response, 400);
    }
    std::string headers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastCacheState = summary;
        m_lastCacheStateUnchanged = unchanged;
        headers = m_cacheStateHeaders;
    }
    // Counted once stored, so that a test waiting for the count reads this post.
    Tally(EFixtureKind::CacheState);
    // The test's extra headers go out with accepted posts only; a refusal or a 400 has returned
    // before this.
    AddHeaderLines(response, headers);
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    static const std::string kDone = "OK";
    Send(request, response, kDone.data(), kDone.size());
}

void CFixtureServer::SetDicomPrintConfig(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dicomPrintConfig = text;
}

void CFixtureServer::SetPluginList(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pluginList = text;
}

void CFixtureServer::SetDownload(const std::string& name, std::string bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name is the part that follows "/download/" in the address, or the whole path without its
    // first slash for names beginning with "main/data/". A second call with the same name replaces
    // the bytes.
    m_downloads[name] = std::move(bytes);
}

void CFixtureServer::ClearDownloads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_downloads.clear();
    m_pluginList.clear();
}

void CFixtureServer::GetPluginList(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::PluginList);
    if (!CheckSession(request, response)) return;
    std::string text;
    {
        // The text is copied under the lock and sent without it. Send may wait for a release or
        // trickle for long, and it calls Tally, which takes m_mutex itself and would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        text = m_pluginList;
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, text.data(), text.size());
}

void CFixtureServer::GetDownload(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                 const std::string& name) {
    Tally(EFixtureKind::Download);
    if (!CheckSession(request, response)) return;
    std::string bytes;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto it = m_downloads.find(name); it != m_downloads.end()) {
            bytes = it->second;
            // A flag of its own, because an empty download is valid and must be told apart from a
            // name that is not there.
            found = true;
        }
    }
    if (!found) {
        SendEmpty(response, 404);
        return;
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("application/octet-stream");
    Send(request, response, bytes.data(), bytes.size());
}

void CFixtureServer::GetDicomPrintConfig(Poco::Net::HTTPServerRequest& request,
                                         Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::PrintConfig);
    if (!CheckSession(request, response)) return;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = m_dicomPrintConfig;
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, text.data(), text.size());
}

void CFixtureServer::SetLockReply(const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lockReply = value;
}

std::string CFixtureServer::LastLockRequest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastLockRequest;
}

void CFixtureServer::SetLockIdReply(const std::string& id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lockIdReply = id;
}

std::string CFixtureServer::LastViewerVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastViewerVersion;
}

std::string CFixtureServer::LastLockIdHeader() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastLockIdHeader;
}

void CFixtureServer::LockStudy(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string body = ReadBody(request.stream(), kFormLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    const std::string session = SessionOf(request);
    if (m_options.requireSession && (session.empty() || session == "?")) {
        response.set("BMAuthentication", session.empty() ? "signedoff" : "timeout");
        SendEmpty(response, 200);
        return;
    }
    std::string reply, lockId;
    {
        // The request is recorded and the replies are read in one step, and the count goes up only
        // afterwards. A test that sees the new count therefore reads this request's body.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastLockRequest = body;
        m_lastLockIdHeader = request.get("BMLockID", "");
        reply = m_lockReply;
        lockId = m_lockIdReply;
    }
    ++m_lockRequests;
    // Empty replies leave their header out altogether, so a test can play an archive that says
    // nothing about the lock. The status is 200 in all cases.
    if (!reply.empty()) response.set("BMLock", reply);
    if (!lockId.empty()) response.set("BMLockID", lockId);
    SendEmpty(response, 200);
}

std::string CFixtureServer::LastUpload() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastUpload;
}

std::vector<std::string> CFixtureServer::Uploads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads;
}

void CFixtureServer::SignIn(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::SignIn);
    const std::string form = ReadBody(request.stream(), kFormLimit);
    const std::string user = FormField(form, "reg_user");
    const std::string password = FormField(form, "reg_passwd");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t at = form.find("reg_passwd=");
        // Keeps the password field exactly as sent, still encoded, so that a test can check the
        // coding. Eleven is the length of "reg_passwd="; when no '&' follows, the length wraps to
        // a huge number and substr takes the rest.
        m_lastPassword = at == std::string::npos ? std::string() : form.substr(at + 11, form.find('&', at) - at - 11);
    }
    if (user != m_options.user || password != m_options.password) {
        // A wrong name or password is a 200 with "failed" in the header and no cookie, in line
        // with the other refusals.
        response.set("BMAuthentication", "failed");
        SendEmpty(response, 200);
        return;
    }
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = NewSessionId();
        // The session starts with no requests spent; the sign-in itself does not count. Its user
        // is noted next to it for SessionUser.
        m_sessions[id] = 0;
        m_sessionUsers[id] = user;
    }
    response.set("BMSet-Cookie", "sessionid=" + id + "; Path=/");
    response.set("BMRegRights", m_options.rights);
    SendEmpty(response, 200);
}

void CFixtureServer::SignOff(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    Tally(EFixtureKind::SignOff);
    const std::string session = SessionOf(request);
    // Signing off twice or without a session is accepted silently with 200.
    if (!session.empty() && session != "?") {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.erase(session);
    }
    SendEmpty(response, 200);
}

void CFixtureServer::ServeBytes(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                const std::string& bytes, const std::string& type) {
    const uint64_t total = bytes.size();
    uint64_t first = 0, last = 0;
    // Tells the client that it may resume with ranges; the spoiled replies made by
    // SendDamagedStudy do not carry this.
    response.set("Accept-Ranges", "bytes");
    response.setContentType(type);
    switch (ParseRange(request.get("Range", ""), total, first, last)) {
    case ERange::Unsatisfiable:
        response.set("Content-Range", "bytes */" + std::to_string(total));
        SendEmpty(response, 416);
        return;
    case ERange::Satisfiable:
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
        response.set("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
        // Both ends are included, hence the + 1: 990 to 999 are 10 bytes, sent with "bytes
        // 990-999/1000".
        Send(request, response, bytes.data() + first, last - first + 1);
        return;
    case ERange::None:
        break;
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    // A HEAD request gets the length that the body would have, without the body.
    if (request.getMethod() == "HEAD") {
        response.setContentLength64(Poco::Int64(total));
        response.send();
        return;
    }
    Send(request, response, bytes.data(), total);
}

void CFixtureServer::Send(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                          const char* data, uint64_t length) {
    // The full length is announced before any cut is worked out; the gap between the announced and
    // the sent bytes is what makes a cut reply look broken off.
    response.setContentLength64(Poco::Int64(length));
    const uint32_t cut = m_cut.load();
    const uint32_t overlong = m_overlong.load();
    uint64_t sent = length;
    // With a cut of 100, a body of 1000 bytes stops after 900. A body shorter than the cut goes
    // out whole and does not use up the count, as TakeOne is asked last.
    if (cut != 0 && cut <= length && TakeOne(m_cutCount)) sent = length - cut;
    // A cut or overlong reply ends the connection: what follows the
    // announced length must not be taken for the next reply.
    if (sent != length || overlong != 0) response.setKeepAlive(false);
    std::ostream& out = response.send();
    uint64_t partway = 0;
    {
        // The share is taken from what will really be sent: 50 percent of 900 gives 450. A body so
        // small that the share rounds down to 0 is not held at all.
        std::lock_guard<std::mutex> lock(m_holdLock);
        if (m_holding && m_holdPercent != 0 && request.getURI().rfind(m_holdPath, 0) == 0)
            partway = sent * m_holdPercent / 100;
    }
    if (partway != 0) {
        // The first part goes out and reaches the client; the rest waits.
        out.write(data, std::streamsize(partway)).flush();
        // Counted after the flush, so a test that waits for the held count knows that the first
        // part has left the server.
        Tally(EFixtureKind::Held);
        {
            std::unique_lock<std::mutex> lock(m_holdLock);
            m_holdReleased.wait(lock, [this] { return !m_holding; });
        }
        data += partway;
        sent -= partway;
    }
    // Zero turns the slow mode off. Otherwise the body leaves in pieces with a pause after each,
    // and the loop ends early once the stream fails because the client has gone.
    const uint32_t piece = m_trickleBytes.load();
    if (piece == 0) {
        out.write(data, std::streamsize(sent));
    } else {
        for (uint64_t at = 0; at < sent && out; at += piece) {
            out.write(data + at, std::streamsize(std::min<uint64_t>(piece, sent - at))).flush();
            std::this_thread::sleep_for(std::chrono::microseconds(m_trickleMicros.load()));
        }
    }
    // Everything within the announced length must be out before the surplus is written past the
    // stream, or the two would arrive in the wrong order.
    out.flush();
    if (overlong != 0) {
        // The reply stream stops at the announced length: the surplus goes
        // straight to the socket.
        auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request);
        const std::string surplus(overlong, '\xA5');
        if (impl) impl->socket().sendBytes(surplus.data(), int(surplus.size()));
    }
}

bool CFixtureServer::ReadObject(const std::string& name, std::string& bytes) const {
    if (m_options.folder.empty() || name.empty()) return false;
    // Only names of the listing are served: nothing outside the folder.
    const auto objects = Objects();
    if (std::find(objects.begin(), objects.end(), name) == objects.end()) return false;
    std::ifstream in(fs::path(m_options.folder) / name, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    bytes = out.str();
    // False for an object that reaches the limit, although its bytes have been filled in by then.
    return bytes.size() < kObjectLimit;
}

std::shared_ptr<const CFixtureServer::SFrameSource> CFixtureServer::Frames(const std::string& name) {
    {
        // The lock covers only the lookup and the final insertion; reading and extracting run
        // without it. Two threads may thus do the same work, and the insertion at the end keeps
        // the first result and hands it to both. Failures are not remembered, so the next call
        // tries again.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_frames.find(name);
        if (found != m_frames.end()) return found->second;
    }
    std::string file;
    if (!ReadObject(name, file)) return nullptr;
    DcmFileFormat format;
    if (format.loadFile((fs::path(m_options.folder) / name).c_str()).bad()) return nullptr;
    // An object without pixels gives null, which is how the other methods recognise a non-image
    // object.
    if (!format.getDataset()->tagExists(DCM_PixelData)) return nullptr;
    fixture_detail::SArchiveObject archived;
    // Pixels the process cannot take apart still go as headers only, with
    // no frames to serve: the viewer must refuse such an object itself.
    if (!fixture_detail::ArchiveForm(format, archived)) archived = {fixture_detail::PlainHeader(file), {}, 0, 0};
    // Empty here means that neither form could be written. An object with a header but no frames
    // is valid: it has 0 frames, so any frame index asked of it is out of range.
    if (archived.header.empty()) return nullptr;
    auto source = std::make_shared<SFrameSource>();
    source->header = std::move(archived.header);
    source->bytes = std::move(archived.frames);
    source->frameSize = archived.frameSize;
    source->frames = archived.count;
    source->rows = archived.rows;
    source->columns = archived.columns;
    source->bitsAllocated = archived.bitsAllocated;
    source->bitsStored = archived.bitsStored;
    source->samples = archived.samples;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.emplace(name, std::move(source)).first->second;
}

namespace {

// Low byte first, on any machine: 0x1234 is stored as 34 12.
void Put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A record is the name's length, the name, the data's length and the data, with both lengths in 32
// bits. The name "a_0" with 10 bytes of data takes 4 + 3 + 4 + 10 = 21 bytes.
void PutRecord(std::string& out, const std::string& name, const std::string& data) {
    Put32(out, uint32_t(name.size()));
    out += name;
    Put32(out, uint32_t(data.size()));
    out += data;
}

std::string ToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two unrelated 64-bit sums of a picture to be coded: the name of its kept
// coding and, with the first, the check that a kept file is of this picture.
std::pair<uint64_t, uint64_t> PictureSums(const std::vector<uint32_t>& head, const std::vector<int32_t>& samples) {
    uint64_t fnv = 14695981039346656037ull, mix = 0x9e3779b97f4a7c15ull;
    // Each word goes into both sums, the first byte by byte from the low end and the second as a
    // whole. The order counts, so the same samples under another width or height, which come first
    // in head, give other sums.
    auto add = [&](uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) fnv = (fnv ^ ((word >> shift) & 0xff)) * 1099511628211ull;
        mix ^= word + 0x9e3779b97f4a7c15ull + (mix << 6) + (mix >> 2);
        mix *= 0xff51afd7ed558ccdull;
    };
    for (uint32_t word : head) add(word);
    for (int32_t sample : samples) add(uint32_t(sample));
    return {fnv, mix};
}

// A kept file whole in one read (a character at a time takes longer under
// the sanitizers than the coding it saves); empty when it cannot be read.
void ReadKeptFile(const fs::path& path, std::string& bytes) {
    bytes.clear();
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    // A file that cannot be opened or measured, or is too large, counts as not kept; the caller
    // then does the coding itself.
    if (!in || error || size >= kObjectLimit) return;
    bytes.resize(size_t(size));
    if (!in.read(bytes.data(), std::streamsize(size)) || in.gcount() != std::streamsize(size)) bytes.clear();
}

// Writes a kept file under a name of its own and renames it, so that
// processes writing the same file at once never show half of it; a file
// that cannot be written whole is not kept.
void WriteKeptFile(const fs::path& path, const std::string& header, const std::string& body) {
    // The length field has 32 bits, so a larger body could not be described and is not kept.
    if (body.size() > 0xFFFFFFFFu) return;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // Process id and counter together make the part's name unique among processes and threads, as
    // in "x.gw.4711.0.part".
    static std::atomic<unsigned> written{0};
    fs::path part = path;
    part += "." + std::to_string(::getpid()) + "." + std::to_string(written.fetch_add(1)) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        std::string length;
        Put32(length, uint32_t(body.size()));
        out << header << length << body;
        // Flushing before the test brings out errors such as a full disk. The incomplete part is
        // then removed and any kept file of that name stays as it was.
        if (!out.flush()) {
            out.close();
            fs::remove(part, error);
            return;
        }
    }
    // The part lies in the same folder as its target, so the rename replaces the file in one step.
    // Of two writers the later one wins, and both wrote the same content.
    fs::rename(part, path, error);
    if (error) fs::remove(part, error);
}

// The body of a kept file that starts with `header` and is whole; false
// when there is none.
bool KeptBody(const fs::path& path, const std::string& header, std::string& body) {
    std::string kept;
    ReadKeptFile(path, kept);
    // The whole header must match, not just the file's name, so a chance clash of names is taken
    // as not kept. Four further bytes must be there for the length.
    if (kept.size() < header.size() + 4 || kept.compare(0, header.size(), header) != 0) return false;
    const auto* at = reinterpret_cast<const uint8_t*>(kept.data() + header.size());
    const size_t length = size_t(at[0]) | size_t(at[1]) << 8 | size_t(at[2]) << 16 | size_t(at[3]) << 24;
    // The stored length must fit the file exactly, so a file that is cut short or has grown is
    // rejected. With a header of 36 bytes the body starts at 40, and a file with a 100-byte body
    // has 140.
    if (kept.size() != header.size() + 4 + length) return false;
    body = kept.substr(header.size() + 4);
    return true;
}

// The wavelet coder is the slowest part of a reply under the sanitizers, and
// every test process starts a fresh archive over the same sample study: each
// coded picture is kept in the build's folder for them (cleared whenever the
// sample study is written anew, which follows every rebuild of this code),
// and a kept coding is used only when the picture's size, form and both sums
// match and the file is whole. Written under a name of its own and renamed,
// so that processes coding the same picture at once never see half a file.
std::string EncodeKept(int mode, int depth, int width, int height, const std::vector<int32_t>& samples) {
#ifdef QV_FIXTURE_CODINGS
    // Everything that decides the coding besides the samples. These words go into the sums and are
    // also written in front of them in the file's header, five words and two 64-bit sums making 36
    // bytes.
    const std::vector<uint32_t> head = {uint32_t(mode), uint32_t(depth), uint32_t(width), uint32_t(height),
                                        uint32_t(samples.size())};
    const auto [fnv, mix] = PictureSums(head, samples);
    char name[64];
    std::snprintf(name, sizeof name, "%016llx.gw", static_cast<unsigned long long>(fnv));
    const fs::path folder = QV_FIXTURE_CODINGS;
    const fs::path path = folder / name;
    std::string header;
    for (uint32_t word : head) Put32(header, word);
    for (uint64_t sum : {fnv, mix}) {
        // Each sum is written as two 32-bit halves, the upper one first.
        Put32(header, uint32_t(sum >> 32));
        Put32(header, uint32_t(sum));
    }
    std::string coded;
    if (KeptBody(path, header, coded)) return coded;
    coded = ToText(wavelet_test::EncodeStream(mode, depth, width, height, samples));
    WriteKeptFile(path, header, coded);
    return coded;
#else
    return ToText(wavelet_test::EncodeStream(mode, depth, width, height, samples));
#endif
}

}  // namespace

std::string CFixtureServer::StudyUid() const {
    {
        // Found once and then remembered. The lock is given up before the files are read, since
        // Objects and the loading may take long; threads that search at the same time find the
        // same answer. An empty result is not remembered.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_studyUid.empty()) return m_studyUid;
    }
    // The listing is sorted, so the first readable object with a study UID decides, the same one
    // in every run. The folder is taken to hold a single study.
    for (const auto& name : Objects()) {
        DcmFileFormat format;
        // Large values (the pixels) are not read.
        if (format.loadFile((fs::path(m_options.folder) / name).c_str(), EXS_Unknown, EGL_noChange, 1024).bad())
            continue;
        OFString uid;
        if (format.getDataset()->findAndGetOFString(DCM_StudyInstanceUID, uid).good() && !uid.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_studyUid = uid.c_str();
            return m_studyUid;
        }
    }
    return {};
}

std::shared_ptr<const std::string> CFixtureServer::WaveletFrame(const std::string& name, uint32_t frame) {
    // Three kinds of entry share m_encoded and are kept apart by their prefix: "w:" for coded
    // frames, "t:" for thumbnails and "s:" for study replies.
    const std::string key = "w:" + name + "_" + std::to_string(frame);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_encoded.find(key);
        if (found != m_encoded.end()) return found->second;
    }
    auto source = Frames(name);
    if (!source || frame >= source->frames) return nullptr;
    const SFrameSource& f = *source;
    const bool colour = f.samples == 3 && f.bitsAllocated == 8;
    // Codable are three-sample colour at 8 bits and single-sample pictures at 8 or 16; for others
    // the result is null, which Handle turns into 404.
    if (!colour && (f.samples != 1 || (f.bitsAllocated != 8 && f.bitsAllocated != 16))) return nullptr;
    const size_t count = size_t(f.rows) * f.columns * f.samples;
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.bytes.data() + size_t(frame * f.frameSize));
    std::vector<int32_t> samples(count);
    // The extracted samples are offsets from the frame's smallest value, so
    // they fit the stored bits unsigned: the final decode gives back exactly
    // the bytes of the raw frame.
    for (size_t i = 0; i < count; ++i)
        samples[i] = f.bitsAllocated == 8 ? bytes[i] : int32_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // The coder's mode follows the form of the picture: 3 for colour, 1 for 8-bit and 2 for 16-bit
    // single-sample frames. A picture of one sample passes its stored bits as the depth, so 12
    // bits in 16 are coded with depth 12.
    const int mode = colour ? 3 : f.bitsAllocated == 8 ? 1 : 2;
    const int depth = colour ? 8 : f.bitsStored;
    // One frame is coded at a time. A thread that waited here looks in the cache again, because
    // the one before it may have coded the same frame. This lock is taken before m_mutex; taking
    // them the other way round elsewhere could deadlock.
    std::lock_guard<std::mutex> encoding(m_encodeMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_encoded.find(key);
        if (found != m_encoded.end()) return found->second;
    }
    auto stream =
        std::make_shared<const std::string>(EncodeKept(mode, depth, f.columns, f.rows, samples));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encoded.emplace(key, std::move(stream)).first->second;
}

namespace fixture_detail {

namespace {

std::string WriteObject(DcmFileFormat& format) {
    const E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    // The computed length plus 1024 spare bytes is the buffer's size. If the object still did not
    // fit, the write would report an error and the result would be empty, not cut short.
    const uint32_t length = format.calcElementLength(syntax, EET_ExplicitLength) + 1024;
    std::string out(length, '\0');
    DcmOutputBufferStream stream(out.data(), offile_off_t(out.size()));
    // DCMTK demands this pair of calls around each write; the end is called before the result is
    // looked at, so the object is left in order on failure too.
    format.transferInit();
    const OFCondition written = format.write(stream, syntax, EET_ExplicitLength, nullptr);
    format.transferEnd();
    if (written.bad()) return {};
    void* buffer = nullptr;
    offile_off_t used = 0;
    stream.flushBuffer(buffer, used);
    // Trims the buffer to what was really written, dropping the spare bytes.
    out.resize(size_t(used));
    return out;
}

}  // namespace

bool ArchiveForm(DcmFileFormat& format, SArchiveObject& out) {
    // The private tags have to be in the dictionary before the process writes its block.
    RegisterQVPrivateDictionary();
    DcmDataset* data = format.getDataset();
    if (!data || !data->tagExists(DCM_PixelData)) return false;
    data->findAndGetUint16(DCM_Rows, out.rows);
    data->findAndGetUint16(DCM_Columns, out.columns);
    data->findAndGetUint16(DCM_BitsAllocated, out.bitsAllocated);
    data->findAndGetUint16(DCM_SamplesPerPixel, out.samples);
    // Serves as the default: the next call changes the value only when the attribute is there. An
    // attribute of 0 is corrected below.
    out.bitsStored = out.bitsAllocated;
    data->findAndGetUint16(DCM_BitsStored, out.bitsStored);
    if (out.bitsStored == 0) out.bitsStored = out.bitsAllocated;
    if (out.bitsAllocated != 8 && out.bitsAllocated != 16) return false;
    // The archive runs the package process over what it receives; the
    // memory store refuses more than it should ever hold for one object.
    CMemoryExtractedDataStore store(1ull << 30);
    CKestoloProcess process(data, "archive", store);
    if (process.Process() != 0 || process.FramesExtracted() < 1) return false;
    // Only after the process has read the pixels may they go. remove hands the element over to the
    // caller, so it must be deleted here.
    delete data->remove(DCM_PixelData);
    const bool colour = process.RawKind() == CImageProcess::kColourByPixel ||
                        process.RawKind() == CImageProcess::kColourByPlane;
    // From here on the fields describe what the process extracted, no longer what the file said.
    out.samples = colour ? 3 : 1;
    if (colour) out.bitsAllocated = out.bitsStored = 8;
    const uint64_t pixels = uint64_t(out.rows) * out.columns;
    const uint64_t bytesPerSample = colour ? 1 : uint64_t(out.bitsAllocated / 8);
    // A 512 x 512 picture of 16 bits takes 524,288 bytes a frame, and a colour one 786,432.
    out.frameSize = pixels * out.samples * bytesPerSample;
    out.count = uint32_t(process.FramesExtracted());
    // All frames go into one string, so their sum is limited to 2,147,483,648 bytes. Larger
    // objects end up as headers without frames.
    if (out.frameSize == 0 || out.frameSize * out.count > (1ull << 31)) return false;
    out.frames.reserve(size_t(out.frameSize * out.count));
    for (uint32_t n = 1; n <= out.count; ++n) {
        // The store numbers frames from 1, while requests and SArchiveObject count from 0;
        // appending in this order puts store frame 1 at index 0.
        const CMemoryExtractedDataStore::Entry* entry = store.Find(int32_t(n));
        if (!entry || !entry->buffer) return false;
        const auto* bytes = reinterpret_cast<const char*>(entry->buffer.get());
        if (entry->size == out.frameSize) {
            out.frames.append(bytes, entry->size);
        } else if (!colour && bytesPerSample == 2 && entry->size == pixels) {
            // The process keeps a frame whose range fits 8 bits in bytes;
            // the archive sends every frame at the object's depth.
            for (uint64_t i = 0; i < pixels; ++i) {
                // The low byte comes first and a zero follows, so 0x5A is sent as 5A 00 and its
                // value stays the same at 16 bits.
                out.frames.push_back(bytes[i]);
                out.frames.push_back('\0');
            }
        } else {
            // A frame of any other size would shift all those behind it, so the whole object is
            // given up.
            return false;
        }
    }
    out.header = WriteObject(format);
    return !out.header.empty();
}

std::string PlainHeader(const std::string& bytes) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    // Marks the buffer as all there is; without it the parser would report that it is waiting for
    // more data.
    in.setEos();
    DcmFileFormat format;
    format.transferInit();
    if (format.read(in).bad()) return {};
    format.transferEnd();
    DcmDataset* data = format.getDataset();
    if (!data->tagExists(DCM_PixelData)) return {};
    Sint32 frames = 1;
    // A missing or senseless frame count is taken as a single frame.
    if (data->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    delete data->remove(DCM_PixelData);
    CQVPrivateBlock block(data);
    if (!block.ReservePrivateBlock()) return {};
    std::string references;
    // Frames are numbered from 1 and separated by a backslash, the DICOM separator for several
    // values: three frames give "1\2\3".
    for (Sint32 i = 1; i <= frames; ++i) references += (i > 1 ? "\\" : "") + std::to_string(i);
    if (block.PutAndInsertString(QVElement::kPixeldataReference, references.c_str(), true).bad()) return {};
    return WriteObject(format);
}

// An image object as the archive sends it when its frames come one request
// each: the header the package process left.
std::string HeadersOnly(const std::string& bytes) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    in.setEos();
    DcmFileFormat format;
    format.transferInit();
    // This function has no error result: bytes that cannot be read, or that hold no pixels, come
    // back unchanged.
    if (format.read(in).bad()) return bytes;
    format.transferEnd();
    SArchiveObject archived;
    if (ArchiveForm(format, archived)) return archived.header;
    // Starts again from the bytes, since ArchiveForm may have changed the parsed object before it
    // failed.
    const std::string plain = PlainHeader(bytes);
    return plain.empty() ? bytes : plain;
}

}  // namespace fixture_detail

std::string FixtureHeadersOnly(const std::string& bytes) { return fixture_detail::HeadersOnly(bytes); }

std::shared_ptr<const std::string> CFixtureServer::ThumbnailFrame(const std::string& name, uint32_t frame) {
    const std::string key = "t:" + name + "_" + std::to_string(frame);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_encoded.find(key);
        if (found != m_encoded.end()) return found->second;
    }
    auto source = Frames(name);
    if (!source || frame >= source->frames) return nullptr;
    const SFrameSource& f = *source;
    // 128 x 128, 8 bits, scaled from the frame's own range.
    const bool colour = f.samples == 3 && f.bitsAllocated == 8;
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.bytes.data() + size_t(frame * f.frameSize));
    // Reads sample i of the frame, joining two bytes low byte first when the samples have 16 bits.
    auto value = [&](size_t i) -> int32_t {
        if (f.bitsAllocated == 8) return bytes[i];
        const int32_t word = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        return word;
    };
    const size_t pixels = size_t(f.rows) * f.columns;
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (size_t i = 0; i < pixels * f.samples; ++i) {
        low = std::min(low, value(i));
        high = std::max(high, value(i));
    }
    const int planes = colour ? 3 : 1;
    std::vector<int32_t> small(size_t(128) * 128 * planes);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const size_t at = size_t(y * f.rows / 128) * f.columns + size_t(x * f.columns / 128);
            for (int p = 0; p < planes; ++p) {
                const int32_t v = value(at * f.samples + size_t(p));
                // A single-sample picture is stretched to 0 to 255: with a range of 100 to 1100,
                // the value 600 becomes 500 * 255 / 1000 = 127. Colour is taken as it is, and a
                // picture of one value skips the division by zero.
                small[(size_t(y) * 128 + size_t(x)) * planes + size_t(p)] =
                    colour || high == low ? v : int32_t(int64_t(v - low) * 255 / (high - low));
            }
        }
    auto stream = std::make_shared<const std::string>(EncodeKept(colour ? 3 : 1, 8, 128, 128, small));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_encoded.emplace(key, std::move(stream)).first->second;
}

std::shared_ptr<const std::string> CFixtureServer::StudyReply(int partMode) {
    // Both settings are read once, so the key and the content agree even if a test changes a
    // switch while the reply is being built. The key for the first part with headers only looks
    // like "s:1:0:h".
    const int form = m_studyForm.load();
    const bool headersOnly = m_headersOnly.load();
    const std::string key =
        "s:" + std::to_string(partMode) + ":" + std::to_string(form) + (headersOnly ? ":h" : "");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_encoded.find(key);
        if (found != m_encoded.end()) return found->second;
    }
#ifdef QV_FIXTURE_SAMPLES
    // The build's own sample study is the same in every test process until
    // the build writes it anew, which clears the kept folder: its replies are
    // kept there too, each under the reply's form and the listing's names,
    // sizes and times, and used only when that text matches and the file is
    // whole.
    fs::path keptPath;
    std::string keptHeader;
    // Only the build's sample folder uses kept replies; for other folders keptPath stays empty,
    // and nothing is read or written on disk.
    if (fs::path(m_options.folder).lexically_normal() == fs::path(QV_FIXTURE_SAMPLES).lexically_normal()) {
        std::string identity = "study reply\n" + key + "\n" + m_options.compression + "\n";
        std::error_code error;
        for (const auto& name : Objects()) {
            const fs::path file = fs::path(m_options.folder) / name;
            const uintmax_t size = fs::file_size(file, error);
            const auto time = fs::last_write_time(file, error);
            // A file that cannot be measured makes the identity incomplete, so the kept reply is
            // given up altogether: keptPath stays empty.
            if (error) break;
            identity += name + " " + std::to_string(size) + " " +
                        std::to_string(time.time_since_epoch().count()) + "\n";
        }
        if (!error) {
            uint64_t fnv = 14695981039346656037ull;
            for (unsigned char c : identity) fnv = (fnv ^ c) * 1099511628211ull;
            char name[64];
            std::snprintf(name, sizeof name, "%016llx.sr", static_cast<unsigned long long>(fnv));
            keptPath = fs::path(QV_FIXTURE_CODINGS) / name;
            // The full identity is stored in the file behind its length and compared on reading;
            // the sum only gives the file its name. Two identities with the same sum would
            // overwrite each other's file but never be mixed up.
            Put32(keptHeader, uint32_t(identity.size()));
            keptHeader += identity;
            std::string kept;
            if (KeptBody(keptPath, keptHeader, kept)) {
                auto shared = std::make_shared<const std::string>(std::move(kept));
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_encoded.emplace(key, std::move(shared)).first->second;
            }
        }
    }
#endif
    // One listed object while the reply is put together. The flags decide which part it belongs
    // to.
    struct SEntry {
        std::string name, bytes;
        bool image = false;
        bool first = false;  // the first image of its folder: it comes with the first part
    };
    std::vector<SEntry> entries;
    std::vector<std::string> folders;
    for (const auto& name : Objects()) {
        SEntry entry;
        entry.name = name;
        if (!ReadObject(name, entry.bytes)) continue;
        auto frames = Frames(name);
        entry.image = frames != nullptr;
        const std::string folder = fs::path(name).parent_path().generic_string();
        // The sorted listing makes "first" the same in each run. With images A/1, A/2 and B/1 and
        // a report A/r, the first part holds A/1, B/1 and A/r, and the second only A/2.
        if (entry.image && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            entry.first = true;
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) return nullptr;

    std::string reply;
    // Thumbnails come with the whole stream and with the first part, for all images, including
    // those whose objects follow in the second part.
    if (partMode != 2) {
        // Thumbnails: 128 x 128, 8 bits, scaled from each frame's own range.
        std::string section;
        uint16_t count = 0;
        for (const auto& entry : entries) {
            if (!entry.image) continue;
            auto source = Frames(entry.name);
            const SFrameSource& f = *source;
            for (uint32_t frame = 0; frame < f.frames && count < 0xFFFF; ++frame, ++count) {
                auto thumbnail = ThumbnailFrame(entry.name, frame);
                if (!thumbnail) continue;
                std::string data;
                // A 16-bit length of zero stands in front of each coded picture.
                Put16(data, 0);  // no text
                data += *thumbnail;
                PutRecord(section, entry.name + "_" + std::to_string(frame) + ".128x128t." + m_options.compression,
                          data);
            }
        }
        // The section opens with a letter, small for a first part and capital for a whole stream,
        // then come the 16-bit count, the records and a 32-bit zero.
        reply += partMode == 1 ? 't' : 'T';
        Put16(reply, count);
        reply += section;
        Put32(reply, 0);
    }
    std::vector<SStreamObject> objects;
    for (const auto& entry : entries) {
        // Objects that are not images go with the first part, together with the first image of
        // each folder. Each object is in exactly one of the two parts, and both tests below are
        // idle for the whole stream.
        const bool inFirstPart = entry.first || !entry.image;
        if (partMode == 1 && !inFirstPart) continue;
        if (partMode == 2 && inFirstPart) continue;
        SStreamObject object;
        object.name = entry.name;
        object.bytes = headersOnly && entry.image ? Frames(entry.name)->header : entry.bytes;
        // 'F' marks an image and 'R' every other object.
        object.kind = entry.image ? 'F' : 'R';
        objects.push_back(std::move(object));
    }
    SStreamFormOptions options;
    options.form = EStudyStreamForm(form);
    reply += EncodeObjectSection(objects, options);
#ifdef QV_FIXTURE_SAMPLES
    if (!keptPath.empty()) WriteKeptFile(keptPath, keptHeader, reply);
#endif
    auto shared = std::make_shared<const std::string>(std::move(reply));
    std::lock_guard<std::mutex> lock(m_mutex);
    // If another thread finished the same reply first, its copy stays in the cache and is returned
    // here too.
    return m_encoded.emplace(key, std::move(shared)).first->second;
}

std::vector<std::string> CFixtureServer::Objects() const {
    std::vector<std::string> names;
    std::error_code ec;
    // Without a folder, or when it does not exist, the archive is simply empty.
    if (m_options.folder.empty() || !fs::is_directory(m_options.folder, ec)) return names;
    for (auto it = fs::recursive_directory_iterator(m_options.folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path relative = fs::relative(it->path(), m_options.folder, ec);
        const std::string name = relative.generic_string();
        // The tests see the path relative to the folder, so the directory file and dot names are
        // left out at the top level.
        if (name.empty() || name == "DICOMDIR" || name[0] == '.') continue;
        names.push_back(name);
    }
    // The file system gives no fixed order. Sorting makes study UID, part division and kept
    // replies the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

std::string CFixtureServer::WebSession() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Worked out here instead of calling LaunchUser, which would lock m_mutex a second time.
    const std::string user = m_launchUser.empty() ? m_options.user : m_launchUser;
    std::string& session = m_webSessions[user];
    // Each user keeps one web session as long as it lives, so repeated launch texts carry the same
    // id. Once it has expired or been signed off, a new one is made and registered like a sign-in.
    if (session.empty() || !m_sessions.count(session)) {
        session = NewSessionId();
        m_sessions[session] = 0;
        m_sessionUsers[session] = user;
    }
    return session;
}

std::string CFixtureServer::LaunchText(const std::string& studyUid) {
    // What the web study list hands the viewer: the archive, the user's
    // session there, the transfer settings and one study block.
    const std::string base = BaseUrl();
    std::string text = "#Host: " + base + "\r\n#FrameRequest: /cases/frame.jsp?f=\r\n#DocumentRequest: /cache/\r\n";
    text += "#SessionID: " + WebSession() + "\r\n#UserName: " + LaunchUser() + "\r\n";
    // The view session the study list opens for this viewer.
    text += "#ViewSessionID: 1\r\n";
    // A reading radiologist's rights (docs/tools.md).
    text += "#UserRights: " + std::string(kReaderRights) + "\r\n";
    text += "#Compression: " + m_options.compression + "\r\n#Jetty port: " + std::to_string(m_port) + "\r\n";
    // An empty argument means the folder's own study, and only then do the version and the priors
    // follow. With a UID the text describes that one study.
    text += "#StudyURL: " + base + "/cases/kesto.jsp?f=" + (studyUid.empty() ? StudyUid() : studyUid);
    // A study that takes objects carries its version.
    if (studyUid.empty() && m_options.keepUploads) text += "&t=" + std::to_string(m_keptUploads.load());
    text += "\r\n";
    // The study's patient, named as its objects name them.
    const auto nameLine = [](const std::string& name) {
        return name.empty() ? std::string() : "#PatientsName: " + name + "\r\n";
    };
    if (!studyUid.empty()) {
        std::string name;
        // Looks the study up among the extra and the prior folders to learn the patient's name. A
        // study found in neither, or without a name, gets no name line.
        for (const auto* folders : {&m_more, &m_priors})
            for (const auto& folder : *folders)
                if (folder->StudyUid() == studyUid) name = folder->PatientName();
        return text + nameLine(name) + "#PackedNo: 1\r\n";
    }
    text += nameLine(PatientName()) + "#PackedNo: 1\r\n";
    // The patient's priors, each in the group of the folder's study.
    int n = 0;
    for (const auto& prior : m_priors) {
        ++n;
        // The first prior gets "Prior1" and packed number 2, because number 1 is the main study.
        // MainStudy repeats the main UID in each block and ties the group together.
        text += "#PrimaryStatus: Prior" + std::to_string(n) + "\r\n#MainStudy: " + StudyUid() + "\r\n#StudyURL: " +
                base + "/cases/kesto.jsp?f=" + prior->StudyUid() + "\r\n" + nameLine(prior->PatientName()) +
                "#PackedNo: " + std::to_string(n + 1) + "\r\n";
    }
    return text;
}

bool CFixtureServer::WriteLaunchText(const std::string& path, std::string& error, const std::string& studyUid) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << LaunchText(studyUid);
    // Closed before the test, so that an error in writing out the last buffered bytes is noticed
    // too.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ reports

std::string CFixtureServer::SampleDictationWave() {
    const auto u16 = [](std::string& out, uint16_t v) { out += char(v & 0xff), out += char(v >> 8); };
    const auto u32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
    };
    // A quarter of a second: 11025 / 4 gives 2756 samples of one byte each.
    constexpr uint32_t kRate = 11025, kSamples = kRate / 4;
    std::string data;
    // The level changes every 12 samples between 88 and 168, around the middle value 128 of 8-bit
    // sound. A full swing takes 24 samples, which is about 459 Hz.
    for (uint32_t i = 0; i < kSamples; ++i) data += char(128 + ((i / 12) % 2 ? 40 : -40));  // a square tone
    std::string wave = "RIFF";
    // The size of all that follows: "WAVE" 4, the format chunk 8 + 18, the fact chunk 8 + 4, the
    // data header 8, the samples and a pad byte when their number is odd. For 2756 samples that is
    // 2806.
    u32(wave, 4 + 26 + 12 + 8 + kSamples + (kSamples & 1));
    wave += "WAVEfmt ";
    u32(wave, 18);
    // In order: PCM, one channel, the sample rate, the bytes per second (the same number at one
    // byte a sample), one byte per block, 8 bits and no extra format bytes.
    u16(wave, 1), u16(wave, 1), u32(wave, kRate), u32(wave, kRate), u16(wave, 1), u16(wave, 8), u16(wave, 0);
    wave += "fact";
    u32(wave, 4);
    u32(wave, kSamples);
    wave += "data";
    u32(wave, kSamples);
    wave += data;
    if (kSamples & 1) wave += '\0';
    return wave;
}

void CFixtureServer::SetReportRecord(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty text brings back the sample record that GetReport makes up itself.
    m_reportRecord = text;
}

void CFixtureServer::SetReportLockHolder(const std::string& holder, int32_t ageMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty holder means that the report is free and each reader gets the lock.
    m_reportHolder = holder;
    m_reportHolderAge = ageMs;
}

std::string CFixtureServer::LastReportQuery() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReportQuery;
}

// The sample patient's folder page: the folder's study, then its priors.
// "Append prior" appends the first study the document does not hold.
std::string CFixtureServer::PatientFolderPage() const {
    std::string studies = "[";
    const std::string main = StudyUid();
    if (!main.empty()) studies += "{key:\"" + main + "\",date:\"Current\",description:\"Sample study\",prior:false}";
    int n = 0;
    // The priors the launch text opens with the folder's study, then the
    // further studies, which the page offers to append.
    for (const std::string& prior : PriorStudyUids()) {
        if (studies.size() > 1) studies += ",";
        // The number runs on through both loops: two priors and one further study are called
        // "Prior 1", "Prior 2" and "Prior 3". Only the further study has prior:true.
        studies += "{key:\"" + prior + "\",date:\"Prior " + std::to_string(++n) +
                   "\",description:\"Prior study\",prior:false}";
    }
    for (const std::string& more : MoreStudyUids()) {
        if (studies.size() > 1) studies += ",";
        studies += "{key:\"" + more + "\",date:\"Prior " + std::to_string(++n) +
                   "\",description:\"Prior study\",prior:true}";
    }
    studies += "]";
    std::string page = qvfixture::PatientFolderPage();
    const std::string mark = "/*QV_FOLDER_STUDIES*/[]";
    const size_t at = page.find(mark);
    // Only the first mark is filled, and a page without it is returned as it is.
    if (at != std::string::npos) page.replace(at, mark.size(), studies);
    return page;
}

// A call the folder page received, numbered by the page.
void CFixtureServer::PatientFolderCall(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    int number = 0;
    std::string call;
    for (const auto& [name, value] : Poco::URI(request.getURI()).getQueryParameters()) {
        if (name == "n") number = std::atoi(value.c_str());
        if (name == "c") call = value;
    }
    {
        // Each call may come over its own connection and so be stored out of turn; the page's
        // number is kept with it for sorting later. A number that is not one reads as 0.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folderCalls.emplace_back(number, call);
    }
    SendEmpty(response, 200);
}

std::vector<std::string> CFixtureServer::PatientFolderCalls() const {
    std::vector<std::pair<int, std::string>> calls;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls = m_folderCalls;
    }
    // Sorted on a copy, outside the lock. Calls with equal numbers stay in the order in which they
    // arrived.
    std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (const auto& call : calls) texts.push_back(call.second);
    return texts;
}

std::string CFixtureServer::LastReportUpload() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReportUpload;
}

std::string CFixtureServer::LastReportUploadPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastReportPath;
}

void CFixtureServer::GetReport(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                               const std::string& query) {
    if (!CheckSession(request, response)) return;
    std::string record, holder, lockId;
    int32_t age = 0;
    {
        // The holder is read before a break request clears it. Such a request empties both the
        // stored holder and this copy, so its own reply already grants the lock and later readers
        // find the report free.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastReportQuery = query;
        record = m_reportRecord;
        holder = m_reportHolder;
        age = m_reportHolderAge;
        lockId = m_lockIdReply.empty() ? "fixture-report-lock" : m_lockIdReply;
        // Breaking the lock takes it over.
        if (query.find("lock=Break") != std::string::npos) m_reportHolder.clear(), holder.clear();
    }
    ++m_reportReads;
    std::string study;
    const size_t at = query.find("study=");
    // The study is taken as it stands in the query, without decoding, and goes back into the
    // sample record in the same form. Six is the length of "study=".
    if (at != std::string::npos) study = query.substr(at + 6, query.find('&', at) - at - 6);
    if (record.empty()) {
        const std::string wave = SampleDictationWave();
        // The sample dictation is turned into 6-bit text and then URL-encoded, since it travels as
        // one value in a list of name=value lines.
        record = "study=" + study + "\r\nstate=20\r\nint0_typeid=REPORT\r\nint0_statid=CREATED\r\nint0_sound=" +
                 UrlEncode(EncodeText6Bit(reinterpret_cast<const uint8_t*>(wave.data()), wave.size())) + "\r\n";
    }
    // The record is sent in both cases. A report held by someone else can still be read, and the
    // headers say who has it and for how long, in milliseconds.
    if (holder.empty()) {
        response.set("BMLock", "OK");
        response.set("BMLockID", lockId);
    } else {
        response.set("BMLock", "LOCKED");
        response.set("BMLockOwner", holder);
        response.set("BMLockAge", std::to_string(age));
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, record.data(), record.size());
}

void CFixtureServer::PutReport(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                               const std::string& path) {
    const std::string body = ReadBody(request.stream(), kReportLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    if (!CheckSession(request, response)) return;
    // Counts uploads that passed the session check, refused ones included, and supplies the number
    // for the reply.
    const uint64_t serial = ++m_reportUploads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastReportUpload = body;
        m_lastReportPath = path;
    }
    // The body and path are already stored, so a test can check what was sent even when the server
    // refuses it.
    if (m_refuseReports) {
        response.set("BMLock", "NORIGHT");
        SendEmpty(response, 200);
        return;
    }
    response.set("BMLock", "OK");
    // Only a saved report gets a new object UID, which ends in the serial: the third upload is
    // answered with ".3" at the end. Status and flag changes get an empty body.
    const std::string reply =
        path == "/cases/putrep.jsp" ? "int0_sopiuid=1.2.826.0.1.3680043.10.1." + std::to_string(serial) + "\r\n" : "";
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, reply.data(), reply.size());
}

void CFixtureServer::SetActivityReply(const std::string& notices, const std::string& headerLines, bool ownSession) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_activityNotices = notices;
    m_activityHeaders = headerLines;
    // False makes the server answer with another session's id, as if a different viewer had taken
    // over.
    m_activityOwnSession = ownSession;
}

std::string CFixtureServer::LastActivity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastActivity;
}

void CFixtureServer::PostActivity(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string body = ReadBody(request.stream(), kDrainLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    if (!CheckSession(request, response)) {
        Tally(EFixtureKind::Activity);
        return;
    }
    std::string session;
    try {
        Poco::URI form;
        form.setRawQuery(body);
        for (const auto& [name, value] : form.getQueryParameters())
            if (name == "ViewSessionID") session = value;
    } catch (const Poco::Exception&) {
        Tally(EFixtureKind::Activity);
        return SendEmpty(response, 400);
    }
    std::string notices, headers;
    bool own = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastActivity = body;
        notices = m_activityNotices;
        headers = m_activityHeaders;
        own = m_activityOwnSession;
    }
    AddHeaderLines(response, headers);
    // The viewer's own id comes first and the notices follow as set by the test. Session "7" is
    // answered with "7", or with "7-other" when the reply is to name a foreign session.
    const std::string reply = "#ViewSessionID: " + (own ? session : session + "-other") + "\r\n" + notices;
    // Counted once stored, so that a test waiting for the count reads this post.
    Tally(EFixtureKind::Activity);
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, reply.data(), reply.size());
}

// ------------------------------------------------------------------ prefetch

void CFixtureServer::SetPrefetchStudies(const std::vector<std::string>& studyUids) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prefetchStudies = studyUids;
}

std::string CFixtureServer::LastPrefetchBody() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPrefetchBody;
}

std::string CFixtureServer::PrefetchListText() {
    std::vector<std::string> studies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied, because WebSession and LaunchUser below take m_mutex themselves.
        studies = m_prefetchStudies;
    }
    // The launch text's header as the study list writes it, one block per study.
    const std::string base = BaseUrl();
    std::string text = "#Host: " + base + "\r\n#FrameRequest: /cases/frame.jsp?f=\r\n#DocumentRequest: /cache/\r\n";
    text += "#SessionID: " + WebSession() + "\r\n#UserName: " + LaunchUser() + "\r\n";
    text += "#Compression: " + m_options.compression + "\r\n";
    for (const std::string& uid : studies)
        text += "#StudyURL: " + base + "/cases/kesto.jsp?f=" + uid + "\r\n#PackedNo: 1\r\n";
    return text;
}

void CFixtureServer::PrefetchPage(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string body = ReadBody(request.stream(), kDrainLimit);
    if (request.stream().good() && request.stream().peek() != std::char_traits<char>::eof())
        response.setKeepAlive(false);
    std::string reply;
    // A GET is how a client comes by its session, so it is answered without one being checked.
    // Other methods ask for the list itself and need a valid session.
    if (request.getMethod() == "GET") {
        reply = "#SessionID: " + WebSession() + "\r\n#UserName: " + LaunchUser() + "\r\n#Local: FALSE\r\n";
        Tally(EFixtureKind::PrefetchSession);
    } else {
        if (!CheckSession(request, response)) {
            Tally(EFixtureKind::Prefetch);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastPrefetchBody = body;
        }
        reply = PrefetchListText();
        // Counted once stored, so that a test waiting for the count reads this request.
        Tally(EFixtureKind::Prefetch);
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/plain");
    Send(request, response, reply.data(), reply.size());
}
