#include "imaging/DicomImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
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

void CDicomImage::ClampLeadingPixels() {
    CPixelPin pin(*this);
    if (!m_data) return;
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(m_width) * m_height, 16);
    const uint32_t limit = m_storedDepth >= 16 ? 0xFFFF : (1u << std::max(m_storedDepth, 0)) - 1;
    switch (GetPixelKind()) {
        case 1:
            for (int64_t i = 0; i < n; ++i) m_data[i] = static_cast<uint8_t>(std::min<uint32_t>(m_data[i], limit & 0xFF));
            break;
        case 2:
            for (int64_t i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, m_data + 2 * i, 2);
                v = static_cast<uint16_t>(std::min<uint32_t>(v, limit));
                std::memcpy(m_data + 2 * i, &v, 2);
            }
            break;
        default:
            for (int64_t i = 0; i < 3 * n; ++i) m_data[i] = static_cast<uint8_t>(std::min<uint32_t>(m_data[i], limit & 0xFF));
            break;
    }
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

IImageProcessor* CDicomImage::CreateProcessor(int32_t, void*) { return nullptr; }
