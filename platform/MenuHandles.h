#pragma once
// Menu handles: the small menu model a plug-in builds to hand a popup with
// its items to the viewer, which reads it back by position. The viewer
// shows its own menus with the kit's toolbars (widgets/Menu.h); nothing here
// draws. A handle is an opaque value that is never reused, so a destroyed or
// made-up one finds nothing: every call then answers its failure value. A
// popup cannot be made a submenu of itself or of one of its own submenus.
// Destroying a menu destroys the submenus it holds. Any thread.

#include <cstdint>
#include <string>

#include "platform/Types.h"

struct HMENU__;
using HMENU = HMENU__*;

// The kinds of an appended item and the way an item is named.
enum : UINT {
    MF_STRING = 0x0000,
    MF_POPUP = 0x0010,  // the id argument is the submenu's handle
    MF_SEPARATOR = 0x0800,
    MF_BYCOMMAND = 0x0000,
    MF_BYPOSITION = 0x0400,
};

// A new empty popup menu.
HMENU CreatePopupMenu();
// Appends an item: a text with its command id, a separator, or (MF_POPUP)
// a text that opens the submenu whose handle `idOrSubmenu` holds. FALSE for
// an unknown menu or submenu, or a submenu that would hold its own menu.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const char* text);
// The number of items; -1 for an unknown menu.
int GetMenuItemCount(HMENU menu);
// The command id of the item at `position`; 0 for a separator, (UINT)-1 for
// a submenu, an unknown menu or a position past the items.
UINT GetMenuItemID(HMENU menu, int position);
// The submenu the item at `position` opens; null for any other item.
HMENU GetSubMenu(HMENU menu, int position);
// MF_SEPARATOR or MF_POPUP of the item (MF_BYPOSITION) or of the first item
// with the command id (MF_BYCOMMAND, submenus searched too); (UINT)-1 when
// there is none.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Copies the item's text, cut to `size` - 1 characters and zero-ended, and
// answers the characters copied; with a null buffer the text's length.
// 0 when there is no such item.
int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags);
// The text of the item at `position` in full; false when there is none.
bool MenuItemText(HMENU menu, int position, std::string& text);
// Destroys the menu and the submenus it holds; FALSE for an unknown menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
