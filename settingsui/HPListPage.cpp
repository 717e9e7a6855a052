/*
 * Runs the settings page that lists the manager's layouts and lets the user delete, edit, hide or
 * show them. The names in m_names run parallel to the list rows, and a row is turned into a layout
 * by looking its name up in the manager, whose positions may differ. A button press changes the
 * manager, then the rows are rebuilt, the buttons set again and the change reported. Layouts from
 * the defaults can only be hidden or shown, while user-defined ones can only be edited or deleted.
 */
#include "settingsui/HPListPage.h"

#include <algorithm>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/shell/AppServices.h"
#include "hanging/HPManager.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/TextCase.h"

namespace {

constexpr int kAllModality = 1582, kHiddenDefault = 1579, kDefault = 1580, kUserDefined = 1581;
// "%s is an existing name." without the question that follows it.
constexpr int kExistingName = 40337;

std::string Text(int id) { return std::string(LoadStringText(id)); }

}  // namespace

CHPManagerSettingsPage::CHPManagerSettingsPage(CHPManager& manager, SServices services)
    : m_manager(manager), m_services(std::move(services)) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const SLayoutEntry& entry : m_manager.Entries()) lines.emplace_back(FormatLayoutLine(entry), entry.name);
    // The key is the whole line, which starts with the name. Sorting happens only here, so later
    // edits do not move a row.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return CompareNoCase(a.first, b.first) < 0; });
    for (const auto& line : lines) m_names.push_back(line.second);
    ShowRows(-1);
    m_selectionWatch.SetSource(&m_rows.Selection());
    // Nothing works before a line is chosen.
    SetButtons(false, false, false, false);
}

CHPManagerSettingsPage::~CHPManagerSettingsPage() {
    // The watch is detached first, so that emptying the rows does not reach a page that is being
    // destroyed.
    m_selectionWatch.SetSource(nullptr);
    m_rows.RemoveAll(false);
    m_manager.RefreshList();
}

std::string CHPManagerSettingsPage::FormatLayoutLine(const SLayoutEntry& entry) {
    std::string modalities;
    // The codes "CT" and "MR" give "CT, MR"; a layout without codes shows the text for all
    // modalities. Tabs separate the three columns.
    for (const std::string& code : entry.modalities) modalities += (modalities.empty() ? "" : ", ") + code;
    if (modalities.empty()) modalities = Text(kAllModality);
    // The hidden flag counts only for layouts from the defaults.
    const int kind = !entry.fromDefaults ? kUserDefined : entry.hidden ? kHiddenDefault : kDefault;
    return entry.name + "\t" + modalities + "\t" + Text(kind);
}

std::vector<std::string> CHPManagerSettingsPage::Lines() {
    std::vector<std::string> out;
    for (const IListData* row : m_rows.Items()) out.push_back(row->GetName());
    return out;
}

int CHPManagerSettingsPage::ChosenLine() const {
    const STQListItemPtr& at = m_rows.SelectionRef();
    const auto* row = at.IsValid() ? dynamic_cast<const SConstListDataWData*>(at.Item()) : nullptr;
    // The row's data is the index ShowRows gave it, which is also its index in m_names; -1 means
    // that no line is chosen.
    return row ? static_cast<int>(row->m_data) : -1;
}

void CHPManagerSettingsPage::ChooseLine(int line) {
    STQListItemPtr at(&m_rows, STQListItemPtr::At::First);
    // A line past the end makes the iterator invalid, and -1 is rejected below; either way nothing
    // is selected.
    for (int i = 0; i < line && at.IsValid(); ++i) at.MoveNext(false);
    if (line >= 0 && at.IsValid()) m_rows.Select(at);
}

void CHPManagerSettingsPage::ShowRows(int chosen) {
    // Rebuilding touches the selection, and OnInputDataChanged must not take that for a choice by
    // the user. Callers therefore set the buttons themselves afterwards.
    m_showing = true;
    m_rows.ChangeCounter().SetHold(true);
    m_rows.Selection().SetHold(true);
    m_rows.RemoveAll(false);
    for (size_t i = 0; i < m_names.size(); ++i) {
        const std::optional<size_t> at = m_manager.Find(m_names[i]);
        // A layout no longer in the manager keeps its row, showing the bare name, so that rows and
        // m_names stay in step.
        m_rows.AddItem(new SConstListDataWData(at ? FormatLayoutLine(m_manager.Entries()[*at]) : m_names[i], i));
    }
    ChooseLine(chosen);
    m_rows.NotifyValueHolders(true);
    m_rows.NotifyChanged();
    m_showing = false;
}

// The pointer leads into the manager's list and should not be used after that list changes. The
// optional position is the index in the manager, not the row.
const SLayoutEntry* CHPManagerSettingsPage::Chosen(size_t* position) const {
    const int row = ChosenLine();
    if (row < 0 || row >= static_cast<int>(m_names.size())) return nullptr;
    const std::optional<size_t> at = m_manager.Find(m_names[static_cast<size_t>(row)]);
    if (!at) return nullptr;
    if (position) *position = *at;
    return &m_manager.Entries()[*at];
}

void CHPManagerSettingsPage::SetButtons(bool deleteOn, bool editOn, bool hideOn, bool showOn) {
    const std::array<bool, 4> next{deleteOn, editOn, hideOn, showOn};
    // Listeners hear only of real changes, not of each selection.
    if (next == m_enabled) return;
    m_enabled = next;
    if (buttonsChanged) buttonsChanged();
}

void CHPManagerSettingsPage::UpdateButtons() {
    const SLayoutEntry* entry = Chosen();
    if (!entry) {
        // A line whose layout has gone: no button acts on it.
        if (ChosenLine() >= 0) SetButtons(false, false, false, false);
        // With no line chosen the buttons stay as they are, which is why DeleteLayout switches
        // them off itself.
        return;
    }
    if (!entry->fromDefaults)
        SetButtons(true, true, false, false);
    else
        SetButtons(false, false, !entry->hidden, entry->hidden);
}

void CHPManagerSettingsPage::OnInputDataChanged(uint32_t id) {
    if (id == static_cast<uint32_t>(m_rows.SelectionId()) && !m_showing) UpdateButtons();
}

void CHPManagerSettingsPage::Press(EButton button) {
    // A press on a disabled button is ignored. The handlers check the layout again, since it may
    // have changed since the buttons were set.
    if (!m_enabled[button]) return;
    switch (button) {
        case kDeleteButton: DeleteLayout(); break;
        case kEditButton: EditLayout(); break;
        case kHideButton: SetHidden(true); break;
        case kShowButton: SetHidden(false); break;
    }
}

void CHPManagerSettingsPage::DeleteLayout() {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || entry->fromDefaults) return;
    // Read before the rows are rebuilt, which clears the selection. The row indexes m_names, while
    // position indexes the manager.
    const int row = ChosenLine();
    m_manager.RemoveLayout(position);
    m_names.erase(m_names.begin() + row);
    ShowRows(-1);
    // No line is chosen after a deletion.
    SetButtons(false, false, false, false);
    Changed();
}

void CHPManagerSettingsPage::SetHidden(bool hidden) {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || !entry->fromDefaults || entry->hidden == hidden) return;
    m_manager.SetHidden(position, hidden);
    // The argument is evaluated before ShowRows empties the list, so the same line is chosen
    // again.
    ShowRows(ChosenLine());
    UpdateButtons();
    Changed();
}

void CHPManagerSettingsPage::EditLayout() {
    size_t position = 0;
    const SLayoutEntry* entry = Chosen(&position);
    if (!entry || entry->fromDefaults || !m_services.box || !m_services.runModal) return;
    const int row = ChosenLine();
    // Copied, because the edit below can change the entry and the old name is needed to report the
    // rename.
    const std::string before = entry->name;
    std::vector<int> ids;
    // Codes that the modality table does not know have id 0 and are left out of the editor's
    // preset.
    for (const std::string& code : entry->modalities)
        if (const int id = FindModalityId(code); id != 0) ids.push_back(id);
    HWND over = m_services.window ? m_services.window() : m_services.owner;
    CHPCreatorWnd editor(*m_services.box, m_services.metrics, over);
    editor.Preset(before, ids);
    if (m_services.runModal(editor) == 1) {
        if (m_manager.EditLayout(position, editor.ChosenName(), editor.ChosenModalityCodes())) {
            // The row finds its layout by name, so the stored name must follow the rename before
            // ShowRows runs.
            m_names[static_cast<size_t>(row)] = editor.ChosenName();
            if (m_services.renamed && editor.ChosenName() != before) m_services.renamed(before, editor.ChosenName());
            Changed();
        } else {
            // Another layout has that name: the layout keeps its own.
            std::string text = Text(kExistingName);
            // Only the first line of the message is kept, and the rejected name then takes the
            // place of "%s".
            if (const size_t cut = text.find('\n'); cut != std::string::npos) text.resize(cut);
            if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, editor.ChosenName());
            m_services.box->Show(text, Text(1542), IMessageBox::kOk, IMessageBox::kWarning);
        }
    }
    // The settings window comes back to the front.
    if (over && IsWindow(over)) SetActiveWindow(over);
    // The line is built again, also after Cancel; it keeps its place.
    ShowRows(row);
    UpdateButtons();
}
