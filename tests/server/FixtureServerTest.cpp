#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include "platform/net/NetSession.h"
#include "documents/LaunchText.h"
#include "tools/FixtureServer.h"

namespace {

struct SReply {
    int status = 0;
    std::string body;
    std::unique_ptr<CNetRequest> request;
    std::string Header(const std::string& name) const { return request ? request->Header(name) : std::string(); }
};

class FixtureServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        server = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        target = {"http", "127.0.0.1", server->Port()};
    }
    SReply Send(const std::string& verb, const std::string& path, const std::string& headers = {},
                const std::string& body = {}) {
        SReply reply;
        reply.request = net.Open(target, verb, path);
        reply.request->AddHeaderBlock(headers);
        if (reply.request->Send(body.data(), body.size()) != ENetError::None) return reply;
        reply.status = reply.request->Status();
        reply.request->ReadAll(reply.body);
        return reply;
    }
    std::string SignIn(const std::string& password = "secret") {
        SReply reply = Send("POST", "/main/login.jsp", "Content-type: application/x-www-form-urlencoded\r\n",
                            "reg_user=reader&reg_passwd=" + password);
        const std::string cookie = reply.Header("BMSet-Cookie");
        if (cookie.compare(0, 10, "sessionid=") != 0) return {};
        return cookie.substr(10, cookie.find(';') - 10);
    }
    static std::string Cookie(const std::string& id) { return "Cookie: viewerclient=\"c\";sessionid=\"" + id + "\"\r\n"; }
    static std::string FileBytes(const std::string& name) {
        std::ifstream in(std::filesystem::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::unique_ptr<CFixtureServer> server;
    CNetSession net;
    SNetTarget target;
};

TEST(FixtureServerStart, StartsQuicklyWithNothingReadBeforeAsked) {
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
    EXPECT_EQ(server->SessionCount(), 1u);
    EXPECT_EQ(server->Count(EFixtureKind::SignIn), 2u);

    SReply refused = Send("POST", "/main/login.jsp", {}, "reg_user=reader&reg_passwd=nope");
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

TEST_F(FixtureServerTest, ExpiredSessionMeetsTheSessionKeyword) {
    const std::string id = SignIn();
    const std::string name = server->Objects().front();
    server->ExpireSessions();
    SReply reply = Send("GET", "/cache/" + name, Cookie(id));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("BMAuthentication"), "timeout");
    EXPECT_TRUE(reply.body.empty());

    server->SetNoRights(true);
    EXPECT_EQ(Send("GET", "/cache/" + name, Cookie(SignIn())).Header("BMAuthentication"), "norights");
}

TEST(FixtureServerSessions, SessionEndsAfterItsRequestBudget) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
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
    for (int i = 0; i < 3; ++i) {
        auto request = net.Open(target, "HEAD", "/cases/checkprefetch.jsp");
        request->AddHeader("Cookie", "sessionid=\"" + id + "\"");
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
    // The frame is the file's last bytes (pixel data ends an uncompressed file).
    const std::string file = FileBytes("DICOM/CT/CT0001");
    EXPECT_EQ(file.substr(file.size() - whole.body.size()), whole.body);

    struct SCase {
        std::string range;
        int status;
        std::string contentRange;
        size_t first, length;
    };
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
        EXPECT_EQ(reply.Header("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(reply.body, whole.body.substr(c.first, c.length)) << c.range;
    }
    for (const char* bad : {"/cases/frame.jsp?f=DICOM%2FCT%2FCT0001_1.raw", "/cases/frame.jsp?f=DICOM%2FCT%2FCT0001.raw",
                            "/cases/frame.jsp?f=nothing_0.raw", "/cases/frame.jsp?f=%zz", "/cases/frame.jsp?f="})
        EXPECT_GE(Send("GET", bad, Cookie(id)).status, 400) << bad;
    EXPECT_GT(server->Count(EFixtureKind::Frame), 10u);
}

TEST_F(FixtureServerTest, FailsTheNextRequestsWithTheGivenStatus) {
    server->FailNext(503, 2);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 503);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 503);
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp").status, 200);
    EXPECT_EQ(server->Count(EFixtureKind::Failed), 2u);
    EXPECT_EQ(server->Count(EFixtureKind::Connect), 1u);
}

TEST_F(FixtureServerTest, UnreadRequestBodiesDoNotSpillIntoTheNextRequest) {
    // The connect probe carries a body it does not need; the next request on
    // the same kept-alive connection must still be understood.
    EXPECT_EQ(Send("HEAD", "/cases/checkprefetch.jsp", {}, "ViewSessionID=v1").status, 200);
    EXPECT_FALSE(SignIn().empty());
    EXPECT_EQ(Send("GET", "/nothing", {}, std::string(200000, 'x')).status, 404);
    EXPECT_FALSE(SignIn().empty());
    EXPECT_EQ(server->Count(EFixtureKind::Unknown), 1u);
    EXPECT_EQ(server->Count(EFixtureKind::SignIn), 2u);
}

TEST_F(FixtureServerTest, OddRequestsAreAnsweredOrDroppedAndTheServerGoesOn) {
    const std::string id = SignIn();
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
        socket.setReceiveTimeout(Poco::Timespan(5, 0));
        socket.sendBytes(text.data(), int(text.size()));
        socket.shutdownSend();
        char buffer[4096];
        try {
            while (socket.receiveBytes(buffer, sizeof buffer) > 0) {
            }
        } catch (const Poco::Exception&) {
            // A reset is a fair answer to garbage.
        }
    }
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
    EXPECT_EQ(Send("GET", "/cache/" + server->Objects().front(), Cookie(launch.Value("SessionID"))).status, 200);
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
