/*
 * Reads bracketed text into a tree of items and checks how the tree and the flat list helpers
 * write such text back. Most tests parse a text with CclTree and compare the children's texts or
 * words, while one builds trees by hand from ranges of a shared string. The helper tests quote,
 * join and split plain strings, and the last one probes the nesting cap from both sides.
 */
#include <gtest/gtest.h>

#include "layout/ItemTree.h"

namespace {

std::vector<std::string> ChildTexts(const CclTree& tree) {
    std::vector<std::string> out;
    for (const CclItemPtr& item : tree.Children()) out.push_back(item->GetText());
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

// The outer pair is opened only in some texts: "(a (b) c)" gives three children, while "(a b c)"
// and "((a))" stay one child with their brackets. A blank between two groups makes no child, as
// the last row shows.
TEST(ItemTree, TextsParseIntoTheirItems) {
    struct SCase {
        const char* text;
        Texts children;
    };
    const SCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b c", {"a b c"}},
        {"(a b c)", {"(a b c)"}},
        {"(a (b) c)", {"a ", "(b)", " c"}},
        {"()", {}},
        {"x ()", {"x ", "()"}},
        {"((a))", {"((a))"}},
        {"a) b", {"a"}},  // a stray ")" ends the parse
        {"ab (cd", {"ab "}},  // an unclosed group is dropped
        {"a\\(b", {"a\\(b"}},  // the backslash stays, the bracket is no group
        {"(5 (layoutname (x)) (Detailed 0))", {"5 ", "(layoutname (x))", "(Detailed 0)"}},
    };
    for (const SCase& c : cases) EXPECT_EQ(ChildTexts(CclTree(c.text)), c.children) << c.text;
}

TEST(ItemTree, WorkedExampleGivesItsTextsBack) {
    const CclTree root("(5 (layoutname (x)) (Detailed 0))");
    ASSERT_EQ(root.Children().size(), 3u);
    EXPECT_EQ(root.Children()[1]->GetChildren().size(), 2u);
    EXPECT_EQ(root.Children()[1]->GetChildren()[0]->GetText(), "layoutname ");
    EXPECT_EQ(root.Children()[2]->GetInnerText(), "Detailed 0");
    // The blank between the two groups was not stored, so the rebuilt text is one character
    // shorter than the source.
    EXPECT_EQ(root.GetText(), "(5 (layoutname (x))(Detailed 0))");
    EXPECT_EQ(CclGetLeadingInt(root.Children()), 5);

    // A single group that ends the text keeps its brackets as inner text.
    const CclTree whole("(a b c)");
    EXPECT_EQ(whole.Children()[0]->GetWords(), Texts{"(a b c)"});
    EXPECT_EQ(whole.Children()[0]->GetInnerText(), "(a b c)");
    EXPECT_EQ(CclTree("a b c").Children()[0]->GetWords(), (Texts{"a", "b", "c"}));
    EXPECT_EQ(CclTree("a  b").Children()[0]->GetWords(), (Texts{"a", "", "b"}));
}

TEST(ItemTree, JoinRulesOfGroups) {
    // Items are ranges of the shared text with the end excluded: 0 to 1 is "a", 2 to 3 is "b" and
    // 1 to 4 is "(b)".
    const auto source = std::make_shared<const std::string>("a(b)");
    auto a = std::make_shared<CclString>(source, 0, 1), b = std::make_shared<CclString>(source, 2, 3),
         bracketed = std::make_shared<CclString>(source, 1, 4);
    EXPECT_EQ(CclTree(source, {a, b}).GetText(), "(a b)");
    const CclTree mixed(source, {a, bracketed});
    EXPECT_EQ(mixed.GetText(), "(a(b))");
    EXPECT_EQ(mixed.GetWords(), Texts{"(a (b) )"});
    EXPECT_EQ(CclTree(source, {}).GetWords(), Texts{"( )"});
}

TEST(ItemTree, QuotingAndSplittingTexts) {
    struct SCase {
        const char* text;
        const char* quoted;
    };
    // "(a)(b)" gets an outer pair because its first bracket closes before the end, whereas "(a b)"
    // is one group already. The backslash of "a\b" is doubled only once a blank in the text calls
    // for brackets.
    const SCase quotes[] = {{"  word ", "word"}, {"two words", "(two words)"}, {"a(b", "(a\\(b)"},
                            {"", "()"},          {"(a b)", "(a b)"},          {"(a)(b)", "((a)(b))"},
                            {"a\\b", "a\\b"},        {"a\\b c", "(a\\\\b c)"}};
    for (const SCase& c : quotes) EXPECT_EQ(CclQuoteElement(c.text), c.quoted) << c.text;
    EXPECT_EQ(CclJoinList({"a", "b c", "", "(d)"}), "(a (b c)()(d))");

    SCclScan scan;
    EXPECT_TRUE(CclSplitElements("", &scan).empty());
    EXPECT_TRUE(scan.balanced);
    EXPECT_EQ(CclSplitElements("(a)(b)"), (Texts{"(a)", "(b)"}));
    EXPECT_EQ(CclSplitElements("a (b c) d"), (Texts{"a", "(b c)", "d"}));
    EXPECT_EQ(CclSplitElements("(a b)"), (Texts{"a", "b"}));
    EXPECT_EQ(CclStripParentheses("()"), "");
    EXPECT_EQ(CclStripParentheses("(a"), "(a");
    EXPECT_TRUE(CclIsBlankText(" ( )"));
    EXPECT_FALSE(CclIsBlankText("(x)"));
    // Equal counts are not enough: the closing bracket comes before its opener.
    scan = CclScanParentheses(")(");
    EXPECT_FALSE(scan.balanced);

    // What the join writes, the splitter reads back as the quoted entries.
    const Texts entries = {"one", "two words", "(x y)", ""};
    Texts quoted;
    for (const std::string& e : entries) quoted.push_back(CclQuoteElement(e));
    EXPECT_EQ(CclSplitElements(CclJoinList(entries)), quoted);
}

TEST(ItemTree, AccessorsAnswerAbsentOutsideTheirList) {
    const Texts list = {" -12x", "abc", "99999999999"};
    EXPECT_EQ(CclGetListInt(list, 0), -12);
    EXPECT_EQ(CclGetListInt(list, 1), std::nullopt);
    EXPECT_EQ(CclGetListInt(list, 2), std::nullopt);  // past 32 bits
    EXPECT_EQ(CclGetListInt(list, 3), std::nullopt);
    EXPECT_EQ(CclGetListString(list, 1), "abc");
    EXPECT_EQ(CclGetListString(list, 5), std::nullopt);
    const CclTree tree("(x (a b) ( ) y)");
    EXPECT_EQ(CclGetItemChildren(tree.Children(), 9), std::nullopt);
    EXPECT_EQ(CclGetItemChildren(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(CclGetItemInnerText(tree.Children(), 1), "(a b)");  // not followed by ")"
    EXPECT_EQ(CclGetItemInnerText(CclTree("(x (a b))").Children(), 1), "a b");
    EXPECT_EQ(CclGetLeadingInt(tree.Children()), std::nullopt);  // "x " is no number
    // The "( )" group stays an item here, although CclIsBlankText calls such a text blank.
    EXPECT_EQ(CclDropBlankItems(tree.Children())->size(), tree.Children().size());
    EXPECT_EQ(CclCollectWords(tree.Children()), (Texts{"x", "(a b)", "( )", "y"}));
}

TEST(ItemTree, NestingPastTheCapReadsAsAnUnclosedGroup) {
    // A profile cannot make the reader recurse without bound.
    const std::string deep = "a " + std::string(100000, '(') + "b" + std::string(100000, ')');
    EXPECT_EQ(ChildTexts(CclTree(deep)), Texts{"a "});
    // Exactly the cap must still parse whole. The leading "x " gives the group a sibling, so a
    // dropped group would show as one child instead of two.
    std::string allowed = std::string(kCclMaxDepth, '(') + "b" + std::string(kCclMaxDepth, ')');
    const CclTree kept("x " + allowed);
    ASSERT_EQ(kept.Children().size(), 2u);
    EXPECT_EQ(kept.Children()[1]->GetText(), allowed);
}
