/*
 * Holds the installed hosts in process-wide atomics, so installing and fetching one may happen on
 * different threads, and picks colours for the grid.
 */
#include "layout/GridHost.h"

#include <algorithm>

#include <atomic>
#include <cstring>

#include "layout/PanelFullscreenHost.h"
#include "settings/ColorSettings.h"

namespace {
std::atomic<IGridHost*> g_host{nullptr};
std::atomic<IPanelFullscreenHost*> g_fullscreen{nullptr};
}

void SetGridHost(IGridHost* host) { g_host.store(host); }
IGridHost* GetGridHost() { return g_host.load(); }
void SetPanelFullscreenHost(IPanelFullscreenHost* host) { g_fullscreen.store(host); }
IPanelFullscreenHost* GetPanelFullscreenHost() { return g_fullscreen.load(); }

COLORREF GridColor(const char* name) {
    const auto& table = ColorTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (std::strcmp(table[i].key, name) != 0) continue;
        // The host is asked by table position, so its colour set must keep the table's order.
        if (IGridHost* host = GetGridHost()) return host->GetColor(static_cast<int>(i));
        return table[i].value;
    }
    return 0;
}

COLORREF ShadowColorOf(COLORREF color) {
    // Green counts double: RGB(0, 63, 0) gives 126 and a white shadow, RGB(0, 64, 0) gives 128 and
    // a black one.
    const int strongest = std::max({static_cast<int>(GetRValue(color)), 2 * GetGValue(color), static_cast<int>(GetBValue(color))});
    return strongest < 128 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}
