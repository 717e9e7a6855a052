// The prefetch cycle against the fixture archive as the machine's prefetch
// server: on the driven clock the first tick comes 15 s after the start, the
// viewer opens its prefetch session, asks for the prefetch list and fetches
// the listed study into the cache without showing it. The reader then opens
// that study: it comes from the cache, with no study request. The next
// cycle finds it whole in the cache and fetches nothing.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/program/ProgramPrefetch.h"
#include "app/program/ShellFrames.h"
#include "app/shell/AppShell.h"
#include "commands/CommandManager.h"
#include "commands/OutputCommands.h"
#include "commands/SystemItem.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "server/DocumentTransfers.h"
#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "server/StudyPump.h"
#include "server/TransferHost.h"
#include "settings/PropertyManager.h"
#include "settings/Scheduler.h"
#include "settings/CorvaneConnectApp.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CachedStudy.h"
#include "stream/cache/QVCacheManager.h"
#include "app/window/QVWnd.h"
#include "app/window/TrayNotice.h"
#include "platform/Display.h"
#include "platform/TrayIcon.h"
#include "platform/Window.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

constexpr const char* kPrefetchSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
constexpr const char* kPrefetchValues[] = {"PrefetchEnable", "PrefetchServer", "PrefetchPort", "PrefetchHTTP",
                                           "PrefetchTime", "PrefetchStandby", "PrefetchIntensity"};

// The cache's minutes clock held at one minute by a test.
std::atomic<uint32_t> g_heldMinute{0};
uint32_t HeldMinute() { return g_heldMinute.load(); }

class PrefetchProgramTest : public ArchiveProgramTest {
protected:
    void SetUp() override {
        // The machine's prefetch settings, as the options page stores them:
        // on, the fixture archive, one cycle a minute.
        CRegistryStore& registry = CRegistryStore::Default();
        ASSERT_TRUE(registry.WriteDword(kPrefetchSetupKey, "PrefetchEnable", 1));
        ASSERT_TRUE(registry.WriteString(kPrefetchSetupKey, "PrefetchServer", "127.0.0.1"));
        ASSERT_TRUE(registry.WriteDword(kPrefetchSetupKey, "PrefetchPort", Archive().Port()));
        ASSERT_TRUE(registry.WriteString(kPrefetchSetupKey, "PrefetchHTTP", "http"));
        ASSERT_TRUE(registry.WriteDword(kPrefetchSetupKey, "PrefetchTime", 1));
        Archive().SetPrefetchStudies({Archive().StudyUid()});
    }
    void TearDown() override {
        SetDrivenClock(false);
        cachefmt::SetCacheClock(nullptr);
        CRegistryStore& registry = CRegistryStore::Default();
        for (const char* name : kPrefetchValues) registry.DeleteValue(kPrefetchSetupKey, name);
        Archive().SetPrefetchStudies({});
        ArchiveProgramTest::TearDown();
    }
    // Runs the viewer on the test clock until `until`; the archive lets
    // every held reply go afterwards.
    SViewerRun RunOnTestClock(EUntil until, const SViewerHooks& hooks) {
        SetDrivenClock(true);
        SViewerRun run = RunViewer({}, until, {}, hooks);
        SetDrivenClock(false);
        Archive().ReleaseHeld();
        return run;
    }
    // Each document that finishes loading counts in `loadings`; the run goes on.
    static void CountLoadings(SViewerHooks& hooks, int& loadings) {
        hooks.onLoaded = [&loadings](CProgram&, CDicomDoc&) {
            ++loadings;
            return false;
        };
    }
    // The prefetch session's holds and users at one moment.
    struct SSessionCounts {
        int32_t holds = -1, users = -1;
    };
    static SSessionCounts PrefetchSession(CProgram& program) {
        return {program.Connection().Holds(1), program.Connection().SessionUsers(1)};
    }
    // Holds the archive's replies to `path`, starts a prefetch run and runs
    // the viewer until one reply is held; false when none came.
    bool StartRunWithRepliesHeld(CProgram& program, const char* path) {
        const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
        Archive().HoldReplies(path);
        program.App().StartPrefetchTimer(0);
        return PumpUntil(program, [&] { return Archive().Count(EFixtureKind::Held) > heldBefore; },
                         std::chrono::seconds(60));
    }
    // Lets the prefetch cycle's first 15 s pass on the test clock and runs
    // the viewer until the archive holds one more reply than `heldBefore`;
    // false when none came.
    bool CycleUntilAReplyIsHeld(CProgram& program, uint64_t heldBefore) {
        PumpAsProgram(program);
        AdvanceDrivenClock(15000);
        return PumpUntil(program, [&] { return Archive().Count(EFixtureKind::Held) > heldBefore; },
                         std::chrono::seconds(60));
    }
    // Lets the held replies go and runs the viewer until the run has ended,
    // its pumps are gone and `more` holds; false when that did not come.
    bool ReleaseAndEndRun(CProgram& program, const std::function<bool()>& more = [] { return true; }) {
        Archive().ReleaseHeld();
        CProgramPrefetch* prefetch = program.Prefetch();
        return PumpUntil(
            program,
            [&] { return prefetch->RunsEnded() >= 1 && program.Transfers()->CountPumps(7, 1) == 0 && more(); },
            std::chrono::seconds(120));
    }
    // The fixture's study as the study pump files it in the cache.
    std::string StudyCacheKey() {
        return CCorvaneConnectApp::BuildServerPath({"http", "127.0.0.1", Archive().Port()}, Archive().StudyUid());
    }
};

}  // namespace

TEST_F(PrefetchProgramTest, TheCycleFillsTheCacheUnseenAndTheStudyThenOpensFromIt) {
    const std::string launch = LaunchFile("prefetched.qvs");
    const uint64_t studiesBefore = Archive().Count(EFixtureKind::Study);
    const uint64_t listsBefore = Archive().Count(EFixtureKind::Prefetch);
    const uint64_t sessionsBefore = Archive().Count(EFixtureKind::PrefetchSession);
    bool ran = false, quietBefore = false, firstRan = false, fetched = false, nothingShown = false;
    bool secondRan = false, trayNormalAfterRun = false;
    int trayBefore = -1;
    int prefetchStudies = -1;
    size_t prefetchImages = 0;
    int firstResult = -2, secondResult = -2;
    int32_t cycleAfterFirst = -1;
    uint64_t studiesAfterPrefetch = 0, studiesAtOpen = 0, studiesAfterSecond = 0;
    SCachedStudyState cached, cachedAfterSecond;
    int usage = -1, usageAfterSecond = -1;
    std::string body;
    // The open and the next cycle fall in one minute of the cache's clock,
    // whatever the machine's clock does meanwhile.
    g_heldMinute = cachefmt::CacheMinutesNow();
    cachefmt::SetCacheClock(HeldMinute);
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ran = true;
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        PumpAsProgram(program);
        // A second short of the first tick nothing is asked.
        AdvanceDrivenClock(14000);
        PumpAsProgram(program);
        quietBefore = prefetch->RunsStarted() == 0 && Archive().Count(EFixtureKind::Prefetch) == listsBefore;
        trayBefore = HeadlessTrayIcon().State().data.icon;
        AdvanceDrivenClock(1000);
        firstRan = PumpUntil(program, [&] { return prefetch->RunsEnded() >= 1; }, std::chrono::seconds(120));
        // The run's end gives the tray its normal icon.
        trayNormalAfterRun =
            PumpUntil(program, [&] { return HeadlessTrayIcon().State().data.icon == 130; }, std::chrono::seconds(20));
        firstResult = prefetch->LastResult();
        cycleAfterFirst = program.App().GetPrefetchCycle();
        body = Archive().LastPrefetchBody();
        // The study pump of the prefetch document ends with the study whole in the cache.
        fetched = PumpUntil(
            program,
            [&] {
                return program.Transfers()->CountPumps(3, 1) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        studiesAfterPrefetch = Archive().Count(EFixtureKind::Study);
        cached = program.Transfers()->CachedStudy(StudyCacheKey());
        if (CQVCachedStudy* study = program.Cache()->StudyOf(StudyCacheKey())) usage = study->GetUsage();
        // Nothing of it is shown: no document is open, the grid holds none.
        CDicomDoc* current = program.Documents().Manager().CurrentDocument();
        nothingShown = (current == nullptr || !current->IsReal()) &&
                       (program.Hanging() == nullptr || program.Hanging()->GetDocument() == nullptr);
        // Nor is anything of it held in memory once it is in the cache.
        CDicomDoc* prefetchDocument = program.Documents().Manager().PrefetchDocument();
        prefetchStudies = prefetchDocument->StudyCount();
        prefetchDocument->ForEachImage([&](CDcvImage*) { ++prefetchImages; });
        // The reader opens the study.
        studiesAtOpen = Archive().Count(EFixtureKind::Study);
        program.Post([&program, launch] { EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]")); });
    };
    bool openedFromCache = false;
    size_t images = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        openedFromCache = Archive().Count(EFixtureKind::Study) == studiesAtOpen && document.StudyCount() == 1;
        document.ForEachImage([&](CDcvImage*) { ++images; });
        // The next cycle, a minute on: the study is whole in the cache already.
        CProgramPrefetch* prefetch = program.Prefetch();
        AdvanceDrivenClock(60000);
        secondRan = PumpUntil(program, [&] { return prefetch->RunsEnded() >= 2; }, std::chrono::seconds(120));
        secondResult = prefetch->LastResult();
        studiesAfterSecond = Archive().Count(EFixtureKind::Study);
        cachedAfterSecond = program.Transfers()->CachedStudy(StudyCacheKey());
        if (CQVCachedStudy* study = program.Cache()->StudyOf(StudyCacheKey())) usageAfterSecond = study->GetUsage();
        return true;
    };
    // The clock stands still from the start on: the first tick is 15 s of it away.
    SetDrivenClock(true);
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    SetDrivenClock(false);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(quietBefore);
    ASSERT_TRUE(firstRan);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(cycleAfterFirst, 1);
    EXPECT_NE(trayBefore, 130) << "no archive connected before";
    EXPECT_TRUE(trayNormalAfterRun) << "the tray's icon is " << HeadlessTrayIcon().State().data.icon;
    EXPECT_EQ(Archive().Count(EFixtureKind::PrefetchSession), sessionsBefore + 1) << "one session for both cycles";
    EXPECT_EQ(body, "") << "no partner asked for a study: the request goes without a body";
    ASSERT_TRUE(fetched);
    EXPECT_EQ(studiesAfterPrefetch, studiesBefore + 1);
    EXPECT_EQ(cached.sharePercent, 100);
    EXPECT_EQ(cached.url, Archive().BaseUrl() + "/cases/kesto.jsp?f=" + Archive().StudyUid());
    EXPECT_EQ(cached.cycle, 1);
    EXPECT_EQ(usage, 2) << "prefetched";
    EXPECT_TRUE(nothingShown);
    EXPECT_EQ(prefetchStudies, 0) << "the prefetch document files no study";
    EXPECT_EQ(prefetchImages, 0u);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(openedFromCache) << "the study came with no study request";
    EXPECT_GT(images, 0u);
    ASSERT_TRUE(secondRan);
    EXPECT_EQ(secondResult, 0);
    EXPECT_EQ(Archive().Count(EFixtureKind::Prefetch), listsBefore + 2);
    EXPECT_EQ(studiesAfterSecond, studiesAtOpen) << "a study whole in the cache is not fetched again";
    // The reader opened it this minute: it stays ranked as opened, not as prefetched.
    EXPECT_EQ(cachedAfterSecond.sharePercent, 100);
    EXPECT_EQ(usageAfterSecond, 1);
}

// A study the archive sends without pixels: the prefetch fetches each
// frame into the cache as well, though it makes no image of it, and the
// reader's open then asks the archive for neither the study nor a frame.
TEST_F(PrefetchProgramTest, TheFramesOfAStudySentWithoutPixelsArePrefetchedToo) {
    Archive().SetHeadersOnly(true);
    const std::string launch = LaunchFile("headers.qvs");
    auto frames = [&] { return Archive().Count(EFixtureKind::Frame) + Archive().Count(EFixtureKind::Wavelet); };
    const uint64_t framesBefore = frames();
    bool fetched = false;
    uint64_t framesAtOpen = 0, studiesAtOpen = 0;
    size_t prefetchImages = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        // The cycle's first tick at once, on the real clock: the frame
        // reads' pauses between tries run on it.
        program.App().StartPrefetchTimer(0);
        // The study pump and every frame pump of the prefetch have ended.
        fetched = PumpUntil(
            program,
            [&] {
                return prefetch->RunsEnded() >= 1 && program.Transfers()->CountPumps(7, 1) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        program.Documents().Manager().PrefetchDocument()->ForEachImage([&](CDcvImage*) { ++prefetchImages; });
        framesAtOpen = frames();
        studiesAtOpen = Archive().Count(EFixtureKind::Study);
        program.Post([&program, launch] { EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]")); });
    };
    size_t images = 0;
    uint64_t framesAfterOpen = 0, studiesAfterOpen = 0;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        document.ForEachImage([&](CDcvImage*) { ++images; });
        // The open's own frame pumps end on what the cache holds.
        PumpUntil(program, [&] { return program.Transfers()->CountPumps(7, document.Id()) == 0; },
                  std::chrono::seconds(120));
        framesAfterOpen = frames();
        studiesAfterOpen = Archive().Count(EFixtureKind::Study);
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(fetched);
    EXPECT_GT(framesAtOpen, framesBefore) << "the prefetch fetched the frames";
    EXPECT_EQ(prefetchImages, 0u);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(images, 0u);
    EXPECT_EQ(studiesAfterOpen, studiesAtOpen) << "no study request";
    EXPECT_EQ(framesAfterOpen, framesAtOpen) << "no frame request: each came from the cache";
}

// A prefetch server that does not answer: the tick says so by the tray's
// balloon, which this desktop shows as a notice at the bottom-right corner
// of the primary monitor's work area. It goes after its time.
static void CheckUnansweringServerNotice(const std::string& reference, int scale) {
    // Nothing listens on port 1.
    ASSERT_TRUE(CRegistryStore::Default().WriteDword(kPrefetchSetupKey, "PrefetchPort", 1));
    bool shown = false, gone = false, visible = false;
    RECT noticeRect{}, work{};
    std::string title, text;
    std::shared_ptr<CPixelSurface> picture;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CQVWnd* window = program.App().MessageWindow();
        ASSERT_NE(window, nullptr);
        PumpAsProgram(program);
        AdvanceDrivenClock(15000);
        shown = PumpUntil(program, [&] { return window->Notice().Window() != nullptr; }, std::chrono::seconds(60));
        if (!shown) {
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
            return;
        }
        HWND notice = window->Notice().Window();
        visible = IsWindowVisible(notice);
        GetWindowRect(notice, &noticeRect);
        for (const SMonitorInfo& monitor : GetMonitors())
            if (monitor.primary) work = monitor.rcWork;
        const CHeadlessTrayIcon::SState tray = HeadlessTrayIcon().State();
        title = tray.data.infoTitle;
        text = tray.data.info;
        PaintAll();
        picture = GetWindowSurface(notice);
        // Its time runs out on the driven clock.
        AdvanceDrivenClock(CTrayNotice::kShowMs + 100);
        gone = PumpUntil(program, [&] { return window->Notice().Window() == nullptr; }, std::chrono::seconds(60));
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    SProgramOptions options;
    options.trayNotices = true;
    SetDrivenClock(true);
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, options, hooks);
    SetDrivenClock(false);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(shown) << run.AllMessages();
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, "Prefetch server error");
    EXPECT_EQ(text, "http://127.0.0.1:1 server not found");
    // At the corner, a margin from the work area's right and bottom edges.
    EXPECT_GT(noticeRect.right, work.right - 40 * scale);
    EXPECT_LE(noticeRect.right, work.right);
    EXPECT_GT(noticeRect.bottom, work.bottom - 40 * scale);
    EXPECT_LE(noticeRect.bottom, work.bottom);
    EXPECT_GT(noticeRect.right - noticeRect.left, 100 * scale);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(MatchesPictureReference(*picture, reference, 2));
    EXPECT_TRUE(gone) << "the notice goes after its time";
}

TEST_F(PrefetchProgramTest, AnUnansweringPrefetchServerIsToldByANoticeAtTheScreensCorner) {
    CheckUnansweringServerNotice("tray_notice_prefetch_error", 1);
}

// The same notice on a primary monitor at 200 %: its text, margins and
// picture scale with the monitor.
class PrefetchAt200ProgramTest : public PrefetchProgramTest {
public:
    static void SetUpTestSuite() {
        PrefetchProgramTest::SetUpTestSuite();
        ASSERT_TRUE(SetVirtualMonitorsFromText("2560x1600+0+0@2*;1024x768+2560+0"));
    }
};

TEST_F(PrefetchAt200ProgramTest, AnUnansweringPrefetchServerIsToldByANoticeAtTheScreensCorner) {
    CheckUnansweringServerNotice("tray_notice_prefetch_error_200", 2);
}

// Stopping the prefetch while a study of it downloads: the download's tasks
// are cancelled and its pump leaves the list at once, so nothing of the
// prefetch is counted afterwards; the run ends.
TEST_F(PrefetchProgramTest, StoppingThePrefetchEndsItsDownloadAtOnce) {
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    Archive().HoldReplies("/cases/kesto.jsp");
    bool held = false, ended = false;
    int pumpsBefore = -1, pumpsAfter = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        pumpsBefore = program.Transfers()->CountPumps(7, 1);
        program.App().CancelPrefetchWork(false);
        pumpsAfter = program.Transfers()->CountPumps(7, 1);
        Archive().ReleaseHeld();
        ended = PumpUntil(program, [&] { return prefetch->RunsEnded() >= 1; }, std::chrono::seconds(60));
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    const SViewerRun run = RunOnTestClock(EUntil::ProgramEnds, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    EXPECT_EQ(pumpsBefore, 1) << "the study pump of the prefetch";
    EXPECT_EQ(pumpsAfter, 0);
    EXPECT_TRUE(ended);
}

// The prefetch list request holds the prefetch session while the archive
// has not answered it, and lets go before the answer is evaluated.
TEST_F(PrefetchProgramTest, TheListRequestHoldsThePrefetchSessionWhileItWaits) {
    bool connected = false, held = false, ended = false;
    int32_t holdsBefore = -1;
    SSessionCounts waiting, after;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        // The session is open before the run, which then only asks for the list.
        prefetch->Server()->SetConfigured({"http", "127.0.0.1", Archive().Port()});
        connected = prefetch->Server()->Connect(false);
        holdsBefore = program.Connection().Holds(1);
        held = StartRunWithRepliesHeld(program, "/cases/index.jsp");
        waiting = PrefetchSession(program);
        ended = ReleaseAndEndRun(program);
        after = PrefetchSession(program);
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    Archive().ReleaseHeld();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(held);
    EXPECT_EQ(holdsBefore, 1) << "the session's own hold";
    EXPECT_EQ(waiting.holds, 2);
    EXPECT_EQ(waiting.users, 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(after.holds, 1) << "every request gave its hold back";
    EXPECT_EQ(after.users, 0);
}

// The frames of a study sent without pixels: each of the prefetch's frame
// reads holds the prefetch session while it waits for the archive, and
// none keeps a hold once they have ended.
TEST_F(PrefetchProgramTest, ThePrefetchsFrameReadsHoldItsSession) {
    Archive().SetHeadersOnly(true);
    bool held = false, ended = false;
    int32_t holdsWaiting = -1, usersWaiting = -1;
    SSessionCounts after;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        ASSERT_NE(program.Prefetch(), nullptr);
        held = StartRunWithRepliesHeld(program, "/cases/frame.jsp");
        // Reads may still be starting: one look at both counts between two starts.
        PumpUntil(
            program,
            [&] {
                usersWaiting = program.Connection().SessionUsers(1);
                holdsWaiting = program.Connection().Holds(1);
                return usersWaiting == program.Connection().SessionUsers(1);
            },
            std::chrono::seconds(10));
        ended = ReleaseAndEndRun(
            program, [&] { return program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100; });
        after = PrefetchSession(program);
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    Archive().ReleaseHeld();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    // The session's own hold and one per frame read waiting.
    EXPECT_GE(usersWaiting, 1);
    EXPECT_EQ(holdsWaiting, usersWaiting + 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(after.holds, 1);
    EXPECT_EQ(after.users, 0);
}

// "Empty cache" while a prefetch run waits on its study: the run is stopped
// and waited for before the cache empties, and the prefetch cycle starts
// again 15 s after the clearing, not a whole cycle later.
TEST_F(PrefetchProgramTest, EmptyingTheCacheStopsTheRunningPrefetchFirstAndRestartsItsCycle) {
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    Archive().HoldReplies("/cases/kesto.jsp");
    bool held = false, activeBeforeClear = false, endedAtClear = false, againAfter15s = false, fetched = false;
    int pumpsAtClear = -1;
    uint32_t runsAtClear = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        activeBeforeClear = program.App().PrefetchActive();
        CCommandManager* commands = program.App().CommandManager();
        CTQGUIAction* clear = commands ? commands->FindAction(kCommandCacheClear) : nullptr;
        ASSERT_NE(clear, nullptr);
        // As its menu item runs it; the question is answered Yes.
        clear->RunCommand();
        endedAtClear = !program.App().PrefetchActive() && prefetch->RunsEnded() >= 1;
        runsAtClear = prefetch->RunsStarted();
        pumpsAtClear = program.Transfers()->CountPumps(7, 1);
        Archive().ReleaseHeld();
        // The cycle again, 15 s on: the study comes back into the emptied cache.
        PumpAsProgram(program);
        AdvanceDrivenClock(15000);
        againAfter15s = PumpUntil(program, [&] { return prefetch->RunsStarted() > runsAtClear; },
                                  std::chrono::seconds(60));
        fetched = PumpUntil(
            program,
            [&] {
                return prefetch->RunsEnded() > runsAtClear && program.Transfers()->CountPumps(7, 1) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    std::vector<std::string> boxes;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(box.ButtonIds().front());
    };
    const SViewerRun run = RunOnTestClock(EUntil::ProgramEnds, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    EXPECT_TRUE(activeBeforeClear);
    EXPECT_EQ(boxes, std::vector<std::string>{"Delete all files in the cache directory?"});
    EXPECT_TRUE(endedAtClear) << "the run had ended when the cache was emptied";
    EXPECT_EQ(pumpsAtClear, 0);
    EXPECT_TRUE(againAfter15s);
    EXPECT_TRUE(fetched);
}

// Prefetching switched to standby only while a run fetches with the reader
// at work: as the machine's settings are applied the run stops and its
// download goes; switched back, the next cycle fetches again.
TEST_F(PrefetchProgramTest, SwitchingToStandbyOnlyStopsARunWhileTheReaderWorks) {
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    Archive().HoldReplies("/cases/kesto.jsp");
    bool held = false, endedAtApply = false, fetchedAfter = false;
    int pumpsAtApply = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        ASSERT_NE(program.Frames().Shell(), nullptr);
        // The viewer started without a study waits in standby: the reader
        // brings it up and works with it.
        ASSERT_TRUE(program.App().SetStandby(false));
        ASSERT_FALSE(program.App().IsStandby());
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        CPropertyManager& settings = program.App().Settings();
        settings.SetInt("Local/Prefetch/StandBy", 1, false);
        program.Frames().Shell()->MachineSettings().LoadLocalSettings(false);
        // No tick has come since: the change acted by itself.
        endedAtApply = PumpUntil(program, [&] { return !program.App().PrefetchActive(); }, std::chrono::seconds(10));
        pumpsAtApply = program.Transfers()->CountPumps(7, 1);
        Archive().ReleaseHeld();
        settings.SetInt("Local/Prefetch/StandBy", 0, false);
        program.Frames().Shell()->MachineSettings().LoadLocalSettings(false);
        const uint32_t runs = prefetch->RunsStarted();
        // The next cycle, a minute on.
        AdvanceDrivenClock(60000);
        fetchedAfter = PumpUntil(
            program,
            [&] {
                return prefetch->RunsEnded() > runs && program.Transfers()->CountPumps(7, 1) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    const SViewerRun run = RunOnTestClock(EUntil::ProgramEnds, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    EXPECT_TRUE(endedAtApply) << "the run stopped with the change, not at the next tick";
    EXPECT_EQ(pumpsAtApply, 0) << "its download went too";
    EXPECT_TRUE(fetchedAfter);
}

// The reader opens the study its prefetch is fetching, then closes it
// ("StudyClose") before the prefetch is done: the document goes at once,
// the download it took over is the prefetch's again, and once the prefetch
// ends nothing of the closed open is loaded or asked of the archive; the
// study is in the cache for the next open.
TEST_F(PrefetchProgramTest, AStudyClosedWhileItWaitsForItsPrefetchGoesAtOnce) {
    const std::string launch = LaunchFile("waiting.qvs");
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    const uint64_t studiesBefore = Archive().Count(EFixtureKind::Study);
    Archive().HoldReplies("/cases/kesto.jsp");
    bool held = false, opened = false, destroyed = false, fetched = false;
    int openedId = -1;
    int loadings = 0;
    uint64_t studiesAfter = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        CDicomDoc* document = program.Documents().Manager().CurrentDocument();
        opened = document != nullptr && document->IsReal();
        if (!opened) return;
        openedId = document->Id();
        CCommandManager* commands = program.App().CommandManager();
        CTQGUIAction* close = commands ? commands->FindAction(kCommandStudyClose) : nullptr;
        ASSERT_NE(close, nullptr);
        close->RunCommand();
        destroyed = program.Documents().Manager().WaitDocumentDestroyed(openedId, 20000);
        Archive().ReleaseHeld();
        fetched = PumpUntil(
            program,
            [&] {
                return prefetch->RunsEnded() >= 1 && program.Transfers()->CountPumps(7, -1) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        // Whatever the prefetch's end set going has had its turn.
        PumpAsProgram(program);
        studiesAfter = Archive().Count(EFixtureKind::Study);
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    CountLoadings(hooks, loadings);
    const SViewerRun run = RunOnTestClock(EUntil::ProgramEnds, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(destroyed) << "the closed document did not wait for the prefetch";
    ASSERT_TRUE(fetched);
    EXPECT_EQ(loadings, 0) << "the closed open loaded nothing";
    EXPECT_EQ(studiesAfter, studiesBefore + 1) << "only the prefetch asked for the study";
}

// The reader opens a study while the prefetch downloads it and the archive
// holds the rest of that reply: the open takes the download over, so the
// study shows from what has come so far, at once, not when the prefetch is
// done. Once the archive sends the rest, the study is whole in the reader's
// document and in the cache, and the archive was asked for it once.
TEST_F(PrefetchProgramTest, AStudyOpenedWhileItsPrefetchDownloadsItShowsBeforeTheDownloadEnds) {
    const std::string launch = LaunchFile("taken-over.qvs");
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    const uint64_t studiesBefore = Archive().Count(EFixtureKind::Study);
    Archive().HoldRepliesPartway("/cases/kesto.jsp", 50);
    bool held = false, shown = false, stillHeld = false, loadingWhenShown = false, fetched = false;
    int prefetchPumpsWhenShown = -1, readerPumpsWhenShown = -1;
    size_t imagesWhenShown = 0, imagesLoaded = 0;
    int compared = 0, differing = 0, greys = 0;
    bool allFinal = false;
    int loadings = 0;
    SCachedStudyState cached;
    uint64_t studiesAfter = 0;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramPrefetch* prefetch = program.Prefetch();
        ASSERT_NE(prefetch, nullptr);
        // Half of the prefetch's reply is out; the archive holds the rest.
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        if (!held) return;
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        // The first image shows with its pixels, as its rendering has them.
        CTileView* view = nullptr;
        std::unique_ptr<tile_pixels::SViewPixels> picture;
        shown = PumpUntil(
            program,
            [&] {
                view = program.Hanging() ? annotation_program::FirstView(program) : nullptr;
                CTileImg* tile = view ? view->GetTile() : nullptr;
                if (!tile || !tile->GetPixelImage()) return false;
                // Only this view paints: a posted message run meanwhile
                // (the next hang of the loading study) may replace it.
                RedrawWindow(view->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                picture = tile_pixels::CaptureView(*view);
                return picture->rendered;
            },
            std::chrono::seconds(60));
        stillHeld = Archive().Count(EFixtureKind::Held) == heldBefore + 1 && prefetch->RunsEnded() == 0;
        if (CDicomDoc* document = program.Documents().Manager().CurrentDocument()) {
            loadingWhenShown = document->State() == CDicomDoc::kLoading;
            document->ForEachImage([&](CDcvImage*) { ++imagesWhenShown; });
            readerPumpsWhenShown = program.Transfers()->CountPumps(3, document->Id());
        }
        prefetchPumpsWhenShown = program.Transfers()->CountPumps(7, 1);
        if (shown) {
            const CTileImg& tile = *view->GetTile();
            std::set<uint32_t> seen;
            // The middle of the image: the corner texts stay near the view's edges.
            const int x0 = tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx / 4;
            const int y0 = tile.m_ptOrigin.y + tile.m_sizeDisplayed.cy / 4;
            for (int y = y0; y < y0 + tile.m_sizeDisplayed.cy / 2; y += 4)
                for (int x = x0; x < x0 + tile.m_sizeDisplayed.cx / 2; x += 4) {
                    ++compared;
                    differing += tile_pixels::MaxChannelDifference(picture->Shown(x, y), picture->Reference(x, y)) > 2;
                    seen.insert(picture->Shown(x, y));
                }
            greys = int(seen.size());
            if (const char* folder = std::getenv("QV_TEST_PICTURES"))
                picture->shown->SavePng(std::string(folder) + "/prefetch-taken-over-first-image.png");
        }
        Archive().ReleaseHeld();
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ++loadings;
        document.ForEachImage([&](CDcvImage*) { ++imagesLoaded; });
        allFinal = PumpUntil(program, [&] { return AllImagesFinal(program); }, std::chrono::seconds(60));
        CProgramPrefetch* prefetch = program.Prefetch();
        fetched = PumpUntil(
            program,
            [&] {
                return prefetch->RunsEnded() >= 1 && program.Transfers()->CountPumps(7, -3) == 0 &&
                       program.Transfers()->CachedStudy(StudyCacheKey()).sharePercent == 100;
            },
            std::chrono::seconds(120));
        cached = program.Transfers()->CachedStudy(StudyCacheKey());
        studiesAfter = Archive().Count(EFixtureKind::Study);
        return true;
    };
    const SViewerRun run = RunOnTestClock(EUntil::Loaded, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    ASSERT_TRUE(shown) << "the study waited for the prefetch";
    EXPECT_TRUE(stillHeld) << "the first image came after the archive sent the rest";
    EXPECT_TRUE(loadingWhenShown);
    EXPECT_EQ(prefetchPumpsWhenShown, 0) << "the download is the reader's now, not the prefetch's";
    EXPECT_GE(readerPumpsWhenShown, 1);
    EXPECT_GT(imagesWhenShown, 0u);
    EXPECT_GT(compared, 100);
    EXPECT_LE(differing * 50, compared) << differing << " of " << compared << " samples differ from the rendering";
    EXPECT_GT(greys, 10) << "an image, not a blank view";
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(loadings, 1);
    EXPECT_GT(imagesLoaded, imagesWhenShown) << "the rest came once the archive sent it";
    EXPECT_TRUE(allFinal) << "every image has its pixels";
    ASSERT_TRUE(fetched);
    EXPECT_EQ(cached.sharePercent, 100);
    EXPECT_EQ(cached.url, Archive().BaseUrl() + "/cases/kesto.jsp?f=" + Archive().StudyUid())
        << "the prefetch kept the study's address: the next cycle fetches nothing";
    EXPECT_EQ(studiesAfter, studiesBefore + 1) << "the study was asked for once";
}

// A full cache disk stops every transfer while an open reads the study the
// prefetch was downloading (the open took that download over, the archive
// holds the rest of the reply): the download stops too, at once, instead of
// the viewer waiting for the archive's held reply to time out, the study's
// loading ends with what had come, and no transfer outlives the stop.
TEST_F(PrefetchProgramTest, AStopOfEveryTransferEndsAPrefetchDownloadAnOpenTookOverAtOnce) {
    const std::string launch = LaunchFile("stopped-over.qvs");
    const uint64_t heldBefore = Archive().Count(EFixtureKind::Held);
    Archive().HoldRepliesPartway("/cases/kesto.jsp", 50);
    bool held = false, takenOver = false, stopped = false, ended = false, nothingReads = false;
    bool stillHeldAtStop = false;
    int loadings = 0;
    std::chrono::steady_clock::duration stopTook{};
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        held = CycleUntilAReplyIsHeld(program, heldBefore);
        if (!held) return;
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        CDicomDoc* document = program.Documents().Manager().CurrentDocument();
        if (!document || !document->IsReal()) return;
        const int id = document->Id();
        // The download is the open's: the prefetch lists no pump of its own,
        // and the study pump listed for the open is the prefetch's, taken over.
        const auto prefetchTakenOver = [&] {
            bool found = false;
            program.Pumps().ForEachDocument([&](int32_t, const CPumpList::Entries& entries) {
                for (const CPumpListData& entry : entries)
                    if (auto* study = dynamic_cast<CStudyPump*>(entry.pump.Get()); study && study->TakenOver())
                        found = true;
            });
            return found;
        };
        takenOver = PumpUntil(
            program,
            [&] {
                return program.Transfers()->CountPumps(7, 1) == 0 && program.Transfers()->CountPumps(3, id) >= 1 &&
                       prefetchTakenOver();
            },
            std::chrono::seconds(60));
        if (!takenOver) return;
        ITransferHost* host = program.Connection().TransferHost();
        ASSERT_NE(host, nullptr);
        const auto start = std::chrono::steady_clock::now();
        host->StopAllTransfers();  // as a read that met the full disk asks for it
        bool marker = false;
        EXPECT_TRUE(program.Post([&] { marker = true; }));
        stopped = PumpUntil(program, [&] { return marker; }, std::chrono::seconds(120));
        stopTook = std::chrono::steady_clock::now() - start;
        stillHeldAtStop = Archive().Count(EFixtureKind::Held) == heldBefore + 1;
        ended = PumpUntil(program, [&] { return loadings > 0; }, std::chrono::seconds(60));
        CScheduler* downloads = program.App().GetDownloadScheduler();
        nothingReads = downloads && PumpUntil(
            program,
            [&] { return program.Transfers()->CountPumps(7, -1) == 0 && downloads->Count(7, 0) == 0; },
            std::chrono::seconds(30));
        Archive().ReleaseHeld();
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    CountLoadings(hooks, loadings);
    const SViewerRun run = RunOnTestClock(EUntil::ProgramEnds, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    ASSERT_TRUE(takenOver) << "the open did not take the prefetch's download over";
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stillHeldAtStop) << "the archive let the reply go before the stop ended";
    // The stop did not wait out the archive's held reply on each of the
    // read's attempts (three of 30 s).
    EXPECT_LT(stopTook, std::chrono::seconds(45))
        << std::chrono::duration_cast<std::chrono::milliseconds>(stopTook).count() << " ms";
    EXPECT_TRUE(ended) << "the study's loading did not end";
    EXPECT_TRUE(nothingReads) << "a transfer outlived the stop";
}
