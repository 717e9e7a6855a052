// Decoding speed of "GW10" wavelet streams (complete, and a preview from the
// first 1/32 of the stream), side by side with OpenJPEG decoding a lossless
// JPEG 2000 of the same 16-bit image, made with opj_compress in the set-up,
// on one thread and with its threads on every core the process may run on.
// Both sides decode into memory kept from the call before (ours into the
// caller's buffer, OpenJPEG's own allocations through KeepFreedMemory).

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMemory.h"
#include "bench/BenchPool.h"
#include "imaging/WaveletDecoder.h"
#include "tools/WaveletEncoder.h"

namespace {

// Two decoders are timed on the same synthetic picture. Data builds the picture for a size once,
// encodes it both ways and keeps the streams, so encoding stays outside the timed loops. BM_GW10
// then decodes one stream over and over with a single decoder, while BM_OpenJPEG_Lossless builds a
// codec per iteration and feeds it from memory through three callbacks. An empty j2k stream means
// the set-up failed, which skips the OpenJPEG runs alone. This constant is initialised before
// main, hence before the first decode.
const bool kKeptMemory = KeepFreedMemory();

// A CT-like 12-bit image in 16-bit samples: smooth structures and noise.
std::vector<int32_t> MakeImage(int size) {
    // Seeding with the size gives the same noise for a size on each run, so timings of separate
    // runs compare.
    std::mt19937 rng(static_cast<unsigned>(size));
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<int32_t> image(static_cast<size_t>(size) * size);
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The distance from the centre in half-widths: 1 at the middle of an edge, about 1.41
            // in a corner. Inside 0.9 the values swing between 600 and 1400, inside 0.3 between
            // 1400 and 2200, and outside lies a flat 24.
            const double r = std::hypot(x - c, y - c) / c;
            double v = r < 0.9 ? 1000 + 400 * std::cos(x * 0.02) * std::sin(y * 0.03) : 24;
            if (r < 0.3) v += 800;
            // The background of 24 is only two standard deviations of the noise above zero, so
            // some samples would turn negative without the clamp.
            image[static_cast<size_t>(y) * size + x] = std::clamp(static_cast<int>(v + noise(rng)), 0, 4095);
        }
    }
    return image;
}

struct CTestData {
    std::vector<uint8_t> gw10;
    std::vector<uint8_t> j2k;
};

// Callers keep the returned reference while they decode. That holds because a std::map does not
// move its entries when another size is added. Failed JPEG 2000 set-ups are cached as well, so the
// command is not tried again for that size.
const CTestData& Data(int size) {
    static std::map<int, CTestData> cache;
    auto it = cache.find(size);
    if (it != cache.end()) return it->second;
    CTestData data;
    const auto image = MakeImage(size);
    data.gw10 = wavelet_test::EncodeStream(2, 12, size, size, image);

    // The same image as a 16-bit PGM, compressed losslessly by opj_compress.
    // A folder of this run's own: two runs at once must not share the files.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_bench_j2k_XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so the path may be taken from it
    // only afterwards. On failure the wavelet stream is still cached and its benchmarks can run.
    if (mkdtemp(pattern.data()) == nullptr) return cache.emplace(size, std::move(data)).first->second;
    const std::filesystem::path dir = pattern;
    const auto pgm = dir / "image.pgm", j2k = dir / "image.j2k";
    {
        std::ofstream out(pgm, std::ios::binary);
        // A maximum above 255 makes a binary PGM hold two bytes per sample, high byte first: 1824
        // (0x0720) is written as 07 20. Stating 65535 rather than 4095 declares the full 16 bits.
        out << "P5\n" << size << " " << size << "\n65535\n";
        for (int32_t v : image) {
            const char be[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
            out.write(be, 2);
        }
    }
    const std::string cmd = "opj_compress -i " + pgm.string() + " -o " + j2k.string() + " >/dev/null 2>&1";
    // A missing program also gives a non-zero status through the shell, and j2k then stays empty.
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(j2k, std::ios::binary);
        data.j2k.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(dir);
    return cache.emplace(size, std::move(data)).first->second;
}

void BM_GW10(benchmark::State& state, bool preview) {
    const int size = static_cast<int>(state.range(0));
    const auto& stream = Data(size).gw10;
    // The decoder and the output buffer are made once, outside the loop, so the time covers Decode
    // alone. The decoder reads from the cached stream, which must outlive it.
    WaveletDecoder decoder(stream.data(), stream.size(), static_cast<int>(state.range(1)));
    std::vector<uint8_t> out(decoder.OutputSize());
    // The first 10 bytes count in full and the rest by 1/32: a stream of 320010 bytes is cut to 10
    // + 10000 = 10010.
    const size_t bytes = preview ? 10 + (stream.size() - 10) / 32 : stream.size();
    for (auto _ : state) {
        const int r = decoder.Decode(out.data(), out.size(), bytes);
        // A preview has to report an incomplete image; a complete one would mean that the cut was
        // not what got timed.
        if (r != (preview ? kWaveletIncomplete : kWaveletComplete)) state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
    state.counters["stream_bytes"] = static_cast<double>(bytes);
    state.counters["workers"] = decoder.Workers();
}

void BM_GW10_Complete(benchmark::State& state) { BM_GW10(state, false); }
void BM_GW10_Preview(benchmark::State& state) { BM_GW10(state, true); }
// threads 0: as many as the decoder picks for the image on the cores the
// process may run on (AllThreads at 4096 x 4096), as the program decodes.
BENCHMARK(BM_GW10_Complete)
    ->Args({512, 1})
    ->Args({4096, 1})
    ->Args({512, 0})
    ->Args({4096, 0})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GW10_Preview)
    ->Args({512, 1})
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A read position over bytes owned elsewhere. The callbacks keep pos between 0 and the data's
// size, which the subtraction in ReadMemory relies on.
struct CMemoryStream {
    const std::vector<uint8_t>* data;
    size_t pos;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<CMemoryStream*>(user);
    const size_t left = s->data->size() - s->pos;
    // OpenJPEG takes -1 from a read callback as the end of the stream. A short count is a normal
    // answer: with 10 bytes left, a request for 64 copies 10, and the next call returns -1.
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    n = std::min<size_t>(n, left);
    std::memcpy(buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return n;
}
// Moves relative to the current position, backwards for a negative n, and returns the distance
// really covered. At 90 of 100 bytes, a skip of 64 stops at 100 and returns 10.
OPJ_OFF_T SkipMemory(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<CMemoryStream*>(user);
    const auto target = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(s->pos) + n, 0, static_cast<OPJ_OFF_T>(s->data->size()));
    const OPJ_OFF_T moved = target - static_cast<OPJ_OFF_T>(s->pos);
    s->pos = static_cast<size_t>(target);
    return moved;
}
OPJ_BOOL SeekMemory(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<CMemoryStream*>(user);
    // An absolute position; the very end is allowed, and a refused seek leaves pos unchanged.
    if (n < 0 || static_cast<size_t>(n) > s->data->size()) return OPJ_FALSE;
    s->pos = static_cast<size_t>(n);
    return OPJ_TRUE;
}

void BM_OpenJPEG_Lossless(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const auto& j2k = Data(size).j2k;
    if (j2k.empty()) {
        state.SkipWithError("opj_compress is not available");
        return;
    }
    for (auto _ : state) {
        CMemoryStream memory{&j2k, 0};
        opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        // No free function is passed, because the memory object lives on this stack frame.
        opj_stream_set_user_data(stream, &memory, nullptr);
        // The callbacks cannot tell OpenJPEG the total length, so it is set here for its check of
        // the bytes left.
        opj_stream_set_user_data_length(stream, j2k.size());
        opj_stream_set_read_function(stream, ReadMemory);
        opj_stream_set_skip_function(stream, SkipMemory);
        opj_stream_set_seek_function(stream, SeekMemory);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        opj_setup_decoder(codec, &params);
        // The thread count has to be set after the decoder's set-up and before the header is read.
        if (threads > 1 && !opj_codec_set_threads(codec, threads)) state.SkipWithError("OpenJPEG has no threads");
        opj_image_t* image = nullptr;
        // The steps depend on each other in this order, and the first failure stops the chain. A
        // failure does not leave the loop body, so the three destroy calls below still run; image
        // may be null there, which opj_image_destroy accepts.
        const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                        opj_end_decompress(codec, stream);
        if (!ok) state.SkipWithError("OpenJPEG failed");
        else benchmark::DoNotOptimize(image->comps[0].data);
        opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
    state.counters["stream_bytes"] = static_cast<double>(j2k.size());
    state.counters["kept_memory"] = kKeptMemory;
}
BENCHMARK(BM_OpenJPEG_Lossless)
    ->Args({512, 1})
    ->Args({4096, 1})
    ->Args({4096, 4})
    ->Args({512, AllThreads()})
    ->Args({4096, AllThreads()})
    ->ArgNames({"size", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
