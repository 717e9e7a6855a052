#pragma once
// The base of the cache manager: byte accounting, the eviction list and its
// walk (MakeSpace), and the objects that belong to no study. The viewer's
// manager (CQVCacheManager) adds the studies, the index file and folders.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Sync.h"
#include "settings/MapCStringKey.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheHost.h"

class CCacheGroup;
class CCacheObject;
class CQVCachedStudy;

class CCacheManager {
public:
    CCacheManager(ICacheHost& host, std::string root, uint64_t maximum);
    virtual ~CCacheManager();
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    virtual CCacheObject* NewObject(CCacheGroup* group, std::string_view url, const std::string& name, uint32_t size,
                                    uint32_t valid) = 0;
    virtual CQVCachedStudy* CreateStudy(const std::string& key, const std::string& folder) = 0;
    virtual CQVCachedStudy* CreateStudyFromFolder(const std::string& folder) = 0;
    virtual CCacheGroup* FindGroup(const std::string& key, bool followRedirect) = 0;
    virtual int32_t PrefetchCycle() { return m_host.GetPrefetchCycle(); }
    virtual bool SaveIndex() = 0;
    virtual uint64_t RemoveGroup(CCacheGroup* group) = 0;
    // Frees bytes by evicting unused studies: by rank, older than ageDays,
    // above rankLimit, or all (bytes 0, age 0); see the .cpp. One group at a
    // time leaves the index to be written by the caller (SaveIndex) once its
    // walk of such steps ends.
    virtual bool MakeSpace(uint64_t bytes, uint32_t ageDays, int32_t rankLimit, bool oneGroup);
    virtual void ForgetMemoryObject(CCacheObject* object);
    virtual void ForgetFileObject(CCacheObject* object);
    virtual void RemoveEmptyFolders();

    // ---- accounting
    void AccountBytes(int64_t bytes, uint32_t rank, bool alreadyOnDisk);
    void RefreshAvailable(bool force = false);
    // 0 enough free space, 2 below the safety size, -1 unreadable.
    int CheckDiskSpace();
    void AddUsed(int64_t bytes);
    void SubtractUsed(uint64_t bytes);
    int64_t UsedBytes() const { return m_used.load(); }
    int64_t AvailableBytes() const { return m_available.load(); }
    uint64_t MaximumSize() const { return m_maximum; }
    uint64_t SafetySize() const { return m_safety; }
    // The free bytes of the root's disk; tests replace the query.
    bool QueryFreeBytes(uint64_t& free);
    std::function<bool(uint64_t&)> m_freeQuery;

    // ---- eviction list (under the cache lock)
    void LinkAtHead(CCacheGroup* group);
    void Unlink(CCacheGroup* group);
    std::vector<CCacheGroup*> EvictionOrder();  // from the tail

    // ---- objects without a study
    void AddMemoryObject(CCacheObject* object);
    void AddFileObject(CCacheObject* object);
    size_t MemoryObjectCount();
    size_t FileObjectCount();

    // Creates root + relative (0600) and its missing folders (0700) below
    // the root; -1 when the path leaves the root or cannot be made.
    int CreateFileWithFolders(const std::string& relative);

    ICacheHost& Host() { return m_host; }
    CCriticalSection& CacheLock() { return m_cacheLock; }
    const std::string& Root() const { return m_root; }
    std::atomic<bool> m_indexChanged{false};

protected:
    ICacheHost& m_host;
    std::atomic<int64_t> m_used{0};
    uint64_t m_maximum = 0;
    uint64_t m_safety = 0;
    std::string m_root;  // ends with "/"
    std::list<CCacheGroup*> m_eviction;  // front: most recently used; walks start at the back
    std::vector<CCacheObject*> m_fileObjects;
    std::vector<CCacheObject*> m_memoryObjects;
    std::atomic<uint64_t> m_diskCheckMs{0};
    std::atomic<int64_t> m_available{0};
    CCriticalSection m_cacheLock{4096};
};
