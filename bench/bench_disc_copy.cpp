// A package study of 500 objects brought into the disc cache, beside the
// floor, std::filesystem::copy_file of the same bytes as 500 files:
// - the study's 500 reports and extra files copied with the copy task
//   (SDiscCachePlan::Run);
// - the package's study stream of 500 objects read into 500 files
//   (ExtractPackageObjects).
// The goal: at least 0.8 times the floor's throughput. Each run starts with
// an empty cache folder, removed outside the clock.
#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/QVPrivateBlock.h"
#include "disc/DiscPackage.h"
#include "tools/FixtureStreamForms.h"

namespace fs = std::filesystem;

namespace {

constexpr int kObjects = 500;
constexpr size_t kObjectBytes = 256 * 1024;

// The disc, written once and removed when the program ends: 500 object
// files under DICOM/ and a package file holding the same objects as its
// study stream.
struct SDisc {
    fs::path folder, cache;
    std::vector<fs::path> files;
    fs::path package;
    SDisc() {
        SetQVPrivateBlockTrace(nullptr);
        std::string pattern = (fs::temp_directory_path() / "qvdisc-copy-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        cache = folder / "cache" / "QVCDCache";
        fs::create_directories(folder / "DICOM");
        std::vector<SStreamObject> objects;
        std::string bytes(kObjectBytes, '\0');
        for (int i = 0; i < kObjects; ++i) {
            for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 31 + i) & 0xFF);
            char name[32];
            std::snprintf(name, sizeof name, "S%02dO%04d", i / 100, i);
            files.push_back(folder / "DICOM" / name);
            std::ofstream(files.back(), std::ios::binary) << bytes;
            objects.push_back({name, bytes});
        }
        const std::string stream = BuildStudyStream(objects, {});
        DcmFileFormat out;
        CQVPrivateBlock block(out.getDataset());
        block.PutAndInsertUint8Array(0x90, reinterpret_cast<const Uint8*>(stream.data()),
                                     static_cast<unsigned long>(stream.size()), true);
        package = folder / "DICOM" / "BSTUDY1";
        out.saveFile(package.c_str(), EXS_LittleEndianExplicit);
    }
    ~SDisc() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void EmptyCache() const {
        std::error_code ec;
        fs::remove_all(cache.parent_path(), ec);
    }
};

const SDisc& Disc() {
    static const SDisc disc;
    return disc;
}

void Done(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjects * static_cast<int64_t>(kObjectBytes));
}

void BM_CopyFileFloor(benchmark::State& state) {
    const SDisc& disc = Disc();
    for (auto _ : state) {
        state.PauseTiming();
        disc.EmptyCache();
        state.ResumeTiming();
        fs::create_directories(disc.cache / "DICOM");
        for (const fs::path& file : disc.files) fs::copy_file(file, disc.cache / "DICOM" / file.filename());
    }
    Done(state);
}
BENCHMARK(BM_CopyFileFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DiscCacheCopies(benchmark::State& state) {
    const SDisc& disc = Disc();
    for (auto _ : state) {
        state.PauseTiming();
        disc.EmptyCache();
        SDiscCachePlan plan;
        plan.cacheFolder = disc.cache;
        for (const fs::path& file : disc.files) plan.copies.push_back({file, disc.cache / "DICOM" / file.filename()});
        state.ResumeTiming();
        const std::vector<std::string> copied = plan.Run({});
        if (copied.size() != disc.files.size()) state.SkipWithError("a copy failed");
    }
    Done(state);
}
BENCHMARK(BM_DiscCacheCopies)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PackageObjects(benchmark::State& state) {
    const SDisc& disc = Disc();
    for (auto _ : state) {
        state.PauseTiming();
        disc.EmptyCache();
        state.ResumeTiming();
        std::string error;
        const std::vector<std::string> files =
            ExtractPackageObjects(disc.package, kObjects, disc.cache, disc.cache / ".package1", error);
        if (files.size() != static_cast<size_t>(kObjects)) state.SkipWithError(error.c_str());
    }
    Done(state);
}
BENCHMARK(BM_PackageObjects)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
