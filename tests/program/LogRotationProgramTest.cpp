// The logs folder as the viewer leaves it: started over a folder with old,
// sent and unsent files and closed by the reader, the viewer deletes what
// its limits call expired and nothing that is not its own.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>

#include "app/shell/LogFiles.h"
#include "platform/Folders.h"
#include "tests/program/ProgramTestSupport.h"

using namespace program_test;

namespace {

class LogRotationProgramTest : public ArchiveProgramTest {};

// "<prefix><word>_YYYY_MM_DD_hh_mm_ss<suffix>" for a local time `daysAgo` before now.
std::string DatedName(const std::string& prefix, const std::string& word, double daysAgo,
                      const std::string& suffix) {
    const time_t when = time(nullptr) - time_t(daysAgo * 86400);
    tm local{};
    localtime_r(&when, &local);
    char stamp[80];  // room for any int the fields may hold
    std::snprintf(stamp, sizeof stamp, "_%04d_%02d_%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return prefix + word + stamp + suffix;
}

std::set<std::string> FolderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST_F(LogRotationProgramTest, ClosingTheViewerDeletesTheExpiredLogFilesAndOnlyThose) {
    const fs::path logs = folders::LogsFolder();
    ASSERT_TRUE(folders::EnsureFolder(logs));
    auto write = [&](const std::string& name) { std::ofstream(logs / name) << name << "\n"; };
    // With the default limits (unsent 30 days, sent 3 days, 25 a family):
    const std::string oldUnsent = DatedName("log-", "old", 40, ".txt");
    const std::string recentUnsent = DatedName("log-", "recent", 2, ".txt");
    const std::string oldSent = DatedName("log-", "sent", 5, ".txt.sent");
    const std::string freshSent = DatedName("log-", "sent", 1, ".txt.sent");
    const std::string oldCrash = DatedName("crashinfo-", "old", 31.5, ".txt");
    const std::string crashSent = DatedName("crashinfo-", "sent", 2, ".txt.sent");
    const std::string netDump = DatedName("netDump-", "n", 10, ".txt");
    for (const std::string& name : {oldUnsent, recentUnsent, oldSent, freshSent, oldCrash, crashSent, netDump})
        write(name);
    // 26 recent net dumps: with the one above, two too many.
    std::vector<std::string> dumps;
    for (int i = 0; i < 26; ++i) {
        dumps.push_back(DatedName("netDump-", "d" + std::to_string(100 + i), 0.01 * (i + 1), ".txt"));
        write(dumps.back());
    }
    // What is not the viewer's stays whatever its age: another program's
    // file, a link named like a log, a folder named like one.
    const std::string notOurs = DatedName("notes-", "x", 90, ".txt");
    write(notOurs);
    const fs::path outside = home.Root() / "outside.txt";
    std::ofstream(outside) << "kept\n";
    const std::string link = DatedName("log-", "link", 60, ".txt");
    fs::create_symlink(outside, logs / link);
    const std::string folderLike = DatedName("log-", "dir", 60, ".txt");
    fs::create_directory(logs / folderLike);

    std::set<std::string> whileRunning;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        whileRunning = FolderNames(logs);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(run.code, 0) << run.AllMessages();

    // Nothing went while the viewer ran.
    for (const std::string& name : {oldUnsent, oldSent, oldCrash}) EXPECT_TRUE(whileRunning.count(name)) << name;
    const std::set<std::string> after = FolderNames(logs);
    for (const std::string& name : {oldUnsent, oldSent, oldCrash, netDump, dumps[25]})
        EXPECT_FALSE(after.count(name)) << name << " should have been deleted";
    for (const std::string& name : {recentUnsent, freshSent, crashSent, notOurs, link, folderLike, dumps[0], dumps[24]})
        EXPECT_TRUE(after.count(name)) << name << " should have stayed";
    EXPECT_TRUE(fs::exists(outside));
    // The run's own session log is there too, and it stays.
    const auto ownLogs = std::count_if(after.begin(), after.end(), [](const std::string& n) {
        return n.starts_with("log-") && n.ends_with(".txt") && n.find('_') == std::string::npos;
    });
    EXPECT_EQ(ownLogs, 1);
}
