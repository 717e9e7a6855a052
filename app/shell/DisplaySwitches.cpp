/*
 * Keeps each switch's value in its command variable and copies the kept ones to and from the
 * settings; no value is cached here. Most setters share one path that writes, refreshes the cells
 * and reports the change, but only if the value differs. The orientation text bypasses that path
 * and announces itself on each call. Loading from the settings refreshes the cells at most once,
 * after all variables are written, and does not call the changed hook.
 */
#include "app/shell/DisplaySwitches.h"

#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/LayoutCommands.h"
#include "commands/SystemItem.h"
#include "settings/PropertyManager.h"

// Fill mode 0 of a stored profile means empty cells.
const SListSwitchSetting kListSwitchSettings[3] = {
    {kAllLocalizerList, "Settings/ShowLocalizers", 0, 2, 1},
    {kAllHashmarkList, "Settings/ShowHashMarks", 0, 2, 0},
    {kGridFillModeList, "Settings/GridFillMode", kGridFillEmpty, kGridFillAllStudies, kGridFillEmpty},
};

bool LoadListSwitches(CCommandManager& commands, IPropertyManager& settings) {
    bool changed = false;
    for (const SListSwitchSetting& s : kListSwitchSettings) {
        int32_t value = s.fallback;
        CTQSystemItem* variable = commands.GetVariable(s.variable);
        if (!variable) continue;
        // A stored 5 for the localizers lies outside 0 to 2 and reads as 1. The fallback is
        // assigned again because the failed read or the bad entry may have altered the value.
        if (!settings.GetInt(s.setting, value, false) || value < s.low || value > s.high) value = s.fallback;
        if (variable->GetValue() == value) continue;
        variable->SetValue(value);
        changed = true;
    }
    return changed;
}

int CDisplaySwitches::Value(int variableId) const {
    CTQSystemItem* variable = m_commands ? m_commands->GetVariable(variableId) : nullptr;
    return variable ? variable->GetValue() : 0;
}

bool CDisplaySwitches::SetSwitch(int variableId, int value) {
    CTQSystemItem* variable = m_commands ? m_commands->GetVariable(variableId) : nullptr;
    // False covers both a missing variable and an unchanged value; neither refreshes nor notifies.
    if (!variable || variable->GetValue() == value) return false;
    variable->SetValue(value);
    Refresh();
    if (m_hooks.changed) m_hooks.changed(variableId);
    return true;
}

void CDisplaySwitches::StoreInSettings(IPropertyManager& settings) const {
    if (!m_commands) return;
    // These values are normalised on the way out: 7 is stored as 2 for the orientation text and as
    // 1 for the other switches.
    for (const SDisplaySwitchSetting& s : kDisplaySwitchSettings)
        if (CTQSystemItem* variable = m_commands->GetVariable(s.variable))
            settings.SetIntIfDifferent(s.setting, KeptSwitchValue(s.variable, variable->GetValue()), false);
    // Lists are written as they stand; their range is checked only on loading.
    for (const SListSwitchSetting& s : kListSwitchSettings)
        if (CTQSystemItem* variable = m_commands->GetVariable(s.variable))
            settings.SetIntIfDifferent(s.setting, variable->GetValue(), false);
}

void CDisplaySwitches::LoadFromSettings(IPropertyManager& settings) {
    if (!m_commands) return;
    bool changed = false;
    for (const SDisplaySwitchSetting& s : kDisplaySwitchSettings) {
        int32_t value = 0;
        CTQSystemItem* variable = m_commands->GetVariable(s.variable);
        // GetInt must come before the comparison, as it fills the value. A missing entry leaves
        // the switch alone, whereas a missing list entry falls back to its default.
        if (!variable || !settings.GetInt(s.setting, value, false) || variable->GetValue() == KeptSwitchValue(s.variable, value))
            continue;
        variable->SetValue(KeptSwitchValue(s.variable, value));
        changed = true;
    }
    // The lists change what new grids and later lines show, not the cells shown.
    LoadListSwitches(*m_commands, settings);
    if (changed) Refresh();
}

void CDisplaySwitches::Refresh() const {
    if (m_hooks.refreshAllCells) m_hooks.refreshAllCells();
}

int CDisplaySwitches::SetShowAnnotation(bool on) {
    // The result is ignored, so the answer depends only on the request and the tool, even when the
    // switch already had this value.
    SetSwitch(kSwitchShowAnnotation, on ? 1 : 0);
    if (on) return 1;
    if (m_hooks.annotationToolOn && m_hooks.annotationToolOn() && m_hooks.resetMouseTool) return m_hooks.resetMouseTool();
    return 0;
}

bool CDisplaySwitches::SetShowScale(int mode) {
    // Stepping past either end wraps round: -1 gives 9 and 10 gives 0, so the stored mode stays
    // within 0 to 9.
    if (mode < 0) mode = 9;
    else if (mode >= 10) mode = 0;
    return SetSwitch(kSwitchShowScaleList, mode);
}

void CDisplaySwitches::SetShowOrientationInfo(int state) {
    if (CTQSystemItem* variable = m_commands ? m_commands->GetVariable(kSwitchOrientationInfo) : nullptr)
        variable->SetValue(KeptSwitchValue(kSwitchOrientationInfo, state));
    // The three notifications run even without the variable, the plug-ins before the cells.
    if (m_hooks.pluginRefresh) m_hooks.pluginRefresh();
    Refresh();
    if (m_hooks.changed) m_hooks.changed(kSwitchOrientationInfo);
}
