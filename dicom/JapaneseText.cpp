/*
 * Turns the text of a dataset in ISO 2022 Japanese into UTF-8. ConvertJapaneseToUTF8 checks the
 * character set, has Collect walk the items and decode their text elements through
 * DecodeJapaneseIso2022, and writes results back only once all of them have decoded; the character
 * set changes last. The decoder is a state machine: single bytes go straight to the result, while
 * two-byte characters gather in a run that iconv converts as EUC-JP. A run must be flushed before
 * anything else is appended, or characters would come out of order.
 */
#include "dicom/JapaneseText.h"

#include <iconv.h>

#include <utility>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

namespace {

constexpr char kEsc = 0x1B;

// Holds at least one term even for an empty value, so front() is valid on the result. Empty terms
// are kept: "\ISO 2022 IR 87" gives an empty term, then "ISO 2022 IR 87".
std::vector<std::string> Terms(const std::string& value) {
    std::vector<std::string> terms(1);
    for (char c : value) {
        if (c == '\\')
            terms.emplace_back();
        else
            terms.back() += c;
    }
    for (std::string& term : terms) {
        while (!term.empty() && term.back() == ' ') term.pop_back();
        while (!term.empty() && term.front() == ' ') term.erase(0, 1);
    }
    return terms;
}

// EUC-JP bytes to UTF-8 through the C library.
bool EucJpToUtf8(const std::string& euc, std::string& out) {
    // The decoder flushes before each single byte, so an empty run has to succeed without opening
    // a converter.
    if (euc.empty()) return true;
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // A character of two or three EUC-JP bytes takes at most three in UTF-8, so twice the length
    // leaves room for the whole run in one call.
    std::string buffer(euc.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(euc.data());
    size_t inLeft = euc.size();
    char* o = buffer.data();
    size_t outLeft = buffer.size();
    const size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1) || inLeft != 0) return false;
    out.append(buffer.data(), buffer.size() - outLeft);
    return true;
}

// Has no four-byte form, so `code` must stay below 0x10000. The half-width katakana passed here
// take three bytes: U+FF71 becomes EF BD B1.
void AppendUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsTextVR(DcmEVR vr) {
    return vr == EVR_SH || vr == EVR_LO || vr == EVR_ST || vr == EVR_LT || vr == EVR_PN || vr == EVR_UC ||
           vr == EVR_UT;
}

// A decoded value waiting to be written. `element` points into the dataset, so the dataset must
// keep that element until the change is applied.
struct Change {
    DcmElement* element;
    std::string text;
};

// Only gathers changes, recursing into sequence items; one value that fails to decode stops the
// whole walk, with the dataset still untouched.
bool Collect(DcmItem& item, bool firstIsKatakana, std::vector<Change>& changes) {
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr;
         object = item.nextInContainer(object)) {
        if (object->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(object);
            for (unsigned long i = 0; i < sequence->card(); ++i)
                if (DcmItem* nested = sequence->getItem(i); nested && !Collect(*nested, firstIsKatakana, changes))
                    return false;
            continue;
        }
        if (!object->isLeaf() || !IsTextVR(object->ident())) continue;
        auto* element = static_cast<DcmElement*>(object);
        OFString value;
        if (element->getOFStringArray(value, OFFalse).bad()) continue;
        const std::string text(value.c_str(), value.length());
        std::string utf8;
        if (!DecodeJapaneseIso2022(text, firstIsKatakana, object->ident() == EVR_PN, utf8)) return false;
        // Values that decode to themselves, such as plain ASCII, need no write.
        if (utf8 != text) changes.push_back({element, std::move(utf8)});
    }
    return true;
}

}  // namespace

bool IsJapaneseIso2022(const std::string& specificCharacterSet) {
    bool kanji = false;
    for (const std::string& term : Terms(specificCharacterSet)) {
        if (term == "ISO 2022 IR 87" || term == "ISO 2022 IR 159")
            kanji = true;
        else if (!term.empty() && term != "ISO 2022 IR 6" && term != "ISO 2022 IR 13")
            return false;
    }
    return kanji;
}

bool DecodeJapaneseIso2022(const std::string& in, bool firstIsKatakana, bool personName, std::string& out) {
    enum class G0 { kAscii, kRoman, kJis0208, kJis0212 } g0 = G0::kAscii;
    bool g1Katakana = firstIsKatakana;
    std::string result;
    std::string euc;  // the two-byte run being collected
    auto flush = [&]() {
        const bool ok = EucJpToUtf8(euc, result);
        euc.clear();
        return ok;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == kEsc) {
            if (!flush()) return false;
            // Near the end of the input this is shorter than three characters; the comparisons
            // then fail and the cut-off escape is refused. Each branch skips the bytes after ESC,
            // and the loop's own increment skips ESC itself.
            const std::string rest = in.substr(i + 1, 3);
            if (rest.compare(0, 2, "(B") == 0) {
                g0 = G0::kAscii, i += 2;
            } else if (rest.compare(0, 2, "(J") == 0) {
                g0 = G0::kRoman, i += 2;
            } else if (rest.compare(0, 2, "$B") == 0 || rest.compare(0, 2, "$@") == 0) {
                g0 = G0::kJis0208, i += 2;
            } else if (rest.compare(0, 3, "$(D") == 0) {
                g0 = G0::kJis0212, i += 3;
            } else if (rest.compare(0, 2, ")I") == 0) {
                g1Katakana = true, i += 2;
            } else {
                return false;
            }
            continue;
        }
        if (g0 == G0::kJis0208 || g0 == G0::kJis0212) {
            if (c >= 0x21 && c <= 0x7E && i + 1 < in.size()) {
                const unsigned char d = static_cast<unsigned char>(in[i + 1]);
                if (d < 0x21 || d > 0x7E) return false;
                // EUC-JP marks a JIS X 0212 character with a leading 0x8F; both sets then carry
                // their two bytes with the high bit set. In JIS X 0208, 3B 33 becomes BB B3.
                if (g0 == G0::kJis0212) euc += static_cast<char>(0x8F);
                euc += static_cast<char>(c | 0x80);
                euc += static_cast<char>(d | 0x80);
                ++i;
                continue;
            }
            // Delimiters and control characters end the two-byte mode.
            if (c >= 0x21 && c <= 0x7E) return false;
        }
        if (!flush()) return false;
        if (c >= 0x80) {
            if (!g1Katakana || c < 0xA1 || c > 0xDF) return false;
            // The katakana bytes map in order from U+FF61: 0xB1 is 16 further on, giving U+FF71.
            AppendUtf8(0xFF61 + (c - 0xA1), result);
            continue;
        }
        result += static_cast<char>(c);
        // Value separators and control characters return to the initial
        // code state; so do the component and group delimiters of a name.
        if (c == '\\' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || (personName && (c == '^' || c == '='))) {
            // Bytes 0x5C, 0x5E and 0x3D inside a two-byte pair never get here, because pairs are
            // consumed above.
            g0 = G0::kAscii;
            g1Katakana = firstIsKatakana;
        }
    }
    if (!flush()) return false;
    out = std::move(result);
    return true;
}

OFCondition ConvertJapaneseToUTF8(DcmItem& dataset) {
    OFString value;
    if (dataset.findAndGetOFStringArray(DCM_SpecificCharacterSet, value, OFFalse).bad()) return EC_IllegalCall;
    const std::string charset(value.c_str());
    if (!IsJapaneseIso2022(charset)) return EC_IllegalCall;
    const bool firstIsKatakana = Terms(charset).front() == "ISO 2022 IR 13";
    std::vector<Change> changes;
    if (!Collect(dataset, firstIsKatakana, changes)) return EC_InvalidCharacter;
    for (Change& change : changes) {
        const OFCondition status = change.element->putOFStringArray(OFString(change.text.c_str()));
        if (status.bad()) return status;
    }
    return dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}
