// The archive behind a proxy that wants a name and password: the running
// viewer asks the reader once in its sign-in dialog, naming the proxy; a
// pair the proxy refuses is asked for again with the name kept; the right
// pair carries every later request unasked, and the password is in no file
// the viewer wrote. Cancel sends nothing past the proxy, and the reader is
// told instead of left waiting.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/dialogs/LoginDialog.h"
#include "server/ServerConnection.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/server/LoopbackServer.h"

namespace {

using namespace program_test;

// A forwarding proxy: refuses what lacks the wanted Basic pair with 407,
// passes the rest on to the address the request line names.
class CAuthProxy {
public:
    // The wanted header text is built once here and Handle compares it whole, so a request passes
    // only when scheme, name and password all match exactly, letter case included.
    explicit CAuthProxy(const std::string& user, const std::string& password)
        : m_wanted("Basic " + Encode(user + ":" + password)),
          m_server([this](const SSeenRequest& seen, Poco::Net::HTTPServerResponse& response) { Handle(seen, response); }) {}
    uint16_t Port() const { return m_server.Port(); }
    int Refused() const { return m_refused.load(); }
    int Passed() const { return m_passed.load(); }

private:
    // Gives the Base64 text of a "user:password" pair, the form that Basic authentication puts
    // after the scheme word.
    static std::string Encode(const std::string& text) {
        std::ostringstream out;
        Poco::Base64Encoder encoder(out);
        encoder << text;
        // Closing writes the last, partly filled group with its padding; without it the text would
        // end short. The 19 bytes of "reader:proxy-secret" make seven groups, 28 characters, which
        // stays below the length at which Poco's encoder starts a new line by default.
        encoder.close();
        return out.str();
    }
    void Handle(const SSeenRequest& seen, Poco::Net::HTTPServerResponse& response) {
        if (seen.Header("Proxy-Authorization") != m_wanted) {
            ++m_refused;
            response.setStatus(Poco::Net::HTTPResponse::HTTPStatus(407));
            // The challenge names the scheme the client has to answer with, so a 407 goes out with
            // it each time.
            response.set("Proxy-Authenticate", "Basic realm=\"site proxy\"");
            response.setContentLength(0);
            response.send();
            return;
        }
        // Counted before the request is forwarded, so the number tells how many requests got past
        // the password check, whatever the archive then answers.
        ++m_passed;
        const Poco::URI uri(seen.uri);
        Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
        Poco::Net::HTTPRequest out(seen.method, uri.getPathEtc(), Poco::Net::HTTPMessage::HTTP_1_1);
        // Headers that belong to one connection are left out: the "Proxy-" ones end here, so the
        // archive doesn't get the pair, and host and length are set anew below for the second
        // connection.
        for (const auto& [name, value] : seen.headers) {
            if (Poco::icompare(name.substr(0, 6), "Proxy-") == 0 || Poco::icompare(name, "Host") == 0 ||
                Poco::icompare(name, "Content-Length") == 0 || Poco::icompare(name, "Transfer-Encoding") == 0 ||
                Poco::icompare(name, "Connection") == 0)
                continue;
            // Adding instead of setting keeps a header that occurs more than once.
            out.add(name, value);
        }
        out.setHost(uri.getHost(), uri.getPort());
        // A POST states its length even when the body is empty, as 0; a GET without a body states
        // none.
        if (!seen.body.empty() || seen.method == "POST") out.setContentLength(std::streamsize(seen.body.size()));
        session.sendRequest(out) << seen.body;
        Poco::Net::HTTPResponse in;
        std::istream& body = session.receiveResponse(in);
        std::string data;
        // The answer is read to its end first, because its size must be known before the headers
        // go back.
        Poco::StreamCopier::copyToString(body, data);
        response.setStatus(in.getStatus());
        response.setReason(in.getReason());
        // The data is sent on in one piece with a plain length, so the archive's own length and
        // transfer coding no longer describe it and must not be copied.
        for (const auto& [name, value] : in) {
            if (Poco::icompare(name, "Content-Length") == 0 || Poco::icompare(name, "Transfer-Encoding") == 0 ||
                Poco::icompare(name, "Connection") == 0)
                continue;
            response.add(name, value);
        }
        response.setContentLength(std::streamsize(data.size()));
        response.send() << data;
    }

    const std::string m_wanted;
    // Atomic because the server may call Handle on a thread of its own while the test reads the
    // counts.
    std::atomic<int> m_refused{0}, m_passed{0};
    // Declared last on purpose: members are built in this order and destroyed in reverse, so the
    // wanted text and the counters exist for as long as the server can call Handle.
    CLoopbackServer m_server;
};

class ProxyQuestionProgramTest : public ArchiveProgramTest {
public:
    // The variable belongs to the whole process. Clearing it here also covers a test that a failed
    // ASSERT left early, so later tests don't go to a proxy that is gone.
    void TearDown() override {
        unsetenv("http_proxy");
        ArchiveProgramTest::TearDown();
    }
};

// One answer to the sign-in dialog. An empty user types nothing and leaves the name field as it
// opened; the password is typed even when empty.
struct SPair {
    const char* user;
    const char* password;
    const char* button;
};

TEST_F(ProxyQuestionProgramTest, TheProxysQuestionIsAskedOnceForTheRun) {
    // Must outlive the cases, which keep only a pointer to its characters.
    const std::string wrong = "Pr0xy-Wr0ng";
    struct SCase {
        const char* name;
        std::vector<SPair> answers;  // one per dialog shown
        bool loads;
    };
    const SCase cases[] = {
        {"a refused pair is asked again, the right one carries the whole study",
         {{"reader", wrong.c_str(), "Sign on"}, {"", "proxy-secret", "Sign on"}}, true},
        {"Cancel sends nothing on, and the reader is told", {{"reader", "", "Cancel"}}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAuthProxy proxy("reader", "proxy-secret");
        setenv("http_proxy", ("127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
        unsetenv("HTTP_PROXY");
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        CViewerHome caseHome;
        std::vector<std::pair<std::string, std::string>> shown;  // prompt, proxy line
        std::vector<std::string> names;                          // the name field as it opened
        SViewerHooks hooks;
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            auto* dialog = dynamic_cast<CQVDialog*>(&window);
            ASSERT_NE(dialog, nullptr);
            shown.emplace_back(dialog->GetItemText(CLoginDialog::kPromptText),
                               dialog->GetItemText(CLoginDialog::kHostText));
            names.push_back(dialog->GetItemText(CLoginDialog::kUserEdit));
            // Guards the index below. The dialog is already counted in "shown", so the first one
            // takes answers[0] and the second answers[1].
            ASSERT_LE(shown.size(), c.answers.size());
            const SPair& a = c.answers[shown.size() - 1];
            std::vector<std::pair<std::string, std::string>> typed;
            if (*a.user) typed.emplace_back("User name", a.user);
            typed.emplace_back("Password", a.password);
            AnswerDialog(program, window, typed, a.button);
        };
        const SViewerRun run = RunViewer({LaunchFile("proxied.qvs")}, c.loads ? EUntil::Loaded : EUntil::Message, {}, hooks);
        EXPECT_FALSE(run.timedOut);
        // Also the proof that nothing was asked twice without need: two dialogs for the refused
        // pair, one for Cancel.
        ASSERT_EQ(run.dialogs.size(), c.answers.size()) << run.AllMessages();
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(run.dialogs[i], "739 Sign on");
            EXPECT_EQ(shown[i].first, "Proxy authentication required.");
            EXPECT_EQ(shown[i].second, "127.0.0.1:" + std::to_string(proxy.Port())) << "the dialog names the proxy";
        }
        if (c.loads) {
            EXPECT_TRUE(run.loaded) << run.AllMessages();
            EXPECT_GT(run.images, 0u);
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[1], "reader") << "asked again with the name given before";
            EXPECT_GT(proxy.Passed(), 1) << "the later requests went through with the pair";
            EXPECT_FALSE(AnyFileHolds(caseHome.Root(), wrong));
            EXPECT_FALSE(AnyFileHolds(caseHome.Root(), "proxy-secret")) << "a proxy password is kept nowhere";
        } else {
            // Nothing went past the proxy, the viewer said so, and it did
            // not wait on reads that could never come.
            EXPECT_EQ(run.images, 0u);
            // The count covers the whole run, so a single request let through after Cancel would
            // fail here.
            EXPECT_EQ(proxy.Passed(), 0);
            EXPECT_FALSE(run.messages.empty()) << "the failure is told";
            EXPECT_NE(run.AllMessages().find(kProxyRefusedText), std::string::npos) << run.AllMessages();
        }
    }
}

}  // namespace
