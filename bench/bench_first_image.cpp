// Time from a launch text to the study shown, for a 500-slice CT served by
// the fixture archive on loopback: downloaded through the pumps into an
// empty cache, and opened again from the cache. Beside them the floor:
// reading and importing (decoding) one slice of the same study alone. The
// viewer program runs in-process on the headless display; the clock starts
// when the launch file is opened on its interface thread and stops once the
// first series are hung and painted with their pixels (the first image), or
// once the loaded notification has come and the hung series are painted (the
// whole study). Program start-up and shut-down are outside it, the
// frames' first paint too. A loading
// document's new series are hung as soon as their first image is imported,
// which can be before its pixels are: the counter early_hangs counts the runs
// whose shown tiles waited for pixels after the hang. Each case runs
// as the reader sees it (the hanging protocol, the thumbnails and the corner
// texts on) and bare (thumbnails and corner texts off), to show what those
// two cost; the first image from the cache also with only one of the two
// off, to split that cost. QV_BENCH_ROUNDS=N registers every case N times,
// one round after another, so that a changing machine load falls on all
// variants alike (take the medians over the rounds). Under callgrind
// (`--collect-atstart=no`), QV_BENCH_CALLGRIND=1 counts only the timed part
// of the timed runs: from the open to the first image painted.

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV_BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define QV_BENCH_TOGGLE_COLLECT() ((void)0)
#endif

#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "bench/BenchSlices.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/Program.h"
#include "app/program/ShellFrames.h"
#include "layout/ThumbnailPanelWnd.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "documents/DicomDoc.h"
#include "imaging/DicomImagePixels.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tools/FixtureServer.h"
#include "tools/SampleStudy.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace fs = std::filesystem;

namespace {

const int kSlices = BenchSliceCount();

struct SBenchStudy {
    fs::path root;
    std::string firstSlice;
    std::unique_ptr<CFixtureServer> fixture;
};

SBenchStudy& Study() {
    static SBenchStudy study = [] {
        SBenchStudy s;
        char dir[] = "/tmp/qvbenchfirstXXXXXX";
        s.root = mkdtemp(dir) ? dir : "/tmp/qvbenchfirst";
        const SSampleStudy written = WriteSampleCT((s.root / "study").string(), kSlices);
        if (!written.error.empty() || written.files.empty()) std::abort();
        s.firstSlice = (s.root / "study" / written.files.front().path).string();
        SFixtureOptions options;
        options.folder = (s.root / "study").string();
        s.fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        if (!s.fixture->Start(error)) std::abort();
        // The fixture encodes a study reply on its first request: done here,
        // outside the timing, as an archive would have it ready.
        for (int mode : {0, 1, 2})
            if (!s.fixture->StudyReply(mode)) std::abort();
        setenv("QV_DISPLAY", "headless", 1);
        for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const fs::path sub = s.root / var;
            fs::create_directories(sub);
            setenv(var, sub.c_str(), 1);
        }
        return s;
    }();
    return study;
}

// Whether the timed part of a run is what callgrind counts.
bool CountTimedPart() {
    static const bool counted = [] {
        const char* text = std::getenv("QV_BENCH_CALLGRIND");
        return text != nullptr && std::atoi(text) != 0;
    }();
    return counted;
}

struct STimes {
    double firstShown = -1, wholeShown = -1;  // seconds from the open; negative: never
    // When the first series were hung: tiles shown, and of them those whose
    // image had no pixels yet (the clock ran on until they were painted).
    int tiles = 0, withoutPixels = 0;
    // From the open to the first image: the hangings of the loading study
    // and the master strip's paints.
    int hangs = 0, stripPaints = 0;
};

// The tiles of the visible image views with an image: how many, and how
// many of them have no pixels to draw yet.
std::pair<int, int> ShownTiles() {
    int tiles = 0, withoutPixels = 0;
    EnumWindows([&](HWND top) {
        if (!IsWindowVisible(top)) return TRUE;
        EnumChildWindows(top, [&](HWND hwnd) {
            auto* view = dynamic_cast<CTileView*>(CWindowObject::FromHandle(hwnd));
            if (view == nullptr || !IsWindowVisible(hwnd)) return TRUE;
            const CTileImg* tile = view->GetTile();
            if (tile == nullptr || tile->GetImage() == nullptr) return TRUE;
            ++tiles;
            if (tile->GetPixelImage() == nullptr) ++withoutPixels;
            return TRUE;
        });
        return TRUE;
    });
    return {tiles, withoutPixels};
}

// Runs a viewer command with a whole-number argument; false when missing.
bool RunWithInt(CProgram& program, const char* name, int32_t value) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    if (command == nullptr) return false;
    const Corvane::CommandDataPtr data(new Corvane::CCD_Data<int32_t>(value));
    command->Run(data.Get());
    return true;
}

// What a run shows beside the images.
struct SShown {
    bool thumbnails = true, cornerTexts = true;
};
constexpr SShown kFull{true, true}, kBare{false, false}, kNoThumbnails{false, true}, kNoCornerTexts{true, false};

// One viewer run: opens a fresh launch file of the study; seconds from the
// open to the first series painted with their pixels and to the whole study
// painted. The first series are hung as soon as their first image is
// imported, which may be before its pixels are: the clock stops once every
// shown tile has pixels and the windows were painted after that. The
// thumbnails and the corner texts are switched as `shown` says before the
// open.
STimes TimedLoad(const fs::path& cacheHome, SShown shown = kFull, bool counted = true) {
    SBenchStudy& study = Study();
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    const std::string launch = (study.root / "bench.qvs").string();
    std::string error;
    if (!study.fixture->WriteLaunchText(launch, error)) return {};
    CProgram program;
    using Clock = std::chrono::steady_clock;
    Clock::time_point begin, first, end;
    bool loaded = false, painted = false;
    // Counting from the open to the first image painted (under callgrind).
    bool counting = false;
    const bool count = counted && CountTimedPart();
    auto paint = [] {
        EnumWindows([](HWND hwnd) {
            if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return TRUE;
        });
    };
    STimes times;
    bool hung = false;
    auto stripPaints = [&program] {
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        return strip ? strip->PaintCount() : 0;
    };
    int paintsAtOpen = 0;
    program.SetHangListener([&](CDicomDoc&, bool done) {
        if (done && !painted) ++times.hangs;
    });
    // Paints what is due; the first image counts once no shown tile waits
    // for its pixels. A tile given its pixels is invalidated, so the paint
    // before the look draws it.
    std::function<void()> lookForPixels = [&] {
        if (painted) return;
        paint();
        if (ShownTiles().second > 0) {
            program.Post(lookForPixels);
            return;
        }
        first = Clock::now();
        painted = true;
        times.stripPaints = stripPaints() - paintsAtOpen;
        if (counting) QV_BENCH_TOGGLE_COLLECT();
        counting = false;
    };
    program.SetFirstShownListener([&](CDicomDoc&) {
        if (hung) return;
        hung = true;
        paint();
        const auto [tiles, withoutPixels] = ShownTiles();
        times.tiles = tiles;
        times.withoutPixels = withoutPixels;
        lookForPixels();
    });
    program.SetLoadedListener([&](CDicomDoc&) {
        // The hung series painted on every monitor.
        paint();
        end = Clock::now();
        loaded = true;
        if (hung) lookForPixels();
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    program.SetMessageListener([&](const std::string&, const std::string&) {
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    if (!program.Start({"qvstation"})) return {};
    // Set both ways: a switch the viewer keeps would reach the next run.
    if (!RunWithInt(program, "SetThumbnailVisible", shown.thumbnails ? 1 : 0) ||
        !RunWithInt(program, "SetShowImageInfo", shown.cornerTexts ? 1 : 0)) {
        program.Shutdown();
        return {};
    }
    program.Post([&] {
        // The frames' first paint belongs to the start-up: a switch set
        // above may have painted them already (the thumbnails hidden relay
        // the frame out at once), the other variants would otherwise paint
        // their toolbars on the clock, inside the open's first wait.
        paint();
        if (count) QV_BENCH_TOGGLE_COLLECT();
        counting = count;
        begin = Clock::now();
        paintsAtOpen = stripPaints();
        program.OpenFile(launch);
    });
    program.Run();
    if (counting) QV_BENCH_TOGGLE_COLLECT();
    program.Shutdown();
    if (painted) times.firstShown = std::chrono::duration<double>(first - begin).count();
    if (loaded) times.wholeShown = std::chrono::duration<double>(end - begin).count();
    return times;
}

// Times the first series shown (first) or the whole study shown.
void TimeRuns(benchmark::State& state, const std::function<fs::path(int)>& cacheOf, bool first, bool dropCache,
              SShown shown) {
    int run = 0, withoutPixels = 0;
    double hangs = 0, stripPaints = 0;
    for (auto _ : state) {
        const fs::path cache = cacheOf(run++);
        const STimes times = TimedLoad(cache, shown);
        if (dropCache) {
            std::error_code ec;
            fs::remove_all(cache, ec);
        }
        if (times.withoutPixels > 0) ++withoutPixels;
        hangs += times.hangs;
        stripPaints += times.stripPaints;
        const double seconds = first ? times.firstShown : times.wholeShown;
        if (seconds < 0) {
            state.SkipWithError("the study was not shown");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["slices"] = kSlices;
    // Runs whose first series were hung before the pixels of a shown tile came.
    state.counters["early_hangs"] = withoutPixels;
    // A run's mean hangings and strip paints before its first image.
    state.counters["hangs"] = run > 0 ? hangs / run : 0;
    state.counters["strip_paints"] = run > 0 ? stripPaints / run : 0;
}

// An empty cache every time: the whole study comes over loopback.
fs::path EmptyCache(int) {
    static int made = 0;
    return Study().root / ("cache-archive-" + std::to_string(made++));
}

fs::path WarmCache() {
    static const fs::path cache = [] {
        const fs::path path = Study().root / "cache-warm";
        TimedLoad(path, kFull, false);  // fills the cache, not timed
        return path;
    }();
    return cache;
}

// The floor: one slice read from its file and imported with its pixels.
void BM_Floor_ReadAndDecodeOneSlice(benchmark::State& state) {
    SBenchStudy& study = Study();
    static CImportedPixelsFactory factory;
    SetImagePixelsFactory(&factory);
    for (auto _ : state) {
        std::ifstream in(study.firstSlice, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CStudySet document;
        CDicomPump* pump = new CDicomPump();
        pump->document = &document;
        {
            CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
            if (import.ImportDicomObject(1) != 0) state.SkipWithError("the slice did not import");
        }
        pump->Release();
        document.Clear();
    }
    SetImagePixelsFactory(nullptr);
}

// Viewer runs a case measures: QV_BENCH_RUNS when set (the test build's
// check, which only shows that the cases still run), else `standard`.
int Runs(int standard) {
    const char* runs = std::getenv("QV_BENCH_RUNS");
    const int wanted = runs ? std::atoi(runs) : 0;
    return wanted > 0 ? wanted : standard;
}

// One round of the viewer cases, each variant beside the one it is set against.
void RegisterRound(const std::string& suffix) {
    struct SCase {
        const char* name;
        bool archive, first;
        SShown shown;
        int runs;
    };
    static const SCase kCases[] = {
        {"BM_FirstImage_FromArchive", true, true, kFull, 3},
        {"BM_FirstImage_FromArchive_Bare", true, true, kBare, 3},
        {"BM_WholeStudy_FromArchive", true, false, kFull, 3},
        {"BM_WholeStudy_FromArchive_Bare", true, false, kBare, 3},
        {"BM_FirstImage_FromCache", false, true, kFull, 5},
        {"BM_FirstImage_FromCache_Bare", false, true, kBare, 5},
        {"BM_FirstImage_FromCache_NoThumbnails", false, true, kNoThumbnails, 5},
        {"BM_FirstImage_FromCache_NoCornerTexts", false, true, kNoCornerTexts, 5},
        {"BM_WholeStudy_FromCache", false, false, kFull, 5},
        {"BM_WholeStudy_FromCache_Bare", false, false, kBare, 5},
    };
    for (const SCase& c : kCases) {
        const bool archive = c.archive, first = c.first;
        const SShown shown = c.shown;
        benchmark::RegisterBenchmark((c.name + suffix).c_str(),
                                     [=](benchmark::State& state) {
                                         if (archive) TimeRuns(state, EmptyCache, first, true, shown);
                                         else TimeRuns(state, [](int) { return WarmCache(); }, first, false, shown);
                                     })
            ->UseManualTime()
            ->Iterations(Runs(c.runs))
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

BENCHMARK(BM_Floor_ReadAndDecodeOneSlice)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    SetQVPrivateBlockTrace({});
    const char* roundsText = std::getenv("QV_BENCH_ROUNDS");
    const int rounds = roundsText ? std::clamp(std::atoi(roundsText), 1, 100) : 1;
    for (int r = 1; r <= rounds; ++r) RegisterRound(rounds > 1 ? "/round:" + std::to_string(r) : std::string());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The untimed run that fills the warm cache also pays the process's
    // one-time costs (the fonts' first use, the first session), which
    // would otherwise fall on whichever case runs first.
    WarmCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Study().fixture.reset();
    std::error_code ec;
    fs::remove_all(Study().root, ec);
    return 0;
}
