/*
 * Reads a thumbnail section from chunks of any size and passes its records to the sink. Parse is a
 * state machine whose state, partial length, name and data piece live in members, so a record may
 * be split at any byte between two calls. A completed data piece goes to HandleRecord, which has
 * MakeKey split the name, checks the image header and calls OnThumbnail. A refusal lasts: once it
 * is set, Parse takes no more bytes.
 */
#include "server/ThumbnailSection.h"

#include <cstring>
#include <new>

namespace {
constexpr size_t kWaveletHeaderSize = 10;
}

// The last underscore divides the stem, so an object may itself contain underscores: with
// extension "x", "a_b_3.128x128t.x" gives object "a_b" and frame "3". An empty object or frame is
// refused, and the record stays untouched on false.
bool CThumbnailSection::MakeKey(std::string_view name, const std::string& extension,
                                SThumbnailRecord& record) {
    const std::string suffix = ".128x128t." + extension;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    const size_t split = stem.rfind('_');
    if (split == std::string_view::npos || split == 0 || split + 1 == stem.size()) return false;
    record.object = std::string(stem.substr(0, split));
    record.frame = std::string(stem.substr(split + 1));
    record.cacheKey = "decomp:\\" + record.object + "?ext=thn_s&frame=" + record.frame;
    return true;
}

bool CThumbnailSection::CollectLength(const uint8_t*& bytes, const uint8_t* end) {
    return CollectLength32(bytes, end, m_length, m_lengthBytes);
}

CStringPiece* CThumbnailSection::TakePiece() { return TakeFreePiece(m_pieces); }

bool CThumbnailSection::HandleRecord(CStringPiece& data) {
    SThumbnailRecord record;
    if (!MakeKey(m_name.Text(), m_sink.ThumbnailExtension(), record)) return false;
    // int16 text length and the text, read past.
    if (data.Size() < 2) return false;
    // Little-endian: bytes 05 00 give 5, so the image starts at offset 7. A length with the top
    // bit set turns negative and is refused.
    const int16_t textLength = static_cast<int16_t>(data.Data()[0] | data.Data()[1] << 8);
    if (textLength < 0 || data.Size() - 2 < static_cast<size_t>(textLength)) return false;
    record.imageOffset = 2 + static_cast<size_t>(textLength);
    record.imageSize = data.Size() - record.imageOffset;
    const uint8_t* image = data.Data() + record.imageOffset;
    bool valid = IsWaveletStream(image, record.imageSize);
    if (valid) {
        // The decoder's own header check; then the thumbnail's bound, in 64 bits.
        WaveletDecoder header(image, kWaveletHeaderSize);
        record.header = header.Header();
        // Mode 3 at 1024 x 1024 gives 3145728, exactly the limit, and still passes.
        record.pixelBytes = uint64_t{record.header.mode} * record.header.width * record.header.height;
        valid = header.IsValid() && record.pixelBytes <= kMaxPixelBytes;
    }
    if (!valid) {
        m_sink.ReportError("Decompression error", "Invalid wavelet header");
        return false;
    }
    record.headerOnly = record.imageSize == kWaveletHeaderSize;
    return m_sink.OnThumbnail(record, data);
}

bool CThumbnailSection::Parse(const uint8_t* bytes, size_t count, size_t& used) {
    used = 0;
    if (m_refused) return false;
    if (m_sink.IsStopped()) return false;
    const uint8_t* const begin = bytes;
    const uint8_t* const end = bytes + count;
    auto refuse = [&] {
        m_refused = true;
        used = static_cast<size_t>(bytes - begin);
        return false;
    };
    while (m_state != kEnded) {
        // Completion is tested before the check for more input, so a record whose last byte ends
        // the chunk is handled in this call and not at the next.
        if (m_state == kName && m_name.IsComplete()) {
            m_length = 0;
            m_state = kDataLength;
            continue;
        }
        if (m_state == kData && m_data->IsComplete()) {
            CStringPiece* piece = m_data;
            m_data = nullptr;
            m_state = kNameLength;
            m_length = 0;
            // Parse releases the piece only on a refusal; after a success it has let go of the
            // piece, which OnThumbnail was given.
            if (!HandleRecord(*piece)) {
                piece->Release();
                return refuse();
            }
            continue;
        }
        if (bytes == end) break;
        switch (m_state) {
        case kHeader:
            m_header[m_headerBytes++] = *bytes++;
            if (m_headerBytes == 1 && m_header[0] != 'T' && m_header[0] != 't') return refuse();
            if (m_headerBytes == 3) {
                // The count is only reported; the section ends at a zero name length, whatever the
                // count said.
                m_sink.OnThumbnailCount(static_cast<uint16_t>(m_header[1] | m_header[2] << 8));
                m_length = 0;
                m_state = kNameLength;
            }
            break;
        case kNameLength:
            if (!CollectLength(bytes, end)) break;
            if (m_length == 0) {
                m_state = kEnded;
                m_sink.OnThumbnailSectionEnd();
                break;
            }
            if (m_length > kMaxNameLength || !m_name.Reset(m_length)) return refuse();
            m_state = kName;
            break;
        case kName: {
            const size_t taken = m_name.Fill(bytes, static_cast<size_t>(end - bytes));
            // A Fill that takes nothing leaves bytes where it is, and without this exit the loop
            // would never end.
            if (taken == 0) return refuse();
            bytes += taken;
            break;
        }
        case kDataLength:
            if (!CollectLength(bytes, end)) break;
            if (m_length == 0) {
                m_sink.OnEmptyThumbnail();
                m_length = 0;
                m_state = kNameLength;
                break;
            }
            m_data = TakePiece();
            if (!m_data) return refuse();
            if (!m_data->Reset(m_length)) {
                m_data->Release();
                m_data = nullptr;
                return refuse();
            }
            m_state = kData;
            break;
        case kData: {
            const size_t taken = m_data->Fill(bytes, static_cast<size_t>(end - bytes));
            if (taken == 0) return refuse();
            bytes += taken;
            break;
        }
        }
    }
    // Can be less than count once the section has ended; the remaining bytes are the caller's.
    used = static_cast<size_t>(bytes - begin);
    return true;
}
