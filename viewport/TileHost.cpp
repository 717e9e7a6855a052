#include "viewport/TileHost.h"

#include <atomic>

namespace {
std::atomic<ITileHost*> g_tileHost{nullptr};
}

void SetTileHost(ITileHost* host) { g_tileHost.store(host); }
ITileHost* GetTileHost() { return g_tileHost.load(); }

#include "viewport/TileOverlays.h"

namespace {
std::atomic<ITileOverlayLayers*> g_overlayLayers{nullptr};
}

void SetTileOverlayLayers(ITileOverlayLayers* layers) { g_overlayLayers.store(layers); }
ITileOverlayLayers* GetTileOverlayLayers() { return g_overlayLayers.load(); }
