/*
 * Finds log files by prefix and suffix, dates them, and chooses from the dated lists what to
 * delete by age or count and what to upload after a crash. The selecting functions only produce
 * paths; DeleteFiles and MarkFilesSent change the files on disk. BuildLogUploadBody depends on the
 * order of its list, since a log is numbered under the crash record before it.
 */
#include "app/shell/LogFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dicom/MultipartBody.h"

namespace logfiles {
namespace {

std::string FileNameOf(const std::filesystem::path& path) { return path.filename().string(); }

// The session logs written no later than `limit`: the latest two, newest first.
// Equal times never displace a log already kept.
void AppendPrecedingLogs(const std::vector<SLogFile>& logs, int64_t limit,
                         std::vector<std::filesystem::path>& list) {
    // One pass keeps the two latest. With limit 100 and times 90, 120, 95, 80, the 120 is passed
    // over, 95 pushes 90 to second place and 80 changes nothing, so 95 and 90 are listed.
    const SLogFile* first = nullptr;
    const SLogFile* second = nullptr;
    for (const SLogFile& log : logs) {
        if (log.time > limit) continue;
        if (!first) {
            first = &log;
        } else if (log.time > first->time) {
            second = first;
            first = &log;
        } else if (!second) {
            second = &log;
        } else if (log.time > second->time && log.time < first->time) {
            second = &log;
        }
    }
    if (first) list.push_back(first->path);
    if (second) list.push_back(second->path);
}

// The file's bytes, mapped read-only; empty when it cannot be read or is empty.
class CMappedFile {
public:
    explicit CMappedFile(const std::filesystem::path& path) {
        // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK keeps the open from
        // hanging on a pipe without a writer, which the S_ISREG test then turns away.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // The mapping stays valid after the descriptor is closed. A length of zero would make
            // mmap fail, hence the size test before it.
            void* data = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = data;
                m_size = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~CMappedFile() {
        if (m_data) ::munmap(m_data, m_size);
    }
    // A copy would unmap the same bytes a second time.
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    // The view is good only while this object lives.
    std::string_view Bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace

bool MatchesMask(std::string_view name, const SLogMask& mask) {
    // The length test keeps prefix and suffix from sharing characters: "abc" does not match prefix
    // "ab" with suffix "bc".
    return name.size() >= mask.prefix.size() + mask.suffix.size() && name.starts_with(mask.prefix) &&
           name.ends_with(mask.suffix);
}

int64_t GetLogFileTime(const std::filesystem::path& path) {
    SLogStamp stamp;
    // A stamp in the name decides alone, so copying or rewriting such a file does not change its
    // age.
    if (ReadLogNameStamp(FileNameOf(path), stamp)) return StampTime(stamp);
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return 0;
    // Without a birth time the last write is the nearest thing.
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return LocalFileTime(t.tv_sec, t.tv_nsec);
}

std::vector<SLogFile> FindLogFiles(const std::filesystem::path& folder, const SLogMask& mask) {
    std::vector<SLogFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return files;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!MatchesMask(name, mask)) continue;
        std::filesystem::path path = folder / std::string(name);
        struct stat st {};
        // lstat looks at the entry itself, so a link to a log is not taken for one.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back({std::move(path), 0});
    }
    ::closedir(dir);
    // readdir promises no order; sorting by path makes the later choice between equal times
    // repeatable.
    std::sort(files.begin(), files.end(), [](const SLogFile& a, const SLogFile& b) { return a.path < b.path; });
    for (SLogFile& file : files) file.time = GetLogFileTime(file.path);
    return files;
}

void SelectExpiredLogFiles(const std::vector<SLogFile>& files, int ageDays, int countLimit, int64_t now,
                           std::vector<std::filesystem::path>& deleteList) {
    std::vector<const SLogFile*> candidates;
    for (const SLogFile& file : files) {
        // A time after now is age 0; the difference of two valid times never overflows.
        const int64_t age = file.time >= now ? 0 : (now - file.time) / kTicksPerDay;
        // Age counts whole days and must exceed the limit: with ageDays 7, a file of 7 days and 23
        // hours stays and one of 8 days goes. Files expired here no longer count towards
        // countLimit.
        if (ageDays > 0 && age > ageDays) deleteList.push_back(file.path);
        else if (countLimit > 0) candidates.push_back(&file);
    }
    if (countLimit <= 0 || candidates.size() <= size_t(countLimit)) return;
    // Newest first, so what lies past the limit is the oldest: times 5, 9, 7 with a limit of 2
    // keep 9 and 7. Equal times stay in the order of files.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SLogFile* a, const SLogFile* b) { return a->time > b->time; });
    for (size_t i = size_t(countLimit); i < candidates.size(); ++i) deleteList.push_back(candidates[i]->path);
}

std::vector<std::filesystem::path> SelectRotation(const std::filesystem::path& folder, const SLogLimits& limits,
                                                  int64_t now) {
    std::vector<std::filesystem::path> list;
    // Limits apply to each mask by itself: a countLimit of 10 leaves up to ten session logs and
    // ten net dumps. The count limit alone is enough to run both groups.
    if (limits.unsentAgeDays > 0 || limits.countLimit > 0)
        for (const SLogMask& mask : {kSessionLogs, kNetDumps, kCrashRecords})
            SelectExpiredLogFiles(FindLogFiles(folder, mask), limits.unsentAgeDays, limits.countLimit, now, list);
    if (limits.sentAgeDays > 0 || limits.countLimit > 0)
        for (const SLogMask& mask : {kSentSessionLogs, kSentCrashRecords, kSentNetDumps})
            SelectExpiredLogFiles(FindLogFiles(folder, mask), limits.sentAgeDays, limits.countLimit, now, list);
    return list;
}

size_t DeleteFiles(const std::vector<std::filesystem::path>& files) {
    size_t deleted = 0;
    for (const std::filesystem::path& file : files)
        if (::unlink(file.c_str()) == 0) ++deleted;
    return deleted;
}

std::vector<std::filesystem::path> SelectCrashUpload(const std::filesystem::path& folder, bool sendNetDumps) {
    std::vector<std::filesystem::path> list;
    std::vector<SLogFile> records = FindLogFiles(folder, kCrashRecords);
    if (sendNetDumps) {
        std::vector<SLogFile> dumps = FindLogFiles(folder, kNetDumps);
        records.insert(records.end(), dumps.begin(), dumps.end());
    }
    if (records.empty()) return list;
    const std::vector<SLogFile> logs = FindLogFiles(folder, kSessionLogs);
    for (const SLogFile& record : records) {
        // Each record is followed directly by its own logs. A log that precedes two records is
        // listed after both.
        list.push_back(record.path);
        AppendPrecedingLogs(logs, record.time, list);
    }
    return list;
}

std::vector<std::filesystem::path> SelectSessionLogUpload(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> list;
    for (SLogFile& log : FindLogFiles(folder, kSessionLogs)) list.push_back(std::move(log.path));
    return list;
}

std::string BuildLogUploadBody(const std::vector<std::filesystem::path>& files) {
    const std::string delimiter = MultipartDelimiter(kUploadBoundary);
    std::string body;
    // crash counts the records taken so far, log the files since the last one. Record, log, log,
    // record, log gives cCrashInfo_01, cLogFile_01_1, cLogFile_01_2, cCrashInfo_02, cLogFile_02_1;
    // without a record before it the first log is cLogFile_001.
    int crash = 0, log = 0;
    for (const std::filesystem::path& path : files) {
        const std::string fileName = FileNameOf(path);
        const CMappedFile file(path);
        // An empty or unreadable file uses up no number.
        if (file.Bytes().empty()) continue;
        char partName[48];
        const bool isCrash = fileName.compare(0, 9, "crashinfo") == 0;
        if (isCrash)
            std::snprintf(partName, sizeof partName, "cCrashInfo_%02d", crash + 1);
        else if (crash > 0)
            std::snprintf(partName, sizeof partName, "cLogFile_%02d_%d", crash, log + 1);
        else
            std::snprintf(partName, sizeof partName, "cLogFile_%03d", log + 1);
        // A file that holds the boundary would end its part early: it is left out.
        if (!AppendMultipartFilePart(body, delimiter, partName, fileName, "text/plain", file.Bytes())) continue;
        // Counted only once the part is in the body, so a file left out makes no gap in the
        // numbers.
        if (isCrash) {
            ++crash;
            log = 0;
        } else {
            ++log;
        }
    }
    AppendMultipartEnd(body, delimiter);
    return body;
}

void MarkFilesSent(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        const std::string sent = file.string() + ".sent";
        // Never over a sent file already there: both stay.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, sent.c_str(), RENAME_NOREPLACE) == 0) continue;
        // EINVAL is the answer of a file system without RENAME_NOREPLACE. link also fails when the
        // sent name exists, and the old name goes only after the new one stands, so the file is
        // never without a name.
        if (errno == EINVAL && ::link(file.c_str(), sent.c_str()) == 0) ::unlink(file.c_str());
    }
}

}  // namespace logfiles
