#pragma once
// The viewer's own files that a clearing end of the session removes: the
// logs, the temporary files it wrote, and the launch file it was last
// opened with. Only those: the folders a launch file came from (a browser's
// downloads, say) hold the user's own files as well, so nothing else there
// is touched, and nothing is followed through a link.

#include <filesystem>
#include <string>
#include <vector>

// The names the viewer gives its temporary files.
const std::vector<std::string>& TempFileMasks();
// The names an archive gives its launch files.
const std::vector<std::string>& LaunchFileMasks();

// Whether a file name matches a mask ("*" any run, "?" one character),
// ignoring case as the archive's names do.
bool FileNameMatches(const std::string& name, const std::string& mask);

// Deletes the regular files of `folder` whose names match one of the masks
// ("*.*" every file); with `recurse`, of its subfolders too (never one
// reached through a link). Files that cannot be deleted are skipped.
// Returns how many were deleted.
int DeleteFilesByMasks(const std::filesystem::path& folder, const std::vector<std::string>& masks, bool recurse);

struct SLocalFiles {
    std::filesystem::path logsFolder;  // every file, not the subfolders
    std::filesystem::path tempFolder;  // the viewer's temporary files
    std::string launchFile;            // the last launch file opened; may be empty
};

// Deletes them; the launch file only when it is a regular file with a
// launch file's name. Returns how many files went.
int DeleteLocalFiles(const SLocalFiles& files);
