// The studyopeninfo reader: the element tree it builds, the element the pump
// posts for each kind of reply, and the bounds that keep outside input small.

#include <gtest/gtest.h>

#include "server/IPCTagData.h"
#include "server/StudyOpenInfoParser.h"

namespace {

std::string Tree(const std::string& text, bool* ok = nullptr) {
    CStudyOpenInfoParser parser;
    const bool parsed = CStudyOpenInfoParser::ParseStudyOpenInfo(parser, text);
    if (ok) *ok = parsed;
    return parser.Root().ToString();
}

std::string Posted(const std::string& reply) {
    auto element = BuildStudyOpenInfo(reply);
    return element ? element->ToString() : "(nothing)";
}

const char* const kStudy =
    "<study><SYUI>1.2.3</SYUI><mainstudy>1.2.3</mainstudy><PANM>M\xc3\xbcller^Hans</PANM><ACCN>A-7</ACCN></study>";

TEST(StudyOpenInfoParser, BuildsTheTreeTheEventsDescribe) {
    struct SCase {
        const char* text;
        const char* tree;
        bool ok;
    };
    const SCase cases[] = {
        {"<a x='1' y=\"&amp;\"/>", "<><a x=\"1\" y=\"&amp;\"/></>", true},
        // Text is trimmed at both ends; white space alone adds nothing.
        {"<a>  one two \n</a>", "<><a>one two</a></>", true},
        {"<a> \r\n\t </a>", "<><a/></>", true},
        // Text around a child gives two text children.
        {"<a>x<b/>y</a>", "<><a>x<b/>y</a></>", true},
        // Comments, CDATA marks and processing instructions change nothing else.
        {"<a><!-- note --><![CDATA[c<d]]><?pi data?></a>", "<><a>c&lt;d</a></>", true},
        // The qualified name is kept, attributes by their local name.
        {"<p:a xmlns:p='urn:x' p:k='v'/>", "<><p:a k=\"v\"/></>", true},
        // UTF-8 stays UTF-8; a Latin-1 reply reads as UTF-8 too.
        {"<a>M\xc3\xbcller</a>", "<><a>M\xc3\xbcller</a></>", true},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>M\xfcller</a>", "<><a>M\xc3\xbcller</a></>", true},
        // Malformed: what came before the error stays.
        {"<a><b>1</b><c>", "<><a><b>1</b><c/></a></>", false},
        {"", "</>", false},
    };
    for (const SCase& test : cases) {
        bool ok = false;
        const std::string tree = Tree(test.text, &ok);
        EXPECT_EQ(tree, test.tree) << test.text;
        EXPECT_EQ(ok, test.ok) << test.text;
    }
}

TEST(StudyOpenInfoParser, PostsTheStudiesOfTheFirstContent) {
    const std::string study = kStudy;
    struct SCase {
        std::string reply;
        std::string posted;
    };
    const SCase cases[] = {
        // Two studies and a comment: exactly the two copies.
        {"<result><content version='2'>" + study + "<!-- c -->" + study + "</content></result>",
         "<studyopeninfo success=\"1\">" + study + study + "</studyopeninfo>"},
        {"<result><content/></result>", "<studyopeninfo success=\"1\"/>"},
        // Other children of "content" and of "result" are left out; only the
        // first "content" counts.
        {"<result><status>x</status><content><other/>" + study + "</content><content>" + study +
             study + "</content></result>",
         "<studyopeninfo success=\"1\">" + study + "</studyopeninfo>"},
        // Attributes and unknown children of a study travel with it.
        {"<result><content><study id='4'><SYUI>9</SYUI><extra a='b'>t</extra></study></content></result>",
         "<studyopeninfo success=\"1\"><study id=\"4\"><SYUI>9</SYUI><extra a=\"b\">t</extra></study>"
         "</studyopeninfo>"},
        // A reply cut short still gives what was read.
        {"<result><content>" + study + "<study><SYUI>5", "<studyopeninfo success=\"1\">" + study +
                                                             "<study><SYUI>5</SYUI></study></studyopeninfo>"},
        {"<answer><content>" + study + "</content></answer>", "(nothing)"},
        {"<result><study/></result>", "(nothing)"},
        {"not xml", "(nothing)"},
        {"", "(nothing)"},
    };
    for (const SCase& test : cases) EXPECT_EQ(Posted(test.reply), test.posted) << test.reply;
    EXPECT_EQ(StudyOpenInfoFailure()->ToString(), "<studyopeninfo message=\"Server error!\" success=\"0\"/>");
}

TEST(StudyOpenInfoParser, OutsideInputIsBounded) {
    // Entities: no document type is read, so no entity can grow the text and
    // no external file is opened.
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]><r>&b;</r>";
    const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>";
    for (const std::string& text : {laughs, external}) {
        bool ok = true;
        EXPECT_EQ(Tree(text, &ok), "</>");
        EXPECT_FALSE(ok);
    }
    // Nesting past the bound is cut, the rest of the document still read.
    std::string deep;
    for (size_t i = 0; i < CStudyOpenInfoParser::kMaxDepth + 10; ++i) deep += "<d>";
    deep += "x";
    for (size_t i = 0; i < CStudyOpenInfoParser::kMaxDepth + 10; ++i) deep += "</d>";
    bool ok = true;
    const std::string tree = Tree("<r>" + deep + "<after/></r>", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(tree.find("<after/>"), std::string::npos);
    size_t levels = 0;
    for (size_t at = tree.find("<d"); at != std::string::npos; at = tree.find("<d", at + 1)) ++levels;
    EXPECT_EQ(levels, CStudyOpenInfoParser::kMaxDepth - 1);  // below "r"
    // An oversized reply is not read at all.
    EXPECT_EQ(Tree("<r>" + std::string(CStudyOpenInfoParser::kMaxReply, ' ') + "</r>", &ok), "</>");
    EXPECT_FALSE(ok);
}

TEST(IPCTagData, CloneCopiesTheWholeTree) {
    SIPCTagDataSubItem root("studyopeninfo");
    SIPCTagDataSubItem& study = root.AddChildItem("study");
    study.AddAttribute("id", "1");
    study.AddChildItem("SYUI").AddText("1.2");
    root.AddAttribute("success", "1");
    auto copy = root.CloneItem();
    study.AddText("changed");
    EXPECT_EQ(copy->ToString(), "<studyopeninfo success=\"1\"><study id=\"1\"><SYUI>1.2</SYUI></study></studyopeninfo>");
    ASSERT_NE(copy->FindElement("study"), nullptr);
    EXPECT_EQ(copy->FindElement("study")->FindElement("SYUI")->Text(), "1.2");
    EXPECT_EQ(*copy->Attribute("success"), "1");
    EXPECT_EQ(copy->Attribute("message"), nullptr);
}

}  // namespace
