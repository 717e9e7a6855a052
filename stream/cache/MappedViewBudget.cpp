/*
 * Works out how many bytes the mapped views may take and hands the result to CMapList as its
 * budget. SetMemoryLimits just stores the two limits, where 0 stands for the default; the budget
 * changes in SetMappedViewLimit and AdjustMappedViewLimitToMemory. The latter weighs the machine's
 * memory figures against the bytes mapped now, and CMapList::Acquire calls it after a failed
 * mapping. Both functions lock the list, so a caller must not hold the list's mutex.
 */
#include "stream/cache/MappedViewBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "stream/cache/MapList.h"

namespace {
std::atomic<uint64_t> g_mapLimitMiB{0};
std::atomic<uint64_t> g_bdibLimitMiB{0};
constexpr uint64_t kMiB = 1ull << 20;

uint64_t ClampMiB(uint64_t mib) { return std::clamp<uint64_t>(mib, 16, 262144); }
}  // namespace

uint64_t PhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : (1ull << 30);
}

SMemoryFigures ReadMemoryFigures() {
    SMemoryFigures figures;
    uint64_t memTotal = 0, memAvailable = 0, swapTotal = 0, swapFree = 0;
    if (FILE* file = std::fopen("/proc/meminfo", "r")) {
        char name[64];
        unsigned long long kib = 0;
        // A line without "kB" still yields its two values, so the loop goes on past it. The width
        // 63 leaves room for the closing zero in name.
        while (std::fscanf(file, "%63s %llu kB\n", name, &kib) == 2) {
            if (!std::strcmp(name, "MemTotal:")) memTotal = kib * 1024;
            else if (!std::strcmp(name, "MemAvailable:")) memAvailable = kib * 1024;
            else if (!std::strcmp(name, "SwapTotal:")) swapTotal = kib * 1024;
            else if (!std::strcmp(name, "SwapFree:")) swapFree = kib * 1024;
        }
        std::fclose(file);
    }
    if (memTotal == 0) memTotal = PhysicalMemoryBytes();
    figures.totalAddressSpace = memTotal + swapTotal;
    // Without readable figures in /proc/meminfo the available part is 0, and the whole total
    // counts as used.
    figures.availableAddressSpace = std::min(memAvailable + swapFree, figures.totalAddressSpace);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(limit.rlim_cur) < figures.totalAddressSpace) {
        figures.availableAddressSpace =
            figures.availableAddressSpace * uint64_t(limit.rlim_cur) / std::max<uint64_t>(1, figures.totalAddressSpace);
        figures.totalAddressSpace = uint64_t(limit.rlim_cur);
    }
    return figures;
}

uint64_t DefaultMapLimitMiB() {
    const uint64_t mib = PhysicalMemoryBytes() / kMiB;
    return mib > 128 ? mib - 128 : 16;
}

// At least 1, because AdjustMappedViewLimitToMemory divides by this limit.
uint64_t DefaultBdibLimitMiB() { return std::max<uint64_t>(1, PhysicalMemoryBytes() / 8 / kMiB); }

void SetMemoryLimits(uint64_t mapLimitMiB, uint64_t bdibLimitMiB) {
    g_mapLimitMiB = mapLimitMiB;
    g_bdibLimitMiB = bdibLimitMiB;
}

void SetMappedViewLimit(uint64_t limitMiB) { CMapList::Instance().SetBudget(ClampMiB(limitMiB) * kMiB); }

bool AdjustMappedViewLimitToMemory(uint64_t minimumBytes, const SMemoryFigures* given) {
    CMapList& list = CMapList::Instance();
    const SMemoryFigures figures = given ? *given : ReadMemoryFigures();
    // The inner minimum keeps the unsigned difference from wrapping when given figures claim more
    // available than total.
    const uint64_t used = figures.totalAddressSpace - std::min(figures.availableAddressSpace, figures.totalAddressSpace);
    const uint64_t mapped = list.MappedBytes();
    // A sixteenth of the memory used by other things than views: 3200 MiB used and 1600 MiB mapped
    // give up 100 MiB.
    uint64_t giveUp = used > mapped ? (used - mapped) / 16 : 0;
    giveUp = std::max(giveUp, minimumBytes);
    if (giveUp >= mapped) return false;
    const double mapLimit = double(g_mapLimitMiB ? g_mapLimitMiB.load() : DefaultMapLimitMiB());
    const double bdibLimit = double(g_bdibLimitMiB ? g_bdibLimitMiB.load() : DefaultBdibLimitMiB());
    const double ratio = mapLimit / bdibLimit;
    // What remains is shared between views and bitmaps in the ratio of their limits. With 1500 MiB
    // left and limits of 8064 and 1024 MiB the ratio is 7.875, and the views get 1330 MiB.
    const double budget = double(mapped - giveUp) / (ratio + 1.0) * ratio;
    list.SetBudget(ClampMiB(uint64_t(budget) / kMiB) * kMiB);
    // A lower budget alone is no success: views in use stay mapped, so the sum may not have
    // fallen, and a repeated mapping would gain nothing.
    return list.MappedBytes() < mapped;
}
