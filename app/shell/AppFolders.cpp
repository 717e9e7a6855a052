/*
 * Works out the program's folders and the version text. The program path fixed at construction
 * feeds both the program folder and the file name. The program and temporary folders are computed
 * on first request and kept in members, where an empty string means not computed yet. The lock
 * result and the refusal text come from that first temporary folder request, so they tell nothing
 * before it.
 */
#include "app/shell/AppFolders.h"

#include <unistd.h>

#include <system_error>

#include "StringTable.h"
#include "platform/Folders.h"

std::string GetBitnessTextInvariant() { return " " + std::to_string(sizeof(void*) * 8) + "-bit"; }

std::string GetBitnessText() {
    const std::string_view pattern = LoadStringText(1007);
    const size_t at = pattern.find("%d");
    // A text without the placeholder, an empty one included, falls back to the literal. With
    // 8-byte pointers, 8 * 8 puts "64" in place of the two characters.
    if (at == std::string_view::npos) return GetBitnessTextInvariant();
    std::string text(pattern);
    text.replace(at, 2, std::to_string(sizeof(void*) * 8));
    return text;
}

std::string VersionText(const std::string& version) {
    const std::string_view label = LoadStringText(1003);
    return std::string(label.empty() ? std::string_view("Version ") : label) + version + GetBitnessText();
}

CAppFolders::CAppFolders(std::string programPath) : m_programPath(std::move(programPath)) {
    if (m_programPath.empty()) {
        std::error_code error;
        // A failed read leaves the path empty, and the program folder then becomes "/".
        m_programPath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
}

const std::string& CAppFolders::GetProgramFolder() {
    if (!m_programFolder.empty()) return m_programFolder;
    std::error_code error;
    std::filesystem::path full = std::filesystem::weakly_canonical(m_programPath, error);
    // A path that cannot be resolved is used as given. Links are followed here but not in
    // GetProgramFileName, so for a linked path the folder is the target's and the name the link's.
    const std::string text = error || full.empty() ? m_programPath : full.string();
    const size_t slash = text.rfind('/');
    m_programFolder = slash == std::string::npos ? "/" : text.substr(0, slash + 1);
    return m_programFolder;
}

std::string CAppFolders::GetProgramFileName() const {
    const size_t slash = m_programPath.rfind('/');
    return slash == std::string::npos ? m_programPath : m_programPath.substr(slash + 1);
}

const std::string& CAppFolders::GetTempFolder() {
    if (!m_tempFolder.empty()) return m_tempFolder;
    std::filesystem::path folder = folders::UserTempFolder(&m_refusal);
    if (folder.empty()) {
        // Refused: the user's own cache folder stands in.
        folder = folders::CacheFolder() / "temp";
        folders::EnsureFolder(folder);
    }
    // The lock marks the folder as in use; failing to take it is no reason
    // to stop (the folder text is still returned).
    m_lockResult = m_lock.TryTakeShared(folder / "viewer.lock");
    // Filling the cache ends the lock attempts: a failed lock is not retried, and a released one
    // is not taken again by later calls.
    m_tempFolder = folder.string() + "/";
    return m_tempFolder;
}

std::filesystem::path PluginsFolder() { return folders::DataFolder() / "plugins"; }
