#include "viewport/ActionLine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "dicom/LUTInfo.h"
#include "settings/TextHelpers.h"

namespace {

// Field kinds: i integer, f flag, r real, t encoded text, w word as it
// stands, L look-up-table text; two verbs read their own way.
struct SVerb {
    std::string_view name;
    std::string_view fields;
};

constexpr std::string_view kRestOfLine = "SetLightSettingName";
constexpr std::string_view kRoi = "SetRoi";

constexpr SVerb kVerbs[] = {
    {"CinePhase", "iff"},
    {"TileMode", "iiff"},
    {"MoveImagePosition", "iif"},
    {"CenterImage", "f"},
    {"SetImageZoomPosClip", "iirriiiif"},
    {"CreateAnnotation", "iiiif"},
    {"SelectAnnotation", "iiif"},
    {"ChangeAnnotationColor", "iiif"},
    {"ToggleShowIndex", "iif"},
    {"ToggleShowValue", "iif"},
    {"ToggleTickMarks", "iif"},
    {"ToggleExtAngle", "iif"},
    {"UpdateAnnotation", "iitf"},
    {"DeleteAnnotation", "iif"},
    {"DeleteAnnotations", "iff"},
    {"ResetToolParam", "f"},
    {"ResetStretchMode", "f"},
    {"ResetOrientation", "f"},
    {"ResetImgZoomFactor", "f"},
    {"SetStretchMode", "if"},
    {"SetImgZoomFactor", "irri"},
    {"StartDynZoomFactorRel", "rri"},
    {"MoveImgZoomFactor", "irriii"},
    {"SetOrientation", "if"},
    {"FlipX", "f"},
    {"FlipY", "f"},
    {"RotateRight", "f"},
    {"RotateLeft", "f"},
    {"FlipOverlay", "f"},
    {"ResetLightSetting", "f"},
    {"UseLightSetting", "rrfff"},
    {"UseLightSettingVOILUT", "Lfff"},
    {"UseSelectedLightSetting", "tfff"},
    {"ResetLightWindowLevel", "f"},
    {"UseLightWindowLevel", "rrf"},
    {"UseLightVOILUT", "Lf"},
    {"ShiftLightWindowLevelStart", ""},
    {"ShiftLightWindowLevel", "rrf"},
    {"UseLightWindow", "rf"},
    {"UseLightLevel", "rf"},
    {"UseLightInvert", "ff"},
    {"ChangeLightInvert", "f"},
    {"UseGreyscale", "ff"},
    {"ChangeGreyscale", "f"},
    {kRestOfLine, ""},
    {"SetCineMode", "ii"},
    {"SetCineSpeed", "i"},
    {kRoi, ""},
    {"ResetRoi", ""},
    {"ApplyPSGroup", "wf"},
    {"ApplyPSData", "wf"},
    {"DeletePSOverlays", "f"},
    {"DeleteCADOverlays", "f"},
};
static_assert(std::size(kVerbs) == 53, "the format has 53 verbs");

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Words of a text, one at a time.
class CWords {
public:
    explicit CWords(std::string_view text) : m_text(text) { SkipSeparators(); }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    std::string_view Current() const {
        size_t end = m_pos;
        while (end < m_text.size() && !IsSeparator(m_text[end])) ++end;
        return m_text.substr(m_pos, end - m_pos);
    }
    // To the next word; false at the end of the text.
    bool Next() {
        while (m_pos < m_text.size() && !IsSeparator(m_text[m_pos])) ++m_pos;
        SkipSeparators();
        return !AtEnd();
    }
    // The rest of the current line after the verb: blanks and tabs skipped,
    // up to CR or LF; the reading goes on at the next line's first word.
    std::string RestOfLine() {
        while (m_pos < m_text.size() && !IsSeparator(m_text[m_pos])) ++m_pos;
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n') ++m_pos;
        std::string rest(m_text.substr(start, m_pos - start));
        SkipSeparators();
        return rest;
    }
    // The text after the current word (for the verb that reads its numbers
    // from it).
    std::string_view After() const {
        size_t end = m_pos;
        while (end < m_text.size() && !IsSeparator(m_text[end])) ++end;
        return m_text.substr(end);
    }

private:
    void SkipSeparators() {
        while (m_pos < m_text.size() && IsSeparator(m_text[m_pos])) ++m_pos;
    }
    std::string_view m_text;
    size_t m_pos = 0;
};

// A decimal integer from the start of the word (0 when it starts with none),
// held to the int range.
int32_t ReadInt(std::string_view word) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    int64_t value = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        value = value * 10 + (word[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// A decimal real from the start of the word: sign, digits, fraction,
// exponent. Nothing else is taken (no "inf", "nan" or hexadecimal), and a
// value beyond the double range reads as 0.
double ReadReal(std::string_view word) {
    size_t i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    size_t digits = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        size_t j = i + 1;
        if (j < word.size() && (word[j] == '+' || word[j] == '-')) ++j;
        size_t exponent = 0;
        while (j < word.size() && word[j] >= '0' && word[j] <= '9') ++j, ++exponent;
        if (exponent > 0) i = j;
    }
    const std::string number(word.substr(0, i));
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

// The look-up-table fields; false when the text ends before they do.
bool ReadLUT(CWords& words, SActionLineLUT& lut) {
    if (!words.Next()) return false;
    const std::string first = UrlDecode(words.Current());
    if (!words.Next()) return false;
    const std::string second = UrlDecode(words.Current());
    lut.hasFirstText = first != "*NULL*";
    lut.hasSecondText = second != "*NULL*";
    if (lut.hasFirstText) lut.firstText = first;
    if (lut.hasSecondText) lut.secondText = second;
    if (!words.Next()) return false;
    lut.bits = ReadInt(words.Current());
    if (!words.Next()) return false;
    lut.firstMapped = ReadInt(words.Current());
    if (!words.Next()) return false;
    const int32_t count = ReadInt(words.Current());
    const size_t size = lut.bits > 8 ? 65536 : 256;
    lut.entries.assign(size, 0);
    const int64_t entries = count == 0 ? static_cast<int64_t>(size) : count;
    lut.count = static_cast<int32_t>(std::clamp<int64_t>(entries, 0, static_cast<int64_t>(size)));
    // A negative count gives no entries.
    for (int64_t n = 0; n < entries; ++n) {
        if (!words.Next()) return false;
        if (static_cast<size_t>(n) < size)
            lut.entries[static_cast<size_t>(n)] =
                static_cast<uint16_t>(lut.bits > 8 ? ReadInt(words.Current()) & 0xFFFF : ReadInt(words.Current()) & 0xFF);
    }
    return true;
}

// The crop verb's five numbers from the text after it; false unless all
// five are there, each within 32 bits (a number past them is refused, not
// taken as the nearest limit).
bool ReadRoi(std::string_view text, SActionCall& call) {
    CWords numbers(text);
    for (int i = 0; i < 5; ++i) {
        if (numbers.AtEnd()) return false;
        const std::string_view word = numbers.Current();
        const bool number = !word.empty() && ((word[0] >= '0' && word[0] <= '9') ||
                                              ((word[0] == '-' || word[0] == '+') && word.size() > 1 &&
                                               word[1] >= '0' && word[1] <= '9'));
        if (!number) return false;
        size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
        int64_t value = 0;
        for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
            value = value * 10 + (word[at] - '0');
            if (value > int64_t{INT32_MAX} + 1) return false;
        }
        if (word[0] == '-') value = -value;
        if (value > INT32_MAX || value < INT32_MIN) return false;
        call.ints.push_back(static_cast<int32_t>(value));
        numbers.Next();
    }
    return true;
}

}  // namespace

const std::vector<std::string_view>& ActionLineVerbs() {
    static const std::vector<std::string_view> verbs = [] {
        std::vector<std::string_view> names;
        for (const SVerb& verb : kVerbs) names.push_back(verb.name);
        return names;
    }();
    return verbs;
}

void ReadActionLines(std::string_view text, const std::function<void(const SActionCall&)>& perform) {
    CWords words(text);
    while (!words.AtEnd()) {
        const std::string_view word = words.Current();
        const SVerb* verb = nullptr;
        for (const SVerb& v : kVerbs)
            if (v.name == word) {
                verb = &v;
                break;
            }
        if (verb == nullptr) {
            words.Next();
            continue;
        }
        SActionCall call;
        call.verb = std::string(verb->name);
        if (verb->name == kRestOfLine) {
            call.texts.push_back(words.RestOfLine());
            perform(call);
            continue;
        }
        if (verb->name == kRoi) {
            if (ReadRoi(words.After(), call)) perform(call);
            // Reading goes on after the first number; the others are then
            // skipped as unknown words.
            if (words.Next()) words.Next();
            continue;
        }
        bool complete = true;
        for (const char kind : verb->fields) {
            if (kind == 'L') {
                if (!ReadLUT(words, call.lut)) complete = false;
            } else if (!words.Next()) {
                complete = false;
            } else {
                const std::string_view field = words.Current();
                switch (kind) {
                    case 'i': call.ints.push_back(ReadInt(field)); break;
                    case 'f': call.ints.push_back(ReadInt(field) != 0 ? 1 : 0); break;
                    case 'r': call.reals.push_back(ReadReal(field)); break;
                    case 't': call.texts.push_back(UrlDecode(field)); break;
                    default: call.texts.emplace_back(field); break;
                }
            }
            // An action cut short ends the whole text.
            if (!complete) return;
        }
        perform(call);
        words.Next();
    }
}

std::string WriteActionLineLUT(const CLUTInfo& lut) {
    auto text = [](const std::string& t) { return t.empty() ? std::string("*NULL*") : UrlEncode(t); };
    std::string line = text(lut.GetExplanation()) + " " + text(lut.GetLUTType());
    const int32_t bits = lut.GetBits();
    line += " " + std::to_string(bits) + " " + std::to_string(lut.GetFirstMapped()) + " " +
            std::to_string(lut.GetCount());
    const int32_t* data = lut.GetData();
    for (int32_t n = 0; n < lut.GetCount(); ++n)
        line += " " + std::to_string(bits > 8 ? (data[n] & 0xFFFF) : (data[n] & 0xFF));
    return line;
}

CLUTInfo* MakeActionLineLUT(const SActionLineLUT& lut) {
    if (lut.bits < 1 || lut.bits > 16 || lut.count < 1 || static_cast<size_t>(lut.count) > lut.entries.size())
        return nullptr;
    std::vector<int32_t> values(lut.entries.begin(), lut.entries.begin() + lut.count);
    return CLUTInfo::FromValues(lut.firstMapped, lut.bits, std::move(values), lut.hasFirstText ? lut.firstText : "",
                                lut.hasSecondText ? lut.secondText : "");
}
