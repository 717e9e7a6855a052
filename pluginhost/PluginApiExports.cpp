// The functions the viewer exports to plug-ins. Each looks up what the
// plug-in hands it among the live objects of its kind and answers neutrally
// for anything else; no exception leaves through them.

#include <string>
#include <vector>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"

namespace {

template <class F>
void Guarded(const char* name, F&& call) {
    PluginApiGuarded(name, 0, [&] {
        call();
        return 0;
    });
}

// One entry of a handed popup, as QVAddMenu takes it.
struct SHandedEntry {
    std::string path;
    int command = 0;
    bool separator = false;
};

// Deeper popups are refused: each level lengthens every path below it.
constexpr int kMaxHandedMenuDepth = 32;

// The entries of `menu` and its submenus under `path`, in the popup's
// order; false (the entries incomplete) for a menu or submenu that is gone
// or nested too deep.
bool CollectHandedEntries(HMENU menu, const std::string& path, std::vector<SHandedEntry>& entries) {
    struct SLevel {
        HMENU menu;
        std::string path;
        int next = 0;
    };
    std::vector<SLevel> open{{menu, path}};
    while (!open.empty()) {
        SLevel& level = open.back();
        const int count = GetMenuItemCount(level.menu);
        if (count < 0) return false;
        if (level.next >= count) {
            open.pop_back();
            continue;
        }
        const int position = level.next++;
        std::string text;
        const UINT state = GetMenuState(level.menu, static_cast<UINT>(position), MF_BYPOSITION);
        if (state == static_cast<UINT>(-1) || !MenuItemText(level.menu, position, text)) return false;
        std::string below = level.path + "\\" + text;
        if (state & MF_POPUP) {
            HMENU submenu = GetSubMenu(level.menu, position);
            if (!submenu || static_cast<int>(open.size()) >= kMaxHandedMenuDepth) return false;
            open.push_back(SLevel{submenu, std::move(below)});  // `level` is not used after this
            continue;
        }
        const bool separator = (state & MF_SEPARATOR) != 0;
        entries.push_back(SHandedEntry{std::move(below), separator ? 0 : static_cast<int>(GetMenuItemID(level.menu, position)),
                                       separator});
    }
    return true;
}

}  // namespace

extern "C" {

void QVAddMenu(const char* pluginId, int kind, const char* path, int command, int separator) {
    Guarded("QVAddMenu", [&] {
        if (CPluginList* list = CPluginList::Current()) list->MenuTree().AddMenu(pluginId, kind, path, command, separator != 0);
    });
}

int QVAddSubMenuFromHandle(const char* pluginId, int kind, const char* path, HMENU menu) {
    return PluginApiGuarded("QVAddSubMenuFromHandle", 0, [&] {
        CPluginList* list = CPluginList::Current();
        if (!list || !pluginId || !path || !IsMenu(menu)) return 0;
        // The whole popup is read first: one that cannot be read adds nothing.
        std::vector<SHandedEntry> entries;
        if (!CollectHandedEntries(menu, path, entries) || !list->FindById(pluginId)) return 0;
        for (const SHandedEntry& entry : entries)
            list->MenuTree().AddMenu(pluginId, kind, entry.path.c_str(), entry.command, entry.separator);
        return 1;
    });
}

void QVAddButtonToPluginToolbar(const char* pluginId, int command, int closeCommand, void* bitmap) {
    Guarded("QVAddButtonToPluginToolbar", [&] {
        CPluginList* list = CPluginList::Current();
        CPluginDll* plugin = list && pluginId ? list->FindById(pluginId) : nullptr;
        if (!bitmap || !plugin) return;
        for (const SPluginMenuPair& pair : plugin->m_menuPairs)
            if (pair.pluginCommand == command) {
                plugin->m_closeCommand = closeCommand;
                return;
            }
    });
}

void QVEnableCmdUI(void* commandUI, int enable) {
    Guarded("QVEnableCmdUI", [&] { CPluginList::EnableCommandUI(commandUI, enable > 0); });
}

int QVTranslateMessage(const void*) { return 0; }
void QVReleasePlace(void*) {}
void QVImagePanelSetZoomFactor(void*, double) {}
}

void QVNewFileCloneElement(void*, void*& clone) { clone = nullptr; }
