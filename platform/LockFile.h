#pragma once
// A lock file: an advisory exclusive lock on a file that the kernel releases
// when the process ends, so a crashed viewer never leaves a stale lock.

#include <filesystem>

class CLockFile {
public:
    CLockFile() = default;
    ~CLockFile() { Release(); }
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    enum EResult { kTaken, kHeldElsewhere, kFailed };
    // Creates the file (mode 0600) when missing and tries to take its lock
    // without waiting.
    EResult TryTake(const std::filesystem::path& path);
    // The same with a shared lock: any number of holders, but none while
    // someone holds it exclusively (and no exclusive one while held).
    EResult TryTakeShared(const std::filesystem::path& path);
    // Shared, waiting while another holder has it alone.
    EResult TakeShared(const std::filesystem::path& path);
    void Release();
    // A lock taken alone becomes shared, so that others may join; waits while
    // another holder briefly has it alone (the change is not atomic).
    bool Share();
    bool IsHeld() const { return m_fd >= 0; }

private:
    EResult Take(const std::filesystem::path& path, int operation, bool wait = false);
    int m_fd = -1;
};
