#include "app/shell/LightCharacteristicCache.h"

#include <cmath>
#include <limits>

namespace {

// Truncated toward zero, as a 32-bit int would hold it (out of range: the
// nearest end, never undefined).
uint32_t Truncated(double value) {
    if (!(value == value)) return 0;
    const double t = std::trunc(value);
    if (t >= 2147483647.0) return 0x7FFFFFFFu;
    if (t <= -2147483648.0) return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(t));
}

}  // namespace

CLightCharacteristicCache::~CLightCharacteristicCache() {
    for (SEntry& entry : m_entries) entry.light->Release();
}

uint32_t CLightCharacteristicCache::KeyValue(const CLightCharacteristic::SValues& values) {
    if (const CLUTInfo* voi = values.voiLUT.get())
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(voi) & 0xFFFFFFFFu);
    // In 32-bit unsigned arithmetic: the int form wraps the same way.
    const uint32_t w = Truncated(values.width), c = Truncated(values.centre);
    return ((w * 32768u) | c) * 2u | (values.params.invert != 0 ? 1u : 0u);
}

uint32_t CLightCharacteristicCache::Hash(uint32_t key) {
    // 16807 × key mod (2^31 − 1) without overflow.
    const int32_t k = static_cast<int32_t>(key & 0x7FFFFFFFu);
    int32_t h = 16807 * (k % 127773) - 2836 * (k / 127773);
    if (h < 0) h += 0x7FFFFFFF;
    return static_cast<uint32_t>(h);
}

CLightCharacteristic* CLightCharacteristicCache::Acquire(const CLightCharacteristic::SValues& values) {
    const uint32_t key = KeyValue(values);
    std::lock_guard guard(m_lock);
    auto [first, last] = m_map.equal_range(key);
    for (auto at = first; at != last; ++at) {
        SEntry& entry = *at->second;
        if (entry.light->Matches(values)) {
            ++entry.users;
            entry.light->AddRef();
            return entry.light;
        }
    }
    auto* light = new CLightCharacteristic(values);
    if (!light->ApplyColorize()) return light;
    // The cache's own reference besides the caller's.
    light->AddRef();
    m_entries.push_front(SEntry{light, 1});
    m_map.emplace(key, m_entries.begin());
    return light;
}

void CLightCharacteristicCache::Release(CLightCharacteristic* light) {
    if (!light) return;
    const uint32_t key = KeyValue(light->Values());
    std::lock_guard guard(m_lock);
    auto [first, last] = m_map.equal_range(key);
    auto at = first;
    while (at != last && at->second->light != light) ++at;
    // A holder that changed the values after acquiring: found by identity.
    if (at == last) {
        at = m_map.begin();
        while (at != m_map.end() && at->second->light != light) ++at;
        last = m_map.end();
    }
    // Not shared (its table could not be built): the caller's reference was the only one.
    if (at == last) {
        light->Release();
        return;
    }
    light->Release();
    if (--at->second->users > 0) return;
    Entries::iterator node = at->second;
    m_map.erase(at);
    node->light->Release();
    m_entries.erase(node);
}

void CLightCharacteristicCache::RebuildTables() {
    std::lock_guard guard(m_lock);
    for (SEntry& entry : m_entries) entry.light->ApplyColorize();
}

size_t CLightCharacteristicCache::Count() {
    std::lock_guard guard(m_lock);
    return m_entries.size();
}
