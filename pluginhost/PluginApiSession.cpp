// The plug-in API's session family: the signed-in user, the server, the
// application's mode, the configurable colours, the overlay font, the
// palettes and the monitors, and the plug-in windows made in a given cell.
// Everything comes from the hooks of the installed plug-in list; an unset
// hook, a null or unknown argument gives the neutral answer, and a record
// is written only when the whole call succeeds.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "layout/GridCell.h"
#include "pluginhost/PluginContainer.h"
#include "pluginhost/PluginList.h"
#include "layout/GridHost.h"
#include "pluginhost/api/QVPluginApi.h"
#include "pluginhost/PluginApiGuard.h"
#include "settings/ColorSettings.h"

static_assert(sizeof(LOGFONT) == 60, "the platform font record plug-ins fill is 60 bytes");

namespace {

CPluginList* List() { return CPluginList::Current(); }

// Colour `index` of `modality` (Default for a code outside the table).
int ConfigurableColor(int index, int modality) {
    CPluginList* list = List();
    const ColorSet* set = list && list->colours ? list->colours() : nullptr;
    if (!set || index < 0 || index >= kColorCount) return 0;
    if (modality < 0 || modality >= kColorModalityCount) modality = 0;
    return static_cast<int>(GetModalityColor(*set, modality, index) & 0xFFFFFF);
}

// The cell behind a plug-in's place when it is one of the grid's.
CGridCell* LiveCell(void* place) {
    CPluginList* list = place ? List() : nullptr;
    CGridCell* cell = static_cast<CGridCell*>(place);
    return list && list->isLiveCell && list->isLiveCell(cell) ? cell : nullptr;
}

// The vertical resolution of the primary screen in dots per inch.
int ScreenDpiY() {
    const UINT dpi = GetDpiForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    return dpi > 0 ? static_cast<int>(dpi) : 96;
}

}  // namespace

std::string FormatPluginServer(const SPluginServer& server) {
    if (server.host.empty()) return {};
    const bool standard = (server.scheme == "http" && server.port == 80) || (server.scheme == "https" && server.port == 443);
    char port[16] = "";
    if (!standard) std::snprintf(port, sizeof port, ":%d", server.port);
    return server.scheme + "://" + server.host + port;
}

int OverlayFontHeight(double points, int dpiY) {
    // Tenths of a point, at least 1.5 points; a size beyond any screen is
    // cut so that no conversion overflows.
    if (!(points > 0.0)) return 0;
    const double tenths = std::max(15.0, std::floor(std::min(points, 10000.0) * 10.0 + 0.5));
    return -static_cast<int>(std::floor(tenths * dpiY / 720.0 + 0.5));
}

extern "C" {

char* QVGetCurrentUser() {
    return PluginApiGuarded("QVGetCurrentUser", static_cast<char*>(nullptr), []() -> char* {
        CPluginList* list = List();
        return list && list->userName ? PluginApiCopyText(list->userName()) : nullptr;
    });
}

char* QVGetCurrentServer() {
    return PluginApiGuarded("QVGetCurrentServer", static_cast<char*>(nullptr), []() -> char* {
        CPluginList* list = List();
        const std::string text = list && list->server ? FormatPluginServer(list->server()) : std::string();
        return text.empty() ? nullptr : PluginApiCopyText(text);
    });
}

int QVGetAppMode() {
    return PluginApiGuarded("QVGetAppMode", 0, [] {
        CPluginList* list = List();
        return list && list->appMode ? list->appMode() : 0;
    });
}

int QVGetImagePanelBackground() {
    return PluginApiGuarded("QVGetImagePanelBackground", 0, [] { return ConfigurableColor(1, 0); });
}
int QVGetPanelBackgroundColor() { return QVGetImagePanelBackground(); }

int QVGetConfigurableColor(int index, int modality) {
    return PluginApiGuarded("QVGetConfigurableColor", 0, [&] { return ConfigurableColor(index, modality); });
}

uint32_t QVGetShadowColor(uint32_t color) { return ShadowColorOf(color); }

int QVGetLogFont(LOGFONT* font, int kind, float, double size) {
    return PluginApiGuarded("QVGetLogFont", 0, [&] {
        if (!font || kind < 0 || kind > 3) return 0;
        LOGFONT made;
        made.lfWeight = kind <= 1 ? FW_BOLD : FW_NORMAL;
        made.lfHeight = OverlayFontHeight(kind == 2 ? size * 0.8 : size, ScreenDpiY());
        std::strncpy(made.lfFaceName, "Microsoft Sans Serif", sizeof made.lfFaceName - 1);
        *font = made;
        return 1;
    });
}

void* QVGetDIBPalette(void*, int) { return nullptr; }

const void* QVGetLogPalette() {
    return PluginApiGuarded("QVGetLogPalette", static_cast<const void*>(nullptr), []() -> const void* {
        CPluginList* list = List();
        return list && list->logPalette ? list->logPalette() : nullptr;
    });
}

int QVGetMonitorIndex(HWND window) {
    return PluginApiGuarded("QVGetMonitorIndex", 0, [&] {
        CPluginList* list = List();
        CPluginContainer* container = list && list->monitorOfFrame ? CPluginContainer::Find(window) : nullptr;
        HWND frame = container ? GetAncestor(container->GetSafeHwnd(), GA_ROOT) : nullptr;
        const int index = frame ? list->monitorOfFrame(frame) : -1;
        return index > 0 ? index : 0;
    });
}

int QVIsGreyscaleMonitor(int) { return 0; }

float QVGetUIScale(HWND window) {
    return PluginApiGuarded("QVGetUIScale", 1.0f, [&] {
        CPluginList* list = List();
        RECT r{};
        if (!window || !list || !list->uiScaleAt || !::IsWindow(window) || !GetWindowRect(window, &r)) return 1.0f;
        const float scale = list->uiScaleAt(POINT{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2});
        return scale > 0.0f ? scale : 1.0f;
    });
}

void QVCreateWindowInPlace(const char* pluginId, void* place, int command) {
    PluginApiGuarded("QVCreateWindowInPlace", 0, [&] {
        if (CGridCell* cell = pluginId ? LiveCell(place) : nullptr) CPluginContainer::CreateInCell(cell, pluginId, command);
        return 0;
    });
}

void* QVGetPlaceOfWindow(HWND window) {
    return PluginApiGuarded("QVGetPlaceOfWindow", static_cast<void*>(nullptr), [&]() -> void* {
        CPluginContainer* container = CPluginContainer::Find(window);
        return container ? container->GetGridCell() : nullptr;
    });
}
void* QVGetPalceOfWindow(HWND window) { return QVGetPlaceOfWindow(window); }
}
