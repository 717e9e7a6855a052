/*
 * Keeps a list of spine label sets and lets the page edit one at a time. CSpineSetEditor holds the
 * list, the current position and a draft that joins the list once it is named; CPropSpine moves
 * data between the editor and the controls. Name, keywords, start and direction belong to one set,
 * while the other values are common: they live in m_values, and Share copies them into every set.
 * LoadSet fills the controls and StoreSet reads them back, so StoreSet has to run before another
 * set is chosen or begun. The record is written in StoreValues alone.
 */
#include "settingsui/PropSpine.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/shell/CustomizableData.h"
#include "settings/TextHelpers.h"

namespace {

// One index runs down the spine: 0 to 6 are C1 to C7, 7 to 18 T1 to T12, 19 to 24 L1 to L6, 25 to
// 29 S1 to S5. An interspace has the index of the vertebra above it, so 23 and 24 are used for
// both.
constexpr int kL5 = 23, kL6 = 24, kLumbosacral = 23, kBelowL6 = 24;

// Index 24 falls in region 2, which starts at 19, so 24 - 19 + 1 gives "L6"; index 25 opens the
// next region and gives "S1".
std::string VertebraName(int index) {
    static const char* const regions = "CTLS";
    const int region = index <= 6 ? 0 : index <= 18 ? 1 : index <= kL6 ? 2 : 3;
    const int first = region == 0 ? 0 : region == 1 ? 7 : region == 2 ? 19 : 25;
    return std::string(1, regions[region]) + std::to_string(index - first + 1);
}

// An empty prefix fits any text, so callers sort out empty text first. The casts are needed
// because std::tolower is undefined for negative char values other than EOF.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The position of the item of `index` in a start list (0: none there).
int PositionOf(const std::vector<SSpineStartItem>& items, int index) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].index == index) return static_cast<int>(i);
    return 0;
}

std::vector<std::string> Texts(const std::vector<SSpineStartItem>& items) {
    std::vector<std::string> texts;
    for (const SSpineStartItem& item : items) texts.push_back(item.text);
    return texts;
}

}  // namespace

// Width and height in turn for the size kinds 0 to 5: kind 2, for example, has 60 by 45 at
// positions 4 and 5.
const float CSpineSetEditor::kResetSizes[12] = {30, 15, 45, 30, 60, 45, 45, 45, 30, 12, 60, 24};

// Row and index part ways once L6 is left out: row 24 is then S1 with index 25. Code that reads a
// row must go through the item's index.
std::vector<SSpineStartItem> CSpineSetEditor::VertebraItems(bool includeL6) {
    std::vector<SSpineStartItem> items;
    for (int i = 0; i < 30; ++i)
        if (i != kL6 || includeL6) items.push_back({VertebraName(i), i});
    return items;
}

// Row 0 is index 1 ("C2 - C3") and the last is 28 ("S4 - S5"). Without L6, interspace 23 reads "L5
// - S1" and 24 is dropped; with L6 the two read "L5 - L6" and "L6 - S1".
std::vector<SSpineStartItem> CSpineSetEditor::InterspaceItems(bool includeL6) {
    std::vector<SSpineStartItem> items;
    for (int i = 1; i < 29; ++i) {
        if (i == kBelowL6 && !includeL6) continue;
        const int below = i == kLumbosacral && !includeL6 ? kL6 + 1 : i + 1;
        items.push_back({VertebraName(i) + " - " + VertebraName(below), i});
    }
    return items;
}

// Moves a start between the lowest lumbar vertebrae: 23 to 24 when L6 comes in, 24 to 23 when it
// goes. Call it with true just when L6 is being added; with L6 already in, it would turn a chosen
// L5 start into L6.
int CSpineSetEditor::VertebraAfterL6(int index, bool includeL6) {
    if (includeL6 && index == kL5) return kL6;
    if (!includeL6 && index == kL6) return kL5;
    return index;
}

int CSpineSetEditor::InterspaceAfterL6(int index, bool includeL6) {
    // The interspace above the sacrum stays that one: L5 - S1 becomes L6 - S1.
    if (includeL6 && index == kLumbosacral) return kBelowL6;
    if (!includeL6 && index == kBelowL6) return kLumbosacral;
    return index;
}

// The kind is the row in the size list and also picks the pair at kind * 2 in `sizes`, so all of
// them must keep one order. Vertebra 24 (L6) still counts as lumbar, kind 2, and 25 as sacral,
// kind 3; interspace 23 gives kind 5.
int CSpineSetEditor::SizeKindOf(int labelType, int vertebra, int interspace) {
    if (labelType == 1) return interspace <= 6 ? 4 : 5;
    return vertebra <= 6 ? 0 : vertebra <= 18 ? 1 : vertebra > kL6 ? 3 : 2;
}

// `shown` may be just the start of a set's name, in upper or lower case. If nothing fits, the
// first set is shown, or none (-1) when the list is empty.
void CSpineSetEditor::Reset(const SpineLabelSetList& sets, const std::string& shown) {
    m_sets = sets;
    m_creating = false;
    m_current = m_sets.empty() ? -1 : 0;
    if (const int found = shown.empty() ? -1 : FindByPrefix(shown); found >= 0) m_current = found;
}

// The pointer leads into m_sets or to the draft. NameNew and Delete can move or remove elements,
// so fetch it anew after them. Null means there is neither a set nor a draft.
SSpineLabelSet* CSpineSetEditor::Shown() {
    if (m_creating) return &m_draft;
    return m_current >= 0 && m_current < static_cast<int>(m_sets.size()) ? &m_sets[static_cast<size_t>(m_current)]
                                                                          : nullptr;
}

// Leaves an open draft behind without listing it. A position out of range, such as -1 from a list
// without a choice, gives the first set.
void CSpineSetEditor::Select(int position) {
    m_creating = false;
    m_current = position >= 0 && position < static_cast<int>(m_sets.size()) ? position : (m_sets.empty() ? -1 : 0);
}

int CSpineSetEditor::FindByPrefix(const std::string& text) const {
    for (size_t i = 0; i < m_sets.size(); ++i)
        if (StartsWithFolded(m_sets[i].name, text)) return static_cast<int>(i);
    return -1;
}

// The draft takes over start, direction and the shared values of `like`, but neither name nor
// keywords. With m_current at -1 no listed set counts as the one being edited.
void CSpineSetEditor::BeginNew(const SSpineLabelSet& like) {
    m_draft = like;
    m_draft.name.clear();
    m_draft.keywords.clear();
    m_creating = true;
    m_current = -1;
}

// Returns the position of the set now shown, or -1 when nothing is left of the name after the cut
// and FilterName; the draft then stays open. Typing "Lum" with a set "Lumbar" in the list selects
// that set and adds none.
int CSpineSetEditor::NameNew(const std::string& typed) {
    if (!m_creating) return m_current;
    std::string name = typed.substr(0, kMaxSpineTextLength);
    FilterName(name);
    if (name.empty()) return -1;
    if (const int existing = FindByPrefix(name); existing >= 0) {
        // A name an existing set's begins with picks that set.
        Select(existing);
        return existing;
    }
    m_draft.name = name;
    // The name doubles as the first keyword, unless it normalizes to nothing or another set has
    // that word already; the reader is not asked here.
    const std::string keyword = NormalizeNameText(name);
    if (!keyword.empty() && KeywordOwner(keyword) == nullptr) m_draft.keywords.push_back(keyword);
    m_sets.push_back(m_draft);
    Select(static_cast<int>(m_sets.size()) - 1);
    return m_current;
}

// Without a set of the default name the first one takes its part, so a list that is not empty has
// a default.
int CSpineSetEditor::DefaultPosition() const {
    for (size_t i = 0; i < m_sets.size(); ++i)
        if (m_sets[i].name == kDefaultSpineSetName) return static_cast<int>(i);
    return 0;
}

bool CSpineSetEditor::ShowsDefault() const { return !m_creating && m_current >= 0 && m_current == DefaultPosition(); }

// A lone set is the default by DefaultPosition, whatever its name, so this cannot empty the list.
bool CSpineSetEditor::Delete(int position) {
    if (m_creating || position < 0 || position >= static_cast<int>(m_sets.size()) || position == DefaultPosition())
        return false;
    m_sets.erase(m_sets.begin() + position);
    Select(0);
    return true;
}

// Leaves out the listed set being edited, whose own words are no conflict; while a draft is open
// all listed sets are searched. The comparison is exact, so the keyword must be normalized first.
const SSpineLabelSet* CSpineSetEditor::KeywordOwner(const std::string& keyword) const {
    for (size_t i = 0; i < m_sets.size(); ++i) {
        if (!m_creating && static_cast<int>(i) == m_current) continue;
        const auto& words = m_sets[i].keywords;
        if (std::find(words.begin(), words.end(), keyword) != words.end()) return &m_sets[i];
    }
    return nullptr;
}

// The question comes last, so the reader is asked just about a word that could otherwise be added.
// Without a callback a conflict is refused; after a yes the word stands in both sets.
bool CSpineSetEditor::AddKeyword(const std::string& text, const std::function<bool(const std::string&)>& useAnyway) {
    SSpineLabelSet* set = Shown();
    // The default set is the one used when no keyword fits: it has none.
    if (set == nullptr || ShowsDefault() || set->keywords.size() >= kMaxSpineKeywords) return false;
    const std::string keyword = NormalizeNameText(text.substr(0, kMaxSpineTextLength));
    if (keyword.empty() || std::find(set->keywords.begin(), set->keywords.end(), keyword) != set->keywords.end())
        return false;
    if (const SSpineLabelSet* owner = KeywordOwner(keyword))
        if (!useAnyway || !useAnyway(owner->name)) return false;
    set->keywords.push_back(keyword);
    return true;
}

bool CSpineSetEditor::RemoveKeyword(const std::string& keyword) {
    SSpineLabelSet* set = Shown();
    if (set == nullptr) return false;
    const auto it = std::find(set->keywords.begin(), set->keywords.end(), keyword);
    if (it == set->keywords.end()) return false;
    set->keywords.erase(it);
    return true;
}

// Name, keywords, label type, start and direction stay as they are in each set. An open draft is
// not in m_sets, so it gets the values separately.
void CSpineSetEditor::Share(const SSpineLabelSet& v) {
    const auto share = [&v](SSpineLabelSet& set) {
        set.includeL6 = v.includeL6;
        set.showLines = v.showLines;
        set.hideAuto = v.hideAuto;
        set.axial = v.axial;
        set.sagittal = v.sagittal;
        set.coronal = v.coronal;
        set.applied = v.applied;
        for (int i = 0; i < 4; ++i) set.prefixes[i] = v.prefixes[i];
        std::copy(std::begin(v.sizes), std::end(v.sizes), std::begin(set.sizes));
    };
    for (SSpineLabelSet& set : m_sets) share(set);
    if (m_creating) share(m_draft);
}

// ---- the page

namespace {

// Box i edits prefixes[i], so this order decides which prefix each box changes.
constexpr int kTextIds[4] = {CPropSpine::kCervicalText, CPropSpine::kThoracicText, CPropSpine::kLumbarText,
                             CPropSpine::kSacralText};
const std::vector<std::string> kStartKinds = {"Vertebra", "Disk interspace"};

}  // namespace

CPropSpine::CPropSpine(SServices services) : CPropPage(kBit, kTemplateId, "Spine"), m_services(std::move(services)) {}

void CPropSpine::OnAdded() {
    SetListItems(kStartKind, kStartKinds);
    SetListItems(kSizeKind, {"Cervical vertebrae", "Thoracic vertebrae", "Lumbar vertebrae", "Sacral vertebrae",
                             "C-C interspace", "Other interspace"});
    SetNumberBeeps(kWidth, true, true);
    SetNumberBeeps(kHeight, true, true);
}

void CPropSpine::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    m_editor.Reset(block.spineSets, block.spineShown);
    LoadSet();
}

void CPropSpine::LoadSet() {
    std::vector<std::string> names;
    for (const SSpineLabelSet& set : m_editor.Sets()) names.push_back(set.name);
    ShowRows(kExamType, names, m_editor.Creating() ? -1 : m_editor.Current());
    const SSpineLabelSet* set = m_editor.Shown();
    if (set == nullptr) {
        UpdateButtons();
        return;
    }
    m_values = *set;
    for (std::string& text : m_values.prefixes) text = text.substr(0, kMaxSpineTextLength);
    // std::clamp lets NaN through, so sizes that are not finite are caught first and become 0.
    for (float& size : m_values.sizes)
        size = std::isfinite(size) ? std::clamp(size, 0.0f, static_cast<float>(kMaxSize)) : 0.0f;
    m_startKind = set->labelType == 1 ? 1 : 0;
    // A set keeps one start; the other list shows the label beside it.
    const int start = std::clamp(set->startIndex, 0, 29);
    m_vertebra = start == 24 && !m_values.includeL6 ? 23 : start;
    // A start at C1 (0) has no interspace in the list and shows as 1, "C2 - C3"; S5 (29) shows as
    // 28, "S4 - S5". StoreSet saves the value of the set's own start kind, so the stand-by value
    // does no harm to the start.
    m_interspace = std::clamp(start, 1, 28);
    if (m_interspace == 24 && !m_values.includeL6) m_interspace = 23;
    m_sizeKind = CSpineSetEditor::SizeKindOf(m_startKind, m_vertebra, m_interspace);
    ShowText(kName, m_editor.Creating() ? std::string() : set->name);
    ShowKeywords();
    ShowCheck(kReverse, set->reverse ? 1 : 0);
    ShowRows(kStartKind, kStartKinds, m_startKind);
    ShowShared();
    UpdateButtons();
}

// Writes the page's fields into the controls and reads nothing back, so m_values, the two starts
// and m_sizeKind must be settled first, as LoadSet and OnResetAll do.
void CPropSpine::ShowShared() {
    ShowCheck(kIncludeL6, m_values.includeL6 ? 1 : 0);
    ShowCheck(kShowLines, m_values.showLines ? 1 : 0);
    ShowCheck(kHide, m_values.hideAuto ? 1 : 0);
    ShowCheck(kAxial, m_values.axial ? 1 : 0);
    ShowCheck(kSagittal, m_values.sagittal ? 1 : 0);
    ShowCheck(kCoronal, m_values.coronal ? 1 : 0);
    ShowCheck(kApplied, m_values.applied ? 1 : 0);
    for (int i = 0; i < 4; ++i) ShowText(kTextIds[i], m_values.prefixes[i]);
    ShowStarts();
    ShowSizeKind();
}

// Both lists are rebuilt because including L6 changes their rows. PositionOf turns an index back
// into a row: S1 (25) without L6 is row 24.
void CPropSpine::ShowStarts() {
    const auto vertebrae = CSpineSetEditor::VertebraItems(m_values.includeL6);
    const auto interspaces = CSpineSetEditor::InterspaceItems(m_values.includeL6);
    ShowRows(kStartVertebra, Texts(vertebrae), PositionOf(vertebrae, m_vertebra));
    ShowRows(kStartInterspace, Texts(interspaces), PositionOf(interspaces, m_interspace));
    EnableControl(kStartVertebra, m_startKind == 0);
    EnableControl(kStartInterspace, m_startKind == 1);
}

void CPropSpine::ShowSizeKind() {
    // The list gets its own rows again, which moves the choice under the m_showing guard.
    ShowRows(kSizeKind, ListRows(kSizeKind), m_sizeKind);
    ShowNumber(kWidth, m_values.sizes[m_sizeKind * 2]);
    ShowNumber(kHeight, m_values.sizes[m_sizeKind * 2 + 1]);
}

void CPropSpine::ShowKeywords() {
    const SSpineLabelSet* set = m_editor.Shown();
    std::vector<std::string> words = set ? set->keywords : std::vector<std::string>{};
    ShowRows(kKeywords, words, words.empty() ? -1 : 0);
}

// Reads the choice in the keyword list, so ShowKeywords has to run first. The name box is open for
// a draft alone; the keyword controls are closed for the default set, in line with AddKeyword,
// which refuses it.
void CPropSpine::UpdateButtons() {
    const bool creating = m_editor.Creating();
    const bool first = m_editor.ShowsDefault();
    const bool any = m_editor.Shown() != nullptr;
    EnableControl(kDeleteSet, !creating && m_editor.Current() >= 0 && !first);
    EnableControl(kName, creating);
    EnableControl(kKeywords, any && !first);
    EnableControl(kKeywordText, any && !first);
    EnableControl(kAddKeyword, any && !first);
    EnableControl(kDeleteKeyword, any && !first && CurrentListChoice(kKeywords) >= 0);
}

void CPropSpine::ReadShared() {
    m_values.includeL6 = CurrentCheck(kIncludeL6) != 0;
    m_values.showLines = CurrentCheck(kShowLines) != 0;
    m_values.hideAuto = CurrentCheck(kHide) != 0;
    m_values.axial = CurrentCheck(kAxial) != 0;
    m_values.sagittal = CurrentCheck(kSagittal) != 0;
    m_values.coronal = CurrentCheck(kCoronal) != 0;
    m_values.applied = CurrentCheck(kApplied) != 0;
    for (int i = 0; i < 4; ++i) m_values.prefixes[i] = CurrentText(kTextIds[i]).substr(0, kMaxSpineTextLength);
    // The boxes belong to the kind in m_sizeKind, so it must not change before they are read. A
    // box without a number leaves the size as it was.
    for (int id : {kWidth, kHeight})
        if (const std::optional<double> value = CurrentNumber(id); value && std::isfinite(*value))
            m_values.sizes[m_sizeKind * 2 + (id == kHeight ? 1 : 0)] =
                static_cast<float>(std::clamp(*value, 0.0, static_cast<double>(kMaxSize)));
    m_startKind = CurrentListChoice(kStartKind) == 1 ? 1 : 0;
    const auto vertebrae = CSpineSetEditor::VertebraItems(m_values.includeL6);
    const auto interspaces = CSpineSetEditor::InterspaceItems(m_values.includeL6);
    if (const int row = CurrentListChoice(kStartVertebra); row >= 0 && row < static_cast<int>(vertebrae.size()))
        m_vertebra = vertebrae[static_cast<size_t>(row)].index;
    if (const int row = CurrentListChoice(kStartInterspace); row >= 0 && row < static_cast<int>(interspaces.size()))
        m_interspace = interspaces[static_cast<size_t>(row)].index;
}

void CPropSpine::StoreSet() {
    if (m_editor.Shown() == nullptr) return;
    ReadShared();
    if (m_editor.Creating()) {
        // Naming can list the draft or select an existing set, which is why Shown is asked again
        // below. With an empty box the draft stays unlisted.
        const std::string name = CurrentText(kName);
        if (!name.empty()) m_editor.NameNew(name);
    }
    if (SSpineLabelSet* set = m_editor.Shown()) {
        // Name, keywords, start and direction are the set's own.
        set->labelType = m_startKind;
        set->startIndex = m_startKind == 1 ? m_interspace : m_vertebra;
        set->reverse = CurrentCheck(kReverse) != 0;
    }
    m_editor.Share(m_values);
}

bool CPropSpine::StoreValues() {
    // Takes in what is still in the controls, a draft's name included. A draft left without a name
    // is not among Sets() and does not reach the record.
    StoreSet();
    Sheet()->Record().values.spineSets = m_editor.Sets();
    return true;
}

void CPropSpine::OnResetAll() {
    // Direction and start stay; the shared values go back for every set.
    ReadShared();
    m_values.includeL6 = m_values.showLines = m_values.hideAuto = m_values.applied = false;
    m_values.axial = m_values.sagittal = m_values.coronal = true;
    const SSpineLabelSet fresh;
    for (int i = 0; i < 4; ++i) m_values.prefixes[i] = fresh.prefixes[i];
    std::copy(std::begin(CSpineSetEditor::kResetSizes), std::end(CSpineSetEditor::kResetSizes), std::begin(m_values.sizes));
    // L6 is off now, so a start at 24 goes to 23, which the shorter lists still have.
    m_vertebra = CSpineSetEditor::VertebraAfterL6(m_vertebra, false);
    m_interspace = CSpineSetEditor::InterspaceAfterL6(m_interspace, false);
    m_sizeKind = CSpineSetEditor::SizeKindOf(m_startKind, m_vertebra, m_interspace);
    // The controls must show the new values before StoreSet, which reads them all back; in the
    // other order the old values would return.
    ShowShared();
    StoreSet();
}

void CPropSpine::OnCommand(int id) {
    switch (id) {
    case kNewSet:
        // Stored first, so the new set starts from the edits just made and LoadSet does not
        // overwrite them.
        StoreSet();
        if (SSpineLabelSet* set = m_editor.Shown()) {
            m_editor.BeginNew(*set);
        } else {
            SSpineLabelSet fresh;
            m_editor.BeginNew(fresh);
        }
        LoadSet();
        // FocusControl is given the sheet's id for the control, so the control base is added here,
        // unlike in the page's own calls.
        if (Sheet() && Sheet()->IsRunning()) Sheet()->FocusControl(ControlBase() + kName);
        break;
    case kDeleteSet:
        if (m_editor.Delete(m_editor.Current())) LoadSet();
        break;
    case kAddKeyword: {
        StoreSet();
        const std::string text = CurrentText(kKeywordText);
        // Without an `ask` service a conflict counts as a no.
        const auto useAnyway = [this](const std::string& owner) {
            return m_services.ask && m_services.ask("This keyword exists in " + owner + " keyword list\nUse it anyway?",
                                                    "Keyword conflict");
        };
        // A refused keyword stays in its box, where the reader can change it.
        if (m_editor.AddKeyword(text, useAnyway)) ShowText(kKeywordText, "");
        ShowKeywords();
        // AddKeyword appends, so after a success the last row is the new word.
        if (const SSpineLabelSet* set = m_editor.Shown(); set && !set->keywords.empty())
            ShowRows(kKeywords, set->keywords, static_cast<int>(set->keywords.size()) - 1);
        UpdateButtons();
        break;
    }
    case kDeleteKeyword: {
        const std::vector<std::string> rows = ListRows(kKeywords);
        const int row = CurrentListChoice(kKeywords);
        if (row >= 0 && row < static_cast<int>(rows.size())) m_editor.RemoveKeyword(rows[static_cast<size_t>(row)]);
        ShowKeywords();
        UpdateButtons();
        break;
    }
    default: break;
    }
}

void CPropSpine::ShowRows(int id, std::vector<std::string> rows, int choice) {
    // Showing a choice tells of it: not a choice of the reader.
    m_showing = true;
    ShowListRows(id, std::move(rows), choice);
    m_showing = false;
}

void CPropSpine::OnListChoice(int id) {
    // Filling a list through ShowRows can come back here; without this return LoadSet would be
    // interrupted by a StoreSet of half-filled controls.
    if (m_showing) return;
    if (id == kExamType) {
        // The chosen row is read after storing. That holds because NameNew appends at the end, so
        // the rows on screen still point at the same sets.
        StoreSet();
        m_editor.Select(CurrentListChoice(kExamType));
        LoadSet();
    } else if (id == kStartKind || id == kStartVertebra || id == kStartInterspace) {
        // Read before m_sizeKind changes, so that the two size boxes go to the kind they were
        // shown for.
        ReadShared();
        m_sizeKind = CSpineSetEditor::SizeKindOf(m_startKind, m_vertebra, m_interspace);
        EnableControl(kStartVertebra, m_startKind == 0);
        EnableControl(kStartInterspace, m_startKind == 1);
        ShowSizeKind();
    } else if (id == kSizeKind) {
        // The size boxes are not read here; OnNumberChanged keeps a changed number under the kind
        // shown at that time. No choice (-1) becomes kind 0.
        m_sizeKind = std::clamp(CurrentListChoice(kSizeKind), 0, 5);
        ShowSizeKind();
    } else if (id == kKeywords) {
        UpdateButtons();
    }
}

void CPropSpine::OnCheckClicked(int id) {
    // The other check boxes need no step of their own, since ReadShared picks up their state.
    if (id != kIncludeL6) return;
    ReadShared();
    // L5 becomes L6 (and back), the interspace above the sacrum follows.
    m_vertebra = CSpineSetEditor::VertebraAfterL6(m_vertebra, m_values.includeL6);
    m_interspace = CSpineSetEditor::InterspaceAfterL6(m_interspace, m_values.includeL6);
    ShowStarts();
}

void CPropSpine::OnNumberChanged(int id) {
    if (id != kWidth && id != kHeight) return;
    const std::optional<double> value = CurrentNumber(id);
    if (!value || !std::isfinite(*value)) return;
    // For kind 3 the width goes to position 6 and the height to 3 * 2 + 1 = 7.
    m_values.sizes[m_sizeKind * 2 + (id == kHeight ? 1 : 0)] =
        static_cast<float>(std::clamp(*value, 0.0, static_cast<double>(kMaxSize)));
}

void CPropSpine::OnEditFocusLost(int id) {
    // The new set's name is taken when the reader leaves its box.
    if (id == kName && m_editor.Creating() && !CurrentText(kName).empty()) {
        // Once the name is taken, LoadSet brings the new set into the exam list, shows its
        // keywords and closes the name box.
        StoreSet();
        LoadSet();
    }
}
