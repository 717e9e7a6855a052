// Report links dragged from an archive page: which links are read, the page
// address each gives, and the ones refused because they lead elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/web/ReportLink.h"

namespace {

SReportLinkServer LinkServer(int64_t version, const char* scheme = "http", const char* host = "127.0.0.1",
                             uint16_t port = 8080) {
    SReportLinkServer server;
    server.scheme = scheme;
    server.host = host;
    server.port = port;
    server.version = version;
    server.sessionId = "S1";
    server.speechEngineKind = "fd";
    return server;
}

}  // namespace

TEST(ReportLinkTest, EachCommandGivesItsKindAndOnlyTheSchemesOwnLettersCount) {
    struct SCase {
        const char* text;
        int kind;
        bool secure;
    };
    const std::vector<SCase> cases = {
        {"corvane://h/openReport?cStudy=1", kLinkOpenReport, false},
        {"corvanes://h/dragReport?cStudy=1", kLinkDragReport, true},
        {"corvane://h:81/pacsImageAttachment?x", kLinkImageAttachment, false},
        {"corvane://h/pacsPdfAttachment?x", kLinkPdfAttachment, false},
        {"corvane://h/schedulerAttachment?x", kLinkSchedulerAttachment, false},
        {"corvane://h/reportInterpretation?x", kLinkInterpretation, false},
        {"corvane://h/openStudy?cStudy=1", kLinkNone, false},
        {"corvane://h/openReport?", kLinkNone, false},  // nothing after "?"
        {"corvane://h/openReport", kLinkNone, false},
        {"corvane://h", kLinkNone, false},
        {"xorvane://h/openReport?cStudy=1", kLinkNone, false},  // same length, other letters
        {"Corvane://h/openReport?cStudy=1", kLinkNone, false},
        {"corvanex://h/openReport?cStudy=1", kLinkNone, false},
        {"corvane:/h/openReport?cStudy=1", kLinkNone, false},
        {"", kLinkNone, false},
        {"corvane", kLinkNone, false},
        {"corvanes", kLinkNone, false},
    };
    for (const SCase& c : cases) {
        bool secure = !c.secure;
        EXPECT_EQ(ClassifyReportLink(c.text, &secure), c.kind) << c.text;
        if (c.kind != kLinkNone) {
            EXPECT_EQ(secure, c.secure) << c.text;
        }
    }
    std::string tooLong = "corvane://h/openReport?cStudy=";
    tooLong.resize(kMaxReportLink + 1, '1');
    EXPECT_EQ(ClassifyReportLink(tooLong), kLinkNone);
    tooLong.resize(kMaxReportLink);
    EXPECT_EQ(ClassifyReportLink(tooLong), kLinkOpenReport);
}

TEST(ReportLinkTest, LinksOfTheArchiveGiveItsPagesWithTheSessionOnlyBelowVersion8000000) {
    struct SCase {
        const char* text;
        const char* below;  // the page address at version 7999999
        const char* from;   // at version 8000000
    };
    const std::string o = "http://127.0.0.1:8080";
    const std::vector<SCase> cases = {
        {"corvane://127.0.0.1:8080/openReport?cStudy=1.2.3&cActiveTab=2",
         "/cases/reportview.jsp?cGr=1.2.3&cIntegrated=true&cOp=Edit&sessionid=S1&speechEngine=fd",
         "/cases/reportview.jsp?cGr=1.2.3&cIntegrated=true&cOp=Edit&speechEngine=fd"},
        {"corvane://127.0.0.1:8080/dragReport?cStudy=1.2.3",
         "/cases/reportview.jsp?cGr=1.2.3&cPrintFriendly=true&cDontPrint=true&sessionid=S1&speechEngine=fd",
         "/cases/reportview.jsp?cGr=1.2.3&cPrintFriendly=true&cDontPrint=true&speechEngine=fd"},
        {"corvane://127.0.0.1:8080/reportInterpretation?cStudy=A&cIndex=3",
         "/cases/reportPartView.jsp?cSrcStudy=A&cIndex=3", "/cases/reportPartView.jsp?cSrcStudy=A&cIndex=3"},
        // An absolute address of the archive's own origin, and a path on it.
        {"corvane://127.0.0.1:8080/pacsPdfAttachment?cStudy=A&url=http%3A%2F%2F127.0.0.1%3A8080%2Fcases%2Fa.pdf%3Fid%3D1",
         "/cases/a.pdf?id=1&sessionid=S1", "/cases/a.pdf?id=1"},
        {"corvane://127.0.0.1:8080/pacsPdfAttachment?url=HTTP%3A%2F%2F127.0.0.1%3A8080%3Fa.pdf", "?a.pdf&sessionid=S1",
         "?a.pdf"},
        {"corvane://127.0.0.1:8080/schedulerAttachment?url=%2Fcases%2Fatt.jsp", "/cases/att.jsp?sessionid=S1",
         "/cases/att.jsp"},
        {"corvane://127.0.0.1:8080/pacsImageAttachment?cStudy=A&cSopiuid=9&cFrameNum=2&url=/cases/img.jsp%3Fn%3D2",
         "/cases/img.jsp?n=2&sessionid=S1", "/cases/img.jsp?n=2"},
        // An unknown key with its value does not swallow the next key.
        {"corvane://127.0.0.1:8080/reportInterpretation?x=1&cStudy=A&y&cIndex=3",
         "/cases/reportPartView.jsp?cSrcStudy=A&cIndex=3", "/cases/reportPartView.jsp?cSrcStudy=A&cIndex=3"},
        // Blanks around a value go; what is left goes in encoded.
        {"corvane://127.0.0.1:8080/openReport?cStudy=  a b\"<c>%#/?  ",
         "/cases/reportview.jsp?cGr=a%20b%22%3Cc%3E%25%23%2F%3F&cIntegrated=true&cOp=Edit&sessionid=S1&speechEngine=fd",
         "/cases/reportview.jsp?cGr=a%20b%22%3Cc%3E%25%23%2F%3F&cIntegrated=true&cOp=Edit&speechEngine=fd"},
    };
    for (const SCase& c : cases) {
        const SReportLinkData below = ParseReportLink(c.text, LinkServer(7999999));
        EXPECT_EQ(below.resultUrl, o + c.below) << c.text << ": " << below.refusal;
        EXPECT_EQ(ParseReportLink(c.text, LinkServer(8000000)).resultUrl, o + c.from) << c.text;
        EXPECT_EQ(below.text, c.text);
        EXPECT_TRUE(below.refusal.empty()) << c.text;
    }

    const SReportLinkData data =
        ParseReportLink("corvanes://Arch.Example/openReport?cStudy=1.2.3&cActiveTab= 2 &cIntUid=7&cIndex=4",
                        LinkServer(7000000, "https", "arch.example", 443));
    EXPECT_TRUE(data.secure);
    EXPECT_EQ(data.host, "Arch.Example");
    EXPECT_EQ(data.study, "1.2.3");
    EXPECT_EQ(data.activeTab, "2");
    EXPECT_EQ(data.intUid, "7");
    EXPECT_EQ(data.index, "4");
    EXPECT_EQ(data.resultUrl,
              "https://arch.example/cases/reportview.jsp?cGr=1.2.3&cIntegrated=true&cOp=Edit&sessionid=S1&speechEngine=fd");

    const SReportLinkData image = ParseReportLink(
        "corvane://127.0.0.1:8080/pacsImageAttachment?cStudy=A&cSopiuid=1.9&cFrameNum=3&url=%2Fx", LinkServer(8000000));
    EXPECT_EQ(image.sopUid, "1.9");
    EXPECT_EQ(image.frameNum, "3");
    EXPECT_EQ(image.url, "/x");
    EXPECT_TRUE(ShowsOpenImage(image));
}

TEST(ReportLinkTest, ANumberValueIsItsDigitsAndZeroForAnythingElse) {
    struct SCase {
        const char* value;
        int highest, number;
    };
    const std::vector<SCase> cases = {
        {"", 1000, 0},    {"0", 1000, 0},     {"7", 1000, 7},     {"0012", 1000, 12},
        {"1000", 1000, 1000}, {"1001", 1000, 0}, {"-3", 1000, 0},  {"3x", 1000, 0},
        {"99999999999999999999", 1 << 24, 0},  {"16777216", 1 << 24, 16777216}, {"16777217", 1 << 24, 0},
    };
    for (const SCase& c : cases) EXPECT_EQ(ReadLinkNumber(c.value, c.highest), c.number) << c.value;
}

TEST(ReportLinkTest, LinksOfAnotherArchiveOrLeadingAwayFromItAreRefused) {
    const std::vector<std::string_view> refused = {
        "corvane://evil.example:8080/openReport?cStudy=1",
        "corvane://127.0.0.1:8081/openReport?cStudy=1",
        "corvane://127.0.0.1/openReport?cStudy=1",        // port 80
        "corvanes://127.0.0.1:8080/openReport?cStudy=1",  // a secure link to a plain archive
        "corvane://127.0.0.1:80800/openReport?cStudy=1",
        "corvane://127.0.0.1:80a/openReport?cStudy=1",
        "corvane://127.0.0.1:/openReport?cStudy=1",
        "corvane://:8080/openReport?cStudy=1",
        "corvane://127.0.0.1:8080/openReport?cIntUid=1",  // no study
        "corvane://127.0.0.1:8080/reportInterpretation?cIndex=1",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=http%3A%2F%2Fevil.example%2Fa.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=http://127.0.0.1:8080@evil.example/a.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=http://127.0.0.1:80800/a.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=https://127.0.0.1:8080/a.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=httpfoo",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=%2F%2Fevil.example%2Fa.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=/\\evil.example/a.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=cases/a.pdf",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=javascript:alert(1)",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=%2Fa%0Ab",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=%2Fa%20b",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=%2Fa%zz",
        "corvane://127.0.0.1:8080/pacsPdfAttachment?url=%2Fa%00b",
        "corvane://127.0.0.1:8080/schedulerAttachment?cStudy=1",  // no address
        // A raw zero byte would cut the address to the archive's origin after its check.
        std::string_view("corvane://127.0.0.1:8080/pacsPdfAttachment?url=http://127.0.0.1:8080\0evil.example/", 82),
        "corvane://127.0.0.1:8080/pacsImageAttachment?cStudy=A&url=http%3A%2F%2Fevil.example%2F",
        "xorvane://127.0.0.1:8080/openReport?cStudy=1",
        "corvane://127.0.0.1:8080/openStudy?cStudy=1",
    };
    for (const std::string_view text : refused) {
        const SReportLinkData data = ParseReportLink(text, LinkServer(7000000));
        EXPECT_TRUE(data.resultUrl.empty()) << text << " gave " << data.resultUrl;
        EXPECT_FALSE(data.refusal.empty()) << text;
        EXPECT_FALSE(ShowsOpenImage(data)) << text;
    }
    // Not signed in: no archive, no page.
    EXPECT_TRUE(ParseReportLink("corvane://127.0.0.1:8080/openReport?cStudy=1", SReportLinkServer()).resultUrl.empty());
}

TEST(ReportLinkTest, PercentDecodingStopsAtABadEscapeAndNeverWritesPastItsBuffer) {
    struct SCase {
        const char* text;
        size_t size;
        bool whole;
        std::string decoded;
    };
    const std::vector<SCase> cases = {
        {"a%41b", 10, true, "aAb"},     {"%2f%2F", 3, true, "//"},     {"%e9", 2, true, "\xE9"},
        {"abc", 4, true, "abc"},        {"abc", 3, false, "ab"},       {"abc", 1, false, ""},
        {"a%4", 10, false, "a"},        {"a%", 10, false, "a"},        {"a%g1", 10, false, "a"},
        {"a%1g", 10, false, "a"},       {"a%00b", 10, false, "a"},     {"", 1, true, ""},
        {"%41%42", 2, false, "A"},      {"+ %20", 10, true, "+  "},
    };
    for (const SCase& c : cases) {
        std::vector<char> out(c.size + 4, '#');
        EXPECT_EQ(DecodePercentText(c.text, out.data(), c.size), c.whole) << c.text << " in " << c.size;
        EXPECT_EQ(std::string(out.data()), c.decoded) << c.text << " in " << c.size;
        for (size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << c.text << " wrote past its buffer";
    }
    char none = '#';
    EXPECT_FALSE(DecodePercentText("a", &none, 0));
    EXPECT_EQ(none, '#');
}

TEST(ReportLinkTest, TheDropCheckTakesOnlyLinksOfTheSignedInArchive) {
    SReportLinkServer server = LinkServer(8000000);
    const CReportDropTarget target([&server] { return server; });
    struct SCase {
        const char* text;
        bool accepted;
    };
    const std::vector<SCase> cases = {
        {"corvane://127.0.0.1:8080/openReport?cStudy=1", true},
        {"corvane://127.0.0.1:8080/pacsImageAttachment?cStudy=A&cSopiuid=1.9", true},  // an open image
        {"corvane://127.0.0.1:8080/pacsImageAttachment?cStudy=A", false},
        {"corvane://127.0.0.1:9999/openReport?cStudy=1", false},
        {"http://127.0.0.1:8080/cases/reportview.jsp?cGr=1", false},
        {"corvane://127.0.0.1:8080/openStudy?cStudy=1", false},
        {"", false},
    };
    for (const SCase& c : cases) EXPECT_EQ(target.IsAcceptable(c.text), c.accepted) << c.text;
    server.host.clear();
    EXPECT_FALSE(target.IsAcceptable("corvane://127.0.0.1:8080/openReport?cStudy=1"));
    EXPECT_FALSE(CReportDropTarget(nullptr).IsAcceptable("corvane://127.0.0.1:8080/openReport?cStudy=1"));
}
