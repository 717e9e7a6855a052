#pragma once
// The application's side of the widget kit's services: the kit's modal
// windows (message boxes, floating dialogs) run inside the application's
// modal bracket.

#include "commands/CommandWidgetServices.h"

class CModalManager;

class CAppWidgetServices final : public CCommandWidgetServices {
public:
    explicit CAppWidgetServices(CModalManager& modal) : m_modal(modal) {}
    void BeginModalWindow(HWND window, HWND owner, int dialogId) override;
    void EndModalWindow(HWND window) override;

private:
    CModalManager& m_modal;
};
