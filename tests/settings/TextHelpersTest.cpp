/*
 * Exercises the free helpers that settings text is read and written with: scanners, number
 * parsers, length-prefixed fields, codecs, character conversions, name cleaning and folder
 * creation. The scanners return a pointer into the caller's text, or nullptr when nothing follows.
 * The field readers instead take a string_view cursor by reference and move it past what they
 * consumed, so successive calls walk through one buffer. Table-driven tests print the input on
 * failure, which shows the failing row.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"

namespace {

TEST(TextHelpers, ScanningOfKeyTexts) {
    const char* text = "  first line\r\n  second\tline\n";
    EXPECT_STREQ(SkipToNextLine(text), "second\tline\n");
    EXPECT_EQ(SkipToNextLine("last line"), nullptr);
    EXPECT_EQ(SkipToNextLine(nullptr), nullptr);
    EXPECT_STREQ(SkipToNextToken("one  \n two"), "two");
    EXPECT_EQ(SkipToNextToken("one   "), nullptr);
    // SkipToNextToken crosses the line break above, but this variant stays on its line and gives
    // nullptr once only blanks are left before the break.
    EXPECT_STREQ(SkipToNextTokenOnLine("one \t two"), "two");
    EXPECT_EQ(SkipToNextTokenOnLine("one  \ntwo"), nullptr);
    EXPECT_STREQ(SkipHashLines("  # comment\n#another\n  body\n"), "body\n");
    EXPECT_EQ(SkipHashLines("# only comments\n"), nullptr);
    EXPECT_EQ(CopyLine("abc def\r\nnext"), "abc def");
    EXPECT_EQ(CopyToken("abc def"), "abc");
    // The blanks in front of the value and before the '#' go together with the comment.
    EXPECT_EQ(CopyLineUncommented("  value # comment\nnext"), "value");
    EXPECT_EQ(CopyLine(nullptr), "");
}

TEST(TextHelpers, FindKeyValueWithOrWithoutBlanks) {
    struct SCase {
        const char* text;
        const char* value;
        const char* next;  // the line after the value, if any
    };
    // A '#' and blanks in front of the key are optional, and blanks or tabs after the colon are
    // skipped. Blanks at the end of the line belong to the value, as the third row shows. "StudyX"
    // is no match for "Study", so the search goes on to the next line.
    const SCase cases[] = {
        {"#Study:1.2.3\nnext", "1.2.3", "next"},
        {"# Study :x\n", "(default)", nullptr},  // a blank before the colon is another key
        {"#  Study: \t1.2.3  \n", "1.2.3  ", nullptr},
        {"Study:plain", "plain", nullptr},
        {"#StudyX:no\n#Study:yes\r\nafter", "yes", "after"},
        {"#Other:1\n", "(default)", nullptr},
        {"", "(default)", nullptr},
    };
    for (const SCase& c : cases) {
        // The non-null start value shows whether the call really writes nullptr or just leaves the
        // pointer untouched.
        const char* next = "unset";
        EXPECT_EQ(FindKeyValue(c.text, "Study", "(default)", &next), c.value) << c.text;
        if (c.next == nullptr) {
            EXPECT_EQ(next, nullptr) << c.text;
        } else {
            EXPECT_STREQ(next, c.next) << c.text;
        }
    }
    EXPECT_EQ(FindKeyValue(nullptr, "Study", "d"), "d");
}

TEST(TextHelpers, HexDecimalAndVersionNumbers) {
    // The two parsers differ on a character that is no hex digit: ParseHex64 stops there and gives
    // 1, while ParseHex passes over it and gives 0x12.
    EXPECT_EQ(ParseHex64("1g2"), 1);
    EXPECT_EQ(ParseHex("1g2"), 0x12);
    EXPECT_EQ(ParseHex64("FFffFFffFFffFFff"), -1);
    // Nineteen digits are three too many for 64 bits. The first three are shifted out and
    // 456789abcdef0123 remains: 0x45678 moved up by 44 bits, which is eleven digits, in front of
    // the eleven digits 9abcdef0123.
    EXPECT_EQ(ParseHex64("123456789abcdef0123"), static_cast<int64_t>(0x9abcdef0123ull | 0x45678ull << 44));
    EXPECT_EQ(ParseHex(nullptr), 0);
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('g'), -1);

    struct SCase {
        const char* text;
        bool ok;
        int32_t value;
        size_t left;  // characters left after the call
    };
    // A number counts only with a blank behind it, and just that one blank is consumed: "12"
    // fails, "12  " leaves one character. A failed call moves the cursor too, up to the character
    // that stopped it, so "12a" leaves "a". On overflow it stops behind the digit that leaves the
    // range: twenty nines and a blank are 21 characters, and 11 are left after ten digits.
    const SCase cases[] = {
        {"-7 ", true, -7, 0},         {"12a", false, 0, 1},          {"12", false, 0, 0},
        {"0 rest", true, 0, 4},       {"- 1", false, 0, 2},          {"", false, 0, 0},
        {"2147483647 ", true, 2147483647, 0}, {"-2147483648 ", true, -2147483647 - 1, 0},
        {"2147483648 ", false, 0, 1}, {"99999999999999999999 ", false, 0, 11}, {"12  ", true, 12, 1},
    };
    for (const SCase& c : cases) {
        std::string_view cursor(c.text);
        int32_t value = 0;
        EXPECT_EQ(ParseDecimalInt(cursor, value), c.ok) << c.text;
        // The value is compared only after success; what it holds after a failure is left open
        // here.
        if (c.ok) { EXPECT_EQ(value, c.value) << c.text; }
        EXPECT_EQ(cursor.size(), c.left) << c.text;
    }

    VersionNumber version;
    // The 300 wraps modulo 256 to 44. Leading blanks and the letters behind the fourth number are
    // passed over, but a missing or empty part makes the call fail.
    EXPECT_TRUE(ParseDottedQuad("  1.2.300.4beta", version));
    EXPECT_EQ(version, (VersionNumber{1, 2, 44, 4}));
    EXPECT_EQ(FormatVersion(version), "1.2.44.4");
    EXPECT_FALSE(ParseDottedQuad("1.2.3", version));
    EXPECT_FALSE(ParseDottedQuad("1..2.3", version));
    EXPECT_FALSE(ParseDottedQuad(nullptr, version));
}

TEST(TextHelpers, LengthPrefixedFieldsRoundTrip) {
    std::string text;
    WriteTextField(text, "Mode");
    WriteIntField(text, -12);
    WriteTextField(text, "");
    // The literal is cut at its embedded zero byte, so the field holds three characters and is
    // written as "3 a b".
    WriteTextField(text, "a b\0c");
    WriteDoubleField(text, 1.5);
    // A text field is its length, a blank and the characters, with nothing behind them, while a
    // number ends with a blank. That is why "Mode" and "-12" touch: the length 4 alone tells the
    // reader where the text stops.
    EXPECT_EQ(text, "4 Mode-12 0 3 a b1.500000 ");
    // One digit for the length, one blank and four characters make 6; below, three characters and
    // the closing blank make 4.
    EXPECT_EQ(TextFieldLength("Mode"), 6);
    EXPECT_EQ(IntFieldLength(-12), 4);

    // The fields carry no name or type, so they have to be read in the order they were written.
    std::string_view cursor(text);
    std::string field;
    int32_t n = 0;
    ASSERT_TRUE(ReadTextField(cursor, field));
    EXPECT_EQ(field, "Mode");
    ASSERT_TRUE(ParseDecimalInt(cursor, n));
    EXPECT_EQ(n, -12);
    ASSERT_TRUE(ReadTextField(cursor, field));
    EXPECT_EQ(field, "");
    ASSERT_TRUE(ReadTextField(cursor, field));
    EXPECT_EQ(field, "a b");

    // Cut-off and malformed fields fail without reading past the end.
    for (const char* bad : {"5 abc", "-1 x", "x abc", "3", "3 ", "2147483647 a"}) {
        std::string copy(bad);  // exact size: ASan sees any over-read
        std::string_view badCursor(copy.data(), copy.size());
        EXPECT_FALSE(ReadTextField(badCursor, field)) << bad;
    }

    char buffer[8];
    char* at = buffer;
    EXPECT_TRUE(WriteIntFieldAt(at, buffer + sizeof buffer, 123));
    EXPECT_EQ(std::string(buffer, at), "123 ");
    EXPECT_FALSE(WriteIntFieldAt(at, buffer + sizeof buffer, 12345));  // 6 bytes do not fit in 4
    // A refused write moves nothing: the position still stands behind "123 ", and no partial
    // number is left for the caller to undo.
    EXPECT_EQ(at, buffer + 4);
}

TEST(TextHelpers, UrlCodec) {
    // A blank becomes '+', and the hyphen is escaped although the dot is not. Escapes are written
    // with lower-case digits; the decoder takes both cases.
    EXPECT_EQ(UrlEncode("a b-c"), "a+b%2dc");
    EXPECT_EQ(UrlDecode("a+b%2dc"), "a b-c");
    EXPECT_EQ(UrlEncode("A.z9\xff/"), "A.z9%ff%2f");
    struct SCase {
        const char* encoded;
        const char* decoded;
    };
    // CR LF, LF CR, a lone CR and a lone LF each decode to one CR LF pair. Two LFs are two breaks
    // and give two pairs. A percent sign without two hex digits behind it stays in the text as it
    // is.
    const SCase cases[] = {
        {"x%0D%0Ay", "x\r\ny"}, {"x%0A%0Dy", "x\r\ny"}, {"x%0Dy", "x\r\ny"},  {"x%0Ay", "x\r\ny"},
        {"%0A%0A", "\r\n\r\n"}, {"%0d%0a%0d%0a", "\r\n\r\n"}, {"100%", "100%"}, {"%4", "%4"},
        {"%zz1", "%zz1"},        {"%41%42", "AB"},
    };
    for (const SCase& c : cases) EXPECT_EQ(UrlDecode(c.encoded), c.decoded) << c.encoded;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(UrlDecode(UrlEncode(all)).size(), all.size() + 2);  // CR and LF (not adjacent) each become a pair
}

TEST(TextHelpers, SixBitCodecRoundTripsEveryLength) {
    const uint8_t two[] = {0x41, 0x42};
    std::string encoded = EncodeText6Bit(two, 2);
    EXPECT_EQ(encoded.size(), 5u);
    EXPECT_EQ(encoded.back(), '1');
    // The lowest bits go first, six to a character, each added to 0x40. From 0x41 come its low six
    // bits, 1; then its top two bits, 1, with the low four bits of 0x42, 2, moved up by two,
    // giving 9; then the top four bits of 0x42, 4; the last character is padding.
    EXPECT_EQ(encoded.substr(0, 4), std::string({char(0x40 + 0x01), char(0x40 + 0x09), char(0x40 + 0x04), char(0x40)}));
    EXPECT_EQ(EncodeText6Bit(nullptr, 0), "3");
    // Starts at a value other than zero, so that the zero expected below proves the call wrote it.
    uint32_t orOfGroups = 99;
    const uint8_t zeros[4] = {};
    EncodeText6Bit(zeros, 4, &orOfGroups);
    EXPECT_EQ(orOfGroups, 0u);

    std::vector<uint8_t> bytes;
    for (int length = 0; length < 10; ++length) {
        std::string text = EncodeText6Bit(bytes.data(), bytes.size());
        // Three bytes, or what is left of them, become four characters, and one closing digit
        // follows: 4 bytes give 4 * 2 + 1 = 9. Lengths 0 to 9 cover each remainder several times.
        EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3) + 1);
        EXPECT_EQ(DecodeText6Bit(text), bytes) << length;
        bytes.push_back(static_cast<uint8_t>(length * 37 + 200));
    }
    EXPECT_TRUE(DecodeText6Bit("3").empty());
    // Two characters are too few for a group of four and its closing digit, so the result is empty
    // rather than a partial decode.
    EXPECT_TRUE(DecodeText6Bit("ab").empty());
}

TEST(TextHelpers, CodePageConversions) {
    std::string ansi;
    // The euro sign tells Windows-1252 from Latin-1: its three UTF-8 bytes become the single byte
    // 0x80.
    EXPECT_TRUE(Utf8ToAnsi("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", ansi));  // "Grüß €"
    EXPECT_EQ(ansi, "Gr\xFC\xDF \x80");
    std::string utf8;
    EXPECT_TRUE(AnsiToUtf8(ansi, utf8));
    EXPECT_EQ(utf8, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    // A character the code page lacks turns into '?' and the call still succeeds. Malformed input,
    // such as the cut-off sequence below, makes it fail.
    EXPECT_TRUE(Utf8ToAnsi("\xE6\x97\xA5x", ansi));  // not in the code page
    EXPECT_EQ(ansi, "?x");
    EXPECT_FALSE(Utf8ToAnsi("bad \xC3", ansi));
    EXPECT_TRUE(Utf8ToAnsi("", ansi));
    EXPECT_EQ(ansi, "");
    std::u16string wide;
    EXPECT_TRUE(Utf8ToWide("a\xF0\x9F\x98\x80", wide));
    EXPECT_EQ(wide, u"a\U0001F600");
    EXPECT_TRUE(WideToUtf8(wide, utf8));
    EXPECT_EQ(utf8, "a\xF0\x9F\x98\x80");
    // Empty input is a failure in this direction, although Utf8ToAnsi accepts it.
    EXPECT_FALSE(WideToUtf8(u"", utf8));
    EXPECT_FALSE(WideToUtf8(std::u16string(1, char16_t(0xD800)), utf8));  // lone surrogate
}

TEST(TextHelpers, LineNamesCodeSurrogatePairsAsOneCharacter) {
    struct SCase {
        std::u16string wide;
        const char* line;
    };
    const SCase cases[] = {
        {u"Lung", "Lung"},
        {u"a\tb\nc\"d&e'f<g>", "a&#9;b&#10;c&quot;d&amp;e&apos;f&lt;g&gt;"},
        {u"K\u00f6rper", "K\xC3\xB6rper"},
        {u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},  // one four-byte character, not two halves
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(WideToXmlUtf8(c.wide), c.line) << c.line;
        // The plain conversion without escapes is the reference: decoding the line has to give
        // exactly that text back.
        std::string plain;
        WideToUtf8(c.wide, plain);
        EXPECT_EQ(XmlUtf8ToText(c.line), plain) << c.line;
    }
    // Lines of older writers coded each half of a pair alone; they read as
    // the same character.
    EXPECT_EQ(XmlUtf8ToText("x\xED\xA0\xBD\xED\xB8\x80y"), "x\xF0\x9F\x98\x80y");
    // Numeric references and what is no reference.
    EXPECT_EQ(XmlUtf8ToText("&#65;&#x42;&#xD800;&bogus;&#;&"), "AB&#xD800;&bogus;&#;&");
    // A lone half stays as its own three bytes.
    EXPECT_EQ(WideToXmlUtf8(std::u16string(1, char16_t(0xD83D))), "\xED\xA0\xBD");
}

TEST(TextHelpers, CommaListsUrlsAndSmallQueries) {
    std::vector<std::string> list = {"old"};
    // The list is replaced, not appended to, so "old" goes. Empty pieces are dropped, but blanks
    // around a piece stay part of it.
    SplitCommaList(",a,,b,", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    SplitCommaList(" x , y", list);
    EXPECT_EQ(list, (std::vector<std::string>{" x ", " y"}));

    struct SCase {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        int32_t port;
    };
    // A URL without a port gets the one of its scheme, 80 or 443. A refused URL leaves the parts
    // as they were, which the "keep" values show, except for the empty one: it resets them to
    // empty texts and port 80.
    const SCase cases[] = {
        {"http://server.example/main/", true, "http", "server.example", 80},
        {"https://server.example:8443/x", true, "https", "server.example", 8443},
        {"https://server.example", true, "https", "server.example", 443},
        {"ftp://server.example", false, "keep", "keep", 1},
        {"http://[bad", false, "keep", "keep", 1},
        {"", false, "", "", 80},
    };
    for (const SCase& c : cases) {
        UrlParts parts{"keep", "keep", 1};
        EXPECT_EQ(ParseUrlSchemeHost(c.url, parts), c.ok) << c.url;
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
    }

    EXPECT_EQ(FormatMessageText(nullptr, {}), std::nullopt);
    // A placeholder without a matching argument, here %3, stays in the text.
    EXPECT_EQ(FormatMessageText("%1 of %2 (%3)", {"3", "7"}), "3 of 7 (%3)");
    EXPECT_EQ(TypeLetter(1), 'c');
    EXPECT_EQ(TypeLetter(3), 'p');
    EXPECT_EQ(TypeLetter(2), 'u');
    SBuildInfo build = GetWindowsBuildInfo();
    // The answer depends on the machine, so the test asks only that the two flags exclude each
    // other; neither has to be set.
    EXPECT_FALSE(build.x86 && build.amd64);
}

TEST(TextHelpers, CreateDirectoryPathMakesEveryMissingFolder) {
    // The process id keeps test runs at the same time out of each other's folders; the removal
    // below clears what an aborted run with the same id may have left.
    auto root = std::filesystem::temp_directory_path() / ("qv-dirs-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    EXPECT_TRUE(CreateDirectoryPath((root / "a/b/c").string()));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));
    EXPECT_TRUE(CreateDirectoryPath((root / "a/b/c").string() + "/"));  // existing: success
    // Backslashes separate folders as well, also at the end of the path.
    EXPECT_TRUE(CreateDirectoryPath(root.string() + "\\x\\y\\"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "x/y"));
    // A path that begins with two separators names a network share and is refused in either slash
    // style.
    EXPECT_FALSE(CreateDirectoryPath("\\\\server\\share\\folder"));
    EXPECT_FALSE(CreateDirectoryPath("//server/share"));
    EXPECT_FALSE(CreateDirectoryPath(""));
    { std::FILE* f = std::fopen((root / "file").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // A plain file stands where a folder would be needed, so the path cannot be made.
    EXPECT_FALSE(CreateDirectoryPath((root / "file/sub").string()));
    std::filesystem::remove_all(root);
}

// Stands in for the pages and the peers. It counts and collects instead of setting a flag, so a
// notification sent twice shows up as well as a missing one.
class CFontSizeListener : public IAnnotationFontSizeListener {
public:
    void RefreshAllPages() override { ++refreshes; }
    void SendAnnotationFontSize(int size) override { sent.push_back(size); }
    int refreshes = 0;
    std::vector<int> sent;
};

TEST(TextHelpers, AnnotationFontSizeChangesReachPagesAndPeersOnlyWhenItChanged) {
    CPropertyManager settings;
    EXPECT_EQ(GetAnnotationFontSize(settings), 9);
    CFontSizeListener listener;
    ChangeAnnotationFontSize(settings, 12, &listener);
    EXPECT_EQ(GetAnnotationFontSize(settings), 12);
    // Setting the size it already has must stay silent: the checks below still find one refresh
    // and one size sent.
    ChangeAnnotationFontSize(settings, 12, &listener);
    EXPECT_EQ(listener.refreshes, 1);
    EXPECT_EQ(listener.sent, std::vector<int>{12});
    // The listener is optional; without it the new size is stored all the same.
    ChangeAnnotationFontSize(settings, 10, nullptr);
    EXPECT_EQ(GetAnnotationFontSize(settings), 10);
}

// Names typed by the user: a slash typed goes again at once, a leading
// blank goes, letters beyond ASCII, hyphens and dots stay.
TEST(TextHelpers, NameFilterKeepsTheAllowedCharacters) {
    struct SCase {
        const char* typed;
        const char* kept;
        bool unchanged;
    };
    // Blank, hyphen and '#' are allowed characters but not at the front: "--#_A b" loses its first
    // three and keeps "_A b", since an underscore may lead. The result is true when nothing had to
    // be removed.
    const SCase cases[] = {
        {"Lumbar/", "Lumbar", false},
        {" Lumbar", "Lumbar", false},
        {"Caf\xc3\xa9-L1.2", "Caf\xc3\xa9-L1.2", true},
        {"--#_A b", "_A b", false},
        {"#1 set", "1 set", false},
        {"a<b>c|d", "abcd", false},
        {"", "", true},
    };
    for (const SCase& c : cases) {
        std::string text = c.typed;
        EXPECT_EQ(FilterName(text), c.unchanged) << c.typed;
        EXPECT_EQ(text, c.kept) << c.typed;
    }
    const CNameCheck& check = NameCheck();
    for (int c = 0; c < 256; ++c) {
        // Bytes from 0x80 up pass because they are the parts of UTF-8 letters, and dropping one
        // would break the letter. '#' passes here too, as IsAllowed sees a byte without its
        // position; only FilterName knows that it stands in front.
        const bool want = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          c == '_' || c == ' ' || c == '#' || c == '-' || c == '.';
        EXPECT_EQ(check.IsAllowed(static_cast<unsigned char>(c)), want) << c;
    }
}

// Names as they are compared: punctuation becomes one blank, ASCII letters
// lower case, characters beyond ASCII stay; doing it twice changes nothing.
TEST(TextHelpers, NamesAreNormalisedForComparing) {
    // A run of blanks and punctuation gives one blank in total, so "T2 / FS" becomes "t2 fs", and
    // it gives none at either end, so "--" comes out empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  Spine--Label  L1 ", "spine label l1"},
        {"L-SPINE", "l spine"},
        {"  Sag  T2 / FS ", "sag t2 fs"},
        {"MR^Spine", "mr spine"},
        {"\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 C1", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 c1"},
        {"--", ""},
        {"", ""},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(NormalizeNameText(text), want) << text;
        EXPECT_EQ(NormalizeNameText(NormalizeNameText(text)), want) << text;
    }
}

}  // namespace

TEST(TextHelpers, IdsAreSixteenHexDigitsInStoredOrder) {
    const uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(FormatId16Hex(bytes), "0123456789ABCDEF");
    // Bytes with a zero half show that both digits are written: 0x0F has to come out as 0F, not F.
    const uint8_t edges[8] = {0x00, 0xFF, 0x0F, 0xF0, 0x10, 0x01, 0xA0, 0x0A};
    EXPECT_EQ(FormatId16Hex(edges), "00FF0FF01001A00A");
}
