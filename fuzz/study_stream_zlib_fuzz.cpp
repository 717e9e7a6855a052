// The zlib form of a study reply ("D", two bytes, a zlib stream of piece
// records) is where a few kilobytes can claim gigabytes: whatever it inflates
// to, the reader must hold no piece above the largest object, refuse a
// damaged stream with one reason, and say no more than that. Memory is bounded
// by the run (-rss_limit_mb, scripts/fuzz.sh), the log by the counting sink.
// Input: byte 0 picks the chunk size; bit 0 of byte 1 says whether the rest is
// the zlib stream itself (as an archive might send it) or the records that
// the target deflates first (so that the search works on what the parser
// sees).

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/StringPiece.h"
#include "server/StudyStreamReader.h"

namespace {

constexpr uint64_t kLargest = uint64_t(16) << 20;

// Counts every line a stream would put into the log.
class CCountingSink : public IStudyStreamSink {
public:
    bool IsStopped() const override { return false; }
    bool IsBackground() const override { return false; }
    void RecordData(const uint8_t*, size_t count) override { recorded += count; }
    bool OnPiece(const std::string&, CStringPiece& data, char) override {
        if (data.Size() > kLargest) abort();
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
    uint64_t LargestObject() const override { return kLargest; }
    void OnDamagedStream(const std::string& reason) override {
        ++lines;
        ++damages;
        if (reason.size() > 300) abort();
    }

    size_t pieces = 0, lines = 0, damages = 0;
    uint64_t recorded = 0;
};

std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
    uLongf length = compressBound(uLong(size));
    std::vector<uint8_t> out(length);
    if (compress2(out.data(), &length, data, uLong(size), 6) != Z_OK) return {};
    out.resize(length);
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t chunk = size_t(data[0]) * 16 + 1;
    const bool raw = data[1] & 1;
    data += 2;
    size -= 2;
    std::vector<uint8_t> stream = {'D', 0, 0};
    if (raw) {
        stream.insert(stream.end(), data, data + size);
    } else {
        const std::vector<uint8_t> packed = Deflate(data, size);
        stream.insert(stream.end(), packed.begin(), packed.end());
    }
    CCountingSink sink;
    {
        CStudyStreamReader reader(sink);
        bool accepted = true;
        for (size_t at = 0; at < stream.size() && accepted; at += chunk)
            accepted = reader.Write(stream.data() + at, std::min(chunk, stream.size() - at));
        reader.End();
        if (accepted && sink.damages != 0) abort();
    }
    // One reason at most, however much the stream inflated to; a piece needs
    // at least its nine bytes of kind and lengths.
    if (sink.damages > 1 || sink.lines > 1) abort();
    if (sink.pieces > sink.recorded / 9 + 1) abort();
    return 0;
}
