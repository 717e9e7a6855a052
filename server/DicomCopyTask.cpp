#include "server/DicomCopyTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

CDICOMCopyTask::CDICOMCopyTask(int32_t priority, std::filesystem::path source, std::filesystem::path destination,
                               std::filesystem::path cacheRoot, ICopyTaskPump* pump)
    : CSchedulableTask(priority, pump ? pump->Id() : -1),
      m_pump(pump),
      m_destination(std::move(destination)),
      m_source(std::move(source)),
      m_cacheRoot(std::move(cacheRoot)) {}

CDICOMCopyTask::~CDICOMCopyTask() = default;

bool CDICOMCopyTask::Copy() {
    if (!PathInsideFolder(m_destination, m_cacheRoot)) return false;
    std::error_code ec;
    std::filesystem::create_directories(m_destination.parent_path(), ec);
    if (ec) return false;
    const int in = ::open(m_source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // Fails when the destination exists, as the copy must never overwrite.
    const int out = ::open(m_destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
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
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) std::filesystem::remove(m_destination, ec);  // no half-copied file in the cache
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
