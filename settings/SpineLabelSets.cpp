/*
 * Converts spine label sets between SSpineLabelSet and two text forms: the one-line records in the
 * property tree and the tagged XML elements. LoadSpineLabelSets first builds reference sets, then
 * walks the numbered records; each record parsed takes its namesake out of the references, and
 * whatever is left is appended. SaveSpineLabelSets rebuilds the same references and compares
 * record texts with them, so formatting and parsing must stay in step field by field. The element
 * form keeps no tree state and merges into the caller's list by set name. Both ways in end with
 * MakeSane before a parsed set is handed over.
 */
#include "settings/SpineLabelSets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"
#include "settings/PropertyManager.h"
#include "settings/TagLookUpTable.h"
#include "settings/TextHelpers.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

constexpr const char* kRoot = "Settings/SpnLabel/";
constexpr const char* kStarts = "Settings/SpnLabel/Starts";
// Index i matches prefixes[i], as in kPrefixNames of the element form.
constexpr const char* kPrefixKeys[4] = {"StringC", "StringT", "StringL", "StringS"};
// In the order of SSpnSizes: entry i is sizes[i], which is also record field 13 + i. Reordering
// one without the others would swap sizes between label kinds.
constexpr const char* kSizeKeys[12] = {"SizeCH", "SizeCV", "SizeTH",  "SizeTV",  "SizeLH",  "SizeLV",
                                       "SizeSH", "SizeSV", "SizeCCH", "SizeCCV", "SizeTLH", "SizeTLV"};

std::string Key(const char* name) { return std::string(kRoot) + name; }
std::string RecordPath(int n) { return std::string(kStarts) + "/Spn" + std::to_string(n); }

// Ties a settings key to the bool member it stores, so that reading and saving run over one table.
struct SFlagKey {
    const char* key;
    bool SSpineLabelSet::*field;
};
// These are the key names in the tree; the element form has its own list, where hideAuto is "Hide"
// and not "HideAuto".
constexpr SFlagKey kFlagKeys[8] = {
    {"L6", &SSpineLabelSet::includeL6}, {"Reverse", &SSpineLabelSet::reverse},
    {"Lines", &SSpineLabelSet::showLines}, {"HideAuto", &SSpineLabelSet::hideAuto},
    {"Axial", &SSpineLabelSet::axial},    {"Sagittal", &SSpineLabelSet::sagittal},
    {"Coronal", &SSpineLabelSet::coronal}, {"Applied", &SSpineLabelSet::applied},
};

struct SBuiltIn {
    const char* name;
    const char* keywords;
    int32_t start;
    bool reverse;
};
// The position in this table is the record number of the default layer: entry 0 is registered as
// "Spn0", entry 3 as "Spn3".
constexpr SBuiltIn kBuiltIns[4] = {
    {"Cervical", "cervical|csp|cspine|c spine|spine c|cerv|spncerv", 1, false},
    {"Thoracic", "thoracic|tsp|tspine|t spine|spine t|t l spine|thoracolumbar|thoracic lumbar", 7, false},
    {"Lumbar", "lumbar|lsp|lspine|l spine|spine l|l s spine|lumbosacral|lumbar sacral", 24, true},
    {"Sacral", "sacral|sacrum|coccyx", 25, false},
};

// Cuts at "|" and drops empty pieces, so "a||b" gives "a" and "b". Unlike SetKeywordText it
// neither normalises nor caps the words; for records MakeSane applies the caps afterwards.
std::vector<std::string> SplitKeywords(std::string_view text) {
    std::vector<std::string> words;
    if (text == "*") return words;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        const std::string_view word = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (!word.empty()) words.emplace_back(word);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return words;
}

// Only name, keywords, type, start index and reverse come from the table; prefixes, sizes, planes
// and the other flags are inherited from `base`.
SSpineLabelSet BuiltInCopy(const SSpineLabelSet& base, const SBuiltIn& built) {
    SSpineLabelSet set = base;
    set.name = built.name;
    set.keywords = SplitKeywords(built.keywords);
    set.labelType = 0;
    set.startIndex = built.start;
    set.reverse = built.reverse;
    return set;
}

// Takes a token only when all of it is a number that fits 32 bits: "12x" and an empty token fail.
// `out` is written on success only, so a failed field leaves the caller's value as it was.
bool ParseInt(const std::string& token, int32_t& out) {
    if (token.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(token.c_str(), &end, 10);
    // The explicit range test is needed where long has 64 bits: strtol then reads 3000000000
    // without setting errno.
    if (end != token.c_str() + token.size() || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool ParseFloat(const std::string& token, float& out) {
    if (token.empty()) return false;
    // The point whatever the locale; a leading "+" as strtof took it.
    const char* first = token.c_str();
    const char* last = first + token.size();
    // from_chars does not accept a leading "+", so it is stepped over first.
    if (*first == '+') ++first;
    float value = 0;
    const auto read = std::from_chars(first, last, value, std::chars_format::general);
    // Stopping before the end counts as failure, so "30,5" is refused and not read as 30. "nan"
    // and "inf" do pass here; MakeSane replaces them later.
    if (read.ec != std::errc() || read.ptr != last) return false;
    out = value;
    return true;
}

// Tries the wide value first and the narrow one only when there is no wide one. `field` keeps its
// content when neither is there or the wide text does not convert, so the caller's preset acts as
// the default.
void ReadWide(IPropertyManager& tree, const std::string& path, std::string& field) {
    std::u16string wide;
    std::string narrow;
    if (tree.GetStringW(path, wide, false)) {
        if (Utf16ToUtf8(wide, narrow)) field = narrow;
    } else if (tree.GetString(path, narrow, false)) {
        field = narrow;  // the defaults are registered narrow
    }
}

}  // namespace

// ParseSpineLabelSetRecord unpacks the same bit order. The three plain planes without the applied
// one give 1 + 2 + 4 = 7.
int SSpineLabelSet::PlaneMask() const {
    return (axial ? 1 : 0) | (sagittal ? 2 : 0) | (coronal ? 4 : 0) | (applied ? 8 : 0);
}

std::string SSpineLabelSet::GetKeywordText() const {
    std::string text;
    for (const std::string& word : keywords) text += (text.empty() ? "" : "|") + word;
    return text.empty() ? std::string("*") : text;
}

void SSpineLabelSet::SetKeywordText(std::string_view text) {
    keywords.clear();
    if (text == "*") return;
    size_t start = 0;
    while (start < text.size() && keywords.size() < kMaxSpineKeywords) {
        // Without a further bar the piece runs to the end of the text; start then becomes size +
        // 1, which ends the loop.
        size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) bar = text.size();
        std::string word = NormalizeNameText(text.substr(start, bar - start));
        if (!word.empty() && word.size() <= kMaxSpineTextLength) keywords.push_back(std::move(word));
        start = bar + 1;
    }
}

// Numbers fall back to the values of a default-constructed set, while texts are shortened or
// dropped. Idempotent, so it may run again on a set that is already within its limits.
void SSpineLabelSet::MakeSane() {
    const SSpineLabelSet fresh;
    if (labelType != 0 && labelType != 1) labelType = fresh.labelType;
    if (startIndex < 0 || startIndex > 29) startIndex = fresh.startIndex;
    // Written as !(size > 0), the test also holds for NaN, which compares false with everything.
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(sizes[i]) || !(sizes[i] > 0)) sizes[i] = fresh.sizes[i];
    // The cap comes before empty and overlong words are erased, so those still count towards the
    // kMaxSpineKeywords places.
    if (keywords.size() > kMaxSpineKeywords) keywords.resize(kMaxSpineKeywords);
    std::erase_if(keywords, [](const std::string& w) { return w.empty() || w.size() > kMaxSpineTextLength; });
    if (name.size() > kMaxSpineTextLength) name.resize(kMaxSpineTextLength);
    for (std::string& prefix : prefixes)
        if (prefix.size() > 16) prefix.resize(16);
}

std::string EncodeSpineLabelText(std::string_view text) {
    // Encoded as form values are; a NUL byte is dropped.
    std::string kept(text);
    // NUL must not reach the encoder: its encoded form "%00" is reserved as the mark of an empty
    // field.
    std::erase(kept, '\0');
    return UrlEncode(kept);
}

// Reverses EncodeSpineLabelText: "a+%41" gives "a A", as 4 * 16 + 1 = 65 is "A". A "%" not
// followed by two hex digits is kept as it stands, so malformed input loses nothing and never
// reads past the end.
std::string DecodeSpineLabelText(std::string_view text) {
    const auto hex = HexDigitValue;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // "%00" is the empty field's mark: a NUL byte is never part of a text.
            if (const int byte = hex(text[i + 1]) * 16 + hex(text[i + 2]); byte != 0) out += static_cast<char>(byte);
            i += 2;
        } else if (c != '\0') {
            out += c;
        }
    }
    return out;
}

namespace {
// One blank-separated field: an empty text still takes its place.
std::string Field(std::string_view text) {
    // The parser skips runs of blanks, so an empty field would vanish and shift all later ones by
    // one place. "%00" holds the place and decodes to an empty text again.
    std::string encoded = EncodeSpineLabelText(text);
    return encoded.empty() ? std::string("%00") : encoded;
}
}  // namespace

// Builds the 29 fields in the order the parser counts them: 0-1 texts, 2-8 integers, 9-12
// prefixes, 13-24 sizes, 25-28 planes. An empty result means "same as a reference", never an empty
// set, since even an unnamed set yields "%00 * ...".
std::string FormatSpineLabelSetRecord(const SSpineLabelSet& set, const std::vector<std::string>* references) {
    std::string record = Field(set.name) + " " + Field(set.GetKeywordText()) + " ";
    char number[64];
    // The constant 0 fills field 4; the parser reads it as ints[2] and does nothing with it, but
    // it has to stay to keep the flags behind it in place.
    for (int32_t value : {set.labelType, set.startIndex, 0, int32_t(set.includeL6), int32_t(set.reverse),
                          int32_t(set.showLines), int32_t(set.hideAuto)}) {
        std::snprintf(number, sizeof number, "%d ", value);
        record += number;
    }
    // A prefix longer than the reader's old 8-character field is written
    // whole: the reader here takes fields up to a blank.
    for (const std::string& prefix : set.prefixes) record += Field(prefix) + " ";
    // As "%f" of the C locale, whatever number format the toolkit set.
    for (float size : set.sizes) {
        // 30 becomes "30.000000". The largest float needs 39 digits, the point and 6 decimals, so
        // 64 characters are enough for each finite size.
        const auto written = std::to_chars(number, number + sizeof number - 1, static_cast<double>(size),
                                           std::chars_format::fixed, 6);
        record.append(number, written.ec == std::errc() ? written.ptr : number);
        record += ' ';
    }
    for (bool plane : {set.axial, set.sagittal, set.coronal, set.applied}) record += plane ? "1 " : "0 ";
    // Compares the complete text including the trailing blank, so references must come from this
    // function too; a hand-written record with other spacing would not match.
    if (references)
        for (const std::string& reference : *references)
            if (reference == record) return {};
    return record;
}

// Accepts two shapes, told apart by how many leading fields read as their type. `references`
// changes whenever a set of the same name is found in it, and `out` is written only when the
// result is true.
bool ParseSpineLabelSetRecord(std::string_view record, SpineLabelSetList& references, int planeMask,
                              SSpineLabelSet& out) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < record.size();) {
        while (i < record.size() && (record[i] == ' ' || record[i] == '\t' || record[i] == '\n' || record[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < record.size() && record[i] != ' ' && record[i] != '\t' && record[i] != '\n' && record[i] != '\r')
            ++i;
        if (i > start) tokens.emplace_back(record.substr(start, i - start));
    }
    // Fields are taken in order while they read as their type.
    SSpineLabelSet set;
    // By index: 0 label type, 1 start index, 2 the constant, 3 includeL6, 4 reverse, 5 showLines,
    // 6 hideAuto.
    int32_t ints[7] = {};
    bool flags[4] = {set.axial, set.sagittal, set.coronal, set.applied};
    // Presets the planes for records that end early: with a mask of 7 and 25 fields the set gets
    // axial, sagittal and coronal, but not applied.
    for (int bit = 0; bit < 4; ++bit) flags[bit] = (planeMask >> bit) & 1;
    // Name and keywords are plain text and cannot fail, so they count without a check.
    size_t fields = std::min<size_t>(tokens.size(), 2);
    for (size_t f = 2; f < tokens.size() && f < 29; ++f) {
        bool ok = true;
        if (f < 9) ok = ParseInt(tokens[f], ints[f - 2]);
        else if (f < 13) set.prefixes[f - 9] = DecodeSpineLabelText(tokens[f]);
        else if (f < 25) ok = ParseFloat(tokens[f], set.sizes[f - 13]);
        else {
            int32_t plane = 0;
            ok = ParseInt(tokens[f], plane);
            if (ok) flags[f - 25] = plane != 0;
        }
        // The first unreadable field ends the record, and later ones are ignored even if valid. A
        // bad size in field 20 leaves fields at 20, below 25, so the line is treated as a
        // reference; a bad plane in field 26 only leaves the mask's value for the last three
        // planes.
        if (!ok) break;
        fields = f + 1;
    }
    if (fields == 0) return false;
    if (fields < 25) {
        // A reference: the raw first field names a set of the list.
        for (auto it = references.begin(); it != references.end(); ++it)
            if (it->name == tokens[0]) {
                // Moved out before the erase, which invalidates the iterator; the immediate return
                // keeps it from being used again.
                out = std::move(*it);
                references.erase(it);
                return true;
            }
        return false;
    }
    set.name = DecodeSpineLabelText(tokens[0]);
    set.keywords = SplitKeywords(DecodeSpineLabelText(tokens[1]));
    // Taking the namesake out stops LoadSpineLabelSets from appending the reference as a second
    // set of this name.
    for (auto it = references.begin(); it != references.end(); ++it)
        if (it->name == set.name) {
            references.erase(it);
            break;
        }
    set.labelType = ints[0];
    set.startIndex = ints[1];
    set.includeL6 = ints[3] != 0;
    set.reverse = ints[4] != 0;
    set.showLines = ints[5] != 0;
    set.hideAuto = ints[6] != 0;
    set.axial = flags[0];
    set.sagittal = flags[1];
    set.coronal = flags[2];
    set.applied = flags[3];
    set.MakeSane();
    out = std::move(set);
    return true;
}

void RegisterSpineLabelDefaults(IPropertyManager& tree) {
    for (const char* key : {"LabelType", "Vertebrae", "Interspace", "L6", "Reverse", "Lines", "HideAuto"})
        tree.SetInt(Key(key), 0, true);
    for (const char* key : {"Axial", "Sagittal", "Coronal"}) tree.SetInt(Key(key), 1, true);
    tree.SetInt(Key("Applied"), 0, true);
    // The defaults come from a fresh struct, so a changed initialiser in SSpineLabelSet carries
    // over to the tree without an edit here.
    const SSpineLabelSet fresh;
    for (int i = 0; i < 4; ++i) tree.SetString(Key(kPrefixKeys[i]), fresh.prefixes[i], true);
    for (int i = 0; i < 12; ++i) tree.SetFloat(Key(kSizeKeys[i]), fresh.sizes[i], true);
    // The built-in sets: every flag on, reverse as each says.
    SSpineLabelSet base;
    // BuiltInCopy replaces this name. The axial, sagittal and coronal flags are already on in a
    // new set, so only the others are switched on.
    base.name = kDefaultSpineSetName;
    base.includeL6 = base.showLines = base.hideAuto = base.applied = true;
    for (int n = 0; n < 4; ++n)
        tree.SetString(RecordPath(n), FormatSpineLabelSetRecord(BuiltInCopy(base, kBuiltIns[n])), true);
}

void ReadReferenceSpineLabelSets(IPropertyManager& tree, SpineLabelSetList& list, int& planeMask) {
    SSpineLabelSet set;
    set.name = kDefaultSpineSetName;
    int32_t value = 0;
    // Each value is replaced only when its key can be read; otherwise the struct's default stands.
    if (tree.GetInt(Key("LabelType"), value, false)) set.labelType = value;
    if (tree.GetInt(Key("Vertebrae"), value, false)) set.startIndex = value;
    for (const SFlagKey& flag : kFlagKeys)
        if (tree.GetInt(Key(flag.key), value, false)) set.*flag.field = value != 0;
    for (int i = 0; i < 4; ++i) ReadWide(tree, Key(kPrefixKeys[i]), set.prefixes[i]);
    for (int i = 0; i < 12; ++i) {
        double size = 0;
        if (tree.GetFloat(Key(kSizeKeys[i]), size, false)) set.sizes[i] = static_cast<float>(size);
    }
    // Must be set before the records are loaded below, as short records take their planes from it.
    planeMask = set.PlaneMask();
    list.insert(list.begin(), set);
    // With `defaultsOnly` true the called function does not come back here, so the mutual
    // recursion ends after one step. Its own references are empty in that case, so only records of
    // 25 fields or more add a set.
    if (tree.Exists(kStarts)) {
        LoadSpineLabelSets(tree, list, true, planeMask);
        return;
    }
    // Without any record node the built-in sets are made from the table and share the prefixes,
    // sizes and remaining flags of the "Default" set just read.
    for (const SBuiltIn& built : kBuiltIns) list.push_back(BuiltInCopy(set, built));
}

void LoadSpineLabelSets(IPropertyManager& tree, SpineLabelSetList& list, bool defaultsOnly, int& planeMask) {
    SpineLabelSetList references;
    if (!defaultsOnly) {
        // Only the full load starts from an empty list; the defaults-only load appends, as the
        // caller has already put "Default" at the head.
        list.clear();
        ReadReferenceSpineLabelSets(tree, references, planeMask);
    }
    // Numbers must be contiguous, as the first missing node ends the walk. An empty record is
    // passed over without ending it.
    for (int n = 0; tree.Exists(RecordPath(n)); ++n) {
        std::string text;
        if (!tree.GetString(RecordPath(n), text, defaultsOnly)) break;
        if (text.empty()) continue;
        SSpineLabelSet set;
        if (ParseSpineLabelSetRecord(text, references, planeMask, set)) list.push_back(std::move(set));
    }
    // What no record claimed follows at the end in reference order, so "Default" and the built-in
    // sets are present even when no record names them.
    for (SSpineLabelSet& set : references) list.push_back(std::move(set));
}

void SaveSpineLabelSets(IPropertyManager& tree, const SpineLabelSetList& list, int& planeMask) {
    // An empty list changes nothing: keys, records and `planeMask` all stay as they are.
    if (list.empty()) return;
    const SSpineLabelSet& first = list.front();
    tree.SetIntIfDifferent(Key("LabelType"), first.labelType, false);
    tree.SetIntIfDifferent(Key("Vertebrae"), first.startIndex, false);
    for (const SFlagKey& flag : kFlagKeys) tree.SetIntIfDifferent(Key(flag.key), first.*flag.field ? 1 : 0, false);
    for (int i = 0; i < 4; ++i) {
        std::u16string wide;
        if (Utf8ToUtf16(first.prefixes[i], wide)) tree.SetStringWIfDifferent(Key(kPrefixKeys[i]), wide, false);
    }
    for (int i = 0; i < 12; ++i) tree.SetFloatIfDifferent(Key(kSizeKeys[i]), first.sizes[i], false);
    SpineLabelSetList referenceSets;
    // Has to follow the writes above: "Default" is built from those keys, so reading earlier would
    // compare against the previous values. It also refreshes `planeMask` for the caller.
    ReadReferenceSpineLabelSets(tree, referenceSets, planeMask);
    std::vector<std::string> references;
    for (const SSpineLabelSet& set : referenceSets) references.push_back(FormatSpineLabelSetRecord(set));
    int n = 0;
    for (const SSpineLabelSet& set : list) {
        const std::string record = FormatSpineLabelSetRecord(set, &references);
        if (!record.empty()) tree.SetStringIfDifferent(RecordPath(n), record, false);
        // Counts sets that were not written as well, which keeps node number and list position
        // equal.
        ++n;
    }
    // Loading walks up to the first missing number, so records left over from a longer list would
    // return as sets.
    for (; tree.Exists(RecordPath(n)); ++n) tree.Remove(RecordPath(n));
}

// ---- the tagged element form

namespace {

// One table for the whole form: the nested records' names get ids of their
// own (the written names are what counts).
enum : int32_t {
    // The ranges must not overlap, because the reader finds the array index by subtraction:
    // switches take 5-12, prefixes 200-203, sizes 300-311.
    kTagName = 0, kTagKeywords = 1, kTagWord = 2, kTagType = 3, kTagVertebra = 4, kTagFirstSwitch = 5,
    kTagLabels = 13, kTagSizes = 14, kTagDeleteDefault = 15,
    kTagSet = 100, kTagSpecials = 101, kTagFirstPrefix = 200, kTagFirstSize = 300,
};
constexpr const char* kSwitchNames[8] = {"L6", "Reverse", "Lines", "Hide", "Axial", "Sagittal", "Coronal", "Applied"};
// Runs parallel to kSwitchNames; entry i of both belongs to tag kTagFirstSwitch + i.
constexpr bool SSpineLabelSet::*kSwitchFields[8] = {
    &SSpineLabelSet::includeL6, &SSpineLabelSet::reverse,  &SSpineLabelSet::showLines, &SSpineLabelSet::hideAuto,
    &SSpineLabelSet::axial,     &SSpineLabelSet::sagittal, &SSpineLabelSet::coronal,   &SSpineLabelSet::applied};
constexpr const char* kPrefixNames[4] = {"Cervical", "Thoracic", "Lumbar", "Sacral"};
constexpr const char* kSizeNames[12] = {"CervicalH", "CervicalV", "ThoracicH", "ThoracicV", "LumbarH",  "LumbarV",
                                        "SacralH",   "SacralV",   "CCInterH",  "CCInterV",  "OtherInterH", "OtherInterV"};
// Sets past this many are read over.
constexpr size_t kMaxSpineSets = 256;

SStringTagLookUpTable& ElementTags() {
    static SStringTagLookUpTable tags{{kTagName, "Name"},         {kTagKeywords, "Keywords"}, {kTagWord, "Word"},
                                      {kTagType, "Type"},         {kTagVertebra, "Vertebra"}, {kTagLabels, "Labels"},
                                      {kTagSizes, "Sizes"},       {kTagDeleteDefault, "DeleteDefault"},
                                      {kTagSet, "Set"},           {kTagSpecials, "Specials"}};
    // The static initialiser runs once, on the first call, so the numbered tags are added a single
    // time however often the table is asked for.
    static const bool filled = [] {
        for (int i = 0; i < 8; ++i) tags.AddTag(kTagFirstSwitch + i, kSwitchNames[i]);
        for (int i = 0; i < 4; ++i) tags.AddTag(kTagFirstPrefix + i, kPrefixNames[i]);
        for (int i = 0; i < 12; ++i) tags.AddTag(kTagFirstSize + i, kSizeNames[i]);
        return true;
    }();
    (void)filled;
    return tags;
}

std::string ReadWideElement(IDataReader& reader) {
    std::string text;
    // Text that does not convert gives an empty string, not a partly converted one.
    if (!WideToUtf8(reader.ReadWideTextToken(), text)) text.clear();
    return text;
}

// Holds references only, so the list and the deleted names must outlive the write.
class CSetElementWriter final : public IDataWriterCallback {
public:
    CSetElementWriter(const SpineLabelSetList& list, const std::vector<std::string>& deleted)
        : m_list(list), m_deleted(deleted) {}
    ITagLookUpTableBase* GetTable(int) override { return &ElementTags(); }
    void Write(IDataWriter& w) override {
        auto wide = [&w](int32_t tag, const std::string& text) {
            std::u16string value;
            if (!Utf8ToWide(text, value)) value.clear();
            w.BeginElement(tag);
            w.WriteWideText(value);
            w.EndElement();
        };
        auto integer = [&w](int32_t tag, int32_t value) {
            w.BeginElement(tag);
            w.WriteInt32(value);
            w.EndElement();
        };
        w.BeginElement(kTagSpecials);
        // Deletion markers go before the sets, since the reader applies elements in order: a set
        // of the same name later in the text is added again after its marker, while the reverse
        // order would remove it.
        for (const std::string& name : m_deleted) {
            w.BeginElement(kTagSet);
            wide(kTagName, name);
            w.BeginElement(kTagDeleteDefault);
            w.EndElement();
            w.EndElement();
        }
        for (const SSpineLabelSet& set : m_list) {
            w.BeginElement(kTagSet);
            wide(kTagName, set.name);
            integer(kTagType, set.labelType);
            w.BeginElement(kTagKeywords);
            for (const std::string& word : set.keywords) {
                w.BeginElement(kTagWord);
                w.WriteText(word);
                w.EndElement();
            }
            w.EndElement();
            integer(kTagVertebra, set.startIndex);
            for (int i = 0; i < 8; ++i) integer(kTagFirstSwitch + i, set.*kSwitchFields[i] ? 1 : 0);
            w.BeginElement(kTagLabels);
            for (int i = 0; i < 4; ++i) wide(kTagFirstPrefix + i, set.prefixes[i]);
            w.EndElement();
            w.BeginElement(kTagSizes);
            for (int i = 0; i < 12; ++i) {
                w.BeginElement(kTagFirstSize + i);
                w.WriteDouble(set.sizes[i]);
                w.EndElement();
            }
            w.EndElement();
            w.EndElement();
        }
        w.EndElement();
    }

private:
    const SpineLabelSetList& m_list;
    const std::vector<std::string>& m_deleted;
};

// One object serves all nesting levels: ReadChildren(this) comes back to OnElement, and m_inSet
// tells whether a field belongs to an open set. Fields outside a set, a set inside a set and
// unknown tags are read over with a null callback.
class CSetElementReader final : public IDataReaderCallback {
public:
    explicit CSetElementReader(SpineLabelSetList& list) : m_list(list) {}
    ITagLookUpTableBase* GetTable(int) override { return &ElementTags(); }
    void OnElement(IDataReader& reader, int32_t tag) override {
        if (tag == kTagSpecials) {
            reader.ReadChildren(this);
        } else if (tag == kTagSet && !m_inSet && m_sets < kMaxSpineSets) {
            // Markers count towards kMaxSpineSets too, not just real sets.
            ++m_sets;
            // Starting from a new set gives each element that is absent its default and keeps
            // values of the previous set from leaking in.
            m_set = SSpineLabelSet();
            m_deletion = false;
            m_inSet = true;
            reader.ReadChildren(this);
            m_inSet = false;
            Apply();
        } else if (!m_inSet) {
            reader.ReadChildren(nullptr);
        } else if (tag == kTagName) {
            m_set.name = ReadWideElement(reader);
        } else if (tag == kTagKeywords) {
            reader.ReadChildren(this);
        } else if (tag == kTagWord) {
            const std::string& word = reader.ReadTextToken();
            if (m_set.keywords.size() < kMaxSpineKeywords && !word.empty()) m_set.keywords.push_back(word);
        } else if (tag == kTagType) {
            m_set.labelType = reader.ReadInt32();
        } else if (tag == kTagVertebra) {
            m_set.startIndex = reader.ReadInt32();
        } else if (tag >= kTagFirstSwitch && tag < kTagFirstSwitch + 8) {
            m_set.*kSwitchFields[tag - kTagFirstSwitch] = reader.ReadInt32() != 0;
        } else if (tag == kTagLabels || tag == kTagSizes) {
            reader.ReadChildren(this);
        } else if (tag >= kTagFirstPrefix && tag < kTagFirstPrefix + 4) {
            m_set.prefixes[tag - kTagFirstPrefix] = ReadWideElement(reader);
        } else if (tag >= kTagFirstSize && tag < kTagFirstSize + 12) {
            m_set.sizes[tag - kTagFirstSize] = static_cast<float>(reader.ReadDouble());
        } else if (tag == kTagDeleteDefault) {
            m_deletion = true;
        } else {
            reader.ReadChildren(nullptr);
        }
    }

private:
    // Runs once a set's children are done, because name and deletion mark may come in any order
    // among them. A known name is replaced in place and keeps its position; a new one goes to the
    // end.
    void Apply() {
        auto same = std::find_if(m_list.begin(), m_list.end(),
                                 [this](const SSpineLabelSet& s) { return s.name == m_set.name; });
        // A deletion marker takes the built-in set away; it never becomes
        // an empty set of that name.
        if (m_deletion) {
            // A marker for a name that is not listed has no effect.
            if (same != m_list.end()) m_list.erase(same);
            return;
        }
        m_set.MakeSane();
        if (same != m_list.end())
            *same = std::move(m_set);
        else
            m_list.push_back(std::move(m_set));
    }

    SpineLabelSetList& m_list;
    SSpineLabelSet m_set;
    bool m_inSet = false, m_deletion = false;
    size_t m_sets = 0;
};

}  // namespace

std::string WriteSpineLabelSetElements(const SpineLabelSetList& list, const std::vector<std::string>& deleted) {
    CSetElementWriter callback(list, deleted);
    CXMLDataWriter writer;
    writer.WriteObject(callback);
    return writer.GetText();
}

bool ReadSpineLabelSetElements(std::string_view text, SpineLabelSetList& list) {
    CSetElementReader callback(list);
    CXMLDataReader reader(text);
    // Both tests are needed for success: an element was read, and the reader recorded no error on
    // the way.
    return reader.ReadElement(&callback) && reader.GetError() == kDataErrorNone;
}
