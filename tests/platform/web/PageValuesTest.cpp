// What a page hands the viewer, read with limits: a page function's answer
// and a window.external call.

#include "platform/web/PageValues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using web::SPageValue;

TEST(PageValuesTest, AnAnswerIsReadByItsType) {
    const struct {
        std::string json;
        SPageValue value;
    } cases[] = {
        {R"(["report text"])", SPageValue::Text("report text")},
        {R"([""])", SPageValue::Text("")},
        {R"(["a\"b\\c\/d\n\t\u00e9\ud83d\ude00"])", SPageValue::Text("a\"b\\c/d\n\t\xc3\xa9\xf0\x9f\x98\x80")},
        {"[\"\xc3\xa9\"]", SPageValue::Text("\xc3\xa9")},
        {"[7]", SPageValue::Int(7)},
        {"[-2147483648]", SPageValue::Int(INT32_MIN)},
        {"[2147483647]", SPageValue::Int(INT32_MAX)},
        {"[2147483648]", SPageValue::Other()},
        {"[99999999999999999999]", SPageValue::Other()},
        {"[1.5]", SPageValue::Other()},
        {"[1e3]", SPageValue::Other()},
        {"[true]", SPageValue::Bool(true)},
        {" [ false ] ", SPageValue::Bool(false)},
        {"[null]", SPageValue::Other()},
        // Not the form our script makes: no answer at all.
        {"", SPageValue()},
        {"[]", SPageValue()},
        {"[1,2]", SPageValue()},
        {"[[1]]", SPageValue()},
        {R"([{"a":1}])", SPageValue()},
        {"[1] x", SPageValue()},
        {"[01]", SPageValue()},
        {"[-]", SPageValue()},
        {"[\"open", SPageValue()},
        {"[\"a\nb\"]", SPageValue()},
        {R"(["\x"])", SPageValue()},
        {R"(["\ud800"])", SPageValue()},
        {R"(["\udc00"])", SPageValue()},
        {"[\"\xff\"]", SPageValue()},
        {"[\"\xc0\xaf\"]", SPageValue()},
        {"[\"\xed\xa0\x80\"]", SPageValue()},
        {"[tru]", SPageValue()},
    };
    for (const auto& c : cases) EXPECT_EQ(web::ReadPageAnswer(c.json), c.value) << c.json;
}

TEST(PageValuesTest, LimitsHoldForTextsAndCounts) {
    const std::string longest(web::kMaxPageText, 'x');
    EXPECT_EQ(web::ReadPageAnswer("[\"" + longest + "\"]"), SPageValue::Text(longest));
    EXPECT_EQ(web::ReadPageAnswer("[\"" + longest + "y\"]"), SPageValue::Other()) << "a text over 4 MiB";
    std::string many = "[";
    for (size_t i = 0; i < web::kMaxPageValues; ++i) many += i ? ",1" : "1";
    ASSERT_TRUE(web::ReadPageValueList(many + "]"));
    EXPECT_EQ(web::ReadPageValueList(many + "]")->size(), web::kMaxPageValues);
    EXPECT_FALSE(web::ReadPageValueList(many + ",1]")) << "one value too many";
}

TEST(PageValuesTest, AnExternalCallCarriesTheTokenANameAndPlainArguments) {
    auto call = web::ReadExternalCall(R"(["T1","sc_command","masterfrm",32771])", "T1");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "sc_command");
    ASSERT_EQ(call->arguments.size(), 2u);
    EXPECT_EQ(call->arguments[0], SPageValue::Text("masterfrm"));
    EXPECT_EQ(call->arguments[1], SPageValue::Int(32771));
    call = web::ReadExternalCall(R"(["T1","getViewerVersion"])", "T1");
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->arguments.empty());

    const std::string longName(web::kMaxExternalName, 'n');
    EXPECT_TRUE(web::ReadExternalCall("[\"T1\",\"" + longName + "\"]", "T1"));
    const char* refused[] = {
        R"(["T2","sc_command","masterfrm",1])",  // another view's or a guessed token
        R"(["sc_command","masterfrm",1])",
        R"(["T1"])",
        R"(["T1",""])",
        R"(["T1","sc command"])",
        R"(["T1",7])",
        "[\"T1\",\"na\\u0000me\"]",
        "[\"T1\",\"n\xc3\xa9\"]",
        R"("T1")",
    };
    for (const char* json : refused) EXPECT_FALSE(web::ReadExternalCall(json, "T1")) << json;
    EXPECT_FALSE(web::ReadExternalCall("[\"T1\",\"" + longName + "n\"]", "T1"));
}

TEST(PageValuesTest, ATextWrittenForAPageReadsBack) {
    const std::string text = "a\"b\\c\n\x01 \xc3\xa9";
    EXPECT_EQ(web::JsonText(text), "\"a\\\"b\\\\c\\u000a\\u0001 \xc3\xa9\"");
    EXPECT_EQ(web::ReadPageAnswer("[" + web::JsonText(text) + "]"), SPageValue::Text(text));
}

}  // namespace
