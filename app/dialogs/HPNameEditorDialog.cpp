/*
 * Keeps two lists of modality ids, the chosen and the addable, and moves ids between them as the
 * user picks and removes rows. The position in each vector is the row in its list control, so
 * every move ends in ShowLists to bring the controls back in step. Id 0 stands for all modalities
 * and takes the place of an empty choice. OnOK stores the name only once it has passed the check.
 */
#include "app/dialogs/HPNameEditorDialog.h"

#include <algorithm>

#include "app/shell/AppServices.h"
#include "hanging/HPManager.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"
#include "settings/TextCase.h"

namespace {

constexpr int kInvalidName = 1592, kErrorCaption = 40083;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// Orders ids by the text the user sees, ignoring case; ids with equal texts keep their relative
// order.
void SortByText(std::vector<int>& ids) {
    std::stable_sort(ids.begin(), ids.end(),
                     [](int a, int b) { return CompareNoCase(ModalityRowText(a), ModalityRowText(b)) < 0; });
}

std::vector<std::string> Rows(const std::vector<int>& ids) {
    std::vector<std::string> rows;
    for (int id : ids) rows.push_back(ModalityRowText(id));
    return rows;
}

}  // namespace

CHPNameEditorDialog::CHPNameEditorDialog(IMessageBox& box, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_box(box) {}

// Ids move from the addable list to the chosen one, so a repeated or unknown id is no longer found
// there and is skipped: {3, 3} gives one row for 3.
void CHPNameEditorDialog::Preset(const std::string& name, const std::vector<int>& modalities) {
    m_name = name;
    m_addable.clear();
    for (int id = 1; id < kModalityCount; ++id) m_addable.push_back(id);
    m_chosen.clear();
    for (int id : modalities) {
        if (id == 0) {
            if (std::find(m_chosen.begin(), m_chosen.end(), 0) == m_chosen.end()) m_chosen.push_back(0);
            continue;
        }
        auto it = std::find(m_addable.begin(), m_addable.end(), id);
        if (it == m_addable.end()) continue;
        m_addable.erase(it);
        m_chosen.push_back(id);
    }
    if (m_chosen.empty()) m_chosen.push_back(0);
    SortByText(m_chosen);
    SortByText(m_addable);
}

std::vector<std::string> CHPNameEditorDialog::ChosenModalityCodes() const {
    std::vector<std::string> codes;
    for (int id : m_chosen)
        if (id > 0 && id < kModalityCount) codes.emplace_back(ModalityName(id));
    return codes;
}

// Refilling may itself report a list choice; m_showing makes OnListChoice ignore it.
void CHPNameEditorDialog::ShowLists(int chosenRow) {
    m_showing = true;
    ShowListRows(kChosen, Rows(m_chosen), chosenRow);
    ShowListRows(kAdd, Rows(m_addable), -1);
    m_showing = false;
}

void CHPNameEditorDialog::OnInitDialog() {
    // Preset never leaves m_chosen empty, so two empty lists mean it has not run.
    if (m_addable.empty() && m_chosen.empty()) Preset(m_name, {});
    ShowText(kName, m_name);
    SetForbiddenCharacters(kName, std::string(CHPManager::kRefusedNameCharacters));
    ShowLists(-1);
    FocusControl(kName);
}

// The first pick replaces the "all" row: {0} plus 5 gives {5}, then plus 2 gives {5, 2}. Id 0 is
// never addable and is ignored here.
void CHPNameEditorDialog::AddModality(int id) {
    auto it = std::find(m_addable.begin(), m_addable.end(), id);
    if (it == m_addable.end()) return;
    m_addable.erase(it);
    if (m_chosen.size() == 1 && m_chosen.front() == 0) m_chosen.clear();
    m_chosen.push_back(id);  // at the end, not re-sorted
    ShowLists(-1);
}

void CHPNameEditorDialog::RemoveSelectedModality() {
    const int row = CurrentListChoice(kChosen);
    if (row < 0 || row >= static_cast<int>(m_chosen.size()) || m_chosen[static_cast<size_t>(row)] == 0) return;
    // Copied before the erase, after which the row index means another id.
    m_addable.push_back(m_chosen[static_cast<size_t>(row)]);
    m_chosen.erase(m_chosen.begin() + row);
    if (m_chosen.empty()) m_chosen.push_back(0);
    SortByText(m_addable);
    ShowLists(-1);
}

// Takes ids from the front until the list is empty or id 0 leads it.
void CHPNameEditorDialog::RemoveAllModalities() {
    while (!m_chosen.empty() && m_chosen.front() != 0) {
        m_addable.push_back(m_chosen.front());
        m_chosen.erase(m_chosen.begin());
    }
    if (m_chosen.empty()) m_chosen.push_back(0);
    SortByText(m_addable);
    ShowLists(-1);
}

void CHPNameEditorDialog::OnListChoice(int id) {
    if (m_showing || id != kAdd) return;
    const int row = CurrentListChoice(kAdd);
    if (row >= 0 && row < static_cast<int>(m_addable.size())) AddModality(m_addable[static_cast<size_t>(row)]);
}

void CHPNameEditorDialog::OnCommand(int id) {
    if (id == kRemove) RemoveSelectedModality();
    else if (id == kRemoveAll) RemoveAllModalities();
}

bool CHPNameEditorDialog::OnOK() {
    const std::string name = CurrentText(kName);
    if (!CHPManager::IsValidName(name)) {
        m_box.Show(Text(kInvalidName), Text(kErrorCaption), IMessageBox::kOk, IMessageBox::kStop);
        FocusControl(kName);
        return false;
    }
    m_name = name;
    return true;
}
