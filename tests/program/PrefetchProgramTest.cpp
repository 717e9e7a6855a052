// The prefetch cycle against the fixture archive as the machine's prefetch
// server: on the driven clock the first tick comes 15 s after the start, the
// viewer opens its prefetch session, asks for the prefetch list and fetches
// the listed study into the cache without showing it. The reader then opens
// that study: it comes from the cache, with no study request. The next
// cycle finds it whole in the cache and fetches nothing.

#include <chrono>
#include <string>

#include "app/program/ProgramPrefetch.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "server/DocumentTransfers.h"
#include "server/RequestEngine.h"
#include "settings/CorvaneConnectApp.h"
#include "stream/cache/CachedStudy.h"
#include "stream/cache/QVCacheManager.h"
#include "app/window/QVWnd.h"
#include "app/window/TrayNotice.h"
#include "platform/Display.h"
#include "platform/TrayIcon.h"
#include "platform/Window.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

constexpr const char* kPrefetchSetupKey = "HKLM\\Software\\Corvane\\Corvane PACS Viewer v7 Setup";
constexpr const char* kPrefetchValues[] = {"PrefetchEnable", "PrefetchServer", "PrefetchPort", "PrefetchHTTP",
                                           "PrefetchTime", "PrefetchStandby", "PrefetchIntensity"};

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
        CRegistryStore& registry = CRegistryStore::Default();
        for (const char* name : kPrefetchValues) registry.DeleteValue(kPrefetchSetupKey, name);
        Archive().SetPrefetchStudies({});
        ArchiveProgramTest::TearDown();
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
        PumpAsProgram(program);
        AdvanceDrivenClock(15000);
        held = PumpUntil(program, [&] { return Archive().Count(EFixtureKind::Held) > heldBefore; }, std::chrono::seconds(60));
        pumpsBefore = program.Transfers()->CountPumps(7, 1);
        program.App().CancelPrefetchWork(false);
        pumpsAfter = program.Transfers()->CountPumps(7, 1);
        Archive().ReleaseHeld();
        ended = PumpUntil(program, [&] { return prefetch->RunsEnded() >= 1; }, std::chrono::seconds(60));
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    SetDrivenClock(true);
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    SetDrivenClock(false);
    Archive().ReleaseHeld();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(held);
    EXPECT_EQ(pumpsBefore, 1) << "the study pump of the prefetch";
    EXPECT_EQ(pumpsAfter, 0);
    EXPECT_TRUE(ended);
}
