#include "server/DicomCopyTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <string>
#include <mutex>

bool PathInsideFolder(const std::filesystem::path& path, const std::filesystem::path& root) {
    std::error_code ec;
    const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return false;
    const auto base = std::filesystem::weakly_canonical(std::filesystem::absolute(root, ec), ec);
    if (ec || base.empty()) return false;
    auto b = base.begin();
    auto f = full.begin();
    for (; b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // a trailing separator of the root
        if (f == full.end() || *f != *b) return false;
    }
    while (f != full.end() && f->empty()) ++f;
    return f != full.end();  // the root itself is not a file inside it
}

namespace {
// What the kernel copies between two looks at a cancel.
constexpr size_t kKernelPiece = 4u << 20;

enum class EInside { Yes, No, Unknown };

// Where the kernel says an open folder lies.
bool ResolvedPath(int folder, std::string& path) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link, buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return false;
    path.assign(buffer, static_cast<size_t>(n));
    return true;
}

// Opens `name` in `folder` with `flags` when the folder, every link on the
// way followed, is `root` or lies inside it. The folder is opened once, so
// the check and the open look at the same folder; that is fewer steps than
// resolving both paths part by part.
EInside OpenInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& root,
                         const std::string& name, int flags, int& out) {
    const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return EInside::Unknown;
    const int base = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string atPath, basePath;
    const bool known = base >= 0 && ResolvedPath(at, atPath) && ResolvedPath(base, basePath);
    if (base >= 0) ::close(base);
    if (!known) {
        ::close(at);
        return EInside::Unknown;
    }
    if (basePath.size() > 1 && basePath.back() == '/') basePath.pop_back();
    const bool inside = atPath.compare(0, basePath.size(), basePath) == 0 &&
                        (atPath.size() == basePath.size() || atPath[basePath.size()] == '/' || basePath == "/");
    if (inside) out = ::openat(at, name.c_str(), flags | O_NOFOLLOW, 0600);
    ::close(at);
    return inside ? EInside::Yes : EInside::No;
}

}  // namespace

CDICOMCopyTask::CDICOMCopyTask(int32_t priority, std::filesystem::path source, std::filesystem::path destination,
                               std::filesystem::path cacheRoot, ICopyTaskPump* pump)
    : CSchedulableTask(priority, pump ? pump->Id() : -1),
      m_pump(pump),
      m_destination(std::move(destination)),
      m_source(std::move(source)),
      m_cacheRoot(std::move(cacheRoot)) {}

CDICOMCopyTask::~CDICOMCopyTask() = default;

bool CDICOMCopyTask::Copy() {
    const std::string name = m_destination.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    const int in = ::open(m_source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat from {};
    if (::fstat(in, &from) != 0) {
        ::close(in);
        return false;
    }
    // Fails when the destination exists, as the copy must never overwrite.
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int out = -1;
    switch (OpenInsideFolder(m_destination.parent_path(), m_cacheRoot, name, kCreate, out)) {
        case EInside::Yes:
            break;
        case EInside::No:
            ::close(in);
            return false;
        case EInside::Unknown: {
            // A folder still to be made (or no way to ask the kernel where
            // a folder lies): the path is checked, then made.
            std::error_code ec;
            if (!PathInsideFolder(m_destination, m_cacheRoot) ||
                (std::filesystem::create_directories(m_destination.parent_path(), ec), ec)) {
                ::close(in);
                return false;
            }
            out = ::open(m_destination.c_str(), kCreate, 0600);
            break;
        }
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    // The kernel copies the bytes without their passing through here, a
    // few MiB at a time so that a cancel is seen; where it cannot (a file
    // system or file kind it does not copy between), what is left is read
    // and written.
    bool byHand = false;
    off_t copied = 0;
    for (;;) {
        if (m_copyCancel.load(std::memory_order_acquire)) {
            ok = false;
            break;
        }
        // A file that says it is empty may still give bytes when read
        // (some file systems make their files up): that is read by hand.
        if (from.st_size == 0) {
            byHand = true;
            break;
        }
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelPiece, 0);
        if (n > 0) {
            copied += n;
            if (copied >= from.st_size) break;  // what the file held when opened
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            // The kernel copied less than the file holds: the rest by hand.
            byHand = true;
        } else {
            byHand = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF;
            ok = byHand;
        }
        break;
    }
    if (ok && byHand) {
        char buffer[1 << 16];
        for (;;) {
            if (m_copyCancel.load(std::memory_order_acquire)) {
                ok = false;
                break;
            }
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                done += w;
            }
            if (!ok) break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(m_destination, ec);  // no half-copied file in the cache
    }
    return ok;
}

void CDICOMCopyTask::HandOver(bool copied) {
    std::lock_guard lock(m_lock);
    if (!m_pump) return;  // a cancel handed the pump back already
    if (copied) {
        m_pump->QueueLoad(m_destination, GetPriority());
        m_loadQueued = true;
    } else {
        m_pump->DonePumping();
    }
    m_pump.Reset();
}

void CDICOMCopyTask::Run() {
    m_succeeded = !IsCancelled() && Copy();
    HandOver(m_succeeded);
}

void CDICOMCopyTask::Cancel() {
    CSchedulableTask::Cancel();
    std::lock_guard lock(m_lock);
    m_copyCancel.store(1, std::memory_order_release);
    if (!m_loadQueued && m_pump) {
        m_pump->DonePumping();
        m_pump.Reset();
    }
}
