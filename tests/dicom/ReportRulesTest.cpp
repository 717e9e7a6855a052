// The report record's rules around its text: the proposed status, approvals
// that survive the viewer's own records, the study check of a local file,
// the change bits and what the report tells the application around it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvStudy.h"
#include "dicom/ForwardingStudyModelServices.h"
#include "dicom/QVReport.h"
#include "dicom/ReportUploadBody.h"

namespace {

// Records what the report tells the application.
class CRecordingHooks : public IReportHooks {
public:
    // Installs itself as the application's hooks for as long as it lives. The tests declare it
    // before the report, so the report is destroyed first and never meets an uninstalled recorder.
    CRecordingHooks() { SetReportHooks(this); }
    // The recorder lives on a test's stack, so the registered pointer has to be taken back here or
    // the next test would find a dangling one.
    ~CRecordingHooks() override { SetReportHooks(nullptr); }
    bool IsPassiveSession() override { return passive; }
    // Compares identity, not content. It answers from the pointer that SetCurrentReportStudy
    // stored, so the report sees the effect of its own earlier call.
    bool IsCurrentReportStudy(const CQVReport& report) override { return current == &report; }
    void SetCurrentReportStudy(CQVReport* report) override {
        current = report;
        // A null report means that no report is current any more; it is logged as "unbound" to
        // tell the two directions apart.
        calls.push_back(report ? "current" : "unbound");
    }
    void BindDictationPlayer(CQVReport& report) override {
        calls.push_back("bind " + std::to_string(report.CurrentInterpretation()));
    }
    // One hook serves both change masks; the flag tells which of them changed, and the log keeps
    // them apart by name.
    void ChangedBitsChanged(CQVReport&, bool sent) override { calls.push_back(sent ? "sent bits" : "saved bits"); }
    void SetEntryStatus(CQVReport&, int32_t number, int index) override {
        calls.push_back("entry " + std::to_string(number) + "=" + std::to_string(index));
    }
    void WriteStatusField(CQVReport&, int value) override { calls.push_back("status field " + std::to_string(value)); }
    void ApplyPageContent(CQVReport& report) override { calls.push_back("page " + report.pageContent); }
    void ForwardInterpretationReply(CQVReport&, std::string_view reply) override {
        calls.push_back("forward " + std::string(reply));
    }
    // Looks for one whole entry at any position. Tests that care about order or about extra calls
    // compare the calls vector itself.
    bool Called(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }
    // True unless a test changes it, so a test that does not touch figures runs as a reading
    // viewer.
    bool SendsFigureTexts() override { return figures; }
    bool passive = false;
    bool figures = true;
    CQVReport* current = nullptr;
    std::vector<std::string> calls;
};

// Stands in for the user at the "load another study" question: it gives one fixed answer and
// counts how often it was asked. It installs and removes itself as the hooks recorder does, so its
// scope decides which reports it answers for.
class CAnsweringHost : public IStudyReportHost {
public:
    explicit CAnsweringHost(bool yes) : m_yes(yes) { SetStudyReportHost(this); }
    ~CAnsweringHost() override { SetStudyReportHost(nullptr); }
    void ShowMessage(const std::string&, const std::string&) override {}
    std::string ApplicationTitle() override { return "t"; }
    void CopyPanelFields(CDcvStudy&) override {}
    void RefreshPanel(CDcvStudy&) override {}
    void StopPlayer(CDcvStudy&, int32_t) override {}
    void ReportChanged(CDcvStudy&) override {}
    void UpdateReportCommandStates() override {}
    bool AskLoadOtherStudy() override {
        ++asked;
        return m_yes;
    }
    int asked = 0;

private:
    bool m_yes;
};

// The line form of the whole record. q and i start at 0 and are dropped afterwards, so each call
// formats from the beginning.
std::string Line(CQVReport& report) {
    int q = 0, i = 0;
    return report.FormatRecord(ERecordForm::kLine, 0, q, i);
}

// ProposeStatus takes the highest of the configured states whose condition holds. The first state
// needs no content, the second needs text or impression, the third a dictation length or a started
// dictation, the fourth key images. The last row meets the first four with 20, 50, 60 and 80 and
// gives 80. The fifth state is 0 in each row, so its condition is not covered here.
TEST(ReportRules, ProposedStatusFollowsContentSettingsAndRights) {
    struct SCase {
        const char* what;
        SProposedReportStates states;
        uint32_t rights;
        const char* text;
        const char* impression;
        int dictationLength;
        int keyImages;
        bool started;
        int expected;
    } cases[] = {
        {"every setting 0", {0, 0, 0, 0, 0}, 0x100, "text", "impr", 5, 1, true, 0},
        {"open only", {20, 0, 0, 0, 0}, 0x100, "", "", 0, 0, false, 20},
        {"text limited to 80 without approval rights", {0, 100, 0, 0, 0}, 0x200, "  text\r\n", "", 0, 0, false, 80},
        {"text with approval rights", {0, 100, 0, 0, 0}, 0x400, "text", "", 0, 0, false, 100},
        {"blank text is no text", {0, 60, 0, 0, 0}, 0x100, " \t\r\n", "", 0, 0, false, 0},
        {"impression counts as text", {0, 60, 0, 0, 0}, 0x100, "", " i ", 0, 0, false, 60},
        {"dictation recorded", {0, 0, 60, 0, 0}, 0x100, "", "", 10, 0, false, 60},
        {"dictation started", {0, 0, 60, 0, 0}, 0x100, "", "", 0, 0, true, 60},
        {"key images", {0, 0, 0, 50, 0}, 0x100, "", "", 0, 2, false, 50},
        {"the highest wins", {20, 50, 60, 80, 0}, 0x100, "t", "", 3, 1, false, 80},
    };
    for (const SCase& c : cases) {
        // A new report for each row, so content and rights of one case cannot raise the status of
        // the next.
        CQVReport report(nullptr);
        report.rights = c.rights;
        report.dictationStarted = c.started ? 1 : 0;
        report.impression = c.impression;
        // With true the interpretation is created when it is missing, so the dereference needs no
        // check.
        CReportInterpretation& item = *report.FindInterpretation(0, true);
        item.text = c.text;
        item.dictationLength = c.dictationLength;
        item.keyImageCount = c.keyImages;
        EXPECT_EQ(report.ProposeStatus(c.states), c.expected) << c.what;
    }
    // An approved interpretation that was not approved here is left out.
    CQVReport report(nullptr);
    report.rights = 0x100;
    CReportInterpretation& item = *report.FindInterpretation(0, true);
    item.text = "text";
    // With this state alone the text no longer counts and the proposal drops to 0.
    item.state = "APPROVED";
    EXPECT_EQ(report.ProposeStatus({0, 60, 0, 0, 0}), 0);
    // A remembered state index marks the approval as given here, so the same text counts again and
    // 60 comes back.
    item.remembered = 2;
    EXPECT_EQ(report.ProposeStatus({0, 60, 0, 0, 0}), 60);
}

// Approvals given here keep one unit (the state index before approval) for
// the report proper and the addenda, are written as approved, and come back
// from the viewer's own record with the same approvals.
TEST(ReportRules, ApprovalsSurviveTheViewersOwnRecordForEveryInterpretation) {
    CRecordingHooks hooks;
    CQVReport report(nullptr);
    report.SetLockState(nullptr, "", 0);
    report.rights = 0x100;
    // Two interpretations in different states, so that the index remembered on approval differs: 0
    // for CREATED and 2 for TRANSCRIBED.
    ASSERT_TRUE(report.ParseRecord("state=50\nint0_typeid=REPORT\nint0_statid=CREATED\nint0_text=t\n"
                                   "int1_typeid=AMENDMENT\nint1_statid=TRANSCRIBED\nint1_text=a\n",
                                   false, false));
    // Parsing may call the hooks too; clearing the log leaves only what SetStatusLevel causes.
    hooks.calls.clear();
    // Level 5 approves both interpretations and sets the report's status to 100. The state each
    // one had before must be stored before it is overwritten with APPROVED.
    report.SetStatusLevel(5);
    // Interpretation number 1 is shown with state index 3, the approved one.
    EXPECT_TRUE(hooks.Called("entry 1=3"));
    EXPECT_TRUE(hooks.Called("status field 100"));
    const auto& list = report.InterpretationList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->remembered, 0);
    EXPECT_EQ(list[1]->remembered, 2);
    const std::string line = Line(report);
    // The search string spans two lines, so it also checks that the remembered index stands
    // directly before the state. A reader that goes line by line then knows of the approval when
    // it reaches APPROVED.
    EXPECT_NE(line.find("int0_justapproved=0\nint0_statid=APPROVED\n"), std::string::npos) << line;
    EXPECT_NE(line.find("int1_justapproved=2\nint1_statid=APPROVED\n"), std::string::npos) << line;
    EXPECT_NE(line.find("state=100\n"), std::string::npos) << line;

    // A reply read back (study check off) and a local file (check on) both
    // keep the approvals and the status.
    for (const bool check : {false, true}) {
        // Reads the written record into an empty report, so whatever it holds afterwards must have
        // come through the text.
        CQVReport again(nullptr);
        again.SetLockState(nullptr, "", 0);
        again.rights = 0x100;
        ASSERT_TRUE(again.ParseRecord(line, check, true));
        // The approvals are checked after this step, not straight after parsing.
        again.ApproveMarkedInterpretations();
        // Stops here if an interpretation was lost, because the loop below indexes two entries.
        ASSERT_GE(again.InterpretationList().size(), 2u);
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(again.InterpretationList()[size_t(n)]->state, "APPROVED") << n;
            EXPECT_EQ(again.InterpretationList()[size_t(n)]->remembered, list[size_t(n)]->remembered) << n;
            // Index 0 is a valid remembered state, so the approval is a flag of its own and cannot
            // be derived from a non-zero index.
            EXPECT_TRUE(again.InterpretationList()[size_t(n)]->justApproved) << n;
        }
        EXPECT_EQ(again.Status(), 100);
        // Compares only the first 40 characters of the two records; a difference further on is not
        // noticed here.
        EXPECT_EQ(Line(again).substr(0, 40), line.substr(0, 40));
    }
}

// The question must come before anything is cleared. If the old content went first, a "no" would
// leave the user with an empty report instead of the one being worked on.
TEST(ReportRules, StudyMismatchIsAskedBeforeTheReportIsCleared) {
    const std::string record = "study=9.9\nstate=60\nint0_statid=RECORDED\nint0_text=from+elsewhere\n";
    CAnsweringHost no(false);
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    // Loaded with the study check off, so it does not add to the count of questions.
    ASSERT_TRUE(report.ParseRecord("study=1.2.3\nstate=80\nint0_statid=TRANSCRIBED\nint0_text=mine\n", false, false));
    // The record names study 9.9 and the report has 1.2.3, so with the check on the host is asked;
    // its "no" makes the parse return false.
    EXPECT_FALSE(report.ParseRecord(record, true, true));
    EXPECT_EQ(no.asked, 1);
    // Size, text and status together show that the refused record changed nothing: still one
    // interpretation, "mine" and 80, not the 60 of the file.
    ASSERT_EQ(report.InterpretationList().size(), 1u);
    EXPECT_EQ(report.InterpretationList()[0]->text, "mine");
    EXPECT_EQ(report.Status(), 80);
    // A merge of that file leaves the report as it is as well.
    EXPECT_FALSE(report.MergeLocalReport(record));
    EXPECT_EQ(report.InterpretationList()[0]->text, "mine");
}

// Each UID of the record is compared with its own counterpart: study with the first UID,
// proposedstudy with the second. In the second row proposedstudy equals the report's study UID
// 1.2.3 but not its proposed 4.5.6, so the question is still due.
TEST(ReportRules, ProposedStudyIsComparedWithTheProposedUid) {
    struct SCase {
        const char* record;
        bool asked;
    } cases[] = {
        {"study=1.2.3\nproposedstudy=4.5.6\nstate=0\n", false},
        {"study=1.2.3\nproposedstudy=1.2.3\nstate=0\n", true},
        {"study=1.2.3\nproposedstudy=7.7\nstate=0\n", true},
        {"study=1.2.4\nproposedstudy=4.5.6\nstate=0\n", true},
    };
    for (const SCase& c : cases) {
        // Answers yes, so the parse succeeds in each row and only the counter tells whether a
        // question was put.
        CAnsweringHost yes(true);
        CQVReport report(nullptr);
        report.SetStudyUids("1.2.3", "4.5.6");
        EXPECT_TRUE(report.ParseRecord(c.record, true, true)) << c.record;
        EXPECT_EQ(yes.asked, c.asked ? 1 : 0) << c.record;
    }
    // What the report writes for itself is its own again.
    CAnsweringHost no(false);
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "4.5.6");
    // The host now answers no, so the merge would fail if the record written here did not carry
    // both UIDs in a form the check accepts.
    const std::string local = report.WriteLocalReport();
    EXPECT_TRUE(report.MergeLocalReport(local));
    EXPECT_EQ(no.asked, 0);
}

// Changes are tracked in two masks, sent and saved, for each interpretation and for the report.
// Here 0x20 stands for a changed status and 0x10 for sound; the two bits must not disturb each
// other.
TEST(ReportRules, ChangeBitsAndTheirMirror) {
    CRecordingHooks hooks;
    CQVReport report(nullptr);
    // Starts from empty masks, because the checks below expect exact values and not just single
    // bits.
    report.SetChangedBits(0, 0);
    report.FindInterpretation(1, true);
    hooks.calls.clear();
    // Marks interpretation 1 only: its two masks and the report's two get 0x20, while
    // interpretation 0 stays at 0. The hooks hear of each mask once, the sent one first.
    report.MarkStatusChanged(1);
    EXPECT_EQ(report.InterpretationList()[1]->sentBits, 0x20u);
    EXPECT_EQ(report.InterpretationList()[1]->savedBits, 0x20u);
    EXPECT_EQ(report.InterpretationList()[0]->sentBits, 0u);
    EXPECT_EQ(report.SentChangedBits(), 0x20u);
    EXPECT_EQ(report.SavedChangedBits(), 0x20u);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"sent bits", "saved bits"}));

    // The result tells whether the interpretation has sound. Without sound text or a dictation
    // length it is false and the report's 0x10 stays off.
    EXPECT_FALSE(report.UpdateSoundChangedBit(0));
    EXPECT_EQ(report.SentChangedBits() & 0x10, 0u);
    report.InterpretationList()[1]->soundText = "AAAA3";
    EXPECT_TRUE(report.UpdateSoundChangedBit(1));
    EXPECT_EQ(report.SentChangedBits() & 0x10, 0x10u);
    // Removing the sound takes 0x10 away again, so the bit follows the present content and is not
    // a record of past edits. The 0x20 set earlier has to survive this.
    report.InterpretationList()[1]->soundText.clear();
    EXPECT_FALSE(report.UpdateSoundChangedBit(1));
    EXPECT_EQ(report.SentChangedBits() & 0x10, 0u);
    EXPECT_EQ(report.InterpretationList()[1]->sentBits, 0x20u);
    // A dictation length counts as sound even though the sound text is empty.
    report.InterpretationList()[0]->dictationLength = 400;
    EXPECT_TRUE(report.UpdateSoundChangedBit(0));
}

TEST(ReportRules, EditingSelectionAndDisplayFollowTheApplication) {
    CRecordingHooks hooks;
    auto study = CDcvStudy::Create(nullptr);
    study->studyInstanceUid = "1.2.3";
    CQVReport report(study.get());
    report.SetLockState(nullptr, "", 0);
    report.rights = 0x100;
    EXPECT_TRUE(report.CanEditInterpretation(0));
    // The rights are unchanged, so the refusal comes from asking the application at the time of
    // the call.
    hooks.passive = true;
    EXPECT_FALSE(report.CanEditInterpretation(0)) << "a passive session edits nothing";
    hooks.passive = false;

    report.FindInterpretation(1, true);
    hooks.calls.clear();
    // The first selection makes the report current before it binds the player. The second finds it
    // current already, through IsCurrentReportStudy, and only binds.
    report.SelectInterpretation(1);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"current", "bind 1"}));
    hooks.calls.clear();
    report.SelectInterpretation(0);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"bind 0"}));

    // Reading a record while the study is current unbinds it and binds it again.
    hooks.calls.clear();
    ASSERT_TRUE(report.ParseRecord("state=60\nint0_statid=RECORDED\nint0_text=x\n", false, false));
    ASSERT_FALSE(hooks.calls.empty());
    // The report is released first, so the application is not bound to it while its content is
    // replaced. At the end it must be current again.
    EXPECT_EQ(hooks.calls.front(), "unbound");
    EXPECT_EQ(hooks.current, &report);

    report.RefreshDisplayStates();
    // Starts from a value that no check expects, so the -1 below proves that the call wrote it.
    int remembered = -7;
    EXPECT_EQ(report.GetDisplayLevel(remembered), 2) << "a writer sees recorded as created";
    EXPECT_EQ(remembered, -1);
    // The same RECORDED interpretation is shown at level 3 once the rights are gone, against level
    // 2 with 0x100. Only the display differs; the record is not read again.
    report.rights = 0;
    report.RefreshDisplayStates();
    EXPECT_EQ(report.GetDisplayLevel(remembered), 3);
    // Ends the report's link to the study before both locals go out of scope.
    report.DetachStudy();
}

// Covers which members a reset and a copy touch. The overwrite flag changed here survives both,
// while the figure counter, shown, the dictation mark and a negative status go back on a reset.
TEST(ReportRules, DefaultsTheOverwriteFlagsAndCopies) {
    CQVReport report(nullptr);
    EXPECT_EQ(report.overwriteNormality, 0);
    EXPECT_EQ(report.overwriteNote, 1);
    EXPECT_EQ(report.overwriteText, 1);
    EXPECT_EQ(report.overwriteImpression, 1);
    EXPECT_EQ(report.overwriteStatus, 0);
    EXPECT_EQ(report.keyImageWidth, 256);
    EXPECT_EQ(report.keyImageHeight, 256);
    report.overwriteText = 0;
    report.figureNumberCounter = 7;
    report.shown = 1;
    report.dictationStarted = 1;
    report.SetStatusFromText("-3");
    EXPECT_FALSE(report.StatusNotNegative());
    report.ResetToDefaults();
    EXPECT_EQ(report.overwriteText, 0);
    EXPECT_EQ(report.figureNumberCounter, 0);
    EXPECT_EQ(report.shown, 0);
    EXPECT_EQ(report.dictationStarted, 0);
    EXPECT_TRUE(report.StatusNotNegative());

    CQVReport other(nullptr);
    other.dictationStarted = 1;
    other.figureNumberCounter = 3;
    other.FindInterpretation(0, true)->dictationFile = "/tmp/not-copied.wav";
    report.CopyFrom(other);
    // The dictation mark is copied, but the figure counter stays 0 although the other report has
    // 3.
    EXPECT_EQ(report.dictationStarted, 1);
    EXPECT_EQ(report.figureNumberCounter, 0);
    EXPECT_EQ(report.overwriteText, 0);
    // The recording's path stays with the source, so two reports never refer to one file.
    EXPECT_TRUE(report.InterpretationList()[0]->dictationFile.empty());
    other.FindInterpretation(0, true)->dictationFile.clear();

    // The key-image size is the setting, kept within 16..1024.
    struct SSized : CForwardingStudyModelServices {
        using CForwardingStudyModelServices::CForwardingStudyModelServices;
        // Answers the one setting under test and forwards other names to the defaults, so the
        // reset still finds the rest of its settings.
        int PerModalityValue(std::string_view name, int index) override {
            return name == "Settings/FigureSize" ? size : CForwardingStudyModelServices::PerModalityValue(name, index);
        }
        int size = 0;
    } sized(StudyModelServicesDefaults());
    SetStudyModelServices(&sized);
    // The first element names the pair type, which the plain braces after it then take. The values
    // lie above, below and inside the range: 5000 gives 1024, 3 gives 16 and 300 stays.
    for (const auto& [setting, expected] : {std::pair{5000, 1024}, {3, 16}, {300, 300}}) {
        sized.size = setting;
        // The size is stored in the report by the reset, so a changed setting shows only after
        // another one.
        report.ResetToDefaults();
        EXPECT_EQ(report.keyImageWidth, expected) << setting;
        EXPECT_EQ(report.keyImageHeight, expected) << setting;
    }
    // The services object is local to this test and must not stay registered after it.
    SetStudyModelServices(nullptr);
}

TEST(ReportRules, FieldSettersAndTheUploadReplyForward) {
    CRecordingHooks hooks;
    CQVReport report(nullptr);
    using F = EInterpretationField;
    // The word is read without regard to case: "FaLsE" gives ABNORMAL. Number 2 does not exist
    // yet, so the setter creates it.
    report.SetInterpretationField(F::kNormality, 2, "FaLsE");
    report.SetInterpretationField(F::kNoteLegacy, 2, "note");
    report.SetInterpretationField(F::kAuthorUnchanged, 2, "Doe^Jane");
    // A negative number is ignored and creates nothing. The list therefore holds two entries, the
    // first one and number 2, which shows that an index in the list is not the interpretation's
    // number.
    report.SetInterpretationField(F::kText, -1, "ignored");
    ASSERT_EQ(report.InterpretationList().size(), 2u);
    const CReportInterpretation& item = *report.InterpretationList()[1];
    EXPECT_EQ(item.number, 2);
    EXPECT_EQ(item.normality, "ABNORMAL");
    EXPECT_EQ(item.noteHtml, "note");
    EXPECT_EQ(item.note, "note");
    EXPECT_EQ(item.noteChecksum, "");
    EXPECT_EQ(item.author, "Doe^Jane");
    // A word that is neither true nor false falls back to NORMAL, even over an earlier ABNORMAL.
    report.SetInterpretationField(F::kNormality, 2, "maybe");
    EXPECT_EQ(item.normality, "NORMAL");

    // With true the reply is also handed to the application, unchanged and with its line end. With
    // false it is merged without a call to the hooks.
    EXPECT_TRUE(report.MergeInterpretationReply("int0_sopiuid=1.2\n", true));
    EXPECT_TRUE(hooks.Called("forward int0_sopiuid=1.2\n"));
    hooks.calls.clear();
    EXPECT_TRUE(report.MergeInterpretationReply("int0_sopiuid=1.3\n", false));
    EXPECT_TRUE(hooks.calls.empty());
}

// A dictation or transcription station shows no images to attach: its
// records (both forms, flat or with interpretations, and an upload's
// snapshot) leave the figure texts out, so what it sends never wipes the
// archive's key images; a reading viewer sends them.
TEST(ReportRules, AReportOnlyStationLeavesTheFigureTextsOut) {
    const struct {
        const char* what;
        const char* record;
        const char* key;
    } records[] = {
        {"interpretations", "state=60\nint0_statid=RECORDED\nint0_text=x\nint0_figure=%0AID+s%2fa1%0Alight+1\n",
         "int0_figure="},
        // The flat form: a record of a status only, the figure text from the
        // key images attached since.
        {"flat", "status=60\n", "fig="},
    };
    for (const auto& r : records) {
        for (const bool station : {false, true}) {
            CRecordingHooks hooks;
            hooks.figures = !station;
            CQVReport report(nullptr);
            report.SetLockState(nullptr, "", 0);
            ASSERT_TRUE(report.ParseRecord(r.record, false, true)) << r.what;
            CReportInterpretation* first = report.FindInterpretation(0, true);
            ASSERT_NE(first, nullptr);
            // The flat record brings no figure text, so it is set by hand; otherwise the key would
            // be missing for a reader as well and the check would prove nothing.
            if (first->figureText.empty()) first->figureText = "\r\nID s/a1\r\nlight 1";
            // Shows the decoding for the first record: %0A becomes CR LF, + a space and %2f a
            // slash.
            ASSERT_EQ(first->figureText, "\r\nID s/a1\r\nlight 1") << r.what;
            for (const ERecordForm form : {ERecordForm::kLine, ERecordForm::kForm}) {
                int q = 0, i = 0;
                const std::string text = report.FormatRecord(form, 1, q, i);
                // One comparison covers both roles: the key must be there for a reader and absent
                // for a station.
                EXPECT_EQ(text.find(r.key) != std::string::npos, !station)
                    << r.what << (station ? " station " : " reader ") << text;
            }
            // The upload's snapshot keeps the answer of the moment it was
            // made, whatever the hooks say while its worker writes.
            std::unique_ptr<CQVReport> snapshot = report.MakeUploadSnapshot();
            // Turns the hooks to the opposite answer after the snapshot was made. A snapshot that
            // asked them again while formatting would now fail for both roles.
            hooks.figures = station;
            int q = 0, i = 0;
            const std::string sent = snapshot->FormatRecord(ERecordForm::kForm, 1, q, i);
            EXPECT_EQ(sent.find(r.key) != std::string::npos, !station) << r.what << " snapshot " << sent;
            EXPECT_EQ(snapshot->SendsFigureTexts(), !station);
            // The multipart body of an archive that takes parts: the same rule.
            if (std::string(r.what) == "interpretations") {
                // Only the record with interpretations is tried as multipart, since the part names
                // looked for carry the int0_ prefix.
                const std::string page = "a=1";
                const SReportUploadBody body = BuildReportUploadBody(*snapshot, false, &page);
                ASSERT_TRUE(body.Ok()) << body.error;
                EXPECT_EQ(body.bytes.find("name=\"int0_figure\"") != std::string::npos, !station)
                    << (station ? "station " : "reader ") << body.bytes;
                // Checked for both roles, so that leaving out the figures cannot pass by leaving
                // out the whole interpretation.
                EXPECT_NE(body.bytes.find("name=\"int0_text\""), std::string::npos) << "the texts still go";
            }
        }
    }
}

}  // namespace
