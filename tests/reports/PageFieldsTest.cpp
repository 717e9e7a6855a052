// The report page's fields against the report record: names, the
// interpretation each field stands for, the four transfers, and a page that
// sends more or other than a report page should.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dicom/QVReport.h"
#include "reports/panels/PageFields.h"

namespace {

// A report page that answers from its own tables.
class CScriptedPage final : public IReportPageCalls {
public:
    // The order of the names is the index order the page answers; the maps are keyed by name. A
    // value may stand in the map without its name being listed here, and a walk over the indices
    // then does not meet it.
    std::vector<std::string> names;
    std::map<std::string, std::string> values, html;
    std::string content = "<page/>";
    std::vector<std::string> inputValues;
    // Any other number is answered as it stands, so a test can claim a million fields or give a
    // negative count as a failed call does.
    int count = -1;  // the field count answered; -1: that of `names`

    void Add(const std::string& name, const std::string& value) {
        names.push_back(name);
        values[name] = value;
    }
    int GetInputFieldCount() override { return count != -1 ? count : static_cast<int>(names.size()); }
    // An index past the list gives an empty name, which happens when count claims more fields than
    // there are names.
    std::string GetInputFieldName(int index) override {
        return index >= 0 && index < static_cast<int>(names.size()) ? names[size_t(index)] : std::string();
    }
    // Looks up with find, as operator[] would add an empty entry for each name asked.
    std::string GetInputFieldContent(const std::string& field) override {
        const auto found = values.find(field);
        return found == values.end() ? std::string() : found->second;
    }
    // Without an entry in html the plain value is wrapped in a paragraph. A field with no rich
    // form therefore needs an explicit empty entry; leaving the entry out is not the same.
    std::string GetHtmlValue(const std::string& field) override {
        const auto found = html.find(field);
        return found == html.end() ? "<p>" + GetInputFieldContent(field) + "</p>" : found->second;
    }
    // Takes names that were never added too, which is how the tests can see the "_html" fields
    // written by the fill. The html map is left alone, so a value set here does not change an
    // entry there.
    void SetInputFieldContent(const std::string& field, const std::string& value) override { values[field] = value; }
    std::string GetAllContent() override { return content; }
    // Only records the text. It is not parsed into values, so a test has to put the resulting
    // field values in place itself.
    void SetInputValues(const std::string& text) override { inputValues.push_back(text); }
};

// A report with its main interpretation (no UID yet, as a new report has)
// and an addendum "1.2.9".
void MakeTwoPartReport(CQVReport& report) {
    // Interpretation 0 is looked up first, so the default one is added only when the report has
    // none. For the addendum the second argument is true and the result is used at once, without a
    // check.
    if (!report.FindInterpretation(0, false)) report.AddDefaultInterpretation();
    CReportInterpretation* addendum = report.FindInterpretation(1, true);
    addendum->sopInstanceUid = "1.2.9";
    addendum->state = "CREATED";
}

// The page numbers the addendum 5: only its UID field ties it to the report.
void AddPageFields(CScriptedPage& page) {
    // Makes 29 fields: 13 suffixes for each of two prefixes, and the 3 report-wide names below.
    // All start empty, so a test sets just the values it is about.
    for (const char* prefix : {"int0_", "int5_"}) {
        for (const char* suffix : {"sopiuid", "statid", "statid_ow", "author", "tscriber", "recdate", "rectime",
                                   "normality", "normality_ow", "text", "text_ow", "note", "note_ow"})
            page.Add(std::string(prefix) + suffix, "");
    }
    // This value equals the UID MakeTwoPartReport gives the addendum, so "int5_" fields belong to
    // interpretation 1 of the report. The UID of "int0_" stays empty, like that of the main
    // interpretation.
    page.values["int5_sopiuid"] = "1.2.9";
    for (const char* name : {"report_note", "impression", "impression_ow"}) page.Add(name, "");
}

// The number is the report's own (0 or 1), not the page's 5. The result is dereferenced unchecked,
// so the interpretation must exist already.
CReportInterpretation& Item(CQVReport& report, int number) { return *report.FindInterpretation(number, false); }

}  // namespace

// The prefix matches in any case, and the part up to the underscore is read as a leading number:
// "int7x_note" gives 7 and "intab_note" gives 0. Nothing between prefix and underscore, or no
// underscore, gives -1. A written minus sign counts, so -2 is possible, and a huge number stops at
// 1,000,000,000.
TEST(PageFieldsTest, TheFieldNumberIsTheDecimalBetweenIntAndTheFirstUnderscore) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"int12_text", 12}, {"int0_sopiuid", 0}, {"INT3_note", 3}, {"int 7_x", 7}, {"intab_note", 0},
        {"int7x_note", 7},  {"int_text", -1},    {"int", -1},      {"intx", -1},   {"int12", -1},
        {"report_note", -1}, {"impression", -1}, {"in_t", -1},     {"", -1},       {"int-2_text", -2},
        {"int99999999999999_text", 1'000'000'000},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(FieldNumber(name), number) << name;
}

// The whole word is compared, without regard to case: "offf" is true. An empty value is true as
// well, so a flag field left blank means overwrite.
TEST(PageFieldsTest, OverwriteFlagsAreFalseOnlyForFalseOrOff) {
    const std::vector<std::pair<const char*, bool>> cases = {{"OFF", false}, {"False", false}, {"off", false},
                                                             {"false", false}, {"0", true},   {"no", true},
                                                             {"", true},       {"true", true}, {"offf", true}};
    for (const auto& [value, flag] : cases) EXPECT_EQ(PageFlagValue(value), flag) << value;
}

TEST(PageFieldsTest, FieldsFilledFromAReportAreTakenBackEqual) {
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    report.studyNote = "call the ward";
    report.impression = "No change.";
    report.impressionHtml = "<b>No change.</b>";
    Item(report, 0).text = "Lungs clear.";
    Item(report, 0).textHtml = "<p>Lungs clear.</p>";
    Item(report, 0).noteHtml = "main note";
    Item(report, 0).state = "RECORDED";
    Item(report, 0).normality = "NORMAL";
    Item(report, 1).text = "Addendum text";
    Item(report, 1).noteHtml = "addendum note";
    // These three are the reverse of what a page filled without a report shows at the end of this
    // test (false, false, true). The flag checks below thus can't pass on defaults.
    report.overwriteNormality = 1;
    report.overwriteStatus = 1;
    report.overwriteText = 0;

    CScriptedPage page;
    AddPageFields(page);
    FillPageFromReport(page, &report);
    EXPECT_EQ(page.values["int0_text"], "Lungs clear.");
    // The rich text goes into a second field, the name with "_html" added. The note has no such
    // pair: noteHtml goes straight into "int0_note".
    EXPECT_EQ(page.values["int0_text_html"], "<p>Lungs clear.</p>");
    EXPECT_EQ(page.values["int5_text"], "Addendum text");
    // The state is written as a number: RECORDED as 60, CREATED as 50.
    EXPECT_EQ(page.values["int0_statid"], "60");
    EXPECT_EQ(page.values["int5_statid"], "50");
    EXPECT_EQ(page.values["int0_note"], "main note");
    EXPECT_EQ(page.values["int5_note"], "addendum note");
    EXPECT_EQ(page.values["impression_html"], "<b>No change.</b>");
    EXPECT_EQ(page.values["int0_normality_ow"], "true");
    // The report holds one overwrite flag for each kind of value, so the addendum's field shows
    // the same overwriteStatus as the main one would.
    EXPECT_EQ(page.values["int5_statid_ow"], "true");
    EXPECT_EQ(page.values["int0_text_ow"], "false");
    // Not set above, so this is the flag's starting value.
    EXPECT_EQ(page.values["impression_ow"], "true");
    EXPECT_EQ(page.values["int5_sopiuid"], "1.2.9");

    // A second report with the same two interpretations but none of the values, so whatever
    // matches afterwards came through the page.
    CQVReport back(nullptr);
    MakeTwoPartReport(back);
    // The fill wrote the rich forms to "_html" names in values, while the rich getter reads the
    // html map. They are copied by hand here; otherwise the getter would wrap the plain impression
    // as "<p>No change.</p>" and the comparison would fail.
    page.html["int0_text"] = "<p>Lungs clear.</p>";
    page.html["impression"] = "<b>No change.</b>";
    TakePageValues(page, back);
    EXPECT_EQ(back.studyNote, report.studyNote);
    EXPECT_EQ(back.impression, report.impression);
    EXPECT_EQ(back.impressionHtml, report.impressionHtml);
    for (int number : {0, 1}) {
        EXPECT_EQ(Item(back, number).text, Item(report, number).text) << number;
        EXPECT_EQ(Item(back, number).noteHtml, Item(report, number).noteHtml) << number;
        EXPECT_EQ(Item(back, number).state, Item(report, number).state) << number;
        EXPECT_EQ(Item(back, number).normality, Item(report, number).normality) << number;
    }
    EXPECT_EQ(Item(back, 0).textHtml, "<p>Lungs clear.</p>");
    // Taking the page stores its whole content twice, as the current content and as the baseline
    // that stays behind when the page is typed in later.
    EXPECT_EQ(back.pageContent, "<page/>");
    EXPECT_EQ(back.baselineContent, "<page/>");

    // No report: value fields empty, the flags of a new report.
    CScriptedPage blank;
    AddPageFields(blank);
    // A leftover value, to show that filling without a report empties the field and doesn't just
    // skip it.
    blank.values["int0_text"] = "stale";
    FillPageFromReport(blank, nullptr);
    EXPECT_EQ(blank.values["int0_text"], "");
    EXPECT_EQ(blank.values["int0_normality_ow"], "false");
    EXPECT_EQ(blank.values["int0_statid_ow"], "false");
    EXPECT_EQ(blank.values["int0_text_ow"], "true");
    EXPECT_EQ(blank.values["int0_note_ow"], "true");
}

TEST(PageFieldsTest, TakingThePageClearsOnlyThePageChangedBit) {
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    CScriptedPage page;
    AddPageFields(page);
    // Recorded before the page loaded: a status (0x20), a dictation (0x10)
    // and key images (0x40), besides the page's own change.
    report.SetSentChangedBits(0x1);
    report.MarkStatusChanged(1);
    // The main interpretation carries the page bit as well, so its 0x11 must come out as 0x10: the
    // bit is cleared in the interpretations too, not just for the report.
    Item(report, 0).sentBits |= 0x10 | 0x1;
    report.SetSentChangedBits(0x10 | 0x40);
    TakePageValues(page, report);
    // 0x70 is 0x10 + 0x20 + 0x40: the page bit 0x1 is gone and the other three remain. The status
    // bit is still there although SetSentChangedBits was called after it with 0x50.
    EXPECT_EQ(report.SentChangedBits(), 0x70u);
    EXPECT_EQ(Item(report, 0).sentBits, 0x10u);
    EXPECT_EQ(Item(report, 1).sentBits, 0x20u);

    // Typing in the page and capturing sets the bit again; equal content does
    // not. What was typed after a local save is unsaved as well as unsent.
    report.SetSavedChangedBits(0);
    // The content is still "<page/>", equal to the baseline, so this capture must set neither the
    // sent nor the saved bit.
    CapturePageContent(page, report);
    EXPECT_EQ(report.SentChangedBits() & 0x1, 0u);
    EXPECT_EQ(report.SavedChangedBits(), 0u);
    page.content = "<page>typed</page>";
    CapturePageContent(page, report);
    EXPECT_EQ(report.SentChangedBits() & 0x1, 0x1u);
    EXPECT_EQ(report.SavedChangedBits(), 0x1u);
    EXPECT_EQ(report.pageContent, "<page>typed</page>");
    // Capturing moves pageContent but not the baseline, which remains what was taken from the
    // page.
    EXPECT_EQ(report.baselineContent, "<page/>");
}

// One row for each bit and then some unions. 0x4 and 0x10 read the main text and note, while 0x20
// and 0x40 read those of both interpretations. 0x80 reads none of the named groups but still the
// fields under anyGroup; 0x800 alone reads nothing into the report.
TEST(PageFieldsTest, EachReadMaskReadsItsGroupsOnly) {
    struct SCase {
        uint32_t mask;
        // Each flag says whether that group must arrive in the report. The last covers author,
        // recording time, normality and its overwrite flag, which come along with any mask here
        // but 0x800.
        bool status, studyNote, mainText, addendumText, impression, mainNote, addendumNote, anyGroup;
    };
    const std::vector<SCase> cases = {
        {0x1, true, false, false, false, false, false, false, true},
        {0x2, false, true, false, false, false, false, false, true},
        {0x4, false, false, true, false, false, false, false, true},
        {0x8, false, false, false, false, true, false, false, true},
        {0x10, false, false, false, false, false, true, false, true},
        {0x20, false, false, true, true, false, false, false, true},
        {0x40, false, false, false, false, false, true, true, true},
        {0x80, false, false, false, false, false, false, false, true},
        {0x800, false, false, false, false, false, false, false, false},
        {0x7F, true, true, true, true, true, true, true, true},
        {0x1FF, true, true, true, true, true, true, true, true},
        {0x9FF, true, true, true, true, true, true, true, true},
    };
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        MakeTwoPartReport(report);
        CScriptedPage page;
        AddPageFields(page);
        // Every value differs from what a new report holds, and the flags for text, impression and
        // note are turned off. An equal value afterwards therefore proves that its group was read.
        page.values["int0_statid"] = "60";
        page.values["int0_statid_ow"] = "true";
        page.values["report_note"] = "N";
        page.values["int0_text"] = "T0";
        page.values["int0_text_ow"] = "false";
        page.values["int5_text"] = "T1";
        page.values["impression"] = "I";
        page.values["impression_ow"] = "false";
        page.values["int0_note"] = "N0";
        page.values["int0_note_ow"] = "off";
        page.values["int5_note"] = "N1";
        page.values["int5_author"] = "Doe";
        page.values["int5_rectime"] = "101500";
        page.values["int0_normality"] = "NORMAL";
        page.values["int0_normality_ow"] = "true";
        // The answer is the number of fields walked, 29 here, whatever the mask. It is not the
        // number of values stored: mask 0x800 stores nothing and still gives 29.
        EXPECT_EQ(ReadPageIntoReport(page, report, c.mask, true), static_cast<int>(page.names.size())) << c.mask;
        EXPECT_EQ(Item(report, 0).state == "RECORDED", c.status) << std::hex << c.mask;
        EXPECT_EQ(report.overwriteStatus == 1, c.status) << std::hex << c.mask;
        EXPECT_EQ(report.studyNote == "N", c.studyNote) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 0).text == "T0", c.mainText) << std::hex << c.mask;
        // The flag goes with bit 0x4 and not with the main text itself: mask 0x20 reads "T0" but
        // leaves overwriteText as it was.
        EXPECT_EQ(report.overwriteText == 0, (c.mask & 0x4) != 0) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 1).text == "T1", c.addendumText) << std::hex << c.mask;
        EXPECT_EQ(report.impression == "I", c.impression) << std::hex << c.mask;
        EXPECT_EQ(report.overwriteImpression == 0, c.impression) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 0).noteHtml == "N0", c.mainNote) << std::hex << c.mask;
        // As with the text: 0x40 reads both notes, but the flag needs 0x10.
        EXPECT_EQ(report.overwriteNote == 0, (c.mask & 0x10) != 0) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 1).noteHtml == "N1", c.addendumNote) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 1).authorReceived == "Doe", c.anyGroup) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 1).recordTime == "101500", c.anyGroup) << std::hex << c.mask;
        EXPECT_EQ(Item(report, 0).normality == "NORMAL", c.anyGroup) << std::hex << c.mask;
        EXPECT_EQ(report.overwriteNormality == 1, c.anyGroup) << std::hex << c.mask;
    }

    // Not while no document is loaded.
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    CScriptedPage page;
    AddPageFields(page);
    page.values["int0_text"] = "T0";
    // The last argument says whether a document is loaded. Without one the answer is 0 and the
    // text stays empty, even though the mask would read it.
    EXPECT_EQ(ReadPageIntoReport(page, report, 0x9FF, false), 0);
    EXPECT_EQ(Item(report, 0).text, "");
}

// The number picks the state by range: 79 is still under 80, so it gives RECORDED, and 80 gives
// TRANSCRIBED. The level depends on the interpretation too: APPROVED is level 5 on the main part
// but 3 on an addendum, RECORDED 3 and 1.
TEST(PageFieldsTest, APageStatusSetsTheLevelOfItsInterpretation) {
    struct SCase {
        const char* field;
        const char* value;
        int number;
        const char* state;
        int level;  // GetInterpretationLevel afterwards
        bool justApproved;
        bool statusChanged;
    };
    // "60x" is read as 60, and an empty or negative value leaves the state at CREATED with no
    // change marked. The value "50" marks a change on the main part but none on the addendum,
    // which MakeTwoPartReport already made CREATED.
    const std::vector<SCase> cases = {
        {"int0_statid", "100", 0, "APPROVED", 5, true, true},
        {"int0_statid", "79", 0, "RECORDED", 3, false, true},
        {"int0_statid", "80", 0, "TRANSCRIBED", 4, false, true},
        // The main part's level below 60 follows the report's status text.
        {"int0_statid", "50", 0, "CREATED", 0, false, true},
        {"int0_statid", "", 0, "CREATED", 0, false, false},  // level 0 is where it stands
        {"int0_statid", "-5", 0, "CREATED", 0, false, false},
        {"int5_statid", "79", 1, "RECORDED", 1, false, true},
        {"int5_statid", "100", 1, "APPROVED", 3, true, true},
        {"int5_statid", "50", 1, "CREATED", 0, false, false},
        {"int5_statid", "60x", 1, "RECORDED", 1, false, true},
    };
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        MakeTwoPartReport(report);
        CScriptedPage page;
        AddPageFields(page);
        page.values[c.field] = c.value;
        // With the status group alone, the other empty page fields can't affect the outcome.
        ReadPageIntoReport(page, report, kReadStatus, true);
        const CReportInterpretation& item = Item(report, c.number);
        EXPECT_EQ(item.state, c.state) << c.field << "=" << c.value;
        EXPECT_EQ(report.GetInterpretationLevel(c.number), c.level) << c.field << "=" << c.value;
        EXPECT_EQ(item.justApproved, c.justApproved) << c.field << "=" << c.value;
        if (c.justApproved) {
            // Becoming approved also leaves remembered at 0.
            EXPECT_EQ(item.remembered, 0) << c.field << "=" << c.value;
        }
        // 0x20 is the status-changed bit. It must stay clear when the page repeats the level the
        // interpretation has, or opening a page would look like a change to be sent.
        EXPECT_EQ((report.SentChangedBits() & 0x20) != 0, c.statusChanged) << c.field << "=" << c.value;
    }
}

// Both ways of reading, TakePageValues and ReadPageIntoReport, run over the same bad page, and the
// good fields among the bad ones must still arrive.
TEST(PageFieldsTest, APageOfOtherNamesOrOversizedValuesLeavesTheReportWithinItsCaps) {
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    CScriptedPage page;
    AddPageFields(page);
    // A field of an interpretation the report lacks makes none.
    page.Add("int7_sopiuid", "9.9.9");
    page.Add("int7_text", "stray");
    page.Add("int7_statid", "100");
    // A name over the cap is passed over, a value over the cap not taken.
    const std::string longName = "int0_" + std::string(kMaxPageFieldName, 'x');
    page.Add(longName, "v");
    // One byte over the cap. The value is dropped whole and not cut to size, so the main text is
    // expected to be empty below.
    page.values["int0_text"] = std::string(kMaxReportValueSize + 1, 'a');
    page.values["int5_text"] = "kept";
    page.values["report_note"] = "note";
    TakePageValues(page, report);
    ReadPageIntoReport(page, report, 0x9FF, true);
    // Still the two interpretations made above: the UID "9.9.9" matched neither and created none.
    EXPECT_EQ(report.InterpretationList().size(), 2u);
    EXPECT_EQ(Item(report, 0).text, "");
    EXPECT_EQ(Item(report, 1).text, "kept");
    // The stray "int7_statid" of 100 would mean APPROVED; it must not land on the addendum.
    EXPECT_EQ(Item(report, 1).state, "CREATED");
    EXPECT_EQ(report.studyNote, "note");

    // A page that claims more fields than it could hold is read up to the cap.
    CScriptedPage flood;
    // The page has no names at all, so each index answers an empty one. The result still reaches
    // the cap, as the count is of indices walked and not of usable fields.
    flood.count = 1'000'000;
    EXPECT_EQ(ReadPageIntoReport(flood, report, 0x9FF, true), kMaxPageFields);

    // A page whose calls fail (not ready) exchanges nothing.
    CScriptedPage failing;
    // -1 would mean "count the names" in CScriptedPage, so another negative number stands for the
    // failed call. A name and a value are there, yet neither may be read.
    failing.count = -5;
    failing.names = {"int0_text"};
    failing.values["int0_text"] = "x";
    EXPECT_EQ(ReadPageIntoReport(failing, report, 0x9FF, true), 0);
    EXPECT_EQ(Item(report, 0).text, "");
}

TEST(PageFieldsTest, InputValuesAreTrimmedAppliedAndTakenBack) {
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    CScriptedPage page;
    AddPageFields(page);
    // Nothing but white space is left after trimming, so the page isn't called at all.
    ApplyInputValues(page, report, "  \t ");
    EXPECT_TRUE(page.inputValues.empty());
    // The scripted page doesn't act on SetInputValues; this is the value a real page would hold
    // after it.
    page.values["int0_text"] = "from peer";
    report.SetSentChangedBits(0x1);
    ApplyInputValues(page, report, " int0_text=from peer\n");
    ASSERT_EQ(page.inputValues.size(), 1u);
    EXPECT_EQ(page.inputValues[0], "int0_text=from peer");
    // Applying is followed by taking the page back, so the report has the value and the page bit
    // set above is cleared: text applied this way doesn't count as typed.
    EXPECT_EQ(Item(report, 0).text, "from peer");
    EXPECT_EQ(report.SentChangedBits() & 0x1, 0u);
}

// A plain text area has no rich form (the page's rich getter answers
// nothing): the upload carries the rich forms only, so the plain text is
// taken as the rich form, or what was typed there would never be sent.
TEST(PageFieldsTest, APlainTextFieldsTextIsItsRichFormToo) {
    CQVReport report(nullptr);
    MakeTwoPartReport(report);
    CScriptedPage page;
    AddPageFields(page);
    page.values["impression"] = "no mass";
    page.values["int0_text"] = "lungs clear";
    page.values["int5_text"] = "addendum";
    // An empty entry is needed here. With none, GetHtmlValue would answer "<p>no mass</p>" and the
    // field would seem to have a rich form.
    page.html["impression"] = "";
    page.html["int0_text"] = "";
    page.html["int5_text"] = "<b>addendum</b>";
    ReadPageIntoReport(page, report, 0x9FF, true);
    EXPECT_EQ(report.impressionHtml, "no mass");
    EXPECT_EQ(Item(report, 0).textHtml, "lungs clear");
    EXPECT_EQ(Item(report, 1).textHtml, "<b>addendum</b>") << "a rich form stays as the page gives it";
    // The same rule has to hold when the page is taken after loading, so a fresh report goes
    // through TakePageValues.
    CQVReport taken(nullptr);
    MakeTwoPartReport(taken);
    TakePageValues(page, taken);
    EXPECT_EQ(taken.impressionHtml, "no mass");
    EXPECT_EQ(Item(taken, 0).textHtml, "lungs clear");
}

// Selecting all applies when the field is on the shown tab, has text, and the selection isn't
// already 0 to its length. That length is in UTF-16 units: the three-letter accented text is 5
// bytes but 3 units, so 0 to 3 is all of it and 0 to 5 is not.
TEST(PageFieldsTest, SelectAllAppliesToTextOnTheShownTabThatIsNotAllSelected) {
    struct SCase {
        int fieldTab, shownTab;
        const char* text;
        // The selection as the page reports it, the caret alone being start equal to end. The pair
        // -100, -100 matches no full selection, so a page that gives no answer still gets the
        // command.
        int start, end;
        bool applies;
        const char* why;
    } cases[] = {
        {0, 0, "nil", 3, 3, true, "the caret after the text"},
        {0, 0, "nil", 0, 0, true, "the caret before it"},
        {0, 0, "nil", 1, 3, true, "a part selected"},
        {0, 0, "nil", 0, 3, false, "all selected already"},
        {0, 0, "", 0, 0, false, "an empty field"},
        {1, 0, "nil", 3, 3, false, "the field lies on another tab"},
        {2, 2, "nil", 3, 3, true, "on the tab shown, not the first"},
        // The page counts UTF-16 units: "é" is one, "𝄞" two.
        {0, 0, "\xC3\xA9t\xC3\xA9", 0, 3, false, "three units, all selected"},
        {0, 0, "\xC3\xA9t\xC3\xA9", 0, 5, true, "five bytes are not the text's length"},
        {0, 0, "\xF0\x9D\x84\x9E", 0, 2, false, "a surrogate pair, all selected"},
        {0, 0, "nil", -100, -100, true, "the page did not answer the selection"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(SelectAllApplies(c.fieldTab, c.shownTab, c.text, c.start, c.end), c.applies) << c.why;
}
