/*
 * Takes a preset name and one modality from the user and accepts them only when the stored presets
 * allow it. Preset gives the starting values, OnInitDialog shows them, and OnOK reads the controls
 * back, checks the store and only then removes same-named presets and keeps the result. A list row
 * and a modality index are the same number, 0 standing for all modalities.
 */
#include "app/dialogs/WindowLevelNameDialog.h"

#include <vector>

#include "app/settings/LightSettingStore.h"
#include "app/shell/AppServices.h"
#include "resources/StringTable.h"
#include "settings/ModalityTable.h"

namespace {

constexpr int kInvalidName = 1592, kErrorCaption = 40083, kProtectedName = 40336,
              kExistingName = 40337, kSaveCaption = 40345;

std::string Text(int id) { return std::string(LoadStringText(id)); }

// Puts the name in place of the first "%s" only: "Replace %s?" with "Lung" gives "Replace Lung?".
// The name is typed text, so it is joined in and never read as a format itself.
std::string Formatted(int id, const std::string& name) {
    const std::string format = Text(id);
    const size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + name + format.substr(at + 2);
}

}  // namespace

CWindowLevelNameDialog::CWindowLevelNameDialog(CLightSettingStore& presets, IMessageBox& box,
                                               IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplate, metrics, parent), m_presets(presets), m_box(box) {}

std::string CWindowLevelNameDialog::RowText(int modality) {
    return ModalityRowText(modality);
}

void CWindowLevelNameDialog::Preset(const std::string& name, int modality) {
    m_name = name;
    m_modality = modality > 0 && modality < kModalityCount ? modality : 0;
}

void CWindowLevelNameDialog::OnInitDialog() {
    std::vector<std::string> rows;
    for (int m = 0; m < kModalityCount; ++m) rows.push_back(RowText(m));
    ShowListRows(kModalities, std::move(rows), m_modality);
    ShowText(kName, m_name);
    FocusControl(kName);
}

// isImagePreset may be unset; a name it accepts is protected whichever modality is asked about.
bool CWindowLevelNameDialog::IsProtected(int modality, const std::string& name) {
    const CLightSettingStore::SEntry* own = m_presets.FindOwn(modality, name);
    return (own && own->fixed) || (isImagePreset && isImagePreset(name));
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
    if (name.empty() || name.find_first_of("#~<>*\t") != std::string::npos) {
        m_box.Show(Text(kInvalidName), Text(kErrorCaption), IMessageBox::kOk, IMessageBox::kStop);
        FocusControl(kName);
        return false;
    }
    const int row = CurrentListChoice(kModalities);
    const int modality = row > 0 && row < kModalityCount ? row : 0;
    // The lists as stored now.
    for (int m = 0; m < kModalityCount; ++m) m_presets.List(m);
    // Shared by all calls of check, so a name found in several lists is asked about once.
    bool agreed = false;
    auto check = [&](int m) {
        if (IsProtected(m, name)) {
            ShowProtectedName(name);
            return false;
        }
        if (m_presets.FindOwn(m, name) && !agreed) {
            if (!AskOverwrite(name)) return false;
            agreed = true;
        }
        return true;
    };
    if (modality == 0) {
        // Every list is checked before the first removal, so a refusal at a later modality leaves
        // the store unchanged.
        for (int m = 0; m < kModalityCount; ++m)
            if (!check(m)) return false;
        // One preset for every modality: the modalities' own of that name go.
        for (int m = 1; m < kModalityCount; ++m) m_presets.Remove(m, name);
    } else {
        // The general list is checked too, because its preset of that name is removed next. A
        // same-named preset in the chosen modality's own list is not removed here.
        if (!check(modality) || !check(0)) return false;
        m_presets.Remove(0, name);
    }
    m_name = name;
    m_modality = modality;
    return true;
}
