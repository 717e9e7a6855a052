/*
 * Files shared objects under numbers handed out in steps of four and turns a number back into its
 * object, or into null when the number is unknown. One mutex guards both the map and the counter,
 * and lookups return a shared_ptr copy, so an object that one thread has fetched outlives its
 * removal by another.
 */
#pragma once
// A thread-safe table from opaque handle values to shared objects. Values
// are never reused, so a stale handle finds nothing instead of a stranger.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

template <class T>
class CHandleTable {
public:
    explicit CHandleTable(uintptr_t first) : m_next(first) {}

    uintptr_t Add(std::shared_ptr<T> obj) {
        std::lock_guard lock(m_mutex);
        uintptr_t h = m_next;
        m_next += 4;
        m_map.emplace(h, std::move(obj));
        return h;
    }
    std::shared_ptr<T> Get(uintptr_t h) const {
        std::lock_guard lock(m_mutex);
        auto it = m_map.find(h);
        return it == m_map.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Remove(uintptr_t h) {
        std::lock_guard lock(m_mutex);
        auto it = m_map.find(h);
        if (it == m_map.end()) return nullptr;
        auto obj = std::move(it->second);
        m_map.erase(it);
        return obj;
    }
    size_t Size() const {
        std::lock_guard lock(m_mutex);
        return m_map.size();
    }
    template <class F>
    std::vector<uintptr_t> Select(F&& pred) const {
        // The lock is held while pred runs, so pred must not call back into this table. The
        // handles come in no set order.
        std::lock_guard lock(m_mutex);
        std::vector<uintptr_t> out;
        for (auto& [h, obj] : m_map)
            if (pred(*obj)) out.push_back(h);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<T>> m_map;
    uintptr_t m_next;
};
