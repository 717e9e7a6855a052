#pragma once
// The per-start log file. Any thread hands a line to LogPerfEvent in a few
// microseconds (a clock read, a thread-id read, an optional copy and a list
// append); one writer thread formats the lines and writes them, so no caller
// ever waits for the disk. The file is created with the first written line, in
// the logs folder, named after the start time:
//   log-%d-%02d-%02d--%d-%02d-%02d.txt
// Another start within the same second never overwrites or shares that file:
// the name then takes a suffix ("..._2.txt", "..._3.txt" ...).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

constexpr uint64_t kNoLogValue = ~uint64_t{0};

// One queued line. A literal's pointer is kept as it is; a text built at run
// time is copied.
struct SPerfEventData {
    const char* text = nullptr;
    std::string copy;
    bool owned = false;
    uint64_t value = kNoLogValue;
    int64_t counter = 0;
    uint64_t threadId = 0;
};

// Local time parts of a line or a name; a failed conversion gives -1 for the
// time parts and 0 for the date parts.
struct SLogClock {
    int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
};
SLogClock LocalLogClock(std::time_t time);

std::string FormatLogFileName(const SLogClock& start, int suffix);
// "<folder>/<prefix>-YYYY_MM_DD_hh_mm_ss.txt" for the local time `when`, the
// seconds plus `secondsOffset` as they add up (not carried into the minutes):
// callers that write several files in one second tell them apart so.
std::filesystem::path MakeLogFileName(const std::filesystem::path& folder, const std::string& prefix,
                                      std::time_t when, int secondsOffset = 0);
std::string FormatLogLine(const SLogClock& clock, int micro, double delta, uint64_t threadId, const char* text,
                          uint64_t value);
std::string FormatLogHeader(const std::string& title, const std::string& version, const SLogClock& start);

class CLogWriter {
public:
    CLogWriter();
    ~CLogWriter();
    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

    // Starts the writer thread; the file is opened with the first line. A
    // start while the thread runs is refused; one after Shutdown starts anew.
    // The start time may be given (tests); by default it is the clock's.
    bool Start(const std::filesystem::path& logsFolder, const std::string& version,
               std::optional<std::time_t> startTime = std::nullopt);
    void Log(const char* text, uint64_t value, bool copy);
    // Writes what is queued and ends the writer thread.
    void Shutdown();

    void SetEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    // Each pass of the writer ends with the file's data on the disk, so that
    // a crash record's last lines survive the machine; a short tool run that
    // ends with its log may leave that to the system.
    void SetSyncEachPass(bool sync) { m_syncEachPass.store(sync, std::memory_order_relaxed); }
    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    // The writer thread's kernel id (0 before the start), so that a crash
    // handler can leave this thread running.
    int32_t WriterThreadId() const { return m_writerTid.load(); }
    std::filesystem::path FilePath();
    // Passes the writer thread has completed.
    uint64_t PassCount() const { return m_passes.load(); }
    // Waits until the writer has made a pass over what was queued before the
    // call (written, or kept queued while the file cannot be opened); returns
    // at once when the writer is not running.
    void Flush();

    std::string m_title = "Corvane PACS Viewer";

private:
    void WriterThread();
    void WriteQueuedLogEvents();
    bool OpenLogFile();

    std::atomic<bool> m_enabled{true};
    std::filesystem::path m_folder;
    std::string m_baseName;  // without ".txt"
    std::string m_version;
    std::filesystem::path m_path;
    int m_fd = -1;
    std::time_t m_startTime = 0;
    int64_t m_startCounter = 0;
    int64_t m_previousCounter = 0;

    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::condition_variable m_passDone;
    bool m_signalled = false;
    bool m_writerRunning = false;
    // Entries queued so far, and how many of them the writer's last finished
    // pass had seen when it began.
    uint64_t m_queuedCount = 0;
    uint64_t m_passedCount = 0;
    std::deque<SPerfEventData> m_queue;
    std::mutex m_pathMutex;

    std::thread m_writer;
    std::atomic<int32_t> m_writerTid{0};
    std::atomic<uint64_t> m_passes{0};
    std::atomic<bool> m_syncEachPass{true};
    bool m_stop = false;
};

// The process-wide writer.
CLogWriter& TheLogWriter();
bool StartLogWriter(const std::filesystem::path& logsFolder, const std::string& version);
// Creates the logs folder ($XDG_STATE_HOME/qvstation/logs, else
// ~/.local/state/qvstation/logs) and starts the writer with it.
bool StartLogWriterInLogsFolder(const std::string& version);
// value: a number printed in hexadecimal after the text; kNoLogValue for none.
// copy: set for texts built at run time; literals are kept by pointer.
void LogPerfEvent(const char* text, uint64_t value = kNoLogValue, bool copy = true);
void ShutdownLogWriter();
