/*
 * Pins down the text format of coercion rules: which lines become an assignment, which are
 * dropped, and the exact report a dropped line leaves. Parse sends whole rule texts through
 * BuildMapping and keeps the assignment count and the joined reports; ShowRhs parses a right-hand
 * side alone and renders its tree as a string, so both can be compared with tables of literals.
 * Further tests cover typed left-hand sides, very long or deep input, and the log file that
 * receives reports when the caller passes no callback.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dicom/CoercionRules.h"
#include "settings/LogWriter.h"

namespace {

struct CParsed {
    size_t rules = 0;
    std::string reports;
};

// Reports are joined without a separator, so a newline in an expected text belongs to the report
// itself, and a line that reports twice shows both texts back to back.
CParsed Parse(std::string_view text) {
    CParsed out;
    auto mapping = BuildMapping(text, [&](const std::string& r) { out.reports += r; });
    out.rules = mapping->assignments.size();
    return out;
}

// Renders an expression tree, for checking how text was split.
std::string Show(const Expression& e) {
    // A function node prints its name and its arguments in square brackets. A bare bracket group
    // is a function with an empty name, so (c,d) prints as ['c'|'d'], and a node with neither
    // function nor literal prints as <empty>.
    if (e.function) {
        std::string s = std::string(e.function->name) + "[";
        for (size_t i = 0; i < e.arguments.size(); ++i) s += (i ? "|" : "") + Show(*e.arguments[i]);
        return s + "]";
    }
    return e.hasLiteral ? "'" + e.literal + "'" : "<empty>";
}

std::string ShowRhs(std::string_view text) {
    std::string reports;
    auto e = ParseRightHandSide(text, [&](const std::string& r) { reports += r; });
    // A null tree means the text was refused; the reports take its place, so a wrong refusal shows
    // its reason in the failed comparison.
    return e ? Show(*e) : "ERROR " + reports;
}

}  // namespace

TEST(CoercionRules, RuleLinesAreAcceptedOrReportedWithTheirExactText) {
    // The SEQ cases walk the 3n+2 rule: two parameters (n = 0), five (n = 1) and eight (n = 2)
    // pass, while one, three and four are refused.
    struct Case {
        const char* line;
        size_t rules;
        // Some refused lines, such as USER(bad name)=x, report nothing, so the rule count has to
        // be checked as well as the text.
        const char* report;
    } cases[] = {
        {"(0010,0010)=NULL()", 1, ""},
        {"(0010,0010)= \"Anonymous\"", 1, ""},
        {"(0010,0010) =x", 0, "Invalid Dicom Tag:(0010,0010) \n"},  // a blank before "=" lengthens the tag
        {"(0010,001G)=x", 0, "Invalid Dicom Tag:(0010,001G)\n"},
        {"(10,10)=x", 0, "Invalid Dicom Tag:(10,10)\n"},
        {"no equals sign", 0, "No '=' found in the line\n"},
        {"\n", 0, "No '=' found in the line\n"},
        {"SEQ(0008,1115)=x", 1, ""},
        {"SEQ(0008,1115,0,0008,1150)=x", 1, ""},
        {"SEQ(0008,1115,0,0008,1140,2,0008,1155)=x", 1, ""},
        {"SEQ(0008,1115,0)=x", 0, "Number of parameters is not correct (3n+2) in lvalue: SEQ(0008,1115,0)\n"},
        {"SEQ(0008)=x", 0, "Number of parameters is not correct (3n+2) in lvalue: SEQ(0008)\n"},
        {"SEQ(0008,1115,0,0008)=x", 0, "Number of parameters is not correct (3n+2) in lvalue: SEQ(0008,1115,0,0008)\n"},
        {"SEQ(zz,1115)=x", 0, "Invalid Dicom Tag:zz\n"},
        {"SEQ(0008,1115,x,0008,1150)=x", 0, "Invalid Item No.:x\n"},
        {"USER(Field1)=x", 1, ""},
        {"USER()=x", 1, ""},
        {"USER(bad name)=x", 0, ""},
        {"USER(x)y=x", 0, ""},
        {"$(tmp)=x", 1, ""},
        {"$(t-1)=x", 0, ""},
        {"anything=x", 0, ""},
        {"(0010,0010)=f(x", 1, ""},  // not ending in ")": a bare literal
        {"(0010,0010)=a)b", 0, "Error: bracket mismatch\n"},
        {"(0010,0010)=(x", 1, ""},
        {"(0010,0010)=x)", 0, "Error: bracket mismatch\n"},
        {"(0010,0010)=\"abc\")", 0, "Error: bracket mismatch\n"},
        {"(0010,0010)=\"abc)", 0, "Error: Mismatched ()\n\n"},  // the ")" hides in an open quote
        {"(0010,0010)=bogus(1)", 0, "Error: Unknown function:bogus\n\n"},
        {"(0010,0010)=concat (1,2)", 0, "Error: Unknown function:concat \n\n"},
        {"(0010,0010)=\"open", 0, "Error: Mismatcehd quotes\n\n"},
        {"(0010,0010)=not(1,2)", 0, "not does not take 2 arguments\nError: not does not take 2 arguments\n\n"},
        {"(0010,0010)=a,b", 0, "assign_to_lvalue does not take 2 arguments\nError: assign_to_lvalue does not take 2 arguments\n\n"},
        {"(0010,0010)=SEQ(0008,1115,0)", 0, "SEQ does not take 3 arguments\nError: SEQ does not take 3 arguments\n\n"},
        {"(0010,0010)=translate(a,b,c)", 0, "translate does not take 3 arguments\nError: translate does not take 3 arguments\n\n"},
        {"(0010,0010)=translate(a,b)", 1, ""},
        {"(0010,0010)=", 0, "assign_to_lvalue does not take 0 arguments\nError: assign_to_lvalue does not take 0 arguments\n\n"},
    };
    for (const auto& c : cases) {
        const CParsed parsed = Parse(c.line);
        EXPECT_EQ(parsed.rules, c.rules) << c.line;
        EXPECT_EQ(parsed.reports, c.report) << c.line;
    }
}

TEST(CoercionRules, ArgumentsAreSplitAtTopLevelCommasOnly) {
    // The right-hand side is wrapped in assign_to_lvalue, whose arguments are the top-level parts.
    // After a comma, a second comma is taken as text: concat(a,,b) gives 'a' and ',b', not an
    // empty middle argument. Text after a closing quote is dropped, as "tail" is here.
    struct Case {
        const char* rhs;
        const char* shown;
    } cases[] = {
        {" x ", "assign_to_lvalue['x']"},
        {"\"a,b\"", "assign_to_lvalue['a,b']"},
        {"concat(\"a,b\",(c,d))", "assign_to_lvalue[concat['a,b'|['c'|'d']]]"},
        {"concat(a,,b)", "assign_to_lvalue[concat['a'|',b']]"},
        {"concat(a,)", "assign_to_lvalue[concat['a'|<empty>]]"},
        {"x, \",\", 2", "assign_to_lvalue['x'|','|'2']"},
        {"concat( a b , c )", "assign_to_lvalue[concat['a b'|'c']]"},
        {"\"esc\\\"aped\\n\"tail", "assign_to_lvalue['esc\"aped\n']"},
        {"\"\\\\\\\\x\"", "assign_to_lvalue['x']"},  // a backslash after a backslash starts a new escape
        {"(0010,0020)", "assign_to_lvalue[['0010'|'0020']]"},
        {"NULL()", "assign_to_lvalue[NULL[]]"},
        {"\xC3\xA9word\xC3\xA9", "assign_to_lvalue['word']"},  // bytes from 128 up trim like blanks
        {"if(equals($(a),\"1\"),\"yes\",\"no\")", "assign_to_lvalue[if[equals[$['a']|'1']|'yes'|'no']]"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowRhs(c.rhs), c.shown) << c.rhs;
}

TEST(CoercionRules, CarriageReturnIsTrimmedAndBadLinesCostOnlyThemselves) {
    // Lines one and three are good, two and four are bad: two rules remain, and the two reports
    // come in line order.
    const CParsed parsed = Parse("(0010,0010)=\"A\"\r\nbad line\r\n$(v)=concat(a,b)\r\n(0010,0020)=x)\n");
    EXPECT_EQ(parsed.rules, 2u);
    EXPECT_EQ(parsed.reports, "No '=' found in the line\nError: bracket mismatch\n");
    auto mapping = BuildMapping("(0010,0010)=\"A\"\r\n", [](const std::string&) {});
    ASSERT_EQ(mapping->assignments.size(), 1u);
    // The root is assign_to_lvalue, so the value sits in its first argument. "A" without a
    // trailing carriage return shows that Windows line ends do not leak into values.
    EXPECT_EQ(mapping->assignments[0].expression->arguments[0]->literal, "A");
}

TEST(CoercionRules, LvaluesCarryTheirTagsPathsAndNames) {
    auto none = [](const std::string&) {};
    auto tag = ParseLvalue("(0010,ab12)", none);
    // The cast pointer is borrowed from tag, which must stay alive while t is used.
    auto* t = dynamic_cast<LVDicomTag*>(tag.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->group, 0x0010);
    EXPECT_EQ(t->element, 0xAB12);
    auto seq = ParseLvalue("SEQ(0008,1115,1,0008,1150)", none);
    auto* s = dynamic_cast<LVSeqDicomTag*>(seq.get());
    ASSERT_NE(s, nullptr);
    // The path holds tag halves and item numbers in one flat list: group, element, item, group,
    // element. The last entry is repeated as the element of the tag that is assigned.
    EXPECT_EQ(s->path, (std::vector<int32_t>{0x0008, 0x1115, 1, 0x0008, 0x1150}));
    EXPECT_EQ(s->element, 0x1150);
    auto field = ParseLvalue("USER(Ward7)", none);
    ASSERT_NE(dynamic_cast<LVCustomField*>(field.get()), nullptr);
    EXPECT_EQ(dynamic_cast<LVCustomField*>(field.get())->name, "Ward7");
}

TEST(CoercionRules, HostileTextEndsAndReportsWithoutFixedBuffers) {
    std::string deep = "(0010,0010)=";
    // Without closing brackets the text does not end in ")", so the 2000 openings are never parsed
    // as calls and meet no depth limit.
    for (int i = 0; i < 2000; ++i) deep += "concat(";
    deep += "a";
    EXPECT_EQ(Parse(deep).rules, 1u);  // unbalanced: a bare literal
    std::string nested = "(0010,0010)=";
    // Balanced this time, so the calls really nest. Parsing has to stop at a depth limit, before
    // the call stack runs out, and report once rather than once per level.
    for (int i = 0; i < 100000; ++i) nested += "not(";
    nested += "x" + std::string(100000, ')');
    EXPECT_EQ(Parse(nested).reports, "Error: Expression nested too deep\n\n");
    const std::string longName = "(0010,0010)=" + std::string(5000, 'f') + "()";
    const CParsed parsed = Parse(longName);
    EXPECT_EQ(parsed.rules, 0u);
    EXPECT_EQ(parsed.reports, "Error: Unknown function:" + std::string(5000, 'f') + "\n\n");
    const std::string longLiteral = "(0010,0010)=\"" + std::string(10000, 'x') + "\"";
    auto mapping = BuildMapping(longLiteral, [](const std::string&) {});
    ASSERT_EQ(mapping->assignments.size(), 1u);
    EXPECT_EQ(mapping->assignments[0].expression->arguments[0]->literal.size(), 10000u);
}

TEST(CoercionRules, DefaultReportsReachTheLogToo) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qv_coercion_log_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(StartLogWriter(folder, "test"));
    BuildMapping("(0010,0010)=bogus(1)");
    // The writer is shut down before the folder is read, so the search does not race with a
    // message still on its way to the file.
    ShutdownLogWriter();
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    EXPECT_NE(text.find("Error: Unknown function:bogus"), std::string::npos) << text;
}
