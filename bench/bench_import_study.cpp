// Import of the sample study's CT series (40 slices of 256 x 256) from memory
// through a pump into a fresh study: objects per second, and the time until
// the first image is filed in its series against the time for all of them,
// on one thread and with the objects shared out over worker threads; beside
// DCMTK reading the same objects (parse, and decode to an 8-bit display
// buffer) on the same threads. Each side's clock holds the freeing of what
// it made.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectImport.h"
#include "dicom/DicomPump.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/StudySet.h"
#include "tools/SampleStudy.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::vector<uint8_t>>& CTObjects() {
    static const std::vector<std::vector<uint8_t>> objects = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        SetQVPrivateBlockTrace({});
        std::string pattern = (fs::temp_directory_path() / "qv-bench-import-XXXXXX").string();
        std::vector<std::vector<uint8_t>> read;
        if (!mkdtemp(pattern.data())) return read;
        const SSampleStudy study = WriteSampleStudy(pattern);
        for (const SSampleFile& file : study.files) {
            if (file.modality != "CT") continue;
            std::ifstream in(fs::path(pattern) / file.path, std::ios::binary);
            read.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::error_code ec;
        fs::remove_all(pattern, ec);
        return read;
    }();
    return objects;
}

bool ImportOne(CDicomPump* pump, const std::vector<uint8_t>& bytes) {
    CDicomObjectImport import(pump, bytes.data(), uint32_t(bytes.size()), 0);
    import.objectName = "CT";
    return import.ImportDicomObject(1) == 0;
}

void Report(benchmark::State& state, double firstSeconds, double allSeconds, size_t objects) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(objects));
    state.counters["first_image_ms"] = benchmark::Counter(firstSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["all_images_ms"] = benchmark::Counter(allSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_ImportCTSeries(benchmark::State& state) {
    const auto& objects = CTObjects();
    const int workers = int(state.range(0));
    double first = 0, all = 0;
    for (auto _ : state) {
        CStudySet document;
        CDicomPump* pump = new CDicomPump();
        pump->document = &document;
        const auto start = Clock::now();
        std::atomic<int64_t> firstReady{0};
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < objects.size();) {
                if (!ImportOne(pump, objects[i])) failed = true;
                int64_t none = 0;
                firstReady.compare_exchange_strong(none, (Clock::now() - start).count());
            }
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < workers; ++t) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
        all += std::chrono::duration<double>(Clock::now() - start).count();
        first += std::chrono::duration<double>(Clock::duration(firstReady.load())).count();
        const auto studies = document.Studies();
        if (failed || studies.size() != 1 || studies.front()->GetImageCount() != int(objects.size()))
            state.SkipWithError("the series was not imported whole");
        // Freeing the study is part of the work, as DCMTK's objects die inside
        // its side's clock.
        document.Clear();
        pump->Release();
    }
    Report(state, first, all, objects.size());
}
BENCHMARK(BM_ImportCTSeries)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// DCMTK on the same bytes: a parse (range 1 = 0) or a parse and a decode to
// 8 bits over the full range (range 1 = 1).
bool DcmtkRead(const std::vector<uint8_t>& bytes, bool decode) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    in.setEos();
    DcmFileFormat file;
    file.transferInit();
    const OFCondition status = file.read(in, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    file.transferEnd();
    if (status.bad()) return false;
    if (!decode) return true;
    DicomImage image(&file, EXS_Unknown);
    if (image.getStatus() != EIS_Normal) return false;
    image.setMinMaxWindow();
    return image.getOutputData(8) != nullptr;
}

void BM_DcmtkReadCTSeries(benchmark::State& state) {
    const auto& objects = CTObjects();
    const int workers = int(state.range(0));
    const bool decode = state.range(1) != 0;
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < objects.size();)
                if (!DcmtkRead(objects[i], decode)) failed = true;
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < workers; ++t) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
        if (failed) state.SkipWithError("DCMTK could not read an object");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(objects.size()));
}
BENCHMARK(BM_DcmtkReadCTSeries)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"workers", "decode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
