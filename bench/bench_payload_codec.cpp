// The session's payload coder on what it codes: the image-details record of
// a 1,000-image document (32 KB), a study-order record and a grid layout
// text, beside zlib (levels 1 and 6) and LZ4 on the same bytes in the same
// run. Each coder's output size is reported (counter "coded"), and every
// decode is checked against the input once before it is timed.

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "collaboration/PayloadCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// 1,000 images of four series, 32 bytes each: image id, series, instance,
// window centre and width, pixel spacing in micrometres, a flag word and the
// stack position, as a document of that size describes them.
Bytes ImageDetails() {
    Bytes out;
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t series = i / 250;
        Put32(out, 100000 + i);
        Put32(out, series + 1);
        Put32(out, i % 250 + 1);
        Put32(out, series == 3 ? 300 : 40);
        Put32(out, series == 3 ? 1500 : 400);
        Put32(out, 703 + series);
        Put32(out, (i % 7 == 0) ? 0x11 : 0x01);
        Put32(out, uint32_t(int32_t(i % 250) * 5 - 600));
    }
    return out;
}

// The study list's order as the study outlet's record writes it: per study
// its UID, then per series group its image id and figure block.
Bytes StudyOrder() {
    std::string text;
    char line[160];
    for (int study = 0; study < 3; ++study) {
        std::snprintf(line, sizeof line, "1.2.826.0.1.3680043.8.1055.1.20261231.%d ", 9000 + study);
        text += std::to_string(std::strlen(line)) + " " + line;
        for (int group = 0; group < 12; ++group) {
            std::snprintf(line, sizeof line, "%d %d psgroup 1 %d 0 0 512 512 ", 100000 + study * 1000 + group * 40,
                          group, group % 4);
            text += std::to_string(std::strlen(line)) + " " + line;
        }
    }
    return Bytes(text.begin(), text.end());
}

// A two-page grid of 2 x 3 cells, each with its series and view settings.
Bytes LayoutText() {
    std::string text;
    char cell[200];
    for (int page = 0; page < 2; ++page) {
        text += "page " + std::to_string(page) + " rows 2 columns 3\n";
        for (int c = 0; c < 6; ++c) {
            std::snprintf(cell, sizeof cell,
                          "cell %d %d series %d image 0 zoom 1.000000 pan 0 0 window 40 400 invert n sync y\n", page,
                          c, 1 + (page * 6 + c) % 4);
            text += cell;
        }
    }
    return Bytes(text.begin(), text.end());
}

const Bytes& Input(int which) {
    static const Bytes details = ImageDetails(), order = StudyOrder(), layout = LayoutText();
    return which == 0 ? details : which == 1 ? order : layout;
}

const char* InputName(int which) { return which == 0 ? "details" : which == 1 ? "order" : "layout"; }

void Label(benchmark::State& state, const Bytes& input, size_t coded) {
    state.SetLabel(InputName(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["input"] = double(input.size());
    state.counters["coded"] = double(coded);
}

void BM_OursCompress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    CCollabByteBuffer out;
    for (auto _ : state) {
        CompressPayload(in.data(), uint32_t(in.size()), out);
        benchmark::DoNotOptimize(out.Data());
    }
    Label(state, in, out.Length());
}

void BM_OursDecompress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    CCollabByteBuffer coded, out;
    CompressPayload(in.data(), uint32_t(in.size()), coded);
    if (!DecompressPayload(coded.Data(), coded.Length(), out) || out.Length() != in.size() ||
        std::memcmp(out.Data(), in.data(), in.size()) != 0) {
        state.SkipWithError("the decode differs from the input");
        return;
    }
    for (auto _ : state) {
        DecompressPayload(coded.Data(), coded.Length(), out);
        benchmark::DoNotOptimize(out.Data());
    }
    Label(state, in, coded.Length());
}

void ZlibCompress(benchmark::State& state, int level) {
    const Bytes& in = Input(int(state.range(0)));
    Bytes out(compressBound(uLong(in.size())));
    uLongf n = 0;
    for (auto _ : state) {
        n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    Label(state, in, n);
}
void BM_Zlib1Compress(benchmark::State& state) { ZlibCompress(state, 1); }
void BM_Zlib6Compress(benchmark::State& state) { ZlibCompress(state, 6); }

void BM_Zlib6Decompress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    Bytes coded(compressBound(uLong(in.size())));
    uLongf n = uLongf(coded.size());
    compress2(coded.data(), &n, in.data(), uLong(in.size()), 6);
    Bytes out(in.size());
    for (auto _ : state) {
        uLongf m = uLongf(out.size());
        uncompress(out.data(), &m, coded.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("zlib's decode differs from the input");
    Label(state, in, n);
}

void BM_Lz4Compress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    std::vector<char> out(size_t(LZ4_compressBound(int(in.size()))));
    int n = 0;
    for (auto _ : state) {
        n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), out.data(), int(in.size()), int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    Label(state, in, size_t(n));
}

void BM_Lz4Decompress(benchmark::State& state) {
    const Bytes& in = Input(int(state.range(0)));
    std::vector<char> coded(size_t(LZ4_compressBound(int(in.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), coded.data(), int(in.size()),
                                       int(coded.size()));
    Bytes out(in.size());
    for (auto _ : state) {
        LZ4_decompress_safe(coded.data(), reinterpret_cast<char*>(out.data()), n, int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("LZ4's decode differs from the input");
    Label(state, in, size_t(n));
}

BENCHMARK(BM_OursCompress)->DenseRange(0, 2);
BENCHMARK(BM_Zlib1Compress)->DenseRange(0, 2);
BENCHMARK(BM_Zlib6Compress)->DenseRange(0, 2);
BENCHMARK(BM_Lz4Compress)->DenseRange(0, 2);
BENCHMARK(BM_OursDecompress)->DenseRange(0, 2);
BENCHMARK(BM_Zlib6Decompress)->DenseRange(0, 2);
BENCHMARK(BM_Lz4Decompress)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
