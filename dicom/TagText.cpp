/*
 * Turns DICOM elements into text for display and mammography code sequences into short view
 * letters. Element text passes through two placeholder strings, which IsEmptyValueText recognises
 * so that they are neither formatted nor taken for codes. The sequence readers match trimmed code
 * values against fixed tables and edit the caller's strings in place, so what those hold on entry
 * matters.
 */
#include "dicom/TagText.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "dicom/ImageRecordServices.h"
#include "settings/DisplayFormats.h"

namespace {

// The result is a view into the caller's text and must not outlive it. The casts are needed
// because isspace is undefined for negative char values, which UTF-8 bytes can give.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The first value of an element, trimmed; empty for a placeholder.
std::string FirstValue(DcmElement& element) {
    OFString value;
    if (element.getLength() == 0 || element.getOFString(value, 0).bad()) return {};
    std::string text(TrimBlanks(std::string_view(value.c_str(), value.length())));
    return IsEmptyValueText(text) ? std::string() : text;
}

// Both designators select the same code tables; the comparison is case-sensitive.
bool IsSnomedScheme(const std::string& scheme) { return scheme == "SNM3" || scheme == "SRT"; }

struct SCode {
    const char* value;
    const char* letters;
};

constexpr std::array<SCode, 13> kViewCodes = {{
    {"R-10224", "ML"},
    {"R-10226", "MLO"},
    {"R-10228", "LM"},
    {"R-10230", "LMO"},
    {"R-10242", "CC"},
    {"R-10244", "FB"},
    {"R-102CF", "XCC"},
    {"R-1024A", "XCCL"},
    {"Y-X1770", "XCCL"},
    {"R-1024B", "XCCM"},
    {"Y-X1771", "XCCM"},
    {"R-102D0", "SIO"},
    {"R-40AAA", "ISO"},
}};

// Letters of one view modifier item; `rolled` is set once a roll or an
// implant or cleavage mark was added.
void ApplyViewModifier(const std::string& scheme, const std::string& code, std::string& view, bool& rolled) {
    if (!IsSnomedScheme(scheme)) return;
    // These two prefixes go before the letters and leave `rolled` alone, so "CC" becomes "MCC" or
    // "SCC".
    if (code == "R-102D6") {
        view.insert(0, "M");
    } else if (code == "R-102D7") {
        view.insert(0, "S");
    } else if (code == "R-102D3" || code == "R-102D4" || code == "R-102CA" || code == "R-102C9") {
        // Only the first mark of this group adds letters: "CC" with R-102D3 gives "CCRL", and a
        // following R-102D4 leaves it so. An earlier ID or CV also stops them, though ID and CV
        // themselves are added whatever the flag says.
        if (!rolled) {
            view += code == "R-102D3" ? "RL" : code == "R-102D4" ? "RM" : code == "R-102CA" ? "RI" : "RS";
        }
        rolled = true;
    } else if (code == "R-102D5") {
        view += "ID";
        rolled = true;
    } else if (code == "R-102D2") {
        view += "CV";
        rolled = true;
    }
}

struct SCodeItem {
    std::string value;
    std::string scheme;
    // Unset when the item has no Code Meaning element, unlike an element that is there but empty;
    // ReadPartialViewCode skips the item only in the first case.
    std::optional<std::string> meaning;
};

// OFFalse keeps each search on the item's own level, so a code inside a nested sequence is not
// picked up.
SCodeItem ReadCodeItem(DcmItem& item) {
    SCodeItem code;
    DcmElement* element = nullptr;
    if (item.findAndGetElement(DCM_CodeValue, element, OFFalse).good() && element) code.value = FirstValue(*element);
    if (item.findAndGetElement(DCM_CodingSchemeDesignator, element, OFFalse).good() && element)
        code.scheme = FirstValue(*element);
    if (item.findAndGetElement(DCM_CodeMeaning, element, OFFalse).good() && element)
        code.meaning = FirstValue(*element);
    return code;
}

std::string DashedMeaning(std::string meaning) {
    ReplaceCharMB(meaning, ' ', '-');
    return meaning;
}

}  // namespace

bool IsEmptyValueText(std::string_view text) {
    return text.empty() || text == kEmptyValueText || text == kValueNotLoadedText;
}

std::string ElementValueText(DcmElement& element) {
    if (element.getLength() == 0) return kEmptyValueText;
    OFString value;
    if (element.getOFStringArray(value).bad()) return kValueNotLoadedText;
    return std::string(value.c_str(), value.length());
}

std::string ElementDisplayText(DcmElement& element, const CDisplayFormats& formats) {
    std::string value = ElementValueText(element);
    if (IsEmptyValueText(value)) return value;
    std::optional<std::string> shown;
    switch (element.getVR()) {
        case EVR_DA: shown = formats.FormatDicomDate(value); break;
        case EVR_TM: shown = formats.FormatDicomTime(value); break;
        case EVR_DT: shown = formats.FormatDicomDateTime(value); break;
        case EVR_PN: shown = formats.FormatPersonName(value); break;
        default: break;
    }
    // A VR without a display format leaves `shown` unset, and the stored text is returned.
    return shown ? *shown : value;
}

std::string LayoutPersonName(std::string_view value, std::string_view nameTemplate) {
    if (value.find('^') == std::string_view::npos) return std::string(value);
    std::array<std::string_view, 5> components{};
    size_t index = 0;
    // At most five components are taken; text after a fifth caret is ignored, and components the
    // value lacks stay empty.
    for (size_t start = 0; index < components.size(); ++index) {
        const size_t caret = value.find('^', start);
        components[index] = value.substr(start, caret == std::string_view::npos ? caret : caret - start);
        if (caret == std::string_view::npos) break;
        start = caret + 1;
    }
    // Literal text waits in `pending` until a later non-empty component proves it is needed, so
    // text after the last one is never written. With the default template "Doe^John^Q" gives "John
    // Q. Doe", while "Doe^John" gives "John Doe" without the full stop.
    std::string out, pending;
    bool keep = false;
    // Anything before the first "$" is dropped, and a template without "$" gives an empty name.
    const size_t first = nameTemplate.find('$');
    if (first != std::string_view::npos) {
        for (char c : nameTemplate.substr(first)) {
            if (c == '$' || c == '\n') continue;
            // The digit alone selects the component, as "$" is skipped, so literal text cannot
            // contain 0 to 4.
            if (c >= '0' && c <= '4') {
                const std::string_view component = components[static_cast<size_t>(c - '0')];
                // An empty component drops the literal text that follows it, but text already
                // pending stays for the next non-empty one.
                keep = !component.empty();
                if (keep) {
                    out += pending;
                    // Literal text that already ends in white space (a
                    // template such as "$1 $0") needs no further blank.
                    if (pending.empty() || !std::isspace(static_cast<unsigned char>(pending.back()))) out += ' ';
                    out += component;
                    pending.clear();
                }
            } else if (keep) {
                pending += c;
            }
        }
    }
    // Removes the blank put before the first component.
    size_t lead = 0;
    while (lead < out.size() && std::isspace(static_cast<unsigned char>(out[lead]))) ++lead;
    return out.substr(lead);
}

std::string LayoutPersonName(std::string_view value) {
    IImageHost* host = GetImageHost();
    if (host == nullptr) return LayoutPersonName(value, kDefaultListNameFormat);
    return LayoutPersonName(value, host->GetListNameFormat());
}

std::unique_ptr<char[]> LayoutPersonNameCopy(const char* value) {
    // Null is tested first because a string view cannot be built from a null pointer.
    const std::string text = (value == nullptr || *value == '\0') ? std::string() : LayoutPersonName(value);
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

int ReplaceCharMB(std::string& text, char from, char to) {
    // Bytes of a multi-byte character are all at or above 0x80, so only a
    // plain ASCII character can be the one looked for.
    if (static_cast<unsigned char>(from) >= 0x80) return 0;
    int count = 0;
    for (char& c : text) {
        if (c == from) {
            c = to;
            ++count;
        }
    }
    return count;
}

bool ReadViewCode(DcmSequenceOfItems& sequence, std::string& view, std::string& meaning) {
    bool result = false;
    // Shared by all items of the sequence, so a roll mark in one item also holds back those of
    // later items.
    bool rolled = false;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        if (item == nullptr) continue;
        std::string value, scheme;
        for (unsigned long e = 0; e < item->card(); ++e) {
            DcmElement* element = item->getElement(e);
            if (element == nullptr) continue;
            const DcmTagKey key = element->getTag();
            if (key == DCM_CodeValue) {
                value = FirstValue(*element);
            } else if (key == DCM_CodingSchemeDesignator) {
                scheme = FirstValue(*element);
            } else if (key == DCM_CodeMeaning) {
                meaning = DashedMeaning(FirstValue(*element));
                // The view is decided when Code Meaning is reached, so value and scheme must come
                // earlier in the item, as ascending tag order gives. Modifiers have a higher tag
                // and so edit letters already set: R-10242 gives "CC", then R-102D6 makes it
                // "MCC". An unknown code sets the result to false but leaves `view` as it was.
                if (IsSnomedScheme(scheme)) {
                    result = false;
                    for (const SCode& code : kViewCodes) {
                        if (value == code.value) {
                            view = code.letters;
                            result = true;
                            break;
                        }
                    }
                } else if (scheme == "99CP875") {
                    result = value == "CP875-1";
                    if (result) view = "ISO";
                }
            } else if (key == DCM_ViewModifierCodeSequence) {
                auto* modifiers = dynamic_cast<DcmSequenceOfItems*>(element);
                for (unsigned long m = 0; modifiers && m < modifiers->card(); ++m) {
                    DcmItem* modifier = modifiers->getItem(m);
                    if (modifier == nullptr) continue;
                    const SCodeItem code = ReadCodeItem(*modifier);
                    ApplyViewModifier(code.scheme, code.value, view, rolled);
                }
            }
        }
    }
    return result;
}

bool ReadPartialViewCode(DcmSequenceOfItems& sequence, std::string& letters, std::string& meaning) {
    // The order matters: the first two entries are appended and the rest go in front, by index.
    // "CC" becomes "CCA" with R-404CC but "ICC" with R-4094A.
    static constexpr std::array<SCode, 7> kPartialCodes = {{
        {"R-404CC", "A"},
        {"R-404CE", "P"},
        {"R-42191", "S"},
        {"R-4094A", "I"},
        {"R-414D5", "M"},
        {"G-A104", "L"},
        {"G-A110", "C"},
    }};
    bool result = false;
    for (unsigned long i = 0; i < sequence.card(); ++i) {
        DcmItem* item = sequence.getItem(i);
        if (item == nullptr) continue;
        const SCodeItem code = ReadCodeItem(*item);
        // An item without a Code Meaning changes nothing.
        if (!code.meaning) continue;
        meaning = DashedMeaning(*code.meaning);
        if (!IsSnomedScheme(code.scheme)) continue;
        // The result speaks for the last item that has a meaning and an accepted scheme; letters
        // added by earlier items stay in either case.
        result = false;
        for (size_t k = 0; k < kPartialCodes.size(); ++k) {
            if (code.value != kPartialCodes[k].value) continue;
            // Anterior and posterior follow the view letters, the others lead.
            if (k < 2)
                letters += kPartialCodes[k].letters;
            else
                letters.insert(0, kPartialCodes[k].letters);
            result = true;
            break;
        }
    }
    return result;
}
