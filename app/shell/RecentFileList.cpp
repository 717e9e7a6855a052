/*
 * Add erases an equal entry before inserting, so re-adding a listed name to a full list of four
 * evicts none of the others.
 */
#include "app/shell/RecentFileList.h"

#include <algorithm>

void CRecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    Remove(path);
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > m_capacity) m_entries.resize(m_capacity);
}

bool CRecentFileList::Remove(const std::string& path) {
    const auto it = std::find(m_entries.begin(), m_entries.end(), path);
    if (it == m_entries.end()) return false;
    m_entries.erase(it);
    return true;
}
