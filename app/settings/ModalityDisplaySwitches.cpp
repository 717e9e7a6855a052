/*
 * Applies a display switch in up to three places: the system variable, the viewer setting of the
 * current modality and, for the two mode switches, a member that can be read back. The setters
 * bring their value into range and hand it to Store, which alone decides whether the modality gets
 * a value of its own. Variables and hooks that are not set are skipped.
 */
#include "app/settings/ModalityDisplaySwitches.h"

#include "commands/SystemItem.h"

CModalityDisplaySwitches::CModalityDisplaySwitches(CViewerSettings& settings, SModalitySwitchVariables variables,
                                                   SModalitySwitchHooks hooks)
    : m_settings(settings), m_variables(variables), m_hooks(std::move(hooks)) {}

void CModalityDisplaySwitches::Store(EViewerKey key, int value) {
    const int m = m_settings.CurrentModality();
    if (value != m_settings.Effective(key, m)) m_settings.Value(key, m) = value;
}

void CModalityDisplaySwitches::SetEnableBiRads(int value) {
    int on = value != 0 ? 1 : 0;
    if (m_variables.biRads) {
        // Read back because the variable may hold something other than what it was given; the
        // stored setting follows the variable.
        m_variables.biRads->SetValue(value);
        on = m_variables.biRads->GetValue() != 0 ? 1 : 0;
    }
    Store(kVkEnableBiRads, on);
    if (m_hooks.refreshReportPanel) m_hooks.refreshReportPanel();
}

void CModalityDisplaySwitches::SetLocalizersAutoFind(int value) {
    if (m_variables.localizersAutoFind) m_variables.localizersAutoFind->SetValue(value);
    Store(kVkAutoFindLocalizers, value != 0 ? 1 : 0);
}

bool CModalityDisplaySwitches::FlipAutoSplit() {
    const bool on = !m_settings.CurrentAutoSplit();
    m_settings.SetCurrentAutoSplit(on);
    Store(kVkAutoSplitGroups, on ? 1 : 0);
    return on;
}

void CModalityDisplaySwitches::SetMode(EViewerKey key, CTQSystemBaseItem* variable, int mode, int& current) {
    if (m_hooks.beginBatch) m_hooks.beginBatch();
    if (mode < 0 || mode > 2) mode = 0;
    if (variable) variable->SetValue(mode);
    Store(key, mode);
    // Set before the refresh, so that whatever asks for the mode while the cells are refreshed
    // gets the new one.
    current = mode;
    if (m_hooks.refreshGridCells) m_hooks.refreshGridCells();
    if (m_hooks.endBatch) m_hooks.endBatch();
}

void CModalityDisplaySwitches::SetShowAllLocalizer(int mode) {
    SetMode(kVkAllLocalizerLines, m_variables.showAllLocalizer, mode, m_allLocalizer);
}

void CModalityDisplaySwitches::SetShowAllHashmark(int mode) {
    SetMode(kVkAllHashMarks, m_variables.showAllHashmark, mode, m_allHashmark);
}
