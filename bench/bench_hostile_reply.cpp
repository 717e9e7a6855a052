// Hostile study replies of about 3 MB on the wire, read by the study stream
// reader with a sink that keeps the decoded stream as the study pump does
// (every byte the piece parser sees is recorded for the cache): a zlib form
// whose one piece declares 0x7FFFFFF0 bytes and then 3 GiB of zeros; a zlib
// form of one good piece followed by 3 GiB of zeros (zero-length records);
// and the plain form of a good piece followed by 3 MB of zeros; beside them
// (form 3, the floor) an honest plain reply of 48 pieces of 64 KiB, which is
// read whole and shows what keeping 3 MB costs. The goal:
// each ends in under a second with under 100 MB more resident memory
// (counter "peak_mb", the growth of the process's peak resident set during
// one read).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "server/StringPiece.h"
#include "server/StudyStreamReader.h"

namespace {

class CKeepingSink : public IStudyStreamSink {
public:
    bool IsStopped() const override { return false; }
    bool IsBackground() const override { return false; }
    void RecordData(const uint8_t* bytes, size_t count) override { recorded.insert(recorded.end(), bytes, bytes + count); }
    bool OnPiece(const std::string&, CStringPiece& data, char) override {
        ++pieces;
        data.Release();
        return true;
    }
    void OnOnePartStudy() override {}
    std::string ThumbnailExtension() const override { return "gw"; }
    void OnThumbnailCount(uint16_t) override {}
    void OnEmptyThumbnail() override {}
    bool OnThumbnail(const SThumbnailRecord&, CStringPiece& data) override {
        data.Release();
        return true;
    }
    void OnThumbnailSectionEnd() override {}
    void ReportError(const std::string&, const std::string&) override { ++lines; }
    void OnDamagedStream(const std::string&) override { ++lines; }

    std::vector<uint8_t> recorded;
    size_t pieces = 0, lines = 0;
};

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> Record(char kind, const std::string& name, uint32_t length, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out{uint8_t(kind)};
    Put32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// "D", two bytes and a zlib stream of `head` followed by `zeros` zero bytes.
std::vector<uint8_t> ZlibReply(const std::vector<uint8_t>& head, uint64_t zeros) {
    std::vector<uint8_t> out{'D', 0, 0};
    z_stream zs{};
    deflateInit(&zs, 9);
    std::vector<uint8_t> block(1 << 20, 0), buffer(1 << 16);
    auto pump = [&](const uint8_t* bytes, size_t count, int flush) {
        zs.next_in = const_cast<Bytef*>(bytes);
        zs.avail_in = uInt(count);
        do {
            zs.next_out = buffer.data();
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (uint64_t left = zeros; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, block.size()));
        pump(block.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

const std::vector<uint8_t>& Reply(int which) {
    static const std::vector<uint8_t> good = Record('F', "1.2.3.4.1", 4096, std::vector<uint8_t>(4096, 7));
    static const std::vector<uint8_t> replies[4] = {
        ZlibReply(Record('F', "1.2.3.4.2", 0x7FFFFFF0u, {}), uint64_t(3) << 30),
        ZlibReply(good, uint64_t(3) << 30),
        [] {
            std::vector<uint8_t> plain = good;
            plain.resize(plain.size() + (3u << 20), 0);
            return plain;
        }(),
        [] {
            std::vector<uint8_t> plain;
            for (int i = 0; i < 48; ++i) {
                const std::vector<uint8_t> piece =
                    Record('F', "1.2.3.5." + std::to_string(i), 65536, std::vector<uint8_t>(65536, uint8_t(i)));
                plain.insert(plain.end(), piece.begin(), piece.end());
            }
            return plain;
        }(),
    };
    return replies[which];
}

// The process's resident set now and at its peak, in KiB.
uint64_t StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(field), field) == 0) return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_HostileStudyReply(benchmark::State& state) {
    const std::vector<uint8_t>& reply = Reply(int(state.range(0)));
    uint64_t peakGrowth = 0;
    size_t lines = 0;
    for (auto _ : state) {
        ResetPeak();
        const uint64_t before = StatusKiB("VmRSS:");
        CKeepingSink sink;
        bool accepted = true;
        {
            CStudyStreamReader reader(sink);
            for (size_t at = 0; at < reply.size() && accepted; at += 65536)
                accepted = reader.Write(reply.data() + at, std::min<size_t>(65536, reply.size() - at));
            reader.End();
        }
        const uint64_t peak = StatusKiB("VmHWM:");
        peakGrowth = std::max(peakGrowth, peak > before ? peak - before : 0);
        lines = sink.lines;
        const bool honest = state.range(0) == 3;
        if (accepted != honest)
            state.SkipWithError(honest ? "the honest reply was refused" : "the hostile reply was taken as a study stream");
        benchmark::DoNotOptimize(sink.recorded.data());
    }
    state.counters["wire_mb"] = double(reply.size()) / (1 << 20);
    state.counters["peak_mb"] = double(peakGrowth) / 1024;
    state.counters["log_lines"] = double(lines);
}
BENCHMARK(BM_HostileStudyReply)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgNames({"form"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
