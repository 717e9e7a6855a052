// Web views on an Xvfb server of the test program's own, against a small
// page server on 127.0.0.1 that keeps what each request carried: the
// session cookie goes to the archive's origin alone, pages load and fail as
// the engine says, navigation away from the origin is refused, and page
// functions answer with their arguments passed as values.

#include "platform/web/WebViews.h"

#include <Poco/Net/ServerSocket.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/platform/web/PageServer.h"
#include "tests/platform/x11/XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using qvtest::CEvents;
using qvtest::CPageServer;

class WebViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qvtest::CXvfbServer::Get().Ok()) << qvtest::CXvfbServer::Get().Error(); }
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(web::WebViewsAvailable(&why)) << why;
    }
    CPageServer m_pages;
};

TEST(WebOriginTest, AnAddressGivesSchemeHostAndPortInLowerCase) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://127.0.0.1:8080/cd/empty.html", "http://127.0.0.1:8080"},
        {"HTTPS://Archive.Example/x?y=1", "https://archive.example:443"},
        {"http://archive.example", "http://archive.example:80"},
        {"http://user:secret@archive.example:81/", "http://archive.example:81"},
        {"http://[::1]:8080/a", "http://[::1]:8080"},
        {"http://archive.example:80x/", ""},
        {"about:blank", ""},
        {"/cd/empty.html", ""},
        {"http:///nohost", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(web::OriginOf(c.url), c.origin) << c.url;
}

TEST_F(WebViewsTest, TheSessionCookieGoesToTheArchivesOriginAloneAndThePageLoads) {
    const std::string origin = m_pages.Origin();
    ASSERT_TRUE(web::SetSessionCookie(origin, "sessionid", "S123"));
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = origin;
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(web::NavigateWebView(view, origin + "/cd/empty.html"));
    web::SWebEvent loaded;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    EXPECT_EQ(loaded.url, origin + "/cd/empty.html");
    EXPECT_EQ(loaded.view, view);
    EXPECT_EQ(m_pages.CookieOf("/cd/empty.html"), "sessionid=S123");
    EXPECT_EQ(web::WebViewAddress(view), origin + "/cd/empty.html");

    // The same server under another name is another origin: no cookie there,
    // and this view refuses to go.
    const std::string other = "http://localhost:" + origin.substr(origin.rfind(':') + 1);
    EXPECT_FALSE(web::NavigateWebView(view, other + "/elsewhere.html"));
    web::SWebEvent refused;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Refused, refused, from));
    EXPECT_EQ(refused.url, other + "/elsewhere.html");
    CEvents otherEvents;
    web::SWebViewSetup otherSetup;
    otherSetup.origin = other;
    otherSetup.onEvent = otherEvents.Sink();
    const web::WebViewId second = web::CreateHiddenWebView(otherSetup);
    ASSERT_TRUE(web::NavigateWebView(second, other + "/elsewhere.html"));
    size_t otherFrom = 0;
    ASSERT_TRUE(otherEvents.WaitFor(web::EWebEvent::Loaded, loaded, otherFrom));
    EXPECT_EQ(m_pages.CookieOf("/elsewhere.html"), "") << "the session stays with its archive";
    web::DestroyWebView(second);
    web::DestroyWebView(view);
    EXPECT_EQ(web::WebViewAddress(view), "") << "a destroyed view is gone";
}

TEST_F(WebViewsTest, APageThatCannotBeReachedIsToldAsFailed) {
    // A port nobody listens on: take one from a socket closed at once.
    std::string dead;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        dead = "http://127.0.0.1:" + std::to_string(socket.address().port());
    }
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = dead;
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::NavigateWebView(view, dead + "/cd/empty.html"));
    web::SWebEvent failed;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Failed, failed, from));
    EXPECT_EQ(failed.url, dead + "/cd/empty.html");
    EXPECT_FALSE(failed.error.empty());
    web::DestroyWebView(view);
}

TEST_F(WebViewsTest, PageFunctionsAnswerWithTheirArgumentsAsValues) {
    const std::string origin = m_pages.Origin();
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = origin;
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::NavigateWebView(view, origin + "/report.html"));
    web::SWebEvent loaded;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    // A quote, a backslash and script text stay text.
    EXPECT_EQ(web::CallPageFunction(view, "join", {"a'b\"c\\", "');alert(1);('"}),
              std::optional<std::string>("a'b\"c\\|');alert(1);('"));
    EXPECT_EQ(web::CallPageFunction(view, "count", {}), std::optional<std::string>("7"));
    EXPECT_EQ(web::CallPageFunction(view, "fails", {}), std::nullopt) << "a throwing function gives nothing";
    EXPECT_EQ(web::CallPageFunction(view, "missing", {}), std::nullopt);
    EXPECT_EQ(web::CallPageFunction(view, "alert('x')", {}), std::nullopt) << "a name is a name, not script";
    web::DestroyWebView(view);
    EXPECT_EQ(web::CallPageFunction(view, "count", {}), std::nullopt) << "a destroyed view answers nothing";
}

TEST_F(WebViewsTest, PageAnswersKeepTheirTypeAndArgumentsTheirs) {
    const std::string origin = m_pages.Origin();
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = origin;
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::NavigateWebView(view, origin + "/report.html"));
    web::SWebEvent event;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Committed, event, from));
    EXPECT_EQ(event.url, origin + "/report.html");
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, event, from));
    using web::SPageValue;
    const struct {
        const char* function;
        std::vector<web::SPageArgument> arguments;
        SPageValue answer;
    } cases[] = {
        {"join", {"a'b", "');x('"}, SPageValue::Text("a'b|');x('")},
        {"count", {}, SPageValue::Int(7)},
        {"flag", {1}, SPageValue::Bool(true)},
        {"flag", {"1"}, SPageValue::Bool(false)},
        {"typeOf", {12}, SPageValue::Text("number")},
        {"typeOf", {"12"}, SPageValue::Text("string")},
        {"half", {}, SPageValue::Other()},
        {"huge", {}, SPageValue::Other()},
        {"object", {}, SPageValue::Other()},
        {"nothing", {}, SPageValue::Other()},
        {"fails", {}, SPageValue()},
        {"missing", {}, SPageValue()},
        // A name that is no plain script name is only ever a property's
        // name: never script of its own.
        {"count;count", {}, SPageValue()},
        {"count ", {}, SPageValue()},
        {"7count", {}, SPageValue()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::CallPageFunctionValue(view, c.function, c.arguments), c.answer) << c.function;

    // The zoom scales the page: at 2 the page area holds half as many of
    // the page's pixels.
    ASSERT_TRUE(web::SetWebViewSize(view, 400, 300));
    EXPECT_EQ(web::CallPageFunctionValue(view, "innerWidth_", {}), SPageValue::Int(400));
    ASSERT_TRUE(web::SetWebViewZoom(view, 2.0));
    EXPECT_EQ(web::CallPageFunctionValue(view, "innerWidth_", {}), SPageValue::Int(200));
    EXPECT_FALSE(web::SetWebViewZoom(view, 0));
    web::DestroyWebView(view);
    EXPECT_EQ(web::CallPageFunctionValue(view, "count", {}), SPageValue());
}

// The calls of window.external that reached the viewer, waited for.
class CExternalCalls {
public:
    // Answers each call as `answer` says (nothing: no answer, "!": fail).
    std::function<void(web::SExternalCall, std::shared_ptr<web::CExternalReply>)> Sink() {
        return [this](web::SExternalCall call, std::shared_ptr<web::CExternalReply> reply) {
            if (call.name == "settled") {
                std::lock_guard<std::mutex> lock(m_lock);
                std::string outcome;
                for (const auto& argument : call.arguments) outcome += argument.text + ";";
                m_settled.push_back(outcome);
                m_changed.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_calls.push_back(call);
            }
            if (call.name == "fail")
                reply->Fail("refused by the viewer");
            else if (call.name == "getViewerVersion")
                reply->Answer("7.1.2");
            // any other: the reply goes unanswered, which answers undefined
        };
    }
    std::string NextSettled() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, 60s, [&] { return m_next < m_settled.size(); })) return "<none>";
        return m_settled[m_next++];
    }
    std::vector<web::SExternalCall> Calls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_settled;
    size_t m_next = 0;
    std::vector<web::SExternalCall> m_calls;
};

TEST_F(WebViewsTest, WindowExternalReachesTheViewerFromTheArchivesPagesAlone) {
    const std::string origin = m_pages.Origin();
    CEvents events;
    CExternalCalls calls;
    web::SWebViewSetup setup;
    setup.origin = origin;
    setup.onEvent = events.Sink();
    setup.onExternalCall = calls.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::NavigateWebView(view, origin + "/report.html"));
    web::SWebEvent loaded;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    using web::SPageValue;
    EXPECT_EQ(web::CallPageFunctionValue(view, "hasExternal", {}), SPageValue::Bool(true));

    // A text answer is the promise's value; a refusal its error; no answer
    // undefined.
    EXPECT_EQ(web::CallPageFunction(view, "callExternal", {"getViewerVersion"}), std::optional<std::string>("called"));
    EXPECT_EQ(calls.NextSettled(), "ok;7.1.2;");
    EXPECT_EQ(web::CallPageFunction(view, "callExternal", {"fail"}), std::optional<std::string>("called"));
    EXPECT_EQ(calls.NextSettled(), "error;refused by the viewer;");
    EXPECT_EQ(web::CallPageFunctionValue(view, "callExternal", {"sc_command", "masterfrm"}),
              SPageValue::Text("called"));
    EXPECT_EQ(calls.NextSettled(), "ok;<undefined>;");
    // A post that does not come through our script is refused before the
    // viewer hears of it.
    EXPECT_EQ(web::CallPageFunction(view, "forge", {}), std::optional<std::string>("posted"));
    EXPECT_EQ(calls.NextSettled(), "error;not allowed;");

    const auto seen = calls.Calls();
    ASSERT_EQ(seen.size(), 3u) << "the forged call never reaches the viewer";
    EXPECT_EQ(seen[0].name, "getViewerVersion");
    EXPECT_EQ(seen[2].name, "sc_command");
    ASSERT_EQ(seen[2].arguments.size(), 2u) << "the page's two arguments, the second undefined";
    EXPECT_EQ(seen[2].arguments[0], SPageValue::Text("masterfrm"));
    EXPECT_EQ(seen[2].arguments[1], SPageValue::Other());
    web::DestroyWebView(view);

    // A view whose holder takes no calls gives its pages no window.external.
    web::SWebViewSetup plain;
    plain.origin = origin;
    plain.onEvent = events.Sink();
    const web::WebViewId other = web::CreateHiddenWebView(plain);
    ASSERT_TRUE(web::NavigateWebView(other, origin + "/plain.html"));
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    EXPECT_EQ(web::CallPageFunctionValue(other, "hasExternal", {}), SPageValue::Bool(false));
    web::DestroyWebView(other);
}

TEST_F(WebViewsTest, AnEmptyPageShowsInTheGivenColour) {
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = m_pages.Origin();
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::SetWebViewSize(view, 120, 80));
    ASSERT_TRUE(web::NavigateWebView(view, "about:blank"));
    web::SWebEvent loaded;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    ASSERT_TRUE(web::ColourBlankPage(view, "#336699"));
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{60, 40}, std::pair{118, 78}})
        EXPECT_EQ(web::WebViewPixel(view, x, y), std::optional<uint32_t>(0x336699)) << x << "," << y;
    EXPECT_FALSE(web::ColourBlankPage(view, "red")) << "only #RRGGBB";
    web::DestroyWebView(view);
}

// A listening socket of the viewer's, open while the engine starts its
// processes, closes for good when the viewer closes it: the engine's
// processes do not keep it (a closed port that still took connections would
// hold every client until its time-out).
TEST_F(WebViewsTest, TheEnginesProcessesKeepNoSocketOfTheViewer) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);  // no close-on-exec, as libraries make them
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string origin = m_pages.Origin();
    CEvents events;
    web::SWebViewSetup setup;
    setup.origin = origin;
    setup.onEvent = events.Sink();
    const web::WebViewId view = web::CreateHiddenWebView(setup);
    ASSERT_TRUE(web::NavigateWebView(view, origin + "/sockets.html"));
    web::SWebEvent loaded;
    size_t from = 0;
    ASSERT_TRUE(events.WaitFor(web::EWebEvent::Loaded, loaded, from));
    ::close(listening);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(client);
    EXPECT_NE(connected, 0) << "a process of the engine still listens on the viewer's closed port";
    EXPECT_EQ(error, ECONNREFUSED);
    web::DestroyWebView(view);
}

}  // namespace
