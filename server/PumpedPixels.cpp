/*
 * Makes the pixel object of a pumped frame and lets its image use a cache object's memory as
 * storage. Create picks the image class by samples and depth, SetSource attaches the storage, and
 * SetSizes records the progress that GetCacheSizes reports.
 */
#include "server/PumpedPixels.h"

#include <algorithm>

#include "imaging/PixelImage.h"

uint8_t* CCachePixelSource::Map() {
    uint8_t* data = m_object->MapView();
    if (!data) return nullptr;
    m_maps.fetch_add(1);
    return data + m_offset;
}

void CCachePixelSource::Unmap() {
    // Only views that were had are given back.
    int32_t maps = m_maps.load();
    // A failed exchange reloads maps, so the count never falls below 0: after one Map, a second
    // Unmap finds 0 and releases nothing.
    while (maps > 0 && !m_maps.compare_exchange_weak(maps, maps - 1)) {
    }
    if (maps > 0) m_object->ReleaseView();
}

int64_t CCachePixelSource::GetDataSize() const {
    const uint64_t size = m_object->Size();
    // 100 bytes with offset 8 give 92; an object no longer than its offset gives 0 instead of
    // wrapping.
    return size > m_offset ? int64_t(size - m_offset) : 0;
}

CPumpedPixels* CPumpedPixels::Create(int32_t width, int32_t height, int32_t samples, int32_t depth,
                                     int32_t storedBits) {
    if (width <= 0 || height <= 0) return nullptr;
    CDicomImage* image = nullptr;
    if (samples == 3 && depth <= 8) image = new CDicomImageC08;
    else if (samples == 1 && depth <= 8) image = new CDicomImageM08;
    else if (samples == 1 && depth <= 16) image = new CDicomImageM16;
    else return nullptr;
    if (!image->SetSize(width, height)) {
        image->Release();
        return nullptr;
    }
    // A storedBits of 2 is raised to 4; 0 or less keeps the image's own depth.
    if (storedBits > 0 && storedBits < image->GetStoredDepth()) image->SetStoredDepth(std::max(storedBits, 4));
    return new CPumpedPixels(image);
}

void CPumpedPixels::SetSource(CRefPtr<CCacheObject> object, uint32_t offset) {
    if (!m_image || !object) return;
    m_image->SetPixelSource(new CCachePixelSource(std::move(object), offset));
}

void CPumpedPixels::SetSource(IPixelSource* source) {
    if (!source) return;
    if (!m_image) {
        // The caller's count passes even without an image, so it is given back here.
        source->Release();
        return;
    }
    m_image->SetPixelSource(source);
}

void CPumpedPixels::SetSizes(uint64_t expected, uint64_t valid) {
    m_expected = expected;
    m_valid = valid;
}

int64_t CPumpedPixels::ByteSize() const { return m_image ? m_image->GetByteSize() : 0; }

void CPumpedPixels::ClampLeadingPixels() {
    // A call before the source is complete does nothing and is not remembered.
    if (m_image && m_image->IsPixelSourceComplete()) m_image->ClampLeadingPixels();
}

bool CPumpedPixels::GetCacheSizes(int64_t& total, int64_t& current) const {
    total = int64_t(m_expected.load());
    current = int64_t(m_valid.load());
    return true;
}
