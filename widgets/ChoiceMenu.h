#pragma once
// A context menu of a few plain entries, run modally at a point of the
// screen: Run returns the chosen entry's id, or 0 when the menu closed
// without a choice (a press elsewhere, the frame deactivated). Whatever the
// entry does runs after the menu has gone, so it may rebuild the window that
// opened it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

class CTQModalPopUpWindow;
class IToolbarMetrics;

class CTQChoiceMenu {
public:
    struct SEntry {
        int32_t id;  // above 0
        std::string text;
        int32_t iconId = -1;
        bool separatorBefore = false;  // a line above the entry
    };

    explicit CTQChoiceMenu(IToolbarMetrics* metrics);
    ~CTQChoiceMenu();
    CTQChoiceMenu(const CTQChoiceMenu&) = delete;
    CTQChoiceMenu& operator=(const CTQChoiceMenu&) = delete;

    int32_t Run(HWND parent, POINT screen, const std::vector<SEntry>& entries);
    // While Run's loop runs: the pop-up (null otherwise), the entries' texts
    // and an entry's screen rectangle (empty when it has none).
    CTQModalPopUpWindow* Popup() const { return m_popup.get(); }
    std::vector<std::string> Texts() const;
    RECT EntryRect(int32_t id) const;

private:
    struct SItem;
    void Chosen(int32_t id);

    IToolbarMetrics* m_metrics;
    std::unique_ptr<CTQModalPopUpWindow> m_popup;
    std::vector<std::unique_ptr<SItem>> m_items;
    int32_t m_chosen = 0;
};
