// The viewer's own posts to the archive it is signed in to. The crash
// records of earlier runs go up at the sign-in and on Help > "Send error
// reports" (33113), and Help > "Send session logs" (33114) sends the session
// logs; the archive gets them and the viewer
// renames each to ".sent". Every minute on the driven clock the
// activity signal goes up, and a reply saying the open study changed on the
// server asks the reader whether to refresh.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program/ServerPosts.h"
#include "app/shell/UserActivity.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "settings/LogWriter.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

constexpr int32_t kHelpMenu = 11007;

class ServerPostsProgramTest : public ArchiveProgramTest {
protected:
    void TearDown() override {
        Archive().SetActivityReply("", "");
        ArchiveProgramTest::TearDown();
    }
};

// "<prefix><word>_YYYY_MM_DD_hh_mm_ss.txt" for a local time `hoursAgo` before now.
std::string DatedName(const std::string& prefix, const std::string& word, int hoursAgo) {
    const time_t when = time(nullptr) - time_t(hoursAgo) * 3600;
    tm local{};
    localtime_r(&when, &local);
    char stamp[80];  // room for six fields of any int
    std::snprintf(stamp, sizeof stamp, "_%04d_%02d_%02d_%02d_%02d_%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return prefix + word + stamp + ".txt";
}

}  // namespace

TEST_F(ServerPostsProgramTest, SignedInTheLogFilesGoToTheArchiveAndAreRenamedSent) {
    const fs::path logs = folders::LogsFolder();
    ASSERT_TRUE(folders::EnsureFolder(logs));
    const std::string crash = DatedName("crashinfo-", "earlier", 2);
    const std::string before = DatedName("log-", "before", 3);
    std::ofstream(logs / crash) << "crash record of an earlier run\n";
    std::ofstream(logs / before) << "session log before the crash\n";
    const std::string later = DatedName("log-", "later", 1);
    const std::string fresh = DatedName("crashinfo-", "fresh", 0);

    bool ran = false, crashSent = false, commandSent = false, freshSent = false;
    std::string crashBody, commandBody, freshBody;
    fs::path ownLog;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ran = true;
        CProgramLogUploads* uploads = program.LogUploads();
        // The sign-in sent the crash record with the log written before it.
        crashSent = PumpUntil(program, [&] { return uploads->Sent() >= 1; });
        crashBody = Archive().LastUpload();
        // The reader's command: every unsent session log.
        std::ofstream(logs / later) << "a later session log\n";
        const uint32_t ended = uploads->Ended();
        // Help > "Send session logs", as the reader picks it.
        CHeadlessHand hand(program);
        const HWND master = program.Frames().MasterFrameWindow();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, kHelpMenu, 33114)) << "Help > Send session logs";
        commandSent = PumpUntil(program, [&] { return uploads->Ended() > ended; }) && uploads->Sent() == 2;
        commandBody = Archive().LastUpload();
        ownLog = TheLogWriter().FilePath();
        // 33113: a crash record written since goes as the sign-in's did.
        std::ofstream(logs / fresh) << "a fresh crash record\n";
        const uint32_t sentBefore = uploads->Sent();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, kHelpMenu, 33113)) << "Help > Send error reports";
        freshSent = PumpUntil(program, [&] { return uploads->Sent() > sentBefore; });
        freshBody = Archive().LastUpload();
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("logs.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran) << run.AllMessages();
    ASSERT_TRUE(crashSent);
    EXPECT_NE(crashBody.find("name=\"cCrashInfo_"), std::string::npos) << crashBody;
    EXPECT_NE(crashBody.find("crash record of an earlier run"), std::string::npos);
    EXPECT_NE(crashBody.find("session log before the crash"), std::string::npos);
    EXPECT_TRUE(fs::exists(logs / (crash + ".sent")));
    EXPECT_FALSE(fs::exists(logs / crash));
    EXPECT_TRUE(fs::exists(logs / (before + ".sent")));
    ASSERT_TRUE(commandSent) << run.AllMessages();
    EXPECT_NE(commandBody.find("a later session log"), std::string::npos) << commandBody;
    EXPECT_EQ(commandBody.find("crash record of an earlier run"), std::string::npos) << "sent once";
    EXPECT_TRUE(fs::exists(logs / (later + ".sent")));
    EXPECT_FALSE(fs::exists(logs / later));
    // The running viewer's own log stays unsent: it is still written. (The
    // process's log writer keeps the folder of the first viewer it served.)
    if (ownLog.parent_path() == logs) {
        EXPECT_TRUE(fs::exists(ownLog)) << ownLog;
        EXPECT_FALSE(fs::exists(ownLog.string() + ".sent"));
    }
    ASSERT_TRUE(freshSent);
    EXPECT_NE(freshBody.find("a fresh crash record"), std::string::npos) << freshBody;
    EXPECT_TRUE(fs::exists(logs / (fresh + ".sent")));
    EXPECT_FALSE(fs::exists(logs / fresh));
}

TEST_F(ServerPostsProgramTest, EveryMinuteTheActivitySignalGoesUpAndAChangedStudyAsksTheReader) {
    bool ran = false, firstAnswered = false, quietBeforeMinute = false, secondPosted = false;
    uint64_t before = 0;
    std::string posted;
    std::vector<std::string> questions;
    Archive().SetActivityReply("Changed: " + Archive().StudyUid() + "\r\n", "");
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        box.OnButton(box.ButtonIds().back());  // "No": the study stays as it is
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ran = true;
        CProgramUserActivity* activity = program.UserActivityPosts();
        const CUserActivity& signal = program.App().UserActivity();
        SetDrivenClock(true);
        PumpAsProgram(program);
        before = Archive().Count(EFixtureKind::Activity);
        // The timer's minute passes: the signal goes up and its answer comes back.
        AdvanceDrivenClock(60000);
        PumpAsProgram(program);
        firstAnswered = Archive().WaitForCount(EFixtureKind::Activity, before + 1, std::chrono::seconds(60)) &&
                        PumpUntil(program, [&] { return activity->Ended() >= 1; }) && activity->Answered() == 1;
        posted = Archive().LastActivity();
        // A second short of the next minute nothing is started ...
        AdvanceDrivenClock(59000);
        PumpAsProgram(program);
        quietBeforeMinute = !signal.Sending() && activity->Ended() == 1;
        // ... and once it passes the next signal goes.
        AdvanceDrivenClock(1000);
        PumpAsProgram(program);
        secondPosted = Archive().WaitForCount(EFixtureKind::Activity, before + 2, std::chrono::seconds(60)) &&
                       PumpUntil(program, [&] { return activity->Ended() >= 2; });
        SetDrivenClock(false);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("activity-post.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran) << run.AllMessages();
    ASSERT_TRUE(firstAnswered);
    EXPECT_EQ(posted.rfind("ViewSessionID=1&r%5fno%5frefresh=ON&cLocalDate=", 0), 0u) << posted;
    EXPECT_TRUE(quietBeforeMinute);
    EXPECT_TRUE(secondPosted);
    EXPECT_EQ(Archive().Count(EFixtureKind::Activity), before + 2);
    // Asked once: a second notice of the same change does not ask again.
    EXPECT_EQ(questions, std::vector<std::string>{"The loaded study has been changed on the server\nDo you want to refresh?"});
}
