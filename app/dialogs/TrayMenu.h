#pragma once
// The tray icon's menu: a choice menu of the widget kit at the icon's
// anchor point, on the metrics of the monitor there, with "Standby" (or
// "Activate" in standby), "About" and "Exit". Exactly one entry ends it:
// an item, or the cancel when a press elsewhere closes it; the item's
// action runs once the menu has gone.

#include <functional>

#include "platform/Types.h"
#include "widgets/ChoiceMenu.h"

class CTQModalPopUpWindow;
class IToolbarMetrics;

class CTrayMenu {
public:
    enum EEntry { kNoEntry, kToggleStandby, kAbout, kExit, kCancel };
    struct SActions {
        std::function<void()> toggleStandby, about, exit;
    };

    CTrayMenu(IToolbarMetrics* metrics, SActions actions);

    // Runs the menu over `parent` (the message window) at `anchor`.
    EEntry Run(HWND parent, POINT anchor, bool standby);
    // The pop-up while Run runs, else null.
    CTQModalPopUpWindow* Popup() const { return m_menu.Popup(); }
    // Where the item of an entry stands on the screen while the menu runs.
    RECT ItemRect(EEntry entry) const { return m_menu.EntryRect(entry); }

private:
    CTQChoiceMenu m_menu;
    SActions m_actions;
};
