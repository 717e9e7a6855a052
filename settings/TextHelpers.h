#pragma once
// Text and number helpers shared by many subsystems: scanning of key texts
// ("#key: value" lines of launch files, descriptors and cache records), hex
// and decimal parsing, the length-prefixed text fields of the program's text
// records ("%d " then the bytes), the URL codec of the server protocol, the
// 6-bit codec for bytes inside text records, code-page conversions and a few
// small queries.
//
// Readers of fields take a std::string_view cursor that they advance; they
// never read past its end, whatever the input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IPropertyManager;

// ---- scanning of key texts (NUL-terminated; null in, null out)
const char* SkipToNextLine(const char* text);
const char* SkipToNextToken(const char* text);
const char* SkipToNextTokenOnLine(const char* text);
const char* SkipHashLines(const char* text);
// The value of the first "key:" line (an optional "#" before the key; blanks
// between "#", key, colon and value are allowed), or the default.
std::string FindKeyValue(const char* text, std::string_view key, std::string_view defaultValue,
                         const char** nextLine = nullptr);
std::string CopyLine(const char* text);
std::string CopyToken(const char* text);
std::string CopyLineUncommented(const char* text);

// ---- numbers
int64_t ParseHex64(const char* text);
int32_t ParseHex(const char* text);
int HexDigitValue(char c);
// An optional "-", at least one digit and exactly one space (consumed). False
// otherwise, and for a number beyond int32; the cursor is then left after what
// was read.
bool ParseDecimalInt(std::string_view& cursor, int32_t& out);

struct VersionNumber {
    uint8_t major = 0, minor = 0, third = 0, fourth = 0;
    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
};
bool ParseDottedQuad(const char* text, VersionNumber& version);
std::string FormatVersion(const VersionNumber& version);

// ---- text fields
void WriteIntField(std::string& text, int32_t n);
void WriteDoubleField(std::string& text, double x);
void WriteTextField(std::string& text, std::string_view field);
// Writes "%d " at the cursor when it fits before end and moves the cursor.
bool WriteIntFieldAt(char*& cursor, char* end, int32_t n);
int IntFieldLength(int32_t n);
int TextFieldLength(std::string_view field);
bool ReadTextField(std::string_view& cursor, std::string& out);

// ---- names
// The characters a name the user types may hold (of a preset, a spine label
// set): letters, digits, bytes from 0x80 up (characters beyond ASCII), "_",
// blank, "#", "-" and ".".
class CNameCheck {
public:
    virtual ~CNameCheck() = default;
    virtual bool IsAllowed(unsigned char c) const;
};
// The one check every name filter uses.
const CNameCheck& NameCheck();
// Drops the characters before the first letter, digit, "_" or byte from 0x80
// up, and of the rest those the name check refuses. True when nothing was
// removed.
bool FilterName(std::string& text);
// A name as names are compared: every character that is not a letter or
// digit becomes a blank (bytes from 0x80 up, of characters beyond ASCII,
// count as letters), ASCII letters become lower case, the text is trimmed
// and runs of blanks become one.
std::string NormalizeNameText(std::string_view text);

// ---- codecs
std::string UrlDecode(std::string_view text);
std::string UrlEncode(std::string_view text);

// Eight bytes in their stored order as 16 upper-case hexadecimal digits,
// the high nibble of each byte first (the ids of figure texts).
std::string FormatId16Hex(const uint8_t (&bytes)[8]);
// A value's 8 bytes in memory order (least significant first), as above.
std::string FormatId16Hex(uint64_t value);
// printf into a string of whatever length the values take.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string EncodeText6Bit(const uint8_t* bytes, size_t length, uint32_t* orOfGroups = nullptr);
std::vector<uint8_t> DecodeText6Bit(std::string_view text);

// ---- code pages (the ANSI code page is Windows-1252)
bool Utf8ToAnsi(std::string_view text, std::string& out);
bool AnsiToUtf8(std::string_view text, std::string& out);
bool Utf8ToWide(std::string_view text, std::u16string& out);
bool WideToUtf8(std::u16string_view text, std::string& out);
// Names as panel lines carry them: UTF-8 with tab, line feed, double quote,
// ampersand, apostrophe and the angle brackets written as "&#9;", "&#10;",
// "&quot;", "&amp;", "&apos;", "&lt;", "&gt;". A surrogate pair is coded as
// one character; a lone surrogate as its own three bytes.
std::string WideToXmlUtf8(std::u16string_view text);
// The reverse, giving plain UTF-8: the references above and numeric
// "&#N;"/"&#xN;" are resolved, and pairs that older writers coded unit by
// unit (three bytes each) are joined into one character. Anything else stays
// as it stands.
std::string XmlUtf8ToText(std::string_view text);

// ---- other
void SplitCommaList(std::string_view text, std::vector<std::string>& list);
// The tokens between runs of any of the delimiter characters (none empty);
// no delimiters: the whole text as one token.
std::vector<std::string> SplitAtDelimiters(std::string_view text, std::string_view delimiters);
// The same, each token with the delimiter just before it ('\0' at the start).
struct DelimitedToken {
    std::string text;
    char prefix = '\0';
    friend bool operator==(const DelimitedToken&, const DelimitedToken&) = default;
};
std::vector<DelimitedToken> SplitAtDelimitersKeepingPrefix(std::string_view text, std::string_view delimiters);

struct UrlParts {
    std::string scheme;
    std::string host;
    int32_t port = 0;
};
// "http://", "https://" and "file://" URLs only; anything else leaves the
// parts alone and answers false. An empty URL clears them (port 80), false.
bool ParseUrlSchemeHost(std::string_view url, UrlParts& parts);

// A template with numbered inserts (see platform/MessageFormat.h); nothing
// for a null template.
std::optional<std::string> FormatMessageText(const char* pattern, const std::vector<std::string>& inserts);

// Creates every missing folder of an absolute or relative path ("/" or "\"
// separated). A path that begins with two separators names a network share
// and is refused.
bool CreateDirectoryPath(std::string_view path);

// The processor family of the machine, standing in for the Windows build
// label query: x86 for 32-bit Intel, amd64 for 64-bit Intel/AMD.
struct SBuildInfo {
    bool x86 = false;
    bool amd64 = false;
};
SBuildInfo GetWindowsBuildInfo();

// "Settings/AnnotationFontSize", 9 when not set.
int GetAnnotationFontSize(IPropertyManager& settings);
void SetAnnotationFontSize(IPropertyManager& settings, int size);

// What a change of the annotation font size must reach beyond the setting:
// the grid pages and the peers of a shared reading session.
class IAnnotationFontSizeListener {
public:
    virtual ~IAnnotationFontSizeListener() = default;
    virtual void RefreshAllPages() = 0;
    virtual void SendAnnotationFontSize(int size) = 0;
};
void ChangeAnnotationFontSize(IPropertyManager& settings, int size, IAnnotationFontSizeListener* listener);

// "c" for 1, "p" for 3, "u" otherwise.
char TypeLetter(int type);
