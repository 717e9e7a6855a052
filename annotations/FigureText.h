#pragma once
// Figure keyword text: the line text in which a figure keeps its header
// values and every annotation. This is the keyword table and the reading of
// one line's tokens; each line is read alone, so a short or damaged line
// never takes numbers from the next one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the keyword table.
struct SFigureKeyword {
    const char* keyword;  // as stored, with its trailing blank where it has one
    int kind;             // annotation kind read by it, 0 for none
    int version;          // 0 old form, 1 current, 2 free pointer
    bool rotated;         // the reader expects a rotation angle at the end
};

constexpr int kFigureKeywordCount = 64;
const SFigureKeyword& FigureKeyword(int index);
// The index of the first keyword the line begins with, -1 for none.
int MatchFigureKeyword(std::string_view line);
// The keyword a kind writes (its current form), null for none.
const char* KeywordOfKind(int kind);

// The lines of a text (line feed, carriage return or both end a line).
std::vector<std::string_view> SplitFigureLines(std::string_view text);

// Coordinates outside this are refused.
constexpr int32_t kFigureCoordinateLimit = 1 << 24;

// A cursor over the tokens of one line.
class CLineTokens {
public:
    explicit CLineTokens(std::string_view line) : m_rest(line) {}
    // The next blank-separated token; false at the end of the line.
    bool Next(std::string_view& token);
    // A decimal integer: optional sign, digits up to the first other
    // character (0 when none); false at the end of the line or when the
    // number is beyond `limit` either way.
    bool Int(int32_t& out, int64_t limit = INT32_MAX);
    // A coordinate within the figure limit.
    bool Coordinate(int32_t& out) { return Int(out, kFigureCoordinateLimit); }
    // Hexadecimal, ignoring any character that is no hexadecimal digit.
    bool Hex(uint32_t& out);
    // A finite floating-point number.
    bool Double(double& out);
    bool AtEnd();
    std::string_view Rest();

private:
    std::string_view m_rest;
};
