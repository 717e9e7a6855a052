#pragma once
// The byte budget of the mapped views: set from the "MapLimit" setting and
// lowered when the process runs short of address space. Address space here
// is the machine's memory and swap as /proc/meminfo reports them (the
// process's RLIMIT_AS when that is smaller): "total" is what the process may
// map, "available" what is still free of it.

#include <cstdint>

struct SMemoryFigures {
    uint64_t totalAddressSpace = 0;
    uint64_t availableAddressSpace = 0;
};

// Reads the figures from /proc/meminfo and getrlimit.
SMemoryFigures ReadMemoryFigures();
// Physical memory in bytes (sysconf).
uint64_t PhysicalMemoryBytes();

// The two limits in MiB that share memory between mapped views (MapLimit)
// and display bitmaps (BDIBLimit); read at start-up by the application.
void SetMemoryLimits(uint64_t mapLimitMiB, uint64_t bdibLimitMiB);
uint64_t DefaultMapLimitMiB();   // physical memory in MiB minus 128
uint64_t DefaultBdibLimitMiB();  // an eighth of the physical memory

// Budget = clamp(limit, 16, 262144) MiB, then trims the views.
void SetMappedViewLimit(uint64_t limitMiB);
// Lowers the budget to give up at least minimumBytes; true when the mapped
// bytes went down. figures: tests give their own.
bool AdjustMappedViewLimitToMemory(uint64_t minimumBytes, const SMemoryFigures* figures = nullptr);
