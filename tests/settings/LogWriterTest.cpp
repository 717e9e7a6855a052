/*
 * Covers the log writer from its text formats up to the process-wide instance. Callers queue lines
 * from their threads, a writer thread puts them into a file, and Flush or Shutdown must come
 * before a test reads that file. The formatting functions are checked alone first, and later tests
 * use them to work out expected names and headers. The rest follows the life of a writer: lines
 * before the start, disabling, name clashes, a restart after shutdown, and a folder that does not
 * exist yet.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/LogWriter.h"

namespace {

// Binary mode keeps the CR LF line ends as written. A file that cannot be opened gives an empty
// text, not an error, so tests must look for text they expect and not only for text that should be
// absent.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh logs folder per test.
class LogWriter : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs side by side out of each other's folders;
        // what an earlier run with the same id left behind is removed first.
        m_folder = std::filesystem::temp_directory_path() /
                   ("qv-logs-" + std::to_string(getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    // Lists direct entries, subfolders included, and gives an empty list when the folder is
    // missing. Sorting is needed because directory order is unspecified.
    std::vector<std::filesystem::path> Files() {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(m_folder))
            for (const auto& entry : std::filesystem::directory_iterator(m_folder)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    std::filesystem::path m_folder;
};

TEST_F(LogWriter, LineNameAndHeaderFormats) {
    SLogClock clock{2021, 3, 4, 14, 3, 27};
    // Microseconds are padded to six digits (52113 becomes .052113), the seconds value to eight
    // characters with three decimals, the thread id to 16 hex digits. kNoLogValue leaves the value
    // off, whereas a real 0 is written as 0x0.
    EXPECT_EQ(FormatLogLine(clock, 52113, 0.004, 0x1A2C, "Finalizing finished", kNoLogValue),
              "14:03:27.052113 :   0.004 (thid:0x0000000000001A2C) - Finalizing finished\r\n");
    EXPECT_EQ(FormatLogLine(clock, 7, -1.5, 0x1, "ReadTask try again", 0),
              "14:03:27.000007 :  -1.500 (thid:0x0000000000000001) - ReadTask try again - 0x0\r\n");
    // The hour is not padded, and a number too long for its eight characters widens the column
    // instead of being cut. A line feed inside the text is kept.
    EXPECT_EQ(FormatLogLine(SLogClock{2021, 1, 1, 9, 5, 7}, 0, 12345.6789, 0xFFFFFFFF, "a\nb", 0xABCDEF),
              "9:05:07.000000 :12345.679 (thid:0x00000000FFFFFFFF) - a\nb - 0xABCDEF\r\n");
    EXPECT_EQ(FormatLogLine(clock, 0, 0, 2, nullptr, kNoLogValue),
              "14:03:27.000000 :   0.000 (thid:0x0000000000000002) - (null)\r\n");
    // A default clock holds -1 in its fields, which is printed as it stands.
    EXPECT_EQ(FormatLogLine(SLogClock{}, 0, 0, 2, "x", kNoLogValue),
              "-1:-1:-1.000000 :   0.000 (thid:0x0000000000000002) - x\r\n");

    // The first file of a second has no number; later ones get a suffix such as _3. The date is
    // padded, the hour is not.
    EXPECT_EQ(FormatLogFileName(SLogClock{2021, 3, 4, 9, 5, 7}, 1), "log-2021-03-04--9-05-07.txt");
    EXPECT_EQ(FormatLogFileName(SLogClock{2021, 12, 31, 23, 59, 0}, 3), "log-2021-12-31--23-59-00_3.txt");

    // Named files of the logs folder: the local time of `when`, an offset
    // added to the seconds as it is.
    std::tm noon{};
    // std::tm counts years from 1900 and months from 0, so 2 is March. The -1 below lets mktime
    // find out whether daylight saving time applies.
    noon.tm_year = 2021 - 1900, noon.tm_mon = 2, noon.tm_mday = 4, noon.tm_hour = 12, noon.tm_min = 0, noon.tm_sec = 58;
    noon.tm_isdst = -1;
    const std::time_t when = std::mktime(&noon);
    EXPECT_EQ(MakeLogFileName("/logs", "netDump", when), std::filesystem::path("/logs/netDump-2021_03_04_12_00_58.txt"));
    // 58 + 3 gives 61, with no carry into the minutes.
    EXPECT_EQ(MakeLogFileName("/logs", "crashinfo", when, 3).filename(), "crashinfo-2021_03_04_12_00_61.txt");

    const std::string rule(60, '-');
    EXPECT_EQ(FormatLogHeader("Corvane PACS Viewer", "1.2.3", SLogClock{2021, 3, 4, 9, 5, 7}),
              rule + "\r\nCorvane PACS Viewer\r\nVersion 1.2.3 64-bit\r\n\r\n"
                     "Started: 2021.3.4 9:05:07\r\n" + rule + "\r\n\r\n");
}

TEST_F(LogWriter, WritesHeaderAndLinesOfEveryThreadInQueueOrder) {
    const std::time_t start = std::time(nullptr);
    {
        CLogWriter writer;
        writer.Log("before start", kNoLogValue, false);  // waits in the queue
        ASSERT_TRUE(writer.Start(m_folder, "0.1.0", start));
        EXPECT_FALSE(writer.Start(m_folder, "0.1.0", start));
        EXPECT_NE(writer.WriterThreadId(), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The thread number is captured by value because the loop changes it while the threads
            // run.
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < 200; ++i) {
                    std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                    writer.Log(text.c_str(), i == 7 ? 0x7u : kNoLogValue, true);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        writer.Log("two\r\nlines", kNoLogValue, true);
        // Shutdown writes out what is still queued, so the file is complete when it is read below.
        writer.Shutdown();
    }
    auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), FormatLogFileName(LocalLogClock(start), 1));
    std::string text = ReadFile(files[0]);
    std::string header = FormatLogHeader("Corvane PACS Viewer", "0.1.0", LocalLogClock(start));
    ASSERT_EQ(text.compare(0, header.size(), header), 0);

    std::istringstream body(text.substr(header.size()));
    std::string row;
    std::vector<int> next(3, 0);
    int lines = 0;
    bool sawBeforeStart = false, sawTwoLines = false;
    while (std::getline(body, row)) {
        // This half has no time or thread prefix, so it must be skipped before the scan.
        if (row == "lines\r") continue;  // second half of the two-line entry
        int hour, minute, second, micro, consumed = -1;
        double delta;
        unsigned long long tid;
        // %n is not counted in the result, so six means the six fields. If the " - " after the
        // bracket did not match, the result would still be 6 but consumed would stay -1, which the
        // next check catches.
        ASSERT_EQ(std::sscanf(row.c_str(), "%d:%2d:%2d.%6d :%lf (thid:0x%16llX) - %n", &hour, &minute, &second,
                              &micro, &delta, &tid, &consumed),
                  6)
            << row;
        ASSERT_GT(consumed, 0);
        // Counting back from the message: 3 for " - ", 1 for the bracket, 16 digits and 8 for
        // "(thid:0x" make 28. The scan alone would accept fewer digits.
        EXPECT_EQ(row.substr(static_cast<size_t>(consumed) - 28, 8), "(thid:0x") << "16 hex digits";
        ASSERT_EQ(row.back(), '\r');
        ++lines;
        std::string message = row.substr(static_cast<size_t>(consumed), row.size() - 1 - static_cast<size_t>(consumed));
        if (message == "before start") { sawBeforeStart = true; EXPECT_EQ(lines, 1); continue; }
        if (message == "two") { sawTwoLines = true; continue; }
        int t = message[7] - '0';
        int i = std::stoi(message.substr(14));
        // Expecting exactly the next number finds lost and repeated lines as well as swapped ones.
        EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order";
        bool hasValue = message.size() > 6 && message.compare(message.size() - 6, 6, " - 0x7") == 0;
        EXPECT_EQ(hasValue, i == 7) << message;
    }
    EXPECT_TRUE(sawBeforeStart);
    EXPECT_TRUE(sawTwoLines);
    // 3 threads with 200 lines each, the line from before the start and the two-line entry,
    // counted once.
    EXPECT_EQ(lines, 602);
}

TEST_F(LogWriter, DisabledBeforeAnythingQueuedCreatesNoFile) {
    CLogWriter writer;
    writer.SetEnabled(false);
    // The start itself succeeds; a log file comes into being only when there is something to
    // write.
    ASSERT_TRUE(writer.Start(m_folder, "0.1.0"));
    writer.Log("ignored", kNoLogValue, true);
    writer.Shutdown();
    EXPECT_TRUE(Files().empty());
}

TEST_F(LogWriter, SecondStartInTheSameSecondKeepsTheFirstLog) {
    const std::time_t start = std::time(nullptr);
    CLogWriter first;
    CLogWriter second;
    ASSERT_TRUE(first.Start(m_folder, "1", start));
    ASSERT_TRUE(second.Start(m_folder, "2", start));
    first.Log("from the first", kNoLogValue, false);
    // Puts the first file on disk before the second writer logs anything, so the second has to
    // find the name taken.
    first.Flush();
    ASSERT_TRUE(std::filesystem::exists(first.FilePath()));
    second.Log("from the second", kNoLogValue, false);
    first.Log("first again", kNoLogValue, false);
    first.Shutdown();
    second.Shutdown();

    auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    std::string base = FormatLogFileName(LocalLogClock(start), 1);
    EXPECT_EQ(first.FilePath().filename().string(), base);
    EXPECT_EQ(second.FilePath().filename().string(), FormatLogFileName(LocalLogClock(start), 2));
    std::string one = ReadFile(first.FilePath());
    std::string two = ReadFile(second.FilePath());
    EXPECT_NE(one.find("from the first"), std::string::npos);
    EXPECT_NE(one.find("first again"), std::string::npos);
    EXPECT_EQ(one.find("from the second"), std::string::npos);
    EXPECT_NE(two.find("from the second"), std::string::npos);
    EXPECT_NE(two.find("Version 2 64-bit"), std::string::npos);
}

// A process that hosts the program more than once (one run after another)
// starts the writer again after its shutdown: each start writes its own
// file, in its own folder, and what was logged between the two is in neither.
TEST_F(LogWriter, AStartAfterTheShutdownWritesAFileOfItsOwnWhereItIsTold) {
    const std::filesystem::path second = m_folder / "second";
    std::filesystem::create_directories(second);
    CLogWriter writer;
    ASSERT_TRUE(writer.Start(m_folder, "1"));
    EXPECT_FALSE(writer.Start(second, "1")) << "a running writer keeps its file";
    writer.Log("first run", kNoLogValue, false);
    writer.Shutdown();
    // No writer is running here, so this line is dropped; it does not wait for the next start as
    // lines logged before the first start do.
    writer.Log("between the runs", kNoLogValue, false);
    ASSERT_TRUE(writer.Start(second, "2"));
    writer.Log("second run", kNoLogValue, false);
    writer.Flush();
    const std::filesystem::path secondFile = writer.FilePath();
    writer.Shutdown();

    ASSERT_EQ(secondFile.parent_path(), second);
    const std::string two = ReadFile(secondFile);
    EXPECT_NE(two.find("second run"), std::string::npos) << two;
    EXPECT_NE(two.find("Version 2 64-bit"), std::string::npos) << two;
    EXPECT_EQ(two.find("first run"), std::string::npos);
    EXPECT_EQ(two.find("between the runs"), std::string::npos);
    std::string one;
    // The second folder lies inside the first and shows up in the list, so directories are passed
    // over.
    for (const auto& file : Files())
        if (!std::filesystem::is_directory(file)) one += ReadFile(file);
    EXPECT_NE(one.find("first run"), std::string::npos) << one;
    EXPECT_EQ(one.find("between the runs"), std::string::npos);
    EXPECT_EQ(one.find("second run"), std::string::npos);
}

TEST_F(LogWriter, FailedOpenLosesOneLineAndTheNextWakeUpTriesAgain) {
    auto missing = m_folder / "not-yet";
    CLogWriter writer;
    writer.Log("lost", kNoLogValue, false);
    writer.Log("kept while waiting", kNoLogValue, false);
    ASSERT_TRUE(writer.Start(missing, "0.1.0"));
    // Returns although the file could not be opened. The failed attempt has used up the oldest
    // line, and the one behind it is still queued.
    writer.Flush();
    EXPECT_GE(writer.PassCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(writer.FilePath()));
    std::filesystem::create_directories(missing);
    // Wakes the writer, which opens the same path again now that the folder exists and writes the
    // waiting line before this one.
    writer.Log("after the folder", kNoLogValue, false);
    writer.Shutdown();
    std::string text = ReadFile(writer.FilePath());
    EXPECT_EQ(text.find("lost"), std::string::npos);
    size_t kept = text.find("kept while waiting");
    size_t after = text.find("after the folder");
    ASSERT_NE(kept, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(kept, after);
}

TEST_F(LogWriter, ProcessWideWriterGoesToTheStateLogsFolder) {
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied because changing the environment may invalidate the pointer getenv returned;
    // afterwards the pointer only tells whether the variable was set at all.
    std::string saved = old ? old : "";
    setenv("XDG_STATE_HOME", m_folder.c_str(), 1);
    ASSERT_TRUE(StartLogWriterInLogsFolder("9.9"));
    // The folder was settled at the start, so the variable can be put back at once without moving
    // the log.
    if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(TheLogWriter().FilePath().parent_path(), m_folder / "qvstation" / "logs");
    LogPerfEvent("process-wide line");
    LogPerfEvent("with value", 0x10);
    // Lines reach the file on the writer's own thread, so the file may be read only after this.
    TheLogWriter().Flush();
    EXPECT_NE(ReadFile(TheLogWriter().FilePath()).find("with value - 0x10\r\n"), std::string::npos);
    ShutdownLogWriter();
    LogPerfEvent("after shutdown is harmless");
    TheLogWriter().Flush();  // returns at once: the writer has ended
    // The next run of the program in this process starts it again.
    ASSERT_TRUE(StartLogWriter(m_folder, "9.9"));
    EXPECT_EQ(TheLogWriter().FilePath().parent_path(), m_folder);
    // Refused because the writer is running, as with an instance of one's own.
    EXPECT_FALSE(StartLogWriter(m_folder / "qvstation", "9.9"));
    // The process-wide writer outlives the test, so it must end before the fixture deletes its
    // folder.
    ShutdownLogWriter();
}

}  // namespace
