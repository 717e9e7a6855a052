#pragma once
// The fuzz targets the shared replay program holds, by name.

#include <cstddef>
#include <cstdint>

struct SReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Ends with an entry whose name is null.
extern const SReplayTarget kReplayTargets[];
