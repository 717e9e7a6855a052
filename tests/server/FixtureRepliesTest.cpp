// The fixture server's study replies, wavelet frames and reply switches, read
// with plain sockets and the stream reader so that a fault in the fixture is
// not hidden by the client it is meant to test.

#include <gtest/gtest.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "imaging/WaveletDecoder.h"
#include "server/StudyStreamReader.h"
#include "tests/server/StreamTestSupport.h"
#include "tools/FixtureServer.h"

namespace {

class CGwSink : public CRecordingSink {
public:
    std::string ThumbnailExtension() const override { return "gw"; }
};

struct SRawReply {
    std::string head, body;
    int status = 0;
    // The key begins with a line break and ends with the colon and space, so only a whole name at
    // the start of a line matches: "Location" does not find "Content-Location". Upper and lower
    // case must agree. An absent header gives an empty string.
    std::string Header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const size_t begin = at + key.size();
        return head.substr(begin, head.find("\r\n", begin) - begin);
    }
};

class FixtureRepliesTest : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }
    void Start(SFixtureOptions options) {
        options.folder = QV_BUILT_SAMPLES;
        server = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server->Port()));
        const std::string form = "reg_user=reader&reg_passwd=secret";
        const SRawReply reply = Raw("POST /main/login.jsp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(form.size()) + "\r\n\r\n" + form);
        const std::string cookie = reply.Header("BMSet-Cookie");
        // Drops the first ten characters, the length of "sessionid=", and stops at the first
        // semicolon. In "sessionid=abc; Path=/" that is at 13, so 13 - 10 = 3 characters remain,
        // "abc". Get wraps the value in its own cookie header again.
        session = cookie.substr(10, cookie.find(';') - 10);
        ASSERT_FALSE(session.empty());
    }
    // One request on its own connection; everything until the server closes.
    SRawReply Raw(const std::string& request) {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server->Port()));
        socket.sendBytes(request.data(), int(request.size()));
        std::string all;
        char buffer[65536];
        // Ends when the server closes, so each request has to ask for "Connection: close"; on a
        // connection kept open the loop would go on waiting for more.
        for (int n; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
        SRawReply reply;
        const size_t end = all.find("\r\n\r\n");
        // Keeps the line break after the last header, which Header needs to find the end of that
        // value. A reply without a blank line goes wholly into head and leaves the body empty.
        reply.head = all.substr(0, end == std::string::npos ? all.size() : end + 2);
        if (end != std::string::npos) reply.body = all.substr(end + 4);
        // The status code follows "HTTP/1.1 ", which is nine characters, and atoi stops at the
        // space behind the digits. A reply too short to hold a code keeps status 0.
        if (all.size() > 12) reply.status = std::atoi(all.c_str() + 9);
        return reply;
    }
    SRawReply Get(const std::string& uri, const std::string& extra = {}) {
        return Raw("GET " + uri + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: sessionid=\"" + session +
                   "\"\r\n" + extra + "\r\n");
    }
    static std::string FileBytes(const std::string& name) {
        std::ifstream in(std::filesystem::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::string StudyUri(int part) const {
        return "/cases/kesto.jsp?f=" + server->StudyUid() + "&bAuto=true&bThumb=true" +
               (part ? "&nPartMode=" + std::to_string(part) : std::string());
    }
    static void Parse(CGwSink& sink, const std::string& reply) {
        CStudyStreamReader reader(sink);
        const Bytes bytes(reply.begin(), reply.end());
        // Small and uneven pieces break the reply at arbitrary points, inside headers as well as
        // object data, so what the reader carries from one write to the next is tested too.
        EXPECT_TRUE(WriteInChunks(reader, bytes, {1, 7, 4093, 65536}));
        EXPECT_TRUE(reader.End());
    }

    std::unique_ptr<CFixtureServer> server;
    std::string session;
};

TEST_F(FixtureRepliesTest, StudyInOnePartOrTwoCarriesEveryObjectOnceWithThumbnails) {
    const auto objects = server->Objects();
    ASSERT_FALSE(objects.empty());
    // Whole study: old-style thumbnail section, then every object.
    const SRawReply whole = Get(StudyUri(0));
    ASSERT_EQ(whole.status, 200);
    ASSERT_FALSE(whole.body.empty());
    // The first byte tells the thumbnail style, 'T' here and 't' in the first of two parts. Both
    // must parse to equal thumbnails, so the styles may differ only in how they are written.
    EXPECT_EQ(whole.body[0], 'T');
    CGwSink wholeSink;
    Parse(wholeSink, whole.body);
    EXPECT_EQ(wholeSink.onePart, 1);
    ASSERT_EQ(wholeSink.pieces.size(), objects.size());
    for (const auto& piece : wholeSink.pieces)
        EXPECT_TRUE(std::string(piece.data.begin(), piece.data.end()) == FileBytes(piece.name)) << piece.name;
    EXPECT_GT(wholeSink.thumbnails.size(), 60u);
    EXPECT_EQ(wholeSink.thumbnailCount, int(wholeSink.thumbnails.size()));
    for (const auto& thumbnail : wholeSink.thumbnails) {
        WaveletDecoder decoder(thumbnail.image.data(), thumbnail.image.size());
        ASSERT_TRUE(decoder.IsValid()) << thumbnail.cacheKey;
        EXPECT_EQ(decoder.Header().width, 128);
        EXPECT_EQ(decoder.Header().height, 128);
    }

    // Two parts: new-style thumbnails and some objects, then the rest.
    const SRawReply first = Get(StudyUri(1)), second = Get(StudyUri(2));
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(first.body[0], 't');
    CGwSink firstSink, secondSink;
    Parse(firstSink, first.body);
    Parse(secondSink, second.body);
    EXPECT_EQ(firstSink.onePart, 0);
    EXPECT_EQ(firstSink.thumbnails, wholeSink.thumbnails);
    EXPECT_TRUE(secondSink.thumbnails.empty());
    // A multiset keeps repeats, so an object sent in both parts makes the names differ from the
    // list; a set would hide it.
    std::multiset<std::string> names;
    for (const auto* sink : {&firstSink, &secondSink})
        for (const auto& piece : sink->pieces) names.insert(piece.name);
    EXPECT_EQ(names, std::multiset<std::string>(objects.begin(), objects.end()));
    EXPECT_FALSE(firstSink.pieces.empty());
    EXPECT_GT(secondSink.pieces.size(), firstSink.pieces.size());
    EXPECT_EQ(server->Count(EFixtureKind::Study), 3u);

    // Another study, or none, is not there.
    EXPECT_EQ(Get("/cases/kesto.jsp?f=1.2.3&nPartMode=1").status, 404);
    EXPECT_EQ(Get("/cases/kesto.jsp").status, 404);
}

TEST(FixtureRepliesOnePart, WithoutTwoPartsTheFirstPartIsTheWholeStudy) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    options.twoParts = false;
    options.requireSession = false;
    CFixtureServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    auto whole = server.StudyReply(0);
    ASSERT_TRUE(whole);
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server.Port()));
    const std::string request = "GET /cases/kesto.jsp?f=" + server.StudyUid() +
                                "&nPartMode=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    socket.sendBytes(request.data(), int(request.size()));
    std::string all;
    char buffer[65536];
    for (int n; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;) all.append(buffer, size_t(n));
    // Checked first because npos + 4 wraps round to 3, and substr would then quietly compare from
    // the fourth byte of the reply.
    ASSERT_NE(all.find("\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(all.substr(all.find("\r\n\r\n") + 4) == *whole);
}

// Every sample frame, coded as "GW10", decodes to exactly the stored pixels.
TEST_F(FixtureRepliesTest, WaveletFramesDecodeToTheStoredPixels) {
    for (const std::string name : {"DICOM/CT/CT0001", "DICOM/MR/MR0003", "DICOM/CR/CR0002", "DICOM/MG/MG0004"}) {
        const SRawReply raw = Get("/cases/frame.jsp?f=" + name + "_0.raw");
        const SRawReply coded = Get("/cases/frame.jsp?f=" + name + "_0.gw");
        ASSERT_EQ(raw.status, 200) << name;
        ASSERT_EQ(coded.status, 200) << name;
        const auto* stream = reinterpret_cast<const uint8_t*>(coded.body.data());
        WaveletDecoder decoder(stream, coded.body.size());
        ASSERT_TRUE(decoder.IsValid()) << name;
        // The mismatch call below is given no end for the raw body, so it would read past it if
        // the decoder gave more bytes. Equal sizes have to be certain before it runs.
        ASSERT_EQ(decoder.OutputSize(), raw.body.size()) << name;
        std::vector<uint8_t> pixels(decoder.OutputSize());
        EXPECT_EQ(decoder.Decode(pixels.data(), pixels.size()), kWaveletComplete) << name;
        const auto diff = std::mismatch(pixels.begin(), pixels.end(), raw.body.begin(),
                                        [](uint8_t a, char b) { return a == uint8_t(b); });
        // The message reads through both iterators, which point past the end when everything
        // matches. That is harmless because the streamed text is evaluated only when the check
        // fails.
        EXPECT_TRUE(diff.first == pixels.end()) << name << " differs at " << (diff.first - pixels.begin()) << ": "
                                                << int(*diff.first) << " for " << int(uint8_t(*diff.second));
        // Exact decoding alone would also pass for a coding that saves nothing, so the size is
        // checked as well.
        EXPECT_LT(coded.body.size(), raw.body.size()) << name;
    }
    // Only the .gw requests count here, one for each of the four names. The number is taken before
    // the two requests below that are refused.
    EXPECT_EQ(server->Count(EFixtureKind::Wavelet), 4u);
    EXPECT_EQ(Get("/cases/frame.jsp?f=DICOM/CT/CT0001_9.gw").status, 404);
    EXPECT_EQ(Get("/cases/frame.jsp?f=DICOM/SR/SR0001_0.gw").status, 404);
}

TEST_F(FixtureRepliesTest, RedirectsGoToTheSecondHostOrLoop) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    // A second loopback address gives the redirect a different host while both servers run on one
    // machine.
    options.host = "127.0.0.2";
    options.requireSession = false;
    CFixtureServer second(options);
    std::string error;
    ASSERT_TRUE(second.Start(error)) << error;

    server->RedirectTo(second.BaseUrl(), 1);
    const std::string uri = "/cache/DICOM/CT/CT0002";
    // Raw does not follow redirects, so the 302 is seen as it was sent. Only its Location is
    // checked; the second server is never asked for the file.
    SRawReply moved = Get(uri);
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.Header("Location"), second.BaseUrl() + uri);
    EXPECT_EQ(Get(uri).status, 200);  // one redirect only
    EXPECT_EQ(server->Count(EFixtureKind::Redirected), 1u);

    // The target is the server's own address with path and query kept, so a client that follows it
    // meets the same reply again. It is switched off by hand, unlike the counted redirect above,
    // which ends after one.
    server->RedirectLoop(true);
    moved = Get(StudyUri(1));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.Header("Location"), server->BaseUrl() + StudyUri(1));
    server->RedirectLoop(false);
}

TEST_F(FixtureRepliesTest, BrokenRepliesOnRequest) {
    const std::string uri = "/cache/DICOM/CT/CT0003";
    const std::string file = FileBytes("DICOM/CT/CT0003");

    // The header still states the true file size while the body runs 100 bytes past it. The switch
    // is set back to 0 so that the next checks see their own fault alone.
    server->OverlongReplies(100);
    SRawReply reply = Get(uri);
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(file.size()));
    EXPECT_EQ(reply.body.size(), file.size() + 100);
    server->OverlongReplies(0);

    server->CutReplies(10);
    reply = Get(uri);
    EXPECT_EQ(reply.body.size(), file.size() - 10);
    server->CutReplies(0);

    server->Trickle(4096, 10);
    reply = Get(uri);
    EXPECT_TRUE(reply.body == file);
    server->Trickle(0, 0);

    server->HeaderlessNext(1);
    reply = Get(uri);
    // A status line and no headers: the blank line is found at offset 15, so head keeps 17 bytes,
    // the line with its line break.
    EXPECT_EQ(reply.head, "HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(server->Count(EFixtureKind::Headerless), 1u);
    EXPECT_TRUE(Get(uri).body == file);  // once only

    // Uploads keep their body; without a session they meet the session keyword.
    const std::string body = "a=1&b=2";
    reply = Raw("POST /cases/putviewerinfo.jsp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: sessionid=\"" +
                session + "\"\r\nContent-Length: 7\r\n\r\n" + body);
    EXPECT_EQ(reply.body, "OK");
    EXPECT_EQ(server->LastUpload(), body);
    reply = Raw("POST /cases/putviewerinfo.jsp HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(reply.Header("BMAuthentication"), "signedoff");
    // The refused upload carried "x", so finding the first body here shows that nothing of the
    // second was kept. The count still rises to 2, because it takes in refused uploads as well.
    EXPECT_EQ(server->LastUpload(), body);
    EXPECT_EQ(server->Count(EFixtureKind::Upload), 2u);
}

}  // namespace
