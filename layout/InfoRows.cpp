/*
 * Flattens a DICOM dataset into display rows, with an optional filter on element names.
 * MakeInfoRows runs a depth-first CInfoWalk over the container; for each element the walk builds a
 * row, takes its value from InfoValueText and descends into sequences. With a filter, the open
 * sequences and items wait on a stack and are written only once something below them matches.
 * Limits on depth, rows and value length are recorded as flags during the walk and become notice
 * rows at the end.
 */
#include "layout/InfoRows.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcbytstr.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "resources/StringTable.h"


namespace {

constexpr const char* kOtherByteOtherWord = "DcmOtherByteOtherWord";
constexpr const char* kPixelSequence = "DcmPixelSequence";
constexpr const char* kDicomElement = "DicomElement";
constexpr const char* kEmptyValue = "Empty Value";
constexpr const char* kNotLoaded = "Value Not Loaded";
constexpr const char* kAtNotLoaded = " Value not loaded";
constexpr const char* kAtNoValue = "No value available";
constexpr int kItemWordString = 42294;

// Appends up to `maxChars` characters of `text` to `out` as valid UTF-8: a
// byte that starts no well-formed sequence counts as one character and shows
// as '?', control characters as blanks. Returns false when text was left.
bool AppendShown(std::string& out, size_t& chars, const char* text, size_t length, size_t maxChars) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        // Tested only while text remains, so a text that just fills the cap is not reported as
        // cut: with a cap of 3, "abc" returns true, while "abcd" gives "abc" and false.
        if (chars >= maxChars) return false;
        const unsigned char c = p[i];
        size_t n = 1;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c >= 0xE0 && c <= 0xEF) n = 3;
        else if (c >= 0xF0 && c <= 0xF4) n = 4;
        // Stray continuation bytes, C0, C1 and F5 to FF match none of the lead ranges; they keep a
        // length of 1 and fail here for being 0x80 or above.
        bool ok = c < 0x80 || n > 1;
        if (n > 1) {
            if (i + n > length) ok = false;
            for (size_t k = 1; ok && k < n; ++k)
                if ((p[i + k] & 0xC0) != 0x80) ok = false;
            // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
            if (ok && c == 0xE0 && p[i + 1] < 0xA0) ok = false;
            if (ok && c == 0xED && p[i + 1] >= 0xA0) ok = false;
            if (ok && c == 0xF0 && p[i + 1] < 0x90) ok = false;
            if (ok && c == 0xF4 && p[i + 1] >= 0x90) ok = false;
        }
        if (!ok) {
            out += '?';
            // Only the bad lead byte is skipped, so the bytes after it are judged afresh and
            // readable text behind it survives.
            i += 1;
        } else if (n == 1) {
            out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
            i += 1;
        } else {
            out.append(text + i, n);
            i += n;
        }
        ++chars;
    }
    return true;
}

bool IsTextVr(DcmEVR vr) {
    switch (vr) {
    case EVR_AE: case EVR_AS: case EVR_CS: case EVR_DA: case EVR_DS: case EVR_DT: case EVR_IS: case EVR_LO:
    case EVR_LT: case EVR_PN: case EVR_SH: case EVR_ST: case EVR_TM: case EVR_UI: case EVR_UT: case EVR_UC:
    case EVR_UR:
        return true;
    default:
        return false;
    }
}

// Joins the element's values, each formatted by `one` (false: the value
// could not be read), with "\" until the text reaches maxChars.
// Values of `size` bytes: only those wholly inside the element's length.
template <class One>
bool JoinValues(DcmElement& element, size_t maxChars, bool* cut, std::string& out, One one, size_t size) {
    // The length bounds the count as well as the multiplicity does: 5 bytes of 2-byte values give
    // at most 2, and the odd byte is never read. Each "\" uses one character of the cap. A cut
    // still returns true and keeps the shortened text; only a value that cannot be read returns
    // false.
    const unsigned long count = std::min<unsigned long>(element.getVM(), element.getLength() / size);
    size_t chars = 0;
    char buffer[64];
    for (unsigned long i = 0; i < count; ++i) {
        if (!one(i, buffer, sizeof buffer)) return false;
        if (i > 0 && !AppendShown(out, chars, "\\", 1, maxChars)) {
            if (cut) *cut = true;
            return true;
        }
        const std::string piece(buffer);
        if (!AppendShown(out, chars, piece.data(), piece.size(), maxChars)) {
            if (cut) *cut = true;
            return true;
        }
    }
    return true;
}

std::string NumericText(DcmElement& element, DcmEVR vr, size_t maxChars, bool* cut) {
    std::string out;
    bool ok = true;
    switch (vr) {
    case EVR_US:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Uint16 v = 0;
            if (element.getUint16(v, i).bad()) return false;
            std::snprintf(b, n, "%hu", v);
            return true;
        }, 2);
        break;
    case EVR_SS:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Sint16 v = 0;
            if (element.getSint16(v, i).bad()) return false;
            std::snprintf(b, n, "%hd", v);
            return true;
        }, 2);
        break;
    case EVR_UL:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Uint32 v = 0;
            if (element.getUint32(v, i).bad()) return false;
            std::snprintf(b, n, "%lu", static_cast<unsigned long>(v));
            return true;
        }, 4);
        break;
    case EVR_SL:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Sint32 v = 0;
            if (element.getSint32(v, i).bad()) return false;
            std::snprintf(b, n, "%ld", static_cast<long>(v));
            return true;
        }, 4);
        break;
    case EVR_FL:
    case EVR_OF:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Float32 v = 0;
            if (element.getFloat32(v, i).bad()) return false;
            // Six significant digits at most, so 0.123456789 shows as 0.123457.
            std::snprintf(b, n, "%g", static_cast<double>(v));
            return true;
        }, 4);
        break;
    case EVR_FD:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            Float64 v = 0;
            if (element.getFloat64(v, i).bad()) return false;
            std::snprintf(b, n, "%g", v);
            return true;
        }, 8);
        break;
    case EVR_AT:
        ok = JoinValues(element, maxChars, cut, out, [&](unsigned long i, char* b, size_t n) {
            DcmTagKey key;
            auto* at = dynamic_cast<DcmAttributeTag*>(&element);
            if (!at || at->getTagVal(key, i).bad()) return false;
            std::snprintf(b, n, "(%4.4x,%4.4x)", key.getGroup(), key.getElement());
            return true;
        }, 4);
        // A tag list that cannot be read has its own text; for the other types a failed value
        // discards what was joined so far and shows the general element text.
        if (!ok) return kAtNoValue;
        break;
    default:
        return kDicomElement;
    }
    return ok ? out : std::string(kDicomElement);
}

std::string TagText(const DcmTag& tag) {
    char buffer[16];
    // The result takes 11 characters and the terminator, so 16 bytes suffice. Hex digits are upper
    // case here, while tags shown as values are lower case.
    std::snprintf(buffer, sizeof buffer, "(%04X,%04X)", tag.getGTag(), tag.getETag());
    return buffer;
}

// The walk's stack is the path of open sequences and item headers, so its size is the depth of the
// next row. Each entry remembers whether its row is already listed. The key, limits, rows and
// result are held by reference and must outlive the walk.
class CInfoWalk {
public:
    CInfoWalk(const std::string& key, const SInfoLimits& limits, std::vector<SInfoRow>& rows, SInfoWalkResult& result)
        : m_key(key), m_limits(limits), m_rows(rows), m_result(result) {}

    void Walk(DcmItem& container, bool filtered) {
        const unsigned long count = container.card();
        for (unsigned long i = 0; i < count && !Full(); ++i) {
            DcmElement* element = container.getElement(i);
            if (element) Element(*element, filtered);
        }
    }

private:
    // A walk record: an element row or an item header of the path.
    struct SLevel {
        bool emitted = false;
        SInfoRow row;
        int item = 0, items = 0;
    };

    bool Full() const { return m_result.rowsCut; }

    void Emit(SInfoRow row, int depth) {
        // The flag is raised only by a row that finds no room; a list that ends exactly at the
        // limit counts as complete. Once raised, it ends the loops of Walk and Element.
        if (m_rows.size() >= m_limits.maxRows) {
            m_result.rowsCut = true;
            return;
        }
        row.depth = depth;
        m_rows.push_back(std::move(row));
    }

    SInfoRow HeaderRow(const SLevel& level) const {
        SInfoRow row;
        row.itemHeader = true;
        char counts[48];
        // For item 2 of 3 this puts " 2/3 - " between the item word and the sequence's name.
        std::snprintf(counts, sizeof counts, " %d/%d - ", level.item, level.items);
        row.name = std::string(LoadStringText(kItemWordString)) + counts + level.row.name;
        return row;
    }

    void EmitPending() {
        // Runs from the outermost level inwards, so each ancestor stands above its children, and
        // the index is the row's depth. Levels already listed are passed over, which keeps a
        // second match in the same item from repeating the path.
        for (size_t k = 0; k < m_stack.size(); ++k) {
            SLevel& level = m_stack[k];
            if (level.emitted) continue;
            Emit(level.row.itemHeader ? HeaderRow(level) : level.row, static_cast<int>(k));
            level.emitted = true;
        }
    }

    void Element(DcmElement& element, bool filtered) {
        DcmTag tag = element.getTag();
        const DcmEVR vr = element.ident();
        SLevel level;
        SInfoRow& row = level.row;
        const char* name = tag.getTagName();
        row.name = name ? name : "Unknown Tag & Data";
        row.tag = TagText(tag);
        row.vr = DcmVR(vr).getValidVRName();
        if (const char* creator = tag.getPrivateCreator()) row.creator = creator;
        auto* sequence = vr == EVR_SQ ? dynamic_cast<DcmSequenceOfItems*>(&element) : nullptr;
        if (!sequence) {
            bool cut = false;
            row.value = InfoValueText(element, m_limits.maxValueChars, &cut);
            row.hasValue = true;
            if (cut) m_result.valueCut = true;
        }
        // The key must already be in lower case, as InfoSearchKey gives it; an upper-case letter
        // in it would never match.
        const bool matched = !filtered || Lower(row.name).find(m_key) != std::string::npos;
        if (matched) {
            EmitPending();
            Emit(row, static_cast<int>(m_stack.size()));
            level.emitted = true;
        }
        if (!sequence) return;
        const unsigned long items = sequence->card();
        if (items == 0) return;
        // Items of this sequence live one level deeper than the cap allows.
        if (m_stack.size() + 1 >= m_limits.maxDepth) {
            m_result.depthCut = true;
            return;
        }
        // `level` and `row` are moved from here on; the sequence's name is read from the stack
        // instead.
        m_stack.push_back(std::move(level));
        // A single item gets no header, and its elements stand directly below the sequence.
        const bool header = items > 1;
        if (header) {
            SLevel head;
            head.row.itemHeader = true;
            head.row.name = m_stack.back().row.name;
            head.items = static_cast<int>(std::min<unsigned long>(items, INT32_MAX));
            m_stack.push_back(std::move(head));
        }
        for (unsigned long g = 0; g < items && !Full(); ++g) {
            DcmItem* item = sequence->getItem(g);
            if (header) {
                // Looked up again for each item, since the walk below can grow m_stack and move
                // its entries.
                SLevel& head = m_stack.back();
                head.item = static_cast<int>(std::min<unsigned long>(g + 1, INT32_MAX));
                // Each item starts as not listed, so in a filtered walk only the items that hold a
                // match show their header.
                head.emitted = false;
                if (matched) {
                    Emit(HeaderRow(head), static_cast<int>(m_stack.size() - 1));
                    head.emitted = true;
                }
            }
            // Once a sequence's name matches, everything below it is listed without the filter. If
            // it does not match, the search goes on inside.
            if (item) Walk(*item, filtered && !matched);
        }
        if (header) m_stack.pop_back();
        m_stack.pop_back();
    }

    static std::string Lower(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    const std::string& m_key;
    const SInfoLimits& m_limits;
    std::vector<SInfoRow>& m_rows;
    SInfoWalkResult& m_result;
    std::vector<SLevel> m_stack;
};

}  // namespace

std::string InfoCapText(EInfoCap cap, size_t limit) {
    const std::string n = std::to_string(limit);
    switch (cap) {
    case EInfoCap::kDepth: return "Elements nested deeper than " + n + " levels are not listed";
    case EInfoCap::kRows: return "The list stops after " + n + " rows";
    case EInfoCap::kValue: return "Values longer than " + n + " characters are cut";
    }
    return {};
}

std::string SInfoRow::FirstColumn() const {
    // Depth 2 gives ">> Name" and depth 0 the bare name.
    std::string text(static_cast<size_t>(depth > 0 ? depth : 0), '>');
    if (itemHeader) return text + " " + name;
    if (depth > 0) text += ' ';
    return text + name;
}

// Folds the same ASCII letters as the walk's Lower does for names, so the two must change
// together. Other bytes stay as they are, which leaves UTF-8 sequences whole.
std::string InfoSearchKey(const std::string& text) {
    std::string key = text;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

std::string InfoValueText(DcmElement& element, size_t maxChars, bool* cut) {
    const DcmEVR vr = element.ident();
    // Asked before anything reads the value, so that listing an image does not load large values
    // left in its file.
    if (!element.valueLoaded()) return vr == EVR_AT ? kAtNotLoaded : kNotLoaded;
    if (vr == EVR_PixelData) {
        auto* pixels = dynamic_cast<DcmPixelData*>(&element);
        E_TransferSyntax xfer = EXS_Unknown;
        const DcmRepresentationParameter* parameter = nullptr;
        if (pixels) pixels->getCurrentRepresentationKey(xfer, parameter);
        const bool encapsulated = xfer != EXS_Unknown && DcmXfer(xfer).isEncapsulated();
        // Tested before the length, so encapsulated pixels show as a pixel sequence whatever
        // length the element reports. An unknown transfer syntax counts as not encapsulated.
        if (encapsulated) return kPixelSequence;
        return element.getLength() == 0 ? kEmptyValue : kOtherByteOtherWord;
    }
    if (element.getLength() == 0) return kEmptyValue;
    if (vr == EVR_OB || vr == EVR_OW || vr == EVR_UN || vr == EVR_ox || vr == EVR_OverlayData ||
        vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B)
        return kOtherByteOtherWord;
    if (IsTextVr(vr)) {
        auto* text = dynamic_cast<DcmByteString*>(&element);
        char* value = nullptr;
        Uint32 length = 0;
        // A read that fails or gives no string shows the same text as an empty element.
        if (!text || text->getString(value, length).bad() || !value) return kEmptyValue;
        // Never past the element's own length.
        if (length > element.getLength()) length = element.getLength();
        std::string out;
        size_t chars = 0;
        if (!AppendShown(out, chars, value, length, maxChars) && cut) *cut = true;
        return out;
    }
    return NumericText(element, vr, maxChars, cut);
}

std::vector<SInfoRow> MakeInfoRows(DcmItem& container, const std::string& searchKey, const SInfoLimits& limits,
                                   SInfoWalkResult* result) {
    std::vector<SInfoRow> rows;
    SInfoWalkResult cuts;
    SInfoLimits room = limits;
    // The cap rows always find their place.
    if (room.maxRows > 3) room.maxRows -= 3;
    CInfoWalk walk(searchKey, room, rows, cuts);
    walk.Walk(container, !searchKey.empty());
    // Notices go straight into the list, since Emit would refuse them once the row limit is
    // reached.
    auto notice = [&rows](std::string text) {
        SInfoRow row;
        row.notice = true;
        row.name = std::move(text);
        rows.push_back(std::move(row));
    };
    if (cuts.depthCut) notice(InfoCapText(EInfoCap::kDepth, limits.maxDepth));
    if (cuts.rowsCut) notice(InfoCapText(EInfoCap::kRows, room.maxRows));
    if (cuts.valueCut) notice(InfoCapText(EInfoCap::kValue, limits.maxValueChars));
    if (result) *result = cuts;
    return rows;
}
