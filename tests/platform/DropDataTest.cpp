// The text of a drag from another program, by the type its source offers.

#include "platform/DropData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The size limit is inclusive: kMaxDropText bytes pass whole and one byte more refuses the text
// instead of cutting it.
TEST(DropDataTest, EachTypeGivesItsTextWithinTheLimits) {
    const std::string link = "http://127.0.0.1:8080/cases/reportview.jsp?cGr=1.2.3";
    const struct {
        const char* type;
        std::string data;
        // nullopt stands for a refusal. A uri-list with nothing but a comment is refused, while
        // comment lines beside links are dropped and the links joined by a single newline.
        std::optional<std::string> text;
    } cases[] = {
        {"text/plain;charset=utf-8", "a report link \xc3\xa9", std::string("a report link \xc3\xa9")},
        {"UTF8_STRING", link + std::string(1, '\0'), link},
        {"UTF8_STRING", "", std::string()},
        {"text/uri-list", "# from the list\r\n" + link + "\r\nhttp://other/x\r\n", link + "\nhttp://other/x"},
        {"text/uri-list", link, link},
        {"text/uri-list", "# only a comment\r\n", std::nullopt},
        {"text/plain;charset=utf-8", "bad \xff byte", std::nullopt},
        {"text/plain;charset=utf-8", "over\xc0\xaf long", std::nullopt},
        {"text/plain;charset=utf-8", "surrogate \xed\xa0\x80", std::nullopt},
        {"UTF8_STRING", std::string("zero\0inside", 11), std::nullopt},
        {"text/plain;charset=utf-8", std::string(kMaxDropText, 'x'), std::string(kMaxDropText, 'x')},
        {"text/plain;charset=utf-8", std::string(kMaxDropText + 1, 'x'), std::nullopt},
        {"image/png", "text", std::nullopt},
    };
    for (const auto& c : cases) {
        const SDropText read = ReadDropText(c.type, c.data);
        // Two rows hold kMaxDropText bytes or more, so a failure message quotes at most 40 of
        // them.
        EXPECT_EQ(read.text, c.text) << c.type << " " << c.data.substr(0, 40);
        // Equal flags mean exactly one of the two is given: a text with a reason, or a refusal
        // without one, fails here.
        EXPECT_EQ(read.why.empty(), read.text.has_value()) << "a refusal says why";
    }
}

}  // namespace
