// The functions the viewer exports to plug-ins. Each looks up what the
// plug-in hands it among the live objects of its kind and answers neutrally
// for anything else; no exception leaves through them.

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

}  // namespace

extern "C" {

void QVAddMenu(const char* pluginId, int kind, const char* path, int command, int separator) {
    Guarded("QVAddMenu", [&] {
        if (CPluginList* list = CPluginList::Current()) list->MenuTree().AddMenu(pluginId, kind, path, command, separator != 0);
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
