// Crash and snapshot records: a child process whose worker thread crashes
// ends with the crash's own signal and leaves one crash record with the
// headers, every thread's header, frames and stack dump; two threads
// crashing together leave one record; a snapshot lets every thread go on,
// and two snapshots in one second get two names.

#include "platform/CrashRecords.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/Sanitizers.h"

namespace fs = std::filesystem;

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class CrashRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvcrashXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<fs::path> Records(const std::string& kind) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_dir))
            if (entry.path().filename().string().rfind(kind + "-", 0) == 0) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void Prepare() const {
        SetCrashRecordFolder(m_dir.string());
        SetCrashApplicationText("Corvane PACS Viewer\n9.8.7\n");
        SetCrashSessionText("Connected server: https://archive:443 as 'anna'\nPrefetch server: NONE\nOpened studies:\n1.2.3\n");
    }
    // Runs `body` in a child process; its wait status.
    static int InChild(const std::function<void()>& body) {
        const pid_t child = fork();
        if (child == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }

    fs::path m_dir;
};

// ThreadSanitizer runs a thread of its own that never answers the writer's
// signal, and its part says so.
#if QV_TEST_TSAN
constexpr int kSilentRuntimeThreads = 1;
#else
constexpr int kSilentRuntimeThreads = 0;
#endif

// Every thread's part: its header, frames and stack dump, then the separator.
void ExpectThreadParts(const std::string& text, int threads) {
    EXPECT_GE(Count(text, "\nThread ID = "), threads + kSilentRuntimeThreads) << text;
    EXPECT_GE(Count(text, "Call stack ("), threads);
    EXPECT_GE(Count(text, "\nStack dump (esp="), threads);
    EXPECT_GE(Count(text, "\n" + std::string(45, 'x') + "\n"), threads);
    EXPECT_EQ(Count(text, "Error in log of thread"), kSilentRuntimeThreads) << "every thread of ours answered";
}

TEST_F(CrashRecordsTest, AWorkerThatCrashesEndsTheProcessWithItsSignalAndOneRecord) {
    struct SCase {
        int crashing;
    } cases[] = {{1}, {2}};
    for (const SCase& c : cases) {
        for (const fs::path& old : Records("crashinfo")) fs::remove(old);
        const int status = InChild([&] {
            Prepare();
            SetCrashFilter(true);
            std::atomic<bool> go{false};
            // A page nobody may touch: writing it is a real fault.
            void* guard = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            std::vector<std::thread> threads;
            // One thread that only waits, and the crashing ones.
            threads.emplace_back([] {
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
            // Each its own word of the page.
            for (int i = 0; i < c.crashing; ++i)
                threads.emplace_back([&go, guard, i] {
                    while (!go.load()) std::this_thread::yield();
                    static_cast<volatile int*>(guard)[i] = 1;
                });
            go.store(true);
            for (std::thread& t : threads) t.join();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "a crash ends with its signal, not an exit code: " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::vector<fs::path> records = Records("crashinfo");
        ASSERT_EQ(records.size(), 1u) << c.crashing << " crashing threads";
        const std::string text = Read(records[0]);
        EXPECT_EQ(text.rfind("Crash info version: 1.1\n\nCrash time: ", 0), 0u) << text.substr(0, 200);
        for (const char* part : {"Corvane PACS Viewer\n9.8.7\n", "OS-Version: ", "Processors: ", "MemTotal:", "VmRSS:",
                                 "Connected server: https://archive:443 as 'anna'", "Opened studies:\n1.2.3\n",
                                 "\nModules:\n", "Signal: 11 (SEGV)\nAddress: 0x"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
        // The main thread, the waiting one, the crashing ones. ThreadSanitizer
        // delivers signals itself and, in a crashing child, not every thread
        // gets the writer's signal: the parts are counted in the other builds.
        if (!kSilentRuntimeThreads) ExpectThreadParts(text, 2 + c.crashing);
    }
}

TEST_F(CrashRecordsTest, ASnapshotLetsEveryThreadGoOnAndTwoInOneSecondGetTwoNames) {
    Prepare();
    std::atomic<bool> stop{false};
    std::atomic<int> beats[2] = {0, 0};
    std::vector<std::thread> threads;
    for (auto& beat : beats)
        threads.emplace_back([&stop, &beat] {
            while (!stop.load()) {
                ++beat;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    const int before = CrashRecordsWritten();
    std::string first, second;
    ASSERT_TRUE(CreateMemorySnapshot(&first));
    ASSERT_TRUE(CreateMemorySnapshot(&second));
    EXPECT_EQ(CrashRecordsWritten(), before + 2);
    EXPECT_NE(first, second) << "two records of one second get two names";
    EXPECT_EQ(fs::path(first).parent_path(), m_dir);
    EXPECT_EQ(fs::path(first).filename().string().rfind("snapshotinfo-", 0), 0u) << first;
    // The threads run on after the snapshot.
    const int seen[2] = {beats[0].load(), beats[1].load()};
    for (int i = 0; i < 200 && (beats[0].load() == seen[0] || beats[1].load() == seen[1]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(beats[0].load(), seen[0]);
    EXPECT_GT(beats[1].load(), seen[1]);
    stop.store(true);
    for (std::thread& t : threads) t.join();
    const std::string text = Read(first);
    EXPECT_EQ(text.find("Signal: "), std::string::npos) << "a snapshot is no crash";
    ExpectThreadParts(text, 3);
}

// A running viewer's thread may be slow to take its part on a busy machine:
// a snapshot waits seconds for it, not the crash's one second, and writes
// its part. The slow thread holds the writer's signal back for longer than
// a crash would wait (it stands in for a thread the scheduler runs late).
TEST_F(CrashRecordsTest, ASnapshotWaitsForAThreadThatAnswersLate) {
    if (kSilentRuntimeThreads) GTEST_SKIP() << "ThreadSanitizer delivers the signals itself";
    Prepare();
    std::atomic<bool> blocked{false};
    std::thread slow([&blocked] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGRTMIN + 3);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        blocked.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The pending part is written now.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
    while (!blocked.load()) std::this_thread::yield();
    std::string path;
    const bool written = CreateMemorySnapshot(&path);
    slow.join();
    ASSERT_TRUE(written);
    ExpectThreadParts(Read(path), 2);
}

TEST_F(CrashRecordsTest, AnUnwritableFolderWritesNothingAndLongTextsAreCut) {
    SetCrashRecordFolder((m_dir / "missing").string());
    SetCrashSessionText(std::string(20000, 's'));
    std::string path = "unchanged";
    EXPECT_FALSE(CreateMemorySnapshot(&path));
    EXPECT_EQ(path, "unchanged");
    Prepare();
    SetCrashSessionText(std::string(20000, 's'));
    ASSERT_TRUE(WriteCrashRecordNow("out of memory", &path));
    const std::string text = Read(path);
    EXPECT_NE(text.find("Reason: out of memory\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(8192, 's')), std::string::npos);
    EXPECT_NE(text.find(std::string(8000, 's')), std::string::npos);
    EXPECT_EQ(fs::path(path).filename().string().rfind("crashinfo-", 0), 0u);
}

// The session text changes on the interface thread while another thread
// writes a record: the record holds the text before or after the change,
// whole, or says that it was being changed; never a mix of the two.
TEST_F(CrashRecordsTest, ASessionTextChangedWhileARecordIsWrittenIsWholeInTheRecord) {
    Prepare();
    auto text = [](int round) {
        return "Opened studies:\n" + std::string(2000 + 1500 * (round % 4), char('a' + round)) + "\n";
    };
    auto sessionOf = [](const std::string& record) {
        const size_t end = record.find("\nModules:\n");
        const size_t start = record.rfind("Threads:", end);
        if (end == std::string::npos || start == std::string::npos) return std::string("(no session part)");
        return record.substr(record.find('\n', start) + 2, end - record.find('\n', start) - 2);
    };
    SetCrashSessionText(text(0));
    for (int round = 1; round <= 5; ++round) {
        std::thread change([&] { SetCrashSessionText(text(round)); });
        std::string path;
        const bool written = CreateMemorySnapshot(&path);
        change.join();
        ASSERT_TRUE(written);
        const std::string session = sessionOf(Read(path));
        EXPECT_TRUE(session == text(round - 1) || session == text(round) ||
                    session == "Connected server: (being changed)\n")
            << "round " << round << ": " << session.size() << " characters: " << session.substr(0, 80);
        fs::remove(path);
    }
    std::string path;
    ASSERT_TRUE(CreateMemorySnapshot(&path));
    EXPECT_EQ(sessionOf(Read(path)), text(5));
}

}  // namespace
