/*
 * Keeps an image's pixel storage mapped only while it is pinned, and builds region histograms and
 * storage for work images on top of that. Refresh takes a pin and Clear gives it back; the first
 * pin maps the current source and the last one unmaps it, all under one mutex. Code that touches
 * m_data holds a CPixelPin and then tests the pointer, since a pin can succeed without storage.
 * The geometry must be set before the first pin, because the byte size decides whether a source is
 * large enough to map.
 */
#include "imaging/DicomImage.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dicom/LightHistogram.h"
#include "imaging/ImagingHost.h"
#include "imaging/WorkImageStore.h"

// The trailing parentheses zero the buffer. If the allocation fails the size stays 0, so an image
// that needs bytes refuses to map this source instead of reading through null.
CMemoryPixelSource::CMemoryPixelSource(int64_t bytes) {
    if (bytes > 0) {
        m_bytes = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
        if (m_bytes) m_size = bytes;
    }
}

CMemoryPixelSource::~CMemoryPixelSource() { delete[] m_bytes; }

void CMemoryPixelSource::Release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes visible before the delete.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CDicomImage::CDicomImage() = default;

CDicomImage::~CDicomImage() {
    if (m_mapped) {
        m_mapped->Unmap();
        m_mapped->Release();
    }
    if (m_source) m_source->Release();
}

void CDicomImage::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The caller must hold m_pixelLock, which is not recursive. A source smaller than the image is
// left unmapped and m_data stays null. The extra reference keeps the mapped storage alive even if
// m_source is replaced meanwhile.
void CDicomImage::MapSourceLocked() {
    if (!m_source || m_source->GetDataSize() < m_byteSize) return;
    m_mapped = m_source;
    m_mapped->AddRef();
    m_data = m_mapped->Map();
    // The saved offset may come from a larger earlier geometry, so it is held within the current
    // bytes; the end position itself is allowed.
    m_cursor = m_data ? m_data + std::clamp<int64_t>(m_cursorOffset, 0, m_byteSize) : nullptr;
}

void CDicomImage::Refresh() {
    std::lock_guard lock(m_pixelLock);
    if (m_pins == 0) MapSourceLocked();
    // The pin counts even when nothing could be mapped, so each Refresh needs its Clear whatever
    // m_data holds.
    ++m_pins;
}

void CDicomImage::Clear() {
    std::lock_guard lock(m_pixelLock);
    if (m_pins <= 0) return;  // an unbalanced Clear must not unmap a pinned image
    if (--m_pins == 0) {
        // Must be computed before m_data is cleared: the next mapping may lie at another address,
        // and only the offset carries over.
        m_cursorOffset = m_data && m_cursor ? m_cursor - m_data : 0;
        m_data = nullptr;
        m_cursor = nullptr;
        if (m_mapped) {
            m_mapped->Unmap();
            m_mapped->Release();
            m_mapped = nullptr;
        }
    }
}

int32_t CDicomImage::GetPinCount() const {
    std::lock_guard lock(m_pixelLock);
    return m_pins;
}

// No reference is added for the caller; the pointer is borrowed from the image.
IPixelSource* CDicomImage::GetPixelSource() const {
    std::lock_guard lock(m_pixelLock);
    return m_source;
}

void CDicomImage::SetPixelSource(IPixelSource* source) {
    std::lock_guard lock(m_pixelLock);
    IPixelSource* old = m_source;
    m_source = source;  // the caller's reference passes to the image
    // Whoever has the image pinned may be reading the storage mapped now (on
    // another thread, say, while a download swaps in a finer stage): it stays
    // mapped and alive until the last pin goes, and the next pin maps the new
    // one. Pinned without storage, the new one is mapped at once.
    if (m_pins > 0 && !m_mapped) MapSourceLocked();
    // Drops only the image's own reference; if the old storage is still mapped, m_mapped holds
    // another. Setting the same source again also balances, as the caller's reference replaces the
    // one released here.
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
    // A stored depth of 12 gives (1 << 12) - 1 = 4095. From 16 bits up the limit is fixed at
    // 0xFFFF, which also avoids a shift by 32 or more.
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
            // Three bytes per pixel, so up to 48 bytes are held to the limit here.
            for (int64_t i = 0; i < 3 * n; ++i) m_data[i] = static_cast<uint8_t>(std::min<uint32_t>(m_data[i], limit & 0xFF));
            break;
    }
}

void CDicomImage::SetGeometry(int32_t width, int32_t height, int bytesPerPixel) {
    m_width = width;
    m_height = height;
    // The cast comes first so that the whole product is computed in 64 bits.
    m_byteSize = static_cast<int64_t>(width) * height * bytesPerPixel;
}

bool CDicomImage::SetSize(int32_t, int32_t) { return false; }
const uint8_t* CDicomImage::GetRow(int32_t, int32_t, int32_t, void*) const { return nullptr; }
uint8_t* CDicomImage::GetPixelAddress(int32_t, int32_t) const { return nullptr; }

void CDicomImage::GetMinMax(int32_t& min, int32_t& max) {
    // An inverted range is the empty answer: merging any sample into it by min and max replaces
    // both ends.
    min = INT_MAX;
    max = INT_MIN;
}

void CDicomImage::WriteBlock(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, bool) {}
void CDicomImage::AddToHistogram(uint32_t*) const {}

// ---------------------------------------------------------------- region light

namespace {

// A correction factor of the profile ("Special" section): its text as a
// number, the default when empty, never below the floor.
double ProfileFactor(const char* entry, double fallback, double floor) {
    const std::string text = ImagingHost().GetProfileString("Special", entry);
    // Text that is not a number parses as 0 and is then raised to the floor. With a floor of 1.0,
    // "0.8" gives 1.0 and "1.3" stays 1.3.
    const double value = text.empty() ? fallback : std::strtod(text.c_str(), nullptr);
    return std::max(value, floor);
}

}  // namespace

std::unique_ptr<CLightHistogram> CDicomImage::BuildRegionLight(RECT rect) {
    CPixelPin pin(*this);
    if (!m_data) return nullptr;
    const int kind = GetPixelKind();
    const int bpp = GetBytesPerPixel();
    // The rectangle comes from a drawn region: only pixels of the image count.
    rect = {std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, m_width),
            std::min(rect.bottom, m_height)};
    // A rectangle wholly outside the image ends up empty after the clipping; it counts 0 pixels
    // and the loops below add nothing.
    const int64_t pixels =
        rect.IsEmpty() ? 0 : static_cast<int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
    auto histogram = std::make_unique<CLightHistogram>();
    const bool isSigned = m_owner && m_owner->IsPixelDataSigned();
    if (!histogram->Reset(kind == 2 ? CLightHistogram::kKind16Bit : 1, isSigned,
                          ProfileFactor("BASECorr", 1.1, 1.0), ProfileFactor("EXPCorr", 1.2, 0.1),
                          static_cast<int32_t>(std::min<int64_t>(pixels, INT32_MAX))))
        return nullptr;
    uint32_t* bins = histogram->Counts();
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* p = m_data + (static_cast<int64_t>(y) * m_width + rect.left) * bpp;
        for (int32_t x = rect.left; x < rect.right; ++x, p += bpp) {
            switch (kind) {
                case 1: ++bins[*p]; break;
                case 2: {
                    uint16_t v;
                    // Copied bytewise, so the sample's address needs no 16-bit alignment.
                    std::memcpy(&v, p, 2);
                    ++bins[v];
                    break;
                }
                // Weights the middle channel double: 10, 20, 30 gives (10 + 40 + 30) / 4 = 20. The
                // result cannot exceed 255, so it fits the 8-bit bins.
                default: ++bins[(p[0] + 2 * p[1] + p[2]) / 4]; break;
            }
        }
    }
    return histogram;
}

// ---------------------------------------------------------------- work images

namespace {

constexpr const char* kWorkStudyKey = "ImageProcessingTmpImages";
// Names are drawn from a clock; a store that keeps answering "taken" is
// broken, not unlucky.
constexpr int kMaxNameDraws = 64;

std::string WorkImageName() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char name[24];
    std::snprintf(name, sizeof name, "tempIP%u", static_cast<unsigned>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu));
    return name;
}

}  // namespace

// On success the work image owns the storage, and its pixels are mapped again by its own pins.
bool CDicomImage::FileWorkImage(CDicomImage& work) const {
    // Beside the data of the owner's attached image, else in the study kept
    // for work images.
    std::string key = kWorkStudyKey;
    if (CDicomImage* attached = m_owner ? m_owner->GetAttachedImage() : nullptr) {
        IPixelSource* source = attached->GetPixelSource();
        const char* studyKey = source ? source->GetStudyKey() : nullptr;
        if (studyKey && *studyKey) key = studyKey;
    }
    IWorkImageStore& store = ImagingHost().GetWorkImageStore();
    IWorkCacheObject* object = nullptr;
    for (int draw = 0; draw < kMaxNameDraws; ++draw) {
        IWorkCacheObject* handed = nullptr;
        const bool existed = store.CreateObjectFile(key, WorkImageName(), "tim", handed);
        if (object) object->Release();
        object = handed;
        // Only a newly created object is kept. One that already existed is released and another
        // name drawn; if every draw is taken, object ends null and the call fails.
        if (!existed) break;
        if (object) {
            object->Release();
            object = nullptr;
        }
    }
    if (!object) return false;
    object->SetIndexNumber(0);
    // The size is checked as well, since an image refuses to map storage smaller than its
    // geometry.
    if (!object->AllocateMapping(work.GetByteSize(), true) || object->GetDataSize() < work.GetByteSize()) {
        object->Release();
        return false;
    }
    uint8_t* view = object->Map();
    if (object->IsFileBacked() && object->GetCloseState() != 3) object->SetCloseState(2);
    // SetPixelSource takes this reference over, while the Release below gives back the one from
    // the store.
    object->AddRef();  // the image's own reference
    work.SetPixelSource(object);
    // Ends only the mapping made here; a pinned work image has mapped the storage for itself.
    if (view) object->Unmap();
    object->Release();
    return view != nullptr;
}

IImageProcessor* CDicomImage::CreateProcessor(int32_t, void*) { return nullptr; }
