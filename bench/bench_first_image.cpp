// Time from a launch text to the study loaded into a viewer document, for a
// 500-slice CT served by the fixture archive on loopback: downloaded through
// the pumps into an empty cache, and opened again from the cache. Beside
// them the floor: reading and importing (decoding) one slice of the same
// study alone. The viewer program runs in-process on the headless display;
// the clock starts when the launch file is opened on its interface thread
// and stops at its loaded notification (program start-up and shut-down are
// outside it). Until the series are hung into the grid cells the loaded
// notification is the end point: the first tile's paint is not in it.

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/QVApp.h"
#include "app/program/Program.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "documents/DicomDoc.h"
#include "imaging/DicomImagePixels.h"
#include "platform/MessageQueue.h"
#include "tools/FixtureServer.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSlices = 500;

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

// One viewer run: opens a fresh launch file of the study; seconds from the
// open to the loaded notification (negative when it did not load).
double TimedLoad(const fs::path& cacheHome) {
    SBenchStudy& study = Study();
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    const std::string launch = (study.root / "bench.qvs").string();
    std::string error;
    if (!study.fixture->WriteLaunchText(launch, error)) return -1;
    CProgram program;
    using Clock = std::chrono::steady_clock;
    Clock::time_point begin, end;
    bool loaded = false;
    program.SetLoadedListener([&](CDicomDoc&) {
        end = Clock::now();
        loaded = true;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    program.SetMessageListener([&](const std::string&, const std::string&) {
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    if (!program.Start({"qvstation"})) return -1;
    program.Post([&] {
        begin = Clock::now();
        program.OpenFile(launch);
    });
    program.Run();
    program.Shutdown();
    return loaded ? std::chrono::duration<double>(end - begin).count() : -1;
}

void BM_LaunchToLoaded_FromArchive(benchmark::State& state) {
    SBenchStudy& study = Study();
    int run = 0;
    for (auto _ : state) {
        // An empty cache every time: the whole study comes over loopback.
        const fs::path cache = study.root / ("cache-archive-" + std::to_string(run++));
        const double seconds = TimedLoad(cache);
        std::error_code ec;
        fs::remove_all(cache, ec);
        if (seconds < 0) {
            state.SkipWithError("the study did not load");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["slices"] = kSlices;
}

void BM_LaunchToLoaded_FromCache(benchmark::State& state) {
    SBenchStudy& study = Study();
    const fs::path cache = study.root / "cache-warm";
    if (TimedLoad(cache) < 0) {  // fills the cache, not timed
        state.SkipWithError("the study did not load");
        return;
    }
    for (auto _ : state) {
        const double seconds = TimedLoad(cache);
        if (seconds < 0) {
            state.SkipWithError("the study did not load");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["slices"] = kSlices;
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

}  // namespace

BENCHMARK(BM_Floor_ReadAndDecodeOneSlice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchToLoaded_FromArchive)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchToLoaded_FromCache)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    SetQVPrivateBlockTrace({});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Study().fixture.reset();
    std::error_code ec;
    fs::remove_all(Study().root, ec);
    return 0;
}
