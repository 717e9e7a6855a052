/*
 * Does the cache's disk work: checks that relative names stay below the root, makes and prunes
 * folders, sizes the cache by free space, and writes and reads files whole. Failures come back as
 * return values and nothing is logged. PathStaysInside only looks at the disk at that moment, so
 * callers run it right before they touch a path, as DeleteCacheFile does. The step hook is the one
 * state kept between calls.
 */
#include "stream/cache/CacheFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheFoldersTesting.h"

namespace {
void (*g_writeStepHook)(int) = nullptr;
void Step(int step) {
    if (g_writeStepHook) g_writeStepHook(step);
}
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

void SetAtomicWriteStepHook(void (*hook)(int step)) { g_writeStepHook = hook; }

// Looks up each growing path on disk: root "/c" with "a/b" checks "/c/a", then "/c/a/b". A step
// that does not exist yet passes, so the check also serves files about to be created. An empty
// name is refused, so the root itself cannot be named.
bool PathStaysInside(const std::string& root, std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return false;
    std::string walked = root;
    if (walked.empty() || walked.back() != '/') walked += '/';
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view step = relative.substr(start, end - start);
        if (step.empty() && end != relative.size()) return false;
        if (step == "." || step == "..") return false;
        // An embedded zero would end the path early at c_str(), and the system calls would see
        // another path than the one checked.
        if (step.find('\\') != std::string_view::npos || step.find('\0') != std::string_view::npos) return false;
        if (!step.empty()) {
            walked.append(step.data(), step.size());
            struct stat info {};
            if (lstat(walked.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
            walked += '/';
        }
        start = end + 1;
    }
    return true;
}

// Tries the folder itself first and climbs only when that fails: with only "/c" present, "/c/a/b"
// fails once, the recursion makes "/c/a", and the second mkdir makes "b". Callers must take both 0
// and 183 as success; a file or link in the folder's place gives EEXIST instead.
int CreateFolderTree(const std::string& given) {
    const std::string path = WithoutTrailingSlash(given);
    if (path.empty()) return EINVAL;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 183 : EEXIST;
    if (mkdir(path.c_str(), 0700) == 0) return 0;
    if (errno == EEXIST) return 183;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return errno ? errno : 1;
    const int parent = CreateFolderTree(path.substr(0, slash));
    if (parent != 0 && parent != 183) return parent;
    if (mkdir(path.c_str(), 0700) == 0) return 0;
    return errno == EEXIST ? 183 : errno;
}

// Goes depth first and returns true only when the folder itself was removed, so a subfolder that
// stays keeps its parent. With removeItself false the result is false even if subfolders went.
bool RemoveEmptyFolders(const std::string& given, bool removeItself) {
    const std::string path = WithoutTrailingSlash(given);
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool keep = false;
    while (dirent* entry = readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        const std::string child = path + "/" + entry->d_name;
        struct stat info {};
        if (lstat(child.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (!RemoveEmptyFolders(child, true)) keep = true;
            continue;
        }
        keep = true;
        // The index files and the viewers' lock file keep their folder
        // without ending the walk.
        if (!std::strcmp(entry->d_name, "CACHE.MAP") || !std::strcmp(entry->d_name, cachefmt::kIndexName) ||
            !std::strcmp(entry->d_name, cachefmt::kLockName))
            continue;
        break;
    }
    closedir(dir);
    if (keep || !removeItself) return false;
    return rmdir(path.c_str()) == 0;
}

bool DeleteCacheFile(const std::string& root, const std::string& relative) {
    if (!PathStaysInside(root, relative)) return false;
    const std::string base = WithoutTrailingSlash(root);
    std::string path = base + "/" + relative;
    if (unlink(path.c_str()) != 0) return false;
    // With root "/c" and "a/b/f" this tries "/c/a/b", then "/c/a", and stops at index 2, the
    // root's length, so the root stays. The first folder that still has content ends the climb.
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > base.size(); slash = path.rfind('/')) {
        path.resize(slash);
        if (rmdir(path.c_str()) != 0) break;
    }
    return true;
}

// The cache folder may not exist yet, so the path is shortened to its nearest existing ancestor
// and that disk is asked. On false, free is left unchanged.
bool FreeDiskBytes(const std::string& given, unsigned long long& free) {
    std::string path = WithoutTrailingSlash(given);
    struct stat info {};
    while (!path.empty() && stat(path.c_str(), &info) != 0) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
        if (path == "/" && stat(path.c_str(), &info) != 0) return false;
    }
    struct statvfs disk {};
    if (path.empty() || statvfs(path.c_str(), &disk) != 0) return false;
    free = (unsigned long long)disk.f_bavail * disk.f_frsize;
    return true;
}

// Half the free space between fixed ends: 10 GiB free gives 5 GiB, 40 GiB or more gives 20 GiB,
// less than 2 GiB gives 1 GiB.
unsigned long long DefaultCacheSizeForFree(bool known, unsigned long long free) {
    if (!known) return 0x500000000ull;
    if (free > 0x9FFFFFFFFull) return 0x500000000ull;
    if (free < 0x80000000ull) return 0x40000000ull;
    return free / 2;
}

// The ".new" name is fixed, so two writers of one path must not overlap. When a step before the
// rename fails, the target is untouched and the next call removes the partial file.
bool WriteFileAtomically(const std::string& path, std::string_view text) {
    const std::string fresh = path + ".new";
    unlink(fresh.c_str());
    Step(1);
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            if (wrote < 0 && errno == EINTR) continue;
            ok = false;
            break;
        }
        done += size_t(wrote);
        if (done < text.size()) Step(2);
    }
    Step(3);
    // The text must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (ok) ok = fsync(fd) == 0;
    close(fd);
    Step(4);
    if (ok) ok = rename(fresh.c_str(), path.c_str()) == 0;
    Step(5);
    if (!ok) return false;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

// The size seen by fstat fixes how much is read. A file that shrinks meanwhile gives false with
// the part read left in out; an empty file gives true.
bool ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > limit) {
        close(fd);
        return false;
    }
    out.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = read(fd, out.data() + done, out.size() - done);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        done += size_t(got);
    }
    close(fd);
    out.resize(done);
    return done == size_t(info.st_size);
}
