/*
 * Keeps the cached objects of one study folder and moves the group between two modes: live, with
 * objects in memory, and stored, with the objects dropped and the descriptor left on disk. The
 * first BeginUse takes the group off the manager's list; the last EndUse links it back and stores
 * it, so object pointers must not be kept past it. ReadStudyMap makes it live again. Each mode has
 * its own byte counter, and changes to either also go to the manager's total.
 */
#include "stream/cache/CacheGroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "stream/cache/CacheFolders.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheManager.h"
#include "stream/cache/CacheObject.h"

CCacheGroup::CCacheGroup(CCacheManager& manager, std::string key, std::string folder)
    : m_manager(manager), m_folder(std::move(folder)), m_key(std::move(key)) {}

CCacheGroup::~CCacheGroup() { DropObjects(); }

void CCacheGroup::DropObjects() {
    for (auto& [key, object] : m_objects) delete object;
    m_objects.clear();
}

CCacheObject* CCacheGroup::NewObject(std::string_view url, const std::string& name, uint32_t size, uint32_t valid) {
    auto* object = new CCacheObject(&m_manager, this, url, name, size, valid);
    InsertObject(object);
    return object;
}

// These defaults carry no descriptor text: a group that does not override them writes an empty
// file, which ReadStudyMap then refuses.
bool CCacheGroup::ReadText(std::string_view) { return true; }
void CCacheGroup::WriteText(std::string&) {}
void CCacheGroup::SetUsage(int32_t, int32_t, int32_t) {}

// Takes no lock, as do InsertObject and RemoveObject, so the caller has to hold m_lock.
CCacheObject* CCacheGroup::FindObject(const std::string& name) {
    auto found = m_objects.find(SMapCStringKey(name));
    return found == m_objects.end() ? nullptr : found->second;
}

void CCacheGroup::InsertObject(CCacheObject* object) { m_objects[SMapCStringKey(object->Name())] = object; }

void CCacheGroup::RemoveObject(CCacheObject* object) {
    auto found = m_objects.find(SMapCStringKey(object->Name()));
    // Another object may have taken over the name since; its entry must stay, hence the pointer
    // comparison.
    if (found != m_objects.end() && found->second == object) m_objects.erase(found);
}

size_t CCacheGroup::ObjectCount() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    return m_objects.size();
}

// Only the map entry goes; the object is not deleted and is no longer owned by the group. The rest
// of the path after root and folder is the key, so the path must be built as ObjectPath builds it.
bool CCacheGroup::RemoveObjectByPath(const std::string& path) {
    const std::string prefix = m_manager.Root() + m_folder;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    std::lock_guard<CCriticalSection> lock(m_lock);
    return m_objects.erase(SMapCStringKey(path.substr(prefix.size()))) > 0;
}

void CCacheGroup::AddObjectByPath(const std::string& path, CCacheObject* object) {
    const std::string prefix = m_manager.Root() + m_folder;
    if (path.compare(0, prefix.size(), prefix) != 0) return;
    std::lock_guard<CCriticalSection> lock(m_lock);
    m_objects[SMapCStringKey(path.substr(prefix.size()))] = object;
}

std::string CCacheGroup::ObjectPath(const std::string& name) const { return m_manager.Root() + m_folder + name; }

int CCacheGroup::OpenObjectFile(const std::string& name) {
    if (!PathStaysInside(m_manager.Root(), m_folder + name)) return -1;
    return open(ObjectPath(name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

int CCacheGroup::CreateObjectFile(const std::string& name) { return m_manager.CreateFileWithFolders(m_folder + name); }

bool CCacheGroup::DeleteObjectFile(const std::string& name) {
    if (!PathStaysInside(m_manager.Root(), m_folder + name)) return false;
    return unlink(ObjectPath(name).c_str()) == 0;
}

// A live group is written even when unchanged, a stored one only after a change. A redirected
// group has no descriptor of its own and reports success.
bool CCacheGroup::WriteStudyMap() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (m_storedMode && !m_changed) return true;
    m_changed = false;
    if (!m_redirect.empty()) return true;
    std::string text;
    WriteText(text);
    const std::string relative = m_folder + cachefmt::kStudyMapName;
    bool ok = PathStaysInside(m_manager.Root(), relative);
    if (ok) {
        const int folder = CreateFolderTree(m_manager.Root() + m_folder);
        ok = (folder == 0 || folder == 183) && WriteFileAtomically(m_manager.Root() + relative, text);
    }
    if (!ok) m_manager.Host().ReportCacheError(kMsgStudyMapNotWritten, "ERROR: Couldn't create study descriptor file.");
    return ok;
}

bool CCacheGroup::ReadStudyMap() {
    std::lock_guard<CCriticalSection> lock(m_lock);
    m_changed = false;
    m_descriptorPending = false;
    if (!m_redirect.empty()) return true;
    // Must come before the mode changes, because SubtractBytes picks its counter by the mode.
    // Bytes counted during ReadText would otherwise be added on top of the old size.
    SubtractBytes(CurrentSize());
    m_storedMode = false;
    m_liveSize = 0;
    const std::string relative = m_folder + cachefmt::kStudyMapName;
    if (!PathStaysInside(m_manager.Root(), relative)) return false;
    std::string text;
    if (!ReadWholeFile(m_manager.Root() + relative, text, 256u << 20)) return false;
    if (text.empty()) return false;
    m_loading = true;
    const bool ok = ReadText(text);
    m_loading = false;
    // Reading may itself mark the group as changed, though it then matches the file.
    m_changed = false;
    return ok;
}

void CCacheGroup::BeginUse() {
    // The manager's lock comes before the group's, here and in EndUse and Relink; the opposite
    // order in one of them could deadlock.
    std::lock_guard<CCriticalSection> cacheLock(m_manager.CacheLock());
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (m_uses++ == 0) m_manager.Unlink(this);
}

void CCacheGroup::EndUse() {
    std::lock_guard<CCriticalSection> cacheLock(m_manager.CacheLock());
    bool relink = false;
    {
        // The inner block lets go of the group's lock before Relink, which may remove the group
        // that holds it.
        std::lock_guard<CCriticalSection> lock(m_lock);
        relink = --m_uses == 0;
    }
    // Relink may remove the group; nothing of it is touched afterwards.
    if (relink) Relink();
}

// Returns false when the group was removed, true when it stays. It takes both locks again on the
// same thread, through EndUse and WriteStudyMap, so they must be recursive.
bool CCacheGroup::Relink() {
    std::lock_guard<CCriticalSection> cacheLock(m_manager.CacheLock());
    if (!m_linked) m_manager.LinkAtHead(this);
    if (m_storedMode) return true;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // The descriptor is written before DropObjects, while the objects it may describe still
        // exist.
        if (m_changed) WriteStudyMap();
        DropObjects();
        m_storedMode = true;
        // Its bytes stay counted: the live size becomes the stored size.
        m_storedSize = m_liveSize.load();
        m_liveSize = 0;
        m_descriptorPending = true;
    }
    if (m_deleteWhenUnused) {
        const uint64_t freed = m_manager.RemoveGroup(this);
        m_manager.SubtractUsed(freed);
        return false;
    }
    return true;
}

// A negative amount works through unsigned wraparound: 300 plus uint64_t(-100) leaves 200.
void CCacheGroup::AddBytes(int64_t bytes) {
    m_manager.AccountBytes(bytes, Rank(), m_loading);
    if (m_storedMode) m_storedSize += uint64_t(bytes);
    else m_liveSize += uint64_t(bytes);
}

// The amount is cut to what the group still counts: asked for 500 with 300 left, it takes 300 from
// both the group and the manager's total.
void CCacheGroup::SubtractBytes(uint64_t bytes) {
    std::atomic<uint64_t>& size = m_storedMode ? m_storedSize : m_liveSize;
    const uint64_t taken = std::min<uint64_t>(bytes, size.load());
    size -= taken;
    m_manager.SubtractUsed(taken);
}

// An empty folder name fails the path check, so the whole root cannot be deleted here. The size is
// returned but not subtracted; Relink does that with RemoveGroup's result.
uint64_t CCacheGroup::DeleteFiles() {
    if (PathStaysInside(m_manager.Root(), m_folder)) DeleteFolderTree(m_manager.Root() + m_folder);
    m_manager.Unlink(this);
    return CurrentSize();
}
