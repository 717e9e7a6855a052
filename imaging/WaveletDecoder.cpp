#include "imaging/WaveletDecoder.h"

#include <cstring>

#include "imaging/WaveletPlanes.h"

namespace {
constexpr size_t kHeaderSize = 10;

template <typename T>
int DecodePlanes(PlaneDecoder<T>& decoder, const SWaveletHeader& h, int planeCount, const uint8_t* payload,
                 size_t words, uint8_t* dest, const std::atomic<uint32_t>& cancelled) {
    PlaneSet<T> planes;
    planes.Allocate(planeCount, h.width, h.height);
    BitReader reader(payload, words);
    const int r = decoder.DecodeCoefficients(planes, reader);
    if (r != 0 && r != 1) return r == kWaveletEndOfData ? kWaveletNoData : kWaveletInvalid;
    decoder.InverseTransform(planes);
    if (cancelled.load()) return r;
    const int64_t limit = r == 1 ? (int64_t{1} << h.bitDepth) : 0;
    if (planeCount == 3) planes.InverseColourTransform();
    if (sizeof(T) == 2) planes.Write8(dest, limit);
    else planes.Write16(dest, limit);
    return r;
}
}  // namespace

bool IsWaveletStream(const uint8_t* stream, size_t size) {
    return stream && size >= kHeaderSize && std::memcmp(stream, "GW10", 4) == 0;
}

WaveletDecoder::WaveletDecoder(const uint8_t* stream, size_t size)
    : m_stream(stream),
      m_size(size),
      m_decoder16(std::make_unique<PlaneDecoder<int16_t>>(m_filter16)),
      m_decoder32(std::make_unique<PlaneDecoder<int32_t>>(m_filter32)) {
    if (!IsWaveletStream(stream, size)) return;
    m_header.mode = stream[4];
    m_header.bitDepth = stream[5];
    m_header.width = static_cast<uint16_t>(stream[6] | stream[7] << 8);
    m_header.height = static_cast<uint16_t>(stream[8] | stream[9] << 8);
    // Everything that sizes memory or shifts is checked once, here.
    const uint64_t pixels = uint64_t{m_header.width} * m_header.height;
    const uint64_t coefficientBytes = pixels * (m_header.mode == 2 ? 4u : 2u) * (m_header.mode == 3 ? 3u : 1u);
    m_valid = m_header.mode >= 1 && m_header.mode <= 3 && m_header.width > 0 && m_header.height > 0 &&
              m_header.bitDepth >= 1 && m_header.bitDepth <= 16 &&
              coefficientBytes <= kMaxCoefficientBytes;
}

WaveletDecoder::~WaveletDecoder() = default;

size_t WaveletDecoder::OutputSize() const {
    if (!m_valid) return 0;
    return static_cast<size_t>(m_header.mode) * m_header.width * m_header.height;
}

int WaveletDecoder::Decode(uint8_t* dest, size_t destSize, size_t size) {
    if (!m_valid || !dest || destSize < OutputSize() || size < kHeaderSize) return kWaveletInvalid;
    if (size > m_size) size = m_size;
    const uint8_t* payload = m_stream + kHeaderSize;
    const size_t words = (size - kHeaderSize) / 4;
    switch (m_header.mode) {
        case 1: return DecodePlanes(*m_decoder16, m_header, 1, payload, words, dest, m_cancelled);
        case 2: return DecodePlanes(*m_decoder32, m_header, 1, payload, words, dest, m_cancelled);
        case 3: return DecodePlanes(*m_decoder16, m_header, 3, payload, words, dest, m_cancelled);
        default: return kWaveletIncomplete;
    }
}

void WaveletDecoder::Cancel() {
    m_cancelled = 1;
    m_decoder16->stop = 1;
    m_decoder16->cancelled = 1;
    m_decoder32->stop = 1;
    m_decoder32->cancelled = 1;
}
