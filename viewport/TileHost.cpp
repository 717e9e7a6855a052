/*
 * Holds the installed tile host and overlay layers without owning them, and supplies light
 * characteristics through the host or, without one, directly.
 */
#include "viewport/TileHost.h"

#include <atomic>

namespace {
std::atomic<ITileHost*> g_tileHost{nullptr};
}

void SetTileHost(ITileHost* host) { g_tileHost.store(host); }
ITileHost* GetTileHost() { return g_tileHost.load(); }

CLightCharacteristic* AcquireSharedLight(const CLightCharacteristic::SValues& values) {
    ITileHost* host = GetTileHost();
    return host != nullptr ? host->AcquireLightCharacteristic(values) : new CLightCharacteristic(values);
}

void ReleaseSharedLight(CLightCharacteristic* light) {
    if (light == nullptr) return;
    // The host is looked up afresh, so the light goes to the one installed now, whichever supplied
    // it.
    if (ITileHost* host = GetTileHost())
        host->ReleaseLightCharacteristic(light);
    else
        light->Release();
}

#include "viewport/TileOverlays.h"

namespace {
std::atomic<ITileOverlayLayers*> g_overlayLayers{nullptr};
}

void SetTileOverlayLayers(ITileOverlayLayers* layers) { g_overlayLayers.store(layers); }
ITileOverlayLayers* GetTileOverlayLayers() { return g_overlayLayers.load(); }
