// What the text tags write: DICOM values as stored (numbers tidied), the
// study record's values when no image can be read, and the live values of
// the tile (window, level, zoom, renderer status …).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/TagText.h"
#include "overlays/OverlayTags.h"
#include "viewport/TileImg.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text is shown as stored, integers lose blanks and leading zeros, and decimals are rounded as
// well.
enum class EValueKind { kText, kInteger, kDecimal };

// The value representation of an element in the dictionary decides how its
// values are tidied; private elements of our block are known by creator.
EValueKind ValueKindOf(uint16_t group, uint16_t element) {
    // The dictionary stays locked until rdunlock below. A return in between would leave it locked,
    // and the entry pointer may only be used while the lock is held.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = group == 0xF215 && (element >> 8) == 0x10
                                    ? dictionary.findEntry(DcmTagKey(group, element), "QV group A")
                                    : dictionary.findEntry(DcmTagKey(group, element), nullptr);
    // An element the dictionary does not know stays text and is shown unchanged.
    EValueKind kind = EValueKind::kText;
    if (entry != nullptr) {
        switch (entry->getEVR()) {
            case EVR_IS:
            case EVR_SS:
            case EVR_US:
            case EVR_SL:
            case EVR_UL:
            case EVR_OB:
            case EVR_OW: kind = EValueKind::kInteger; break;
            case EVR_DS:
            case EVR_FL:
            case EVR_FD:
            case EVR_OF: kind = EValueKind::kDecimal; break;
            default: break;
        }
    }
    dcmDataDict.rdunlock();
    return kind;
}

// The study record's answer for the six elements it keeps.
bool StudyRecordValue(CDcvStudy& study, uint32_t key, std::string& out) {
    // True means the element is one the record answers for, even if its value is empty; `out` is
    // left alone on false.
    switch (key) {
        case 0x00100010: out = study.GetPatientName(); return true;
        case 0x00100030: out = study.birthDate; return true;
        case 0x00080050: out = study.accessionNumber; return true;
        case 0x00081030: out = study.GetStudyDescription(); return true;
        case 0x00080020: out = study.GetStudyDate(); return true;
        // The stored list is split at backslashes and joined again for reading: "CT\MR" becomes
        // "CT; MR".
        case 0x00080060: {
            std::string text = study.GetModalitiesText();
            std::string joined;
            size_t start = 0;
            while (start <= text.size()) {
                // Without a further backslash find returns npos, which min turns into the text's
                // length; start then moves past the end and the loop stops.
                const size_t end = std::min(text.find('\\', start), text.size());
                if (!joined.empty()) joined += "; ";
                joined += text.substr(start, end - start);
                start = end + 1;
            }
            out = text.empty() ? std::string() : joined;
            return true;
        }
        default: return false;
    }
}

CDcvImage* FirstImageOf(CDcvGroup* group) { return group != nullptr ? group->GetImage(0) : nullptr; }

}  // namespace

// Identity hidden hides every element that names the patient, not only the
// name and the ID: birth date, other patient IDs and the accession number too.
static bool IsPatientIdentity(uint32_t key) {
    switch (key) {
        case 0x00100010:  // Patient's Name
        case 0x00100020:  // Patient ID
        case 0x00100030:  // Patient's Birth Date
        case 0x00101000:  // Other Patient IDs
        case 0x00101001:  // Other Patient Names
        case 0x00101002:  // Other Patient IDs Sequence
        case 0x00080050:  // Accession Number
            return true;
        default: return false;
    }
}

// The value comes from the context's image, else from the first image of its group. With a group
// that has no image only the study record is asked. With just a study the record goes first, and
// the first image of its first group serves the elements the record does not keep.
void CDicomTag::GetText(bool showIdentity, const STagTextContext& context, std::string& out,
                        const STagTextFormat* format) {
    out.clear();
    if (!showIdentity) {
        // The answer is worked out once per tag and kept: 0 not yet known, 1 names the patient, 2
        // does not.
        if (m_identity == 0) m_identity = IsPatientIdentity(Key()) ? 1 : 2;
        if (m_identity == 1) return;
    }
    uint16_t element = m_element;
    // Short element numbers of this private group are moved into block 0x10, where ValueKindOf
    // looks them up by creator: 0x0005 becomes 0x1005.
    if (m_group == 0xF215 && element < 0x0100) element = static_cast<uint16_t>(0x1000 + (element & 0xFF));
    const uint32_t lookup = static_cast<uint32_t>(m_group) << 16 | element;

    CDcvImage* source = context.image;
    if (source == nullptr && context.group != nullptr) {
        source = FirstImageOf(context.group);
        if (source == nullptr) {
            if (context.study != nullptr) StudyRecordValue(*context.study, Key(), out);
            return;
        }
    }
    if (source == nullptr && context.study != nullptr) {
        // A true result ends the search even when the record's value is empty; no image is
        // consulted then.
        if (StudyRecordValue(*context.study, Key(), out)) return;
        const std::vector<CDcvGroup*> groups = context.study->Groups();
        source = groups.empty() ? nullptr : FirstImageOf(groups.front());
    }
    if (source == nullptr) return;
    std::string text;
    // An element present without a value (or one not loaded) shows nothing,
    // never the placeholder the raw text gives for it.
    if (!source->GetTagRawString(lookup, text) || IsEmptyValueText(text)) return;
    const EValueKind kind = ValueKindOf(m_group, element);
    if (kind == EValueKind::kText) {
        out = std::move(text);
        return;
    }
    // Values from outside are cut before they are formatted.
    const int places = format != nullptr ? std::clamp(format->precision, 0, 6) : 2;
    size_t start = 0, count = 0;
    // The <= lets an empty value after a last backslash count as a value too, so "1\" keeps its
    // backslash. Count and length limits bound the work for very long input.
    while (start <= text.size() && count < kMaxValueCount) {
        const size_t end = std::min(text.find('\\', start), text.size());
        std::string_view value = std::string_view(text).substr(start, std::min(end - start, kMaxValueLength));
        if (count++ > 0) out += '\\';
        out += kind == EValueKind::kInteger ? NormalizeNumberText(value, 0) : RoundNumberText(value, places);
        start = end + 1;
    }
}

// Trims blanks, then zeros at the end, then zeros at the front. The sign is set aside so that it
// does not hide leading zeros: "+007.500" with 0 places gives "+7.5".
std::string NormalizeNumberText(std::string_view text, int places) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    std::string s(text);
    if (const size_t point = s.find('.'); point != std::string::npos) {
        // Zeros go only beyond the wanted places, and one decimal always remains: "5.000" gives
        // "5.0" with 0 places and "5.00" with 2.
        while (s.size() > point + 2 && s.back() == '0' && static_cast<int>(s.size() - point - 1) > places)
            s.pop_back();
    }
    std::string sign;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        sign = s.substr(0, 1);
        s.erase(0, 1);
    }
    // The zero before a decimal point stays, as in "0.5", and so does the last digit: "000"
    // becomes "0".
    size_t zeros = 0;
    while (s.size() - zeros >= 2 && s[zeros] == '0' && s[zeros + 1] != '.') ++zeros;
    return sign + s.substr(zeros);
}

// Rounds the decimal digits as text, so no binary fraction gets in the way: "2.675" with 2 places
// gives "2.68".
std::string RoundNumberText(std::string_view text, int places) {
    size_t e = text.find('E');
    if (e == std::string_view::npos) e = text.find('e');
    // Only the part before the exponent is rounded, and the exponent is put back unchanged:
    // "1.23456E-3" with 2 places gives "1.23E-3".
    if (e != std::string_view::npos) return RoundNumberText(text.substr(0, e), places) + std::string(text.substr(e));
    std::string s = NormalizeNumberText(text, places);
    const size_t point = s.find('.');
    // With 0 places nothing is rounded; the number is only tidied.
    if (point == std::string::npos || places <= 0) return s;
    size_t first = s.find_first_of("123456789");
    if (first == std::string::npos) first = 0;
    // From 1 upwards `places` counts digits after the point. Below 1 it counts from the first
    // digit that is not zero, so small values do not vanish: "0.01234" with 2 places is cut at
    // index 5 and gives "0.012".
    const size_t cut = first < point ? point + 1 + static_cast<size_t>(places) : first + static_cast<size_t>(places);
    if (cut >= s.size()) return NormalizeNumberText(s, places);
    const bool up = s[cut] >= '5' && s[cut] <= '9';
    s.resize(cut);
    if (up) {
        // The carry runs leftwards over nines and skips the point: "9.996" is cut to "9.99", turns
        // into "0.00" and gets a 1 in front, "10.00".
        size_t i = s.size();
        bool carry = true;
        while (carry && i > 0) {
            char& c = s[--i];
            if (c == '.') continue;
            if (c >= '0' && c <= '8') {
                ++c;
                carry = false;
            } else if (c == '9') {
                c = '0';
            } else {
                // Reached at a sign: the new digit goes behind it, so "-9.996" becomes "-10.00".
                s.insert(i + 1, 1, '1');
                carry = false;
            }
        }
        if (carry) s.insert(0, 1, '1');
    }
    return NormalizeNumberText(s, places);
}

std::string ZoomNumberText(double x) {
    // Cuts to two decimals instead of rounding, so 1.999 shows as "1.99" and not as "2.00".
    const double v = std::floor(x * 100) / 100;
    char buffer[64];
    // Whole numbers are written without decimals; the limit keeps the conversion to int in range.
    if (v == std::floor(v) && std::fabs(v) < 1e9)
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

std::string ZoomText(double zoomX, double zoomY) {
    // Enlargement has the 1 on the right, reduction on the left: 2 gives "2 : 1", 0.5 gives "1 :
    // 2". Factors of 0.0001 or less, negative ones and values that are not finite give no text.
    auto one = [](double z) -> std::string {
        if (!std::isfinite(z)) return {};
        if (z >= 1) return ZoomNumberText(z) + " : 1";
        if (z > 0.0001) return "1 : " + ZoomNumberText(1 / z);
        return {};
    };
    const std::string x = one(zoomX), y = one(zoomY);
    // Equal texts for both directions are shown once, even if the factors differ beyond the second
    // decimal.
    return x == y ? x : x + " / " + y;
}

const char* RendererStatusText(int32_t status) {
    switch (status) {
        case 1: return "d3d(o)";
        case 2: return "sw(d3do fail 0)";
        case 3: return "sw(d3do fail 1)";
        case 4: return "sw(d3do fail 2)";
        case 5: return "sw(d3do fail 3)";
        case 6: return "sw(d3do fail 4)";
        case 7: return "d3d(os)";
        case 9: return "hw sw fail";
        case 10: return "sw fail";
        case 11: return "sw";
        case 12: return "bd";
        case 20: return "d3d";
        case 21: return "d3d(s)";
        default: return "n/a";
    }
}

// `decimals` has special values: above 7 the number of places is chosen from the value itself,
// exactly 7 means exponent notation, and 0 or less a whole number. Whole numbers round halves
// upwards, so 2.5 gives "3", where printf alone would usually give "2".
std::string FormatMeasurement(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    if (decimals > 7) decimals = GetDisplayPrecision(std::fabs(value));
    char buffer[64];
    if (decimals <= 0)
        std::snprintf(buffer, sizeof buffer, "%.0f", std::floor(value + 0.5));
    else if (decimals == 7)
        std::snprintf(buffer, sizeof buffer, "%.4e", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A tile's own answer goes first, and the figure's flag counts only without a tile. The rate is
// cut, not rounded, so 99.9 reports 99 and 100 appears only when it is reached.
int CompletionPercent(const STagTextContext& context) {
    if (context.image == nullptr) return 0;
    // Pixels read whole from a file have no download to measure.
    if (context.tile != nullptr && context.tile->IsImageComplete()) return 100;
    if (context.tile == nullptr && context.figureComplete) return 100;
    return static_cast<int>(std::clamp(context.image->GetCompletionRate(), 0.0, 100.0));
}

// Serves the kinds that need no DICOM element. When the context lacks what a kind needs, or the
// kind has no case here, the text stays empty.
void CTagString::GetText(bool, const STagTextContext& context, std::string& out, const STagTextFormat*) {
    out.clear();
    CDcvImage* image = context.image;
    CDcvGroup* group = context.group;
    switch (Kind()) {
        case kTagEOL: out = "\n"; break;
        case kTagImageIndex:
            if (image != nullptr && group != nullptr) {
                const std::vector<CDcvImage*> images = group->GetImages();
                const auto at = std::find(images.begin(), images.end(), image);
                // The position counts from 1; an image that is not in the group gives no text.
                if (at != images.end()) out = std::to_string(at - images.begin() + 1);
            }
            break;
        case kTagSeriesSize:
            if (group != nullptr) out = std::to_string(group->GetImageCount());
            break;
        case kTagAugmentation:
            if (group != nullptr) out = group->GetSeriesDescription();
            break;
        case kTagPriorStatus:
            if (context.study != nullptr) context.study->GetListPositionText(out);
            break;
        case kTagWindow:
        case kTagLevel:
            // The tile's light setting is preferred and the figure's is used only without a tile.
            // Both numbers take their decimals from the group's maximum value, 256 without a
            // group, so window and level appear with the same precision.
            if (const CLightSetting* light = context.tile != nullptr ? &context.tile->GetLight() : context.figureLight;
                light != nullptr && image != nullptr) {
                const double maximum = group != nullptr ? group->GetValueMaximum() : 256.0;
                out = FormatMeasurement(Kind() == kTagWindow ? light->width : light->centre,
                                        GetDisplayPrecision(std::fabs(maximum)));
            }
            break;
        case kTagZoom:
            if (context.tile != nullptr || context.figureLight != nullptr) out = ZoomText(context.zoomX, context.zoomY);
            break;
        case kTagRenderer:
            if (context.tile != nullptr) out = RendererStatusText(context.tile->GetRenderResult());
            break;
        case kTagCompletion:
            if (image != nullptr) out = std::to_string(CompletionPercent(context)) + "%";
            break;
        default: break;
    }
}
