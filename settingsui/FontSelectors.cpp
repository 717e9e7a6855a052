/*
 * Implements four small modal dialogs and a runner function for each. A runner builds its dialog
 * with the current value, runs it through the supplied modal runner or the dialog's own loop, and
 * turns the choice into text. The result 1 counts as OK; any other result returns false and leaves
 * the caller's string untouched.
 */
#include "settingsui/FontSelectors.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/Graphics.h"

namespace {

int Run(const SEditorDialogServices& services, CQVDialog& dialog) {
    return services.runModal ? services.runModal(dialog) : dialog.DoModal();
}

int WholeNumber(const CQVDialog& dialog, int id, int fallback) {
    const std::optional<double> value = dialog.GetNumber(id);
    // An empty or non-finite field gives the fallback; other values are rounded, so 12.5 becomes
    // 13.
    return value && std::isfinite(*value) ? static_cast<int>(std::lround(*value)) : fallback;
}

}  // namespace

CFontTypeSelector::CFontTypeSelector(const std::string& current, const std::vector<std::string>& families,
                                     IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplateId, metrics, parent), m_faces(CollectFaces(families)), m_chosen(current) {
    SetListItems(kFaceList, m_faces);
    // The current face chosen by its exact name; a face not installed leaves no choice.
    const auto at = std::find(m_faces.begin(), m_faces.end(), current);
    // With no row chosen m_chosen still holds the face passed in, so OK without a new choice
    // returns it unchanged.
    SetListChoice(kFaceList, at == m_faces.end() ? -1 : static_cast<int>(at - m_faces.begin()));
}

std::vector<std::string> CFontTypeSelector::CollectFaces(const std::vector<std::string>& families) {
    // The set both sorts the names and drops repeats. The order is by character code, so capitals
    // come before small letters.
    std::set<std::string> faces;
    for (const std::string& family : families)
        if (!family.empty() && family.front() != '@') faces.insert(family);
    return {faces.begin(), faces.end()};
}

void CFontTypeSelector::OnListChoice(int id) {
    if (id != kFaceList) return;
    const int row = CurrentListChoice(kFaceList);
    // A cleared choice, or a row outside the list, keeps the last face chosen.
    if (row >= 0 && row < static_cast<int>(m_faces.size())) m_chosen = m_faces[static_cast<size_t>(row)];
}

CFontSizeSelector::CFontSizeSelector(int value, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplateId, metrics, parent) {
    SetNumber(kSizeEdit, std::clamp(value, kMinimum, kMaximum));
}

int CFontSizeSelector::Value() const {
    // Clamped again because the user may have typed anything: 45 gives 30, and an empty field
    // gives the minimum.
    return std::clamp(WholeNumber(*this, kSizeEdit, kMinimum), kMinimum, kMaximum);
}

CFontTranspSelector::CFontTranspSelector(int value, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplateId, metrics, parent) {
    SetNumber(kPercentEdit, std::clamp(value, kMinimum, kMaximum));
}

int CFontTranspSelector::Value() const {
    // An empty field falls back to 100 here, the upper bound, unlike the size dialog.
    return std::clamp(WholeNumber(*this, kPercentEdit, kMaximum), kMinimum, kMaximum);
}

CTagTextEdit::CTagTextEdit(const std::string& text, const std::string& title, IToolbarMetrics* metrics, HWND parent)
    : CQVDialog(kTemplateId, metrics, parent) {
    SetItemText(kTextEdit, text);
    // With an empty title the dialog keeps the caption it already has.
    if (!title.empty()) SetTitle(title);
}

bool RunFontTypeSelector(const SEditorDialogServices& services, const std::string& current, std::string& chosen) {
    const std::vector<std::string> families =
        services.families ? services.families() : gfx::InstalledFontFamilies();
    CFontTypeSelector dialog(current, families, services.metrics, services.owner);
    if (Run(services, dialog) != 1) return false;
    chosen = dialog.ChosenFace();
    return true;
}

bool RunFontSizeSelector(const SEditorDialogServices& services, int current, std::string& chosen) {
    CFontSizeSelector dialog(current, services.metrics, services.owner);
    if (Run(services, dialog) != 1) return false;
    chosen = std::to_string(dialog.Value());
    return true;
}

bool RunTransparencySelector(const SEditorDialogServices& services, int current, std::string& chosen) {
    CFontTranspSelector dialog(current, services.metrics, services.owner);
    if (Run(services, dialog) != 1) return false;
    // The percent sign is part of the item's text: 40 gives "40%".
    chosen = std::to_string(dialog.Value()) + "%";
    return true;
}

bool RunTagTextEdit(const SEditorDialogServices& services, const std::string& current, std::string& chosen) {
    CTagTextEdit dialog(current, services.title, services.metrics, services.owner);
    if (Run(services, dialog) != 1) return false;
    chosen = dialog.Text();
    return true;
}
