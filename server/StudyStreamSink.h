#pragma once
// What the study stream readers hand on: the owner of a study download (the
// study pump) implements it. Pieces stay owned by the readers; the receiver
// calls CStringPiece::Release() when it no longer needs one (from any thread).

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/WaveletDecoder.h"

class CStringPiece;

struct SThumbnailRecord {
    std::string object;     // object part of the record's name
    std::string frame;      // frame part
    std::string cacheKey;   // "decomp:\" + object + "?ext=thn_s&frame=" + frame
    size_t imageOffset = 0;   // where the "GW10" stream starts in the data piece
    size_t imageSize = 0;
    bool headerOnly = false;  // exactly the 10-byte header, no pixel data
    SWaveletHeader header;
    uint64_t pixelBytes = 0;  // samples x width x height, checked against the bound
};

class IStudyStreamSink {
public:
    virtual ~IStudyStreamSink() = default;

    // Once done or failed, the readers stop handing anything on.
    virtual bool IsStopped() const = 0;
    virtual bool IsBackground() const = 0;
    // Every chunk of the object section as it reaches the piece parser (the
    // pump keeps the decoded stream in its cache object).
    virtual void RecordData(const uint8_t* bytes, size_t count) = 0;
    // A complete piece; false refuses the stream.
    virtual bool OnPiece(const std::string& name, CStringPiece& data, char kind) = 0;

    // The reply opened with the old-style thumbnail section: a one-part study.
    virtual void OnOnePartStudy() = 0;
    // Extension in the thumbnail names (".128x128t.<ext>").
    virtual std::string ThumbnailExtension() const = 0;
    virtual void OnThumbnailCount(uint16_t count) = 0;
    // A record without data: counts as received.
    virtual void OnEmptyThumbnail() = 0;
    // A checked thumbnail; false refuses the stream.
    virtual bool OnThumbnail(const SThumbnailRecord& record, CStringPiece& data) = 0;
    virtual void OnThumbnailSectionEnd() = 0;

    virtual void ReportError(const std::string& title, const std::string& text) = 0;

    // The largest object a piece may declare: the largest the cache accepts.
    virtual uint64_t LargestObject() const { return kDefaultLargestObject; }
    // The stream is refused as damaged, for this reason (once per stream).
    virtual void OnDamagedStream(const std::string& reason) { (void)reason; }

    static constexpr uint64_t kDefaultLargestObject = uint64_t(512) << 20;
};
