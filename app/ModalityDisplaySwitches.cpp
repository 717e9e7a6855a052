/*
 * Carries one switch value to the places that need it: the variable the interface shows, the
 * current modality's table entry and, for the two show-all modes, a member that the accessors
 * return. The setters go through Store, which first asks EffectiveSwitch what already applies.
 * Null tables, variables and hooks are skipped. The modality has to be set before a setter runs,
 * or the value lands in another entry.
 */
#include "app/ModalityDisplaySwitches.h"

#include "commands/SystemItem.h"

int EffectiveSwitch(const ModalitySwitchTable& table, int modality) {
    if (modality <= 0 || modality >= kSwitchModalities) return table[0];
    const int own = table[static_cast<size_t>(modality)];
    return own == -1 ? table[0] : own;
}

CModalityDisplaySwitches::CModalityDisplaySwitches(SModalitySwitchTables tables, SModalitySwitchVariables variables,
                                                   SModalitySwitchHooks hooks)
    : m_tables(tables), m_variables(variables), m_hooks(std::move(hooks)) {}

void CModalityDisplaySwitches::SetCurrentModality(int modality) {
    m_modality = modality >= 0 && modality < kSwitchModalities ? modality : 0;
}

void CModalityDisplaySwitches::Store(ModalitySwitchTable* table, int value) {
    // With Default 1 and an own entry of -1, storing 1 writes nothing and storing 0 writes 0. A
    // later 1 is written as 1; the entry does not go back to -1.
    if (table && value != EffectiveSwitch(*table, m_modality)) (*table)[static_cast<size_t>(m_modality)] = value;
}

void CModalityDisplaySwitches::SetEnableBiRads(int value) {
    int on = value != 0 ? 1 : 0;
    if (m_variables.biRads) {
        m_variables.biRads->SetValue(value);
        // What the variable holds after the set decides what is stored, so the table follows it if
        // it adjusts the value.
        on = m_variables.biRads->GetValue() != 0 ? 1 : 0;
    }
    Store(m_tables.biRads, on);
    if (m_hooks.refreshReportPanel) m_hooks.refreshReportPanel();
}

void CModalityDisplaySwitches::SetLocalizersAutoFind(int value) {
    if (m_variables.localizersAutoFind) m_variables.localizersAutoFind->SetValue(value);
    Store(m_tables.localizersAutoFind, value != 0 ? 1 : 0);
}

void CModalityDisplaySwitches::SetMode(ModalitySwitchTable* table, CTQSystemBaseItem* variable, int mode, int& current) {
    if (m_hooks.beginBatch) m_hooks.beginBatch();
    if (mode < 0 || mode > 2) mode = 0;
    if (variable) variable->SetValue(mode);
    Store(table, mode);
    // Set before the refresh, so cells that ask for the mode while redrawing get the new one.
    current = mode;
    if (m_hooks.refreshGridCells) m_hooks.refreshGridCells();
    if (m_hooks.endBatch) m_hooks.endBatch();
}

void CModalityDisplaySwitches::SetShowAllLocalizer(int mode) {
    SetMode(m_tables.showAllLocalizer, m_variables.showAllLocalizer, mode, m_allLocalizer);
}

void CModalityDisplaySwitches::SetShowAllHashmark(int mode) {
    SetMode(m_tables.showAllHashmark, m_variables.showAllHashmark, mode, m_allHashmark);
}
