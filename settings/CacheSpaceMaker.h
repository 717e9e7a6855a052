#pragma once
// What a make-space task asks of the cache: evict until the bytes are free,
// never touching studies ranked at or above the low-water value. The cache
// manager implements it and registers itself with the service interface;
// the cache is a later library, so the interface lives here.

#include <atomic>
#include <cstdint>

class ICacheSpaceMaker {
public:
    virtual ~ICacheSpaceMaker() = default;
    // Runs on the image scheduler; `state` is the task's scheduling state
    // (2 cancelled), which long work polls.
    virtual void MakeSpace(int64_t bytes, uint32_t lowWater, const std::atomic<int32_t>* state) = 0;
};
