// Compressed object sections come from the network: any LZS or zlib stream
// must decode without a crash or unbounded memory, hand its output on in
// bounded runs, and decode the same whatever the chunking.
// Input: byte 0 picks the stage (even: LZS, odd: zlib) and byte 1 the chunk
// size; the rest is the stream.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "server/DecompLBS.h"
#include "server/InflateTarget.h"

namespace {

constexpr size_t kOutputLimit = 8u << 20;

class CBoundedTarget : public CByteTarget {
public:
    bool Write(const uint8_t* bytes, size_t count) override {
        largest = std::max(largest, count);
        if (out.size() + count > kOutputLimit) return false;   // a bomb is refused, not kept
        out.insert(out.end(), bytes, bytes + count);
        return true;
    }
    std::vector<uint8_t> out;
    size_t largest = 0;
};

struct SRun {
    bool writes = true;
    bool end = true;
    std::vector<uint8_t> out;
    size_t largest = 0;
};

SRun Run(bool zlib, const uint8_t* data, size_t size, size_t chunk) {
    CBoundedTarget target;
    CDecompLBS lzs(&target);
    CInflateTarget inflate(&target);
    CByteTarget& stage = zlib ? static_cast<CByteTarget&>(inflate) : lzs;
    SRun run;
    if (!stage.Begin()) abort();
    for (size_t at = 0; at < size && run.writes; at += chunk) {
        run.writes = stage.Write(data + at, std::min(chunk, size - at));
    }
    run.end = stage.End();
    run.out = std::move(target.out);
    run.largest = target.largest;
    if (run.largest > (zlib ? CInflateTarget::kBlockSize : 65535u)) abort();
    return run;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool zlib = data[0] & 1;
    const size_t chunk = data[1] + 1u;
    data += 2;
    size -= 2;
    const SRun whole = Run(zlib, data, size, size ? size : 1);
    const SRun pieces = Run(zlib, data, size, chunk);
    // Streams that decode completely decode the same in any chunking.
    if (whole.writes && whole.end) {
        if (!pieces.writes || !pieces.end || pieces.out != whole.out) abort();
    }
    return 0;
}
