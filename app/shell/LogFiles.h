#pragma once
// The files of the logs folder: session logs, crash records and net dumps,
// each ".txt" while unsent and ".txt.sent" once the archive took it. Which old
// ones go when the viewer exits, which go to the archive and the body that
// carries them, and the renaming after a good upload.
//
// File times are counts of 100 ns in local time since 1601-01-01 (the
// archive's log times use that layout): the name's stamp when the name
// carries one, else the file's birth time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/LogFileStamp.h"

namespace logfiles {

// A file family: names that start with `prefix` and end with `suffix`.
struct SLogMask {
    std::string_view prefix, suffix;
};
constexpr SLogMask kSessionLogs{"log-", ".txt"};
constexpr SLogMask kCrashRecords{"crashinfo-", ".txt"};
constexpr SLogMask kNetDumps{"netDump-", ".txt"};
constexpr SLogMask kSentSessionLogs{"log-", ".txt.sent"};
constexpr SLogMask kSentCrashRecords{"crashinfo-", ".txt.sent"};
constexpr SLogMask kSentNetDumps{"netDump-", ".txt.sent"};

bool MatchesMask(std::string_view fileName, const SLogMask& mask);

// The name's stamp, else the birth time (the change time where the file
// system keeps none). 0 for a file that cannot be examined.
int64_t GetLogFileTime(const std::filesystem::path& path);

struct SLogFile {
    std::filesystem::path path;
    int64_t time = 0;
};
// The regular files of the folder in the family, in name order with their
// times. Links and folders are never matched: they are not ours to delete.
std::vector<SLogFile> FindLogFiles(const std::filesystem::path& folder, const SLogMask& mask);

// Appends to `deleteList` the files older than `ageDays` whole days (0 or
// less: no age rule) and, with `countLimit` above 0, all but the newest
// `countLimit` of the rest.
void SelectExpiredLogFiles(const std::vector<SLogFile>& files, int ageDays, int countLimit, int64_t now,
                           std::vector<std::filesystem::path>& deleteList);

struct SLogLimits {
    int unsentAgeDays = 30;
    int sentAgeDays = 3;
    int countLimit = 25;
};
// The files of the folder that rotation deletes, each family counted apart.
std::vector<std::filesystem::path> SelectRotation(const std::filesystem::path& folder, const SLogLimits& limits,
                                                  int64_t now);
// Deletes the files of the list; a file that cannot go stays. Returns how
// many went.
size_t DeleteFiles(const std::vector<std::filesystem::path>& files);

// The automatic upload: each crash record followed by up to two session
// logs written before it (newest first); with `sendNetDumps` then each net
// dump with its logs the same way.
std::vector<std::filesystem::path> SelectCrashUpload(const std::filesystem::path& folder, bool sendNetDumps);
// Every unsent session log.
std::vector<std::filesystem::path> SelectSessionLogUpload(const std::filesystem::path& folder);

// The multipart body of an upload: a part per readable, non-empty file,
// named cCrashInfo_NN for crash records and cLogFile_NN_n (after a crash
// record) or cLogFile_NNN for the others; then the closing delimiter.
std::string BuildLogUploadBody(const std::vector<std::filesystem::path>& files);

// After the archive took the files: each is renamed to its name + ".sent".
// A file that is gone, or whose sent name is taken, stays as it is.
void MarkFilesSent(const std::vector<std::filesystem::path>& files);

}  // namespace logfiles
