// Objects per second through the import's extraction (read from memory into
// a file holder, then the package process: frames into raw images with their
// histograms, best windows and previews) beside DCMTK reading the same bytes
// (a parse only, as dcmdump does) and DCMTK's DicomImage decoding them to an
// 8-bit display buffer. Objects are synthetic: a 500-image CT series of
// 512 x 512 x 16 bits and one 4096 x 4096 x 16-bit mammogram. Both sides
// allocate their outputs on every call; freed memory stays with the process
// (KeepFreedMemory), so neither pays first-touch page faults. The same objects
// are also read from files (in the temporary folder), each side opening each
// file itself.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

#include "../tests/dicom/ImageProcessSupport.h"
#include "bench/BenchMemory.h"
#include "dicom/DicomCodecs.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/QVPrivateBlock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs its steps once per process, through the initialiser of a static, however many benchmarks
// call it. Objects and Files call it before they ask for test data, so the memory setting already
// holds when the large buffers are allocated and the codecs are registered before the first read.
void Setup() {
    static const bool done = [] {
        KeepFreedMemory();
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        RegisterDicomCodecs();
        SetQVPrivateBlockTrace(nullptr);
        return true;
    }();
    (void)done;
}

// Builds one square greyscale object and returns it as encoded bytes. With 12 stored bits the high
// bit is 11 and the mask 4095; with 14 they are 13 and 16383.
Bytes MakeObject(uint16_t size, const char* modality, uint16_t stored, uint32_t seed) {
    MonoSpec spec;
    spec.rows = size;
    spec.columns = size;
    spec.bitsStored = stored;
    spec.highBit = static_cast<uint16_t>(stored - 1);
    spec.modality = modality;
    const uint32_t mask = (1u << stored) - 1;
    // A body-like disc over a dark background, with texture.
    spec.value = [size, mask, seed](uint32_t, uint32_t i) {
        // Coordinates are counted from the middle of the image: for size 512 they run from -256 to
        // 255.
        const int32_t x = static_cast<int32_t>(i % size) - size / 2;
        const int32_t y = static_cast<int32_t>(i / size) - size / 2;
        const int64_t r2 = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
        // The top byte of a wrapping 32-bit product gives a repeatable value from 0 to 255; pixel
        // 1 with seed 0 gets 158. The seed shifts the sum, so the slices of a series are not all
        // the same.
        const uint32_t noise = (i * 2654435761u + seed * 40503u) >> 24;
        // The disc covers squared distances below a sixth of the image area: for 512 that is
        // 43690, a radius of about 209 pixels. At 12 bits the disc runs from 2047 to 2347 before
        // noise and at most 2602 with it, so the mask cuts nothing off; the background lies
        // between 30 and 285.
        const uint32_t body = r2 < static_cast<int64_t>(size) * size / 6 ? mask / 2 + (r2 % 301) : 30;
        return static_cast<uint16_t>((body + noise) & mask);
    };
    auto file = MakeMonoObject(spec);
    // Explicit little endian is uncompressed, so neither side spends time on decompression.
    return ToBytes(*file, EXS_LittleEndianExplicit);
}

// Made on the first call and kept until the process ends. At two bytes a pixel the series holds
// about 250 MiB of pixel data.
const std::vector<Bytes>& CtSeries() {
    static const std::vector<Bytes> series = [] {
        std::vector<Bytes> objects;
        for (uint32_t i = 0; i < 500; ++i) objects.push_back(MakeObject(512, "CT", 12, i));
        return objects;
    }();
    return series;
}

const std::vector<Bytes>& Mammogram() {
    static const std::vector<Bytes> one{MakeObject(4096, "MG", 14, 1)};
    return one;
}

// The holder is declared first because the process works on its dataset, and the read status is
// checked before that dataset is used. The store is local, so filling and freeing it both count in
// the time.
bool Extract(const Bytes& bytes) {
    CDicomFileHolder holder;
    holder.InitFromBuffer(bytes.data(), bytes.size());
    holder.Read();
    if (holder.Status().bad()) return false;
    CMemoryExtractedDataStore store;
    CKestoloProcess process(holder.Dataset(), "bench", store);
    return process.Process() == 0;
}

// The caller supplies the file object, so that it can go on to decode from it after the parse.
bool DcmtkParse(const Bytes& bytes, DcmFileFormat& file) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Marks the buffer as the whole input; without it the parser could stop and wait for more
    // bytes instead of finishing.
    in.setEos();
    file.transferInit();
    const OFCondition status = file.read(in, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    file.transferEnd();
    return status.good();
}

bool DcmtkDecode(const Bytes& bytes) {
    DcmFileFormat file;
    if (!DcmtkParse(bytes, file)) return false;
    DicomImage image(&file, EXS_Unknown);
    if (image.getStatus() != EIS_Normal) return false;
    // Stretches the window over the pixel range found in the image, so a window stored in the
    // object is not needed.
    image.setMinMaxWindow();
    // The 8-bit buffer belongs to the image and goes with it; null means that rendering failed.
    return image.getOutputData(8) != nullptr;
}

// Takes the function that makes the objects, not the objects, so that Setup can run before them
// and both stay outside the timed loop. One iteration goes through the whole list, and the first
// failure ends the benchmark without rates.
template <typename Run>
void Objects(benchmark::State& state, const std::vector<Bytes>& (*objects)(), Run run) {
    Setup();
    const std::vector<Bytes>& all = objects();
    for (auto _ : state) {
        for (const Bytes& bytes : all) {
            if (!run(bytes)) {
                state.SkipWithError("an object failed");
                return;
            }
        }
    }
    // An iteration counts as many items as the list is long: 10 iterations over the CT series give
    // 5000 objects.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(all.size()));
    uint64_t total = 0;
    for (const Bytes& bytes : all) total += bytes.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_Extract_CT500(benchmark::State& state) {
    Objects(state, CtSeries, Extract);
}
void BM_DcmtkParse_CT500(benchmark::State& state) {
    // The file object lives inside the lambda, so building and freeing the parsed tree are both
    // measured.
    Objects(state, CtSeries, [](const Bytes& b) {
        DcmFileFormat file;
        return DcmtkParse(b, file);
    });
}
void BM_DcmtkDecode_CT500(benchmark::State& state) {
    Objects(state, CtSeries, DcmtkDecode);
}
void BM_Extract_Mammo4k(benchmark::State& state) {
    Objects(state, Mammogram, Extract);
}
void BM_DcmtkParse_Mammo4k(benchmark::State& state) {
    Objects(state, Mammogram, [](const Bytes& b) {
        DcmFileFormat file;
        return DcmtkParse(b, file);
    });
}
void BM_DcmtkDecode_Mammo4k(benchmark::State& state) {
    Objects(state, Mammogram, DcmtkDecode);
}

// The objects as files, written once into a folder of the temporary folder.
const std::vector<std::string>& FilesOf(const std::vector<Bytes>& (*objects)(), const char* name) {
    // Remembers the sets already written, so that a repeated call gets its paths back without
    // writing again.
    static std::vector<std::pair<const char*, std::vector<std::string>>> made;
    for (const auto& [n, paths] : made)
        if (n == name) return paths;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("qv_bench_import_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    int i = 0;
    for (const Bytes& bytes : objects()) {
        const auto path = dir / (std::string(name) + std::to_string(i++) + ".dcm");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a benchmark opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        paths.push_back(path.string());
    }
    // Created on the first call that writes files and destroyed at process exit, when it removes
    // the folder. Both sets share that folder, so one such object is enough.
    static const struct SRemove {
        std::filesystem::path dir;
        ~SRemove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    made.emplace_back(name, std::move(paths));
    return made.back().second;
}

bool ExtractFile(const std::string& path) {
    CDicomFileHolder holder;
    holder.InitFromPath(path);
    holder.Read();
    if (holder.Status().bad()) return false;
    CMemoryExtractedDataStore store;
    CKestoloProcess process(holder.Dataset(), "bench", store);
    return process.Process() == 0;
}

bool DcmtkDecodeFile(const std::string& path) {
    DcmFileFormat file;
    // By default loadFile leaves long values such as pixel data in the file until they are asked
    // for, so their reading falls into the image's construction below.
    if (file.loadFile(path.c_str()).bad()) return false;
    DicomImage image(&file, EXS_Unknown);
    if (image.getStatus() != EIS_Normal) return false;
    image.setMinMaxWindow();
    return image.getOutputData(8) != nullptr;
}

// The files are written before the loop and are not timed. Having just been written, they may be
// read back from the system's file cache, so the figures need not include disk speed.
template <typename Run>
void Files(benchmark::State& state, const std::vector<Bytes>& (*objects)(), const char* name, Run run) {
    Setup();
    const std::vector<std::string>& paths = FilesOf(objects, name);
    for (auto _ : state)
        for (const std::string& path : paths)
            if (!run(path)) {
                state.SkipWithError("an object failed");
                return;
            }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(paths.size()));
}

void BM_ExtractFiles_CT500(benchmark::State& state) { Files(state, CtSeries, "ct", ExtractFile); }
void BM_DcmtkDecodeFiles_CT500(benchmark::State& state) { Files(state, CtSeries, "ct", DcmtkDecodeFile); }
void BM_ExtractFiles_Mammo4k(benchmark::State& state) { Files(state, Mammogram, "mg", ExtractFile); }
void BM_DcmtkDecodeFiles_Mammo4k(benchmark::State& state) { Files(state, Mammogram, "mg", DcmtkDecodeFile); }

}  // namespace

// Benchmarks run in the order registered here, so the first CT entry is the one that builds the
// series, before its own timing starts.
BENCHMARK(BM_ExtractFiles_CT500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkDecodeFiles_CT500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractFiles_Mammo4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkDecodeFiles_Mammo4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_CT500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkParse_CT500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkDecode_CT500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_Mammo4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkParse_Mammo4k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcmtkDecode_Mammo4k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
