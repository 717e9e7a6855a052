// A viewer set to clear everything at the session's end: when the archive
// answers the minute's activity signal with the session over, the study
// closes, the cache empties, and the viewer's own files go: its logs, its
// temporary files and the launch file it was opened with. The user's own
// files beside the launch file, and anything not the viewer's in its
// temporary folder, stay.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/program/ServerPosts.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "stream/cache/QVCacheManager.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

constexpr const char* kSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";

class ClearedSessionProgramTest : public ArchiveProgramTest {
protected:
    void SetUp() override {
        ArchiveProgramTest::SetUp();
        if (const char* tmp = std::getenv("TMPDIR")) m_tmpdir = tmp;
        // The viewer's temporary folder of this test alone: the clearing
        // must not reach what other tests write meanwhile.
        fs::create_directories(home.Root() / "tmp");
        setenv("TMPDIR", (home.Root() / "tmp").c_str(), 1);
        ASSERT_TRUE(CRegistryStore::Default().WriteDword(kSetupKey, "clearcache", 2));
    }
    void TearDown() override {
        CRegistryStore::Default().DeleteValue(kSetupKey, "clearcache");
        if (m_tmpdir.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", m_tmpdir.c_str(), 1);
        Archive().SetActivityReply("", "");
        ArchiveProgramTest::TearDown();
    }

private:
    std::string m_tmpdir;
};

void Write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST_F(ClearedSessionProgramTest, TheArchiveEndingTheSessionClearsTheViewersOwnFilesOnly) {
    // The launch file in a downloads folder, beside the user's own files.
    const fs::path downloads = home.Root() / "Downloads";
    fs::create_directories(downloads);
    const std::string launch = LaunchFile("Downloads/getqvs1.qvs");
    const std::vector<fs::path> usersOwn{downloads / "holiday.wav", downloads / "other.qvs",
                                         downloads / "sub" / "frame1.jpg"};
    for (const fs::path& p : usersOwn) Write(p);
    Archive().SetActivityReply("", "BMAuthenticationInfo: session ended\r\n");

    bool ran = false, closed = false;
    size_t studiesBefore = 0, studiesAfter = 0;
    fs::path temp, logs;
    std::vector<fs::path> viewersTemp, othersTemp;
    SViewerHooks hooks;
    // From the outer loop, as the activity's answer comes in a running viewer.
    const auto endSession = [&](CProgram& program) {
        ran = true;
        temp = program.App().GetTempFolder();
        logs = folders::LogsFolder();
        viewersTemp = {temp / "dcm77.tmp", temp / "QVS12.TMP", temp / "dictation.wav"};
        othersTemp = {temp / "notes.txt", temp / "keep.tmp"};
        for (const fs::path& p : viewersTemp) Write(p);
        for (const fs::path& p : othersTemp) Write(p);
        Write(logs / "viewer-earlier.log");
        if (CQVCacheManager* cache = program.Cache()) studiesBefore = cache->StudyCount();
        CProgramUserActivity* activity = program.UserActivityPosts();
        SetDrivenClock(true);
        PumpAsProgram(program);
        // The minute passes: the signal goes up and the archive says the session is over.
        AdvanceDrivenClock(60000);
        PumpAsProgram(program);
        closed = PumpUntil(program, [&] {
            return activity->Ended() >= 1 && !program.Documents().Manager().CurrentDocument();
        });
        // The clearing goes on once the closed document has gone: its last
        // step takes the launch file.
        PumpUntil(program, [&] { return !fs::exists(launch); });
        SetDrivenClock(false);
        if (CQVCacheManager* cache = program.Cache()) studiesAfter = cache->StudyCount();
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&] { endSession(program); });
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran) << run.AllMessages();
    ASSERT_TRUE(closed) << "the study closes when the archive ends the session";
    EXPECT_GT(studiesBefore, 0u);
    EXPECT_EQ(studiesAfter, 0u) << "the cache is empty";
    EXPECT_FALSE(fs::exists(launch)) << "the launch file it was opened with goes";
    for (const fs::path& p : usersOwn) EXPECT_TRUE(fs::exists(p)) << p << " is the user's, not the viewer's";
    for (const fs::path& p : viewersTemp) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : othersTemp) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(logs / "viewer-earlier.log"));
}

}  // namespace
