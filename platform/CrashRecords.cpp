#include "platform/CrashRecords.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

// Everything below the public functions runs inside signal handlers or
// while other threads are held in theirs: fixed buffers and system calls
// only, no allocation, no stdio, no locks.

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kTextSize = 8192, kPathSize = 1024, kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64, kStackDumpLines = 128;
// How long the writer waits for another thread's part (in a crash, and in
// a record of a running viewer, whose threads may be slow to be scheduled on
// a busy machine but are all alive), and a second crashing thread for the
// first record to end the process.
constexpr long kThreadAnswerMs = 1000, kRunningThreadAnswerMs = 5000, kSecondCrashWaitMs = 5000;

char g_folder[kPathSize];
char g_application[kTextSize];
// The session text with a sequence count: odd while it is being changed.
// The text is kept in atomic words so that a handler may copy it while the
// interface changes it: the writer stores each word with release after
// making the count odd, the handler loads each with acquire, so a word of
// the new text read by the handler means the count it reads after it has
// moved on. One writer at a time (the handlers never take the lock).
constexpr size_t kSessionWords = kTextSize / sizeof(uint64_t);
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handlers read the words");
std::atomic<uint64_t> g_session[kSessionWords];
std::atomic<unsigned> g_sessionSequence{0};
std::mutex g_sessionWriter;
std::atomic<int> g_excludedTid{0};
std::atomic<int> g_writers{0};
std::atomic<int> g_recordsWritten{0};
std::atomic<bool> g_filterOn{false};
long g_utcOffset = 0;  // seconds, taken when the filter goes on
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
char* g_altStack = nullptr;

// The other threads' part: the writer names one thread and waits until it
// has written its part into the record.
std::atomic<int> g_dumpFd{-1};
std::atomic<int> g_dumpTid{0};
std::atomic<int> g_dumpDone{0};

int DumpSignal() { return SIGRTMIN + 3; }
int ThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

void SleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// A record file as the handlers write it: a small buffer, flushed often,
// so a crash of the writer itself loses little.
class CRecordOut {
public:
    explicit CRecordOut(int fd) : m_fd(fd) {}
    ~CRecordOut() { Flush(); }
    CRecordOut(const CRecordOut&) = delete;
    CRecordOut& operator=(const CRecordOut&) = delete;

    CRecordOut& Put(const char* text) {
        if (text) Put(text, std::strlen(text));
        return *this;
    }
    CRecordOut& Put(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (m_used == sizeof m_buffer) Flush();
            m_buffer[m_used++] = text[i];
        }
        return *this;
    }
    CRecordOut& Char(char c) { return Put(&c, 1); }
    CRecordOut& Dec(int64_t value, int width = 0, char fill = ' ') {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        uint64_t v = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) digits[n++] = '-';
        for (int i = n; i < width; ++i) Char(fill);
        while (n > 0) Char(digits[--n]);
        return *this;
    }
    CRecordOut& Hex(uint64_t value, int width) {
        static const char kDigits[] = "0123456789abcdef";
        char digits[16];
        for (int i = 15; i >= 0; --i) {
            digits[i] = kDigits[value & 15];
            value >>= 4;
        }
        const int shown = width > 16 ? 16 : width;
        return Put(digits + 16 - shown, size_t(shown));
    }
    void Flush() {
        size_t done = 0;
        while (m_fd >= 0 && done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) done += size_t(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[512];
    size_t m_used = 0;
};

// Reads a whole small file (a /proc text) into `buffer`; its length.
size_t ReadSmallFile(const char* path, char* buffer, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = ::read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += size_t(n);
    }
    ::close(fd);
    buffer[used] = '\0';
    return used;
}

// The lines of a /proc text that start with one of the names.
void PutLinesOf(CRecordOut& out, const char* path, const char* const* names, size_t count) {
    char text[8192];
    const size_t length = ReadSmallFile(path, text, sizeof text);
    for (size_t start = 0; start < length;) {
        size_t end = start;
        while (end < length && text[end] != '\n') ++end;
        for (size_t i = 0; i < count; ++i) {
            const size_t n = std::strlen(names[i]);
            if (end - start > n && std::strncmp(text + start, names[i], n) == 0 && text[start + n] == ':') {
                out.Put(text + start, end - start).Char('\n');
                break;
            }
        }
        start = end + 1;
    }
}

uint64_t ParseHex(const char*& p) {
    uint64_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') value = value * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f') value = value * 16 + uint64_t(c - 'a' + 10);
        else return value;
    }
}

// The mapping of /proc/self/maps that holds the address.
bool FindRegion(uintptr_t address, uintptr_t& start, uintptr_t& end) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    char line[512];
    size_t lineUsed = 0;
    bool found = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (buffer[i] != '\n') {
                if (lineUsed + 1 < sizeof line) line[lineUsed++] = buffer[i];
                continue;
            }
            line[lineUsed] = '\0';
            lineUsed = 0;
            const char* p = line;
            const uint64_t low = ParseHex(p);
            if (*p != '-') continue;
            ++p;
            const uint64_t high = ParseHex(p);
            if (address >= low && address < high) {
                start = uintptr_t(low);
                end = uintptr_t(high);
                found = true;
            }
        }
        if (found) break;
    }
    ::close(fd);
    return found;
}

// The stack from `sp` up to the end of its mapping, at most 128 lines of
// four words. The words lie in other frames' red zones: not instrumented.
__attribute__((no_sanitize("address"))) void PutStackDump(CRecordOut& out, uintptr_t sp) {
    uintptr_t start = 0, end = 0;
    if (!FindRegion(sp, start, end)) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    const uintptr_t base = page > 0 ? sp & ~uintptr_t(page - 1) : sp;
    out.Put("\nStack dump (esp=").Hex(sp, 16).Put(")\nBaseAddress: ").Hex(base, 16);
    out.Put("\nAllocationBase: ").Hex(start, 16).Put("\nRegionSize: ").Hex(end - base, 16).Put("\n\n");
    uintptr_t at = sp & ~uintptr_t(7);
    for (int line = 0; line < kStackDumpLines && at < end; ++line) {
        out.Hex(at, 16).Put(": ");
        for (int word = 0; word < 4 && at + 8 <= end; ++word, at += 8)
            out.Hex(*reinterpret_cast<const volatile uint64_t*>(at), 16).Char(' ');
        out.Char('\n');
        if (at + 8 > end) break;
    }
}

void PutThreadHeader(CRecordOut& out, int tid) {
    out.Put("\nThread ID = ").Hex(uint64_t(uint32_t(tid)), 8).Put(" (").Dec(tid).Put(")\n");
}

void PutSeparator(CRecordOut& out) {
    out.Char('\n');
    for (int i = 0; i < 45; ++i) out.Char('x');
    out.Char('\n');
}

// The calling thread's frames, one symbol line each.
void PutFrames(CRecordOut& out, int fd) {
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    out.Put("Call stack (").Dec(n).Put(" frames):\n");
    out.Flush();
    ::backtrace_symbols_fd(frames, n, fd);
}

// Another thread's part, written by that thread itself.
void OnDumpSignal(int, siginfo_t*, void*) {
    const int saved = errno;
    const int tid = ThreadId();
    const int fd = g_dumpFd.load();
    if (fd >= 0 && g_dumpTid.load() == tid) {
        {
            CRecordOut out(fd);
            PutThreadHeader(out, tid);
            PutFrames(out, fd);
            int here = 0;
            PutStackDump(out, reinterpret_cast<uintptr_t>(&here));
            PutSeparator(out);
        }
        g_dumpDone.store(1);
    }
    errno = saved;
}

long MonotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Whether a thread of this process is still there to answer: one that
// ended (or is ending) after it was listed has nothing to write.
bool ThreadStillRuns(int tid) {
    char path[64] = "/proc/self/task/";
    size_t at = std::strlen(path);
    char digits[16];
    size_t n = 0;
    for (unsigned v = unsigned(tid); n == 0 || v != 0; v /= 10) digits[n++] = char('0' + v % 10);
    while (n > 0 && at + 1 < sizeof path - 6) path[at++] = digits[--n];
    std::memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[256];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    // "tid (name) S ...": the state follows the name's last ')'.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ') return true;
    const char state = close[2];
    return state != 'Z' && state != 'X' && state != 'x';
}

// Every other thread of the process, one after the other, in the order
// the kernel lists them.
void DumpOtherThreads(int fd, long answerMs) {
    const int self = ThreadId(), excluded = g_excludedTid.load();
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[4096];
    g_dumpFd.store(fd);
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
            offset += entry->d_reclen;
            int tid = 0;
            for (const char* p = entry->d_name; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (tid <= 0 || tid == self || tid == excluded) continue;
            g_dumpDone.store(0);
            g_dumpTid.store(tid);
            if (::syscall(SYS_tgkill, ::getpid(), tid, DumpSignal()) != 0) continue;
            const long start = MonotonicMs();
            while (g_dumpDone.load() == 0 && MonotonicMs() - start < answerMs) SleepMs(1);
            if (g_dumpDone.load() == 0 && ThreadStillRuns(tid)) {
                CRecordOut out(fd);
                PutThreadHeader(out, tid);
                out.Put("\n####### Error in log of thread #######\n\n");
            }
        }
    }
    g_dumpTid.store(0);
    g_dumpFd.store(-1);
    ::close(dir);
}

// The civil date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
void CivilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

struct SLocalTime {
    int year, month, day, hour, minute, second, millisecond;
};

SLocalTime LocalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long seconds = long(now.tv_sec) + g_utcOffset;
    long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    SLocalTime t{};
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    t.millisecond = int(now.tv_nsec / 1000000);
    return t;
}

// The record's file: "<folder><kind>-YYYY_MM_DD_HH_MM_SS.txt".
int OpenRecord(bool crash, const SLocalTime& t, int sequence, char* path) {
    size_t used = 0;
    auto add = [&](const char* text) {
        for (; *text && used + 1 < kPathSize; ++text) path[used++] = *text;
    };
    auto number = [&](int value, int width) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 11);
        while (n < width && n < 11) digits[n++] = '0';
        while (n > 0 && used + 1 < kPathSize) path[used++] = digits[--n];
    };
    add(g_folder);
    add(crash ? "crashinfo-" : "snapshotinfo-");
    number(t.year, 4), add("_"), number(t.month, 2), add("_"), number(t.day, 2), add("_");
    number(t.hour, 2), add("_"), number(t.minute, 2), add("_"), number(t.second + sequence, 2), add(".txt");
    path[used] = '\0';
    return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

int PutModule(struct dl_phdr_info* info, size_t, void* data) {
    CRecordOut& out = *static_cast<CRecordOut*>(data);
    const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "(program)";
    out.Hex(uint64_t(info->dlpi_addr), 16).Char(' ').Put(name).Char('\n');
    return 0;
}

void PutSessionText(CRecordOut& out) {
    char copy[kTextSize];
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unsigned before = g_sessionSequence.load(std::memory_order_acquire);
        if (before & 1u) continue;
        for (size_t i = 0; i < kSessionWords; ++i) {
            const uint64_t word = g_session[i].load(std::memory_order_acquire);
            std::memcpy(copy + i * sizeof word, &word, sizeof word);
        }
        if (g_sessionSequence.load(std::memory_order_relaxed) != before) continue;
        copy[sizeof copy - 1] = '\0';
        out.Put(copy);
        return;
    }
    out.Put("Connected server: (being changed)\n");
}

// The record up to the modules: its version, time, program, system,
// memory and session.
void PutHeader(CRecordOut& out, const SLocalTime& t, const char* reason) {
    out.Put("Crash info version: 1.1\n\n");
    out.Put("Crash time: ").Dec(t.year, 4, '0').Char('.').Dec(t.month, 2, '0').Char('.').Dec(t.day, 2, '0').Char(' ');
    out.Dec(t.hour, 2, '0').Char(':').Dec(t.minute, 2, '0').Char(':').Dec(t.second, 2, '0').Char(':');
    out.Dec(t.millisecond, 3).Char('\n');
    out.Put(g_application);
    if (reason && *reason) out.Put("Reason: ").Put(reason).Char('\n');
    struct utsname system {};
    if (::uname(&system) == 0)
        out.Put("OS-Version: ").Put(system.sysname).Char(' ').Put(system.release).Char(' ').Put(system.version)
            .Char(' ').Put(system.machine).Put("\n\n");
    out.Put("Processors: ").Dec(::sysconf(_SC_NPROCESSORS_ONLN)).Put(", page size: ").Dec(::sysconf(_SC_PAGESIZE));
    out.Put("\n\n");
    static const char* const kMemory[] = {"MemTotal", "MemFree", "MemAvailable", "SwapTotal", "SwapFree"};
    PutLinesOf(out, "/proc/meminfo", kMemory, sizeof kMemory / sizeof kMemory[0]);
    out.Char('\n');
    static const char* const kProcess[] = {"VmPeak", "VmSize", "VmHWM", "VmRSS", "VmSwap", "Threads"};
    PutLinesOf(out, "/proc/self/status", kProcess, sizeof kProcess / sizeof kProcess[0]);
    out.Char('\n');
    PutSessionText(out);
    out.Put("\nModules:\n");
}

// One record: the header, the modules, the writing thread, every other
// thread. `sp` is the writing thread's stack pointer at the crash (0: here).
bool WriteRecord(bool crash, const char* reason, int signal, uintptr_t faultAddress, uintptr_t sp, char* path,
                 long answerMs) {
    const SLocalTime t = LocalNow();
    const int sequence = g_recordsWritten.fetch_add(1);
    const int fd = OpenRecord(crash, t, sequence, path);
    if (fd < 0) {
        static const char kLine[] = "qvstation: the crash record cannot be written\n";
        (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        return false;
    }
    {
        CRecordOut out(fd);
        PutHeader(out, t, reason);
        ::dl_iterate_phdr(PutModule, &out);
        if (signal != 0) {
            out.Put("\nSignal: ").Dec(signal).Put(" (").Put(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
            out.Put(")\nAddress: 0x").Hex(faultAddress, 16).Char('\n');
        }
        const int tid = ThreadId();
        PutThreadHeader(out, tid);
        PutFrames(out, fd);
        int here = 0;
        PutStackDump(out, sp != 0 ? sp : reinterpret_cast<uintptr_t>(&here));
        PutSeparator(out);
    }
    DumpOtherThreads(fd, answerMs);
    ::fsync(fd);
    ::close(fd);
    return true;
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    if (g_writers.fetch_add(1) > 0) {
        // Another thread writes a record: a crash there ends the process,
        // a snapshot lets this crash be written after it.
        g_writers.fetch_sub(1);
        long waited = 0;
        while (g_writers.load() > 0 && waited < kSecondCrashWaitMs) {
            SleepMs(10);
            waited += 10;
        }
        if (g_writers.fetch_add(1) > 0) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(signal, &plain, nullptr);
            ::raise(signal);
            ::_exit(128 + signal);
        }
    }
    uintptr_t sp = 0;
#if defined(__x86_64__)
    if (context) sp = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
    (void)context;
#endif
    char path[kPathSize];
    WriteRecord(true, nullptr, signal, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, sp, path, kThreadAnswerMs);
    // The crash's own status: the default action, at once.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signal, &plain, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void CopyText(char* target, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

bool WriteOrdinary(bool crash, const char* reason, std::string* path) {
    if (g_writers.fetch_add(1) > 0) {
        g_writers.fetch_sub(1);
        return false;
    }
    // The thread part's handler must be there even with the filter off.
    struct sigaction dump {};
    dump.sa_sigaction = OnDumpSignal;
    dump.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&dump.sa_mask);
    ::sigaction(DumpSignal(), &dump, nullptr);
    if (!g_filterOn.load()) {
        std::tm local{};
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &local);
        g_utcOffset = local.tm_gmtoff;
    }
    char name[kPathSize];
    const bool ok = WriteRecord(crash, reason, 0, 0, 0, name, kRunningThreadAnswerMs);
    if (ok && path) *path = name;
    g_writers.fetch_sub(1);
    return ok;
}

}  // namespace

void SetCrashRecordFolder(const std::string& folder) {
    std::string text = folder;
    if (!text.empty() && text.back() != '/') text += '/';
    CopyText(g_folder, sizeof g_folder, text);
}

void SetCrashApplicationText(const std::string& text) { CopyText(g_application, sizeof g_application, text); }

void SetCrashSessionText(const std::string& text) {
    char words[kTextSize]{};
    CopyText(words, sizeof words, text);
    const std::lock_guard<std::mutex> lock(g_sessionWriter);
    g_sessionSequence.fetch_add(1, std::memory_order_acq_rel);
    for (size_t i = 0; i < kSessionWords; ++i) {
        uint64_t word;
        std::memcpy(&word, words + i * sizeof word, sizeof word);
        g_session[i].store(word, std::memory_order_release);
    }
    g_sessionSequence.fetch_add(1, std::memory_order_acq_rel);
}

void SetCrashExcludedThread(int tid) { g_excludedTid.store(tid); }

void SetCrashFilter(bool on) {
    if (g_filterOn.load() == on) return;
    constexpr size_t count = sizeof kFatalSignals / sizeof kFatalSignals[0];
    if (!on) {
        for (size_t i = 0; i < count; ++i) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
        g_filterOn.store(false);
        return;
    }
    // What the handlers would load on first use is loaded now: the unwinder
    // (backtrace), the time zone's offset.
    void* warm[2];
    (void)::backtrace(warm, 2);
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    if (!g_altStack) g_altStack = new char[kAltStackSize];
    stack_t alternate{};
    alternate.ss_sp = g_altStack;
    alternate.ss_size = kAltStackSize;
    ::sigaltstack(&alternate, nullptr);
    struct sigaction dump {};
    dump.sa_sigaction = OnDumpSignal;
    dump.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&dump.sa_mask);
    ::sigaction(DumpSignal(), &dump, nullptr);
    struct sigaction fatal {};
    fatal.sa_sigaction = OnFatalSignal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < count; ++i) ::sigaction(kFatalSignals[i], &fatal, &g_previous[i]);
    g_filterOn.store(true);
}

bool IsCrashFilterOn() { return g_filterOn.load(); }

bool CreateMemorySnapshot(std::string* path) { return WriteOrdinary(false, nullptr, path); }

bool WriteCrashRecordNow(const char* reason, std::string* path) { return WriteOrdinary(true, reason, path); }

int CrashRecordsWritten() { return g_recordsWritten.load(); }
