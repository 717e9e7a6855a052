// The report's upload body with two 5-minute GSM 6.10 dictations (2,239
// bytes a second, about 670 KB each), beside the floor: the same bytes
// appended once into a buffer reserved for them. The body is built as the
// upload's worker builds it, from the report's snapshot (made on the
// user-interface thread, which reads the two working files; measured on its
// own); built from the report itself it reads the two files, as the second
// floor does.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/QVReport.h"
#include "dicom/ReportUploadBody.h"
#include "dicom/WaveFile.h"

namespace {

struct SFixture {
    SFixture() {
        char pattern[] = "/tmp/qvbenchuploadXXXXXX";
        folder = ::mkdtemp(pattern);
        setenv("TMPDIR", folder.c_str(), 1);
        report.SetStudyUids("1.2.3", "");
        report.SetLockState(nullptr, "", 0);
        report.ParseRecord("state=60\nint0_typeid=REPORT\nint0_text=obs\nint1_typeid=AMENDMENT\nint1_text=add\n",
                           false, false);
        std::mt19937 random(7);
        for (int32_t n = 0; n < 2; ++n) {
            const std::string path = folder + "/source" + std::to_string(n) + ".wav";
            CWaveFile wave;
            wave.Create(path, FallbackDictationFormat());
            std::vector<uint8_t> samples(size_t(2239) * 300);
            for (uint8_t& v : samples) v = uint8_t(random());
            wave.Write(samples.data(), int32_t(samples.size()));
            wave.Close();
            std::optional<std::string> bytes;
            {
                std::FILE* f = std::fopen(path.c_str(), "rb");
                std::string b(samples.size() + 100, '\0');
                b.resize(std::fread(b.data(), 1, b.size(), f));
                std::fclose(f);
                bytes = b;
            }
            report.WriteDictation(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), n);
            report.FindInterpretation(n, false)->sentBits |= 0x10;
        }
        snapshot = report.MakeUploadSnapshot();
        const SReportUploadBody body = BuildReportUploadBody(*snapshot, false, &page);
        size = body.bytes.size();
        // The floor's pieces: the body cut where the two dictations start.
        const std::string sound0 = *report.ReadDictation(0), sound1 = *report.ReadDictation(1);
        const size_t at0 = body.bytes.find(sound0), at1 = body.bytes.find(sound1);
        pieces = {body.bytes.substr(0, at0), sound0, body.bytes.substr(at0 + sound0.size(), at1 - at0 - sound0.size()),
                  sound1, body.bytes.substr(at1 + sound1.size())};
    }
    ~SFixture() {
        report.ClearInterpretations();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    CQVReport report{nullptr};
    std::unique_ptr<CQVReport> snapshot;
    std::string page = "field=1";
    size_t size = 0;
    std::vector<std::string> pieces;
};

SFixture& Fixture() {
    static SFixture fixture;
    return fixture;
}

void BM_BuildReportUploadBody(benchmark::State& state) {
    SFixture& f = Fixture();
    for (auto _ : state) benchmark::DoNotOptimize(BuildReportUploadBody(*f.snapshot, false, &f.page));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

void BM_BuildReportUploadBodyReadingTheFiles(benchmark::State& state) {
    SFixture& f = Fixture();
    for (auto _ : state) benchmark::DoNotOptimize(BuildReportUploadBody(f.report, false, &f.page));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

// The user-interface thread's part: the snapshot reads the working files
// and writes their text for the record.
void BM_MakeUploadSnapshot(benchmark::State& state) {
    SFixture& f = Fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.report.MakeUploadSnapshot());
}

void BM_FloorAppendOnce(benchmark::State& state) {
    SFixture& f = Fixture();
    for (auto _ : state) {
        std::string body;
        body.reserve(f.size);
        for (const std::string& piece : f.pieces) body += piece;
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

void BM_FloorReadFilesAndAppendOnce(benchmark::State& state) {
    SFixture& f = Fixture();
    for (auto _ : state) {
        const std::string sound0 = *f.report.ReadDictation(0), sound1 = *f.report.ReadDictation(1);
        std::string body;
        body.reserve(f.size);
        body += f.pieces[0];
        body += sound0;
        body += f.pieces[2];
        body += sound1;
        body += f.pieces[4];
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

}  // namespace

BENCHMARK(BM_BuildReportUploadBody);
BENCHMARK(BM_BuildReportUploadBodyReadingTheFiles);
BENCHMARK(BM_MakeUploadSnapshot);
BENCHMARK(BM_FloorAppendOnce);
BENCHMARK(BM_FloorReadFilesAndAppendOnce);
BENCHMARK_MAIN();
