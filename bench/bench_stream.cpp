// Decompression of a study reply's object section through the LZS and zlib
// stages, beside zlib's own inflate of the same data in one call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "server/DecompLBS.h"
#include "server/InflateTarget.h"
#include "tools/LzsEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sample study's objects as plain piece records.
const Bytes& ObjectSection() {
    // The sample directory is read once, on the first call. Its iteration order is unspecified,
    // but all benchmarks of a run share the one result.
    static const Bytes section = [] {
        Bytes out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(QV_BUILT_SAMPLES)) {
            if (!entry.is_regular_file() || entry.path().filename() == "DICOMDIR" ||
                entry.path().filename().string().front() == '.') {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes data{std::istreambuf_iterator<char>(in), {}};
            const std::string name = entry.path().filename().string();
            // A record is the letter F, the name length, the name, the data length and the data. A
            // 3-letter name with 10 bytes of data takes 1 + 4 + 3 + 4 + 10 = 22 bytes.
            out.push_back('F');
            Put32(out, static_cast<uint32_t>(name.size()));
            out.insert(out.end(), name.begin(), name.end());
            Put32(out, static_cast<uint32_t>(data.size()));
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }();
    return section;
}

// End of the decoding chain: it drops the bytes and keeps their number, so the stages are timed
// without the cost of storing output, yet their output length can still be checked.
class CCountingTarget : public CByteTarget {
public:
    bool Write(const uint8_t* bytes, size_t count) override {
        total += count;
        benchmark::DoNotOptimize(bytes);
        return true;
    }
    size_t total = 0;
};

// Network-sized chunks.
constexpr size_t kChunk = 16384;

void BM_LzsStage(benchmark::State& state) {
    const Bytes& plain = ObjectSection();
    // Encoding happens before the loop, so only decoding is timed.
    const Bytes stream = EncodeLzs(plain.data(), plain.size(), 65535);
    for (auto _ : state) {
        CCountingTarget out;
        CDecompLBS lzs(&out);
        lzs.Begin();
        // The decoder has to carry its state across calls, since a cut can fall anywhere in the
        // stream. A stream of 40,000 bytes arrives as 16384, 16384 and 7232.
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            lzs.Write(stream.data() + at, std::min(kChunk, stream.size() - at));
        }
        // End() has to succeed and the byte count has to match, so output that is cut short fails
        // the benchmark.
        if (!lzs.End() || out.total != plain.size()) state.SkipWithError("decode failed");
    }
    // The rate counts decompressed bytes, as in the two zlib benchmarks, which makes the three
    // figures comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_LzsStage)->Unit(benchmark::kMillisecond);

Bytes Compressed(const Bytes& plain) {
    // size goes into compress2 as the room available, here the worst case, and comes back as the
    // length written, to which the buffer is then cut.
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    compress2(out.data(), &size, plain.data(), plain.size(), 6);
    out.resize(size);
    return out;
}

void BM_ZlibStage(benchmark::State& state) {
    const Bytes& plain = ObjectSection();
    // The stage is fed three bytes ahead of the zlib data, while the one-call benchmark below gets
    // the zlib data alone.
    Bytes stream = {'D', 0, 0};
    const Bytes z = Compressed(plain);
    stream.insert(stream.end(), z.begin(), z.end());
    for (auto _ : state) {
        CCountingTarget out;
        CInflateTarget inflate(&out);
        inflate.Begin();
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            inflate.Write(stream.data() + at, std::min(kChunk, stream.size() - at));
        }
        if (!inflate.End() || out.total != plain.size()) state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_ZlibStage)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressInOneCall(benchmark::State& state) {
    const Bytes& plain = ObjectSection();
    const Bytes z = Compressed(plain);
    // The output buffer is allocated once at the known full size, so no pass pays for allocating
    // it.
    Bytes out(plain.size());
    for (auto _ : state) {
        // uncompress overwrites size with the length it produced, so the capacity must be set
        // again before each call.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, z.data(), z.size()) != Z_OK || size != plain.size()) {
            state.SkipWithError("uncompress failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_ZlibUncompressInOneCall)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
