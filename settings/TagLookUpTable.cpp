/*
 * Keeps tag names by id and an index from name back to id. Adding a name stores a fresh string and
 * points the index at it. A replaced string is kept, because the index may still hold a view of
 * it, so older names go on resolving. Lookup gives the id that registered the name last.
 */
#include "settings/TagLookUpTable.h"

CTagLookUpTable::CTagLookUpTable() { m_map.reserve(32); }

CTagLookUpTable::~CTagLookUpTable() = default;

void CTagLookUpTable::AddTag(int32_t id, std::string_view name) {
    if (id < 0) return;  // ids below 0 are reserved by the readers
    const auto index = static_cast<size_t>(id);
    if (m_names.size() < index + 1) m_names.resize(index + 1);
    // Moving the pointer leaves the string at its address, so the map's key for the earlier name
    // stays valid.
    if (m_names[index]) m_displaced.push_back(std::move(m_names[index]));
    m_names[index] = std::make_unique<std::string>(name);
    // Re-key the entry so that it points into the fresh copy.
    m_map.erase(std::string_view(*m_names[index]));
    m_map.emplace(std::string_view(*m_names[index]), id);
}

int32_t CTagLookUpTable::FindTag(std::string_view name) {
    auto it = m_map.find(name);
    return it == m_map.end() ? -1 : it->second;
}

const char* CTagLookUpTable::GetTagName(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= m_names.size() || !m_names[static_cast<size_t>(id)])
        return nullptr;
    return m_names[static_cast<size_t>(id)]->c_str();
}

void CTagLookUpTable::AddTagsFrom(const ITagLookUpTable& other) {
    // One name per id is asked for, so displaced aliases of the other table are not carried over.
    const int32_t count = other.TagCount();
    for (int32_t id = 0; id < count; ++id) {
        if (const char* name = other.GetTagName(id)) AddTag(id, name);
    }
}

void CTagLookUpTable::RemoveTag(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= m_names.size()) return;
    auto& slot = m_names[static_cast<size_t>(id)];
    if (!slot) return;
    auto it = m_map.find(std::string_view(*slot));
    // The map may key this name to a later id through another copy: leave that.
    if (it != m_map.end() && it->second == id) m_map.erase(it);
    slot.reset();
}

void CTagLookUpTable::Clear() {
    // The map goes first, while the strings its keys view still exist.
    m_map.clear();
    m_names.clear();
    m_displaced.clear();
}

SStringTagLookUpTable::SStringTagLookUpTable(
    std::initializer_list<std::pair<int32_t, const char*>> tags) {
    for (const auto& [id, name] : tags) AddTag(id, name);
}
