/*
 * Edits a tag template as a flat list of strings and converts it to and from tag objects.
 * FillEditorList writes each tag as one item, the editing methods insert, move and remove items
 * around the selection, and ReadFromEditor parses the items back through NextItemTag. The item
 * text is the only link between the two forms, so what EditorItemOf and the insert methods write
 * must be what NextItemTag recognises. An index outside the list stands for no selection.
 */
#include "overlays/TagListEditor.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>

#include <algorithm>
#include <cstdio>

#include "overlays/TagTextCreator.h"

namespace {

// The live values in the order the "Info:" list offers them.
constexpr ETagKind kInfoKinds[] = {kTagWindow,       kTagLevel,     kTagAnnotation, kTagCompletion,
                                   kTagCompression,  kTagZoom,      kTagImageIndex, kTagSeriesSize,
                                   kTagSeriesInfo,   kTagAugmentation, kTagPacketSize, kTagRenderer,
                                   kTagPriorStatus,  kTagCalc,      kTagDens};

// Items that stand for a tag without data.
constexpr ETagKind kPlainKinds[] = {
    kTagWindow,     kTagLevel,        kTagAnnotation,    kTagZoom,          kTagRenderer,      kTagCompression,
    kTagCompletion, kTagImageIndex,   kTagSeriesSize,    kTagSeriesInfo,    kTagAugmentation,  kTagPacketSize,
    kTagPriorStatus, kTagCalc,        kTagDens,          kTagTypeStop,      kTagSizeStop,      kTagColorStop,
    kTagTranspStop, kTagBoldStart,    kTagBoldStop,      kTagItalicStart,   kTagItalicStop,    kTagUnderlineStart,
    kTagUnderlineStop, kTagStrikeStart, kTagStrikeStop,
};

// The size test keeps a lone quote from counting as both its opening and closing mark; two quotes
// are an empty text.
bool IsTextItem(const std::string& item) { return item.size() > 1 && item.front() == '"' && item.back() == '"'; }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The value of a prefixed item: after the prefix, without its last character.
std::string ValueOf(const std::string& item, size_t prefix) {
    // For "<Font size: 12>" the prefix is 12 characters long, so two of the 15 characters remain:
    // "12". An item no longer than its prefix yields an empty value.
    return item.size() > prefix ? item.substr(prefix, item.size() - prefix - 1) : std::string();
}

// Reads up to eight hex digits after the first '#' and keeps the low 24 bits, so "#80FF0000" gives
// FF0000. Without a '#' the result is 0, and reading ends at the first character that is no hex
// digit.
uint32_t HexOf(const std::string& value) {
    const size_t hash = value.find('#');
    if (hash == std::string::npos) return 0;
    uint32_t v = 0;
    for (size_t i = hash + 1; i < value.size() && i < hash + 9; ++i) {
        const char c = value[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) break;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v & 0xFFFFFF;
}

// Reads leading digits only: "12x" gives 12 and an empty value 0. The bound on v stops long digit
// strings before they can overflow.
long DecimalOf(const std::string& value) {
    long v = 0;
    for (char c : value) {
        if (c < '0' || c > '9' || v > 100000) break;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

STagListEditor::STagListEditor() {
    // Takes the texts from Label(), the same source NextItemTag compares with, so an inserted item
    // reads back as its kind.
    for (ETagKind kind : kInfoKinds) infoItems.push_back(CTagString(kind).Label());
}

// Returns 1 for quoted text, 2 for a line break, 0 for any other item and 3 without a selection.
int STagListEditor::SelectedKind() const {
    if (selected < 0 || selected >= static_cast<int>(items.size())) return 3;
    const std::string& item = items[static_cast<size_t>(selected)];
    if (item == kBreakItem) return 2;
    return IsTextItem(item) ? 1 : 0;
}

std::string STagListEditor::GetItemText(int index) const {
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : std::string();
}

// Appends when nothing is selected. The new item becomes the selection, so successive calls keep
// their order: with A, B and A selected, inserting X then Y gives A, X, Y, B.
void STagListEditor::InsertAfterSelection(const std::string& item) {
    const size_t at = selected < 0 || selected >= static_cast<int>(items.size()) ? items.size()
                                                                                  : static_cast<size_t>(selected) + 1;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), item);
    selected = static_cast<int>(at);
    modified = true;
}

void STagListEditor::AddInfoItems() {
    for (size_t i : infoSelection)
        if (i < infoItems.size()) InsertAfterSelection(infoItems[i]);
    infoSelection.clear();
}

// Each name becomes a quoted caption followed by the tag itself, preceded by a break when
// severalLines is set. Indices beyond tagNames are passed over.
void STagListEditor::AddTagItems(bool severalLines) {
    for (size_t i : tagSelection) {
        if (i >= tagNames.size()) continue;
        if (severalLines) InsertAfterSelection(kBreakItem);
        InsertAfterSelection("\"" + tagNames[i] + ":\"");
        InsertAfterSelection(tagNames[i]);
    }
    tagSelection.clear();
}

// The callback sees the text without its quotes; they are put back afterwards because they mark
// the item as text. An empty optional cancels and leaves the list as it was, whereas an empty
// string is stored as an empty text.
bool STagListEditor::AddOrEditText(const std::function<std::optional<std::string>(const std::string&)>& ask) {
    const bool editing = SelectedKind() == 1;
    const std::string start =
        editing ? items[static_cast<size_t>(selected)].substr(1, items[static_cast<size_t>(selected)].size() - 2)
                : std::string();
    const std::optional<std::string> text = ask(start);
    if (!text) return false;
    if (editing) {
        items[static_cast<size_t>(selected)] = "\"" + *text + "\"";
        modified = true;
    } else {
        InsertAfterSelection("\"" + *text + "\"");
    }
    return true;
}

void STagListEditor::InsertBreak() { InsertAfterSelection(kBreakItem); }

void STagListEditor::InsertStyledRange(const std::string& prefix, const std::string& value, const std::string& reset) {
    // The closing ">" is the one character ValueOf cuts off again when the item is read.
    InsertPair(prefix + value + ">", reset);
}

// Wraps the selected item: with A, B, C and B selected, the list becomes A, start, B, reset, C and
// B stays selected. Without a selection the pair goes to the end and start is selected, so the
// next inserted item lands between the two.
void STagListEditor::InsertPair(const std::string& start, const std::string& reset) {
    const bool none = selected < 0 || selected >= static_cast<int>(items.size());
    const size_t at = none ? items.size() : static_cast<size_t>(selected);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), start);
    // The reset goes right after the item that was selected (now one lower).
    const size_t resetAt = none ? items.size() : at + 2;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(resetAt, items.size())), reset);
    selected = static_cast<int>(std::min(resetAt, items.size() - 1)) - 1;
    modified = true;
}

// Walks upwards from the selection to find the style in force there. The nearest start item
// supplies the value; a reset met first means the style is already closed and gives an empty
// string.
std::string STagListEditor::FindOpenStyleValue(const std::string& prefix, const std::string& reset) const {
    if (selected < 0 || selected >= static_cast<int>(items.size())) return {};
    for (int i = selected; i >= 0; --i) {
        const std::string& item = items[static_cast<size_t>(i)];
        if (item == reset) return {};
        if (StartsWith(item, prefix)) return ValueOf(item, prefix.size());
    }
    return {};
}

void STagListEditor::MoveUp() {
    if (selected <= 0 || selected >= static_cast<int>(items.size())) return;
    std::swap(items[static_cast<size_t>(selected)], items[static_cast<size_t>(selected - 1)]);
    --selected;
    modified = true;
}

void STagListEditor::MoveDown() {
    if (selected < 0 || selected + 1 >= static_cast<int>(items.size())) return;
    std::swap(items[static_cast<size_t>(selected)], items[static_cast<size_t>(selected + 1)]);
    ++selected;
    modified = true;
}

void STagListEditor::RemoveSelected() {
    if (selected < 0 || selected >= static_cast<int>(items.size())) return;
    items.erase(items.begin() + selected);
    // With the selection cleared, the next insert goes to the end of the list.
    selected = -1;
    modified = true;
}

// A null result has two meanings, told apart by end: the list is finished, or this item names
// nothing usable. The cursor moves past the item in both the usable and the unusable case, so the
// caller can go on. Set cursor to 0 before a new pass.
std::unique_ptr<CTagString> STagListEditor::NextItemTag(bool& end) {
    end = cursor >= items.size();
    if (end) return nullptr;
    const std::string item = items[cursor++];
    // Text is tested first, so quoted text that happens to match a label stays text.
    if (IsTextItem(item)) return std::make_unique<CConstTag>(item.substr(1, item.size() - 2));
    if (item == kBreakItem) return std::make_unique<CTagString>(kTagEOL);
    for (ETagKind kind : kPlainKinds)
        if (item == CTagString(kind).Label()) return std::make_unique<CTagString>(kind);
    const std::string type = "<Font type: ", size = "<Font size: ", color = "<Font color: ",
                      transp = "<Transparency: ";
    if (StartsWith(item, type)) return std::make_unique<CFontTypeStartTag>(ValueOf(item, type.size()));
    if (StartsWith(item, size)) {
        // The number counts tenths: 25 becomes 2.5. An empty or non-numeric value reads as 0 and
        // is rejected by the range test.
        const long tenths = DecimalOf(ValueOf(item, size.size()));
        if (tenths < 1 || tenths > 100) return nullptr;
        return std::make_unique<CFontSizeStartTag>(static_cast<float>(tenths) / 10.0f);
    }
    if (StartsWith(item, color)) return std::make_unique<CFontColorStartTag>(HexOf(ValueOf(item, color.size())));
    if (StartsWith(item, transp)) return CFontTranspStartTag::FromText(ValueOf(item, transp.size()));
    // Whatever matched nothing above is tried as a DICOM tag, by name or by key.
    return CDicomTag::FromText(item);
}

std::string EditorItemOf(const CTagString& tag) {
    if (tag.Kind() == kTagEOL) return kBreakItem;
    if (tag.Kind() == kTagDicom) {
        // A key the dictionary does not name is written so that it reads back.
        const auto& dicom = static_cast<const CDicomTag&>(tag);
        const std::string& name = dicom.DisplayName();
        // A display name starting with '(' is taken as a missing name, and the key is written
        // instead, as in "(0x0010, 0x0020)".
        if (!name.empty() && name.front() != '(') return name;
        char key[32];
        std::snprintf(key, sizeof key, "(0x%04x, 0x%04x)", dicom.Group(), dicom.Element());
        return key;
    }
    return tag.Label();
}

// Shows the effective tags, which ReadFromEditor does not write back while the creator inherits
// them. The selection is cleared because its index belonged to the old items.
void FillEditorList(const CTagTextCreator& creator, STagListEditor& editor) {
    editor.items.clear();
    editor.selected = -1;
    for (const auto& tag : creator.EffectiveTags()) editor.items.push_back(EditorItemOf(*tag));
}

std::vector<std::string> ReadFromEditor(CTagTextCreator& creator, STagListEditor& editor) {
    std::vector<std::string> skipped;
    if (creator.Inherits()) return skipped;
    std::vector<std::unique_ptr<CTagString>> tags;
    editor.cursor = 0;
    for (;;) {
        // Remembered before the call because NextItemTag advances the cursor, and a skipped item
        // has to be reported by its own text.
        const size_t at = editor.cursor;
        bool end = false;
        std::unique_ptr<CTagString> tag = editor.NextItemTag(end);
        if (end) break;
        // One item that names nothing is left out; the items after it are kept.
        if (tag == nullptr) skipped.push_back(editor.items[at]);
        else if (tags.size() < kMaxTemplateTags) tags.push_back(std::move(tag));
    }
    creator.SetTags(std::move(tags));
    return skipped;
}

std::vector<std::string> DictionaryTagNames() {
    // The set sorts the names and drops duplicates, since normal and repeating entries are
    // gathered together.
    std::set<std::string> names;
    // The toolkit's iterators are not const; reading under the read lock changes nothing.
    auto& dictionary = const_cast<DcmDataDictionary&>(dcmDataDict.rdlock());
    auto take = [&names](const DcmDictEntry* entry) {
        if (entry != nullptr && entry->getTagName() != nullptr && *entry->getTagName() != '\0')
            names.insert(entry->getTagName());
    };
    for (auto it = dictionary.normalBegin(); it != dictionary.normalEnd(); ++it) take(*it);
    for (auto it = dictionary.repeatingBegin(); it != dictionary.repeatingEnd(); ++it) take(*it);
    // The names were copied into strings, so the result no longer depends on the dictionary once
    // the lock is released.
    dcmDataDict.rdunlock();
    return {names.begin(), names.end()};
}

// Out-of-range input moves to the nearest limit: 1 becomes 2 and 40 becomes 30.
int ClampFontSizeValue(int value) { return std::clamp(value, 2, 30); }
int ClampTransparencyValue(int value) { return std::clamp(value, 0, 100); }
