/*
 * Deletes regular files by name mask in a folder, on request in its subfolders, and applies this
 * to the logs, the temporary files and a single launch file. Types are read without following
 * links, so a link is neither entered nor deleted, not even when it is the starting folder itself.
 */
#include "app/shell/LocalFiles.h"

#include <fnmatch.h>

#include <system_error>

namespace fs = std::filesystem;

const std::vector<std::string>& TempFileMasks() {
    static const std::vector<std::string> masks{"dcm*.tmp", "dpr*.tmp", "htm*.tmp", "qvs*.tmp", "qvv*.tmp", "plg*.tmp",
                                                "psg*.tmp", "sou*.tmp", "str*.tmp", "XXX*.tmp", "*.wav",    "*.qvs"};
    return masks;
}

const std::vector<std::string>& LaunchFileMasks() {
    static const std::vector<std::string> masks{"getqvs*.*", "*.qvs"};
    return masks;
}

bool FileNameMatches(const std::string& name, const std::string& mask) {
    if (name.empty()) return false;
    // Taken before fnmatch, which would demand a dot: a file named "trace" matches "*.*" here.
    if (mask == "*.*" || mask == "*") return true;
    return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

int DeleteFilesByMasks(const fs::path& folder, const std::vector<std::string>& masks, bool recurse) {
    if (folder.empty()) return 0;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
    int deleted = 0;
    // Entered only after the loop, when its iterator is closed, so open directories do not add up
    // with depth.
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        // This error concerns one entry; increment sets ec anew before the loop tests it.
        if (ec) continue;
        if (fs::is_directory(status)) {
            if (recurse) subfolders.push_back(it->path());
            continue;
        }
        if (!fs::is_regular_file(status)) continue;  // links, sockets, pipes stay
        const std::string name = it->path().filename().string();
        for (const std::string& mask : masks)
            if (FileNameMatches(name, mask)) {
                std::error_code removed;
                if (fs::remove(it->path(), removed)) ++deleted;
                // A file that fits several masks is tried and counted once.
                break;
            }
    }
    for (const fs::path& sub : subfolders) deleted += DeleteFilesByMasks(sub, masks, true);
    return deleted;
}

int DeleteLocalFiles(const SLocalFiles& files) {
    int deleted = DeleteFilesByMasks(files.logsFolder, {"*.*"}, false);
    deleted += DeleteFilesByMasks(files.tempFolder, TempFileMasks(), false);
    if (!files.launchFile.empty()) {
        const fs::path launch(files.launchFile);
        std::error_code ec;
        bool named = false;
        for (const std::string& mask : LaunchFileMasks())
            named = named || FileNameMatches(launch.filename().string(), mask);
        // The name is tested first, so a file with another name is left alone whatever its type.
        if (named && fs::is_regular_file(fs::symlink_status(launch, ec)) && fs::remove(launch, ec)) ++deleted;
    }
    return deleted;
}
