#pragma once
// The folders the viewer keeps its files in, after the XDG base directory
// rules: configuration $XDG_CONFIG_HOME/qvstation (~/.config/qvstation),
// cache $XDG_CACHE_HOME/qvstation (~/.cache/qvstation), logs
// $XDG_STATE_HOME/qvstation/logs (~/.local/state/qvstation/logs) and the
// runtime folder $XDG_RUNTIME_DIR/qvstation (else a per-user folder in the
// temporary folder). A relative XDG value is ignored, as the rules demand.

#include <cstddef>
#include <filesystem>
#include <string>

namespace folders {

std::filesystem::path HomeFolder();
std::filesystem::path ConfigFolder();
std::filesystem::path CacheFolder();
std::filesystem::path StateFolder();
// The user's private data ($XDG_DATA_HOME/qvstation): local reports, dictations.
std::filesystem::path DataFolder();
// Local report drafts and dictation recordings: DataFolder() / "QVData".
std::filesystem::path ReportDataFolder();
// Session logs, crash records and net dumps: StateFolder() / "logs".
std::filesystem::path LogsFolder();
std::filesystem::path RuntimeFolder();
// The per-user temporary folder: $TMPDIR (else /tmp) / "qvstation-<uid>",
// created with mode 0700 when missing. The temporary folder is shared with
// other users, so a folder there that is a link, not a directory, not this
// user's, or open to others is refused: the result is then empty and
// `refusal` (when given) says why.
std::filesystem::path UserTempFolder(std::string* refusal = nullptr);
// Whether an existing folder is this user's own: a directory (not a link),
// owned by the user, no access for group or others. `why` gets the reason.
bool IsPrivateFolder(const std::filesystem::path& folder, std::string* why = nullptr);

// Creates the folder and its missing parents, readable by the user only.
// True when it exists afterwards.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace folders

// Deletes a folder with everything in it, then the folder. Links are removed
// as themselves, never followed; a subfolder without write or search access
// for its owner gets it first. A single entry that cannot go is passed by
// (the rest still goes); the result is whether the folder itself was
// removed, false for a folder that is not there.
bool DeleteFolderTree(const std::string& path);

// What a read of a whole file came to.
enum class EFileRead { kRead, kMissing, kNotRegular, kTooLarge, kUnreadable };
// Reads a regular file whole. Anything else in its place (a FIFO, a device,
// a folder; a link unless `followLink`) is refused without being waited on,
// and so is a file larger than `limit` or one whose size changed while it
// was read; `bytes` is then empty.
EFileRead ReadWholeFile(const std::filesystem::path& path, size_t limit, std::string& bytes, bool followLink);
// The same without following a link; true when the file was read.
bool ReadRegularFile(const std::filesystem::path& path, size_t limit, std::string& bytes);
// What is wrong with a file that was not read, as the end of a sentence
// naming it ("is not a regular file", "is larger than 4 MiB"); empty for kRead.
std::string FileReadProblem(EFileRead result, size_t limit);
