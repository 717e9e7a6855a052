#pragma once
// One cache manager per fuzz process, over a private folder.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "stream/cache/QVCacheManager.h"
#include "tools/FixedCacheHost.h"

// The manager over a fresh folder below the temporary folder.
inline CQVCacheManager& FuzzCacheManager() {
    static CFixedCacheHost host;
    static const std::string root =
        (std::filesystem::temp_directory_path() / ("qv-cache-fuzz-" + std::to_string(getpid()))).string();
    static std::unique_ptr<CQVCacheManager> manager = [] {
        std::filesystem::remove_all(root);
        host.prefetchCycle = 3;
        host.pixelClass = 128;
        host.levelCount = 2;
        host.safetyFloor = 1 << 20;
        host.safetyPercent = true;
        auto m = std::make_unique<CQVCacheManager>(host, root, 1ull << 30);
        m->m_freeQuery = [](uint64_t& free) {
            free = 50ull << 30;
            return true;
        };
        return m;
    }();
    return *manager;
}
