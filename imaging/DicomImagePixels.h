#pragma once
// The study model's pixel objects made of the imaging layer's pixel images:
// CDicomImagePixels shows a CDicomImage to an image record (IImagePixels) and
// the record to the pixel image (IDicomImageOwner); CImportedPixelsFactory
// makes them over the frames the import extracted, so that an imported image
// record holds its pixels.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dicom/ImageRecordServices.h"
#include "imaging/DicomImage.h"

class CDicomImagePixels : public IImagePixels, public IDicomImageOwner {
public:
    // Takes over one count of `image` (not null). Starts with one count.
    explicit CDicomImagePixels(CDicomImage* image);
    CDicomImagePixels(const CDicomImagePixels&) = delete;
    CDicomImagePixels& operator=(const CDicomImagePixels&) = delete;

    // The pixel image behind a pixel object of this kind; null for others.
    static CDicomImage* ImageOf(IImagePixels* pixels);
    // A counted reference to the image shown now (the caller releases it).
    virtual CDicomImage* AcquireImage() const;

    // IImagePixels
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    bool CheckSize() const override;
    void SetOwnerImage(CDcvImage* image) override;
    void SetOutputBits(int bits) override;
    void SetValueShift(int shift) override;
    int GetDecodedRows() const override;
    int GetRows() const override;
    // Imported frames live in memory, not in a cache object.
    bool GetCacheSizes(int64_t&, int64_t&) const override { return false; }
    void MarkCacheForReload() override {}
    bool AnalyseWindow(const RECT& rect, int percent, double& width, double& centre, double& aggressiveWidth,
                       double& aggressiveCentre) override;
    bool LockPixels(SBuffer& buffer) override;
    void UnlockPixels() override;

    // IDicomImageOwner
    void InvalidateViews() override;
    SRescale GetRescale() const override;
    CDicomImage* GetAttachedImage() const override;
    // Imported grey samples are offsets from the object's smallest value.
    bool IsPixelDataSigned() const override { return false; }

    CDcvImage* GetOwnerImage() const { return m_owner.load(); }

protected:
    virtual ~CDicomImagePixels();
    // For a subclass that chooses its image on each call (m_image stays null).
    CDicomImagePixels() = default;

    CDicomImage* m_image = nullptr;

private:
    std::atomic<int32_t> m_refs{1};
    std::atomic<CDcvImage*> m_owner{nullptr};
    // Held from LockPixels to UnlockPixels; the images pinned meanwhile.
    std::recursive_mutex m_lockPixels;
    std::vector<CDicomImage*> m_locked;
    std::atomic<int32_t> m_outputBits{8};
    std::atomic<int32_t> m_valueShift{0};
};

// A pixel image of the class the frame's size tells (8-bit grey, 16-bit grey
// or colour) over the frame's memory, without a copy; null when the size
// fits none, or for sizes beyond a pixel image.
CDicomImage* CreateImportedFrameImage(const SImportedFrame& frame);

class CImportedPixelsFactory final : public IImagePixelsFactory {
public:
    IImagePixels* CreateFramePixels(const SImportedFrame& frame) override;
};
