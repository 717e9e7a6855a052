#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

CLockFile::EResult CLockFile::TryTake(const std::filesystem::path& path) { return Take(path, LOCK_EX); }

CLockFile::EResult CLockFile::TryTakeShared(const std::filesystem::path& path) { return Take(path, LOCK_SH); }

CLockFile::EResult CLockFile::TakeShared(const std::filesystem::path& path) { return Take(path, LOCK_SH, true); }

CLockFile::EResult CLockFile::Take(const std::filesystem::path& path, int operation, bool wait) {
    Release();
    // O_NOFOLLOW: a link planted in the lock file's place is not followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return kFailed;
    int result;
    do {
        result = ::flock(fd, wait ? operation : operation | LOCK_NB);
    } while (result != 0 && wait && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? kHeldElsewhere : kFailed;
    }
    m_fd = fd;
    return kTaken;
}

bool CLockFile::Share() { return m_fd >= 0 && ::flock(m_fd, LOCK_SH) == 0; }

void CLockFile::Release() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}
