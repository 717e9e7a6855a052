// The local report and dictation files of a study: kept when a report cannot
// reach the server at once, and taken back into the report later. They hold
// patient data, so they live in the user's private data folder, readable by
// the user only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "dicom/StudyReport.h"
#include "dicom/TagText.h"
#include "platform/Folders.h"

namespace {

// The host is not owned here and must outlive the calls that use it. The pointer is null until
// SetStudyReportHost runs, so users test it first.
std::atomic<IStudyReportHost*> g_reportHost{nullptr};

// Local reports are small; a file beyond this is not ours.
constexpr off_t kMaxReportFileSize = 64 << 20;

void ShowError(const std::string& text, const std::string& caption) {
    if (IStudyReportHost* host = GetStudyReportHost())
        host->ShowMessage(text, caption);
    else
        DicomLog(caption + ": " + text);
}

// A write may take only part of the buffer, so the loop goes on with the rest: if 60,000 of
// 100,000 bytes are taken, the next call offers 40,000.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, or the loop could turn without progress.
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Opens "<path>.new" for writing, owner-only; -1 with errno set on failure.
int CreateBeside(const std::string& path) {
    // The file sits in the same folder as `path`, so that FinishBeside can rename it into place
    // within one file system. A leftover ".new" is emptied first.
    return ::open((path + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Closes the ".new" file and moves it over `path`; 0, or the error number
// (the ".new" file is removed then).
int FinishBeside(int fd, const std::string& path, bool written) {
    // EIO stands in when errno is 0, so that a failed write cannot come back as success. The first
    // error is the one returned, yet the descriptor is closed in every case.
    int error = written ? 0 : (errno ? errno : EIO);
    if (::fsync(fd) != 0 && !error) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    const std::string temporary = path + ".new";
    // Rename replaces an existing file in one step, so `path` names either the old contents or the
    // complete new ones. The fsync has to come first, or the new name could get ahead of its data.
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) ::unlink(temporary.c_str());
    return error;
}

// 0, or the error number.
int CopyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = CreateBeside(to);
    if (out < 0) {
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(in);
        return error;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both leave the loop, but only the error clears `ok`, which
        // makes FinishBeside drop the partial copy.
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (!WriteAll(out, buffer, size_t(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return FinishBeside(out, to, ok);
}

bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Tested before the buffer is sized, so a file can claim at most 64 MiB of memory. Directories
    // and pipes are refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxReportFileSize;
    if (ok) {
        text.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        // False when the file ended early, for example because it shrank after fstat.
        ok = done == text.size();
    }
    ::close(fd);
    return ok;
}

bool Exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string Format(const char* pattern, int a, int b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

void SetStudyReportHost(IStudyReportHost* host) { g_reportHost.store(host); }
IStudyReportHost* GetStudyReportHost() { return g_reportHost.load(); }

int CDcvStudy::LoadLocalReport() {
    IStudyReport* report = m_report;
    if (!report) return 0;
    report->DropReadNotification();
    const std::string path = GetReportFilePath();
    std::string text;
    if (path.empty() || !ReadWhole(path, text) || report->Parse(text) == 0) return 0;
    for (const SReportInterpretation& interpretation : report->Interpretations()) {
        const std::string dictation = GetDictationFilePath(interpretation.number);
        if (!Exists(dictation)) continue;
        const std::string fresh = report->FreshRecordingPath(interpretation.number);
        // If a copy fails, this return comes before DeleteLocalReportFiles, so the local files are
        // still there for another try.
        if (fresh.empty() || CopyFile(dictation, fresh) != 0) return 0;
        report->SetRecording(interpretation.number, fresh, report->RecordingDisplayName(interpretation.number));
    }
    // Has to follow the copies, since it removes the dictation files they read from. It also
    // clears localReportPending.
    DeleteLocalReportFiles();
    report->SetFileName(path);
    report->SetChanged(511);
    if (IStudyReportHost* host = GetStudyReportHost()) {
        host->ReportChanged(*this);
        host->RefreshPanel(*this);
    }
    return 1;
}

int CDcvStudy::SaveLocalReport(bool markSaved) {
    IStudyReportHost* host = GetStudyReportHost();
    // Comes first, so that the text written below includes what the panel holds.
    if (host) host->CopyPanelFields(*this);
    int result = 0;
    // The pending flag is cleared whatever happens below.
    struct SClearPending {
        CDcvStudy* study;
        ~SClearPending() { study->localReportPending = false; }
    } clearPending{this};

    IStudyReport* report = m_report;
    if (!report) return 0;
    const std::string folder = GetReportFolder();
    if (!folders::EnsureFolder(folder)) {
        ShowError(Format("Error (%d) creating QVData directory", errno), "Error");
        return 0;
    }
    const std::string path = GetReportFilePath();
    if (path.empty()) return 0;
    const int fd = CreateBeside(path);
    if (fd < 0) return 0;
    std::string text;
    // A failed Write still goes through FinishBeside, which closes the descriptor, removes the
    // ".new" file and leaves an earlier report in place.
    const bool written = report->Write(text) != 0 && WriteAll(fd, text.data(), text.size());
    if (const int error = FinishBeside(fd, path, written)) {
        ShowError(GetReportFileTitle() + ":\n" + Format("Error (%d) saving report file", error), "Error");
        return 0;
    }
    // The report file is already stored here. A dictation that fails to copy makes the result 0
    // but does not take the report file back.
    for (const SReportInterpretation& interpretation : report->Interpretations()) {
        if (host) host->StopPlayer(*this, interpretation.number);
        if (!Exists(interpretation.recordingPath)) continue;
        if (const int error = CopyFile(interpretation.recordingPath, GetDictationFilePath(interpretation.number))) {
            ShowError(GetReportFileTitle() + ":\n" +
                          Format("Error (%d) saving report sound %d file", error, interpretation.number),
                      host ? host->ApplicationTitle() : std::string("Error"));
            return 0;
        }
    }
    report->SetFileName(path);
    if (markSaved) {
        report->SetChanged(0);
        if (host) host->ReportChanged(*this);
    }
    if (host) host->UpdateReportCommandStates();
    result = 1;
    return result;
}

void CDcvStudy::DeleteLocalReportFiles() {
    IStudyReportHost* host = GetStudyReportHost();
    if (IStudyReport* report = m_report) {
        std::vector<std::string> paths{GetReportFilePath()};
        for (const SReportInterpretation& interpretation : report->Interpretations())
            paths.push_back(GetDictationFilePath(interpretation.number));
        for (const std::string& path : paths) {
            if (path.empty()) continue;
            std::error_code error;
            // The error_code form does not throw, and its outcome is ignored: a file that was
            // never there is no failure.
            std::filesystem::remove(path, error);
            report->SetChanged(511);
            if (host) host->ReportChanged(*this);
        }
    }
    localReportPending = false;
    if (host) host->UpdateReportCommandStates();
}

void CDcvStudy::SetReportLockHolder(const std::string& name) {
    const std::string holder = name.empty() ? std::string("somebody") : LayoutPersonName(name);
    // Repeated news of the same holder stays silent. An empty name is kept as "somebody", so the
    // field is filled from the first call on: after holder A, an empty name reads as A releasing
    // the lock, while with no holder known it reads as stolen by "somebody".
    if (holder == m_reportLockHolder) return;
    const std::string title = GetReportFileTitle();
    std::string text;
    if (!name.empty() || m_reportLockHolder.empty())
        text = "Lock of study\n\n" + title + "\n\nhas been stolen by\n\n" + holder;
    else
        text = m_reportLockHolder + "\n\nreleased the lock of study\n\n" + title;
    ShowError(text, "Lock stolen");
    m_reportLockHolder = holder;
}
