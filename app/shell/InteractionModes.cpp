/*
 * Sets the mouse tool or the interaction mode, clears the other, writes both to the command
 * manager's variables and tells the host what follows from the change. The interaction mode is
 * read from its variable when there is one, and the member answers only without it. The wheel goes
 * through the same setter as a command, so its steps have the same effects.
 */
#include "app/shell/InteractionModes.h"

#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "platform/Window.h"

namespace {

// A variable that already holds the value is not set again; a null manager or an unknown id is
// passed over.
void Store(CCommandManager* manager, int id, int value) {
    CTQSystemItem* variable = manager ? manager->GetVariable(id) : nullptr;
    if (variable && variable->GetValue() != value) variable->SetValue(value);
}

// Modes that draw something of their own (none and calibration do not).
bool DrawsAnnotation(int mode) { return mode != 0 && mode != CInteractionModes::kCalibration; }

}  // namespace

int CInteractionModes::CycledMode(int mode, int steps) {
    // The ring of the annotation tools; 6 has no tool and is passed over.
    if (mode < 1 || mode > kSpineLabelling) return mode;
    // The jumps between 5 and 7 leave out 6, and 1 and 13 are neighbours. Mode 5 with 2 steps goes
    // to 7, then 8; mode 1 with -1 goes to 13.
    for (; steps < 0; ++steps) mode = mode == 1 ? kSpineLabelling : mode == 7 ? 5 : mode - 1;
    for (; steps > 0; --steps) mode = mode == kSpineLabelling ? 1 : mode == 5 ? 7 : mode + 1;
    return mode;
}

int CInteractionModes::InteractionMode() const {
    CCommandManager* manager = m_host.Variables();
    CTQSystemItem* variable = manager ? manager->GetVariable(kAnnotationModeList) : nullptr;
    return variable ? int(variable->GetValue()) : m_interaction;
}

void CInteractionModes::ShowInVariables() {
    CCommandManager* manager = m_host.Variables();
    Store(manager, kAnnotationModeList, m_interaction);
    // The shift by one keeps 0 free for "an interaction mode is set": no tool shows as 1, zoom as
    // 2.
    Store(manager, kAppModeList, m_interaction != 0 ? 0 : m_tool + 1);
}

void CInteractionModes::SetMouseToolMode(int mode) {
    if (!IsToolMode(mode)) return;
    m_interaction = 0;
    m_calibrationSubState = 0;
    // Choosing the registration tool again keeps its first pick; only a different tool gives it
    // up.
    if (m_tool == kRegistrationTool && mode != kRegistrationTool) m_host.ReleaseRegistrationTile();
    const bool wasSpine = InteractionMode() == kSpineLabelling;
    m_tool = mode;
    ShowInVariables();
    m_host.RefreshCursor();
    if (wasSpine) m_host.OnSpineLabellingChanged(false);
}

void CInteractionModes::SetInteractionMode(int mode) {
    const int old = InteractionMode();
    if (!IsInteractionMode(mode) || mode == old) return;
    // Hidden annotations show while a tool draws one; calibration rulers
    // show while calibrating.
    bool refresh = false;
    if (!m_host.IsAnnotationShown() && DrawsAnnotation(old) != DrawsAnnotation(mode))
        refresh = true;
    else if (!m_host.IsCalibrationShown() && ((old == kCalibration) != (mode == kCalibration)))
        refresh = true;
    // Must follow the refresh test, which asks whether annotations were hidden before this call
    // switches them on.
    if (DrawsAnnotation(mode)) m_host.ShowAnnotations();
    m_tool = 0;
    m_interaction = mode;
    m_calibrationSubState = 0;
    if (refresh) m_host.RefreshActivePages();
    ShowInVariables();
    m_host.RefreshCursor();
    if (mode == kCalibration) m_host.OnCalibrationModeEntered();
    if ((old == kSpineLabelling) != (mode == kSpineLabelling)) m_host.OnSpineLabellingChanged(mode == kSpineLabelling);
}

void CInteractionModes::CycleInteractionMode(int steps) {
    if (m_host.IsModeChangeBlocked() || !m_wheelCycling || steps == 0) return;
    const int present = InteractionMode();
    const int next = CycledMode(present, steps);
    if (next == present) return;
    // The window that had the keys keeps them.
    HWND focus = GetFocus();
    SetInteractionMode(next);
    // The mode change may have destroyed the window, so it is checked again before it gets the
    // focus back.
    if (focus && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
}
