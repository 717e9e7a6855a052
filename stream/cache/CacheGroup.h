#pragma once
// The cached objects of one study: files in one folder below the cache root
// and the descriptor "study.map". In stored-size mode the group's bytes go to
// one stored size kept by the index; a group whose descriptor was read back
// is loaded: its bytes go to a live size, and when its last use ends it
// writes the descriptor, drops its objects and returns to stored-size mode.
// An unused group sits on the manager's eviction list.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Sync.h"
#include "settings/MapCStringKey.h"

class CCacheManager;
class CCacheObject;

class CCacheGroup {
public:
    CCacheGroup(CCacheManager& manager, std::string key, std::string folder);
    virtual ~CCacheGroup();
    CCacheGroup(const CCacheGroup&) = delete;
    CCacheGroup& operator=(const CCacheGroup&) = delete;

    virtual CCacheObject* NewObject(std::string_view url, const std::string& name, uint32_t size, uint32_t valid);
    virtual bool ReadText(std::string_view text);
    virtual void WriteText(std::string& out);
    bool WriteStudyMap();
    bool ReadStudyMap();
    virtual void MarkChanged() { m_changed = true; }
    virtual void SetUsage(int32_t cycle, int32_t usage, int32_t value);
    virtual uint32_t Rank() { return 0; }
    virtual int32_t GetUsage() const { return 0; }
    virtual bool RemoveObjectByPath(const std::string& path);
    void AddObjectByPath(const std::string& path, CCacheObject* object);

    void BeginUse();
    void EndUse();
    // Back on the eviction list; false when that removed the group.
    bool Relink();
    void AddBytes(int64_t bytes);
    void SubtractBytes(uint64_t bytes);
    // Deletes the folder tree and unlinks the group; the bytes it held.
    uint64_t DeleteFiles();

    // Object map (under the group lock).
    CCacheObject* FindObject(const std::string& name);
    void InsertObject(CCacheObject* object);
    void RemoveObject(CCacheObject* object);
    size_t ObjectCount();
    template <class Fn>
    void ForEachObject(Fn&& fn) {
        // An object whose last reference goes leaves the table under this lock.
        std::lock_guard<CCriticalSection> lock(m_lock);
        for (auto& [key, object] : m_objects) fn(object);
    }

    std::string ObjectPath(const std::string& name) const;
    // Opens an object file of this group; -1 when it does not open.
    int OpenObjectFile(const std::string& name);
    int CreateObjectFile(const std::string& name);
    bool DeleteObjectFile(const std::string& name);

    CCacheManager& Manager() { return m_manager; }
    CCriticalSection& Lock() { return m_lock; }
    const std::string& Key() const { return m_key; }
    void SetKey(const std::string& key) { m_key = key; }
    const std::string& Folder() const { return m_folder; }
    bool StoredMode() const { return m_storedMode; }
    uint64_t StoredSize() const { return m_storedSize; }
    uint64_t LiveSize() const { return m_liveSize; }
    uint64_t CurrentSize() const { return m_storedMode ? m_storedSize.load() : m_liveSize.load(); }
    int32_t UseCount() const { return m_uses; }
    uint32_t TimeTag() const { return m_timeTag.load(std::memory_order_relaxed); }
    void SetTimeTag(uint32_t tag) { m_timeTag.store(tag, std::memory_order_relaxed); }
    bool Changed() const { return m_changed; }
    bool DeleteWhenUnused() const { return m_deleteWhenUnused; }
    void SetDeleteWhenUnused(bool on) { m_deleteWhenUnused = on; }
    const std::string& Redirect() const { return m_redirect; }
    void SetRedirect(const std::string& key) {
        m_redirect = key;
        m_redirected.store(!key.empty(), std::memory_order_relaxed);
    }
    // Whether the group redirects, readable on any thread (the rank asked
    // for while objects fill is read without the cache's lock).
    bool IsRedirected() const { return m_redirected.load(std::memory_order_relaxed); }
    const std::string& RedirectedFrom() const { return m_redirectedFrom; }
    void SetRedirectedFrom(const std::string& key) { m_redirectedFrom = key; }
    // The descriptor on disk is still to be read in this run.
    bool m_descriptorPending = false;
    // Objects being read from the descriptor: their bytes are on disk already.
    bool m_loading = false;

protected:
    friend class CCacheManager;
    friend class CQVCacheManager;
    void DropObjects();

    CCacheManager& m_manager;
    CCriticalSection m_lock;
    std::unordered_map<SMapCStringKey, CCacheObject*, SMapCStringKeyHash> m_objects;
    std::string m_folder;
    std::string m_key;
    bool m_storedMode = true;
    std::atomic<uint64_t> m_storedSize{0};
    std::atomic<uint64_t> m_liveSize{0};
    std::atomic<int32_t> m_uses{0};
    std::atomic<uint32_t> m_timeTag{0};
    bool m_linked = false;
    std::list<CCacheGroup*>::iterator m_position;
    // Set by objects as they fill, on their own threads.
    std::atomic<bool> m_changed{false};
    bool m_deleteWhenUnused = false;
    std::string m_redirect;
    std::atomic<bool> m_redirected{false};
    std::string m_redirectedFrom;
};
