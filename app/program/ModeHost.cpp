/*
 * Ties the interaction modes to the annotation variable, the panels and the pointer's window.
 * Annotation visibility lives in the variable alone; reading and switching go through the same
 * lookup.
 */
#include "app/program/ModeHost.h"

#include "app/program/AnnotationHosts.h"
#include "app/program/ViewportHosts.h"
#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "platform/Window.h"

namespace {

CTQSystemItem* ShowAnnotationVariable(IInteractionModeHost& host) {
    CCommandManager* manager = host.Variables();
    return manager ? manager->GetVariable(CProgramAnnotationHosts::kShowAnnotation) : nullptr;
}

}  // namespace

bool CProgramModeHost::IsAnnotationShown() {
    CTQSystemItem* variable = ShowAnnotationVariable(*this);
    // Without the variable annotations count as shown, since nothing could switch them on.
    return !variable || variable->GetValue() != 0;
}

void CProgramModeHost::ShowAnnotations() {
    CTQSystemItem* variable = ShowAnnotationVariable(*this);
    // Only 0 is changed, so another nonzero value survives.
    if (variable && variable->GetValue() == 0) variable->SetValue(1);
}

void CProgramModeHost::RefreshActivePages() {
    if (panels) panels->RepaintPanels();
}

void CProgramModeHost::ReleaseRegistrationTile() {
    if (panels) panels->ClearRegistrationPick();
}

void CProgramModeHost::RefreshCursor() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    HWND window = WindowFromPoint(cursor);
    // Sent by hand because a resting mouse brings no WM_SETCURSOR of its own.
    if (window) SendMessage(window, WM_SETCURSOR, WPARAM(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}
