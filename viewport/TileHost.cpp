#include "viewport/TileHost.h"

#include <atomic>

namespace {
std::atomic<ITileHost*> g_tileHost{nullptr};
}

void SetTileHost(ITileHost* host) { g_tileHost.store(host); }
ITileHost* GetTileHost() { return g_tileHost.load(); }
