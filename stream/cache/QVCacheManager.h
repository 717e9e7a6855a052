#pragma once
// The viewer's cache manager: the table of cached studies by key and by
// folder, the index "CACHE7.MAP" that lists them between runs, study folders,
// redirects between study keys, the object entry of the transfers and the
// cache summary for the server and partner programs.
//
// The index and every study's descriptor are outside input: records with
// names of another shape, numbers out of range or lines a server text could
// have forged are dropped, and nothing outside the root is opened, walked or
// deleted.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/LockFile.h"
#include "stream/cache/CacheManager.h"
#include "stream/cache/CachedStudy.h"

class CCacheObject;

class CQVCacheManager : public CCacheManager {
public:
    // root: the cache folder ("/" is added at its end); created 0700.
    CQVCacheManager(ICacheHost& host, std::string root, uint64_t maximum);
    ~CQVCacheManager() override;

    CCacheObject* NewObject(CCacheGroup* group, std::string_view url, const std::string& name, uint32_t size,
                            uint32_t valid) override;
    CQVCachedStudy* CreateStudy(const std::string& key, const std::string& folder) override;
    CQVCachedStudy* CreateStudyFromFolder(const std::string& folder) override;
    CCacheGroup* FindGroup(const std::string& key, bool followRedirect) override;
    bool SaveIndex() override;
    uint64_t RemoveGroup(CCacheGroup* group) override;
    bool MakeSpace(uint64_t bytes, uint32_t ageDays, int32_t rankLimit, bool oneGroup) override;

    bool ReloadIndex();
    // At start, after the index was read: joins the viewers on this root (its
    // lock file, held shared from now on) and, when no other viewer runs on
    // it, deletes what a dead viewer left: the study folders the index does
    // not list (a download killed half way) and the package memory's
    // temporary frame and preview files in the listed ones (a viewer killed
    // while it showed a study). Only once the index was read whole, only
    // below a root the cache owns, links removed as themselves. The count of
    // folders and files reclaimed.
    size_t ReclaimLeftovers();
    // Drops every study from the table (files stay).
    void DropAll();
    CQVCachedStudy* FindStudy(const std::string& key);
    bool AddStudy(CQVCachedStudy* study);
    CQVCachedStudy* CreateStudyFolder(const std::string& key);
    // The study of the key, made with its folder when the table has none;
    // null when no folder can be made.
    CQVCachedStudy* FindOrCreateStudy(const std::string& key);
    void RegisterStudy(const std::string& key, const SStudyDetails& details);
    bool SetRedirect(const std::string& key, const std::string& target);
    // True: an existing object of that URL was found; false: a new, empty
    // object (or none).
    bool OpenCacheObject(const std::string& key, const std::string& url, const std::string& extension,
                         CRefPtr<CCacheObject>& object);
    bool OpenObjectUrl(const std::string& url, const std::string& extension, CRefPtr<CCacheObject>& object);
    std::string WriteCacheInfo(const std::string& scheme, const std::string* serverName, uint32_t port,
                               const std::string& uidFilter, int format);

    bool SetLimits(uint64_t maximum, uint64_t safety);
    // The safety size alone, clamped as SetLimits clamps it: the maximum the
    // cache was made with stays, even below SetLimits' own floor (the
    // start-up check has its own minimum).
    void SetSafety(uint64_t safety);
    void PurgeOld(uint32_t days);
    // Removes the studies not in use and, when no other viewer uses the
    // root, every other file below it (its index and lock file stay). False
    // when another viewer was there and its files were left alone.
    bool ClearCache();
    bool ChangeRoot(const std::string& path);

    size_t StudyCount();
    std::vector<std::string> StudyKeys();
    // The study of a key (tests and diagnostics).
    CQVCachedStudy* StudyOf(const std::string& key);

    // The index's text from the table, and the table from a text (the
    // reader of the file; true when consistent).
    std::string IndexText();
    bool ReadIndexText(std::string_view text);

private:
    uint64_t ClampedSafety(uint64_t safety, uint64_t maximum);
    bool ReadIndex();
    // The table from the study folders' descriptors, for a root whose index
    // is gone; written as the new index.
    bool RebuildIndex();
    bool WriteIndex();
    // The first step of a study folder's path that is a link or a file in
    // place of a folder is removed (the link itself, never what it points
    // to), with the message that names it. True when one was removed.
    bool RemoveReplacedStep(const std::string& folder);
    // A listed study whose folder was replaced so: removed with its study,
    // which is then made anew. True when it was dropped.
    bool DropReplacedFolder(CQVCachedStudy* study);
    bool CreateObjectFile(CQVCachedStudy* study, const std::string& url, const std::string& extension,
                          CRefPtr<CCacheObject>& object);
    // Takes the root's lock alone (true) or, when another viewer holds it,
    // shared (false).
    bool TakeRootLock();
    size_t ReclaimOrphanFolders();
    size_t ReclaimTemporaries();

    std::unordered_map<SMapCStringKey, CQVCachedStudy*, SMapCStringKeyHash> m_keys;
    std::unordered_map<SMapCStringKey, CQVCachedStudy*, SMapCStringKeyHash> m_folders;
    CQVCachedStudy* m_lastHit = nullptr;
    // The root holds the cache's index (or was empty): only then does a
    // clear delete files in it or the index get written there.
    bool m_owned = false;
    // The last index read was whole (or empty): what it does not list is no study.
    bool m_indexWhole = false;
    // The root lost its index but holds study folders: the next read of the
    // index makes it from them.
    bool m_rebuildIndex = false;
    // Groups removed during an eviction walk (a redirecting study goes
    // with its target), so that the walk skips them.
    std::vector<CCacheGroup*> m_removedInWalk;
    CLockFile m_rootLock;
};

// Bytes a new cache of a root may take by default.
uint64_t DefaultCacheSize(const std::string& path);
// The root used when none is configured: $XDG_CACHE_HOME/qvstation/, with "/" at its end.
std::string DefaultCacheRoot();
