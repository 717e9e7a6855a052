#pragma once
// The program's folder and file name, the version text, and the viewer's
// temporary folder, whose first computation takes the lock file
// "viewer.lock" in it: held for the viewer's life, it marks the folder as
// used by a running viewer (the kernel drops it when the process ends).

#include <filesystem>
#include <string>

#include "platform/LockFile.h"

// " 64-bit": string 1007 when the string table has it, else the literal.
std::string GetBitnessText();
std::string GetBitnessTextInvariant();
// String 1003 ("Version "), the version and the bitness text, run together.
std::string VersionText(const std::string& version);

class CAppFolders {
public:
    // The program file's path; empty: this process's own (/proc/self/exe).
    explicit CAppFolders(std::string programPath = {});
    CAppFolders(const CAppFolders&) = delete;
    CAppFolders& operator=(const CAppFolders&) = delete;

    // The folder of the program file, ending with "/"; "/" when the path
    // holds no folder. Computed once.
    const std::string& GetProgramFolder();
    // The text after the last "/" (the whole path when there is none).
    std::string GetProgramFileName() const;
    // The per-user temporary folder, ending with "/". The first call takes
    // the lock file; later calls return the cached text. A folder that
    // cannot be used (another user's, open to others, a link) is refused
    // and the cache folder's "temp" stands in; Refusal() says why.
    const std::string& GetTempFolder();
    bool LockHeld() const { return m_lock.IsHeld(); }
    CLockFile::EResult LockResult() const { return m_lockResult; }
    const std::string& Refusal() const { return m_refusal; }
    // Shutdown: the lock goes, the file stays.
    void ReleaseLock() { m_lock.Release(); }

private:
    std::string m_programPath;
    std::string m_programFolder, m_tempFolder, m_refusal;
    CLockFile m_lock;
    CLockFile::EResult m_lockResult = CLockFile::kFailed;
};

// "plugins" in the user's data folder, where downloaded plug-ins, tools and
// the upgrade program go: the program's own folder is not writable once
// installed.
std::filesystem::path PluginsFolder();
