#pragma once
// CRecentFileList: the files the viewer opened last, newest first, as the
// framework keeps them for its file menu. Names compare exactly (paths on
// this system are case-sensitive). Kept for the running viewer only.

#include <cstddef>
#include <string>
#include <vector>

class CRecentFileList {
public:
    explicit CRecentFileList(size_t capacity = 4) : m_capacity(capacity ? capacity : 1) {}

    // The name goes to the front; an equal entry moves there, the oldest
    // entry beyond the capacity drops out. An empty name is ignored.
    void Add(const std::string& path);
    // Removes the first entry equal to the name; false when there is none.
    bool Remove(const std::string& path);
    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    size_t m_capacity;
    std::vector<std::string> m_entries;
};
