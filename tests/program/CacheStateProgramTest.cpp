// What the running viewer reads and posts once it signed in: it tells the
// archive which of its studies lie in the cache, and the archive's answer
// decides what the next posts carry and whether they go at all; it reads the
// archive's DICOM print configuration for the print client.

#include <chrono>
#include <string>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/program/ProgramPrintConfig.h"
#include "app/program/StatusTickHost.h"
#include "tests/program/ActivePanelSupport.h"
#include "settings/StatusTick.h"
#include "tests/program/ProgramTestSupport.h"

using namespace program_test;

namespace {

// Forces a post and waits until the archive stored it and the viewer heard
// the answer (the post runs on a transfer thread, nothing is posted to the
// interface thread).
bool PostNow(CProgram& program, CFixtureServer& archive) {
    CStatusTick& tick = program.App().StatusWork();
    const uint64_t before = archive.Count(EFixtureKind::CacheState);
    program.App().StatusTick(1);
    if (!archive.WaitForCount(EFixtureKind::CacheState, before + 1, std::chrono::seconds(60))) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tick.SendState(CStatusTick::kMainServer) == CStatusTick::kSendRunning)
        if (std::chrono::steady_clock::now() > limit) return false;
        else std::this_thread::yield();
    return true;
}

}  // namespace

TEST_F(ArchiveProgramTest, TheArchiveHearsWhatTheCacheHoldsAndHowOftenToAsk) {
    bool checked = false;
    std::string full, second;
    bool secondUnchanged = true, thirdUnchanged = false;
    std::string third;
    int32_t version = -1, refresh = -1;
    bool enabledAfterRefusal = true;
    uint64_t postsAfterRefusal = 0, postsBeforeRefusal = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CStatusTick& tick = program.App().StatusWork();
        CProgramStatusTickHost* host = program.StatusTickHost();
        EXPECT_GE(Archive().Count(EFixtureKind::CacheState), 1u) << "the sign-in posted the cache state";
        // The archive speaks version 2 and wants a post every ten minutes.
        Archive().SetCacheStateReplyHeaders("protocolVersion: 2\r\nsendUpdates: true\r\nrefreshTime: 600\r\n");
        if (!PostNow(program, Archive())) return true;
        full = Archive().LastCacheState();
        version = host->Server(CStatusTick::kMainServer).protocolVersion.load();
        refresh = host->Server(CStatusTick::kMainServer).refreshTime.load();
        // The first post under the protocol still carries what changed since
        // the last one; an unchanged cache is then reported without content.
        if (!PostNow(program, Archive())) return true;
        second = Archive().LastCacheState();
        secondUnchanged = Archive().LastCacheStateUnchanged();
        if (!PostNow(program, Archive())) return true;
        third = Archive().LastCacheState();
        thirdUnchanged = Archive().LastCacheStateUnchanged();
        // An archive that wants no more updates hears no more.
        Archive().SetCacheStateReplyHeaders("protocolVersion: 2\r\nsendUpdates: no\r\n");
        if (!PostNow(program, Archive())) return true;
        postsBeforeRefusal = Archive().Count(EFixtureKind::CacheState);
        program.App().StatusTick(1);
        postsAfterRefusal = Archive().Count(EFixtureKind::CacheState);
        enabledAfterRefusal = tick.Enabled(CStatusTick::kMainServer);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cache-state.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().SetCacheStateReplyHeaders("");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();
    EXPECT_NE(full.find("StudyUID " + Archive().StudyUid() + "\r\n"), std::string::npos) << full;
    EXPECT_NE(full.find("StudyCount "), std::string::npos) << full;
    EXPECT_EQ(version, 2);
    EXPECT_EQ(refresh, 600);
    EXPECT_FALSE(secondUnchanged) << "the changes since the last post went with the first versioned one";
    EXPECT_NE(second.find("StudyUID " + Archive().StudyUid()), std::string::npos);
    EXPECT_TRUE(thirdUnchanged);
    EXPECT_TRUE(third.empty()) << third;
    EXPECT_EQ(postsAfterRefusal, postsBeforeRefusal) << "a post went to an archive that wants none";
    EXPECT_FALSE(enabledAfterRefusal);
}

TEST_F(ArchiveProgramTest, TheArchivesPrintConfigurationIsReadAtSignInAndItsFileGoesAtExit) {
    Archive().SetDicomPrintConfig("[printer]\nname=Ward 3 film\n");
    const uint64_t reads = Archive().Count(EFixtureKind::PrintConfig);
    std::string text, onDisk;
    std::filesystem::path file;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const CProgramPrintConfig* print = program.PrintConfig();
        if (!print || !InputsPumpUntil(program, [&] { return bool(print->Current()); })) return true;
        text = print->Current()->Text();
        file = print->Current()->File();
        std::ifstream in(file, std::ios::binary);
        onDisk.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("print-config.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().SetDicomPrintConfig("");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(Archive().Count(EFixtureKind::PrintConfig) - reads, 1u) << "one read per connect";
    EXPECT_EQ(text, "[printer]\nname=Ward 3 film\n");
    EXPECT_EQ(onDisk, text);
    EXPECT_FALSE(file.empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "the configuration file outlived the viewer";
}

// The end of the viewer tells the archive once more what the cache holds,
// and waits for that post before the transfers go.
TEST_F(ArchiveProgramTest, ClosingTheViewerPostsTheCacheStateOnceMore) {
    uint64_t postsAtLoad = 0;
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // Ten minutes between posts: none falls due before the end.
        Archive().SetCacheStateReplyHeaders("protocolVersion: 2\r\nsendUpdates: true\r\nrefreshTime: 600\r\n");
        if (!PostNow(program, Archive())) return true;
        postsAtLoad = Archive().Count(EFixtureKind::CacheState);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cache-state-exit.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().SetCacheStateReplyHeaders("");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();
    EXPECT_EQ(Archive().Count(EFixtureKind::CacheState), postsAtLoad + 1) << "the exit's post did not reach the archive";
}
