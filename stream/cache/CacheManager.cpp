/*
 * Keeps the cache's byte accounts, the list of groups in eviction order and the two lists of
 * objects without a group. The available size is what the cache could grow to on its disk: free
 * bytes plus its own bytes minus the safety size. AccountBytes compares the used bytes with it and
 * with the maximum, and asks the host for space when a limit is passed; this base evicts nothing
 * itself. The eviction list takes no lock here and relies on callers holding the cache lock, while
 * the object lists take the host's lock.
 */
#include "stream/cache/CacheManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "stream/cache/CacheFolders.h"
#include "stream/cache/CacheGroup.h"
#include "stream/cache/CacheObject.h"

namespace {
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

CCacheManager::CCacheManager(ICacheHost& host, std::string root, uint64_t maximum)
    : m_host(host), m_maximum(maximum), m_root(std::move(root)) {
    if (m_root.empty() || m_root.back() != '/') m_root += '/';
    CreateFolderTree(m_root);
    RefreshAvailable(true);
}

CCacheManager::~CCacheManager() = default;

bool CCacheManager::MakeSpace(uint64_t, uint32_t, int32_t, bool) { return false; }

void CCacheManager::RemoveEmptyFolders() { ::RemoveEmptyFolders(m_root, false); }

bool CCacheManager::QueryFreeBytes(uint64_t& free) {
    if (m_freeQuery) return m_freeQuery(free);
    unsigned long long bytes = 0;
    if (!FreeDiskBytes(m_root, bytes)) return false;
    free = bytes;
    return true;
}

void CCacheManager::RefreshAvailable(bool force) {
    const uint64_t now = NowMs();
    // Without force a measurement holds for 60000 ms, and an available size of 0 counts as not
    // measured. A failed query leaves the old size and the old time in place.
    if (!force && m_available.load() != 0 && now - m_diskCheckMs.load() <= 60000) return;
    uint64_t free = 0;
    if (!QueryFreeBytes(free)) return;
    m_diskCheckMs = now;
    // Free 50, used 30 and safety 10 give 70. Writing a cache file moves bytes from free to used
    // and leaves the sum alone, so it stays usable between measurements.
    m_available = int64_t(free) + m_used.load() - int64_t(m_safety);
}

int CCacheManager::CheckDiskSpace() {
    uint64_t free = 0;
    if (!QueryFreeBytes(free)) return -1;
    m_diskCheckMs = NowMs();
    m_available = int64_t(free) + m_used.load() - int64_t(m_safety);
    return free < m_safety ? 2 : 0;
}

void CCacheManager::AccountBytes(int64_t bytes, uint32_t rank, bool alreadyOnDisk) {
    RefreshAvailable();
    if (alreadyOnDisk) {
        // Bytes found on disk were already missing from the measured free space, so counting them
        // as used raises the sum by as much.
        m_available += bytes;
        m_used += bytes;
        return;
    }
    // The bytes are counted before room is asked for: the eviction that
    // answers runs later and measures the room it makes against the count,
    // which holds these bytes by then. Asking for them as well would free
    // them a second time, so over the maximum the request is for no room
    // beyond the count (the application's smallest request keeps a margin).
    const int64_t used = (m_used += bytes), available = m_available.load();
    const int64_t maximum = int64_t(m_maximum), safety = int64_t(m_safety);
    if (maximum + safety < available && used > maximum) m_host.RequestCacheSpace(0, rank, false);
    // With available 100, used 95 and safety 10 this asks urgently for 5.
    if (available < used + safety) m_host.RequestCacheSpace(used + safety - available, rank, true);
}

void CCacheManager::AddUsed(int64_t bytes) {
    m_used += bytes;
    m_available += bytes;
}

void CCacheManager::SubtractUsed(uint64_t bytes) {
    int64_t used = m_used.load();
    int64_t taken;
    do {
        // Takes at most what is counted: used 100 and bytes 150 take 100. A failed exchange
        // reloads used, and the amount is worked out again.
        taken = std::min<int64_t>(int64_t(bytes), std::max<int64_t>(used, 0));
    } while (!m_used.compare_exchange_weak(used, used - taken));
    m_available -= taken;
}

void CCacheManager::LinkAtHead(CCacheGroup* group) {
    if (group->m_linked) return;
    group->m_position = m_eviction.insert(m_eviction.begin(), group);
    group->m_linked = true;
}

void CCacheManager::Unlink(CCacheGroup* group) {
    if (!group->m_linked) return;
    m_eviction.erase(group->m_position);
    group->m_linked = false;
}

std::vector<CCacheGroup*> CCacheManager::EvictionOrder() {
    // A copy, so that a walk can unlink groups without losing its place.
    return std::vector<CCacheGroup*>(m_eviction.rbegin(), m_eviction.rend());
}

void CCacheManager::AddMemoryObject(CCacheObject* object) {
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    m_memoryObjects.push_back(object);
}

void CCacheManager::AddFileObject(CCacheObject* object) {
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    m_fileObjects.push_back(object);
}

void CCacheManager::ForgetMemoryObject(CCacheObject* object) {
    // CCacheObject::Destroy calls this with the same lock already held, so the lock must let its
    // own thread in again.
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    m_memoryObjects.erase(std::remove(m_memoryObjects.begin(), m_memoryObjects.end(), object), m_memoryObjects.end());
}

void CCacheManager::ForgetFileObject(CCacheObject* object) {
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    m_fileObjects.erase(std::remove(m_fileObjects.begin(), m_fileObjects.end(), object), m_fileObjects.end());
}

size_t CCacheManager::MemoryObjectCount() {
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    return m_memoryObjects.size();
}

size_t CCacheManager::FileObjectCount() {
    std::lock_guard<CCriticalSection> lock(m_host.UnmanagedObjectsLock());
    return m_fileObjects.size();
}

int CCacheManager::CreateFileWithFolders(const std::string& relative) {
    if (!PathStaysInside(m_root, relative)) return -1;
    const std::string path = m_root + relative;
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT) {
        // The root ends with a slash, so one is found. A result of 0 or 183 leads to a second
        // open; otherwise the -1 of the first is returned.
        const size_t slash = path.rfind('/');
        const int made = CreateFolderTree(path.substr(0, slash));
        if (made == 0 || made == 183) fd = open(path.c_str(), flags, 0600);
    }
    return fd;
}
