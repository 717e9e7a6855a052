/*
 * Passes the presentation state settings between the sheet's record and the controls. Opening and
 * resetting the page both fill a value set and hand it to one display routine, which also decides
 * which controls are enabled. The record itself changes only when StoreValues reads the controls
 * back.
 */
#include "settingsui/PropAutoPS.h"

#include <algorithm>

#include "app/shell/CustomizableData.h"

namespace {

// Both lists have three rows: a stored 7 shows the last one, and a missing choice of -1 is stored
// as 0.
int Choice(int value) { return std::clamp(value, 0, 2); }

}  // namespace

CPropAutoPS::CPropAutoPS(bool captureRight)
    : CPropPage(kBit, kTemplateId, "Presentation state"), m_captureRight(captureRight) {}

void CPropAutoPS::OnAdded() {
    SetListItems(kManualMode, {"Selected image", "Selected frame", "All frames"});
    SetListItems(kAutoMode,
                 {"Do not generate presentation state or key image", "Generate presentation state", "Generate key image"});
}

void CPropAutoPS::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    SValues v;
    v.automatic = block.autoPS;
    v.manualMode = block.psMode;
    v.send = block.psSend;
    v.sendAuto = block.psSendAuto;
    v.warning = block.psWarning;
    // Without the right the box stays off whatever the record holds.
    v.capture = m_captureRight ? block.psSecondaryCapture : 0;
    Show(v);
}

void CPropAutoPS::Show(const SValues& v) {
    ChooseListRow(kManualMode, Choice(v.manualMode));
    ShowCheck(kSendManual, v.send != 0 ? 1 : 0);
    ShowCheck(kWarning, v.warning != 0 ? 1 : 0);
    ChooseListRow(kAutoMode, Choice(v.automatic.mode));
    for (const auto& [button, tool] : kToolButtons) ShowCheck(button, v.automatic.ToolOn(tool) ? 1 : 0);
    ShowCheck(kSendAuto, v.sendAuto != 0 ? 1 : 0);
    ShowCheck(kSecondaryCapture, v.capture != 0 ? 1 : 0);
    EnableControl(kSecondaryCapture, m_captureRight);
    // Mode 0 generates nothing, so the tools are greyed out but keep their ticks.
    EnableToolButtons(Choice(v.automatic.mode) != 0);
}

void CPropAutoPS::EnableToolButtons(bool on) {
    for (const auto& [button, tool] : kToolButtons) EnableControl(button, on);
}

void CPropAutoPS::OnListChoice(int id) {
    if (id == kAutoMode) EnableToolButtons(CurrentListChoice(kAutoMode) > 0);
}

bool CPropAutoPS::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    block.psMode = Choice(CurrentListChoice(kManualMode));
    block.psSend = CurrentCheck(kSendManual) != 0 ? 1 : 0;
    block.psWarning = CurrentCheck(kWarning) != 0 ? 1 : 0;
    block.psSendAuto = CurrentCheck(kSendAuto) != 0 ? 1 : 0;
    // Without the right this writes 0 over whatever the record held.
    block.psSecondaryCapture = m_captureRight && CurrentCheck(kSecondaryCapture) != 0 ? 1 : 0;
    block.autoPS.mode = Choice(CurrentListChoice(kAutoMode));
    // Read even while the buttons are disabled, so the choice of tools survives a spell in mode 0.
    for (const auto& [button, tool] : kToolButtons) block.autoPS.tools[tool].flag = CurrentCheck(button) != 0 ? 1 : 0;
    // The Cobb angle has no button: it follows the angle.
    block.autoPS.tools[SAutoPSSettings::kCobbAngle].flag = block.autoPS.tools[SAutoPSSettings::kAngle].flag;
    return true;
}

void CPropAutoPS::OnResetAll() {
    // The member initialisers are the defaults: the warning on, the other boxes off, the first
    // manual row.
    SValues v;
    v.automatic.Reset();
    Show(v);
}
