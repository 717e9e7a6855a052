#pragma once
// A small reader of rich text (RTF) as report texts and the archive send
// it: groups, control words and symbols, "\'hh" bytes in the text's code
// page (or its font's character set), "\u" characters with their "\uc"
// fallbacks, and destinations that hold no text skipped. It gives the
// plain text and, per character, its character and paragraph format.
//
// Positions count UTF-16 units, as a text control's character positions
// do; a paragraph or line end is one "\n". The reader is bounded: groups
// nest at most kMaxDepth deep, a control word's number is held to 32 bits,
// "\bin" data is skipped within the text, and the text read keeps at most
// kMaxCharacters units. Input past a bound ends the reading with an error;
// what was read before stays.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SRichCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int heightTwips = 200;  // 10 points
    int offsetTwips = 0;    // raised (positive) or lowered
    uint32_t colour = 0;    // 0x00BBGGRR; 0 is the automatic colour, black
    std::string face = "Arial";
    int charset = 1;
    int pitchFamily = 0x22;
    bool operator==(const SRichCharFormat&) const = default;
};

struct SRichParaFormat {
    int alignment = 1;  // 1 left, 2 right, 3 centred, 4 justified
    int startIndent = 0;
    int rightIndent = 0;
    int offset = 0;  // of the first line against the start indent, twips
    int numbering = 0;
    bool operator==(const SRichParaFormat&) const = default;
};

struct SRichText {
    std::u16string text;
    // Per unit of `text`: indexes into the two tables.
    std::vector<uint16_t> charFormat;
    std::vector<uint16_t> paraFormat;
    std::vector<SRichCharFormat> charFormats;
    std::vector<SRichParaFormat> paraFormats;
    bool rich = false;  // read as rich text (else taken as plain text)
    std::string error;  // why the reading stopped early; empty when it did not

    std::string PlainUtf8() const;
};

constexpr int kRichTextMaxDepth = 100;
constexpr size_t kRichTextMaxCharacters = size_t{1} << 24;

// True when the text is rich text: its first five characters are exactly "{\rtf".
bool IsRichText(std::string_view text);

// Reads rich text, or takes plain text (UTF-8, else Windows-1252) whole with
// the default formats. `defaults` is the format of text no word changes.
SRichText ReadRichText(std::string_view text, const SRichCharFormat& defaults = SRichCharFormat());
