/*
 * Implements the tags of an overlay template: text sources, format switches and line breaks, told
 * apart by their kind. A constant table gives each kind its element name, legacy code, label and
 * dependency. Tags are stored in two forms. The element form is written by Write and read through
 * ReadValue and OnElement; the legacy form is one string of numbers and counted byte fields,
 * written by WriteLegacy and read by ParseLegacyTag. For display, ApplyFormat changes a running
 * format and Merge fills what is unset from the base format.
 */
#include "overlays/OverlayTags.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "settings/TagLookUpTable.h"
#include "settings/TextHelpers.h"

namespace {

// The fixed facts of one kind. The position in the table is the kind number that Write stores, so
// rows must not be reordered; the code is the separate number of the legacy form. Rows with format
// set produce no text, and a dependency of -1 means none.
struct SKind {
    const char* element;
    int32_t code;
    const char* label;
    bool format;
    int32_t dependency;
};

// Indexed by kind - 1. Kinds 8 and 9 have names of their own so that each
// reads back as itself.
constexpr SKind kKinds[kTagKindCount] = {
    {"EOL", 3, "<Break>", true, -1},
    {"BoldBeg", 108, "<Bold on>", true, -1},
    {"BoldEnd", 109, "<Bold reset>", true, -1},
    {"ColorBeg", 104, "<Font color: ", true, -1},
    {"ColorEnd", 105, "<Font color reset>", true, -1},
    {"ItalicBeg", 110, "<Italic on>", true, -1},
    {"ItalicEnd", 111, "<Italic reset>", true, -1},
    {"SizeBeg", 102, "<Font size: ", true, -1},
    {"SizeEnd", 103, "<Font size reset>", true, -1},
    {"StrikeBeg", 114, "<Strikethrough on>", true, -1},
    {"StrikeEnd", 115, "<Strikethrough reset>", true, -1},
    {"TransBeg", 106, "<Transparency: ", true, -1},
    {"TransEnd", 107, "<Transparency reset>", true, -1},
    {"UndLineBeg", 112, "<Underline on>", true, -1},
    {"UndLineEnd", 113, "<Underline reset>", true, -1},
    {"TypeBeg", 100, "<Font type: ", true, -1},
    {"TypeEnd", 101, "<Font type reset>", true, -1},
    {"Augment", 15, "> Augmentation", false, 11},
    {"Const", 2, "", false, -1},
    {"Dicom", 1, "", false, -1},
    {"ImgIndex", 10, "> Image Index", false, 6},
    {"Prior", 16, "> Primary Status", false, 12},
    {"SerInfo", 14, "> HP Series Info", false, 10},
    {"SerSize", 11, "> Series Size", false, 7},
    {"Calc", 17, "> Calcifications", false, 13},
    {"Dens", 18, "> Density", false, 14},
    {"Anno", 6, "> Current Annotation", false, 2},
    {"Completion", 9, "> Completion", false, 5},
    {"Compression", 8, "> Compression", false, 4},
    {"Window", 4, "> Window", false, 0},
    {"Level", 5, "> Level", false, 1},
    {"PacketSize", 12, "> Packet Size", false, 8},
    {"Zoom", 7, "> Zoom", false, 3},
    {"Renderer", 13, "> Renderer", false, 9},
};

// Does no range check: the kind must lie between 1 and kTagKindCount, which CreateTagOfKind checks
// before it makes a tag.
const SKind& KindOf(ETagKind kind) { return kKinds[kind - 1]; }

// DicomTagTable puts these into one table with the kinds, whose rows take the numbers 1 to 34, so
// they continue at 35.
enum : int32_t { kDicomKey = 35, kDicomGroup = 36, kDicomElement = 37 };

// Bytes that are a decimal number (sign allowed); 0 for anything else.
long LongOf(const std::string& bytes) {
    // Reading stops at the first byte that is no digit, so "15x" gives 15 and an empty text gives
    // 0.
    long value = 0;
    size_t i = 0;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        // Stops before the next digit could overflow and keeps the digits read so far.
        if (value > (std::numeric_limits<long>::max() - 9) / 10) break;
        value = value * 10 + (bytes[i] - '0');
    }
    return negative ? -value : value;
}

// The byte count goes first and no blank follows the bytes. Bold on and then a break give "108 2
// on3 ", which still splits correctly because the reader takes exactly two bytes after the count.
void WriteLegacyField(std::string& out, std::string_view bytes) {
    WriteLegacyNumber(out, static_cast<long>(bytes.size()));
    out.append(bytes);
}

}  // namespace

// Built at the first call and not deleted, so the returned reference stays valid until the program
// ends.
ITagLookUpTable& OverlayTagTable() {
    static SStringTagLookUpTable* table = [] {
        auto* t = new SStringTagLookUpTable;
        for (int32_t k = 1; k <= kTagKindCount; ++k) t->AddTag(k, kKinds[k - 1].element);
        return t;
    }();
    return *table;
}

// Holds the kinds as well as the three names used inside a DICOM tag, so one table serves both
// levels of nesting.
ITagLookUpTable& DicomTagTable() {
    static SStringTagLookUpTable* table = [] {
        auto* t = new SStringTagLookUpTable;
        t->AddTagsFrom(OverlayTagTable());
        t->AddTag(kDicomKey, "Key");
        t->AddTag(kDicomGroup, "Group");
        t->AddTag(kDicomElement, "Element");
        return t;
    }();
    return *table;
}

// Resolves a running format for drawing. The stop tags for face, size and colour leave an unset
// value behind, which is replaced by the base value here. Bold, italic, underline, strikethrough
// and opacity come from the running format as they are.
STagTextFormat STagTextFormat::Merge(const STagTextFormat& running, const STagTextFormat& base,
                                     bool (*knownFace)(const std::string&)) {
    STagTextFormat f = running;
    // An empty or unknown face falls back to the base face, and so does every face when no
    // knownFace function is given.
    f.face = !running.face.empty() && knownFace != nullptr && knownFace(running.face) ? running.face : base.face;
    f.size = running.size > 0 ? running.size : base.size;
    // Outside 0 to 0xFFFFFF no colour is set. Index, row and colour are then taken from the base
    // together, since the index decides how the colour is found.
    if (running.color < 0 || running.color > 0xFFFFFF) {
        f.colorIndex = base.colorIndex;
        f.row = base.row;
        f.color = base.color;
    }
    return f;
}

// --- CTagString ---

ITagLookUpTableBase* CTagString::GetTable(int) { return &OverlayTagTable(); }

// The kind number serves as the element's tag, and derived classes add just their data through
// WriteValue. A kind without data gives an empty element.
void CTagString::Write(IDataWriter& writer) {
    writer.BeginElement(m_kind);
    WriteValue(writer);
    writer.EndElement();
}

bool CTagString::GeneratesText() const { return !KindOf(m_kind).format; }

int32_t CTagString::GetLegacyCode() const { return KindOf(m_kind).code; }

int32_t CTagString::DependencyIndex() const { return KindOf(m_kind).dependency; }

// Sets flags and clears none, so one STagDependencies can collect the needs of a whole list of
// tags.
void CTagString::MarkDependencies(STagDependencies& dependencies) const {
    if (const int32_t d = DependencyIndex(); d >= 0) dependencies.flags[d] = 1;
}

std::string CTagString::Label() const { return KindOf(m_kind).label; }

// Overrides call this first and then append their data. The four switches below carry the field
// "on", which ParseLegacyTag expects after their codes.
void CTagString::WriteLegacy(std::string& out) const {
    WriteLegacyNumber(out, GetLegacyCode());
    switch (m_kind) {
        case kTagBoldStart:
        case kTagItalicStart:
        case kTagUnderlineStart:
        case kTagStrikeStart: WriteLegacyField(out, "on"); break;
        default: break;
    }
}

// Returns true for a break or format tag, which tells BuildLines to close the current text item,
// and false for a tag that makes text. The casts rely on the kind matching the class, as it does
// for tags from CreateTagOfKind.
bool CTagString::ApplyFormat(STagTextFormat& f) const {
    switch (m_kind) {
        case kTagEOL: return true;
        case kTagTypeStart: f.face = static_cast<const CFontTypeStartTag*>(this)->Face(); return true;
        case kTagTypeStop: f.face.clear(); return true;
        case kTagSizeStart: f.size = static_cast<const CFontSizeStartTag*>(this)->Size(); return true;
        case kTagSizeStop: f.size = 0; return true;
        case kTagColorStart: {
            const uint32_t c = static_cast<const CFontColorStartTag*>(this)->Color();
            f.colorIndex = -1;
            // The tag keeps red in the lowest byte and the format keeps it in the highest, so the
            // two are swapped: 0x0000FF becomes 0xFF0000. The index is set to -1 above so that
            // this colour is used instead of a configured one.
            f.color = static_cast<int32_t>((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
            return true;
        }
        // -1 lies outside the colour range, so Merge goes back to the base colour with its index
        // and row.
        case kTagColorStop: f.color = -1; return true;
        case kTagTranspStart: f.opacity = static_cast<const CFontTranspStartTag*>(this)->Opacity(); return true;
        case kTagTranspStop: f.opacity = 255; return true;
        case kTagBoldStart: f.bold = 1; return true;
        case kTagBoldStop: f.bold = 0; return true;
        case kTagItalicStart: f.italic = 1; return true;
        case kTagItalicStop: f.italic = 0; return true;
        case kTagUnderlineStart: f.underline = 1; return true;
        case kTagUnderlineStop: f.underline = 0; return true;
        case kTagStrikeStart: f.strikethrough = 1; return true;
        case kTagStrikeStop: f.strikethrough = 0; return true;
        default: return false;
    }
}

// --- CDicomTag ---

CDicomTag::CDicomTag(uint16_t group, uint16_t element) : CTagString(kTagDicom) { SetKey(group, element); }

// Every change of the key goes through here so that the name follows it. m_identity returns to 0,
// so nothing kept for the old key survives.
void CDicomTag::SetKey(uint16_t group, uint16_t element) {
    m_group = group;
    m_element = element;
    m_name = DicomTagDisplayName(group, element);
    m_identity = 0;
}

// The copy keeps the key and the name but starts with m_identity at 0.
std::unique_ptr<CTagString> CDicomTag::Clone() const {
    auto copy = std::make_unique<CDicomTag>(*this);
    copy->m_identity = 0;
    return copy;
}

ITagLookUpTableBase* CDicomTag::GetTable(int) { return &DicomTagTable(); }

void CDicomTag::OnElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
        case kDicomKey:
            // Reading the children calls OnElement again for the group and the element. The name
            // is looked up after both, so their order in the input does not matter.
            reader.ReadChildren(this);
            SetKey(m_group, m_element);
            break;
        case kDicomGroup:
        case kDicomElement: {
            // A number past 16 bits names no element: the input is refused.
            const uint32_t v = reader.ReadUInt32();
            if (v <= 0xFFFF) (tag == kDicomGroup ? m_group : m_element) = static_cast<uint16_t>(v);
            else reader.SetError(kDataErrorTruncated);
            break;
        }
        default: break;
    }
}

void CDicomTag::ReadValue(IDataReader& reader) { reader.ReadChildren(this); }

// Must nest in the way OnElement reads: the key element around the group and the element.
void CDicomTag::WriteValue(IDataWriter& writer) {
    writer.BeginElement(kDicomKey);
    writer.BeginElement(kDicomGroup);
    writer.WriteUInt32(m_group);
    writer.EndElement();
    writer.BeginElement(kDicomElement);
    writer.WriteUInt32(m_element);
    writer.EndElement();
    writer.EndElement();
}

// Both numbers are decimal, so the key (0010,0010) is written as "1 16 16 ".
void CDicomTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    WriteLegacyNumber(out, m_group);
    WriteLegacyNumber(out, m_element);
}

namespace {

// Blanks, then an unsigned number in the base; false without digits or past 16 bits.
bool ParseKeyNumber(std::string_view& s, int base, uint16_t& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    uint32_t v = 0;
    size_t n = 0;
    for (; n < s.size(); ++n) {
        const char c = s[n];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
        // Checked after each digit, so v stays small enough that the next multiplication cannot
        // overflow.
        if (v > 0xFFFF) return false;
    }
    if (n == 0) return false;
    s.remove_prefix(n);
    out = static_cast<uint16_t>(v);
    return true;
}

// Skips blanks and then consumes c; when another character stands there, it is left in place.
bool Take(std::string_view& s, char c) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// "0x" then hexadecimal digits.
bool ParseHexKey(std::string_view& s, uint16_t& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    s.remove_prefix(2);
    // ParseKeyNumber would skip a blank, so "0x 10" has to be refused here.
    if (s.empty() || s.front() == ' ') return false;
    return ParseKeyNumber(s, 16, out);
}

}  // namespace

// Accepts "(0x0010, 0x0010)", "(16, 16)" or a dictionary name. Digits without 0x are decimal, so
// "(0010,0010)" means group 10, which is 0x000A. A text that fits none of these gives null.
std::unique_ptr<CDicomTag> CDicomTag::FromText(std::string_view text) {
    if (text.empty()) return nullptr;
    if (text.front() == '(') {
        uint16_t group = 0, element = 0;
        std::string_view s = text.substr(1);
        if (ParseHexKey(s, group) && Take(s, ',') && ParseHexKey(s, element) && Take(s, ')'))
            return std::make_unique<CDicomTag>(group, element);
        // The hexadecimal attempt may have consumed part of s, so the decimal one starts again
        // from the text.
        s = text.substr(1);
        if (ParseKeyNumber(s, 10, group) && Take(s, ',') && ParseKeyNumber(s, 10, element) && Take(s, ')'))
            return std::make_unique<CDicomTag>(group, element);
        return nullptr;
    }
    const std::string name(text);
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dictionary.findEntry(name.c_str());
    std::unique_ptr<CDicomTag> tag;
    if (entry != nullptr) {
        tag = std::make_unique<CDicomTag>(entry->getGroup(), entry->getElement());
        // The entry belongs to the dictionary, so its name is copied before the lock is released.
        tag->m_name = entry->getTagName();
    }
    dcmDataDict.rdunlock();
    return tag;
}

std::string DicomTagDisplayName(uint16_t group, uint16_t element) {
    std::string name;
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = nullptr;
    const uint8_t high = static_cast<uint8_t>(element >> 8);
    // The high byte of a private element is the block reserved by its creator and may differ
    // between data sets, while the dictionary is asked for block 0x10. Element 0x1134 is therefore
    // looked up as 0x1034. The high bytes 0xBA and 0xDA are looked up unchanged.
    if (group == 0xF215 && element > 0x00FF && high != 0xBA && high != 0xDA)
        entry = dictionary.findEntry(DcmTagKey(group, static_cast<Uint16>(0x1000 + (element & 0xFF))), "QV group A");
    else
        entry = dictionary.findEntry(DcmTagKey(group, element), nullptr);
    if (entry != nullptr && entry->getTagName() != nullptr && *entry->getTagName() != '\0') name = entry->getTagName();
    dcmDataDict.rdunlock();
    // Without a dictionary name the key itself is shown, padded with zeros: group 0x10 appears as
    // 0x0010.
    if (name.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "(%0#6x, %0#6x)", group, element);
        name = buffer;
    }
    return name;
}

// --- tags with data ---

void CConstTag::ReadValue(IDataReader& reader) {
    std::string text;
    // A text that is no valid UTF-16 reads as empty.
    if (!WideToUtf8(reader.ReadWideTextToken(), text)) text.clear();
    m_text = std::move(text);
}

void CConstTag::WriteValue(IDataWriter& writer) {
    std::u16string wide;
    // When the text cannot be converted, no value is written; Write still closes the element,
    // which is then empty.
    if (Utf8ToWide(m_text, wide)) writer.WriteWideText(wide);
}

void CConstTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    // The length counts UTF-8 bytes, not characters: "µm" is written as "2 3 µm".
    WriteLegacyField(out, m_text);
}

void CFontTypeStartTag::ReadValue(IDataReader& reader) { m_face = reader.ReadTextToken(); }
void CFontTypeStartTag::WriteValue(IDataWriter& writer) { writer.WriteText(m_face); }
void CFontTypeStartTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    WriteLegacyField(out, m_face);
}

namespace {
// Size factors outside 0.1-10 (or not finite) are refused; -1 means "not set".
bool SaneSize(double v) { return v == -1.0 || (std::isfinite(v) && v >= 0.1 && v <= 10.0); }
}  // namespace

void CFontSizeStartTag::ReadValue(IDataReader& reader) {
    const double v = reader.ReadDouble();
    // A refused value sets the reader's error and leaves m_size unchanged. The accepted -1 is not
    // above 0, so Merge takes the base size for it.
    if (SaneSize(v)) m_size = static_cast<float>(v);
    else reader.SetError(kDataErrorTruncated);
}
void CFontSizeStartTag::WriteValue(IDataWriter& writer) { writer.WriteDouble(m_size); }
void CFontSizeStartTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    // The legacy form holds tenths as a whole number: 1.5 becomes "102 2 15". A finer step is
    // rounded, so 1.25 is written as 13.
    WriteLegacyField(out, std::to_string(static_cast<int>(m_size * 10 + 0.5)));
}
std::string CFontSizeStartTag::Label() const {
    return "<Font size: " + std::to_string(static_cast<int>(m_size * 10 + 0.5)) + ">";
}

// Keeps the three colour bytes and drops the highest one, so the label needs no more than six
// digits.
void CFontColorStartTag::ReadValue(IDataReader& reader) { m_color = reader.ReadUInt32() & 0xFFFFFF; }
void CFontColorStartTag::WriteValue(IDataWriter& writer) { writer.WriteUInt32(m_color); }
void CFontColorStartTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    WriteLegacyField(out, std::to_string(static_cast<long>(m_color)));
}
std::string CFontColorStartTag::Label() const {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "<Font color: #%06X>", static_cast<unsigned>(m_color));
    return buffer;
}

void CFontTranspStartTag::ReadValue(IDataReader& reader) {
    const uint32_t v = reader.ReadUInt32();
    if (v <= 255) m_opacity = static_cast<uint8_t>(v);
    else reader.SetError(kDataErrorTruncated);
}
void CFontTranspStartTag::WriteValue(IDataWriter& writer) { writer.WriteUInt32(m_opacity); }
void CFontTranspStartTag::WriteLegacy(std::string& out) const {
    CTagString::WriteLegacy(out);
    // Opacity is stored as a whole percentage, 255 being 100. The opacities 127 and 128 both
    // become 50, and 50 is read back as 128.
    WriteLegacyField(out, std::to_string(static_cast<int>(m_opacity * 100 / 255.0 + 0.5)));
}
std::string CFontTranspStartTag::Label() const {
    return "<Transparency: " + std::to_string(static_cast<int>(m_opacity * 100 / 255.0 + 0.5)) + "%>";
}

namespace {
// Percent text to opacity; above 100 % is refused.
std::unique_ptr<CFontTranspStartTag> OpacityFromPercent(std::string_view digits) {
    std::string_view s = digits;
    uint16_t percent = 0;
    // ParseKeyNumber takes no sign and refuses a missing number, so just the upper end remains to
    // be tested.
    if (!ParseKeyNumber(s, 10, percent) || percent > 100) return nullptr;
    return std::make_unique<CFontTranspStartTag>(static_cast<uint8_t>(percent * 255 / 100.0 + 0.5));
}
}  // namespace

std::unique_ptr<CFontTranspStartTag> CFontTranspStartTag::FromText(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '%') --end;
    return OpacityFromPercent(text.substr(0, end));
}

// --- creation and the numeric token form ---

std::unique_ptr<CTagString> CreateTagOfKind(int32_t kind) {
    // The check comes before the cast to ETagKind, because KindOf uses the kind as a table index.
    if (kind < 1 || kind > kTagKindCount) return nullptr;
    // Each kind that carries data needs its own class here; ApplyFormat casts by kind and would
    // otherwise read members that the object does not have.
    switch (kind) {
        case kTagDicom: return std::make_unique<CDicomTag>();
        case kTagConst: return std::make_unique<CConstTag>();
        case kTagTypeStart: return std::make_unique<CFontTypeStartTag>();
        case kTagSizeStart: return std::make_unique<CFontSizeStartTag>();
        case kTagColorStart: return std::make_unique<CFontColorStartTag>();
        case kTagTranspStart: return std::make_unique<CFontTranspStartTag>();
        default: return std::make_unique<CTagString>(static_cast<ETagKind>(kind));
    }
}

void WriteLegacyNumber(std::string& out, long value) {
    out += std::to_string(value);
    out += ' ';
}

// Reads one number and the blank after it. At the end of the input it succeeds with 0, a code that
// no kind uses, so ParseLegacyTag then returns null. Anything other than a blank or the end after
// the digits is an error.
bool ReadLegacyNumber(std::string_view& cursor, uint32_t& value) {
    while (!cursor.empty() && cursor.front() == ' ') cursor.remove_prefix(1);
    uint64_t v = 0;
    size_t n = 0;
    for (; n < cursor.size() && cursor[n] >= '0' && cursor[n] <= '9'; ++n) {
        v = v * 10 + static_cast<uint64_t>(cursor[n] - '0');
        if (v > 0xFFFFFFFFu) return false;  // an overflowing digit run
    }
    cursor.remove_prefix(n);
    if (!cursor.empty()) {
        if (cursor.front() != ' ') return false;
        // Removes just one blank: a counted field may itself begin with blanks, and these belong
        // to its bytes.
        cursor.remove_prefix(1);
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool ReadLegacyBytes(std::string_view& cursor, std::string& bytes) {
    uint32_t length = 0;
    // The length is compared with what is left before anything is copied, so a count that is too
    // large fails and leaves bytes unchanged.
    if (!ReadLegacyNumber(cursor, length) || length > cursor.size()) return false;
    bytes.assign(cursor.substr(0, length));
    cursor.remove_prefix(length);
    return true;
}

// Reads one tag and leaves the cursor behind it, so repeated calls walk through a whole template.
// After a null result the cursor may stand in the middle of a tag.
std::unique_ptr<CTagString> ParseLegacyTag(std::string_view& cursor) {
    uint32_t code = 0;
    if (!ReadLegacyNumber(cursor, code)) return nullptr;
    std::string bytes;
    switch (code) {
        case 1: {
            uint32_t group = 0, element = 0;
            if (!ReadLegacyNumber(cursor, group) || !ReadLegacyNumber(cursor, element) || group > 0xFFFF ||
                element > 0xFFFF)
                return nullptr;
            return std::make_unique<CDicomTag>(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
        }
        case 2:
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            return std::make_unique<CConstTag>(bytes);
        case 100:
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            return std::make_unique<CFontTypeStartTag>(bytes);
        case 102: {
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            // The field holds tenths: 15 gives 1.5, and -10 gives the unset size -1. A field
            // without digits gives 0, which SaneSize refuses.
            const double size = static_cast<double>(LongOf(bytes)) / 10.0;
            if (!SaneSize(size)) return nullptr;
            return std::make_unique<CFontSizeStartTag>(static_cast<float>(size));
        }
        case 104:
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            return std::make_unique<CFontColorStartTag>(static_cast<uint32_t>(LongOf(bytes)) & 0xFFFFFF);
        case 106: {
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            const long percent = LongOf(bytes);
            if (percent < 0 || percent > 100) return nullptr;
            return std::make_unique<CFontTranspStartTag>(static_cast<uint8_t>(percent * 255 / 100.0 + 0.5));
        }
        case 108:
        case 110:
        case 112:
        case 114:
            // The field of these switches has to be consumed, or its bytes would be read as the
            // next code; its content is not compared with "on".
            if (!ReadLegacyBytes(cursor, bytes)) return nullptr;
            break;
        default: break;
    }
    // Reached by the kinds without data of their own. Their codes differ from the kind numbers, so
    // the row is searched by code: 4 finds the kind named Window. An unknown code gives null.
    for (int32_t k = 1; k <= kTagKindCount; ++k)
        if (kKinds[k - 1].code == static_cast<int32_t>(code)) return CreateTagOfKind(k);
    return nullptr;
}
