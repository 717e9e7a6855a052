/*
 * Wraps a frame that already lies in memory as a pixel image and lends that image to an image
 * record. The bytes per pixel choose the image class, a counted source keeps the memory alive, and
 * the pixel object takes over the image's first count. Bits and shift flow from the record to the
 * image, while rescale and view invalidation go back through the stored record pointer. Readers
 * take a counted image for the length of a call; LockPixels keeps its count, and a mutex, until
 * UnlockPixels.
 */
#include "imaging/DicomImagePixels.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "dicom/DcvImage.h"
#include "dicom/LightHistogram.h"
#include "imaging/PixelImage.h"

namespace {

// The extracted frame's memory as the storage of a pixel image. The memory
// belongs to the import's package store; this keeps it alive.
class CImportedFrameSource final : public IPixelSource {
public:
    explicit CImportedFrameSource(const SImportedFrame& frame) : m_bytes(frame.bytes), m_size(frame.byteSize) {}
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        // Acquire-release order makes the writes of threads that gave up their counts earlier
        // visible before the delete. AddRef can be relaxed because its caller already holds a
        // count.
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Hands out the shared frame memory itself, so a write through this pointer changes the frame
    // for its other holders too.
    uint8_t* Map() override { return static_cast<uint8_t*>(m_bytes.get()); }
    void Unmap() override {}
    int64_t GetDataSize() const override { return m_size; }

private:
    // Private, so that the object can only end through Release and has to be created with new.
    ~CImportedFrameSource() = default;
    std::atomic<int32_t> m_refs{1};
    std::shared_ptr<void> m_bytes;
    int64_t m_size;
};

}  // namespace

CDicomImage* CreateImportedFrameImage(const SImportedFrame& frame) {
    if (!frame.bytes || frame.width <= 0 || frame.height <= 0 || frame.byteSize <= 0) return nullptr;
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, beyond 32 bits.
    const int64_t pixels = static_cast<int64_t>(frame.width) * frame.height;
    // Also refuses a buffer smaller than one byte per pixel. For 512 x 512 (262144 pixels), 524288
    // bytes leave no remainder and give 2, the 16-bit class, while 524289 bytes are refused.
    if (frame.byteSize % pixels != 0) return nullptr;
    CDicomImage* image = nullptr;
    switch (frame.byteSize / pixels) {
        case 1: image = new CDicomImageM08; break;
        case 2: image = new CDicomImageM16; break;
        case 3: image = new CDicomImageC08; break;
        default: return nullptr;
    }
    image->SetSize(frame.width, frame.height);
    // Grey samples use at most the stored bits (the extraction keeps them as
    // offsets from the smallest value, which never need more).
    if (frame.bitsStored > 0 && frame.bitsStored < image->GetStoredDepth())
        image->SetStoredDepth(std::max(frame.bitsStored, 4));
    image->SetPixelSource(new CImportedFrameSource(frame));
    return image;
}

IImagePixels* CImportedPixelsFactory::CreateFramePixels(const SImportedFrame& frame) {
    CDicomImage* image = CreateImportedFrameImage(frame);
    return image ? new CDicomImagePixels(image) : nullptr;
}

CDicomImagePixels::CDicomImagePixels(CDicomImage* image) : m_image(image) {}

CDicomImagePixels::~CDicomImagePixels() {
    if (m_image) {
        // The image may outlive this object and may have been given another owner since, so the
        // back pointer is cleared only while it still points here.
        if (m_image->GetOwner() == this) m_image->SetOwner(nullptr);
        m_image->Release();
    }
}

void CDicomImagePixels::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The result carries no count of its own; it is good only as long as the pixel object holds its
// image.
CDicomImage* CDicomImagePixels::ImageOf(IImagePixels* pixels) {
    auto* own = dynamic_cast<CDicomImagePixels*>(pixels);
    return own ? own->m_image : nullptr;
}

CDicomImage* CDicomImagePixels::AcquireImage() const {
    if (m_image) m_image->AddRef();
    return m_image;
}

bool CDicomImagePixels::CheckSize() const {
    CDicomImage* image = AcquireImage();
    if (!image) return false;
    const bool complete = image->GetByteSize() > 0 && image->IsPixelSourceComplete();
    image->Release();
    return complete;
}

void CDicomImagePixels::SetOwnerImage(CDcvImage* image) {
    // Stored before the image learns of its owner, so a callback from the image already finds the
    // record. The pointer is not counted; the record has to pass null before it goes away.
    m_owner.store(image);
    if (m_image) m_image->SetOwner(image ? this : nullptr);
}

void CDicomImagePixels::SetOutputBits(int bits) {
    m_outputBits.store(bits);
    // The image takes both values together, so each setter sends the other's last value along: on
    // a new object SetOutputBits(12) sends (12, 0), and SetValueShift(3) after it sends (12, 3).
    if (m_image) m_image->SetOwnerValues(bits, m_valueShift.load());
}

void CDicomImagePixels::SetValueShift(int shift) {
    m_valueShift.store(shift);
    if (m_image) m_image->SetOwnerValues(m_outputBits.load(), shift);
}

int CDicomImagePixels::GetDecodedRows() const {
    // A frame is decoded whole before it becomes a pixel object.
    return CheckSize() ? GetRows() : 0;
}

int CDicomImagePixels::GetRows() const {
    CDicomImage* image = AcquireImage();
    if (!image) return 0;
    const int rows = image->GetHeight();
    image->Release();
    return rows;
}

bool CDicomImagePixels::AnalyseWindow(const RECT& rect, int percent, double& width, double& centre,
                                      double& aggressiveWidth, double& aggressiveCentre) {
    CDicomImage* image = AcquireImage();
    if (!image) return false;
    std::unique_ptr<CLightHistogram> histogram = image->BuildRegionLight(rect);
    image->Release();
    // The four results are written only past this point; on failure the caller's variables keep
    // their values.
    if (!histogram) return false;
    histogram->Compute(std::clamp(percent, 1, 100));
    width = histogram->Width(0);
    centre = histogram->Centre(0);
    aggressiveWidth = histogram->LightWidth(0);
    aggressiveCentre = histogram->LightCentre(0);
    return true;
}

bool CDicomImagePixels::LockPixels(SBuffer& buffer) {
    CDicomImage* image = AcquireImage();
    if (!image) return false;
    // Locked by hand because a successful call leaves the mutex held. The same thread must call
    // UnlockPixels; it may nest further locks meanwhile, while other threads wait. A failed call
    // undoes everything and needs no UnlockPixels.
    m_lockPixels.lock();
    image->Refresh();
    if (!image->GetData() || image->GetByteSize() <= 0) {
        image->Clear();
        image->Release();
        m_lockPixels.unlock();
        return false;
    }
    // The count from AcquireImage moves into this list, so UnlockPixels releases the very image
    // that was locked even if a subclass would choose another by then.
    m_locked.push_back(image);
    buffer.data = image->GetData();
    buffer.byteSize = image->GetByteSize();
    buffer.width = image->GetWidth();
    buffer.height = image->GetHeight();
    buffer.pixelKind = image->GetPixelKind();
    buffer.bitsPerPixel = image->GetBytesPerPixel() * 8;
    return true;
}

void CDicomImagePixels::UnlockPixels() {
    CDicomImage* image = nullptr;
    {
        // A second, short hold on the recursive mutex. The locking thread goes from one hold to
        // two and back to one at the end of the block, and the unlock at the end of the method
        // gives up the last. A call with nothing locked returns here with the mutex balanced.
        std::lock_guard<std::recursive_mutex> hold(m_lockPixels);
        if (m_locked.empty()) return;
        image = m_locked.back();
        m_locked.pop_back();
    }
    image->Clear();
    image->Release();
    m_lockPixels.unlock();
}

void CDicomImagePixels::InvalidateViews() {
    if (CDcvImage* owner = m_owner.load()) owner->InvalidateViewWindows();
}

SRescale CDicomImagePixels::GetRescale() const {
    SRescale rescale;
    CDcvImage* owner = m_owner.load();
    if (!owner) return rescale;
    // The record's own conversion of buffer values, which is linear without
    // a modality table: its value at 0 and its step.
    const double base = owner->ToModalityValueInt(0);
    rescale.intercept = base;
    // If 0 converts to -1024 and 1 to -1023, the intercept is -1024 and the slope 1.
    rescale.slope = owner->ToModalityValueInt(1) - base;
    return rescale;
}

CDicomImage* CDicomImagePixels::GetAttachedImage() const {
    CDcvImage* owner = m_owner.load();
    // Asks the record rather than returning m_image, as the record may hold a different pixel
    // object by now.
    return owner ? ImageOf(owner->GetPixelObject()) : nullptr;
}
