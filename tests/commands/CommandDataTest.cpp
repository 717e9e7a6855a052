/*
 * Tests how command arguments become text and come back. Labels tie an argument's name and type
 * code to a field of the data object; a converter walks them in order, either appending text or
 * parsing it. Write() and Read() wrap the two directions for the tests, while the log line test
 * goes through Run(). The remaining cases fix the parser's tolerance of bad input and the
 * behaviour of the tokenizer under it.
 */
#include <gtest/gtest.h>

#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// A command with one label of each text-form type.
struct SAllTypes final : ICommandData {
    // Returns null, so this type cannot serve where a copy of the arguments is needed.
    ICommandData* Clone() const override { return nullptr; }
    std::string text, wide, secret;
    double d = 0;
    float f = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    bool b = false;
    void* p = nullptr;
};

struct CAllTypes final : ICommand {
    // The order of the labels is the order of the arguments in text, and it differs from the field
    // order above. Each accessor returns a field's address, so one label serves both writing and
    // reading.
    CAllTypes() : ICommand("All", 1, 3) {
        using D = SAllTypes;
        AddDataLabel(MakeLabel<D>("Text", kLabelText, [](D& d) { return &d.text; }));
        AddDataLabel(MakeLabel<D>("Secret", kLabelSecret, [](D& d) { return &d.secret; }));
        AddDataLabel(MakeLabel<D>("Wide", kLabelWideText, [](D& d) { return &d.wide; }));
        AddDataLabel(MakeLabel<D>("D", kLabelDouble, [](D& d) { return &d.d; }));
        AddDataLabel(MakeLabel<D>("F", kLabelFloat, [](D& d) { return &d.f; }));
        AddDataLabel(MakeLabel<D>("I8", kLabelInt8, [](D& d) { return &d.i8; }));
        AddDataLabel(MakeLabel<D>("I16", kLabelInt16, [](D& d) { return &d.i16; }));
        AddDataLabel(MakeLabel<D>("I32", kLabelInt32, [](D& d) { return &d.i32; }));
        AddDataLabel(MakeLabel<D>("U32", kLabelUInt32, [](D& d) { return &d.u32; }));
        AddDataLabel(MakeLabel<D>("I64", kLabelInt64, [](D& d) { return &d.i64; }));
        AddDataLabel(MakeLabel<D>("P", kLabelPointer, [](D& d) { return &d.p; }));
        AddDataLabel(MakeLabel<D>("B", kLabelBool, [](D& d) { return &d.b; }));
    }
    int Execute(ICommandData*) override { return 0; }
    ICommandData* NewData() override { return new SAllTypes(); }
};

// Returns the arguments alone, without a closing bracket; a caller that wants to read them back
// appends ")".
std::string Write(const ICommand& c, ICommandData* data) {
    std::string out;
    SArgConverterData2Str converter(out);
    c.ConvertLabels(&converter, data);
    return out;
}

// Parses from position 0 and returns the data even when parsing failed, so a caller that cares
// must pass the error pointer.
CommandDataPtr Read(ICommand& c, const std::string& text, bool* error = nullptr) {
    int64_t pos = 0;
    SArgConverterStr2Data parser(text, pos);
    CommandDataPtr data(c.CreateDataWithLabels(&parser));
    if (error) *error = parser.m_error;
    return data;
}

}  // namespace

TEST(CommandData, EveryTypeCodeWritesAndReadsBack) {
    // The values are chosen so that each type shows its own rule: negative numbers, an unsigned
    // maximum, a 64-bit number too large for 32 bits, and text beyond ASCII.
    CAllTypes command;
    CommandDataPtr held(new SAllTypes());
    SAllTypes& data = static_cast<SAllTypes&>(*held);
    data.text = "1.2.3";
    data.secret = "password";
    data.wide = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC";  // Greek and Japanese
    data.d = 40;
    data.f = 0.5f;
    data.i8 = -3;
    data.i16 = -1;
    data.i32 = -42;
    data.u32 = 0xFFFFFFFFu;
    data.i64 = 0x100000005LL;  // written as its low 32 bits
    data.b = true;
    const std::string text = Write(command, &data);
    // Twelve labels give eight arguments: Secret, I8, I16 and P leave no trace, not even an empty
    // place. The unsigned 0xFFFFFFFF is written as signed, hence -1.
    EXPECT_EQ(text, " \"1.2.3\", \"" + data.wide + "\", 40.000000, 0.500000, -42, -1, 5, true");
    // The bracket ends the argument list; without it the last argument would count as unfinished.
    const std::string step = text + ")";
    // Starts as true so that the check below passes only if Read() really stored the parser's
    // result.
    bool error = true;
    CommandDataPtr back = Read(command, step, &error);
    EXPECT_FALSE(error);
    auto* r = dynamic_cast<SAllTypes*>(back.Get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, "1.2.3");
    EXPECT_EQ(r->wide, data.wide);
    EXPECT_EQ(r->secret, "");  // never in text
    EXPECT_EQ(r->d, 40.0);
    EXPECT_EQ(r->f, 0.5f);
    // The originals were -3 and -1, but nothing was written for them, so the fresh object keeps
    // its 0.
    EXPECT_EQ(r->i8, 0);
    EXPECT_EQ(r->i16, 0);
    EXPECT_EQ(r->i32, -42);
    // The text -1 wraps back to 0xFFFFFFFF in the unsigned field, so the full range survives the
    // signed form.
    EXPECT_EQ(r->u32, 0xFFFFFFFFu);
    EXPECT_EQ(r->i64, 5);
    EXPECT_TRUE(r->b);
}

// Log lines differ from the text form used for macros: the secret and the small number, which that
// form leaves out, appear here as an asterisk and as a number.
TEST(CommandData, LogLinesShowSecretsAsAsteriskAndSmallNumbers) {
    CRegistryFixture f;
    f.registry->GetLogger()->SetLogMode(1);
    auto* login = f.registry->FindByName("Login");
    auto* data = static_cast<LoginURLData*>(login->NewData());
    // The port is left as NewData() made it, which is the -1 in the expected line.
    data->scheme = "https";
    data->serverName = "srv";
    data->userName = "me";
    data->sessionId = "S3CR3T";
    data->password = "pw";
    login->Run(data);
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0], "Cmd:Login( \"https\", \"srv\", -1, \"me\", \"*\", \"*\");");
    EXPECT_EQ(f.log[0].find("S3CR3T"), std::string::npos);
}

// The value holds both delimiters and also the literal characters &#44;, which would turn into a
// comma on reading unless the ampersand itself is escaped when written.
TEST(CommandData, TextValuesWithDelimitersReadBackWhole) {
    CRegistryFixture f;
    ICommand* prefetch = f.registry->FindByName("SetPrefetchList");
    CommandDataPtr data(new CCD_Data<std::string>("a,b)c&#44;d&e"));
    const std::string text = Write(*prefetch, data.Get());
    // This command has a single label, so no separator is due and a comma could come only from an
    // unescaped value.
    EXPECT_EQ(text.find(','), std::string::npos);
    EXPECT_EQ(text.find(')'), std::string::npos);
    CommandDataPtr back = Read(*prefetch, text + ")");
    EXPECT_EQ(static_cast<CCD_Data<std::string>*>(back.Get())->value, "a,b)c&#44;d&e");
}

TEST(CommandData, ReadingRules) {
    CRegistryFixture f;
    ICommand* zoom = f.registry->FindByName("SetZoom");
    ICommand* snap = f.registry->FindByName("SnapToBorder");
    ICommand* hp = f.registry->FindByName("SetHangingProtocol");
    struct Case {
        ICommand* command;
        std::string text;
        bool error;
        std::string check;
    };
    // Turns the argument into text by trying each data type used in the table. An unexpected type
    // gives "?", which matches no expected value.
    auto value = [](ICommandData* d) -> std::string {
        if (auto* v = dynamic_cast<CCD_Data<double>*>(d)) return std::to_string(v->value);
        if (auto* v = dynamic_cast<CCD_Data2<int32_t, int32_t>*>(d))
            return std::to_string(v->first) + "/" + std::to_string(v->second);
        if (auto* v = dynamic_cast<CCD_Data<std::string>*>(d)) return v->value;
        return "?";
    };
    // Numbers out of range are clamped for int32_t, so 99999999999 becomes 2147483647, but become
    // infinity for double. A missing second argument stays 0 without an error. In the last row
    // &#0;, a surrogate and 1114112, one past the highest code point 0x10FFFF, each give the
    // replacement character, and the unknown name gives a space.
    const Case cases[] = {
        {zoom, " 2.5)", false, "2.500000"},
        {zoom, " abc)", false, "0.000000"},       // not a number: 0
        {zoom, " 1e999)", false, "inf"},          // out of range: infinity
        {zoom, "  )", true, "0.000000"},          // empty token
        {zoom, " 2.5", true, "0.000000"},         // no closing bracket
        {snap, " 3, 4)", false, "3/4"},
        {snap, " 3)", false, "3/0"},               // closing bracket ends the arguments
        {snap, " 3,)", false, "3/0"},
        {snap, " 99999999999, -99999999999)", false, "2147483647/-2147483648"},
        {hp, " \"x\")", false, "x"},
        {hp, " x)", false, ""},                    // a one-character value has no inside
        {hp, " \"\xFF\xFE\")", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // invalid UTF-8
        {hp, " \"&#0;&#xD800;&#1114112;&bogus;&lt;\")", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD <"},
    };
    for (const Case& c : cases) {
        bool error = false;
        CommandDataPtr data = Read(*c.command, c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        // After a failed read the value is not compared, so the check text of those rows has no
        // effect.
        if (!c.error) {
            EXPECT_EQ(value(data.Get()), c.check) << c.text;
        }
    }
}

TEST(CommandData, BoolReadsOnlyLowerCaseTrue) {
    CRegistryFixture f;
    ICommand* open = f.registry->FindByName("OpenStudy");
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"true", true}, {"TRUE", false}, {"1", false}}) {
        // Arguments are matched by position, so six texts must come before the bool, which is the
        // seventh.
        CommandDataPtr data = Read(*open, " \"http\", \"s\", \"1.2\", \"\", \"\", \"\", " + text + ")");
        EXPECT_EQ(static_cast<StudyURLData*>(data.Get())->showStudyOpenInfo, expected) << text;
    }
}

// Leading delimiters are skipped, so empty tokens do not appear between them. The position moves
// past the delimiter that ended the token, and -1 means that no token was left.
TEST(CommandData, TokensFollowTheTokenizer) {
    int64_t pos = 0;
    EXPECT_EQ(NextToken(",,a,b", ",", pos), "a");
    // The token "a" is at index 2 and its delimiter at 3, so the next search starts at 4.
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(NextToken(",,a,b", ",", pos), "b");
    // The text has 5 characters. The last token ends at 5, where a delimiter would be, and the
    // position still steps past it to 6.
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(NextToken(",,a,b", ",", pos), "");
    EXPECT_EQ(pos, -1);
    // From index 3 just one delimiter remains, so the call finds no token although the text is not
    // used up.
    pos = 3;
    EXPECT_EQ(NextToken("a,,,", ",", pos), "");
    EXPECT_EQ(pos, -1);
}
