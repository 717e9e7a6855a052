/*
 * Keeps a grid of tag lists, 55 rows by 12 places, in which rows 1 to 54 can borrow the list of
 * the same place in row 0. Lists arrive as numeric text or as an element stream and leave the same
 * two ways. Three things are derived from the tags: dependency flags, base format and laid-out
 * lines, and the format has to be current before the lines are built. Stream reading and
 * SetInherit do not build lines, so LoadLayers ends with a relayout of the whole set. A
 * from-defaults flag on each template separates the default layer from later changes and decides
 * what a partial XML write contains.
 */
#include "overlays/TagTextCreator.h"

#include <strings.h>

#include "settings/ColorSettings.h"
#include "settings/ModalityTable.h"
#include "settings/TagLookUpTable.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

// One place of the grid: `display` is the name used in the legacy text and in name lookups,
// `element` the name in the XML, so the two can differ ("Study Header", "StudyHeader").
struct SSlot {
    const char* display;
    const char* element;
    bool severalLines;
    int colorIndex;
    bool outline;
};

// The position in this array is the slot number. The built-in texts, the XML element ids and the
// slot list in RefreshColours rely on it, so reordering entries would attach texts and colours to
// the wrong places.
constexpr SSlot kSlots[kTemplateSlots] = {
    {"Top-Left", "Top-Left", true, 15, true},
    {"Top-Right", "Top-Right", true, 15, true},
    {"Bottom-Left", "Bottom-Left", true, 15, true},
    {"Bottom-Right", "Bottom-Right", true, 15, true},
    {"Study Header", "StudyHeader", true, 49, false},
    {"Thumbnail Tooltip", "ThTooltip", true, 49, false},
    {"Thumbnail Scroll Tooltip", "ThScrollTooltip", false, 49, false},
    {"Thumbnail Header", "ThHeader", false, 49, false},
    {"Thumbnail Footer", "ThFooter", false, 49, false},
    {"Thumbnail Top", "ThTop", false, 15, true},
    {"Thumbnail Bottom", "ThBottom", false, 15, true},
    {"Print Header", "PrintHeader", true, 15, true},
};

// Element ids. Row r uses r + 4, so rows 1 to 54 take 5 to 58, and slot s uses 60 + s, so the
// slots take 60 to 71. Adding more than one row would make the two ranges overlap.
enum : int32_t { kSetTCS = 1, kSetPrec = 2, kSetTag = 3, kSetFirstRow = 5, kSetFirstSlot = 60 };

// The table is built on the first call and kept until the program ends; reader and writer
// callbacks get the same instance.
ITagLookUpTable& SetTable() {
    static SStringTagLookUpTable* table = [] {
        auto* t = new SStringTagLookUpTable;
        t->AddTag(kSetTCS, "TCS");
        t->AddTag(kSetPrec, "Prec");
        t->AddTag(kSetTag, "Tag");
        // Row 0 gets no element: its templates stand directly under "TCS".
        for (int r = 1; r < kTemplateRows; ++r)
            t->AddTag(r + 4, r == kModalitySC_DI ? std::string_view("SC_DI") : std::string_view(ModalityName(r)));
        for (int s = 0; s < kTemplateSlots; ++s) t->AddTag(kSetFirstSlot + s, kSlots[s].element);
        return t;
    }();
    return *table;
}

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// bytes above 127 can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// clang-format off
const SBuiltInTemplate kBuiltInTemplates[] = {
    {0, 0, "0 100 1 16 16 3 2 5 ACC: 1 8 80 3 2 5 MRN: 1 16 32 3 2 5 DOB: 1 16 48 3 2 8 Series: 1 32 17 3 2 4 Im: 10 "},
    {0, 1, "0 100 1 8 128 3 1 8 4240 3 1 8 34 3 1 8 50 3 16 "},
    {0, 2, "0 100 2 4 mA: 1 24 4434 3 2 5 kVp: 1 24 96 3 2 6 Zoom: 7 3 8 3 9 2 7  loaded"},
    {0, 3, "0 100 2 3 W: 4 3 2 3 L: 5 3 2 6 Zoom: 7 3 1 8 4158 "},
    {0, 4, "0 80 1 16 16 3 1 8 32 2 3  - 1 8 96 "},
    {0, 5, "0 80 1 8 4158 "},
    {0, 6, "0 80 1 8 32 "},
    {0, 7, "0 80 1 8 4158 "},
    {0, 8, "0 80 "},
    {0, 9, "0 80 "},
    {0, 10, "0 80 "},
    {0, 11, "0 120 1 16 16 1 16 32 2 6  DoB: 1 16 48 1 8 4144 1 8 96 "},
    {kModalityCT, 0, "0 100 1 16 16 3 2 5 ACC: 1 8 80 3 2 5 MRN: 1 16 32 3 2 5 DOB: 1 16 48 3 2 4 BP: 1 32 4161 3 2 4 ST: 1 24 80 3 2 8 Series: 1 32 17 3 2 4 Im: 10 2 1 /11 "},
    {kModalityCT, 1, "0 100 1 8 128 3 1 8 4240 3 1 8 34 3 1 8 50 3 16 "},
    {kModalityCT, 2, "0 100 2 4 mA: 1 24 4434 3 2 5 kVp: 1 24 96 3 2 5 FOV: 1 24 4352 3 9 "},
    {kModalityMR, 0, "0 100 1 16 16 3 2 5 ACC: 1 8 80 3 2 5 MRN: 1 16 32 3 2 5 DOB: 1 16 48 3 2 4 ST: 1 24 80 3 2 4 BP: 1 32 4161 3 2 8 Series: 1 32 17 3 2 4 Im: 10 "},
    {kModalityMR, 1, "0 100 1 8 128 3 1 8 4240 3 1 24 135 2 5 Tesla3 1 8 34 3 1 8 50 3 16 "},
    {kModalityMR, 2, "0 100 2 4 TR: 1 24 128 3 2 4 TE: 1 24 129 3 2 4 FA: 1 24 4884 3 2 5 NEX: 1 24 134 3 1 40 16 2 1 x1 40 17 3 2 8 Matrix: 1 24 4880 3 2 5 FOV: 1 24 4352 3 2 6 Comp: 8 3 9 "},
    {kModalityMG, 0, "0 110 1 8 4158 3 1 16 16 3 2 5 Acc: 1 8 80 3 2 5 MRN: 1 16 32 3 2 5 DOB: 1 16 48 3 2 5 Age: 1 16 4112 3 1 8 34 3 16 "},
    {kModalityMG, 1, "0 110 "},
    {kModalityMG, 2, "0 80 3 2 6 Tech: 1 8 4208 2 2 , 2 6 Unit: 1 8 4112 3 2 5 kVp: 1 24 96 2 2 . 2 5 mAs: 1 24 4434 2 2 , 2 7 Angle: 1 24 5392 3 2 11 CompThick: 1 24 4512 2 5  mm, 2 11 CompForce: 1 24 4514 3 2 7 Anode: 1 24 4497 2 2 , 2 8 Filter: 1 24 28752 3 2 6 Inst: 1 8 128 3 1 8 34 1 8 50 2 2 , 2 5 W/L: 4 2 1 /5 "},
    {kModalityMG, 3, "0 90 "},
};
// clang-format on
const size_t kBuiltInTemplateCount = sizeof kBuiltInTemplates / sizeof kBuiltInTemplates[0];

// --- CTagTextCreator ---

void CTagTextCreator::Setup(CTagTextCreatorSet* set, CTagTextCreator* parent, int row, int slot) {
    // The parent is null for row 0. The members are filled before RefreshFormat runs, since it
    // reads the set, row and slot.
    m_set = set;
    m_parent = parent;
    m_row = row;
    m_slot = slot;
    m_several = kSlots[slot].severalLines ? 1 : 0;
    m_base.face = "Microsoft Sans Serif";
    m_base.outline = kSlots[slot].outline ? 1 : 0;
    RefreshFormat();
}

// The walk stops at the first template that holds its own tags or has no parent, so the result is
// always a real template, possibly this one.
const CTagTextCreator& CTagTextCreator::Effective() const {
    const CTagTextCreator* t = this;
    while (t->m_inherit != 0 && t->m_parent != nullptr) t = t->m_parent;
    return *t;
}

bool CTagTextCreator::HasDependency(int index) const {
    return index >= 0 && index < 15 && Effective().m_dependencies.flags[index] != 0;
}

// Leaves the inherit state, the character size and the dependency flags alone; a caller that needs
// the flags right calls ResetDependencies afterwards.
void CTagTextCreator::RemoveAll() {
    m_tags.clear();
    m_lines.lines.clear();
    m_fromDefaults = false;
}

// Inheritance ends first because RefreshFormat picks the precision row by it, and the lines come
// last because they are built from the refreshed format. The character size stays as it was.
void CTagTextCreator::SetTags(std::vector<std::unique_ptr<CTagString>> tags) {
    m_inherit = 0;
    m_tags = std::move(tags);
    m_fromDefaults = false;
    ResetDependencies();
    RefreshFormat();
    BuildLines();
}

// Turning inheritance on drops the template's own tags but keeps its own size. Turning it off
// starts from a copy of what was shown until then. Without a parent the call does nothing. Lines
// are not rebuilt here.
void CTagTextCreator::SetInherit(bool on) {
    if (m_parent == nullptr) return;
    if (on && m_inherit == 0) {
        m_tags.clear();
        m_lines.lines.clear();
        m_inherit = 1;
    } else if (!on && m_inherit != 0) {
        // Must be taken while m_inherit is still set; afterwards Effective would return this
        // template and its empty list.
        const CTagTextCreator& from = Effective();
        std::vector<std::unique_ptr<CTagString>> copy;
        for (const auto& tag : from.m_tags) copy.push_back(tag->Clone());
        m_charSize = from.m_charSize;
        m_inherit = 0;
        m_tags = std::move(copy);
        ResetDependencies();
    }
}

void CTagTextCreator::RefreshFormat() {
    m_base.size = 1.0f;
    m_base.colorIndex = kSlots[m_slot].colorIndex;
    m_base.row = m_row;
    // Without configured colours the fallback is white for index 15 and light grey for the rest.
    // Both have equal red, green and blue, so the swap below does not alter them.
    const COLORREF c = m_set != nullptr && m_set->Colours() != nullptr
                           ? GetModalityColor(*m_set->Colours(), m_row, m_base.colorIndex)
                           : (kSlots[m_slot].colorIndex == 15 ? 0xFFFFFFu : 0xE1E1E1u);
    // COLORREF holds red in the low byte, the format wants it in the high one: 0x0000FF becomes
    // 0xFF0000, while green stays in the middle.
    m_base.color = static_cast<int32_t>((c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
    // An inheriting template takes the Default row's number of places, not its own row's.
    m_base.precision = m_set != nullptr ? m_set->GetPrecision(Inherits() ? 0 : m_row) : 0;
}

// The leading :: selects the free function; without it the name would resolve to this member.
void CTagTextCreator::BuildLines() { ::BuildLines(m_lines, EffectiveTags(), m_base, &IsOverlayFaceInstalled); }

void CTagTextCreator::ResetDependencies() {
    m_dependencies = STagDependencies{};
    for (const auto& tag : m_tags) tag->MarkDependencies(m_dependencies);
}

// The text is an inherit flag, a size and then the tags up to the end. If a tag cannot be read,
// the ones before it are kept and laid out and the result is false. The from-defaults flag is not
// touched, so callers set it themselves.
bool CTagTextCreator::ParseLegacyText(std::string_view text) {
    std::string_view cursor = text;
    uint32_t inherit = 0, size = 0;
    if (!ReadLegacyNumber(cursor, inherit)) return false;
    if (m_parent != nullptr) {
        // A flag of 1 must be the whole text; anything after it gives false, though the template
        // inherits by then. In row 0 the flag is read and has no effect.
        if (inherit == 1) {
            SetInherit(true);
            return cursor.empty();
        }
        m_inherit = 0;
    }
    if (!ReadLegacyNumber(cursor, size)) return false;
    m_charSize = static_cast<int>(std::min<uint32_t>(size, 10000));
    m_tags.clear();
    m_lines.lines.clear();
    bool ok = true;
    while (!cursor.empty()) {
        // At the limit no further tag is parsed, and the null ends the loop as a failure, just
        // like an unreadable tag.
        std::unique_ptr<CTagString> tag = m_tags.size() < kMaxTemplateTags ? ParseLegacyTag(cursor) : nullptr;
        if (tag == nullptr) {
            ok = false;
            break;
        }
        m_tags.push_back(std::move(tag));
    }
    ResetDependencies();
    RefreshFormat();
    BuildLines();
    return ok;
}

void CTagTextCreator::WriteLegacyText(std::string& out) const {
    out += "0 ";
    WriteLegacyNumber(out, m_charSize);
    for (const auto& tag : m_tags) tag->WriteLegacy(out);
}

// The format is carried from tag to tag, so a style item affects the tags after it. Only tags of
// legacy code 1 receive it, for their number of decimals.
std::string CTagTextCreator::GetPlainText(const STagTextContext& context, bool showIdentity) const {
    std::string result, text;
    bool lastWasDicom = false;
    STagTextFormat format = m_base;
    for (const auto& tag : EffectiveTags()) {
        tag->ApplyFormat(format);
        tag->GetText(showIdentity, context, text, tag->GetLegacyCode() == 1 ? &format : nullptr);
        // A tag without text leaves lastWasDicom as it is, so two DICOM values with an empty one
        // between them are still parted by one blank: "A", "", "B" gives "A B". Text items get no
        // blank added and bring their own spacing.
        if (text.empty()) continue;
        const bool dicom = tag->GetLegacyCode() == 1;
        if (dicom && lastWasDicom) result += ' ';
        result += text;
        lastWasDicom = dicom;
    }
    return result;
}

ITagLookUpTableBase* CTagTextCreator::GetTable(int) { return &OverlayTagTable(); }

// An element that matches no tag kind is passed over without an error, but one tag beyond the
// limit marks the read as failed.
void CTagTextCreator::OnElement(IDataReader& reader, int32_t tag) {
    std::unique_ptr<CTagString> made = CreateTagOfKind(tag);
    if (made == nullptr) return;
    if (m_tags.size() >= kMaxTemplateTags) {
        reader.SetError(kDataErrorTruncated);
        return;
    }
    made->ReadValue(reader);
    m_tags.push_back(std::move(made));
}

void CTagTextCreator::Write(IDataWriter& writer) {
    for (const auto& tag : m_tags) writer.WriteObject(*tag);
}

// --- CTagTextCreatorSet ---

CTagTextCreatorSet::CTagTextCreatorSet() {
    // Entry r * 12 + s is row r, place s, so the first twelve entries are the parents of the rest.
    // The pointers stay valid because the array is a member and the set cannot be copied.
    for (int r = 0; r < kTemplateRows; ++r)
        for (int s = 0; s < kTemplateSlots; ++s)
            m_templates[static_cast<size_t>(r * kTemplateSlots + s)].Setup(
                this, r == 0 ? nullptr : &m_templates[static_cast<size_t>(s)], r, s);
}

CTagTextCreator* CTagTextCreatorSet::GetTemplate(int row, int slot) {
    if (row == -1) row = 0;
    if (row < 0 || row >= kTemplateRows || slot < 0 || slot >= kTemplateSlots) return nullptr;
    return &m_templates[static_cast<size_t>(row * kTemplateSlots + slot)];
}

int CTagTextCreatorSet::RowIndexByName(std::string_view name) {
    for (int r = 0; r < kTemplateRows; ++r)
        if (EqualNoCase(name, ModalityName(r))) return r;
    return -1;
}

int CTagTextCreatorSet::SlotIndexByName(std::string_view name) {
    for (int s = 0; s < kTemplateSlots; ++s)
        if (EqualNoCase(name, kSlots[s].display)) return s;
    return -1;
}

const char* CTagTextCreatorSet::SlotDisplayName(int slot) {
    return slot >= 0 && slot < kTemplateSlots ? kSlots[slot].display : "";
}

// An unknown row name yields -1, which GetTemplate takes as the Default row; an unknown place name
// yields null.
CTagTextCreator* CTagTextCreatorSet::GetTemplateByNames(std::string_view row, std::string_view slot) {
    return GetTemplate(RowIndexByName(row), SlotIndexByName(slot));
}

// Stores the value only. Base formats and lines pick it up at the next RefreshFormat and
// BuildLines, for example through RelayoutOwnTemplates.
void CTagTextCreatorSet::SetPrecision(int row, int places) {
    if (row >= 0 && row < kTemplateRows) m_precision[static_cast<size_t>(row)] = std::clamp(places, 0, 6);
}

// The first pass fills row 0 and makes the other rows inherit; the second gives single places of
// some rows their own tags. The passes cannot be swapped, since SetInherit(true) would discard
// what the second one read.
void CTagTextCreatorSet::LoadDefaults() {
    m_precision.fill(0);
    for (int r = 0; r < kTemplateRows; ++r)
        for (int s = 0; s < kTemplateSlots; ++s) {
            CTagTextCreator& t = *GetTemplate(r, s);
            if (r == 0) {
                for (size_t i = 0; i < kBuiltInTemplateCount; ++i)
                    if (kBuiltInTemplates[i].row == 0 && kBuiltInTemplates[i].slot == s)
                        t.ParseLegacyText(kBuiltInTemplates[i].text);
            } else {
                t.SetInherit(true);
            }
            t.SetFromDefaults(true);
        }
    for (size_t i = 0; i < kBuiltInTemplateCount; ++i) {
        const SBuiltInTemplate& b = kBuiltInTemplates[i];
        if (b.row == 0) continue;
        CTagTextCreator& t = *GetTemplate(b.row, b.slot);
        // The built-in texts start with 0, which ends the inheritance. "0 110 " carries no tags,
        // so that place stays empty instead of showing the Default row's text.
        t.ParseLegacyText(b.text);
        t.SetFromDefaults(true);
    }
}

void CTagTextCreatorSet::ResetForLoad() {
    for (int s = 0; s < kTemplateSlots; ++s) GetTemplate(0, s)->RemoveAll();
    for (int r = 1; r < kTemplateRows; ++r)
        for (int s = 0; s < kTemplateSlots; ++s) {
            CTagTextCreator& t = *GetTemplate(r, s);
            t.SetInherit(true);
            t.SetFromDefaults(true);
        }
    m_precision.fill(0);
}

// Tags are cloned, so the two sets never share one. The precisions go first because SetTags
// refreshes the format from them, and the from-defaults flag goes last because SetTags clears it.
void CTagTextCreatorSet::CopyFrom(const CTagTextCreatorSet& other) {
    m_precision = other.m_precision;
    for (size_t i = 0; i < m_templates.size(); ++i) {
        CTagTextCreator& t = m_templates[i];
        const CTagTextCreator& o = other.m_templates[i];
        if (o.Inherits()) {
            t.SetInherit(true);
            if (o.FromDefaults()) t.SetFromDefaults(true);
            continue;
        }
        std::vector<std::unique_ptr<CTagString>> copy;
        for (const auto& tag : o.Tags()) copy.push_back(tag->Clone());
        t.SetTags(std::move(copy));
        t.SetCharacterSize(o.GetCharacterSize());
        t.SetFromDefaults(o.FromDefaults());
    }
    RelayoutOwnTemplates();
    OnTemplatesChanged();
}

// Inheriting templates are left out: ActiveLines hands out their parent's lines.
void CTagTextCreatorSet::RelayoutOwnTemplates() {
    for (CTagTextCreator& t : m_templates)
        if (!t.Inherits()) {
            t.RefreshFormat();
            t.BuildLines();
        }
}

void CTagTextCreatorSet::ResetDependencies() {
    for (CTagTextCreator& t : m_templates)
        if (!t.Inherits()) t.ResetDependencies();
}

// The format is refreshed in inheriting templates too, as BaseFormat returns each template's own;
// lines are built only where the template has its own tags.
void CTagTextCreatorSet::RefreshColours() {
    for (int r = 0; r < kTemplateRows; ++r)
        for (int s : {0, 1, 2, 3, 9, 10}) {
            CTagTextCreator& t = *GetTemplate(r, s);
            t.RefreshFormat();
            if (!t.Inherits()) t.BuildLines();
        }
}

// The choice is passed through a member because Write is called back by the writer and takes no
// such argument. It returns to true so that a later direct write covers every own template.
std::string CTagTextCreatorSet::WriteXml(bool all) {
    m_writeAll = all;
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    m_writeAll = true;
    return writer.GetText();
}

// Empty text counts as read and changes nothing. On false, what was read before the error remains
// in the set, so the caller has to restore a known state.
bool CTagTextCreatorSet::ReadXml(std::string_view xml) {
    if (xml.empty()) return true;
    CXMLDataReader reader(xml);
    m_currentRow = 0;
    const bool read = reader.ReadElement(this);
    return read && reader.GetError() == kDataErrorNone;
}

void CTagTextCreatorSet::LoadLayers(std::string_view defaultXml, std::string_view userXml) {
    auto loadDefaults = [&] {
        ResetForLoad();
        // An empty or broken default layer falls back to the built-in texts.
        if (defaultXml.empty() || !ReadXml(defaultXml)) LoadDefaults();
        // Marks the whole default layer. Reading the user's layer clears the flag on the templates
        // it contains, which is how WriteXml(false) can tell them apart.
        for (CTagTextCreator& t : m_templates) t.SetFromDefaults(true);
    };
    loadDefaults();
    if (!userXml.empty() && !ReadXml(userXml)) loadDefaults();  // refused: the defaults alone
    RelayoutOwnTemplates();
    ResetDependencies();
    OnTemplatesChanged();
}

// Each own template becomes three fields: row name, place name and token text. A field starts with
// its length in bytes, as in "8 Top-Left", so the token text may contain blanks.
void CTagTextCreatorSet::WriteLegacyText(std::string& out) const {
    auto field = [&out](std::string_view bytes) {
        out += std::to_string(bytes.size());
        out += ' ';
        out.append(bytes);
    };
    for (int r = 0; r < kTemplateRows; ++r)
        for (int s = 0; s < kTemplateSlots; ++s) {
            const CTagTextCreator& t = m_templates[static_cast<size_t>(r * kTemplateSlots + s)];
            if (t.Inherits()) continue;
            std::string text;
            t.WriteLegacyText(text);
            field(ModalityName(r));
            field(kSlots[s].display);
            field(text);
        }
}

// Templates the text does not mention keep their built-in default.
bool CTagTextCreatorSet::ReadLegacyText(std::string_view text) {
    LoadDefaults();
    std::string_view cursor = text;
    bool ok = true;
    // A field is a decimal length, one blank and that many bytes.
    auto field = [&cursor](std::string& out) {
        size_t n = 0;
        uint64_t length = 0;
        while (n < cursor.size() && cursor[n] >= '0' && cursor[n] <= '9' && n < 10)
            length = length * 10 + static_cast<uint64_t>(cursor[n++] - '0');
        // The end of the text is tested before cursor[n] is read, and with n below the size the
        // subtraction cannot wrap. Ten digits at most keep the length far within 64 bits.
        if (n == 0 || n >= cursor.size() || cursor[n] != ' ' || length > cursor.size() - n - 1) return false;
        out.assign(cursor.substr(n + 1, length));
        cursor.remove_prefix(n + 1 + length);
        return true;
    };
    for (;;) {
        std::string row, slot, body;
        if (!field(row) || !field(slot) || !field(body)) break;
        const int r = RowIndexByName(row), s = SlotIndexByName(slot);
        // The body of an unknown row or place is already consumed, so reading goes on with the
        // next template and this alone is no failure.
        if (r < 0 || s < 0) continue;
        if (!GetTemplate(r, s)->ParseLegacyText(body)) ok = false;
    }
    if (!cursor.empty()) ok = false;
    ResetDependencies();
    OnTemplatesChanged();
    return ok;
}

ITagLookUpTableBase* CTagTextCreatorSet::GetTable(int) { return &SetTable(); }

void CTagTextCreatorSet::OnElement(IDataReader& reader, int32_t tag) {
    if (tag == kSetTCS) {
        m_currentRow = 0;
        reader.ReadChildren(this);
    } else if (tag == kSetPrec) {
        const uint32_t places = reader.ReadUInt32();
        if (places > 6) reader.SetError(kDataErrorTruncated);
        else m_precision[static_cast<size_t>(m_currentRow)] = static_cast<int>(places);
    } else if (tag >= kSetFirstRow && tag < kSetFirstRow + kTemplateRows - 1) {
        // The row holds only for the children of this element; restoring it keeps the elements
        // that follow in the enclosing row.
        const int before = m_currentRow;
        m_currentRow = tag - 4;
        reader.ReadChildren(this);
        m_currentRow = before;
    } else if (tag >= kSetFirstSlot && tag < kSetFirstSlot + kTemplateSlots) {
        CTagTextCreator& t = *GetTemplate(m_currentRow, tag - kSetFirstSlot);
        // A template that inherited takes over its parent's size here, along with tags that
        // RemoveAll then drops. One that already had tags is emptied, so the stream replaces them
        // rather than adding to them. RemoveAll also clears the from-defaults flag.
        t.SetInherit(false);
        t.RemoveAll();
        reader.ReadChildren(&t);
        t.ResetDependencies();
    }
}

void CTagTextCreatorSet::Write(IDataWriter& writer) {
    writer.BeginElement(kSetTCS);
    for (int r = 0; r < kTemplateRows; ++r) {
        // Tells whether a template has nothing to write: in a full write when it inherits,
        // otherwise when it comes from the defaults. A row with precision 0 and only such
        // templates is left out; row 0 is always written.
        auto quiet = [&](const CTagTextCreator& t) { return m_writeAll ? t.Inherits() : t.FromDefaults(); };
        if (r > 0 && m_precision[static_cast<size_t>(r)] == 0) {
            bool allQuiet = true;
            for (int s = 0; s < kTemplateSlots && allQuiet; ++s) allQuiet = quiet(*GetTemplate(r, s));
            if (allQuiet) continue;
        }
        if (r > 0) writer.BeginElement(r + 4);
        writer.BeginElement(kSetPrec);
        writer.WriteInt32(m_precision[static_cast<size_t>(r)]);
        writer.EndElement();
        for (int s = 0; s < kTemplateSlots; ++s) {
            CTagTextCreator& t = *GetTemplate(r, s);
            if (t.Inherits() || (!m_writeAll && t.FromDefaults())) continue;
            writer.BeginElement(kSetFirstSlot + s);
            writer.WriteObject(t);
            writer.EndElement();
        }
        if (r > 0) writer.EndElement();
    }
    writer.EndElement();
}

const std::string& BuiltInTemplateXml() {
    static const std::string xml = [] {
        // The set holds 660 templates by value, so it is put on the heap rather than the stack.
        auto set = std::make_unique<CTagTextCreatorSet>();
        set->LoadDefaults();
        return set->WriteXml(true);
    }();
    return xml;
}
