/*
 * Builds card frame menus as trees of items and flattens them into a plain list. CardFrameMenu
 * picks the items by resource id, CardFramePopup copies them in front of "Cancel", and
 * ChoiceEntriesOf turns a menu into entries that carry a flag for a line above.
 */
#include "app/frames/FrameMenus.h"

#include <algorithm>

#include "app/frames/CardFrame.h"
#include "app/frames/FrameFactory.h"

// Source and target must be different lists, since the target grows while the source is walked.
void CopyMenu(const SMenu& source, SMenu& target) {
    for (size_t position = 0; position < source.size(); ++position) {
        const SMenuItem& item = source[position];
        SMenuItem copy;
        copy.text = item.text;
        if (!item.submenu.empty()) {
            CopyMenu(item.submenu, copy.submenu);
        } else if (!item.text.empty()) {
            // Separators and submenu items keep the id 0.
            copy.id = item.id;
        }
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(std::min(position, target.size())),
                      std::move(copy));
    }
}

SMenu CardFrameMenu(int menuId) {
    switch (menuId) {
        case kGenericFrameMenu:
        case kInfoFrameMenu:
        case kReportFrameMenu:
        case kTranscribeFrameMenu: return {{kCmdKeepOnTop, "Keep on top", {}}, {kCmdCloseCard, "Close", {}}};
        default: return {};
    }
}

SMenu CardFramePopup(const SMenu& frameMenu) {
    SMenu popup{{kCmdCancelMenu, "Cancel", {}}};
    if (frameMenu.empty()) return popup;
    // The separator goes in first; CopyMenu then inserts from position 0 and pushes it down,
    // giving for example "Keep on top", "Close", separator, "Cancel".
    popup.insert(popup.begin(), SMenuItem{});
    CopyMenu(frameMenu, popup);
    return popup;
}

namespace {

// lineBefore is a line still waiting for its entry, shared through the recursion so it can pass
// into and out of a submenu.
void AddEntries(const SMenu& menu, std::vector<CTQChoiceMenu::SEntry>& entries, bool& lineBefore) {
    for (const SMenuItem& item : menu) {
        if (!item.submenu.empty()) {
            lineBefore = !entries.empty();
            AddEntries(item.submenu, entries, lineBefore);
            lineBefore = true;
        } else if (item.text.empty()) {
            // Several separators in a row give one line, and one ahead of the first entry gives
            // none.
            lineBefore = !entries.empty();
        } else if (item.id > 0) {
            entries.push_back({static_cast<int32_t>(item.id), item.text, -1, lineBefore});
            lineBefore = false;
        }
    }
}

}  // namespace

std::vector<CTQChoiceMenu::SEntry> ChoiceEntriesOf(const SMenu& menu) {
    std::vector<CTQChoiceMenu::SEntry> entries;
    bool lineBefore = false;
    AddEntries(menu, entries, lineBefore);
    return entries;
}
