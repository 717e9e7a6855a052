/*
 * Lets the user name an entry and pick modalities for it by moving them between a list of addable
 * and a list of chosen ones. The choice object holds both lists; each change goes to it first, and
 * ShowLists then fills both controls again from it. Preset may supply the name and modalities
 * before the window is initialised. The name is taken over only when OnOK finds it valid.
 */
#include "app/dialogs/HPCreatorWnd.h"

#include "app/shell/AppServices.h"
#include "hanging/HPManager.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"

namespace {

constexpr int kInvalidName = 1592, kErrorCaption = 40083;

std::string Text(int id) { return std::string(LoadStringText(id)); }

}  // namespace

CHPCreatorWnd::CHPCreatorWnd(IMessageBox& box, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_box(box) {}

void CHPCreatorWnd::Preset(const std::string& name, const std::vector<int>& modalities) {
    m_name = name;
    m_lists.Start(modalities);
    // Tells OnInitDialog that the lists are set up, so it does not start them again with no
    // modalities.
    m_started = true;
}

std::vector<std::string> CHPCreatorWnd::ChosenModalityCodes() const {
    std::vector<std::string> codes;
    for (int id : m_lists.ChosenIds())
        if (id > 0 && id < kModalityCount) codes.emplace_back(ModalityName(id));
    return codes;
}

std::vector<int> CHPCreatorWnd::AddableModalities() const {
    std::vector<int> ids;
    for (const CModalityChoice::SRow& row : m_lists.Available()) ids.push_back(row.id);
    return ids;
}

void CHPCreatorWnd::ShowLists(int chosenRow) {
    // While this is set OnListChoice does nothing, so a choice reported during filling cannot add
    // a modality.
    m_showing = true;
    ShowListRows(kChosen, CModalityChoice::Texts(m_lists.Chosen()), chosenRow);
    ShowListRows(kAdd, CModalityChoice::Texts(m_lists.Available()), -1);
    m_showing = false;
}

void CHPCreatorWnd::OnInitDialog() {
    if (!m_started) Preset(m_name, {});
    ShowText(kName, m_name);
    SetForbiddenCharacters(kName, std::string(CHPManager::kRefusedNameCharacters));
    ShowLists(-1);
    FocusControl(kName);
}

void CHPCreatorWnd::AddModality(int id) {
    const auto& available = m_lists.Available();
    for (size_t row = 0; row < available.size(); ++row)
        if (available[row].id == id) {
            m_lists.Add(static_cast<int>(row));  // at the end, not re-sorted
            ShowLists(-1);
            // Leaves at once, because Add has changed the lists this loop was walking. An id that
            // is not addable falls through with no effect.
            return;
        }
}

void CHPCreatorWnd::RemoveSelectedModality() {
    if (m_lists.Remove(CurrentListChoice(kChosen))) ShowLists(-1);
}

void CHPCreatorWnd::RemoveAllModalities() {
    m_lists.RemoveAll();
    ShowLists(-1);
}

void CHPCreatorWnd::OnListChoice(int id) {
    // A choice in the chosen list only marks the row that Remove will take.
    if (m_showing || id != kAdd) return;
    const int row = CurrentListChoice(kAdd);
    if (m_lists.Add(row)) ShowLists(-1);
}

void CHPCreatorWnd::OnCommand(int id) {
    if (id == kRemove) RemoveSelectedModality();
    else if (id == kRemoveAll) RemoveAllModalities();
}

bool CHPCreatorWnd::OnOK() {
    const std::string name = CurrentText(kName);
    // A refused name leaves m_name as it was and returns the focus to the field for correction.
    if (!CHPManager::IsValidName(name)) {
        m_box.Show(Text(kInvalidName), Text(kErrorCaption), IMessageBox::kOk, IMessageBox::kStop);
        FocusControl(kName);
        return false;
    }
    m_name = name;
    return true;
}
