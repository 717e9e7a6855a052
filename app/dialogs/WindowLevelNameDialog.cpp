#include "app/dialogs/WindowLevelNameDialog.h"

#include "app/shell/AppServices.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"

namespace {

constexpr int kInvalidName = 1592, kErrorCaption = 40083, kProtectedName = 40336, kExistingName = 40337,
              kSaveCaption = 40345;

std::string Text(int id) { return std::string(LoadStringText(id)); }

std::string Formatted(int id, const std::string& name) {
    const std::string format = Text(id);
    const size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + name + format.substr(at + 2);
}

}  // namespace

CWindowLevelNameDialog::CWindowLevelNameDialog(IWindowLevelPresetLists& presets, IMessageBox& box,
                                               IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_presets(presets), m_box(box) {
    SetForbiddenCharacters(kName, kRefused);
    SetEnterPressesOk(kName);
}

void CWindowLevelNameDialog::Preset(const std::string& name, const std::vector<int>& modalities) {
    m_name = name;
    m_lists.Start(modalities);
}

void CWindowLevelNameDialog::OnInitDialog() {
    ShowLists();
    ShowText(kName, m_name);
    FocusControl(kName);
}

void CWindowLevelNameDialog::ShowLists() {
    m_showing = true;
    ShowListRows(kChosen, CModalityChoice::Texts(m_lists.Chosen()), -1);
    ShowListRows(kAdd, CModalityChoice::Texts(m_lists.Available()), -1);
    m_showing = false;
}

void CWindowLevelNameDialog::OnListChoice(int id) {
    if (m_showing || id != kAdd) return;
    // A modality picked from "Add:" joins the chosen ones.
    if (m_lists.Add(CurrentListChoice(kAdd))) ShowLists();
}

void CWindowLevelNameDialog::OnCommand(int id) {
    if (id == kRemove) {
        if (m_lists.Remove(CurrentListChoice(kChosen))) ShowLists();
    } else if (id == kRemoveAll) {
        m_lists.RemoveAll();
        ShowLists();
    }
}

void CWindowLevelNameDialog::ShowProtectedName(const std::string& name) {
    m_box.Show(Formatted(kProtectedName, name), Text(kSaveCaption), IMessageBox::kOk, IMessageBox::kStop);
}

bool CWindowLevelNameDialog::AskOverwrite(const std::string& name) {
    return m_box.Show(Formatted(kExistingName, name), Text(kSaveCaption), IMessageBox::kYesNo,
                      IMessageBox::kWarning) == IMessageBox::IDYES;
}

bool CWindowLevelNameDialog::OnOK() {
    const std::string name = CurrentText(kName);
    // The field takes none of the refused characters; a preset name given
    // by the caller might still hold one.
    if (name.empty() || name.find_first_of(kRefused) != std::string::npos) {
        m_box.Show(Text(kInvalidName), Text(kErrorCaption), IMessageBox::kOk, IMessageBox::kStop);
        FocusControl(kName);
        return false;
    }
    bool agreed = false;
    // False keeps the dialog open: a fixed preset of the name, or an
    // overwrite the user refused. Asked once, every list is still checked
    // for a fixed preset.
    auto check = [&](int modality) {
        const IWindowLevelPresetLists::EFound found = m_presets.Find(modality, name);
        if (found == IWindowLevelPresetLists::kFixed) {
            ShowProtectedName(name);
            return false;
        }
        if (found == IWindowLevelPresetLists::kStored && !agreed) {
            if (!AskOverwrite(name)) return false;
            agreed = true;
        }
        return true;
    };
    const std::vector<int> chosen = m_lists.ChosenIds();
    for (int modality : chosen)
        if (!check(modality)) return false;
    if (m_lists.AllChosen()) {
        for (int m = 1; m < kModalityCount; ++m)
            if (!check(m)) return false;
        // One preset for every modality: the modalities' own of that name go.
        for (int m = 1; m < kModalityCount; ++m) m_presets.Remove(m, name);
    } else {
        if (!check(0)) return false;
        m_presets.Remove(0, name);
    }
    m_name = name;
    m_chosen = chosen;
    return true;
}
