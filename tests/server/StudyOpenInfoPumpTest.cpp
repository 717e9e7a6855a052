// The studyopeninfo pump against the fixture archive server: the element it
// posts for a reply, for a failure and for a lost session.

#include <gtest/gtest.h>

#include "server/StudyOpenInfoPump.h"
#include "tests/server/IfaceTestSupport.h"

namespace {

// Stores each posted element as text beside its transaction. The lock is there because a post can
// arrive while the test's own thread is waiting or reading.
class CStudyOpenInfoSinkDouble : public IStudyOpenInfoSink {
public:
    void PostStudyOpenInfo(std::unique_ptr<SIPCTagDataSubItem> element, std::string transaction) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            posted.emplace_back(element->ToString(), transaction);
        }
        // Signalled only after the entry is stored and the lock released, so a test woken by the
        // count finds the element in Posted().
        count.Add();
    }
    // Returns a copy made under the lock, which the test can go through while further posts come
    // in.
    std::vector<std::pair<std::string, std::string>> Posted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return posted;
    }
    CSignalCount count;

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> posted;
};

// Tells when it left the pump list.
class CObservedPump : public CStudyOpenInfoPump {
public:
    using CStudyOpenInfoPump::CStudyOpenInfoPump;
    // The base class finishes first and the signal comes last: whoever waits on "left" sees the
    // pump after its own DonePumping has run.
    void DonePumping() override {
        CStudyOpenInfoPump::DonePumping();
        left.Add();
    }
    // Also signalled for a reply that posts nothing, where waiting on the sink's count would only
    // time out.
    CSignalCount left;
};

class StudyOpenInfoPumpTest : public IfaceServerTest {
protected:
    // "T-17" is the transaction the tests expect back beside the posted element.
    CRefPtr<CObservedPump> Pump(const std::string& path = "/iface/studyopeninfo.jsp?SYUI=1") {
        return CRefPtr<CObservedPump>(
            new CObservedPump(list, connection, *cache, sink, 3, path, "T-17", fixture->BaseUrl()));
    }
    CStudyOpenInfoSinkDouble sink;
};

TEST_F(StudyOpenInfoPumpTest, PostsTheStudiesOfTheReply) {
    auto pump = Pump();
    EXPECT_EQ(pump->GetKinds(), 0x101);
    EXPECT_EQ(pump->GetPriority(), 450);
    // The key is the server's base address followed by the path with its query.
    EXPECT_EQ(pump->Key(), fixture->BaseUrl() + "/iface/studyopeninfo.jsp?SYUI=1");
    pump->Start();
    ASSERT_TRUE(pump->left.WaitFor(1));
    // With the schedulers stopped before the sink is read, a second post would already show in the
    // size check.
    host.StopSchedulers();
    const auto posted = sink.Posted();
    ASSERT_EQ(posted.size(), 1u);
    const std::string uid = fixture->StudyUid();
    EXPECT_EQ(posted[0].first, "<studyopeninfo success=\"1\"><study><SYUI>" + uid + "</SYUI><mainstudy>" + uid +
                                   "</mainstudy><PANM>QV^Sample</PANM><ACCN>QVS0001</ACCN></study></studyopeninfo>");
    EXPECT_EQ(posted[0].second, "T-17");
    EXPECT_EQ(fixture->LastIfaceQuery(), "SYUI=1");
}

// Replies as the server might send them: only "result" with "content" is
// told; a failed transfer posts the failure element.
TEST_F(StudyOpenInfoPumpTest, RepliesAndFailures) {
    struct SCase {
        const char* name;
        std::function<void(CFixtureServer&)> arrange;
        // Elements expected in order; an empty list means the pump must end without posting.
        std::vector<std::string> posted;
    };
    const SCase cases[] = {
        {"no studies", [](CFixtureServer& f) { f.SetIfaceReply("<result><content/></result>", 1); },
         {"<studyopeninfo success=\"1\"/>"}},
        {"other root", [](CFixtureServer& f) { f.SetIfaceReply("<error><content/></error>", 1); }, {}},
        {"not xml", [](CFixtureServer& f) { f.SetIfaceReply("ERROR: busy", 1); }, {}},
        {"server error", [](CFixtureServer& f) { f.FailNext(500, 1000); },
         {"<studyopeninfo message=\"Server error!\" success=\"0\"/>"}},
        {"no rights", [](CFixtureServer& f) { f.SetNoRights(true); },
         {"<studyopeninfo message=\"Server error!\" success=\"0\"/>"}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case has its own sink and host, because stopping a host's schedulers ends its use
        // for the next case. The pump is declared after both and so lets go of its reference
        // before they are destroyed.
        CStudyOpenInfoSinkDouble caseSink;
        CTransferHostDouble caseHost;
        connection.SetTransferHost(&caseHost);
        test.arrange(*fixture);
        CRefPtr<CObservedPump> pump(
            new CObservedPump(list, connection, *cache, caseSink, 3, "/iface/studyopeninfo.jsp", "", fixture->BaseUrl()));
        pump->Start();
        ASSERT_TRUE(pump->left.WaitFor(1));
        caseHost.StopSchedulers();
        std::vector<std::string> posted;
        for (const auto& entry : caseSink.Posted()) posted.push_back(entry.first);
        EXPECT_EQ(posted, test.posted);
        // Holds for the silent cases too: a pump that posted nothing is still done.
        EXPECT_TRUE(pump->Done());
        // The fixture is shared by all cases, so refused rights and leftover failures are cleared
        // before the next one.
        fixture->SetNoRights(false);
        fixture->FailNext(0, 0);
        // The connection was given the address of caseHost, which dies at the end of this pass, so
        // it is pointed back at the lasting host first.
        connection.SetTransferHost(&host);
    }
}

TEST_F(StudyOpenInfoPumpTest, LostSessionSignsInAgainBeforeAnythingIsPosted) {
    fixture->ExpireSessions();
    // One queued answer lets the new sign-in succeed.
    app.loginAnswers.push_back(Answer());
    auto pump = Pump();
    pump->Start();
    ASSERT_TRUE(sink.count.WaitFor(1));
    host.StopSchedulers();
    const auto posted = sink.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].first.find("success=\"1\"><study>"), std::string::npos);
    EXPECT_EQ(fixture->Count(EFixtureKind::SignIn), 2u);
    // The request that met the expired session, and its repeat after the sign-in.
    EXPECT_EQ(fixture->Count(EFixtureKind::Iface), 2u);
}

TEST_F(StudyOpenInfoPumpTest, CancelledSignInPostsTheFailure) {
    fixture->ExpireSessions();  // no answer: the dialog is cancelled
    // The test keeps no reference to this pump, so it waits on the sink instead of "left".
    Pump()->Start();
    ASSERT_TRUE(sink.count.WaitFor(1));
    host.StopSchedulers();
    EXPECT_EQ(app.dialogs.size(), 2u);  // the new sign-in ran and was cancelled
    const auto posted = sink.Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, "<studyopeninfo message=\"Server error!\" success=\"0\"/>");
    // The failure element carries the transaction as a successful one does.
    EXPECT_EQ(posted[0].second, "T-17");
}

}  // namespace
