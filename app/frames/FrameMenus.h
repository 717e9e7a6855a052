#pragma once
// The menus of the card frames as data: the frame's own menu by its
// resource id, the pop-up that a right click opens (the one-item menu
// "Cancel" with the frame's own items copied in front of it), and the copy
// itself, submenus included.

#include <string>
#include <vector>

#include "platform/Types.h"
#include "widgets/ChoiceMenu.h"

struct SMenuItem {
    UINT id = 0;                       // 0 for a separator or a submenu
    std::string text;                  // empty: a separator
    std::vector<SMenuItem> submenu;    // not empty: the item opens these
};
using SMenu = std::vector<SMenuItem>;

// Every item of `source`, in order, inserted into `target` at the position
// it has in `source`: a submenu as a new submenu holding a copy of its own
// items (to any depth), an empty text as a separator, any other item as its
// id and text.
void CopyMenu(const SMenu& source, SMenu& target);

// The card frame's own menu for its context-menu resource id ("Keep on
// top", "Close" for the information frame and the other card frames); a
// resource the frames do not have gives an empty menu.
SMenu CardFrameMenu(int menuId);
// The right click's pop-up: "Cancel", and before it, behind a separator,
// the frame's own menu when it has items.
SMenu CardFramePopup(const SMenu& frameMenu);
// The pop-up as the choice menu shows it: a separator becomes a line above
// the next item; the choice menu opens no submenus, so a submenu's items
// follow in its place between two lines.
std::vector<CTQChoiceMenu::SEntry> ChoiceEntriesOf(const SMenu& menu);
