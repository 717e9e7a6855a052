// The report pumps over the fixture archive with the real report record:
// the read hands its text (id lines gone) and lock over, the save chooses
// its page and body, and a refused save stays unsent whatever the user
// answers to closing anyway.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "documents/DocumentHost.h"
#include "server/ReportPumps.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

// Stands in for the program's side of the pumps. Each Report call stores its data under the mutex
// and then raises its count, so a test first waits for the count and then takes the mutex to read
// the vector.
class CReportHostDouble final : public IReportPumpHost {
public:
    void ReportSet(SReportSetData data) override {
        {
            std::lock_guard lock(mutex);
            sets.push_back(std::move(data));
        }
        // Counted after the push and outside the lock: a test woken by the count finds the entry
        // in place and does not run into a mutex still held here.
        setCount.Add();
    }
    void ReportRead(SReportReadData data) override {
        {
            std::lock_guard lock(mutex);
            reads.push_back(std::move(data));
        }
        readCount.Add();
    }
    void ReportSent(SReportSentData data) override {
        {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(data));
        }
        sentCount.Add();
    }
    bool AskReport(const std::string& text, const std::string&, EBox box) override {
        std::lock_guard lock(mutex);
        questions.push_back(text);
        // An error box has nothing to agree to, so it gets false even while yes is set; a question
        // gets the value of yes.
        return box != EBox::kError && yes;
    }
    std::string ReportPageContent(CQVReport&) override { return "page=1"; }
    bool IsDictationMode() override { return false; }
    // The ampersand is there to be escaped: the save test expects view%261 in the body, since a
    // bare one would start a new form field.
    std::string ViewSessionId() override { return "view&1"; }
    bool MultipartReports() override { return multipart; }
    void DescribeLockHolder(const std::string& state, int32_t, std::string& user, std::string& age) override {
        // Cuts off the first seven characters and takes the rest as the user. The state must have
        // at least seven, or substr throws std::out_of_range.
        user = state.substr(7);
        age = "for a while";
    }

    std::mutex mutex;
    std::vector<SReportSetData> sets;
    std::vector<SReportReadData> reads;
    std::vector<SReportSentData> sent;
    std::vector<std::string> questions;
    bool yes = false, multipart = false;
    CSignalCount setCount, readCount, sentCount;
};

class ReportPumpsTest : public FixtureSessionTest {
protected:
    void SetUp() override {
        StartFixture();
        const SServerAddress server = connection.Connected();
        identity.scheme = server.scheme;
        identity.host = server.host;
        identity.port = server.port;
        identity.sessionId = connection.SessionId();
        report = CRefPtr<CQVReport>(new CQVReport(nullptr));
        report->SetStudyUids("1.2.3.4", "");
    }
    // The destructor body runs before the members go, so the schedulers are stopped while pumpHost
    // and report, which the pumps use, still exist.
    ~ReportPumpsTest() override { host.StopSchedulers(); }
    void Send(bool interactive, int32_t kind) {
        // The state is put to sending before the pump starts, as the pump moves it on to sent or
        // failed. Set after Start, it could overwrite a result that is already in.
        report->sendState = kReportSending;
        CRefPtr<CSendReportPump> pump(
            new CSendReportPump(list, connection, 1, report, interactive, kind, identity, pumpHost));
        pump->Start();
    }

    SServerIdentity identity;
    CRefPtr<CQVReport> report;
    CReportHostDouble pumpHost;
};

TEST_F(ReportPumpsTest, ReadHandsOverTheTextWithoutIdLinesAndTheLock) {
    fixture->SetReportRecord("study=1.2.3.4\r\nstate=50\r\nint0_text=a%0Ainternal_id001+AB%0Ab\r\nint0_typeid=REPORT\r\n");
    const SServerAddress server = connection.Connected();
    // The study uid carries an ampersand and an equals sign on purpose. They must come out as %26
    // and %3d, or the uid would add a parameter x of its own to the address.
    const std::string address = ReportReadAddress(server.scheme, server.host, server.port, "1.2.3.4&x=1", "Lock", "none");
    EXPECT_NE(address.find("study=1.2.3.4%26x%3d1&lock=Lock"), std::string::npos) << address;
    {
        CRefPtr<CReportPump> pump(new CReportPump(list, connection, *cache, 1, report, 1, address, pumpHost));
        pump->Start();
    }
    ASSERT_TRUE(pumpHost.setCount.WaitFor(1));
    ASSERT_TRUE(pumpHost.readCount.WaitFor(1));
    std::lock_guard lock(pumpHost.mutex);
    ASSERT_EQ(pumpHost.sets.size(), 1u);
    const SReportSetData& set = pumpHost.sets[0];
    EXPECT_TRUE(set.hasText);
    // The text sent was three lines, a, the internal_id001 line and b, parted by %0A. The middle
    // line goes together with one break, which leaves a%0Ab; the other fields pass unchanged.
    EXPECT_EQ(set.text, "study=1.2.3.4\r\nstate=50\r\nint0_text=a%0Ab\r\nint0_typeid=REPORT\r\n");
    EXPECT_TRUE(set.hasLock);
    EXPECT_EQ(set.lockState, "locked");
    EXPECT_EQ(set.lockId, "fixture-report-lock");
    ASSERT_EQ(pumpHost.reads.size(), 1u);
    EXPECT_EQ(pumpHost.reads[0].error, -1) << "a completed read";
    EXPECT_EQ(pumpHost.reads[0].requestValue, 1);
}

TEST_F(ReportPumpsTest, SaveChoosesItsPageAndBody) {
    ASSERT_TRUE(report->ParseRecord("state=50\nint0_typeid=REPORT\nint0_text=x\n", false, false));
    report->SetLockState(nullptr, "", 0);
    report->SetLockId("L&1");
    struct SCase {
        const char* name;
        int32_t kind;
        bool multipart, clearText;
        const char* path;
        const char* begins;  // how the body begins
    } cases[] = {
        {"form-encoded save", kSendReport, false, false, "/cases/putrep.jsp", "unlock=false&study=1.2.3.4&state=50&lockid=L%261&"},
        {"multipart save", kSendReport, true, false, "/cases/putrep.jsp", "\r\n--"},
        {"changed flag", kSendClearChanged, true, false, "/cases/clearchangeflag.jsp",
         "unlock=false&cStudy=1.2.3.4&ViewSessionID=view%261&cBMLockID=L%261"},
        // A status change without texts goes form-encoded even with multipart bodies on.
        {"status only", kSendStatus, true, true, "/cases/setStatus.jsp", "unlock=false&study=1.2.3.4&state=50&lockid="},
    };
    // The count is not reset between cases, so each case waits for a total one higher than the
    // case before.
    int sends = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        pumpHost.multipart = c.multipart;
        // Both the plain and the HTML text must be empty for the last row. It changes the shared
        // report for good, so a row that needs texts has to come before it.
        if (c.clearText) report->InterpretationList()[0]->text.clear(), report->InterpretationList()[0]->textHtml.clear();
        Send(false, c.kind);
        ASSERT_TRUE(pumpHost.sentCount.WaitFor(++sends));
        EXPECT_EQ(fixture->LastReportUploadPath(), c.path);
        const std::string body = fixture->LastReportUpload();
        EXPECT_EQ(body.rfind(c.begins, 0), 0u) << body;
        if (c.multipart && c.kind == kSendReport) {
            EXPECT_NE(body.find("name=\"int0_text_html\"; filename=\"observation.htm\""), std::string::npos);
            EXPECT_NE(body.find("name=\"reportformcontent\"\r\nContent-Type: text/plain\r\n\r\npage=1"), std::string::npos);
        }
        // Taken only after the wait: ReportSent needs the same mutex on the worker, so waiting
        // with it held would keep the result from arriving. It is released at the end of each
        // round, before the next send.
        std::lock_guard lock(pumpHost.mutex);
        EXPECT_TRUE(pumpHost.sent.back().success);
        EXPECT_EQ(report->sendState.load(), kReportSent);
        // The worker left the report alone; this thread, as the
        // user-interface thread does, takes the result in.
        if (sends == 1) {
            EXPECT_TRUE(report->InterpretationList()[0]->sopInstanceUid.empty());
        }
        ApplySentReport(pumpHost.sent.back());
    }
    // The uid that was still empty after the first send is there once the results are applied.
    // Only the fixed prefix is compared, since rfind from position 0 tests how a string begins.
    EXPECT_EQ(report->InterpretationList()[0]->sopInstanceUid.rfind("1.2.826.0.1.3680043.10.1.", 0), 0u);
}

TEST_F(ReportPumpsTest, RefusedSaveStaysUnsentWhateverTheAnswer) {
    ASSERT_TRUE(report->ParseRecord("state=50\nint0_typeid=REPORT\nint0_text=x\n", false, false));
    report->SetLockState(nullptr, "", 0);
    fixture->RefuseReportUploads(true);
    // Closing anyway needs both an interactive save and a yes. The third row keeps yes set to show
    // that a save which is not interactive does not turn it into closing.
    struct SCase {
        bool interactive, yes, closeAnyway;
        const char* text;
    } cases[] = {
        {true, true, true, "You have no rights sending reports\nClose study anyway?"},
        {true, false, false, "You have no rights sending reports\nClose study anyway?"},
        {false, true, false, "You have no rights sending report"},
    };
    int sends = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The refusal of the case before left the lock state at norights, so it is emptied again;
        // otherwise the check below could pass on an old value.
        report->SetLockState(nullptr, "", 0);
        pumpHost.yes = c.yes;
        Send(c.interactive, kSendReport);
        ASSERT_TRUE(pumpHost.sentCount.WaitFor(++sends));
        std::lock_guard lock(pumpHost.mutex);
        EXPECT_FALSE(pumpHost.sent.back().success);
        EXPECT_EQ(pumpHost.sent.back().closeAnyway, c.closeAnyway);
        // Nothing reached the archive: the report stays unsent.
        EXPECT_EQ(report->sendState.load(), kReportSendFailed);
        EXPECT_EQ(report->LockState(), "norights");
        ASSERT_FALSE(pumpHost.questions.empty());
        EXPECT_NE(pumpHost.questions.back().find(c.text), std::string::npos) << pumpHost.questions.back();
    }
}

}  // namespace
