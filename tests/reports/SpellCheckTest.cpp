// The spelling check of a report page, over a page of the test's own: which
// fields are read, where the page's selection goes, and what each answer
// does to the field.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reports/panels/SpellCheck.h"
#include "reports/panels/SpellChecker.h"

using namespace spell;

namespace {

// The page's field texts (UTF-8); selections in UTF-16 units as a page's
// script counts them.
class CTestPage final : public ISpellPage {
public:
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> calls;
    std::map<std::string, std::pair<int, int>> selection;
    bool readOnly = false;  // replaceSelection changes nothing

    int GetInputFieldCount() override { return static_cast<int>(fields.size()); }
    std::string GetInputFieldName(int index) override { return fields.at(size_t(index)).first; }
    std::string GetInputFieldContent(const std::string& field) override { return *Find(field); }
    void ScrollToField(const std::string& field) override { calls.push_back("scrollToField " + field); }
    void SetSelection(const std::string& field, int start, int end) override {
        calls.push_back("setSelection " + field + " " + std::to_string(start) + " " + std::to_string(end));
        selection[field] = {start, end};
    }
    void ReplaceSelection(const std::string& field, const std::string& text) override {
        calls.push_back("replaceSelection " + field + " " + text);
        if (readOnly) return;
        std::string& value = *Find(field);
        const size_t from = ByteOf(value, selection[field].first), to = ByteOf(value, selection[field].second);
        value.replace(from, to - from, text);
        const int caret = selection[field].first + static_cast<int>(Utf16Length(text));
        selection[field] = {caret, caret};
    }
    std::string& Text(const std::string& field) { return *Find(field); }

private:
    std::string* Find(const std::string& field) {
        for (auto& [name, value] : fields)
            if (name == field) return &value;
        static std::string none;
        none.clear();
        return &none;
    }
    static size_t ByteOf(const std::string& text, int units) {
        size_t at = 0;
        for (int u = 0; u < units && at < text.size();) {
            const unsigned char lead = static_cast<unsigned char>(text[at]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            u += length == 4 ? 2 : 1;
            at += length;
        }
        return at;
    }
};

class SpellCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(checker.Load(SystemDictionaries())) << "hunspell-en-us is installed by scripts/setup-debian.sh";
        checker.AddAutoCorrections("lesoin\tlesion\n");
    }
    CSpellChecker checker;
    CTestPage page;
};

}  // namespace

TEST(SpellCheckFields, OnlyReportTextsAreChecked) {
    const std::pair<const char*, bool> cases[] = {
        {"INT3_TEXT", true},     {"int0_note", true},      {"Impression", true},  {"report_note", true},
        {"int3_author", false},  {"report_title", false},  {"int3_text_ow", false}, {"impression_html", false},
        {"", false},             {"intx_text", true},      {"in_text", false},    {"REPORT_NOTE", true},
    };
    for (const auto& [name, checked] : cases) EXPECT_EQ(IsSpellCheckedField(name), checked) << name;
}

TEST(SpellCheckWords, WordsOfAReportText) {
    const std::string text = "The 3mm node's margin isn't T2-bright; ok\xff" "done";
    std::vector<std::string> words;
    for (const SWordSpan& span : WordsOf(text)) words.push_back(text.substr(span.offset, span.length));
    EXPECT_EQ(words, (std::vector<std::string>{"The", "node's", "margin", "isn't", "bright", "ok", "done"}));
    EXPECT_EQ(Utf16Length("Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x98\x80"), 8u);
    // A run over the longest word is passed over whole.
    EXPECT_TRUE(WordsOf(std::string(kMaxWordChars + 1, 'a')).empty());
    EXPECT_EQ(WordsOf(std::string(kMaxWordChars, 'a')).size(), 1u);
}

// The fields of the page in order: the author is passed over; the
// misspelt word is selected, offered with its auto-correction first,
// changed in the page, and the caret goes to the field's end.
TEST_F(SpellCheck, AChangeGoesIntoTheFieldAndTheCaretToItsEnd) {
    page.fields = {{"int3_author", "Smiht"}, {"INT3_TEXT", "The lesoin is stable."}, {"report_title", "Teh"}};
    CPageSpellCheck check(page, checker);
    ASSERT_TRUE(check.Start());
    EXPECT_EQ(check.Current().field, "INT3_TEXT");
    EXPECT_EQ(check.Current().word, "lesoin");
    EXPECT_EQ(check.Current().sentence, "The lesoin is stable.");
    EXPECT_EQ(check.Current().sentenceOffset, 4u);
    ASSERT_FALSE(check.Current().suggestions.empty());
    EXPECT_EQ(check.Current().suggestions.front(), "lesion");
    check.Change(check.Current().suggestions.front());
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(page.Text("INT3_TEXT"), "The lesion is stable.");
    EXPECT_EQ(page.Text("int3_author"), "Smiht");
    EXPECT_EQ(page.calls, (std::vector<std::string>{"scrollToField INT3_TEXT", "setSelection INT3_TEXT 4 10",
                                                    "setSelection INT3_TEXT 4 10", "replaceSelection INT3_TEXT lesion",
                                                    "setSelection INT3_TEXT 21 21"}));
}

TEST_F(SpellCheck, CancelLeavesTheRest) {
    page.fields = {{"impression", "Teh lesoin grew."}, {"report_note", "Smiht"}};
    CPageSpellCheck check(page, checker);
    ASSERT_TRUE(check.Start());
    EXPECT_EQ(check.Current().word, "Teh");
    check.Cancel();
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(page.Text("impression"), "Teh lesoin grew.");
    EXPECT_EQ(page.Text("report_note"), "Smiht");
    EXPECT_EQ(page.calls.back(), "setSelection impression 16 16");
}

// Each answer on a field that needs them all; offsets in UTF-16 units.
TEST_F(SpellCheck, EveryAnswerEditsTheFieldAsItSays) {
    checker.AddWord("Gr\xc3\xb6\xc3\x9f" "e");
    page.fields = {{"int1_text", "Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x98\x80 lesoin and lesoin, the the qzxv, qzxv wrods "
                                 "fooquux, fooquux."}};
    CPageSpellCheck check(page, checker);
    ASSERT_TRUE(check.Start());
    EXPECT_EQ(check.Current().word, "lesoin");
    EXPECT_EQ(page.selection["int1_text"], std::make_pair(9, 15));
    check.ChangeAll("lesion");  // both, with one stop
    EXPECT_EQ(check.Current().kind, ESpellProblem::Repeated);
    EXPECT_EQ(check.Current().word, "the");
    check.Delete();
    EXPECT_EQ(check.Current().word, "qzxv");
    check.IgnoreAll();  // the second one is passed over too
    EXPECT_EQ(check.Current().word, "wrods");
    check.Ignore();
    EXPECT_EQ(check.Current().word, "fooquux");
    check.Add();  // right from now on, the second one too
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(page.Text("int1_text"), "Gr\xc3\xb6\xc3\x9f" "e \xf0\x9f\x98\x80 lesion and lesion, the qzxv, qzxv wrods "
                                      "fooquux, fooquux.");
    EXPECT_TRUE(checker.IsCorrect("fooquux"));
}

// A page that changes the field its own way while the check runs is
// followed: the check goes on in the text the page holds.
TEST_F(SpellCheck, TheCheckFollowsThePageText) {
    page.fields = {{"impression", "Teh one and teh other"}};
    CPageSpellCheck check(page, checker);
    ASSERT_TRUE(check.Start());
    page.Text("impression") = "Teh one and the other, wrods";
    check.Change("The");
    EXPECT_EQ(check.Current().word, "wrods");
    check.Cancel();
    EXPECT_EQ(page.Text("impression"), "The one and the other, wrods");
}

TEST_F(SpellCheck, EmptyAndOverlongFieldsAreNotChecked) {
    page.fields = {{"impression", ""}, {"report_note", std::string(kMaxCheckedFieldBytes + 1, 'q')}};
    CPageSpellCheck check(page, checker);
    EXPECT_FALSE(check.Start());
    EXPECT_TRUE(page.calls.empty());
}

// A page that does not take a change (a read-only field) or that shortened
// the field meanwhile never holds the check: "Change all" passes over what
// the page kept, and an answer on a vanished word changes nothing.
TEST_F(SpellCheck, APageThatRefusesChangesNeverHoldsTheCheck) {
    for (const std::string replacement : {"", "lesion"}) {
        SCOPED_TRACE("change all to \"" + replacement + "\"");
        page.fields = {{"impression", "lesoin and lesoin, then lesoin."}};
        page.readOnly = true;
        page.calls.clear();
        CPageSpellCheck check(page, checker);
        ASSERT_TRUE(check.Start());
        check.ChangeAll(replacement);
        EXPECT_FALSE(check.Running());
        EXPECT_EQ(page.Text("impression"), "lesoin and lesoin, then lesoin.");
        EXPECT_LE(page.calls.size(), 12u);
    }
    page.readOnly = false;
    page.fields = {{"impression", "The wrods are here."}};
    CPageSpellCheck check(page, checker);
    ASSERT_TRUE(check.Start());
    page.Text("impression") = "The";
    check.Change("words");
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(page.Text("impression"), "The");
}
