#pragma once
// Parser of the thumbnail section at the start of a study stream: "T" or
// "t", a 16-bit count, then records (32-bit name length, name, 32-bit data
// length, data) up to a record whose name length is 0. Each record's name,
// text and "GW10" header are checked before anything is reserved for it.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "server/StringPiece.h"
#include "server/StudyStreamSink.h"

class CThumbnailSection {
public:
    static constexpr uint32_t kMaxNameLength = 4096;
    // Thumbnails are 128 x 128; this leaves room for larger ones without
    // letting a header ask for gigabytes.
    static constexpr uint64_t kMaxPixelBytes = 3ull * 1024 * 1024;

    explicit CThumbnailSection(IStudyStreamSink& sink) : m_sink(sink) {}

    // Consumes what belongs to the section; `used` tells how many bytes.
    // False refuses the stream.
    bool Parse(const uint8_t* bytes, size_t count, size_t& used);
    bool IsEnded() const { return m_state == kEnded; }

    // Splits a record name into object and frame and makes its cache key;
    // false for a name without the thumbnail shape.
    static bool MakeKey(std::string_view name, const std::string& extension, SThumbnailRecord& record);

private:
    enum : int { kHeader, kNameLength, kName, kDataLength, kData, kEnded };

    bool CollectLength(const uint8_t*& bytes, const uint8_t* end);
    bool HandleRecord(CStringPiece& data);
    CStringPiece* TakePiece();

    IStudyStreamSink& m_sink;
    uint8_t m_header[3] = {};
    uint32_t m_headerBytes = 0;
    int m_state = kHeader;
    uint32_t m_lengthBytes = 0;
    uint32_t m_length = 0;
    CStringPiece m_name;
    std::list<std::shared_ptr<CStringPiece>> m_pieces;
    CStringPiece* m_data = nullptr;
    bool m_refused = false;
};
