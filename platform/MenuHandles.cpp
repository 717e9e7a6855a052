/*
 * Keeps menus in a process-wide handle table, so that a caller holds opaque handles and not
 * pointers. Popup items store their submenu's handle and look it up at use, which makes a menu a
 * graph of handles where a submenu may hang in several places. AppendMenu is where links are made,
 * and it refuses one that would close a ring. The calls that read or change items hold the one
 * lock in SMenus for their whole length, and the helpers that return item pointers rely on that.
 */
#include "platform/MenuHandles.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/HandleTable.h"

namespace {

// An item's text is kept up to this many bytes.
constexpr size_t kMaxItemText = 4096;

// A separator keeps the default id and an empty text. Only a popup fills `submenu`, and its id
// stays 0.
struct SMenuItem {
    UINT kind = MF_STRING;  // MF_STRING, MF_SEPARATOR or MF_POPUP
    UINT id = 0;
    uintptr_t submenu = 0;
    std::string text;
};
struct SMenu {
    std::vector<SMenuItem> items;
};

struct SMenus {
    CHandleTable<SMenu> table{0x4D3E0000};
    // The items of every menu change and are read under this one lock, so
    // that a walk over several menus sees one state.
    std::mutex mutex;
};
SMenus& Menus() {
    // Never destroyed: a plug-in may still destroy its menus while the
    // program's statics end.
    static SMenus* menus = new SMenus;
    return *menus;
}

uintptr_t Value(HMENU menu) { return reinterpret_cast<uintptr_t>(menu); }

// Answers null for a null or unknown handle. The shared pointer keeps the menu's memory alive
// while the caller uses it.
std::shared_ptr<SMenu> Find(HMENU menu) { return menu ? Menus().table.Get(Value(menu)) : nullptr; }

// Whether `target` is `from` or is reached from it through submenus.
bool Reaches(uintptr_t from, uintptr_t target) {
    // An explicit stack instead of recursion, so that deep nesting costs heap and not call stack.
    std::vector<uintptr_t> open{from};
    std::unordered_set<uintptr_t> seen;
    while (!open.empty()) {
        const uintptr_t at = open.back();
        open.pop_back();
        if (at == target) return true;
        // A submenu may be appended in more than one place; its items are walked once.
        if (!seen.insert(at).second) continue;
        if (std::shared_ptr<SMenu> menu = Menus().table.Get(at))
            for (const SMenuItem& item : menu->items)
                if (item.kind == MF_POPUP) open.push_back(item.submenu);
    }
    return false;
}

// The negative test comes before the cast, which would turn -1 into a huge index. The pointer
// leads into the item vector and is good only until the next append, so use it under the lock.
const SMenuItem* ItemAt(const SMenu& menu, int position) {
    return position >= 0 && static_cast<size_t>(position) < menu.items.size() ? &menu.items[static_cast<size_t>(position)]
                                                                               : nullptr;
}

// The first item with the command id, submenus searched depth first.
const SMenuItem* ItemWithId(const SMenu& menu, UINT id) {
    // A menu's own texts are compared before its submenus are opened. With a popup holding id 5 at
    // position 0 and a plain item with id 5 at position 1, the plain item is the answer.
    std::vector<const SMenu*> open{&menu};
    std::unordered_set<const SMenu*> seen;
    std::vector<std::shared_ptr<SMenu>> held;
    while (!open.empty()) {
        const SMenu* at = open.back();
        open.pop_back();
        if (!seen.insert(at).second) continue;
        // Pushed in reverse, so that the first submenu lies on top of the stack and is searched
        // first.
        for (auto it = at->items.rbegin(); it != at->items.rend(); ++it)
            if (it->kind == MF_POPUP)
                if (std::shared_ptr<SMenu> sub = Menus().table.Get(it->submenu)) {
                    held.push_back(sub);
                    open.push_back(sub.get());
                }
        // The item may belong to a submenu that `held` lets go on return. The table still owns
        // that submenu, and DestroyMenu needs the caller's lock to remove it, so the pointer stays
        // good.
        for (const SMenuItem& item : at->items)
            if (item.kind == MF_STRING && item.id == id) return &item;
    }
    return nullptr;
}

// MF_BYCOMMAND is 0 and cannot be tested, so a missing MF_BYPOSITION means a search by id.
const SMenuItem* Named(const SMenu& menu, UINT item, UINT flags) {
    return (flags & MF_BYPOSITION) ? ItemAt(menu, static_cast<int>(item)) : ItemWithId(menu, item);
}

}  // namespace

HMENU CreatePopupMenu() { return reinterpret_cast<HMENU>(Menus().table.Add(std::make_shared<SMenu>())); }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, const char* text) {
    // Held over both the ring check and the append. Otherwise two threads could each hang one of
    // two menus into the other, both checks passing.
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> target = Find(menu);
    if (!target) return FALSE;
    SMenuItem item;
    // The separator flag wins when MF_POPUP is set too.
    if (flags & MF_SEPARATOR) {
        item.kind = MF_SEPARATOR;
    } else if (flags & MF_POPUP) {
        // A submenu that holds this menu (or is it) would make the menu
        // endless.
        if (!Menus().table.Get(idOrSubmenu) || Reaches(idOrSubmenu, Value(menu))) return FALSE;
        item.kind = MF_POPUP;
        item.submenu = idOrSubmenu;
    } else {
        item.id = static_cast<UINT>(idOrSubmenu);
    }
    // Reads no further than kMaxItemText bytes of the caller's text and cuts the rest. A null text
    // leaves the item's text empty.
    if (item.kind != MF_SEPARATOR && text) item.text.assign(text, strnlen(text, kMaxItemText));
    target->items.push_back(std::move(item));
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    return found ? static_cast<int>(found->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    const SMenuItem* item = found ? ItemAt(*found, position) : nullptr;
    if (!item || item->kind == MF_POPUP) return static_cast<UINT>(-1);
    return item->kind == MF_SEPARATOR ? 0 : item->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    const SMenuItem* item = found ? ItemAt(*found, position) : nullptr;
    return item && item->kind == MF_POPUP ? reinterpret_cast<HMENU>(item->submenu) : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    const SMenuItem* named = found ? Named(*found, item, flags) : nullptr;
    // A plain text item answers 0, since MF_STRING has no bits.
    return named ? (named->kind & (MF_SEPARATOR | MF_POPUP)) : static_cast<UINT>(-1);
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    const SMenuItem* named = found ? Named(*found, item, flags) : nullptr;
    if (!named) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    // The length query comes before the size check, so `size` does not matter with a null buffer.
    if (!buffer) return static_cast<int>(named->text.size());
    if (size <= 0) return 0;
    // One byte is kept for the ending zero: "Export" with size 5 copies min(6, 4) = 4 bytes,
    // "Expo", and answers 4.
    const size_t copied = std::min(named->text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, named->text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

bool MenuItemText(HMENU menu, int position, std::string& text) {
    std::lock_guard lock(Menus().mutex);
    std::shared_ptr<SMenu> found = Find(menu);
    const SMenuItem* item = found ? ItemAt(*found, position) : nullptr;
    if (!item) return false;
    text = item->text;
    return true;
}

BOOL DestroyMenu(HMENU menu) {
    std::vector<std::shared_ptr<SMenu>> gone;  // freed outside the lock
    {
        std::lock_guard lock(Menus().mutex);
        if (!Find(menu)) return FALSE;
        std::vector<uintptr_t> open{Value(menu)};
        while (!open.empty()) {
            const uintptr_t at = open.back();
            open.pop_back();
            // Removed before its items are read, so a second way to the same submenu finds nothing
            // and the walk ends. Another menu that also listed the submenu keeps its item, whose
            // handle now finds no menu.
            std::shared_ptr<SMenu> removed = Menus().table.Remove(at);
            if (!removed) continue;  // a submenu held twice, or destroyed before
            for (const SMenuItem& item : removed->items)
                if (item.kind == MF_POPUP) open.push_back(item.submenu);
            gone.push_back(std::move(removed));
        }
    }
    return TRUE;
}

BOOL IsMenu(HMENU menu) { return Find(menu) ? TRUE : FALSE; }
