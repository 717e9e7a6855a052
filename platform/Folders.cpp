#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace folders {
namespace {
constexpr const char* kAppFolder = "qvstation";

// An XDG variable counts only when set to an absolute path.
std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path XdgFolder(const char* name, const char* homeRelative) {
    std::filesystem::path base = FromEnv(name);
    if (base.empty()) base = HomeFolder() / homeRelative;
    return base / kAppFolder;
}
}  // namespace

std::filesystem::path HomeFolder() {
    std::filesystem::path home = FromEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return std::filesystem::temp_directory_path();
}

std::filesystem::path ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path CacheFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path StateFolder() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path DataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path LogsFolder() { return StateFolder() / "logs"; }

std::filesystem::path RuntimeFolder() {
    std::filesystem::path base = FromEnv("XDG_RUNTIME_DIR");
    if (!base.empty()) return base / kAppFolder;
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    return temp / (std::string(kAppFolder) + "-" + std::to_string(getuid()));
}

bool EnsureFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return true;
    // Create parent by parent so that every new folder gets the user-only mode.
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (std::filesystem::is_directory(partial, error)) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && !std::filesystem::is_directory(partial, error)) return false;
    }
    return std::filesystem::is_directory(folder, error);
}

}  // namespace folders
