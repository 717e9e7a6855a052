/*
 * Maps figure lines to table entries and annotation kinds back to keywords, and reads the values
 * on a line. A text is cut by SplitFigureLines, a line is matched by MatchFigureKeyword, and a
 * CLineTokens cursor then takes its tokens in order. Lines and tokens are views into the caller's
 * text, so that text must outlive them. The number readers use up their token even when they
 * refuse its value, so a caller can't retry the same token as another type.
 */
#include "annotations/FigureText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "settings/TextHelpers.h"

namespace {

// Matching takes the first prefix that fits, and the trailing blank is what keeps "ruler " from
// claiming a "ruler_x " line. Entries without a blank, such as "roi", also match longer words. The
// number of rows must equal kFigureKeywordCount: a missing row would leave a null keyword at the
// end for starts_with.
const std::array<SFigureKeyword, kFigureKeywordCount> kKeywords{{
    {"ID ", 0, 0, false},
    {"sized ", 0, 0, false},
    {"offset", 0, 0, false},
    {"ovlmirror ", 0, 0, false},
    {"rescale ", 0, 0, false},
    {"pixel ", 0, 0, false},
    {"param ", 0, 0, false},
    {"stretch ", 0, 0, false},
    {"clip ", 0, 0, false},
    {"light ", 0, 0, false},
    {"dlight ", 0, 0, false},
    {"setname ", 0, 0, false},
    {"presname ", 0, 0, false},
    {"fignr ", 0, 0, false},
    {"ruler ", 2, 0, false},
    {"angle ", 4, 0, false},
    {"oval ", 8, 0, false},
    {"houns ", 7, 0, false},
    {"text ", 11, 0, false},
    {"pointer ", 10, 0, false},
    {"free ", 9, 0, false},
    {"calib ", 14, 0, false},
    {"ruler_x ", 2, 1, false},
    {"angle_x ", 4, 1, false},
    {"oval_x ", 8, 1, false},
    {"skewoval_x ", 8, 1, true},
    {"houns_x ", 7, 1, false},
    {"skewhouns_x ", 7, 1, true},
    {"text_x ", 11, 1, false},
    {"pointer_x ", 10, 1, false},
    {"freepointer_x ", 10, 2, false},
    {"free_x ", 9, 1, false},
    {"calib_x ", 14, 1, false},
    {"midrate", 0, 0, false},
    {"origimagepos", 0, 0, false},
    {"origviewmark", 0, 0, false},
    {"roi", 0, 0, false},
    {"patient_orientation", 0, 0, false},
    {"spinelabel_x ", 13, 1, false},
    {"cobangle ", 0, 0, false},
    {"cobangle_x ", 6, 1, false},
    {"r2mark_ex ", 21, 1, false},
    {"text_overlay_ex ", 22, 1, false},
    {"free_overlay_ex ", 23, 1, false},
    {"internal_id001", 0, 0, false},
    {"internal_id002", 0, 0, false},
    {"internal_id003", 0, 0, false},
    {"internal_id004", 0, 0, false},
    {"bezier ", 0, 0, false},
    {"bitmap_overlay_ex ", 25, 1, false},
    {"existingcadmarkers ", 0, 0, false},
    {"mammocadmarkers ", 0, 0, false},
    {"showmammocadlogo ", 0, 0, false},
    {"lastmammocadsr ", 0, 0, false},
    {"showpsoverlays ", 0, 0, false},
    {"showallpsoverlays ", 0, 0, false},
    {"obm_gsd_x ", 15, 1, false},
    {"obm_crl_x ", 16, 1, false},
    {"obm_bpd_x ", 17, 1, false},
    {"obm_hc_x ", 18, 1, false},
    {"obm_ac_x ", 19, 1, false},
    {"obm_fl_x ", 20, 1, false},
    {"ruler_3d ", 0, 0, false},
    {"angle_3d ", 0, 0, false},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// The -1 of a failed match becomes a huge index here, so at() throws instead of reading outside
// the table.
const SFigureKeyword& FigureKeyword(int index) { return kKeywords.at(static_cast<size_t>(index)); }

// The comparison is case-sensitive and begins at the first character, so a line with a leading
// blank matches nothing.
int MatchFigureKeyword(std::string_view line) {
    for (int i = 0; i < kFigureKeywordCount; ++i)
        if (line.starts_with(kKeywords[static_cast<size_t>(i)].keyword)) return i;
    return -1;
}

const char* KeywordOfKind(int kind) {
    switch (kind) {
        case 2: return "ruler_x ";
        case 14: return "calib_x ";
        default: break;
    }
    // Version 1 without rotation singles out one form: kind 8 gives "oval_x " and not "skewoval_x
    // ", kind 10 gives "pointer_x " because "freepointer_x " has version 2.
    for (const SFigureKeyword& k : kKeywords)
        if (k.kind == kind && k.version == 1 && !k.rotated) return k.keyword;
    return nullptr;
}

std::vector<std::string_view> SplitFigureLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end;
        // Carriage return is tested before line feed so that the pair counts as one break.
        // "a\r\n\r\nb" gives "a", "" and "b"; a break at the very end adds no empty line.
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

bool CLineTokens::Next(std::string_view& token) {
    size_t i = 0;
    while (i < m_rest.size() && IsBlank(m_rest[i])) ++i;
    // At the end the token keeps its old value, so callers must look at the result first.
    if (i == m_rest.size()) {
        m_rest = {};
        return false;
    }
    size_t j = i;
    while (j < m_rest.size() && !IsBlank(m_rest[j])) ++j;
    token = m_rest.substr(i, j - i);
    m_rest.remove_prefix(j);
    return true;
}

bool CLineTokens::Int(int32_t& out, int64_t limit) {
    std::string_view token;
    if (!Next(token)) return false;
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        // Testing after each digit keeps the 64-bit value from overflowing however long the token
        // is. The sign is applied later, so with the default limit -2147483648 is refused.
        if (value > limit) return false;
    }
    out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

bool CLineTokens::Hex(uint32_t& out) {
    std::string_view token;
    if (!Next(token)) return false;
    uint32_t value = 0;
    for (char c : token) {
        const int d = HexDigitValue(c);
        // "0x1F" gives 31, as the x is skipped. Beyond eight digits the earliest ones are shifted
        // out.
        if (d >= 0) value = value << 4 | static_cast<uint32_t>(d);
    }
    out = value;
    return true;
}

bool CLineTokens::Double(double& out) {
    std::string_view token;
    if (!Next(token)) return false;
    // strtod needs a terminating null, which a view into the line doesn't have.
    const std::string copy(token);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // A token that is no number, such as "abc", gives 0 and success; an overflowing one such as
    // "1e999" gives 0 and failure.
    out = end == copy.c_str() || !std::isfinite(value) ? 0.0 : value;
    return std::isfinite(value);
}

bool CLineTokens::AtEnd() {
    size_t i = 0;
    while (i < m_rest.size() && IsBlank(m_rest[i])) ++i;
    return i == m_rest.size();
}

// Doesn't move the cursor, and blanks at the end of the line stay in the result.
std::string_view CLineTokens::Rest() {
    size_t i = 0;
    while (i < m_rest.size() && IsBlank(m_rest[i])) ++i;
    return m_rest.substr(i);
}
