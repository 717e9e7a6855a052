/*
 * Turns numeric command ids into actions. Install hooks Run into the frames and the app, and gives
 * one built-in command its body; Uninstall undoes all three. Run offers an id to RunAppCommand
 * first and falls back to the command container. The flip methods share the settings store, and
 * push a new value on to live objects where these keep their own copy. The host callbacks, such as
 * newDocument, are optional and tested before use.
 */
#include "app/program/ProgramAppCommands.h"

#include "app/frames/PanelFrames.h"
#include "app/program/ShellFrames.h"
#include "app/settings/ModalityDisplaySwitches.h"
#include "app/settings/OptionSwitches.h"
#include "app/settings/StartupSwitches.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "platform/Display.h"

using Corvane::CCD_Data;

namespace {

constexpr const char* kAutoLinkOnLoadKey = "Settings/Load/AutoSmartLink";

// Gives null when there is no container, and also when the named command is not a CBuiltInCommand,
// because the cast then fails.
CBuiltInCommand* BuiltInOf(CQVApp& app, const char* name) {
    return app.Commands() ? dynamic_cast<CBuiltInCommand*>(app.Commands()->BuiltIn(name)) : nullptr;
}

}  // namespace

// The installed callbacks capture this, so Uninstall has to run before this object is destroyed.
void CProgramAppCommands::Install() {
    m_frames.SetAppCommandMap([this](UINT id) { return Run(id); });
    m_app.mappedCommand = [this](UINT id) { return Run(id); };
    if (CBuiltInCommand* command = BuiltInOf(m_app, "ShowPatientFolder"))
        command->SetBody([this](Corvane::ICommandData*) {
            // The shell is looked up on each run, so the command can be installed before a shell
            // exists; until then it does nothing and still returns 0.
            if (CAppShell* shell = m_frames.Shell()) shell->Panels().ShowPatientFolder();
            return 0;
        });
}

void CProgramAppCommands::Uninstall() {
    m_frames.SetAppCommandMap(nullptr);
    m_app.mappedCommand = nullptr;
    if (CBuiltInCommand* command = BuiltInOf(m_app, "ShowPatientFolder")) command->SetBody(nullptr);
}

// True means the id was recognised, not that the command succeeded: the result of command->Run is
// dropped.
bool CProgramAppCommands::Run(unsigned id) {
    if (RunAppCommand(*this, id) != EAppCommandResult::kUnknown) return true;
    // Only 1 to 65535 reach the container. An id of 0 or 70000 that RunAppCommand does not know
    // gives false without a lookup.
    Corvane::ICommand* command =
        m_app.Commands() && id > 0 && id <= 0xFFFF ? m_app.Commands()->FindById(static_cast<int32_t>(id)) : nullptr;
    if (!command) return false;
    command->Run(nullptr);
    return true;
}

bool CProgramAppCommands::InDictationOrTranscriptionMode() {
    return m_app.Focus().IsDictationOnly() || m_app.Focus().IsTranscriptionMode();
}

bool CProgramAppCommands::CheckCollaborationControl() {
    return m_app.Confirmations().CheckCollaborationControl(false);
}

bool CProgramAppCommands::MouseButtonHeld() {
    // GetKeyState sets the high bit while a button is down, which makes the result negative. The
    // low toggle bit alone gives 1 and does not count as held.
    for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
        if (GetKeyState(button) < 0) return true;
    return false;
}

int CProgramAppCommands::RunNoArgument(const std::string& name) {
    Corvane::ICommand* command = m_app.Commands() ? m_app.Commands()->FindByName(name) : nullptr;
    return command ? command->Run(nullptr) : -1;
}

int CProgramAppCommands::RunInt(const std::string& name, int32_t argument) {
    Corvane::ICommand* command = m_app.Commands() ? m_app.Commands()->FindByName(name) : nullptr;
    // The argument is allocated only once the command is found, so the -1 path creates nothing.
    return command ? command->Run(new CCD_Data<int32_t>(argument)) : -1;
}

int CProgramAppCommands::RunDouble(const std::string& name, double argument) {
    Corvane::ICommand* command = m_app.Commands() ? m_app.Commands()->FindByName(name) : nullptr;
    return command ? command->Run(new CCD_Data<double>(argument)) : -1;
}

// A missing variable reads as 0, the same as one that is off.
int32_t CProgramAppCommands::ReadVariable(int32_t id) {
    CTQSystemItem* variable = m_app.CommandManager() ? m_app.CommandManager()->GetVariable(id) : nullptr;
    return variable ? variable->GetValue() : 0;
}

void CProgramAppCommands::FlipSetting(const std::string& key) {
    // The user's value, else the default layer's, else off.
    int32_t value = 0;
    if (!m_app.Settings().GetInt(key, value, false)) m_app.Settings().GetInt(key, value, true);
    // Writes to the user's layer only, leaving the default intact. With no user value and a
    // default of 1, the user's value becomes 0; any nonzero value counts as on.
    m_app.Settings().SetInt(key, value != 0 ? 0 : 1, false);
}

void CProgramAppCommands::RunHostAction(EAppHostAction action) {
    CAppShell* shell = m_frames.Shell();
    // Without a shell no action runs, not even those that never touch it, such as the measure
    // flip.
    if (!shell) return;
    switch (action) {
        case EAppHostAction::kToggleInfoPanel:
            if (toggleInfoPanel) toggleInfoPanel();
            break;
        case EAppHostAction::kTogglePatientFolder: shell->Panels().TogglePatientFolder(); break;
        case EAppHostAction::kCollaborationDialogOnTop: shell->Panels().FlipCollaborationDialogOnTop(); break;
        case EAppHostAction::kNewDocument:
            if (newDocument) newDocument();
            break;
        case EAppHostAction::kFlipProxy:
            if (useProxy) useProxy(!m_app.Special().useProxy);
            break;
        case EAppHostAction::kFlipMeasureCm:
            // The setting changes before remeasure runs, so a callback that reads it gets the new
            // value.
            FlipSetting("Settings/MeasureCM");
            if (remeasure) remeasure();
            break;
        case EAppHostAction::kFlipAutoSplit: FlipAutoSplit(); break;
        case EAppHostAction::kFlipToolTips: FlipToolTips(); break;
        case EAppHostAction::kCalibrationRulers: ShowCalibrationRulers(); break;
        case EAppHostAction::kInfoPanelOnTop: shell->Panels().FlipOnTop(shell->Panels().Info()); break;
        case EAppHostAction::kReportPanelOnTop: shell->Panels().FlipOnTop(shell->Panels().Report()); break;
        case EAppHostAction::kReportEditorOnTop: shell->Panels().FlipOnTop(shell->Panels().Fourth()); break;
        case EAppHostAction::kPatientFolderOnTop: shell->Panels().FlipOnTop(shell->Panels().PatientFolder()); break;
        case EAppHostAction::kAutoLinkOnLoad: FlipAutoLinkOnLoad(); break;
        case EAppHostAction::kNone: break;
    }
}

void CProgramAppCommands::FlipToolTips() {
    FlipSetting("Frame/ToolTips");
    int32_t value = 1;
    m_app.Settings().GetInt("Frame/ToolTips", value, false);
    CAppShell* shell = m_frames.Shell();
    // The setting is already flipped by now, so it changes even when there is no shell to update.
    if (shell && shell->Switches()) shell->Switches()->Options().SetToolTips(value != 0 ? 1u : 0u);
}

// The item's value decides the direction, not the stored setting. With the item at 0 and the
// setting at 1, the new state is on: the setting already agrees and is not written, while the
// option and item become 1.
void CProgramAppCommands::FlipAutoLinkOnLoad() {
    // The item's state, the setting and the option the grid reads stay one.
    const bool on = ReadVariable(kAutolinkOnLoadItem) == 0;
    int32_t stored = 0;
    if (!m_app.Settings().GetInt(kAutoLinkOnLoadKey, stored, false) || (stored != 0) != on)
        m_app.Settings().SetInt(kAutoLinkOnLoadKey, on ? 1 : 0, false);
    m_app.Options().autoSmartLink = on ? 1 : 0;
    if (CTQSystemItem* item = m_app.CommandManager() ? m_app.CommandManager()->GetVariable(kAutolinkOnLoadItem) : nullptr)
        item->SetValue(on ? 1 : 0);
    // Runs last, once setting, option and item agree. It calls RunAppCommand directly, so the
    // container fallback in Run is not used.
    RunAppCommand(*this, 1020);
}

void CProgramAppCommands::FlipAutoSplit() {
    CAppShell* shell = m_frames.Shell();
    if (shell && shell->Switches()) shell->Switches()->Display().FlipAutoSplit();
}

void CProgramAppCommands::ShowCalibrationRulers() {
    // Both callbacks are needed; if either is unset, the mouse mode stays as it was too.
    if (!calibrationRulersShown || !showCalibrationRulers) return;
    // Read before the mouse mode changes, so the choice below rests on the state at the time of
    // the command.
    const bool shown = calibrationRulersShown();
    CInteractionModes* modes = m_app.InteractionModes();
    if (modes && modes->InteractionMode() == CInteractionModes::kCalibration) {
        // Calibrating ends; the rulers it showed go, and so does the switch.
        modes->SetMouseToolMode(0);
        if (shown) showCalibrationRulers(false);
    } else {
        showCalibrationRulers(!shown);
    }
    if (repaintActivePages) repaintActivePages();
}
