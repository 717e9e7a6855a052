#pragma once
// Decoder of the archive's "GW10" wavelet image streams. A stream is a 10-byte
// header ("GW10", mode, bit depth, width, height) and a payload of 32-bit
// words holding embedded bit planes: any prefix decodes to an approximation,
// the whole stream decodes losslessly.
//
// mode 1: 8-bit grey (16-bit coefficients), 1 byte per pixel
// mode 2: 16-bit grey (32-bit coefficients), 2 bytes per pixel, little-endian
// mode 3: 8-bit colour (three 16-bit planes), 3 bytes per pixel

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/WaveletFilter.h"

template <typename T>
class PlaneDecoder;

struct SWaveletHeader {
    uint8_t mode = 0;
    uint8_t bitDepth = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

bool IsWaveletStream(const uint8_t* stream, size_t size);

enum EWaveletResult : int {
    kWaveletInvalid = -1,     // bad magic or header, destination too small, field top too large
    kWaveletComplete = 0,     // every bit plane was read: the image is exact
    kWaveletIncomplete = 1,   // the payload ran out or decoding was stopped
    kWaveletNoData = 3,       // the payload holds not even one whole word
};

class WaveletDecoder {
public:
    // Largest coefficient storage one decode may allocate.
    static constexpr uint64_t kMaxCoefficientBytes = 1ull << 30;

    // The stream's memory belongs to the caller and must outlive the decoder.
    // Coefficient memory is kept between decodes, for the next decoder of
    // any thread, up to a bound.
    // A stream that is not a valid "GW10" stream leaves the decoder invalid:
    // IsValid() is false and Decode answers kWaveletInvalid.
    // workers: the threads one decode runs on after reading the
    // coefficients (the refinements, the inverse transform and the output).
    // 0 picks them by the image's size and the processors the process may run
    // on; 1 keeps the whole decode on the calling thread. Results do not
    // depend on it.
    WaveletDecoder(const uint8_t* stream, size_t size, int workers = 0);
    ~WaveletDecoder();
    WaveletDecoder(const WaveletDecoder&) = delete;
    WaveletDecoder& operator=(const WaveletDecoder&) = delete;

    bool IsValid() const { return m_valid; }
    const SWaveletHeader& Header() const { return m_header; }
    // mode * width * height: the bytes a destination must hold.
    size_t OutputSize() const;

    // Decodes the first `size` bytes of the stream (at most the size given at
    // construction) into dest. Each call starts again from the beginning of
    // the payload, so a longer prefix gives a finer image. An incomplete
    // result is clamped to [0, 2^bitDepth - 1]. A cancelled or failed decode
    // leaves dest as it was.
    int Decode(uint8_t* dest, size_t destSize, size_t size);
    int Decode(uint8_t* dest, size_t destSize) { return Decode(dest, destSize, m_size); }

    // The threads a decode runs on.
    int Workers() const;

    // Safe from any thread while Decode runs; final: later decodes write nothing.
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

private:
    const uint8_t* m_stream;
    size_t m_size;
    SWaveletHeader m_header;
    bool m_valid = false;
    Filter4_2<int16_t> m_filter16;
    Filter4_2<int32_t> m_filter32;
    std::unique_ptr<PlaneDecoder<int16_t>> m_decoder16;
    std::unique_ptr<PlaneDecoder<int32_t>> m_decoder32;
    std::atomic<uint32_t> m_cancelled{0};
    int m_workers = 0;
};
