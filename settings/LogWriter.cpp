#include "settings/LogWriter.h"

#include "platform/Folders.h"
#include "settings/TextHelpers.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// The performance counter: a monotonic clock in nanoseconds.
constexpr double kCounterFrequency = 1e9;

int64_t ReadCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read once per thread: a system call per line would cost more than the rest of the call.
uint64_t CurrentThreadId() {
    thread_local const uint64_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

SLogClock LocalLogClock(std::time_t time) {
    SLogClock clock;
    std::tm parts{};
    if (localtime_r(&time, &parts) == nullptr) return clock;
    clock.year = parts.tm_year + 1900;
    clock.month = parts.tm_mon + 1;
    clock.day = parts.tm_mday;
    clock.hour = parts.tm_hour;
    clock.minute = parts.tm_min;
    clock.second = parts.tm_sec;
    return clock;
}

std::string FormatLogFileName(const SLogClock& start, int suffix) {
    std::string name = FormatText("log-%d-%02d-%02d--%d-%02d-%02d", start.year, start.month, start.day, start.hour,
                              start.minute, start.second);
    if (suffix > 1) name += FormatText("_%d", suffix);
    return name + ".txt";
}

std::filesystem::path MakeLogFileName(const std::filesystem::path& folder, const std::string& prefix,
                                      std::time_t when, int secondsOffset) {
    const SLogClock clock = LocalLogClock(when);
    return folder / FormatText("%s-%04d_%02d_%02d_%02d_%02d_%02d.txt", prefix.c_str(), clock.year, clock.month, clock.day,
                           clock.hour, clock.minute, clock.second + secondsOffset);
}

std::string FormatLogLine(const SLogClock& clock, int micro, double delta, uint64_t threadId, const char* text,
                          uint64_t value) {
    const char* shown = text != nullptr ? text : "(null)";
    auto tid = static_cast<unsigned long long>(threadId);
    if (value == kNoLogValue)
        return FormatText("%d:%02d:%02d.%06d :%8.03f (thid:0x%016llX) - %s\r\n", clock.hour, clock.minute, clock.second,
                      micro, delta, tid, shown);
    return FormatText("%d:%02d:%02d.%06d :%8.03f (thid:0x%016llX) - %s - 0x%llX\r\n", clock.hour, clock.minute,
                  clock.second, micro, delta, tid, shown, static_cast<unsigned long long>(value));
}

std::string FormatLogHeader(const std::string& title, const std::string& version, const SLogClock& start) {
    const std::string rule(60, '-');
    std::string header = rule + "\r\n";
    // The title names the product once; the version line follows.
    header += title + "\r\nVersion " + version + " 64-bit\r\n\r\n";
    header += FormatText("Started: %d.%d.%d %d:%02d:%02d\r\n", start.year, start.month, start.day, start.hour,
                     start.minute, start.second);
    header += rule + "\r\n\r\n";
    return header;
}

CLogWriter::CLogWriter() = default;

CLogWriter::~CLogWriter() { Shutdown(); }

bool CLogWriter::Start(const std::filesystem::path& logsFolder, const std::string& version,
                       std::optional<std::time_t> startTime) {
    std::lock_guard path(m_pathMutex);
    if (m_writer.joinable()) return false;  // one start per writer while it runs
    m_startTime = startTime.value_or(std::time(nullptr));
    {
        std::lock_guard queue(m_queueMutex);
        if (m_stop) {
            // Shut down before: this start writes a file of its own. Lines
            // logged since the shutdown belonged to no file and are dropped.
            m_stop = false;
            m_signalled = false;
            m_queue.clear();
            m_passedCount = m_queuedCount;
            m_writerTid.store(0);
        }
        m_startCounter = ReadCounter();
        m_previousCounter = m_startCounter;
        m_writerRunning = true;
    }
    m_folder = logsFolder;
    m_version = version;
    std::string name = FormatLogFileName(LocalLogClock(m_startTime), 1);
    m_baseName = name.substr(0, name.size() - 4);
    m_path = m_folder / name;
    m_writer = std::thread(&CLogWriter::WriterThread, this);
    while (m_writerTid.load() == 0) std::this_thread::yield();
    return true;
}

std::filesystem::path CLogWriter::FilePath() {
    std::lock_guard path(m_pathMutex);
    return m_path;
}

void CLogWriter::Log(const char* text, uint64_t value, bool copy) {
    if (!m_enabled.load(std::memory_order_relaxed)) return;
    SPerfEventData entry;
    if (copy && text != nullptr) {
        entry.copy = text;
        entry.owned = true;
    } else {
        entry.text = text;
    }
    entry.value = value;
    entry.threadId = CurrentThreadId();
    entry.counter = ReadCounter();
    bool wake;
    {
        std::lock_guard queue(m_queueMutex);
        m_queue.push_back(std::move(entry));
        ++m_queuedCount;
        // A writer already signalled will take this entry with the others.
        wake = !m_signalled;
        m_signalled = true;
    }
    if (wake) m_wake.notify_one();
}

void CLogWriter::Shutdown() {
    {
        std::lock_guard queue(m_queueMutex);
        m_stop = true;
        m_signalled = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable()) m_writer.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CLogWriter::WriterThread() {
    m_writerTid.store(static_cast<int32_t>(CurrentThreadId()));
    for (;;) {
        bool stop;
        uint64_t seen;
        {
            std::unique_lock queue(m_queueMutex);
            m_wake.wait(queue, [this] { return m_signalled; });
            m_signalled = false;
            stop = m_stop;
            seen = m_queuedCount;
        }
        WriteQueuedLogEvents();
        {
            std::lock_guard queue(m_queueMutex);
            m_passes.fetch_add(1);
            m_passedCount = seen;
            if (stop) m_writerRunning = false;
        }
        m_passDone.notify_all();
        if (stop) return;
    }
}

void CLogWriter::Flush() {
    std::unique_lock queue(m_queueMutex);
    // No wake-up of its own: every entry queued since the last pass began
    // signalled one already (and a wake-up that fails to open the file costs
    // a line).
    const uint64_t target = m_queuedCount;
    m_passDone.wait(queue, [&] { return m_passedCount >= target || !m_writerRunning; });
}

// Creates this start's file. An existing file of that name belongs to another
// start in the same second (or a process that holds it), so it is never
// truncated; the name takes the next free suffix instead.
bool CLogWriter::OpenLogFile() {
    std::lock_guard path(m_pathMutex);
    for (int suffix = 1; suffix <= 100; ++suffix) {
        std::string name = m_baseName;
        if (suffix > 1) name += FormatText("_%d", suffix);
        name += ".txt";
        std::filesystem::path candidate = m_folder / name;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
        if (fd >= 0) {
            m_fd = fd;
            m_path = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void CLogWriter::WriteQueuedLogEvents() {
    std::string batch;
    std::unique_lock queue(m_queueMutex);
    while (!m_queue.empty()) {
        SPerfEventData entry = std::move(m_queue.front());
        m_queue.pop_front();
        queue.unlock();

        const double startSeconds = static_cast<double>(m_startCounter) / kCounterFrequency;
        double elapsed = static_cast<double>(entry.counter) / kCounterFrequency - startSeconds;
        double whole = std::trunc(elapsed);
        int micro = static_cast<int>((elapsed - whole) * 1000000.0);
        double delta = static_cast<double>(entry.counter - m_previousCounter) / kCounterFrequency;
        SLogClock clock = LocalLogClock(m_startTime + static_cast<std::time_t>(whole));
        std::string line = FormatLogLine(clock, micro, delta, entry.threadId,
                                         entry.owned ? entry.copy.c_str() : entry.text, entry.value);
        m_previousCounter = entry.counter;

        if (m_fd < 0) {
            if (!OpenLogFile()) {
                // This line is lost; the rest stay queued for the next wake-up,
                // which tries the open again. The queue lock is not held here.
                break;
            }
            WriteAll(m_fd, FormatLogHeader(m_title, m_version, LocalLogClock(m_startTime)));
        }
        batch += line;
        // Bounded batches keep memory flat when callers outpace the disk.
        if (batch.size() >= 256 * 1024) {
            WriteAll(m_fd, batch);  // a failed write (full disk) drops the lines
            batch.clear();
        }
        queue.lock();
    }
    if (queue.owns_lock()) queue.unlock();
    if (m_fd >= 0) {
        if (!batch.empty()) WriteAll(m_fd, batch);
        if (m_syncEachPass.load(std::memory_order_relaxed)) ::fdatasync(m_fd);
    }
}

CLogWriter& TheLogWriter() {
    // Never destroyed: threads may log while the process exits.
    static CLogWriter* writer = new CLogWriter();
    return *writer;
}

bool StartLogWriter(const std::filesystem::path& logsFolder, const std::string& version) {
    bool started = TheLogWriter().Start(logsFolder, version);
    static std::once_flag atExit;
    if (started) std::call_once(atExit, [] { std::atexit([] { TheLogWriter().Shutdown(); }); });
    return started;
}

bool StartLogWriterInLogsFolder(const std::string& version) {
    std::filesystem::path folder = folders::LogsFolder();
    folders::EnsureFolder(folder);  // a missing folder only loses lines; the open is retried
    return StartLogWriter(folder, version);
}

void LogPerfEvent(const char* text, uint64_t value, bool copy) { TheLogWriter().Log(text, value, copy); }

void ShutdownLogWriter() { TheLogWriter().Shutdown(); }
