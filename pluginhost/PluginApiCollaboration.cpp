// The plug-in API's collaboration calls: whether this viewer may act in a
// shared reading, and a plug-in cell's tool state and data for the peers.
// The window argument is a plug-in's window, looked up among the live
// plug-in cells; the local sends go to the window that cell hosts, the
// peers' copies through the session's outlet, which exists only while a
// session does.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

IPluginCollaborationPeers* Peers() {
    CPluginList* list = CPluginList::Current();
    return list && list->collaborationPeers ? list->collaborationPeers() : nullptr;
}

// The size of the zeroed record QVUpdateTool asks the plug-in to fill;
// 0 for a kind that has none.
int32_t ToolRecordSize(int kind) {
    switch (kind) {
        case 0: return 20;
        case 1: return int32_t{sizeof(SPluginWindowLevel)};
        case 2: return 64;
        case 10: return int32_t{sizeof(SPluginWindowLevelDouble)};
        default: return 0;
    }
}

// The message to the window the cell hosts; false when the cell went on
// the way (the plug-in closed it while it answered).
bool SendHosted(CPluginContainer* cell, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND window = cell->PluginWindow(); window && ::IsWindow(window)) SendMessage(window, message, wParam, lParam);
    const std::vector<CPluginContainer*> live = CPluginContainer::Live();
    return std::find(live.begin(), live.end(), cell) != live.end();
}

}  // namespace

extern "C" {

int QVHasCollaborationControl() {
    return PluginApiGuarded("QVHasCollaborationControl", 0, [] {
        CPluginList* list = CPluginList::Current();
        if (!list) return 0;
        // Outside a session the viewer acts alone: it has control.
        return !list->collaborationControl || list->collaborationControl() ? 1 : 0;
    });
}

void QVSendToolStateToCollaborationPeers(HWND window, int code, void* record, int local) {
    PluginApiGuarded("QVSendToolStateToCollaborationPeers", 0, [&] {
        CPluginContainer* cell = CPluginContainer::Find(window);
        if (!cell) return 0;
        if (local && !SendHosted(cell, kPluginMsgNotify, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(record)))
            return 0;
        // The record's first int32 is its size: the peers get that many bytes.
        IPluginCollaborationPeers* peers = Peers();
        if (peers && record && *static_cast<const int32_t*>(record) >= 4) peers->SendToolState(*cell, code, record);
        return 0;
    });
}

int QVUpdateTool(HWND window, int kind) {
    return PluginApiGuarded("QVUpdateTool", 0, [&] {
        const int32_t size = ToolRecordSize(kind);
        CPluginContainer* cell = size > 0 ? CPluginContainer::Find(window) : nullptr;
        IPluginCollaborationPeers* peers = cell ? Peers() : nullptr;
        if (!peers) return 0;
        // A record zero but its size, filled by the plug-in with its tool's
        // state, then the cell's tool state for the peers under the kind.
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
        std::memcpy(bytes.data(), &size, sizeof size);
        if (!SendHosted(cell, kPluginMsgToolState, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(bytes.data())))
            return 0;
        // The size stays the record's, whatever the plug-in wrote there.
        std::memcpy(bytes.data(), &size, sizeof size);
        peers->SendToolState(*cell, kind, bytes.data());
        return 0;
    });
}

void QVSendDataToCollaborationPeers(HWND window, const void* data, int length, int local) {
    PluginApiGuarded("QVSendDataToCollaborationPeers", 0, [&] {
        CPluginContainer* cell = data && length > 0 ? CPluginContainer::Find(window) : nullptr;
        if (!cell) return 0;
        if (local && !SendHosted(cell, kPluginMsgCollab, reinterpret_cast<WPARAM>(data), static_cast<LPARAM>(length)))
            return 0;
        if (IPluginCollaborationPeers* peers = Peers()) peers->SendData(*cell, data, length);
        return 0;
    });
}

}  // extern "C"
