/*
 * Starts a CFixtureServer on a loopback port and checks its answers with real HTTP exchanges:
 * sign-in, sessions, objects, frames, web pages, profiles and launch text. The fixture's SetUp
 * starts a fresh server over the built sample folder and points `target` at it; Send then makes
 * one exchange, and SignIn gives the session id that Cookie puts into later requests. Tests that
 * need other options start their own server and must move `target` to its port before they use
 * Send. Exact request counts can be expected because each test begins with a new server. The last
 * test spawns the archive program as a child process and questions it through the same helpers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <dcmtk/dcmdata/dcistrmb.h>

#include "platform/net/NetSession.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/LaunchText.h"
#include "imaging/WaveletDecoder.h"
#include "tests/server/SampleFiles.h"
#include "tools/FixtureServer.h"
#include "tools/SampleStudy.h"

namespace {

// Keeps the request beside the status and body, because response headers and the reason phrase are
// still read from it after Send has returned.
struct SReply {
    // Stays 0 when the exchange itself failed, which no HTTP reply can give; the abort test relies
    // on this.
    int status = 0;
    std::string body;
    std::unique_ptr<CNetRequest> request;
    std::string Header(const std::string& name) const { return request ? request->Header(name) : std::string(); }
};

class FixtureServerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests may use `server` and
    // `target` without checking them.
    void SetUp() override {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        server = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        // The options ask for no particular port, so the one in use is read back after Start has
        // succeeded.
        target = {"http", "127.0.0.1", server->Port()};
    }
    // `headers` is a block of whole lines, each ending in CRLF, so callers can join several with
    // `+`. The body goes out by pointer and length and may hold any bytes.
    SReply Send(const std::string& verb, const std::string& path, const std::string& headers = {},
                const std::string& body = {}) {
        SReply reply;
        reply.request = net.Open(target, verb, path);
        reply.request->AddHeaderBlock(headers);
        // A failed exchange returns early with status 0 and an empty body, which tells it apart
        // from an HTTP error status.
        if (reply.request->Send(body.data(), body.size()) != ENetError::None) return reply;
        reply.status = reply.request->Status();
        reply.request->ReadAll(reply.body);
        return reply;
    }
    // Returns the session id, or an empty string when the login was refused. The id is the text
    // between "sessionid=" (10 characters) and the first ';': in "sessionid=abc; x" the ';' is at
    // 13, so 3 characters are taken. Without a ';' the length is huge and substr takes the rest.
    std::string SignIn(const std::string& password = "secret") {
        SReply reply = Send("POST", "/main/login.jsp", "Content-type: application/x-www-form-urlencoded\r\n",
                            "reg_user=reader&reg_passwd=" + password);
        const std::string cookie = reply.Header("BMSet-Cookie");
        // A refused login has no such cookie. The check also guards substr(10), which throws on a
        // string shorter than 10 characters.
        if (cookie.compare(0, 10, "sessionid=") != 0) return {};
        return cookie.substr(10, cookie.find(';') - 10);
    }
    // The id comes quoted and after another cookie, so the server has to find it by name. The
    // closing CRLF lets callers append further header lines.
    static std::string Cookie(const std::string& id) { return "Cookie: viewerclient=\"c\";sessionid=\"" + id + "\"\r\n"; }
    // Reads in binary mode, as the result is compared byte for byte with served bodies. A file
    // that cannot be opened gives an empty string.
    static std::string FileBytes(const std::string& name) {
        std::ifstream in(std::filesystem::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::unique_ptr<CFixtureServer> server;
    // Shared by a test's exchanges, so that a kept-alive connection can carry several requests.
    // Declared after `server`, it is destroyed before it.
    CNetSession net;
    SNetTarget target;
};

TEST(FixtureServerStart, StartsQuicklyWithNothingReadBeforeAsked) {
    // The clock starts before the constructor, so slow work in either the constructor or Start
    // breaks the 500 ms limit.
    const auto begin = std::chrono::steady_clock::now();
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    CFixtureServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    EXPECT_NE(server.Port(), 0);
    EXPECT_EQ(server.TotalRequests(), 0u);
}

TEST_F(FixtureServerTest, SignInGivesASessionAndRefusesWrongPasswords) {
    EXPECT_TRUE(SignIn("wrong").empty());
    const std::string id = SignIn();
    ASSERT_FALSE(id.empty());
    // Two attempts were made but one session exists: a wrong password counts as a sign-in request
    // without opening a session.
    EXPECT_EQ(server->SessionCount(), 1u);
    EXPECT_EQ(server->Count(EFixtureKind::SignIn), 2u);

    SReply refused = Send("POST", "/main/login.jsp", {}, "reg_user=reader&reg_passwd=nope");
    // The refusal arrives with status 200; the BMAuthentication header, not the status, says that
    // the login failed.
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.Header("BMAuthentication"), "failed");

    SReply off = Send("GET", "/main/signoff.jsp", Cookie(id));
    EXPECT_EQ(off.status, 200);
    EXPECT_EQ(server->SessionCount(), 0u);
    EXPECT_EQ(server->Count(EFixtureKind::SignOff), 1u);
}

TEST_F(FixtureServerTest, ServesObjectsWholeOnlyToASession) {
    const auto objects = server->Objects();
    ASSERT_FALSE(objects.empty());
    const std::string name = objects.front();

    // Without a cookie the object request is answered by keyword and an empty body. It counts as
    // Refused and not as Object, which is why both counts are 1 further down.
    SReply anonymous = Send("GET", "/cache/" + name);
    EXPECT_EQ(anonymous.Header("BMAuthentication"), "signedoff");
    EXPECT_TRUE(anonymous.body.empty());

    const std::string id = SignIn();
    SReply reply = Send("GET", "/cache/" + name, Cookie(id));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, FileBytes(name));
    EXPECT_EQ(server->Count(EFixtureKind::Object), 1u);
    EXPECT_EQ(server->Count(EFixtureKind::Refused), 1u);

    // Names outside the listing are not served.
    for (const char* path : {"/cache/../CMakeCache.txt", "/cache/DICOMDIR", "/cache/", "/cache/%00"})
        EXPECT_EQ(Send("GET", path, Cookie(id)).status, 404) << path;
}

// The collaboration user list: each signed-in user at the address its
// viewer gave (a malformed one is not kept), and the relay's port; only to a
// session.
TEST_F(FixtureServerTest, TheCollaborationUserListNamesEachUserAtItsAddressAndTheRelay) {
    // The address given without a session must not be recorded either: the next list, asked for
    // with a session, still names no user.
    EXPECT_EQ(Send("GET", "/cases/collabusers.jsp?address=127.0.0.2").Header("BMAuthentication"), "signedoff");
    const std::string id = SignIn();
    server->SetCollaborationRelay(4242);
    // 300 does not fit an address byte, so the address is dropped and the reply holds the relay
    // line alone.
    EXPECT_EQ(Send("GET", "/cases/collabusers.jsp?address=300.0.0.2", Cookie(id)).body, "serverport 4242\n");
    EXPECT_EQ(Send("GET", "/cases/collabusers.jsp?address=127.0.0.2", Cookie(id)).body,
              "127.0.0.2 ^reader^\nserverport 4242\n");
    // A later address of the same user replaces the first.
    EXPECT_EQ(Send("GET", "/cases/collabusers.jsp?address=127.0.0.3", Cookie(id)).body,
              "127.0.0.3 ^reader^\nserverport 4242\n");
}

// The web views' pages open only with a session the archive gave: the
// empty page, the report page (which carries the functions the viewer
// calls and the report's links), the report part and attachment pages a
// dragged link shows, and the patient folder page with the patient's
// studies the archive holds.
TEST_F(FixtureServerTest, TheWebPagesOpenOnlyToASession) {
    const std::string id = SignIn();
    // The two pages list studies in different notations, so each needs its own expected text,
    // built from the UID the server reports.
    const std::string listed = "{ uid: \"" + server->StudyUid() + "\", label: \"Current study\" }";
    const std::string folderListed = "{key:\"" + server->StudyUid() + "\",date:\"Current\"";
    ASSERT_FALSE(server->StudyUid().empty());
    // Each row pairs a page with text its body must contain. A path appears twice where two
    // separate pieces of one page are checked.
    const struct {
        const char* path;
        std::string holds;
    } pages[] = {{"/cd/empty.html", "<body></body>"},
                 {"/cases/reportview.jsp?cGr=1&ViewSessionID=7", "function getAllContent()"},
                 {"/cases/reportview.jsp?cGr=1&ViewSessionID=7", listed},
                 {"/cases/reportPartView.jsp?cSrcStudy=1&cIndex=1&ViewSessionID=7", "return \"reportPart\";"},
                 {"/cases/attachment.jsp?cId=1&sessionid=7", "return \"attachment\";"},
                 {"/cases/patientFolder.jsp?cStudy=1&cIntegrated=true&ViewSessionID=7", "function setPFState(text)"},
                 {"/cases/patientFolder.jsp?cStudy=1&cIntegrated=true&ViewSessionID=7", folderListed}};
    for (const auto& page : pages) {
        // The counters run on across the loop, so each page is judged by the difference from the
        // values read just before its requests.
        const uint64_t refused = server->Count(EFixtureKind::Refused);
        // The session parameters in the query string do not open a page: it stays at 403 without a
        // cookie, and with a cookie naming an unknown session.
        EXPECT_EQ(Send("GET", page.path).status, 403) << page.path;
        EXPECT_EQ(Send("GET", page.path, Cookie("not-a-session")).status, 403) << page.path;
        EXPECT_EQ(server->Count(EFixtureKind::Refused), refused + 2);
        const uint64_t served = server->Count(EFixtureKind::WebPage);
        SReply reply = Send("GET", page.path, Cookie(id));
        EXPECT_EQ(reply.status, 200) << page.path;
        EXPECT_NE(reply.body.find(page.holds), std::string::npos) << page.path;
        // This marker stands where the study list belongs; finding it in the reply would mean that
        // the list was never filled in.
        EXPECT_EQ(reply.body.find("[/*studies*/]"), std::string::npos) << page.path;
        EXPECT_EQ(server->Count(EFixtureKind::WebPage), served + 1);
    }
}

// Headers-only objects are the package process's headers, and the frames
// served for them its extracted frames, raw and wavelet-coded alike: a
// signed CT's samples come as offsets from the smallest value, which its
// header carries with the largest, the bits used and the best windows.
TEST_F(FixtureServerTest, HeadersOnlyObjectsCarryThePixelRangeOfTheFramesServed) {
    // Registered before the first header is parsed, because DCMTK consults its data dictionary
    // while it reads.
    RegisterQVPrivateDictionary();
    const std::string id = SignIn();
    // Switches the whole server, so each object reply below carries a header without pixel data.
    server->SetHeadersOnly(true);
    // `frames` is the number of pixel data references expected in the header, and also gives the
    // last frame index to request.
    struct SCase {
        const char* name;
        int frames;
    };
    for (const SCase& c : {SCase{"DICOM/CT/CT0001", 1}, SCase{"DICOM/CR/CR0002", 1}, SCase{"DICOM/XA/XA0001", 24},
                           SCase{"DICOM/US/US0001", 1}}) {
        SCOPED_TRACE(c.name);
        SReply reply = Send("GET", std::string("/cache/") + c.name, Cookie(id));
        ASSERT_EQ(reply.status, 200);
        // The stream reads straight from `reply.body`, which must stay alive and unchanged until
        // the read is done. setEos tells the parser that no more data will follow, so it finishes
        // instead of waiting for another buffer.
        DcmInputBufferStream in;
        in.setBuffer(reply.body.data(), offile_off_t(reply.body.size()));
        in.setEos();
        DcmFileFormat format;
        // DCMTK needs transferInit before a read and transferEnd after it, since the parser keeps
        // its transfer state in the objects.
        format.transferInit();
        ASSERT_TRUE(format.read(in).good());
        format.transferEnd();
        // The dataset still belongs to `format`, so the pointer is good only while `format` lives.
        DcmDataset* header = format.getDataset();
        EXPECT_FALSE(header->tagExists(DCM_PixelData));
        CQVPrivateBlock block(header);
        OFString references, minima, maxima, windows;
        ASSERT_TRUE(block.FindAndGetString(QVElement::kPixeldataReference, references, false).good());
        // DICOM separates the values of one element with backslashes and there is one reference
        // per frame: the 24-frame object has 23 backslashes, plus 1.
        EXPECT_EQ(std::count(references.begin(), references.end(), '\\') + 1, c.frames);
        EXPECT_TRUE(block.FindAndGetString(QVElement::kBestWindow, windows, false).good());
        DcmElement* bitsUsed = nullptr;
        EXPECT_TRUE(block.FindAndGetElement(QVElement::kActualBitsUsed, bitsUsed, false).good());
        ASSERT_TRUE(block.FindAndGetString(QVElement::kMinPixelValue, minima, false).good());
        ASSERT_TRUE(block.FindAndGetString(QVElement::kMaxPixelValue, maxima, false).good());

        Uint16 samples = 1, representation = 0;
        header->findAndGetUint16(DCM_SamplesPerPixel, samples);
        header->findAndGetUint16(DCM_PixelRepresentation, representation);
        // SampleFrame gives the samples as stored in the object, whereas ArchiveFrame below gives
        // the frame as served. For the signed CT the two differ by the offset.
        const std::string stored = SampleFrame(c.name, 0);
        if (std::string(c.name) == "DICOM/CT/CT0001") {
            // The header's smallest value is the stored one, read signed.
            ASSERT_EQ(representation, 1);
            int32_t low = INT32_MAX;
            // Joins two bytes, low byte first, and reads them as signed: 0x00 0xFC becomes 0xFC00,
            // which is -1024. The uint8_t casts keep a negative char from spreading its sign into
            // the high bits.
            for (size_t i = 0; i + 1 < stored.size(); i += 2)
                low = std::min<int32_t>(low, int16_t(uint16_t(uint8_t(stored[i]) | uint8_t(stored[i + 1]) << 8)));
            EXPECT_EQ(std::atoi(minima.c_str()), low);
        }
        // The first and last frames stand for the object; with a single frame both are 0 and the
        // same frame is requested twice.
        for (int frame : {0, c.frames - 1}) {
            std::string encoded = c.name;
            // The object name travels inside a query value, so its slashes are escaped:
            // "DICOM/CT/CT0001" becomes "DICOM%2FCT%2FCT0001". The loop ends because the
            // replacement contains no slash.
            for (size_t at = encoded.find('/'); at != std::string::npos; at = encoded.find('/'))
                encoded.replace(at, 1, "%2F");
            const std::string stem = "/cases/frame.jsp?f=" + encoded + "_" + std::to_string(frame);
            SReply raw = Send("GET", stem + ".raw", Cookie(id));
            ASSERT_EQ(raw.status, 200);
            const std::string expected = ArchiveFrame(c.name, frame);
            // Without this check an empty expected frame would match an empty reply.
            ASSERT_FALSE(expected.empty());
            // Compared inside EXPECT_TRUE so that a mismatch does not print a whole frame of
            // binary data.
            EXPECT_TRUE(raw.body == expected) << "frame " << frame;
            // Frames with three samples per pixel are served as stored, without an offset.
            if (samples == 3) {
                EXPECT_TRUE(raw.body == SampleFrame(c.name, frame));
            }
            // The same frame in wavelet form; its decoded bytes must equal the raw frame exactly,
            // so the coding has to be lossless here.
            SReply wavelet = Send("GET", stem + ".gw", Cookie(id));
            ASSERT_EQ(wavelet.status, 200);
            WaveletDecoder decoder(reinterpret_cast<const uint8_t*>(wavelet.body.data()), wavelet.body.size());
            // The decoder reports the output size from the coded data, so the buffer is sized
            // before Decode writes into it.
            std::string decoded(decoder.OutputSize(), '\0');
            EXPECT_EQ(decoder.Decode(reinterpret_cast<uint8_t*>(decoded.data()), decoded.size()), kWaveletComplete);
            EXPECT_TRUE(decoded == expected) << "frame " << frame;
        }
    }
}

TEST_F(FixtureServerTest, ExpiredSessionMeetsTheSessionKeyword) {
    const std::string id = SignIn();
    const std::string name = server->Objects().front();
    // An expired session is answered "timeout", unlike a request with no session, which gets
    // "signedoff". In both cases the body is empty.
    server->ExpireSessions();
    SReply reply = Send("GET", "/cache/" + name, Cookie(id));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("BMAuthentication"), "timeout");
    EXPECT_TRUE(reply.body.empty());

    // The first session has expired, so a new sign-in supplies the cookie. SignIn is an argument
    // of Send and therefore finishes before the object request starts.
    server->SetNoRights(true);
    EXPECT_EQ(Send("GET", "/cache/" + name, Cookie(SignIn())).Header("BMAuthentication"), "norights");
}

TEST(FixtureServerSessions, SessionEndsAfterItsRequestBudget) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    // The budget covers requests made with the session; the sign-in that creates it is not
    // charged.
    options.sessionRequests = 2;
    CFixtureServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    CNetSession net;
    const SNetTarget target{"http", "127.0.0.1", server.Port()};
    auto login = net.Open(target, "POST", "/main/login.jsp");
    const std::string form = "reg_user=reader&reg_passwd=secret";
    ASSERT_EQ(login->Send(form.data(), form.size()), ENetError::None);
    std::string cookie = login->Header("BMSet-Cookie");
    const std::string id = cookie.substr(10, cookie.find(';') - 10);
    std::vector<std::string> keywords;
    // Uses up the budget of 2 and goes one request beyond it: the first two replies carry no
    // keyword and the third says "timeout".
    for (int i = 0; i < 3; ++i) {
        auto request = net.Open(target, "HEAD", "/cases/checkprefetch.jsp");
        request->AddHeader("Cookie", "sessionid=\"" + id + "\"");
        // A request without a body passes a null pointer with length 0.
        ASSERT_EQ(request->Send(nullptr, 0), ENetError::None);
        keywords.push_back(request->Header("BMAuthentication"));
    }
    EXPECT_EQ(keywords, (std::vector<std::string>{"", "", "timeout"}));
}

TEST_F(FixtureServerTest, RawFramesAnswerRanges) {
    const std::string id = SignIn();
    // CT slices are 256 x 256 x 16 bits: one frame of 131072 bytes.
    SReply whole = Send("GET", "/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_0.raw", Cookie(id));
    ASSERT_EQ(whole.status, 200);
    ASSERT_EQ(whole.body.size(), 256u * 256u * 2u);
    // The frame as the archive's package process extracted it.
    EXPECT_TRUE(whole.body == ArchiveFrame("DICOM/CT/CT0001", 0));

    // `first` and `length` name the slice of the whole frame that the reply must hold: the full
    // 131072 bytes when the range is ignored, none for a 416.
    struct SCase {
        std::string range;
        int status;
        std::string contentRange;
        size_t first, length;
    };
    // The last byte is 131071. "131000-" yields 72 bytes, "-10" starts at 131072 - 10 = 131062,
    // and an end past the frame is cut to 131071. A start at 131072 or a suffix of 0 selects
    // nothing and gives 416. Reversed, multiple, overflowing or non-byte ranges are ignored, and
    // the whole frame comes with 200.
    const SCase cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/131072", 0, 100},
        {"bytes=131000-", 206, "bytes 131000-131071/131072", 131000, 72},
        {"bytes=-10", 206, "bytes 131062-131071/131072", 131062, 10},
        {"bytes=131000-999999", 206, "bytes 131000-131071/131072", 131000, 72},
        {"bytes=131072-", 416, "bytes */131072", 0, 0},
        {"bytes=-0", 416, "bytes */131072", 0, 0},
        {"bytes=5-2", 200, "", 0, 131072},
        {"bytes=0-1,4-5", 200, "", 0, 131072},
        {"bytes=99999999999999999999-", 200, "", 0, 131072},
        {"lines=1-2", 200, "", 0, 131072},
    };
    for (const auto& c : cases) {
        SReply reply = Send("GET", "/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_0.raw", Cookie(id) + "Range: " + c.range + "\r\n");
        EXPECT_EQ(reply.status, c.status) << c.range;
        // Header gives an empty string for a missing header, so the rows with status 200 also
        // check that no Content-Range is sent.
        EXPECT_EQ(reply.Header("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(reply.body, whole.body.substr(c.first, c.length)) << c.range;
    }
    // In turn: a frame past the end of a one-frame object, a name without a frame number, an
    // unknown object, a broken percent escape and an empty name. Any error status will do.
    for (const char* bad : {"/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_1.raw", "/cases/frame.jsp?f=DICOM%2FCT%2FCT0001.raw",
                            "/cases/frame.jsp?f=nothing_0.raw", "/cases/frame.jsp?f=%zz", "/cases/frame.jsp?f="})
        EXPECT_GE(Send("GET", bad, Cookie(id)).status, 400) << bad;
    // The first whole frame and the ten range requests already make eleven, so replies with 416
    // count as frame requests too.
    EXPECT_GT(server->Count(EFixtureKind::Frame), 10u);
}

// The threads that served requests end with Stop: none outlives the server
// (and the test that started it), as the shared pool's threads would.
TEST(FixtureServerThreads, NoThreadOutlivesStop) {
    // Linux lists one entry per thread of the process in this directory, so the number of entries
    // is the number of live threads.
    const auto threads = [] {
        return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                    std::filesystem::directory_iterator()));
    };
    // A thread made and joined first: a sanitizer's own helper thread,
    // started with the process's first thread, is counted in `before` too.
    std::thread([] {}).join();
    const size_t before = threads();
    {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        CFixtureServer server(options);
        std::string error;
        ASSERT_TRUE(server.Start(error)) << error;
        // Several connections at once, so that several threads serve them.
        std::vector<std::unique_ptr<Poco::Net::StreamSocket>> open;
        // The sockets are kept in `open`, since closing one at the end of its turn would let a
        // single thread serve them one after another.
        for (int i = 0; i < 4; ++i) {
            auto socket = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress("127.0.0.1", server.Port()));
            const std::string request = "HEAD /cases/checkprefetch.jsp HTTP/1.1\r\nHost: x\r\n\r\n";
            socket->sendBytes(request.data(), int(request.size()));
            open.push_back(std::move(socket));
        }
        // Waits until the server has counted all four requests; counting threads sooner could miss
        // those not yet started. The 30 seconds are an upper limit, not a delay.
        ASSERT_TRUE(server.WaitForCount(EFixtureKind::Connect, 4, std::chrono::seconds(30)));
        EXPECT_GT(threads(), before);
        // The clients hang up first, so no connection is left open when Stop ends the serving
        // threads.
        open.clear();
        server.Stop();
    }
    EXPECT_EQ(threads(), before);
}

TEST_F(FixtureServerTest, FailsTheNextRequestsWithTheGivenStatus) {
    // The order is status, then number of requests: the next two get 503 and the third is served
    // normally.
    server->FailNext(503, 2);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 503);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 503);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 200);
    // A request made to fail is counted as Failed instead of by its page, which leaves one Connect
    // for the three probes.
    EXPECT_EQ(server->Count(EFixtureKind::Failed), 2u);
    EXPECT_EQ(server->Count(EFixtureKind::Connect), 1u);
}

// Each status line names its own reason, as an archive's do.
TEST_F(FixtureServerTest, StatusLinesNameTheirReason) {
    const std::string id = SignIn();
    ASSERT_FALSE(id.empty());
    struct SCase {
        const char* path;
        int status;
        const char* reason;
    } cases[] = {
        {"/no/such/page", 404, "Not Found"},
        {"/cases/checkprefetch.jsp", 200, "OK"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        SReply reply = Send("GET", c.path, Cookie(id));
        // Reason is read through the request pointer below, so a missing request must end the test
        // here.
        ASSERT_TRUE(reply.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.request->Reason(), c.reason);
    }
    server->FailNext(503, 1);
    SReply failed = Send("GET", "/cases/checkprefetch.jsp", Cookie(id));
    ASSERT_TRUE(failed.request);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.request->Reason(), "Service Unavailable");
}

// The archive keeps the profile it receives and answers it to the next
// download; before one came it answers "!" and a reason.
TEST_F(FixtureServerTest, KeepsTheUploadedProfileAndAnswersIt) {
    const std::string id = SignIn();
    ASSERT_FALSE(id.empty());
    SReply none = Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(id));
    EXPECT_EQ(none.status, 200);
    ASSERT_FALSE(none.body.empty());
    // Having no profile yet is not an HTTP error: the status is 200 and the leading "!" marks the
    // answer as a refusal.
    EXPECT_EQ(none.body[0], '!');
    // The profile is form-encoded: '+' is a space, and %3c, %3d, %22, %2f and %3e are <, =, ", /
    // and >. The download further down must return the decoded text.
    SReply put = Send("POST", "/cases/viewer/putprofilexml.jsp",
                      Cookie(id) + "Content-type: application/x-www-form-urlencoded\r\n",
                      "USERNAME=reader&PROFILE=%3cuser%3e%3cSettings+a%3d%221%22%2f%3e%3c%2fuser%3e");
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(server->ProfileUploads(), 1u);
    SReply back = Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(id));
    EXPECT_EQ(back.body, "<user><Settings a=\"1\"/></user>");
}

// Each user has a profile of their own, filed by the user the session was
// made for; with a profile folder the archive keeps them across runs.
TEST_F(FixtureServerTest, KeepsAProfileForEachUserAndAcrossRunsInItsFolder) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qvfixtureprofilesXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // This subfolder is not created here, so listing it later also depends on the server having
    // made it.
    const std::filesystem::path folder = std::filesystem::path(dir) / "profiles";
    // Cuts the id out of a launch text: it begins 12 characters after the start of "#SessionID: "
    // and ends before the next CR. For "#SessionID: ab\r" at 0 the CR is at 14, giving 14 - 0 - 12
    // = 2 characters. Returns an empty string when the line is missing.
    const auto sessionOf = [](const std::string& launch) {
        const size_t at = launch.find("#SessionID: ");
        return at == std::string::npos ? std::string() : launch.substr(at + 12, launch.find('\r', at) - at - 12);
    };
    // Uploads `<user v="..."/>` in form encoding under the given session and returns just the
    // status.
    const auto put = [&](const std::string& session, const std::string& user, const std::string& value) {
        return Send("POST", "/cases/viewer/putprofilexml.jsp",
                    Cookie(session) + "Content-type: application/x-www-form-urlencoded\r\n",
                    "USERNAME=" + user + "&PROFILE=%3cuser+v%3d%22" + value + "%22%2f%3e").status;
    };
    {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        options.profileFolder = folder.string();
        // Replaces the server started by SetUp, so `target` must be set again below or Send would
        // go to the old port.
        server = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        target = {"http", "127.0.0.1", server->Port()};
        // Taken before SetLaunchUser, because a launch text carries a session for the user set at
        // that moment. The reader's session has to stay usable after the switch.
        const std::string reader = sessionOf(server->LaunchText());
        // Used unchanged as a file name, this would climb out of the profile folder through "..",
        // so it tests how names are turned into files.
        server->SetLaunchUser("second/../user");
        const std::string launch = server->LaunchText();
        EXPECT_NE(launch.find("#UserName: second/../user\r\n"), std::string::npos) << launch;
        const std::string second = sessionOf(launch);
        ASSERT_FALSE(reader.empty());
        ASSERT_NE(reader, second);
        EXPECT_EQ(put(reader, "reader", "r"), 200);
        EXPECT_EQ(Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(second)).body[0], '!')
            << "the second user has none yet";
        EXPECT_EQ(put(second, "second/../user", "s"), 200);
        EXPECT_EQ(Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(reader)).body, "<user v=\"r\"/>");
        EXPECT_EQ(Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(second)).body, "<user v=\"s\"/>");
        // Without a name, UserProfile answers for the default user, the reader.
        EXPECT_EQ(server->UserProfile(), "<user v=\"r\"/>");
        EXPECT_EQ(server->UserProfile("second/../user"), "<user v=\"s\"/>");
        // The first run ends here, so the second server can know the profiles only from the
        // folder.
        server->Stop();
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().parent_path(), folder) << "a name left the folder";
        ++files;
    }
    // Two users must leave two entries in the folder; a profile written elsewhere, or over the
    // other one, would make it fewer.
    EXPECT_EQ(files, 2u);
    // The next run of the same archive answers what the last one kept.
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    options.profileFolder = folder.string();
    server = std::make_unique<CFixtureServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    target = {"http", "127.0.0.1", server->Port()};
    // Nothing has been uploaded to this server yet, so both answers must come from the files of
    // the first run.
    EXPECT_EQ(server->UserProfile(), "<user v=\"r\"/>");
    EXPECT_EQ(server->UserProfile("second/../user"), "<user v=\"s\"/>");
    // A password sign-in gives a different session from the launch text of the first run, yet
    // finds the same profile: it is filed by user, not by session.
    const std::string id = SignIn();
    EXPECT_EQ(Send("GET", "/cases/viewer/getuserconfig.jsp", Cookie(id)).body, "<user v=\"r\"/>");
    std::filesystem::remove_all(dir);
}

// After the program's abort no exchange starts, except the ones a thread
// makes inside its exit scope, and those only within the scope's time.
TEST_F(FixtureServerTest, AnAbortLetsOnlyTheExitScopesExchangesThrough) {
    // The abort is not tied to this fixture's objects, so it would also stop later tests in the
    // process. The checks up to ResumeNetworkExchanges are therefore EXPECTs: a failed ASSERT
    // would return before it.
    AbortNetworkExchanges();
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 0) << "an exchange went out after the abort";
    {
        CNetExitExchanges scope(5000);
        EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 200) << "the exit's exchange was held back";
    }
    {
        // With no time granted the scope is used up at once, so being inside a scope is not enough
        // to send.
        CNetExitExchanges spent(0);
        EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 0) << "a spent exit scope still sends";
    }
    // Both scopes have closed, and the abort must hold again as before them.
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 0);
    ResumeNetworkExchanges();
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 200);
    // Five probes were tried and two arrived. The held-back ones never reached the server, so
    // their status 0 is not a lost reply.
    EXPECT_EQ(server->Count(EFixtureKind::Connect), 2u);
}

TEST_F(FixtureServerTest, UnreadRequestBodiesDoNotSpillIntoTheNextRequest) {
    // The connect probe carries a body it does not need; the next request on
    // the same kept-alive connection must still be understood.
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp", {}, "ViewSessionID=v1").status, 200);
    EXPECT_FALSE(SignIn().empty());
    // The unknown page is refused while a 200000-byte body is still arriving. Those bytes must not
    // be taken for the start of the next request, which the sign-in below proves.
    EXPECT_EQ(Send("GET", "/nothing", {}, std::string(200000, 'x')).status, 404);
    EXPECT_FALSE(SignIn().empty());
    EXPECT_EQ(server->Count(EFixtureKind::Unknown), 1u);
    EXPECT_EQ(server->Count(EFixtureKind::SignIn), 2u);
}

TEST_F(FixtureServerTest, OddRequestsAreAnsweredOrDroppedAndTheServerGoesOn) {
    const std::string id = SignIn();
    // Broken request lines, a bad escape, a Content-Length too large for 64 bits, one of 5 with 4
    // bytes sent, a 20000-character name, an overflowing range, and an empty cookie and range. The
    // last entry states its length because its leading NUL would otherwise end the string.
    const std::string odd[] = {
        "GARBAGE\r\n\r\n",
        "GET\r\n\r\n",
        "GET /cache/%zz%00 HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /main/login.jsp HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nreg_user=",
        "POST /main/login.jsp HTTP/1.1\r\nContent-Length: 5\r\n\r\nreg_",
        "GET /cases/frame.jsp?f=" + std::string(20000, 'A') + " HTTP/1.1\r\n\r\n",
        "GET /cases/frame.jsp?f=DICOM%2FCT%2FCT0001_0.raw HTTP/1.1\r\nCookie: sessionid=\"" + id +
            "\"\r\nRange: bytes=-99999999999999999999999\r\n\r\n",
        "GET /cache/DICOM/CT/CT0001 HTTP/1.1\r\nCookie: sessionid=\r\nRange: bytes=\r\n\r\n",
        std::string("\0\xff\r\n\r\n", 6),
    };
    for (const auto& text : odd) {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server->Port()));
        // Keeps a connection that is neither answered nor closed from hanging the test: the
        // timeout is thrown as a Poco exception and caught below.
        socket.setReceiveTimeout(Poco::Timespan(5, 0));
        socket.sendBytes(text.data(), int(text.size()));
        // Ends the sending side alone, so a server still waiting for the rest of a body sees the
        // end of input while its reply can be read.
        socket.shutdownSend();
        char buffer[4096];
        try {
            while (socket.receiveBytes(buffer, sizeof buffer) > 0) {
            }
        } catch (const Poco::Exception&) {
            // A reset is a fair answer to garbage.
        }
    }
    // What the odd requests got back is not checked; what counts is that the server still serves,
    // and that the session opened before them is still valid.
    SReply reply = Send("GET", "/cache/" + server->Objects().front(), Cookie(id));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body == FileBytes(server->Objects().front()));
}

// The launch text is what the viewer evaluates: the archive, the user's web
// session (which the archive accepts) and one study block.
TEST_F(FixtureServerTest, LaunchTextNamesTheArchiveTheUserAndTheStudy) {
    const std::string text = server->LaunchText();
    const CLaunchText launch(text);
    EXPECT_EQ(launch.Value("Host"), server->BaseUrl());
    EXPECT_EQ(launch.Value("UserName"), "reader");
    EXPECT_EQ(launch.Value("SessionID"), server->WebSession());
    EXPECT_EQ(launch.Value("StudyURL"), server->BaseUrl() + "/cases/kesto.jsp?f=" + server->StudyUid());
    EXPECT_EQ(launch.Value("PackedNo"), "1");
    for (const char* required : {"FrameRequest", "Compression"}) EXPECT_FALSE(launch.Value(required).empty()) << required;
    // The session id from the launch text works as a cookie without any sign-in.
    EXPECT_EQ(Send("GET", "/cache/" + server->Objects().front(), Cookie(launch.Value("SessionID"))).status, 200);
    // The port in the name keeps test processes running at the same time from writing the same
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("qv-launch-" + std::to_string(server->Port()) + ".txt");
    std::string error;
    ASSERT_TRUE(server->WriteLaunchText(path.string(), error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), text);
    std::filesystem::remove(path);
}

}  // namespace

namespace {

// Further folders' studies come by their own UIDs, each in a study reply of
// its own objects and with a launch text of its own; a UID the archive does
// not hold is not found.
TEST_F(FixtureServerTest, FurtherStudiesAreServedByTheirUids) {
    const auto root = std::filesystem::temp_directory_path() / ("qv-more-" + std::to_string(server->Port()));
    std::vector<std::string> folders;
    // The variant ends up in the accession number, for example QVSCT3V31, which tells the studies
    // apart in the replies below.
    for (int variant : {31, 32}) {
        folders.push_back((root / std::to_string(variant)).string());
        ASSERT_EQ(WriteSampleCT(folders.back(), 3, variant, 64).error, "");
    }
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    options.moreFolders = folders;
    // Runs beside the fixture's own server, so both `target` and the cookie must come from
    // `archive`.
    CFixtureServer archive(options);
    std::string error;
    ASSERT_TRUE(archive.Start(error)) << error;
    target = {"http", "127.0.0.1", archive.Port()};
    const std::string cookie = Cookie(archive.WebSession());
    const std::vector<std::string> uids = archive.MoreStudyUids();
    ASSERT_EQ(uids.size(), 2u);
    EXPECT_NE(uids[0], uids[1]);
    EXPECT_NE(uids[0], archive.StudyUid());
    struct SCase {
        std::string uid;
        int status;
        const char* accession;  // in the reply's objects; null: no reply
    };
    // The last case adds a digit to a UID the archive holds, so a lookup that matched on the
    // beginning alone would wrongly answer 200.
    for (const SCase& test : {SCase{archive.StudyUid(), 200, "QVS0001"}, SCase{uids[0], 200, "QVSCT3V31"},
                              SCase{uids[1], 200, "QVSCT3V32"}, SCase{uids[1] + "9", 404, nullptr}}) {
        SCOPED_TRACE(test.uid);
        const SReply reply = Send("GET", "/cases/kesto.jsp?f=" + test.uid, cookie);
        EXPECT_EQ(reply.status, test.status);
        if (!test.accession) continue;
        EXPECT_NE(reply.body.find(test.uid), std::string::npos);
        EXPECT_NE(reply.body.find(test.accession), std::string::npos);
        // Looks for the accession numbers of the other studies, since a reply mixing in their
        // objects would still pass the two checks above.
        for (const char* other : {"QVS0001", "QVSCT3V31", "QVSCT3V32"}) {
            if (std::string(other) != test.accession) {
                EXPECT_EQ(reply.body.find(other), std::string::npos) << other;
            }
        }
    }
    const CLaunchText launch(archive.LaunchText(uids[1]));
    EXPECT_EQ(launch.Value("StudyURL"), archive.BaseUrl() + "/cases/kesto.jsp?f=" + uids[1]);
    EXPECT_EQ(launch.Value("Host"), archive.BaseUrl());
    std::error_code ec;
    // The error_code form does not throw, so a failed clean-up cannot fail the test.
    std::filesystem::remove_all(root, ec);
}

}  // namespace

namespace {

// The archive program as scripts/run.sh starts it serves the sample
// patient's prior study beside the sample study: the launch file lists it
// as the study's prior, the study reply brings its own objects, and the
// patient's pages (the folder and the report page) list it after the study.
TEST_F(FixtureServerTest, TheArchiveProgramAsTheRunScriptStartsItServesThePatientsPrior) {
    // The prior's UID is known from construction alone, so this server is never started.
    SFixtureOptions builtPrior;
    builtPrior.folder = QV_BUILT_PRIOR;
    const CFixtureServer built(builtPrior);
    const std::string prior = built.StudyUid();
    ASSERT_FALSE(prior.empty()) << "the build wrote the prior into " << QV_BUILT_PRIOR;
    ASSERT_NE(prior, server->StudyUid());

    const auto root = std::filesystem::temp_directory_path() / ("qv-run-prior-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const std::string launchFile = (root / "sample-study.qvs").string();
    // The script's arguments, less the tools, profiles and speech set-up it adds.
    std::vector<std::string> arguments = {QV_FIXTURE_SERVER, "--folder", QV_BUILT_SAMPLES, "--prior", QV_BUILT_PRIOR,
                                          "--launch", launchFile, "--port", "0"};
    // posix_spawn wants a null-terminated array of writable pointers. They point into `arguments`,
    // which must not be changed until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; the read end is of no use
    // there and is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns the error number itself instead of setting errno, so 0 means success.
    ASSERT_EQ(spawned, 0) << QV_FIXTURE_SERVER;
    // It prints where it serves once the launch file is written.
    std::string said;
    char chunk[256];
    // Reads until the first full line, since a read may bring just part of it. The loop also ends
    // when read gives 0 or an error. End of input can come only because the parent has closed its
    // own copy of the write end.
    for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    ::close(out[0]);
    // Asks the child to end and collects it, so that no zombie remains. Gives its exit code, or -1
    // when the signal killed it; the 0 expected at the end therefore requires an orderly exit on
    // SIGTERM.
    const auto stop = [child] {
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const size_t at = said.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        // FAIL returns from the test, so the child has to be stopped before it.
        stop();
        FAIL() << "the archive said: " << said;
    }
    const uint16_t port = uint16_t(std::stoul(said.substr(at + 17)));
    // From here Send talks to the child, not to the fixture's server. The checks that follow are
    // EXPECTs, as a failed ASSERT would leave the test without calling stop.
    target = {"http", "127.0.0.1", port};
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    std::ifstream in(launchFile, std::ios::binary);
    const std::string launch((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const CLaunchText text(launch);
    const std::string study = GetFileParameter(text.Value("StudyURL"));
    EXPECT_EQ(study, server->StudyUid());
    // Checked as one piece, so the three lines must follow each other in this order, with CRLF
    // ends and the child's own address in the link.
    EXPECT_NE(launch.find("#PrimaryStatus: Prior1\r\n#MainStudy: " + study + "\r\n#StudyURL: " + base +
                          "/cases/kesto.jsp?f=" + prior + "\r\n"),
              std::string::npos)
        << launch;

    // The session comes from the launch file, which shows that the file alone is enough to open
    // the archive's pages.
    const std::string cookie = Cookie(text.Value("SessionID"));
    struct SCase {
        std::string path;
        std::string holds;
    };
    const std::string listed = "{ uid: \"" + prior + "\", label: \"Prior study 1\" }";
    const std::string folderListed = "{key:\"" + prior + "\",date:\"Prior 1\",description:\"Prior study\"";
    // The first row looks for the prior's own accession number; the other two ask with the main
    // study's UID and expect the prior in the list.
    for (const SCase& c : {SCase{"/cases/kesto.jsp?f=" + prior, "QVSCT8V2"},
                           SCase{"/cases/patientFolder.jsp?cStudy=" + study + "&cIntegrated=true", folderListed},
                           SCase{"/cases/reportview.jsp?cGr=" + study, listed}}) {
        SCOPED_TRACE(c.path);
        const SReply reply = Send("GET", c.path, cookie);
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find(c.holds), std::string::npos);
    }
    // The prior's reply is its own study's, not the sample study's.
    EXPECT_EQ(Send("GET", "/cases/kesto.jsp?f=" + prior, cookie).body.find("QVS0001"), std::string::npos);
    EXPECT_EQ(stop(), 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace
