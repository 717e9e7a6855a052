/*
 * Edits the layout settings of one entry at a time, a modality or Default (entry 0), on copies of
 * the record's tables. LoadModality turns an entry into working members and follow flags,
 * ShowValues shows them, ReadControls takes typed numbers and the layout row back, and Commit
 * writes the members into the tables; a change of entry runs ReadControls, Commit, LoadModality
 * and ShowValues in that order. Some handlers, such as those of the three-state lists, write the
 * tables at once. The record itself changes only in StoreValues.
 */
#include "settingsui/PropLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/shell/CustomizableData.h"
#include "settings/ModalityTable.h"
#include "settings/TextHelpers.h"

namespace {

// The three-state choices: off, on, and (a modality) as Default.
const std::vector<std::string> kThreeRows = {"Off", "On", "As Default"};
const std::vector<std::string> kTwoRows = {"Off", "On"};
const std::vector<std::string> kLayoutRows = {"1 up",  "2 up H", "2 up V", "3 up H",  "3 up V",
                                              "4 up",  "6 up",   "9 up",   "12 up",   "Custom:",
                                              "Tile across monitors"};

std::string Trimmed(const std::string& text) {
    // The cast matters: std::isspace is undefined for a negative char, which a byte of UTF-8 text
    // can be.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// A template name as the list holds it: trimmed, with a blank before it
// unless it starts with one of the marks of special layouts.
std::string AsItem(const std::string& name) {
    std::string item = Trimmed(name);
    // "Chest" becomes " Chest" while "~Chest" stays as it is. An empty name stays empty;
    // TemplateItems drops it and TemplateItem reads it as no template.
    if (!item.empty() && item[0] != '~' && item[0] != '*' && item[0] != '#') item.insert(0, 1, ' ');
    return item;
}

// Folds case byte by byte. The length test comes first because std::equal reads as many characters
// from b as a has.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// For a modality these two are inverses over -1, 0 and 1. For Default a -1 shows as off, and a
// list without a choice is stored as 0.
int TriRow(int32_t value, bool isDefault) { return !isDefault && value == -1 ? 2 : value == 1 ? 1 : 0; }
int32_t TriValue(int row, bool isDefault) { return row == 2 && !isDefault ? -1 : row == 1 ? 1 : 0; }

}  // namespace

// Runs parallel to kLayoutRows: row 5, "4 up", is code 7. Codes 2 and 11 have no row, so LayoutRow
// gives -1 for them.
const std::array<int, 11> CPropLayout::kLayoutCodes = {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13};

int CPropLayout::LayoutRow(int code) {
    const auto at = std::find(kLayoutCodes.begin(), kLayoutCodes.end(), code);
    return at == kLayoutCodes.end() ? -1 : static_cast<int>(at - kLayoutCodes.begin());
}

CPropLayout::CPropLayout(SServices services) : CPropPage(kBit, kTemplateId, "Layout"), m_services(std::move(services)) {}

std::vector<std::string> CPropLayout::TemplateItems(const std::vector<std::string>& names) {
    std::vector<std::string> items;
    for (const std::string& name : names)
        if (std::string item = AsItem(name); !item.empty()) items.push_back(std::move(item));
    // The leading blank sorts before '#', '*' and '~', so ordinary names come ahead of the marked
    // ones. The empty item put in front afterwards makes row 0 mean no template.
    std::sort(items.begin(), items.end());
    items.insert(items.begin(), std::string());
    return items;
}

// 0 stands both for no name and for a name the list lacks; the search starts at 1 because item 0
// is the empty one.
int CPropLayout::TemplateItem(const std::vector<std::string>& items, const std::string& text) {
    const std::string wanted = AsItem(text);
    if (wanted.empty()) return 0;
    for (size_t i = 1; i < items.size(); ++i)
        if (SameText(items[i], wanted)) return static_cast<int>(i);
    return 0;
}

void CPropLayout::OnAdded() {
    std::vector<std::string> names;
    for (int m = 0; m < kModalities; ++m) names.emplace_back(ModalityName(m));
    SetListItems(kModality, std::move(names));
    SetListItems(kLayout, kLayoutRows);
    SetListItems(kNavigation, {"On", "Off", "Auto"});
}

void CPropLayout::FillTemplates() {
    // m_items must match the rows shown, since OnListChoice uses the row as an index into it. Row
    // 0 is only a start: UpdateTemplate then selects the entry's template.
    m_items = TemplateItems(m_services.layoutNames ? m_services.layoutNames() : std::vector<std::string>{});
    m_changing = true;
    ShowListRows(kTemplate, m_items, 0);
    m_changing = false;
}

void CPropLayout::OnInitPage() {
    SCustomizeCopy& block = Sheet()->Record().values;
    m_entry = std::clamp(Sheet()->Options().currentModality, 0, kModalities - 1);
    m_layoutCode = block.layoutCode;
    m_autoLoad = block.autoLoadLocalizers != 0;
    for (int m = 0; m < kModalities; ++m) {
        const size_t k = static_cast<size_t>(m);
        m_grid[k] = block.viewer.Value(kVkGridMode, m);
        m_split[k] = std::clamp(block.viewer.Value(kVkSplitLength, m), 0, 12);
        m_figure[k] = block.viewer.Value(kVkFigureSize, m);
        // -1 means following Default and is kept for a modality. Default cannot follow, so a -1
        // there is clamped to 16.
        if (m == 0 || m_figure[k] != -1) m_figure[k] = std::clamp(m_figure[k], 16, 1024);
        m_biRads[k] = block.viewer.Value(kVkEnableBiRads, m);
        m_find[k] = block.viewer.Value(kVkAutoFindLocalizers, m);
        m_splitSeries[k] = block.viewer.Value(kVkAutoSplitGroups, m);
        // A name that does not convert becomes "-", no template, for Default and "*", following
        // Default, for a modality.
        if (!WideToUtf8(block.viewer.TemplateName(m), m_templates[k])) m_templates[k] = m == 0 ? "-" : "*";
    }
    LoadModality(m_entry);
    m_start = m_entry;
    m_changing = true;
    ChooseListRow(kModality, m_entry);
    m_changing = false;
    ShowCheck(kAutoLoad, m_autoLoad ? 1 : 0);
    m_learningAtStart = block.hpLearning == 1;
    // The box is set before ShowValues because UpdateTemplate reads it back to decide what is
    // enabled.
    ShowCheck(kLearning, m_learningAtStart ? 1 : 0);
    FillTemplates();
    // Nothing in the viewer acts on these.
    for (int id : {kSortSeries, kApplyRules, kDefaultNavigation, kNavigation, kColumns, kRows}) EnableControl(id, false);
    ShowValues();
}

void CPropLayout::SetLayoutFollowsDefault(bool follows) {
    m_layoutFollows = follows;
    // A code without a row gives -1, and Commit then keeps the entry's stored code.
    m_row = LayoutRow(m_grid[follows ? 0 : E()]);
}

void CPropLayout::SetTemplateFollowsDefault(bool follows) {
    m_templateFollows = follows;
    const std::string& text = m_templates[follows ? 0 : E()];
    // The first character is a mark: '+' for the layout manager on, '-' for off, "*" alone for
    // following Default. "+Chest" gives the text "Chest" with the manager on; a mark alone means
    // no template, where the manager counts as on.
    if (text.size() <= 1) {
        m_templateText.clear();
        m_manager = true;
    } else {
        m_templateText = text.substr(1);
        m_manager = text[0] == '+';
    }
}

void CPropLayout::LoadModality(int entry) {
    m_entry = std::clamp(entry, 0, kModalities - 1);
    const size_t e = E();
    m_splitLength = m_split[e];
    if (!OnDefault()) {
        // The tables mark following differently: 0 in the grid, -1 in the figure size and report
        // tables, "*" in the templates. The split length has no such mark, so a modality always
        // carries its own number.
        SetLayoutFollowsDefault(m_grid[e] == 0);
        m_sizeFollows = m_figure[e] == -1;
        m_size = m_sizeFollows ? m_figure[0] : m_figure[e];
        SetTemplateFollowsDefault(m_templates[e] == "*");
        m_biRadsFollows = m_biRads[e] == -1;
        m_biRadsShown = (m_biRadsFollows ? m_biRads[0] : m_biRads[e]) != 0;
    } else {
        m_sizeFollows = m_biRadsFollows = false;
        SetLayoutFollowsDefault(false);
        m_size = m_figure[0];
        SetTemplateFollowsDefault(false);
        m_biRadsShown = m_biRads[0] != 0;
    }
}

void CPropLayout::ReadControls() {
    if (const auto v = CurrentNumber(kSplitLength); v && std::isfinite(*v))
        m_splitLength = std::clamp(static_cast<int32_t>(std::lround(*v)), 0, 12);
    // While the size follows Default the field shows Default's number, which must not become the
    // modality's own; the layout row below is held back for the same reason.
    if (const auto v = CurrentNumber(kSize); v && std::isfinite(*v) && !m_sizeFollows)
        m_size = std::clamp(static_cast<int32_t>(std::lround(*v)), 16, 1024);
    if (!m_layoutFollows || OnDefault()) {
        const int row = CurrentListChoice(kLayout);
        if (row >= 0 && row < static_cast<int>(kLayoutCodes.size())) m_row = row;
    }
}

// Turns the working members back into table entries, writing the follow mark where a flag is set.
// With withBiRads false the report entry stays as the record or the box clicks left it; with true
// it is reduced to -1, 0 or 1.
void CPropLayout::Commit(bool withBiRads) {
    const size_t e = E();
    const bool follows = !OnDefault();
    m_split[e] = m_splitLength;
    m_figure[e] = follows && m_sizeFollows ? -1 : m_size;
    m_templates[e] = follows && m_templateFollows ? std::string("*") : (m_manager ? "+" : "-") + m_templateText;
    if (follows && m_layoutFollows) m_grid[e] = 0;
    else if (m_row >= 0) m_grid[e] = kLayoutCodes[static_cast<size_t>(m_row)];
    if (withBiRads) m_biRads[e] = follows && m_biRadsFollows ? -1 : (m_biRadsShown ? 1 : 0);
}

void CPropLayout::ChooseLayoutCode(int row) {
    if (row < 0 || row >= static_cast<int>(kLayoutCodes.size())) return;
    // The code in use belongs to the entry the sheet started on. It changes when that entry is
    // edited, or when Default is edited while that entry holds 0 and so follows it; a choice for
    // another modality changes only its own table entry.
    if (m_entry == m_start || (OnDefault() && m_grid[static_cast<size_t>(m_start)] == 0))
        m_layoutCode = kLayoutCodes[static_cast<size_t>(row)];
}

void CPropLayout::ShowValues() {
    ShowNumber(kSplitLength, m_splitLength);
    UpdateTriStates();
    UpdateFigureSize();
    // This also refreshes the image layout, whose controls depend on whether a template is chosen.
    UpdateTemplate();
    UpdateReportPanel();
}

void CPropLayout::UpdateReportPanel() {
    ShowCheck(kDefaultReport, !OnDefault() && m_biRadsFollows ? 1 : 0);
    EnableControl(kDefaultReport, !OnDefault());
    ShowCheck(kBiRads, m_biRadsShown ? 1 : 0);
    EnableControl(kBiRads, OnDefault() || !m_biRadsFollows);
}

void CPropLayout::UpdateTriStates() {
    m_changing = true;
    const std::vector<std::string>& rows = OnDefault() ? kTwoRows : kThreeRows;
    ShowListRows(kFindLocalizers, rows, TriRow(m_find[E()], OnDefault()));
    ShowListRows(kSplitSeries, rows, TriRow(m_splitSeries[E()], OnDefault()));
    m_changing = false;
}

void CPropLayout::UpdateFigureSize() {
    ShowCheck(kDefaultSize, !OnDefault() && m_sizeFollows ? 1 : 0);
    EnableControl(kDefaultSize, !OnDefault());
    ShowNumber(kSize, m_size);
    EnableControl(kSize, !m_sizeFollows);
}

void CPropLayout::UpdateTemplate() {
    m_learningOff = CurrentCheck(kLearning) == 0;
    ShowCheck(kDefaultTemplate, m_templateFollows && !OnDefault() ? 1 : 0);
    const int item = TemplateItem(m_items, m_templateText);
    m_changing = true;
    ChooseListRow(kTemplate, item);
    m_changing = false;
    m_noTemplate = item == 0;
    // Without a template the manager is forced on and its box greyed. m_templateText is kept, so
    // Commit still writes a name that the list lacks.
    if (m_noTemplate) m_manager = true;
    ShowCheck(kLayoutManager, m_manager ? 1 : 0);
    EnableControl(kDefaultTemplate, m_learningOff && !OnDefault());
    EnableControl(kTemplate, m_learningOff && !m_templateFollows);
    EnableControl(kLayoutManager, m_learningOff && !m_templateFollows && !m_noTemplate);
    UpdateImageLayout();
}

void CPropLayout::UpdateImageLayout() {
    ShowCheck(kDefaultLayout, !OnDefault() && m_layoutFollows ? 1 : 0);
    // The image layout can be edited only without a template and with learning off, so
    // m_noTemplate and m_learningOff must be current before this runs.
    EnableControl(kDefaultLayout, !OnDefault() && m_noTemplate && m_learningOff);
    EnableControl(kLayout, !m_layoutFollows && m_noTemplate && m_learningOff);
    // The code shown: the entry's own, or Default's when it follows; the
    // code in use stands for the entry the sheet started on.
    const int used = m_layoutFollows || m_grid[E()] == 0 ? 0 : m_entry;
    // If the sheet started on CT and CT has its own layout, CT shows m_layoutCode, while another
    // modality with its own layout shows its table entry.
    const int code = used == m_start ? m_layoutCode : m_grid[static_cast<size_t>(used)];
    m_changing = true;
    ChooseListRow(kLayout, LayoutRow(code));
    m_changing = false;
}

void CPropLayout::OnListChoice(int id) {
    if (m_changing) return;
    const size_t e = E();
    switch (id) {
    case kModality: {
        const int row = CurrentListChoice(kModality);
        if (row < 0 || row >= kModalities || row == m_entry) return;
        // Typed values are taken before Commit, and Commit runs before LoadModality moves m_entry;
        // otherwise the old entry's edits would be lost or land in the new one.
        ReadControls();
        Commit(true);
        LoadModality(row);
        ShowValues();
        return;
    }
    // Commit does not cover these two tables, so the choice is written here at once.
    case kFindLocalizers:
    case kSplitSeries:
        (id == kFindLocalizers ? m_find : m_splitSeries)[e] = TriValue(CurrentListChoice(id), OnDefault());
        return;
    case kLayout: {
        const int row = CurrentListChoice(kLayout);
        if (row >= 0) m_row = row;
        ChooseLayoutCode(row);
        return;
    }
    case kTemplate: {
        // A list without a choice counts as item 0, no template.
        const int item = std::max(CurrentListChoice(kTemplate), 0);
        const bool none = item == 0;
        if (none != m_noTemplate) {
            m_noTemplate = none;
            UpdateImageLayout();
        }
        if (m_noTemplate) m_manager = true;
        ShowCheck(kLayoutManager, m_manager ? 1 : 0);
        EnableControl(kLayoutManager, m_learningOff && !m_templateFollows && !m_noTemplate);
        // The blank that AsItem put in front is removed again, " Chest" becoming "Chest"; Commit
        // later puts the mark there.
        m_templateText = item < static_cast<int>(m_items.size()) ? Trimmed(m_items[static_cast<size_t>(item)]) : "";
        return;
    }
    default: return;
    }
}

void CPropLayout::OnCheckClicked(int id) {
    const size_t e = E();
    switch (id) {
    case kDefaultReport:
        // Clearing the box starts from Default's value; ticking it writes -1 and drops the
        // modality's own. The flag is flipped here, not read from the box.
        m_biRads[e] = m_biRadsFollows ? m_biRads[0] : -1;
        m_biRadsFollows = !m_biRadsFollows;
        m_biRadsShown = (m_biRadsFollows ? m_biRads[0] : m_biRads[e]) != 0;
        UpdateReportPanel();
        return;
    case kBiRads:
        m_biRadsShown = !m_biRadsShown;
        ShowCheck(kBiRads, m_biRadsShown ? 1 : 0);
        m_biRads[e] = m_biRadsShown ? 1 : 0;
        return;
    case kDefaultLayout:
        // When the box is cleared, Default's code is copied before the flag changes, because
        // SetLayoutFollowsDefault reads the entry at once. When it is ticked, the 0 is written
        // only by Commit.
        if (m_layoutFollows) m_grid[e] = m_grid[0];
        SetLayoutFollowsDefault(!m_layoutFollows);
        UpdateImageLayout();
        ChooseLayoutCode(m_row);
        return;
    case kDefaultSize:
        ReadControls();
        if (m_sizeFollows) m_figure[e] = m_figure[0];
        m_sizeFollows = !m_sizeFollows;
        m_size = m_sizeFollows ? m_figure[0] : m_figure[e];
        UpdateFigureSize();
        return;
    case kDefaultTemplate:
        // Without this copy the entry would still be "*" and would load as no template instead of
        // starting from Default's.
        if (m_templateFollows) m_templates[e] = m_templates[0];
        SetTemplateFollowsDefault(!m_templateFollows);
        UpdateTemplate();
        return;
    case kLayoutManager: m_manager = CurrentCheck(kLayoutManager) != 0; return;
    case kLearning: UpdateTemplate(); return;
    default: return;
    }
}

void CPropLayout::OnCommand(int id) {
    // The question deletes what it is answered, whether the sheet ends with OK or not.
    if (id == kResetRules && m_services.resetRules) m_services.resetRules(m_entry);
}

void CPropLayout::OnNumberChanged(int id) { OnEditFocusLost(id); }

void CPropLayout::OnEditFocusLost(int id) {
    const auto typed = CurrentNumber(id);
    if (!typed || !std::isfinite(*typed)) return;
    const int32_t v = static_cast<int32_t>(std::lround(*typed));
    if (id == kSplitLength) {
        // Member and table are set together, because a later Commit writes the member and would
        // otherwise bring the old number back.
        m_splitLength = m_split[E()] = std::clamp(v, 0, 12);
    } else if (id == kSize && !m_sizeFollows) {
        m_size = m_figure[E()] = std::clamp(v, 16, 1024);
    }
}

bool CPropLayout::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    ReadControls();
    m_autoLoad = CurrentCheck(kAutoLoad) != 0;
    // The learning changes only when the box did: "apply only" (2) shows
    // unchecked and would otherwise become off.
    const bool learning = CurrentCheck(kLearning) != 0;
    if (learning != m_learningAtStart) {
        block.hpLearning = learning ? 1 : 0;
        block.hpLearningChanged = true;
    }
    // Only the shown entry is still pending here; the others were committed when they were left.
    Commit(false);
    for (int m = 0; m < kModalities; ++m) {
        const size_t k = static_cast<size_t>(m);
        block.viewer.Value(kVkGridMode, m) = m_grid[k];
        block.viewer.Value(kVkSplitLength, m) = m_split[k];
        block.viewer.Value(kVkFigureSize, m) = m_figure[k];
        block.viewer.Value(kVkEnableBiRads, m) = m_biRads[k];
        block.viewer.Value(kVkAutoFindLocalizers, m) = m_find[k];
        block.viewer.Value(kVkAutoSplitGroups, m) = m_splitSeries[k];
        std::u16string wide;
        // A text that does not convert leaves the record's name as it was.
        if (Utf8ToWide(m_templates[k], wide)) block.viewer.TemplateName(m) = wide;
    }
    block.layoutCode = m_layoutCode;
    block.autoLoadLocalizers = m_autoLoad ? 1 : 0;
    return true;
}

void CPropLayout::OnResetAll() {
    m_autoLoad = true;
    ShowCheck(kAutoLoad, 1);
    // Only the box changes: m_learningAtStart keeps the opening state, so StoreValues records a
    // change if learning was not on when the page opened.
    ShowCheck(kLearning, 1);
    m_entry = std::clamp(Sheet()->Options().currentModality, 0, kModalities - 1);
    m_layoutCode = 1;
    // The fills make the entries follow Default, except for the split length; entry 0 then gets
    // real values, because the others resolve to it.
    m_grid.fill(0);
    m_find.fill(-1);
    m_splitSeries.fill(-1);
    m_figure.fill(-1);
    m_biRads.fill(-1);
    m_split.fill(0);
    m_templates.fill("*");
    m_grid[0] = 1;
    m_find[0] = 1;
    m_splitSeries[0] = 0;
    m_figure[0] = 256;
    m_biRads[0] = 0;
    m_templates[0] = "-";
    for (int m = 1; m < kModalities; ++m) {
        // Only the first two letters count, so longer names that begin with one of these codes
        // match as well.
        const std::string code = std::string(ModalityName(m)).substr(0, 2);
        if (code == "MG") m_biRads[static_cast<size_t>(m)] = 1;
        if (code == "CR" || code == "DR" || code == "DX" || code == "XA") m_split[static_cast<size_t>(m)] = 8;
    }
    // The working members are reloaded from the reset tables; otherwise the next Commit would
    // write the old values back.
    LoadModality(m_entry);
    m_changing = true;
    ChooseListRow(kModality, m_entry);
    m_changing = false;
    // The template list is rebuilt before ShowValues, which looks the entry's template up in it.
    FillTemplates();
    ShowValues();
}
