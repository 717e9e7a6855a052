/*
 * Shows three entries at a screen point, maps the menu's integer answer back to an entry id and
 * calls the callback kept for that id. The callbacks are taken once at construction, so each Run
 * uses the same set.
 */
#include "app/dialogs/TrayMenu.h"

#include <vector>

#include "StringTable.h"

CTrayMenu::CTrayMenu(IToolbarMetrics* metrics, SActions actions) : m_menu(metrics), m_actions(std::move(actions)) {}

CTrayMenu::EEntry CTrayMenu::Run(HWND parent, POINT anchor, bool standby) {
    auto entry = [](EEntry id, int text, int32_t icon, bool separator) {
        CTQChoiceMenu::SEntry e;
        e.id = id;
        e.text = LoadStringText(text);
        e.iconId = icon;
        e.separatorBefore = separator;
        return e;
    };
    const std::vector<CTQChoiceMenu::SEntry> entries = {entry(kToggleStandby, standby ? 32939 : 32938, -1, false),
                                                        entry(kAbout, 41289, 1336, true),
                                                        entry(kExit, 32940, 32940, false)};
    // A close without a choice is the cancel.
    const int32_t chosen = m_menu.Run(parent, anchor, entries);
    // Any answer other than the three ids becomes kCancel, so a caller never gets kNoEntry back.
    const EEntry ended = chosen == kToggleStandby || chosen == kAbout || chosen == kExit ? EEntry(chosen) : kCancel;
    const std::function<void()>* action = ended == kToggleStandby ? &m_actions.toggleStandby
                                          : ended == kAbout       ? &m_actions.about
                                          : ended == kExit        ? &m_actions.exit
                                                                  : nullptr;
    // Calling an empty std::function throws, so an entry whose callback was not set just returns
    // its id.
    if (action && *action) (*action)();
    return ended;
}
