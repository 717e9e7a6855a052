// Study replies come from the network: any stream (thumbnail section, plain,
// LZS or zlib pieces) must be taken apart without a crash or an unbounded
// reservation, and give the same pieces and thumbnails whatever the chunking.
// Input: byte 0 picks the chunk size; the rest is the stream.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/StudyStreamReader.h"

namespace {

class CSummarySink : public IStudyStreamSink {
public:
    bool IsStopped() const override { return false; }
    bool IsBackground() const override { return false; }
    void RecordData(const uint8_t*, size_t count) override { recorded += count; }
    bool OnPiece(const std::string& name, CStringPiece& data, char kind) override {
        log.push_back(kind);
        log += name;
        log += std::to_string(data.Size()) + ";";
        data.Release();
        return true;
    }
    void OnOnePartStudy() override { log += "1P;"; }
    std::string ThumbnailExtension() const override { return "jpg"; }
    void OnThumbnailCount(uint16_t count) override { log += "N" + std::to_string(count) + ";"; }
    void OnEmptyThumbnail() override { log += "E;"; }
    bool OnThumbnail(const SThumbnailRecord& r, CStringPiece& data) override {
        if (r.imageOffset + r.imageSize != data.Size() || r.pixelBytes > CThumbnailSection::kMaxPixelBytes) abort();
        log += r.cacheKey + std::to_string(r.imageSize) + ";";
        data.Release();
        return true;
    }
    void OnThumbnailSectionEnd() override { log += "END;"; }
    void ReportError(const std::string& title, const std::string& text) override { log += title + text; }

    std::string log;
    size_t recorded = 0;
};

struct SRun {
    bool writes = true;
    bool end = false;
    std::string log;
    size_t recorded = 0;
};

SRun Run(const uint8_t* data, size_t size, size_t chunk) {
    CSummarySink sink;
    SRun run;
    {
        CStudyStreamReader reader(sink);
        for (size_t at = 0; at < size && run.writes; at += chunk) {
            run.writes = reader.Write(data + at, std::min(chunk, size - at));
        }
        run.end = reader.End();
    }
    run.log = std::move(sink.log);
    run.recorded = sink.recorded;
    return run;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = data[0] % 64 + 1u;
    ++data;
    --size;
    const SRun whole = Run(data, size, size ? size : 1);
    const SRun pieces = Run(data, size, chunk);
    if (whole.writes && whole.end) {
        if (!pieces.writes || !pieces.end || pieces.log != whole.log || pieces.recorded != whole.recorded) abort();
    }
    return 0;
}
