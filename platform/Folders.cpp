#include "platform/Folders.h"

#include "platform/AppFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace folders {
namespace {
// The program's own folder name under each XDG base: the disc edition keeps
// its settings, cache, logs and single-instance channel apart.
std::string& AppFolder() {
    static std::string name = "qvstation";
    return name;
}

// An XDG variable counts only when set to an absolute path.
std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path XdgFolder(const char* name, const char* homeRelative) {
    std::filesystem::path base = FromEnv(name);
    if (base.empty()) base = HomeFolder() / homeRelative;
    return base / AppFolder();
}
}  // namespace

void SetAppFolderName(const std::string& name) { AppFolder() = name; }
const std::string& AppFolderName() { return AppFolder(); }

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
std::filesystem::path ReportDataFolder() { return DataFolder() / "QVData"; }
std::filesystem::path LogsFolder() { return StateFolder() / "logs"; }

std::filesystem::path RuntimeFolder() {
    std::filesystem::path base = FromEnv("XDG_RUNTIME_DIR");
    if (!base.empty()) return base / AppFolder();
    // No runtime folder: a folder of its own inside the per-user temporary
    // folder, so the single-instance lock and the temporary folder's lock
    // stay two files.
    std::filesystem::path temp = UserTempFolder();
    if (temp.empty()) return {};
    return temp / "run";
}

bool IsPrivateFolder(const std::filesystem::path& folder, std::string* why) {
    auto refuse = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return refuse("it does not exist");
    if (S_ISLNK(st.st_mode)) return refuse("it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return refuse("it is not a directory");
    if (st.st_uid != getuid()) return refuse("it belongs to another user");
    if ((st.st_mode & 077) != 0) return refuse("other users have access to it");
    return true;
}

std::filesystem::path UserTempFolder(std::string* refusal) {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error || temp.empty()) temp = "/tmp";
    std::filesystem::path folder = temp / (AppFolder() + "-" + std::to_string(getuid()));
    // mkdir fails on anything already there, a link included; the check
    // below then decides.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (refusal) *refusal = folder.string() + " cannot be created";
        return {};
    }
    std::string why;
    if (!IsPrivateFolder(folder, &why)) {
        if (refusal) *refusal = folder.string() + " is refused: " + why;
        return {};
    }
    return folder;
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

bool DeleteFolderTree(const std::string& given) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat self {};
    // A link to a folder is no folder tree of ours: it is not walked.
    if (::lstat(path.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    // The entries can only go from a folder its owner may write and search.
    const mode_t needed = S_IRUSR | S_IWUSR | S_IXUSR;
    if ((self.st_mode & needed) != needed) ::chmod(path.c_str(), (self.st_mode & 07777) | needed);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        children.push_back(path + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& child : children) {
        struct stat info {};
        if (::lstat(child.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) DeleteFolderTree(child);
        else ::unlink(child.c_str());  // a link goes as itself
    }
    return ::rmdir(path.c_str()) == 0;
}

EFileRead ReadWholeFile(const std::filesystem::path& path, size_t limit, std::string& bytes, bool followLink) {
    bytes.clear();
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EFileRead::kMissing;
        return errno == ELOOP ? EFileRead::kNotRegular : EFileRead::kUnreadable;
    }
    struct stat info {};
    EFileRead result = EFileRead::kRead;
    if (::fstat(fd, &info) != 0) result = EFileRead::kUnreadable;
    else if (!S_ISREG(info.st_mode)) result = EFileRead::kNotRegular;
    else if (uint64_t(info.st_size) > limit) result = EFileRead::kTooLarge;
    if (result == EFileRead::kRead) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // A file that changed size while it was read is not the one measured.
        char extra;
        if (done != bytes.size() || ::read(fd, &extra, 1) != 0) result = EFileRead::kUnreadable;
    }
    ::close(fd);
    if (result != EFileRead::kRead) bytes.clear();
    return result;
}

bool ReadRegularFile(const std::filesystem::path& path, size_t limit, std::string& bytes) {
    return ReadWholeFile(path, limit, bytes, false) == EFileRead::kRead;
}

std::string FileReadProblem(EFileRead result, size_t limit) {
    switch (result) {
        case EFileRead::kRead: return {};
        case EFileRead::kMissing: return "does not exist";
        case EFileRead::kNotRegular: return "is not a regular file";
        case EFileRead::kTooLarge: {
            const bool mebibytes = limit >= (1u << 20) && limit % (1u << 20) == 0;
            return "is larger than " + std::to_string(mebibytes ? limit >> 20 : limit) + (mebibytes ? " MiB" : " bytes");
        }
        case EFileRead::kUnreadable: return "cannot be read";
    }
    return "cannot be read";
}
