/*
 * Runs the disk cache of studies, in which each study has a folder below one root and an index
 * file lists them. m_keys and m_folders lead to the same study objects by key and by folder;
 * OpenCacheObject finds or creates a study and then an object in it, while MakeSpace evicts
 * through RemoveGroup, which deletes files and study together. The constructor decides whether the
 * root belongs to the cache (m_owned), and without that no index is written and no leftover is
 * reclaimed. ReadIndex must run before ReclaimLeftovers, which relies on its verdict that the
 * index was whole. The tables are guarded by m_cacheLock, which nested calls take again; where the
 * host's CacheMutex is needed too, it is taken first.
 */
#include "stream/cache/QVCacheManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Folders.h"
#include "settings/LogWriter.h"
#include "stream/cache/CacheFolders.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"

using namespace cachefmt;

namespace {

// An index above 512 MiB is refused as a whole. A key above kKeyLimit drops just its own record or
// descriptor.
constexpr size_t kIndexLimit = 512u << 20;
constexpr size_t kKeyLimit = 4096;

// Formats twice, first to measure and then to write. The extra byte in the second call is the
// string's own closing zero. A failed measurement gives an empty text.
std::string Format(const char* pattern, auto... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(size_t(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// Accepts plain decimal digits and nothing else: no sign, no blank, no empty text. Twenty digits
// are the longest 64-bit number. On false, out keeps its former value.
bool ParseUnsigned(std::string_view text, uint64_t limit, uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so that value cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives the largest 64-bit number, while a digit 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (value > limit) return false;
    out = value;
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Every file below a folder (links count as files; none is followed).
void CollectFiles(const std::string& folder, const std::string& relative, std::vector<std::string>& out) {
    DIR* dir = opendir((folder + relative).c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        const std::string child = relative + entry->d_name;
        struct stat info {};
        // An entry that vanished since readdir is passed over; other viewers may be working below
        // the same root.
        if (lstat((folder + child).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) CollectFiles(folder, child + "/", out);
        else out.push_back(child);
    }
    closedir(dir);
}

// A folder that cannot be opened counts as empty. The constructor then tries to write an index
// into it, and the success of that write decides whether the cache owns it.
bool FolderIsEmpty(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;
    bool empty = true;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) {
            empty = false;
            break;
        }
    closedir(dir);
    return empty;
}

// The study folders below a root, "C/C/CCCCCCCC_nnnnnn/": two levels of
// one-letter folders, then the folder of a name of that shape. Links and
// other non-folders among them come too (`linked` tells which); none is
// followed.
struct SStudyFolderEntry {
    std::string folder;  // relative, with its "/"
    bool linked = false;
};

std::vector<SStudyFolderEntry> StudyFolderEntries(const std::string& root) {
    auto folders = [](const std::string& path) {
        std::vector<std::pair<std::string, bool>> names;  // name, is a link
        DIR* dir = opendir(path.c_str());
        if (!dir) return names;
        while (dirent* entry = readdir(dir)) {
            struct stat info {};
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || lstat((path + name).c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) names.emplace_back(name, S_ISLNK(info.st_mode));
        }
        closedir(dir);
        return names;
    };
    std::vector<SStudyFolderEntry> out;
    for (const auto& [a, aLink] : folders(root)) {
        // Links on the two upper levels are passed over, so linked can be true just for the last
        // step, the study folder itself.
        if (a.size() != 1 || aLink) continue;
        for (const auto& [b, bLink] : folders(root + a + "/")) {
            if (b.size() != 1 || bLink) continue;
            for (const auto& [c, cLink] : folders(root + a + "/" + b + "/")) {
                const std::string folder = a + "/" + b + "/" + c + "/";
                if (IsStudyFolderName(folder)) out.push_back({folder, cLink});
            }
        }
    }
    return out;
}

// Whether a folder that lost its index was the cache's: it holds the lock
// file of the viewers or a study folder with its descriptor.
bool LooksLikeCacheRoot(const std::string& root) {
    struct stat info {};
    if (lstat((root + kLockName).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
    for (const SStudyFolderEntry& entry : StudyFolderEntries(root))
        if (!entry.linked && lstat((root + entry.folder + kStudyMapName).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return true;
    return false;
}

}  // namespace

uint64_t DefaultCacheSize(const std::string& path) {
    unsigned long long free = 0;
    const bool known = FreeDiskBytes(path, free);
    return DefaultCacheSizeForFree(known, free);
}

std::string DefaultCacheRoot() {
    std::string root = folders::CacheFolder().string();
    // Roots end in a slash, because paths are built by appending the relative name directly.
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

CQVCacheManager::CQVCacheManager(ICacheHost& host, std::string root, uint64_t maximum)
    : CCacheManager(host, std::move(root), maximum) {
    // The cache deletes only in a folder it made: one that holds its index,
    // or an empty one, which gets an empty index now.
    struct stat info {};
    const std::string index = m_root + kIndexName;
    if (lstat(index.c_str(), &info) == 0) {
        // A link or a folder under the index's name is no proof of ownership; the root then counts
        // as somebody else's.
        m_owned = S_ISREG(info.st_mode);
    } else if (FolderIsEmpty(m_root)) {
        // The tables are still empty here, so this writes an index with a study count of 0.
        m_owned = WriteFileAtomically(index, IndexText());
    } else if (LooksLikeCacheRoot(m_root)) {
        // The index alone went (deleted by hand, a clean-up tool): the study
        // folders still say what is cached, and the index is made from them.
        m_owned = true;
        // Remembered for ReadIndex, which does the rebuilding; the constructor itself reads no
        // study.
        m_rebuildIndex = true;
    }
    if (!m_owned)
        m_host.ReportCacheError(kMsgIndexNotWritten, "The cache folder holds files of another program: " + m_root);
    // The studies are the user's alone.
    if (m_owned) chmod(m_root.c_str(), 0700);
}

CQVCacheManager::~CQVCacheManager() { DropAll(); }

CCacheObject* CQVCacheManager::NewObject(CCacheGroup* group, std::string_view url, const std::string& name,
                                         uint32_t size, uint32_t valid) {
    if (group) return group->NewObject(url, name, size, valid);
    return new CQVCacheObject(this, nullptr, url, name, size, valid);
}

CQVCachedStudy* CQVCacheManager::CreateStudy(const std::string& key, const std::string& folder) {
    return new CQVCachedStudy(*this, key, folder);
}

// The key comes from the folder's own descriptor, and without a usable one the result is null. The
// study is not in the tables yet: the caller must add it or delete it.
CQVCachedStudy* CQVCacheManager::CreateStudyFromFolder(const std::string& folder) {
    auto* study = new CQVCachedStudy(*this, {}, folder);
    study->ReadStudyMap();
    if (study->Key().empty() || study->Key().size() > kKeyLimit) {
        delete study;
        return nullptr;
    }
    return study;
}

CQVCachedStudy* CQVCacheManager::FindStudy(const std::string& key) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    // Repeated requests for one study skip the table. RemoveGroup and DropAll therefore have to
    // clear m_lastHit, or it would point to a deleted study.
    if (m_lastHit && m_lastHit->Key() == key) return m_lastHit;
    auto found = m_keys.find(SMapCStringKey(key));
    if (found == m_keys.end()) return nullptr;
    m_lastHit = found->second;
    return m_lastHit;
}

// Looks a study up like FindStudy but leaves m_lastHit alone, so following a redirect does not
// displace the study last asked for.
CQVCachedStudy* CQVCacheManager::StudyOf(const std::string& key) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    auto found = m_keys.find(SMapCStringKey(key));
    return found == m_keys.end() ? nullptr : found->second;
}

CCacheGroup* CQVCacheManager::FindGroup(const std::string& key, bool followRedirect) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    CQVCachedStudy* study = FindStudy(key);
    if (!followRedirect) return study;
    // A chain of redirects ends at a study without one; a cycle ends nowhere.
    std::set<CQVCachedStudy*> seen;
    while (study && !study->Redirect().empty()) {
        // With A redirecting to B and B back to A, the third step meets A again and the answer is
        // null. A redirect to a key that is not in the table also ends in null.
        if (!seen.insert(study).second) return nullptr;
        study = StudyOf(study->Redirect());
    }
    return study;
}

bool CQVCacheManager::AddStudy(CQVCachedStudy* study) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    m_keys[SMapCStringKey(study->Key())] = study;
    m_folders[SMapCStringKey(study->Folder())] = study;
    return study->Relink();
}

// Frees the studies in memory without calling DeleteFiles, unlike RemoveGroup. m_keys is the table
// whose entries are deleted; m_folders and m_eviction refer to the same objects and are just
// emptied.
void CQVCacheManager::DropAll() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    m_folders.clear();
    m_eviction.clear();
    for (auto& [key, study] : m_keys) {
        study->m_linked = false;
        delete study;
    }
    m_keys.clear();
    m_lastHit = nullptr;
}

size_t CQVCacheManager::StudyCount() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    return m_keys.size();
}

std::vector<std::string> CQVCacheManager::StudyKeys() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    std::vector<std::string> keys;
    for (auto& [key, study] : m_keys) keys.push_back(key.text);
    return keys;
}

CQVCachedStudy* CQVCacheManager::FindOrCreateStudy(const std::string& key) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    if (CQVCachedStudy* study = FindStudy(key)) return study;
    CQVCachedStudy* study = CreateStudyFolder(key);
    if (!study) return nullptr;
    // CreateStudyFolder returns either a new study that is in no table or a found one that it has
    // added already, hence the test.
    if (!StudyOf(key)) AddStudy(study);
    // Looked up again instead of keeping the pointer, so the caller gets null if the study did not
    // stay in the table.
    study = StudyOf(key);
    if (study) m_lastHit = study;
    return study;
}

// Finds a folder for a key, where n tells apart folders whose names would otherwise be equal. On
// the way it takes in folders that the index does not list. A new study comes back unlisted, a
// found one already listed.
CQVCachedStudy* CQVCacheManager::CreateStudyFolder(const std::string& key) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    // The loop does not advance n itself. Branches that give up on a name do so, while a plain
    // continue tries the same name again after something in its way was removed.
    for (int n = 0; n < 1000000;) {
        const std::string folder = StudyFolderName(key, n);
        // A link or a file in the folder's place (or on its way) goes before
        // anything is made through it, and the folder is made as the cache's own.
        if (RemoveReplacedStep(folder)) continue;
        const int made = CreateFolderTree(m_root + folder);
        if (made != 183) return CreateStudy(key, folder);
        // The folder exists already. If a study in the tables has it, the next number is tried.
        if (m_folders.count(SMapCStringKey(folder))) {
            ++n;
            continue;
        }
        // A folder of an earlier run that the index does not list.
        CQVCachedStudy* orphan = CreateStudyFromFolder(folder);
        // Without a readable descriptor nobody can tell whose folder it is, so it is left as it
        // stands.
        if (!orphan) {
            ++n;
            continue;
        }
        // The key is already listed with another folder, so this one is a double. Once it is
        // deleted the same number is tried again and can be created afresh.
        if (m_keys.count(SMapCStringKey(orphan->Key()))) {
            delete orphan;
            if (!DeleteFolderTree(m_root + folder)) ++n;  // cannot go: do not try it again
            continue;
        }
        // Read before AddStudy, because the pointer is not used any more when that fails.
        const bool wanted = orphan->Key() == key;
        if (!AddStudy(orphan)) {
            ++n;
            continue;
        }
        if (wanted) return orphan;
        // The folder belonged to another key. Its study stays in the tables as a find, and the
        // search goes on.
        ++n;
    }
    return nullptr;
}

void CQVCacheManager::RegisterStudy(const std::string& key, const SStudyDetails& details) {
    // Both fields are needed; without them no study folder is created.
    if (details.studyUid.empty() || details.packedUrl.empty()) return;
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    if (CQVCachedStudy* study = FindOrCreateStudy(key)) study->SetDetails(details);
}

// Makes key stand for target. An existing study gets the redirect even if the target is unknown,
// and false then reports the dangling end, which ReadIndexText uses to remove such studies. An
// unknown key is created just when the target exists.
bool CQVCacheManager::SetRedirect(const std::string& key, const std::string& target) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    CQVCachedStudy* study = StudyOf(key);
    CQVCachedStudy* goal = StudyOf(target);
    bool result;
    if (study) {
        // A redirect to itself would be a cycle of one, so it is stored as no redirect.
        study->SetRedirect(target == key ? std::string() : OneLine(target));
        result = goal != nullptr;
    } else {
        if (!goal) return false;
        study = CreateStudyFolder(key);
        if (!study) return false;
        if (!StudyOf(key)) AddStudy(study);
        study = StudyOf(key);
        if (!study) return false;
        m_lastHit = study;
        // The new entry takes over the identity, time and version of its goal, since it has no
        // descriptor of its own to read them from.
        study->m_studyUid = goal->m_studyUid;
        study->SetTimeTag(goal->TimeTag());
        study->m_version = goal->m_version;
        study->SetRedirect(OneLine(target));
        result = true;
    }
    // The way back is kept at the goal, so that RemoveGroup can take the redirecting study along
    // with it.
    if (goal) goal->SetRedirectedFrom(key == goal->Key() ? std::string() : key);
    m_indexChanged = true;
    return result;
}

// True means an object that was there already. False with an object set means a new, empty one for
// the caller to fill, and false without one means failure. Callers therefore have to look at both.
// Local files and "TMP" memory go another way, where true means opened.
bool CQVCacheManager::OpenCacheObject(const std::string& key, const std::string& url, const std::string& extension,
                                      CRefPtr<CCacheObject>& object) {
    object.Reset();
    if (extension == "TMP" || url.rfind("file://", 0) == 0) return OpenObjectUrl(url, extension, object);
    CQVCachedStudy* study;
    {
        std::lock_guard<CCriticalSection> lock(m_cacheLock);
        study = FindOrCreateStudy(key);
        if (!study) return false;
        // Checked at the study's first use of a run, before its descriptor
        // is read through the folder.
        if (study->m_descriptorPending && DropReplacedFolder(study)) {
            // DropReplacedFolder has deleted the study object, so the old pointer is dead and a
            // new study has to be made.
            study = FindOrCreateStudy(key);
            if (!study) return false;
        }
        // Counted while the cache lock is still held, so no gap lies between finding the study and
        // marking it as used. EndUse below closes it after the object was looked up without that
        // lock.
        study->BeginUse();
        // A study of the index reads its descriptor in its first use of a
        // run, so that its objects are found again without a download.
        if (study->m_descriptorPending && study->ObjectCount() == 0) study->ReadStudyMap();
    }
    const bool found = CreateObjectFile(study, url, extension, object);
    study->EndUse();
    return found;
}

// Checks the path step by step: for "A/B/NAME/" it looks at "A", then "A/B", then "A/B/NAME". True
// means that something stood in the place of a folder and was removed, so a caller can create the
// folder anew.
bool CQVCacheManager::RemoveReplacedStep(const std::string& folder) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    // Other names are not touched, which confines the unlink below to places where a study folder
    // can be.
    if (!IsStudyFolderName(folder)) return false;
    // The first step of the folder's path that is no folder (a link, a file)
    // is what replaced it; a path that ends early is a folder still to make.
    std::string culprit;
    bool linked = false;
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        // Taken without its closing slash, because lstat on a path that ends in one follows the
        // link instead of reporting it.
        const std::string path = m_root + folder.substr(0, slash);
        struct stat info {};
        // A step that does not exist has nothing below it either, so nothing can have been
        // replaced.
        if (lstat(path.c_str(), &info) != 0) return false;
        if (!S_ISDIR(info.st_mode)) {
            culprit = path;
            linked = S_ISLNK(info.st_mode);
            break;
        }
    }
    if (culprit.empty()) return false;
    m_host.ReportCacheError(kMsgStudyFolderReplaced,
                            "The cache folder " + culprit + " of a study is " +
                                (linked ? "a symbolic link, which the cache does not follow" : "not a folder") +
                                ": it is removed and the study is downloaded again.");
    // Only the entry in the cache goes, never what a link points to.
    return unlink(culprit.c_str()) == 0;
}

// On true the study has been removed and deleted, and the caller must not use its pointer again. A
// study with a redirect is left alone.
bool CQVCacheManager::DropReplacedFolder(CQVCachedStudy* study) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    if (!study->Redirect().empty() || !RemoveReplacedStep(study->Folder())) return false;
    // RemoveGroup returns the study's bytes without taking them off the total, which is left to
    // its caller.
    SubtractUsed(RemoveGroup(study));
    WriteIndex();
    return true;
}

// Walks the names a URL can have, numbered by n, until one is free or holds this URL. Two URLs may
// give the same name, so the URL stored in the object decides. The caller keeps the study in use
// meanwhile, since the locks are not held throughout.
bool CQVCacheManager::CreateObjectFile(CQVCachedStudy* study, const std::string& url, const std::string& extension,
                                       CRefPtr<CCacheObject>& object) {
    object.Reset();
    const std::string field = UrlField(url);
    for (int n = 0; n < 1000000;) {
        CRefPtr<CCacheObject> candidate;
        const std::string name = ObjectFileName(url, extension, n);
        {
            // The cache lock is taken before the study's lock, here and below; the reverse order
            // in another place could deadlock.
            std::lock_guard<CCriticalSection> cacheLock(m_cacheLock);
            std::lock_guard<CCriticalSection> lock(study->Lock());
            // Each lookup renews the time tag, which MakeSpace compares when it evicts by age.
            study->SetTimeTag(CacheMinutesNow());
            CCacheObject* existing = study->FindObject(name);
            if (!existing) {
                // Made under the same locks as the failed search, so two threads asking for one
                // URL cannot both create the object.
                object = study->NewObject(url, name, 0, 0)->TakeReference();
                return false;
            }
            candidate = existing->TakeReference();
        }
        std::string stored;
        // The URL is read from the object after the locks are released, so slow file access does
        // not stop other threads. The reference in candidate keeps the object alive.
        if (candidate->ReadSourceUrl(stored) >= 0) {
            if (stored == field) {
                object = std::move(candidate);
                return true;
            }
            // A readable object of another URL holds this name, so the next number is tried.
            ++n;
            continue;
        }
        LogPerfEvent(("Invalid cache object file: " + candidate->FilePath()).c_str());
        // The reference to the unreadable object is given up before the search is repeated. If the
        // object is gone after that, the same name is used again; if it is still listed, the next
        // number is.
        candidate.Reset();
        std::lock_guard<CCriticalSection> cacheLock(m_cacheLock);
        std::lock_guard<CCriticalSection> lock(study->Lock());
        if (study->FindObject(name)) ++n;
    }
    return false;
}

bool CQVCacheManager::OpenObjectUrl(const std::string& url, const std::string& extension,
                                    CRefPtr<CCacheObject>& object) {
    object.Reset();
    if (url.rfind("file://", 0) == 0) {
        const std::string path = url.substr(7);
        if (path.empty() || path.size() > 259) return false;
        auto* file = new CQVCacheObject(this, nullptr, {}, path, 0, 0);
        // An empty file is accepted: it has no view and no size, but no error either. All three
        // signs together mean that opening failed.
        if (!file->IsMapped() && file->Size() == 0 && file->LastError() != 0) {
            delete file;
            return false;
        }
        object = file->FirstReference();
        AddFileObject(file);
        return true;
    }
    if (extension != "TMP") return false;
    const size_t comma = url.find(',');
    uint64_t low = 0, high = 0;
    if (comma == std::string::npos || !ParseUnsigned(url.substr(0, comma), UINT32_MAX, low) ||
        !ParseUnsigned(url.substr(comma + 1), UINT32_MAX, high))
        return false;
    if (high > 0) m_host.ReportCacheError(kMsgFileOver4GiB, "File sizes over 4GB are not supported!\n");
    // Zero bytes cannot be mapped, so no object is made.
    if (low == 0) return false;
    auto* memory = new CQVCacheObject(this, nullptr, {}, {}, uint32_t(low), 0);
    if (!memory->IsMapped()) {
        delete memory;
        return false;
    }
    object = memory->FirstReference();
    AddMemoryObject(memory);
    return true;
}

// Describes the cached studies as XML for format 1 and as plain lines otherwise. With a filter the
// listed UIDs are looked up below the server's prefix; without one the whole table is walked,
// restricted to the server if one is named.
std::string CQVCacheManager::WriteCacheInfo(const std::string& scheme, const std::string* serverName, uint32_t port,
                                            const std::string& uidFilter, int format) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    const std::string prefix = Format("%s:%s:%u", scheme.c_str(), serverName ? serverName->c_str() : "", port) + "/";
    std::vector<std::string> items;
    if (!uidFilter.empty()) {
        size_t at = 0;
        // Splits at semicolons: "1.2;;1.3" gives two lookups, as the empty piece is skipped.
        // Studies that are not cached are left out without an error.
        while (at <= uidFilter.size()) {
            size_t end = uidFilter.find(';', at);
            if (end == std::string::npos) end = uidFilter.size();
            const std::string uid = uidFilter.substr(at, end - at);
            if (!uid.empty())
                if (auto* study = static_cast<CQVCachedStudy*>(FindGroup(prefix + uid, true)))
                    items.push_back(study->StudyInfoText(format));
            at = end + 1;
        }
    } else {
        for (auto& [key, study] : m_keys) {
            // The whole prefix with its "/": port 80 is not port 8080.
            if (serverName && key.text.compare(0, prefix.size(), prefix) != 0) continue;
            CQVCachedStudy* item = study;
            if (!item->Redirect().empty()) {
                // Without a server the redirect's goal appears under its own key, and following
                // the redirect would list it twice. With a server the goal may lie under another
                // prefix, so it is followed.
                if (!serverName) continue;
                item = static_cast<CQVCachedStudy*>(FindGroup(key.text, true));
                if (!item) continue;
            }
            items.push_back(item->StudyInfoText(format));
        }
    }
    size_t total = 512;
    for (const std::string& item : items) total += item.size();
    std::string out;
    out.reserve(total);
    const std::string workstation = m_host.GetWorkstationId();
    // The workstation id comes from the host, so it is escaped for XML and reduced to one line for
    // text; otherwise it could break the layout.
    if (format == 1)
        out = Format("<CacheInfo version=\"%s\" workstationid=\"%s\" studycount=\"%d\">", kIndexVersion,
                     cachefmt::XmlEscape(workstation).c_str(), int(items.size()));
    else
        out = Format("Version %s\r\nWorkstationID %s\r\nStudyCount %d\r\n", kIndexVersion,
                     OneLine(workstation).c_str(), int(items.size()));
    for (const std::string& item : items) out += item;
    if (format == 1) out += "</CacheInfo>";
    return out;
}

// ---------------------------------------------------------------- index

std::string CQVCacheManager::IndexText() {
    // Writes two header lines and then a record per study: key, folder and tags. ReadIndexText
    // expects the tags in this very order, so a new or moved tag needs the same change there.
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    std::string text = Format("Version %s\r\nStudyCount %d\r\n", kIndexVersion, int(m_keys.size()));
    // In key order, so that the same table gives the same file.
    std::vector<CQVCachedStudy*> studies;
    for (auto& [key, study] : m_keys) studies.push_back(study);
    std::sort(studies.begin(), studies.end(), [](auto* a, auto* b) { return a->Key() < b->Key(); });
    for (CQVCachedStudy* study : studies) {
        text += OneLine(study->Key()) + "\n";
        text += study->Folder() + "\n";
        text += Format("TIMETAG %u\n", unsigned(study->TimeTag()));
        text += Format("SIZE %llu\n", (unsigned long long)study->CurrentSize());
        text += "UID " + OneLine(study->m_studyUid) + "\n";
        // Below -0.5 means that the rate has not been worked out yet. If it is still negative
        // afterwards, the RATE line is left out, and a reader starts from -1 again.
        if (study->m_studyRate < -0.5) study->ComputeRate();
        if (study->m_studyRate > -0.1) text += Format("RATE %.3f\n", study->m_studyRate.load());
        if (!study->m_version.empty()) text += "VERSION " + OneLine(study->m_version) + "\n";
        if (!study->Redirect().empty()) text += "REDIR " + OneLine(study->Redirect()) + "\n";
        static const char* const kUsage[] = {nullptr, "opened", "prefetched", "bookmarked"};
        const int32_t usage = study->GetUsage();
        // Other values than 1 to 3 are not written, which also keeps the null in slot 0 from being
        // used.
        if (usage >= 1 && usage <= 3) text += Format("USAGE %s\n", kUsage[usage]);
    }
    return text;
}

bool CQVCacheManager::ReloadIndex() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    DropAll();
    return ReadIndex();
}

// Fills the tables from the index, or from the study folders if the constructor found the index
// missing. The result says whether the index was read in full.
bool CQVCacheManager::ReadIndex() {
    std::string text;
    const std::string path = m_root + kIndexName;
    struct stat info {};
    // Starts as false, so each early return below keeps ReclaimLeftovers from deleting folders
    // that merely were not read.
    m_indexWhole = false;
    // m_indexWhole stays false after a rebuild, so nothing is reclaimed in that run.
    if (m_rebuildIndex && lstat(path.c_str(), &info) != 0) return RebuildIndex();
    // The size is tested before reading, so an oversized index is reported instead of being
    // loaded.
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > kIndexLimit) {
        m_host.ReportCacheError(kMsgFileOver4GiB, "File sizes over 4GB are not supported!\n");
        return false;
    }
    if (!ReadWholeFile(path, text, kIndexLimit)) return false;
    if (text.empty()) {
        // An empty index is complete in its way: it lists no study. The result is false all the
        // same, as nothing was read.
        m_indexWhole = true;
        return false;
    }
    m_indexWhole = ReadIndexText(text);
    return m_indexWhole;
}

bool CQVCacheManager::RebuildIndex() {
    m_rebuildIndex = false;
    size_t found = 0;
    for (const SStudyFolderEntry& entry : StudyFolderEntries(m_root)) {
        if (entry.linked || m_folders.count(SMapCStringKey(entry.folder))) continue;
        CQVCachedStudy* study = CreateStudyFromFolder(entry.folder);
        if (!study) continue;
        // The first folder found for a key wins. A second one is dropped from memory but stays on
        // disk.
        if (m_keys.count(SMapCStringKey(study->Key()))) {
            delete study;
            continue;
        }
        if (AddStudy(study)) ++found;
    }
    // Folders without a descriptor may be a download of another viewer on
    // this root: nothing is reclaimed on the strength of a rebuilt index.
    LogPerfEvent(Format("Cache Manager: the index %s was missing; rebuilt from %zu study folders", kIndexName, found)
                     .c_str());
    // The available space may be negative in the counter and is raised to 0 before it becomes
    // unsigned, where it would turn into a huge number.
    m_safety = m_host.GetSafetySize(std::min<uint64_t>(m_maximum, uint64_t(std::max<int64_t>(0, m_available.load()))));
    m_host.SetSafetySize(m_safety);
    return WriteIndex();
}

// True means that this viewer alone holds the root, and the caller must then call Share so that
// others can join. On false it holds the shared lock if it could get one, or nothing if the root
// is not the cache's own.
bool CQVCacheManager::TakeRootLock() {
    // The viewer's own earlier hold is given up first, and the attempt to be alone starts from no
    // hold.
    m_rootLock.Release();
    if (!m_owned) return false;
    const std::string path = m_root + kLockName;
    if (m_rootLock.TryTake(path) == CLockFile::kTaken) return true;
    // Another viewer is there; one that holds it alone is reclaiming at its
    // start, which is short: wait for it rather than run unannounced.
    m_rootLock.TakeShared(path);
    return false;
}

size_t CQVCacheManager::ReclaimLeftovers() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    // Alone on the root: nothing below it belongs to a viewer alive. A viewer
    // started beside a running one (another session of the user on the same
    // cache) must leave the other's new folders and package files alone.
    if (!m_owned) return 0;  // a folder of another program: neither locked nor walked
    const bool alone = TakeRootLock();
    size_t reclaimed = 0;
    if (!alone) {
        LogPerfEvent("Cache Manager: another viewer uses the cache; nothing reclaimed");
    } else if (m_indexWhole) {
        // Needs a whole index: studies missing from a half-read one would look like folders of
        // nobody and be deleted.
        reclaimed = ReclaimOrphanFolders() + ReclaimTemporaries();
        if (reclaimed) CCacheManager::RemoveEmptyFolders();
    }
    // From now on others may join (and find this viewer there).
    if (alone) m_rootLock.Share();
    return reclaimed;
}

// Deletes study folders that no study in the tables has. The caller must be alone on the root, as
// a folder just made by another viewer looks the same.
size_t CQVCacheManager::ReclaimOrphanFolders() {
    size_t reclaimed = 0;
    for (const SStudyFolderEntry& entry : StudyFolderEntries(m_root)) {
        if (m_folders.count(SMapCStringKey(entry.folder))) continue;
        // The closing slash is cut off so that lstat and unlink act on a link itself and not on
        // the folder it leads to.
        const std::string path = m_root + entry.folder.substr(0, entry.folder.size() - 1);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        const bool gone = S_ISLNK(info.st_mode) ? unlink(path.c_str()) == 0 : DeleteFolderTree(path);
        if (gone) ++reclaimed;
    }
    if (reclaimed) LogPerfEvent(Format("Cache Manager: %zu folders of no study reclaimed", reclaimed).c_str());
    return reclaimed;
}

size_t CQVCacheManager::ReclaimTemporaries() {
    // The package memory puts frames ("img") and previews ("thn") of a shown
    // study in its folder as temporary objects; their files go with their
    // last reference, so any found at start were left by a dead viewer.
    // Cached frames and previews of the same kinds stay: only a header whose
    // URL names a temporary object is taken.
    size_t reclaimed = 0;
    bool sizeChanged = false;
    for (const auto& [folder, study] : m_folders) {
        if (!IsStudyFolderName(folder.text)) continue;
        for (const char* kind : {"img", "thn"}) {
            const std::string relative = folder.text + kind + "/";
            // A link on the way could lead the walk out of the cache, so such a path is passed
            // over.
            if (!PathStaysInside(m_root, relative)) continue;
            const std::string path = m_root + relative;
            DIR* dir = opendir(path.c_str());
            if (!dir) continue;
            // Collected first and deleted after the folder is closed, because removing entries
            // while readdir runs leaves open what it returns next.
            std::vector<std::pair<std::string, uint64_t>> doomed;  // path, bytes
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (!IsObjectFileName(std::string(kind) + "/" + name)) continue;
                // O_NOFOLLOW makes the open fail on a link, so what is examined is the entry in
                // this folder itself.
                const int fd = open((path + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) continue;
                struct stat info {};
                uint8_t header[kHeaderSize];
                std::string url;
                if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    pread(fd, header, sizeof header, 0) == ssize_t(sizeof header) && ParseHeaderUrl(header, url) &&
                    url.rfind(kTemporaryPrefix, 0) == 0)
                    doomed.emplace_back(path + name, uint64_t(info.st_size));
                close(fd);
            }
            closedir(dir);
            // The study's stored size counted them while they were there.
            for (const auto& [file, bytes] : doomed)
                if (unlink(file.c_str()) == 0) {
                    ++reclaimed;
                    // Subtracted just for files that really went, so the study's size keeps
                    // matching its folder.
                    study->SubtractBytes(bytes);
                    sizeChanged = true;
                }
        }
    }
    // The index carries each study's size, so it is written again, once for the whole sweep.
    if (sizeChanged && !WriteIndex()) LogPerfEvent("Cache Manager: index not written after reclaiming package files");
    if (reclaimed)
        LogPerfEvent(Format("Cache Manager: %zu package files of a viewer that ended unexpectedly reclaimed", reclaimed)
                         .c_str());
    return reclaimed;
}

// Builds studies from the index text and returns whether it was consistent. Reading stops at the
// first malformed tag, but the studies accepted until then stay in the tables. Redirects are
// checked at the end, when all records are known, because a record may point to a later one.
bool CQVCacheManager::ReadIndexText(std::string_view text) {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Header lines end in "\r\n" and record lines in "\n"; both are accepted for each line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    // Cuts at the first blank: "SIZE 42" gives "SIZE" and "42". A line without one is all word,
    // and the result is false.
    auto split = [](std::string_view line, std::string_view& word, std::string_view& rest) {
        const size_t space = line.find(' ');
        word = line.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        return space != std::string_view::npos;
    };
    bool consistent = false;
    int64_t expected = 0;
    size_t read = 0;
    std::string_view word, rest;
    if (lines.size() >= 2 && split(lines[0], word, rest) && word == "Version" && rest == kIndexVersion &&
        split(lines[1], word, rest) && word == "StudyCount") {
        uint64_t count = 0;
        const bool negative = !rest.empty() && rest[0] == '-';
        if (negative || ParseUnsigned(rest, INT32_MAX, count)) {
            // A negative count can never equal the number of studies, so the records are still
            // read but the index does not count as consistent.
            expected = negative ? -1 : int64_t(count);
            consistent = true;
            size_t i = 2;
            while (consistent && i + 1 < lines.size() + 1 && i < lines.size()) {
                const std::string key(lines[i]);
                // A key without a folder line after it is a cut-off file; the record is not used.
                if (i + 1 >= lines.size()) break;
                const std::string folder(lines[i + 1]);
                i += 2;
                uint64_t timeTag = 0, size = 0;
                double rate = -1.0;
                std::string uid, version, redirect;
                int32_t usage = 1;
                // Consumes the current line just if it has the given name, so a missing tag leaves
                // the line for the next test. That makes tags optional but their order fixed. A
                // name without a value marks the index as inconsistent.
                auto tag = [&](const char* name, std::string_view& value) {
                    if (i >= lines.size()) return false;
                    std::string_view w, v;
                    const bool hasValue = split(lines[i], w, v);
                    if (w != name) return false;
                    if (!hasValue) consistent = false;
                    value = v;
                    ++i;
                    return hasValue;
                };
                std::string_view value;
                if (tag("TIMETAG", value) && !ParseUnsigned(value, UINT32_MAX, timeTag)) consistent = false;
                if (consistent && tag("SIZE", value) && !ParseUnsigned(value, 1ull << 56, size)) consistent = false;
                // Not read through tag, because a UID may be empty, and a bare "UID" is no error.
                if (consistent && i < lines.size() && (lines[i] == "UID" || lines[i].rfind("UID ", 0) == 0)) {
                    uid = lines[i].size() > 4 ? std::string(lines[i].substr(4)) : std::string();
                    ++i;
                }
                if (consistent && tag("RATE", value)) {
                    const std::string r(value);
                    char* end = nullptr;
                    rate = std::strtod(r.c_str(), &end);
                    // Written with a negation so that a NaN is refused too, since it fails both
                    // comparisons.
                    if (end == r.c_str() || !(rate >= -1.0 && rate <= 100.0)) consistent = false;
                }
                if (consistent && tag("VERSION", value)) version = value;
                if (consistent && tag("REDIR", value)) redirect = value;
                if (consistent && tag("USAGE", value)) {
                    const std::string u = Lower(value);
                    // An unknown word gives 0, while a record without a USAGE line keeps the 1 set
                    // above, the same as "opened".
                    usage = u == "prefetched" ? 2 : u == "bookmarked" ? 3 : u == "opened" ? 1 : 0;
                }
                if (!consistent) break;
                // A record whose names could reach outside the root, or that
                // repeats a key or a folder, is dropped.
                const bool control = std::any_of(key.begin(), key.end(), [](char c) { return uint8_t(c) < 0x20; });
                if (key.empty() || key.size() > kKeyLimit || control || !IsStudyFolderName(folder) ||
                    !PathStaysInside(m_root, folder) || m_keys.count(SMapCStringKey(key)) ||
                    m_folders.count(SMapCStringKey(folder)))
                    continue;
                CQVCachedStudy* study = CreateStudy(key, folder);
                study->SetTimeTag(uint32_t(timeTag));
                study->SetStoredSize(size);
                study->m_studyUid = uid;
                study->m_studyRate = rate;
                study->m_version = version;
                // A study that redirects to itself would lead nowhere and is read as one without a
                // redirect.
                study->SetRedirect(redirect == key ? std::string() : redirect);
                study->SetUsage(0, usage, 0);
                // The descriptor is not read now but at the first use in OpenCacheObject, which
                // keeps start-up short for a large index.
                study->m_descriptorPending = true;
                ++read;
                AddStudy(study);
                // With 200 studies expected, the 50th reports 25 percent. The test keeps a count
                // of 0 or -1 out of the division.
                if (expected > 0) m_host.SetProgressPercent(int(std::min<int64_t>(100, int64_t(read) * 100 / expected)));
            }
            // A dropped record shows up here: a count of 3 with 2 accepted is not consistent.
            // ReclaimLeftovers then deletes nothing, so the dropped study's folder stays.
            if (consistent) consistent = expected == int64_t(m_keys.size());
        }
    }
    // Redirects to studies the index does not hold go.
    for (bool again = true; again;) {
        again = false;
        for (auto& [key, study] : m_keys) {
            if (study->Redirect().empty()) continue;
            // Setting the same redirect again restores the goal's way back, which the index does
            // not store. False means that the goal is not in the table.
            if (!SetRedirect(study->Key(), study->Redirect())) {
                SubtractUsed(RemoveGroup(study));
                // RemoveGroup erases from the table being walked and may take a second study
                // along, so the loop is left and started afresh.
                again = true;
                break;
            }
        }
    }
    m_safety = m_host.GetSafetySize(std::min<uint64_t>(m_maximum, uint64_t(std::max<int64_t>(0, m_available.load()))));
    m_host.SetSafetySize(m_safety);
    return consistent;
}

bool CQVCacheManager::SaveIndex() {
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    return WriteIndex();
}

bool CQVCacheManager::WriteIndex() {
    if (!m_owned) return false;
    // The descriptors in the study folders are written before the index. They are what
    // RebuildIndex works from when the index is lost.
    for (auto& [key, study] : m_keys) study->WriteStudyMap();
    if (!WriteFileAtomically(m_root + kIndexName, IndexText())) {
        m_host.ReportCacheError(kMsgIndexNotWritten, "ERROR: Couldn't create cache descriptor file.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- space

uint64_t CQVCacheManager::RemoveGroup(CCacheGroup* group) {
    // Deletes a study with its files and takes it out of the tables. The returned bytes are its
    // own, and the caller subtracts them; those of a study redirecting to it are subtracted here
    // already.
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    auto* study = static_cast<CQVCachedStudy*>(group);
    const std::string from = study->RedirectedFrom();
    study->SetRedirectedFrom({});
    if (!from.empty())
        if (CQVCachedStudy* redirecting = StudyOf(from); redirecting && redirecting != study && redirecting->StoredMode())
            SubtractUsed(RemoveGroup(redirecting));
    const uint64_t bytes = study->DeleteFiles();
    m_keys.erase(SMapCStringKey(study->Key()));
    auto folder = m_folders.find(SMapCStringKey(study->Folder()));
    // The entry is erased just if it still leads to this study, as another one may have taken the
    // folder name.
    if (folder != m_folders.end() && folder->second == study) m_folders.erase(folder);
    if (m_lastHit == study) m_lastHit = nullptr;
    // Noted for MakeSpace, whose walk may still hold this pointer. It is compared there and not
    // followed.
    m_removedInWalk.push_back(study);
    delete study;
    m_indexChanged = true;
    return bytes;
}

// Evicts studies by one of several rules. A byte count frees what is missing for it, ageDays takes
// studies older than that, and rankLimit those ranked above it. With all three at 0 no study
// without a redirect is spared by a rule. oneGroup stops after the first study removed.
bool CQVCacheManager::MakeSpace(uint64_t bytes, uint32_t ageDays, int32_t rankLimit, bool oneGroup) {
    const uint32_t now = CacheMinutesNow();
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    const uint64_t used = uint64_t(std::max<int64_t>(0, m_used.load()));
    if (bytes != 0) {
        if (bytes + used < m_maximum) return true;
        // From here bytes is the shortage and no longer the request: with a maximum of 1000, 900
        // used and 200 wanted, 100 have to be freed.
        bytes = bytes + used - m_maximum;
    }
    LogPerfEvent(Format("Make Space state: available space %lld, max cache size: %lld, current cache size: %lld, disk "
                        "safe size %lld",
                        (long long)m_available.load(), (long long)m_maximum, (long long)used, (long long)m_safety)
                     .c_str());
    LogPerfEvent(Format("Cache Manager: Making %lld bytes space", (long long)bytes).c_str());
    if (bytes != 0) {
        // Falling rank from the tail; equal ranks in the reverse of the last walk.
        std::vector<std::pair<uint32_t, CCacheGroup*>> ranked;
        for (CCacheGroup* group : m_eviction) ranked.emplace_back(group->Rank(), group);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        m_eviction.clear();
        // The list is rebuilt, so each group gets its new iterator; the old ones ended with the
        // clear above.
        for (auto& [rank, group] : ranked) group->m_position = m_eviction.insert(m_eviction.begin(), group);
    }
    uint64_t freed = 0;
    // Time tags count minutes, 1440 to a day: for 2 days, studies used within the last 2880
    // minutes stay.
    const uint32_t youngest = now - ageDays * 1440u;
    m_removedInWalk.clear();
    for (CCacheGroup* group : EvictionOrder()) {
        // Removing one study may have removed another further on in this walk; its pointer must
        // not be touched.
        if (std::find(m_removedInWalk.begin(), m_removedInWalk.end(), group) != m_removedInWalk.end()) continue;
        // A redirecting study is not evicted by itself but goes with its goal in RemoveGroup.
        if (!group->Redirect().empty()) continue;
        const uint32_t rank = group->Rank();
        if (ageDays > 0) {
            // The rank 0xFFFFFFFF overrides both the age and the rank rule: such a study is taken
            // even if it was used just now.
            if (rank != 0xFFFFFFFFu && group->TimeTag() >= youngest) continue;
        } else if (rankLimit > 0) {
            if (rank != 0xFFFFFFFFu && int32_t(rank) <= rankLimit) continue;
        }
        freed += RemoveGroup(group);
        if (oneGroup) break;
        if (bytes > 0 && freed >= bytes) break;
    }
    m_removedInWalk.clear();
    // Studies still in the table after such a clearing are marked, to go once they are no longer
    // used.
    if (bytes == 0 && ageDays == 0)
        for (auto& [key, study] : m_keys) study->SetDeleteWhenUnused(true);
    if (freed) {
        SubtractUsed(freed);
        // Step by step, the index would be written once per study evicted.
        if (!oneGroup) WriteIndex();
        m_indexChanged = true;
    }
    LogPerfEvent(Format("Cache Manager: %lld bytes were freed, new size: %lld", (long long)freed,
                        (long long)m_used.load())
                     .c_str());
    // In single steps true means "call again": with 100 needed, a study of 60 bytes gives true,
    // one of 120 gives false because the goal is reached, and no study at all gives false as well.
    if (oneGroup) return freed > 0 && freed < bytes;
    return bytes > 0 ? freed >= bytes : freed > 0;
}

uint64_t CQVCacheManager::ClampedSafety(uint64_t safety, uint64_t maximum) {
    // The ceiling is raised to the floor if it lies below, because std::clamp is undefined for
    // crossed bounds.
    const uint64_t floor = m_host.GetSafetyFloor(), ceiling = std::max(floor, m_host.GetSafetyCeiling(maximum));
    return std::clamp(safety, floor, ceiling);
}

void CQVCacheManager::SetSafety(uint64_t safety) {
    std::lock_guard<CCriticalSection> mutex(m_host.CacheMutex());
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    m_safety = ClampedSafety(safety, m_maximum);
}

bool CQVCacheManager::SetLimits(uint64_t maximum, uint64_t safety) {
    // The maximum is at least 1 GiB; smaller requests are raised without an error.
    maximum = std::max<uint64_t>(maximum, 0x40000000ull);
    safety = ClampedSafety(safety, maximum);
    if (maximum == m_maximum && safety == m_safety) return true;
    std::lock_guard<CCriticalSection> mutex(m_host.CacheMutex());
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    // A limit at or below what is used now is refused and nothing is evicted for it, so the caller
    // has to make space first.
    if (m_used.load() >= int64_t(maximum)) return false;
    m_maximum = maximum;
    m_safety = safety;
    return true;
}

// Evicts studies not used for the given number of days. With 0 days the age rule is off, and the
// call takes the studies as ClearCache does.
void CQVCacheManager::PurgeOld(uint32_t days) {
    std::lock_guard<CCriticalSection> mutex(m_host.CacheMutex());
    MakeSpace(0, days, 0, false);
    CCacheManager::RemoveEmptyFolders();
}

// Removes the studies the index lists and then, if no other viewer is on the root, the remaining
// files too. False tells that another viewer was there and files may be left.
bool CQVCacheManager::ClearCache() {
    m_host.BeginCacheClear();
    bool whole = true;
    {
        std::lock_guard<CCriticalSection> mutex(m_host.CacheMutex());
        MakeSpace(0, 0, 0, false);
        // Another viewer on the root may be writing files its index does not
        // list yet (a download, the package memory's frames): with it there,
        // only the studies this viewer's index lists go.
        if (m_owned) {
            std::lock_guard<CCriticalSection> lock(m_cacheLock);
            whole = TakeRootLock();
            // Alone for the test, then shared again, so a viewer that starts now is not kept
            // waiting through the deletion.
            if (whole) m_rootLock.Share();
            else LogPerfEvent("Cache Manager: another viewer uses the cache; only the listed studies were cleared");
        }
        if (m_owned && whole) {
            std::vector<std::string> files;
            CollectFiles(m_root, {}, files);
            size_t done = 0;
            for (const std::string& file : files) {
                // The mark of the cache's folder stays, and so does the lock
                // file other viewers may hold.
                if (file == kIndexName || file == kLockName) continue;
                DeleteCacheFile(m_root, file);
                ++done;
                // The index and lock files count in the total but not in done, so this may end
                // below 100; the full value is set after the loop.
                m_host.SetProgressPercent(int(done * 100 / files.size()));
            }
            std::lock_guard<CCriticalSection> lock(m_cacheLock);
            // Written even if nothing is left, so the index on disk no longer names studies whose
            // files are gone.
            WriteIndex();
        }
        m_host.SetProgressPercent(100);
        CCacheManager::RemoveEmptyFolders();
        m_indexChanged = true;
    }
    // Called after the block above has released the host's mutex.
    m_host.EndCacheClear();
    return whole;
}

// Clears the old root, removes it if it can go, and starts on the new one. Studies are not moved.
bool CQVCacheManager::ChangeRoot(const std::string& given) {
    std::string path = given;
    if (path.empty() || path.back() != '/') path += '/';
    // Compared after the slash is added, so the same folder given without one does not clear the
    // cache.
    if (path == m_root) return true;
    std::lock_guard<CCriticalSection> mutex(m_host.CacheMutex());
    // Takes the host's CacheMutex again in the same thread, so that lock has to allow nesting.
    ClearCache();
    std::lock_guard<CCriticalSection> lock(m_cacheLock);
    if (m_owned) {
        CCacheManager::RemoveEmptyFolders();
        // The old root goes only when no other viewer uses it.
        const bool alone = TakeRootLock();
        if (alone) {
            // The cache's own two files have to go first, since rmdir removes empty folders only.
            // If anything else is left in the old root, the folder stays.
            unlink((m_root + kIndexName).c_str());
            unlink((m_root + kLockName).c_str());
            rmdir(m_root.c_str());
        }
    }
    // The lock belongs to the old root, so it is given up before m_root changes.
    m_rootLock.Release();
    m_root = path;
    CreateFolderTree(m_root);
    struct stat info {};
    const std::string index = m_root + kIndexName;
    // Stricter than the constructor: a filled folder without an index is not taken over, even if
    // it looks like a former cache.
    m_owned = lstat(index.c_str(), &info) == 0 ? S_ISREG(info.st_mode)
                                               : FolderIsEmpty(m_root) && WriteFileAtomically(index, IndexText());
    // Announces this viewer on the new root; nothing is reclaimed there now, so the lock is shared
    // at once.
    if (TakeRootLock()) m_rootLock.Share();
    RefreshAvailable(true);
    return true;
}
