#include "app/shell/AppWidgetServices.h"

#include "app/dialogs/ModalManager.h"

void CAppWidgetServices::BeginModalWindow(HWND window, HWND owner, int dialogId) {
    m_modal.BeginModalWindow(window, owner, dialogId);
}

void CAppWidgetServices::EndModalWindow(HWND window) { m_modal.EndModalWindow(window); }
