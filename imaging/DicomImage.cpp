#include "imaging/DicomImage.h"

#include <climits>
#include <new>

CMemoryPixelSource::CMemoryPixelSource(int64_t bytes) {
    if (bytes > 0) {
        m_bytes = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
        if (m_bytes) m_size = bytes;
    }
}

CMemoryPixelSource::~CMemoryPixelSource() { delete[] m_bytes; }

void CMemoryPixelSource::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CDicomImage::CDicomImage() = default;

CDicomImage::~CDicomImage() {
    if (m_source) m_source->Release();
}

void CDicomImage::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CDicomImage::Refresh() {
    std::lock_guard lock(m_pixelLock);
    if (m_pins == 0 && m_source && m_source->GetDataSize() >= m_byteSize) m_data = m_source->Map();
    ++m_pins;
}

void CDicomImage::Clear() {
    std::lock_guard lock(m_pixelLock);
    if (m_pins <= 0) return;  // an unbalanced Clear must not unmap a pinned image
    if (--m_pins == 0) {
        m_data = nullptr;
        if (m_source) m_source->Unmap();
    }
}

int32_t CDicomImage::GetPinCount() const {
    std::lock_guard lock(m_pixelLock);
    return m_pins;
}

void CDicomImage::SetPixelSource(IPixelSource* source) {
    std::lock_guard lock(m_pixelLock);
    if (m_pins > 0 && m_source) m_source->Unmap();
    IPixelSource* old = m_source;
    m_source = source;  // the caller's reference passes to the image
    m_data = (m_pins > 0 && m_source && m_source->GetDataSize() >= m_byteSize) ? m_source->Map() : nullptr;
    if (old) old->Release();
}

bool CDicomImage::IsPixelSourceComplete() const {
    std::lock_guard lock(m_pixelLock);
    return m_source && m_source->GetDataSize() == m_byteSize;
}

void CDicomImage::SetGeometry(int32_t width, int32_t height, int bytesPerPixel) {
    m_width = width;
    m_height = height;
    m_byteSize = static_cast<int64_t>(width) * height * bytesPerPixel;
}

bool CDicomImage::SetSize(int32_t, int32_t) { return false; }
const uint8_t* CDicomImage::GetRow(int32_t, int32_t, int32_t, void*) const { return nullptr; }
uint8_t* CDicomImage::GetPixelAddress(int32_t, int32_t) const { return nullptr; }

void CDicomImage::GetMinMax(int32_t& min, int32_t& max) {
    min = INT_MAX;
    max = INT_MIN;
}

void CDicomImage::WriteBlock(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, bool) {}
void CDicomImage::AddToHistogram(uint32_t*) const {}
