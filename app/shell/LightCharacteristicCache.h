#pragma once
// Shared light characteristics: images whose display look-up is built from
// equal values share one characteristic, built once. A hash map over a list,
// under one lock, since the prepared-buffer workers acquire and release them
// as well as the window thread. The map's key value is the VOI look-up's
// identity, else the window and centre folded into 32 bits with the invert
// flag; the bucket comes from the Park-Miller step of it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "imaging/LightCharacteristic.h"

class CLightCharacteristicCache {
public:
    CLightCharacteristicCache() = default;
    ~CLightCharacteristicCache();
    CLightCharacteristicCache(const CLightCharacteristicCache&) = delete;
    CLightCharacteristicCache& operator=(const CLightCharacteristicCache&) = delete;

    // The shared characteristic of `values` with one more reference for the
    // caller. One whose table cannot be built is not shared: the caller gets
    // it as its own (a reference of one).
    CLightCharacteristic* Acquire(const CLightCharacteristic::SValues& values);
    // Gives back the caller's reference; the last user's release removes the
    // characteristic from the cache.
    void Release(CLightCharacteristic* characteristic);
    // Rebuilds the table of every shared characteristic (the tone colour or
    // the backlight changed), under the lock.
    void RebuildTables();
    size_t Count();

    static uint32_t KeyValue(const CLightCharacteristic::SValues& values);
    // Park-Miller minimal standard step (Schrage's method), non-negative.
    static uint32_t Hash(uint32_t key);

private:
    struct SEntry {
        CLightCharacteristic* light = nullptr;
        int users = 0;
    };
    struct SHash {
        size_t operator()(uint32_t key) const { return Hash(key); }
    };
    using Entries = std::list<SEntry>;

    std::mutex m_lock;
    Entries m_entries;
    std::unordered_multimap<uint32_t, Entries::iterator, SHash> m_map;
};
