#pragma once
// The pixel object of a frame whose pixels an image pump brings: a pixel
// image of the frame's class whose storage is the pump's decoded cache
// object, so that every stage the pump decodes into it is what the views
// draw. The image record holds it like the pixel objects of imported frames.

#include <atomic>
#include <cstdint>

#include "imaging/DicomImagePixels.h"
#include "settings/ReferenceCounted.h"
#include "stream/cache/CacheObject.h"

// A cache object as a pixel image's storage, `offset` bytes in (a raw frame
// may carry an 8-byte header in front of its pixels).
class CCachePixelSource final : public IPixelSource {
public:
    CCachePixelSource(CRefPtr<CCacheObject> object, uint32_t offset) : m_object(std::move(object)), m_offset(offset) {}
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    uint8_t* Map() override;
    void Unmap() override;
    int64_t GetDataSize() const override;

private:
    ~CCachePixelSource() = default;
    std::atomic<int32_t> m_refs{1};
    CRefPtr<CCacheObject> m_object;
    uint32_t m_offset;
    std::atomic<int32_t> m_maps{0};
};

// The pixel classes of pumped frames.
enum EPumpedPixelClass : int32_t {
    kPixelsStored = 0,   // the stored depth
    kPixels8Bit = 1,     // 8 bits a sample
    kPixelsWavelet = 2,  // wavelet-coded, decoded to the stored depth
};

class CPumpedPixels final : public CDicomImagePixels {
public:
    // A pixel object for `width` x `height` samples of `depth` bits (colour:
    // three 8-bit samples), its stored depth lowered to `storedBits` (not
    // below 4); null for a form without a pixel class. One count for the caller.
    static CPumpedPixels* Create(int32_t width, int32_t height, int32_t samples, int32_t depth, int32_t storedBits);

    // The pump's decoded object becomes the storage (a count is kept).
    void SetSource(CRefPtr<CCacheObject> object, uint32_t offset);
    // Storage of its own becomes the storage (the caller's count passes).
    void SetSource(IPixelSource* source);
    // Bytes the pixel buffer will hold and holds now.
    void SetSizes(uint64_t expected, uint64_t valid);
    uint64_t ExpectedSize() const { return m_expected.load(); }
    uint64_t ValidSize() const { return m_valid.load(); }
    // The frame's byte size in its pixel class.
    int64_t ByteSize() const;
    void ClampLeadingPixels();

    bool GetCacheSizes(int64_t& total, int64_t& current) const override;

private:
    explicit CPumpedPixels(CDicomImage* image) : CDicomImagePixels(image) {}
    ~CPumpedPixels() override = default;

    std::atomic<uint64_t> m_expected{0}, m_valid{0};
};
