// The report record: its record text read and written in both forms, the
// local report file, the archive's upload reply, the multipart body, and
// record texts made to hurt (hostile numbers, endless ids, escapes).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "dicom/ReportUploadBody.h"

namespace {

// Empty pieces are kept, so "a&&b" gives three, and an empty text gives one empty piece. A stray
// separator therefore shows up in the tests.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(by, from);
        // At the last piece "at" is npos and the length becomes huge; substr cuts it off at the
        // end of the text.
        out.push_back(text.substr(from, at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

// Status 1 asks for the short status-only form, as used further down; the default writes the full
// record.
std::string Record(CQVReport& report, ERecordForm form, int status = 0, int identity = 0) {
    return report.FormatRecord(form, 0, status, identity);
}

// Covers what a reply can contain: CR LF line ends, a comment line, escaped markup and line
// breaks, two numbered interpretations, and an external report whose number does not start at 0.
// The plain and HTML texts differ, so the test can tell which one was taken.
const char kServerReply[] =
    "# the archive's report of the study\r\n"
    "study=1.2.3\r\n"
    "state=60\r\n"
    "impr=Impression+%3Cb%3Ebold%3C%2Fb%3E\r\n"
    "impression=Impression+bold\r\n"
    "res_sopiuid=1.2.3.99\r\n"
    "int0_sopiuid=1.2.3.10\r\n"
    "int0_statid=RECORDED\r\n"
    "int0_typeid=REPORT\r\n"
    "int0_author=Doe^Jane\r\n"
    "int0_recdate=20261219\r\n"
    "int0_rectime=101500\r\n"
    "int0_normality=false\r\n"
    "int0_text=Line+one%0D%0ALine+two\r\n"
    "int0_text_html=Line+one%3Cbr%3ELine+two\r\n"
    "int0_note=A+note\r\n"
    "int1_sopiuid=1.2.3.11\r\n"
    "int1_statid=APPROVED\r\n"
    "int1_typeid=AMENDMENT\r\n"
    "int1_text=Addendum\r\n"
    "ext3_author=Roe^Rick\r\n"
    "ext3_collab_author=Roe^Rick\r\n";

TEST(ReportRecord, ServerReplyIsReadIntoInterpretationsAndComesBackTheSame) {
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord(kServerReply, false, false));
    EXPECT_TRUE(report.HasInterpretationData());
    EXPECT_EQ(report.Status(), 60);
    EXPECT_EQ(report.ResultSopUid(), "1.2.3.99");
    ASSERT_EQ(report.InterpretationList().size(), 2u);
    const CReportInterpretation& first = *report.InterpretationList()[0];
    EXPECT_EQ(first.type, "REPORT");
    EXPECT_EQ(first.state, "RECORDED");
    // The reply says false for normality, and the report keeps that as a word of its own.
    EXPECT_EQ(first.normality, "ABNORMAL");
    EXPECT_EQ(first.authorReceived, "Doe^Jane");
    EXPECT_EQ(first.text, "Line one\r\nLine two");
    // No checksum came: the working form is the plain one.
    EXPECT_EQ(first.textHtml, "Line one\r\nLine two");
    EXPECT_EQ(report.impressionHtml, "Impression bold");
    // The approved addendum is not the one to edit: the open report is.
    EXPECT_EQ(report.CurrentInterpretation(), 0);
    EXPECT_TRUE(report.CanEditInterpretation(0));
    EXPECT_FALSE(report.CanEditInterpretation(1));
    ASSERT_EQ(report.ExternalReports().size(), 1u);
    // The external report keeps the number it was sent with, 3, although it is the first in the
    // list.
    EXPECT_EQ(report.ExternalReports()[0].number, 3);
    EXPECT_EQ(report.ExternalReports()[0].author, "Roe^Rick");

    // What the viewer writes it reads back into the same report.
    const std::string line = Record(report, ERecordForm::kLine);
    CQVReport again(nullptr);
    again.SetStudyUids("1.2.3", "");
    again.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(again.ParseRecord(line, false, false));
    // Compares the second writing with the first, so a field that is written but not read back, or
    // the other way round, makes the texts differ.
    EXPECT_EQ(Record(again, ERecordForm::kLine), line);
    EXPECT_EQ(again.InterpretationList()[1]->state, "APPROVED") << "line form keeps the approved state";
}

// Letters stand for a level, and numbers go down to the level below them, so 55 becomes 50. Digits
// count up to the first other character, too large a number ends at 100, and an unknown text gives
// 0.
TEST(ReportRecord, StatusTextsGiveTheirLevels) {
    struct SCase {
        const char* text;
        int status;
        bool notNegative;
    } cases[] = {{"R", 80, true}, {"55", 50, true}, {"-3", 0, false}, {"100abc", 100, true},
                 {"C", 100, true}, {"x", 0, true},  {"99999999999999", 100, true}};
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        report.SetStatusFromText(c.text);
        EXPECT_EQ(report.Status(), c.status) << c.text;
        // The text is rewritten from the level, so after "55" it reads "50" and not what came in.
        EXPECT_EQ(report.StatusText(), std::to_string(c.status)) << c.text;
        // A negative text also ends at level 0, so this flag is the only thing that tells "-3"
        // from an unknown text such as "x".
        EXPECT_EQ(report.StatusNotNegative(), c.notNegative) << c.text;
    }
}

// The first row shows both rules at once: "+" decodes to a blank inside the value, while a raw
// blank ends it, so "a+b c" gives "a b". Malformed or cut-off escapes are kept as they came rather
// than dropped.
TEST(ReportRecord, ValuesAreDecodedAndLinesReadAsTheirFirstWord) {
    struct SCase {
        const char* record;
        const char* text;  // interpretation 0's text as received
    } cases[] = {
        {"status=0\nint0_text=a+b c\n", "a b"},             // a raw blank ends the word
        {"status=0\nint0_text=a%0D%0Ab\n", "a\r\nb"},      // one CR LF
        {"status=0\nint0_text=a%0Ab\n", "a\r\nb"},          // LF alone becomes CR LF
        {"status=0\nint0_text=100%zz%4\n", "100%zz%4"},     // not an escape: copied
        {"  \t# comment\nstatus=0\n\n\nint0_text=x\n", "x"},  // comments and blank lines
    };
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        ASSERT_TRUE(report.ParseRecord(c.record, false, true)) << c.record;
        // ASSERT rather than EXPECT, because the next line reads element 0 of the list.
        ASSERT_FALSE(report.InterpretationList().empty()) << c.record;
        EXPECT_EQ(report.InterpretationList()[0]->text, c.text) << c.record;
    }
}

// The least advanced interpretation decides: APPROVED together with TRANSCRIBED gives 80, not 100.
// Without any state the status is 0.
TEST(ReportRecord, RecordWithoutStatusKeepsItsInterpretationsAndTakesTheirStatus) {
    struct SCase {
        const char* record;
        size_t interpretations;
        int status;
        const char* firstText;
    } cases[] = {
        {"int0_text=a\nint1_text=b\nint2_text=c\n", 3, 0, "a"},
        {"int0_statid=APPROVED\nint0_text=a\nint1_statid=TRANSCRIBED\nint1_text=b\n", 2, 80, "a"},
        {"int0_statid=RECORDED\nint0_text=a\n", 1, 60, "a"},
        // No interpretation entry at all: one fresh interpretation.
        {"impression=x\nres_sopiuid=9\n", 1, 0, ""},
        {"", 1, 0, ""},
    };
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        ASSERT_TRUE(report.ParseRecord(c.record, false, false)) << c.record;
        // Even an empty record leaves one interpretation, so code that reads the first entry after
        // parsing finds one.
        ASSERT_EQ(report.InterpretationList().size(), c.interpretations) << c.record;
        EXPECT_EQ(report.Status(), c.status) << c.record;
        EXPECT_EQ(report.StatusText(), std::to_string(c.status)) << c.record;
        EXPECT_EQ(report.InterpretationList()[0]->text, c.firstText) << c.record;
    }
}

TEST(ReportRecord, InterpretationsStayInNumberOrderAndNormaliseToPositions) {
    CQVReport report(nullptr);
    // Interpretation 2 first, then 0: 0 goes before it; the reader keeps both
    // and normalisation numbers them 0 and 1.
    ASSERT_TRUE(report.ParseRecord("status=20\nint2_text=late\nint0_text=first\nint2_typeid=REPORT\n"
                                   "int0_typeid=REPORT\n",
                                   false, false));
    ASSERT_EQ(report.InterpretationList().size(), 2u);
    EXPECT_EQ(report.InterpretationList()[0]->text, "first");
    EXPECT_EQ(report.InterpretationList()[1]->text, "late");
    // Received as int2, it is renumbered to its position 1, which closes the gap left by the
    // absent int1.
    EXPECT_EQ(report.InterpretationList()[1]->number, 1);
    EXPECT_EQ(report.InterpretationList()[1]->type, "AMENDMENT") << "a second report becomes an addendum";
}

TEST(ReportRecord, FormFormLeavesOutWhatTheArchiveKnowsAndEncodesEveryValue) {
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord("state=100\nint0_statid=APPROVED\nint0_typeid=REPORT\nint0_sopiuid=9\n"
                                   "int1_typeid=AMENDMENT\nint2_typeid=AMENDMENT\nint2_text=x%26y%3Dz\n",
                                   false, false));
    // An empty unsaved addendum takes no number: the one after it is int1.
    const std::string form = Record(report, ERecordForm::kForm);
    // An unescaped "&" inside a value would split it, and the piece after it would normally lack a
    // "=". The loop below looks for such pieces.
    const std::vector<std::string> fields = Split(form, '&');
    EXPECT_EQ(form.find("int0_statid"), std::string::npos) << "an approved report sends no state";
    // The value came in as x%26y%3Dz, was decoded to x&y=z and is encoded again on writing, now
    // with lower-case hex digits. It also moved from int2 to int1, because the empty addendum
    // before it is skipped.
    EXPECT_NE(form.find("int1_text=x%26y%3dz"), std::string::npos) << form;
    EXPECT_EQ(form.find("int2_"), std::string::npos) << form;
    for (const std::string& field : fields) EXPECT_NE(field.find('='), std::string::npos) << field;
    const std::string line = Record(report, ERecordForm::kLine);
    EXPECT_NE(line.find("int0_statid=APPROVED\n"), std::string::npos) << "line form keeps it";

    // A lock id from a reply header holding "&" adds no field.
    report.SetLockId("id&unlock=true");
    const std::string locked = Record(report, ERecordForm::kForm);
    EXPECT_EQ(Split(locked, '&').size(), Split(form, '&').size());
    EXPECT_EQ(locked.find("unlock=true"), std::string::npos);
}

TEST(ReportRecord, StatusOnlyFlatFormIsStudyStatusAndLock) {
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "4.5");
    report.SetLockState(nullptr, "", 0);
    report.SetLockId("L1");
    report.SetStatusFromText("80");
    // The whole string is compared, which fixes the order of the fields and shows that nothing
    // about interpretations is sent.
    EXPECT_EQ(Record(report, ERecordForm::kForm, 1, 0), "study=1.2.3&proposedstudy=4.5&qe_STAT=80&lockid=L1");
}

// An entry runs from internal_id up to and including the next encoded line break, %0A. If none
// follows, it runs to the end of the text, and the break before it stays, as in the third row.
TEST(ReportRecord, InternalIdEntriesAreStrippedWithTheirLineBreak) {
    struct SCase {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=1\nfig=ruler+1%0Ainternal_id001+AB%0Aoval+2%0A\n", "a=1\nfig=ruler+1%0Aoval+2%0A\n"},
        {"a=1\nfig=x%0Ainternal_id001+AB%0Ainternal_id002+CD%0Ay\n", "a=1\nfig=x%0Ay\n"},
        {"a=1\nfig=x%0Ainternal_id003+7", "a=1\nfig=x%0A"},
        {"internal_id", ""},
        {"no ids", "no ids"},
    };
    for (const SCase& c : cases) {
        // The function edits its argument in place, so each case works on its own copy.
        std::string text = c.in;
        StripInternalIds(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(ReportRecord, HostileRecordsAreBounded) {
    // Numbers beyond 32 bits, numbers without digits, a flood of
    // interpretations and external reports, a just-approved level of nowhere.
    std::string record = "status=20\nint99999999999_text=big\nint_text=nodigit\nintx_text=x\nint0_justapproved=77\n";
    // The factor 7 leaves gaps between the interpretation numbers (1, 8, 15 and so on), so the
    // limit has to apply to the count of entries and not to the highest number.
    for (int i = 0; i < 2000; ++i) {
        record += "int" + std::to_string(i * 7 + 1) + "_text=t\n";
        record += "ext" + std::to_string(i) + "_text=e\n";
    }
    record += "sound5_sopiuid=none\nsound5=zzz\n";
    CQVReport report(nullptr);
    ASSERT_TRUE(report.ParseRecord(record, false, false));
    EXPECT_LE(report.InterpretationList().size(), size_t(kMaxReportEntries) + 1);
    EXPECT_LE(report.ExternalReports().size(), size_t(kMaxReportEntries));
    // The level 77 matches no state but is kept as received; code that uses it has to cope with
    // values outside its range.
    EXPECT_EQ(report.InterpretationList()[0]->remembered, 77);
    // The number 99999999999 does not fit and its entry is dropped. Cut to 32 bits it would have
    // become 1215752191 and passed for a real interpretation.
    for (const auto& item : report.InterpretationList()) EXPECT_NE(item->text, "big");
    // What it holds it writes and reads again: the flat form read back
    // carries interpretations, and from then on the record stays the same.
    std::string line = Record(report, ERecordForm::kLine);
    // Two rounds are needed because the first reading may still normalise the record. Only the
    // second result has to equal the text it was read from.
    for (int round = 0; round < 2; ++round) {
        CQVReport again(nullptr);
        ASSERT_TRUE(again.ParseRecord(line, false, false));
        const std::string next = Record(again, ERecordForm::kLine);
        if (round == 1) {
            EXPECT_EQ(next, line);
        }
        line = next;
    }
}

TEST(ReportRecord, UploadReplyGivesTheInterpretationsTheirIdentity) {
    CQVReport report(nullptr);
    ASSERT_TRUE(report.ParseRecord("state=50\nint0_typeid=REPORT\nint0_text=a\n", false, false));
    // Without any identity field the reply gives false, even though it says status=ok.
    EXPECT_FALSE(report.MergeInterpretationReply("status=ok\nint0_text=ignored\n"));
    EXPECT_TRUE(report.MergeInterpretationReply("int0_sopiuid=1.2.3.4\r\nint0_birads=2\r\nint0_text=ignored\r\n"));
    EXPECT_EQ(report.InterpretationList()[0]->sopInstanceUid, "1.2.3.4");
    EXPECT_EQ(report.InterpretationList()[0]->birads, "2");
    // The reply supplies identity values only. Its text is not taken, so what the user has written
    // stays.
    EXPECT_EQ(report.InterpretationList()[0]->text, "a");
}

TEST(ReportRecord, TextDigestIgnoresTrailingBlanksOnly) {
    EXPECT_EQ(TextDigest("abc"), TextDigest("abc   "));
    // A leading blank changes the digest; only blanks at the end are cut before it is computed.
    EXPECT_NE(TextDigest("abc"), TextDigest(" abc"));
    // The empty text has a fixed digest of ten characters, and a text of blanks alone shares it.
    EXPECT_EQ(TextDigest(""), "AAAAAAAAAA");
    EXPECT_EQ(TextDigest("   "), "AAAAAAAAAA");
    EXPECT_EQ(TextDigest("x").size(), 10u);
}

TEST(ReportRecord, ApprovalInThisViewerComesBackFromItsOwnRecord) {
    CQVReport report(nullptr);
    report.SetLockState(nullptr, "", 0);
    report.rights = 0x100;
    ASSERT_TRUE(report.ParseRecord("state=60\nint0_typeid=REPORT\nint0_statid=RECORDED\nint0_text=t\n", false, false));
    EXPECT_EQ(report.GetInterpretationLevel(0), 3);
    // An interpretation that does not exist gives -1 rather than a level, so callers can ask
    // without checking the number first.
    EXPECT_EQ(report.GetInterpretationLevel(7), -1);
    // Level 5 approves the open interpretation and lifts the whole report from 60 to 100. The
    // state held before is remembered so that it is not lost.
    report.SetStatusLevel(5);
    const CReportInterpretation& approved = *report.InterpretationList()[0];
    EXPECT_EQ(approved.state, "APPROVED");
    EXPECT_TRUE(approved.justApproved);
    EXPECT_EQ(approved.remembered, 1) << "the state index it had: RECORDED";
    EXPECT_EQ(report.Status(), 100);
    const std::string line = Record(report, ERecordForm::kLine);
    // The remembered index travels as the value of int0_justapproved, so a reader learns both that
    // the approval is new and which state came before it.
    EXPECT_NE(line.find("int0_justapproved=1\nint0_statid=APPROVED\n"), std::string::npos) << line;

    CQVReport again(nullptr);
    again.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(again.ParseRecord(line, true, true));
    // Parsing alone is not relied on here: this separate step turns the marks read from the record
    // into approvals made in this viewer.
    again.ApproveMarkedInterpretations();
    EXPECT_EQ(again.InterpretationList()[0]->state, "APPROVED");
    EXPECT_EQ(again.InterpretationList()[0]->remembered, 1);
    EXPECT_TRUE(again.InterpretationList()[0]->IsEditable()) << "just approved here: still the viewer's to change";
    EXPECT_EQ(again.Status(), 100);

    // A writer sees recorded and transcribed as created.
    report.SetInterpretationState(3, 0);
    report.SetStatusFromText("80");
    // The display states are brought up to date after the changes above and before the display
    // level is asked for.
    report.RefreshDisplayStates();
    int remembered = -1;
    EXPECT_EQ(report.GetDisplayLevel(remembered), 2) << "the status 80 shown to a writer as created";
}

// With a length of 1000 a tenth is 100. At position 900 exactly 100 remain, which is not more than
// a tenth; at 899 there are 101, which counts as new. A position far behind the end counts as
// nothing left.
TEST(ReportRecord, NewDictationIsWhatLiesMoreThanATenthAfterThePosition) {
    struct SCase {
        int32_t length, position;
        bool locked, expected;
    } cases[] = {{1000, 900, true, false}, {1000, 899, true, true}, {1000, INT32_MAX, true, false},
                 {1000, 0, false, false}};
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        // Without the lock the answer is false even at position 0, where the whole dictation is
        // still ahead.
        if (c.locked) report.SetLockState(nullptr, "", 0);
        // A fresh report already has interpretation 0, so no record has to be parsed first.
        CReportInterpretation* item = report.FindInterpretation(0, false);
        ASSERT_NE(item, nullptr);
        item->dictationLength = c.length;
        item->dictationPosition = c.position;
        EXPECT_EQ(report.HasNewDictation(), c.expected) << c.position;
    }
}

TEST(ReportUploadBody, PartsFollowTheInterpretationsAndTheirKinds) {
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord("state=60\nimpr=imp\nint0_typeid=REPORT\nint0_text=obs\n"
                                   "int1_typeid=AMENDMENT\nint2_typeid=AMENDMENT\nint2_text=add\n"
                                   "int2_statid=RECORDED\n",
                                   false, false));
    // Passed by pointer because the part is optional: null leaves it out, as in the identity call
    // below.
    const std::string content = "field=1";
    const SReportUploadBody made = BuildReportUploadBody(report, false, &content);
    const std::string& body = made.bytes;
    const std::string d = MultipartDelimiter(made.boundary);
    // The body has to end with the delimiter, two dashes and CR LF. Those last four characters are
    // the 4 in the sum.
    ASSERT_EQ(body.rfind(d + "--\r\n"), body.size() - d.size() - 4);
    EXPECT_EQ(body.find(d + "\r\nContent-Disposition: form-data; name=\"reportformcontent\""), 0u);
    EXPECT_NE(body.find("name=\"int0_text_html\"; filename=\"observation.htm\""), std::string::npos);
    // The empty addendum between takes no number.
    EXPECT_NE(body.find("name=\"int1_text\"; filename=\"interpretation_1.txt\""), std::string::npos);
    EXPECT_EQ(body.find("int2_"), std::string::npos);
    // The record gave impr but no impression, and the checksum expected here is that of an empty
    // text.
    EXPECT_NE(body.find("name=\"impression_checksum\"\r\nContent-Type: text/plain\r\n\r\n" + TextDigest("")),
              std::string::npos);

    // Identity only drops the page content and the impression, and it ends after the first
    // interpretation although a second one has text.
    const std::string identity = BuildReportUploadBody(report, true, nullptr).bytes;
    EXPECT_EQ(identity.find("reportformcontent"), std::string::npos);
    EXPECT_EQ(identity.find("impression"), std::string::npos);
    EXPECT_NE(identity.find("int0_typeid"), std::string::npos);
    EXPECT_EQ(identity.find("int1_"), std::string::npos) << "identity only ends after the first";
}

TEST(ReportUploadBody, AValueHoldingTheFixedBoundaryIsSentWholeUnderABoundaryOfItsOwn) {
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    ASSERT_TRUE(report.ParseRecord("state=20\nint0_typeid=REPORT\n", false, false));
    // This is exactly the closing line that ends a body under the fixed boundary. A receiver would
    // stop there and lose the parts that follow.
    const std::string forged = std::string("x") + MultipartDelimiter(kUploadBoundary) + "--\r\n";
    // Set directly on the interpretation, so the value reaches the builder just as it is, without
    // passing through the record decoder.
    report.InterpretationList()[0]->textHtml = forged;
    const SReportUploadBody body = BuildReportUploadBody(report, false, nullptr);
    ASSERT_TRUE(body.Ok()) << body.error;
    EXPECT_NE(body.boundary, kUploadBoundary);
    // The replacement keeps the length of the fixed boundary.
    EXPECT_EQ(body.boundary.size(), std::string(kUploadBoundary).size());
    EXPECT_NE(body.bytes.find("filename=\"observation.htm\"\r\nContent-Type: text/plain\r\n\r\n" + forged),
              std::string::npos);
    // A part that follows the forged value is still there, so the body was not cut at the false
    // end.
    EXPECT_NE(body.bytes.find("int0_normality"), std::string::npos);
    // Building the same report twice gives two different boundaries, so bytes must always be read
    // with the boundary returned along with them.
    EXPECT_NE(BuildReportUploadBody(report, false, nullptr).boundary, body.boundary) << "one boundary a body";
}

// The study's local report file: written by the report, read back into a
// fresh one (texts, approvals and the page content), through the study's files.
TEST(ReportLocalFile, SavedReportIsRestoredIntoAFreshReport) {
    // The process number in the name keeps test runs at the same time from sharing a directory.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("qvreport" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    // Has to be set before the study touches its files, so that the report file lands in the
    // temporary directory and not in the user's own data.
    ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
    {
        // The inner scope ends the study and its reports before the directory is removed.
        auto study = CDcvStudy::Create(nullptr);
        study->studyInstanceUid = "1.2.3.4";
        CQVReport report(study.get());
        report.SetLockState(nullptr, "", 0);
        ASSERT_TRUE(report.ParseRecord("study=1.2.3.4\nstate=50\nint0_typeid=REPORT\nint0_text=draft+%26+more\n",
                                       false, false));
        // Texts with markup, "&" and "=" would come back changed if the file did not escape them,
        // here and in the page content below.
        report.InterpretationList()[0]->textHtml = "<p>draft &amp; more</p>";
        report.pageContent = "int0_text=<p>draft</p>&x=1";
        study->SetReport(&report);
        ASSERT_EQ(study->SaveLocalReport(true), 1);
        EXPECT_TRUE(study->HasLocalReportFile());

        CQVReport fresh(study.get());
        fresh.SetLockState(nullptr, "", 0);
        ASSERT_TRUE(fresh.ParseRecord("study=1.2.3.4\nstate=20\nint0_typeid=REPORT\n", false, false));
        // From here the study works on the fresh report, so loading must fill this one and not the
        // report that was saved.
        study->SetReport(&fresh);
        ASSERT_EQ(study->LoadLocalReport(), 1);
        EXPECT_FALSE(study->HasLocalReportFile()) << "taken in, then deleted";
        EXPECT_EQ(fresh.InterpretationList()[0]->textHtml, "<p>draft &amp; more</p>");
        // The saved status 50 replaces the 20 that the fresh record had set.
        EXPECT_EQ(fresh.Status(), 50);
        EXPECT_EQ(fresh.pageContent, "int0_text=<p>draft</p>&x=1");
        EXPECT_EQ(fresh.SavedChangedBits(), 511u);
        // The study holds a plain pointer to a local report. The report is destroyed before the
        // study, so the pointer has to be cleared first.
        study->SetReport(nullptr);
    }
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

}  // namespace
