#pragma once
// The tray icon's menu: a modal pop-up of the widget kit at the icon's
// anchor point, on the metrics of the monitor there, with "Standby" (or
// "Activate" in standby), "About" and "Exit". Exactly one entry ends it:
// an item, or the cancel when a press elsewhere closes it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class CTQModalPopUpWindow;
class IToolbarMetrics;

class CTrayMenu {
public:
    enum EEntry { kNoEntry, kToggleStandby, kAbout, kExit, kCancel };
    struct SActions {
        std::function<void()> toggleStandby, about, exit;
    };

    CTrayMenu(IToolbarMetrics* metrics, SActions actions);
    ~CTrayMenu();

    // Runs the menu over `parent` (the message window) at `anchor`.
    EEntry Run(HWND parent, POINT anchor, bool standby);
    // The pop-up while Run runs, else null.
    CTQModalPopUpWindow* Popup() const { return m_popup.get(); }
    // Where the item of an entry stands on the screen while the menu runs.
    RECT ItemRect(EEntry entry) const;

private:
    struct SItem;
    void Chosen(EEntry entry);

    IToolbarMetrics* m_metrics;
    SActions m_actions;
    std::vector<std::unique_ptr<SItem>> m_items;
    std::unique_ptr<CTQModalPopUpWindow> m_popup;
    EEntry m_ended = kNoEntry;
};
