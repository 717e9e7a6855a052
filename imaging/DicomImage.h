#pragma once
// CDicomImage: the frame buffer base of the typed pixel images. It keeps the
// bookkeeping of the pixel memory (a counted pixel source that is mapped only
// while somebody holds a pin), the size and the neutral answers of the
// operations that CDicomImageTemplate gives typed bodies.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "imaging/RegionStatistics.h"
#include "platform/Types.h"

class CBackDIBData;
class CLightCharacteristic;
class CLightHistogram;
class IFigureRenderState;
class ITileRenderState;
struct SOffscreenBitmap;
class CDicomImage;
class IImageProcessor;

// Storage of an image's pixel bytes (a cache object of the local cache in the
// viewer; plain memory for work images). Reference counted; mapped on the
// first pin of its image and unmapped on the last.
class IPixelSource {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual uint8_t* Map() = 0;  // null when the storage cannot be mapped
    virtual void Unmap() = 0;
    virtual int64_t GetDataSize() const = 0;
    // Key of the cached study the storage is filed in; null when none.
    virtual const char* GetStudyKey() const { return nullptr; }

protected:
    ~IPixelSource() = default;
};

// Pixel storage in process memory; starts with one reference.
class CMemoryPixelSource final : public IPixelSource {
public:
    explicit CMemoryPixelSource(int64_t bytes);
    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    uint8_t* Map() override { return m_bytes; }
    void Unmap() override {}
    int64_t GetDataSize() const override { return m_size; }

private:
    ~CMemoryPixelSource();
    std::atomic<int32_t> m_refs{1};
    uint8_t* m_bytes = nullptr;
    int64_t m_size = 0;
};

// The image record an image is attached to, as far as the pixel images need
// it: a block write asks it to redraw the views that show the image.
class IDicomImageOwner {
public:
    virtual void InvalidateViews() = 0;
    // Rescale of the record's values, for the rescaled region statistics.
    virtual SRescale GetRescale() const { return {}; }
    // The record's attached main image (work images are filed beside its data).
    virtual CDicomImage* GetAttachedImage() const { return nullptr; }
    // Signed stored values: Pixel Representation above 0, unless the viewer's
    // private block records the values as already shifted.
    virtual bool IsPixelDataSigned() const { return false; }

protected:
    ~IDicomImageOwner() = default;
};

// Pins around pixel access: the data pointer is valid between the first
// Refresh and the matching last Clear.
class CRefreshClear {
public:
    virtual void Refresh() = 0;
    virtual void Clear() = 0;

protected:
    ~CRefreshClear() = default;
};

class CDicomImage : public CRefreshClear {
public:
    CDicomImage();
    virtual ~CDicomImage();
    CDicomImage(const CDicomImage&) = delete;
    CDicomImage& operator=(const CDicomImage&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_refs.load(); }

    void Refresh() override;
    void Clear() override;
    int32_t GetPinCount() const;

    // Takes over the caller's reference to source (may be null). While the
    // image is pinned, its pixel pointer keeps to the storage it mapped.
    void SetPixelSource(IPixelSource* source);
    IPixelSource* GetPixelSource() const;
    bool IsPixelSourceComplete() const;
    // Holds the first (up to 16) samples within the stored depth: some
    // decoders leave stray high bits there that would stretch the range.
    void ClampLeadingPixels();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int64_t GetByteSize() const { return m_byteSize; }
    int32_t GetStoredDepth() const { return m_storedDepth; }
    void SetStoredDepth(int32_t bits) { m_storedDepth = bits; }
    uint8_t* GetData() const { return m_data; }
    IDicomImageOwner* GetOwner() const { return m_owner; }
    void SetOwner(IDicomImageOwner* owner) { m_owner = owner; }
    // Stored bits and the second value the owner hands over when attaching.
    int32_t GetStoredBits() const { return m_storedBits; }
    int32_t GetOwnerValue() const { return m_ownerValue; }
    void SetOwnerValues(int32_t storedBits, int32_t ownerValue) {
        m_storedBits = storedBits;
        m_ownerValue = ownerValue;
    }
    // A position inside the pixels that survives unpinning (kept as an offset).
    uint8_t* GetCursor() const { return m_cursor; }
    void SetCursor(uint8_t* cursor) { m_cursor = cursor; }

    // Histogram of a rectangle (right, bottom exclusive; held inside the
    // image) for the automatic window of a region; null without pixels.
    std::unique_ptr<CLightHistogram> BuildRegionLight(RECT rect);

    // Typed operations; the base gives the neutral answers.
    virtual bool SetSize(int32_t width, int32_t height);
    virtual CDicomImage* CreateTempImage() { return nullptr; }
    virtual void SetDimensions(int32_t, int32_t) {}
    virtual const uint8_t* GetRow(int32_t x, int32_t y, int32_t count, void* buffer) const;
    virtual uint8_t* GetPixelAddress(int32_t x, int32_t y) const;
    virtual int GetPixelKind() const { return 0; }
    virtual int GetBytesPerPixel() const { return 3; }
    virtual void GetMinMax(int32_t& min, int32_t& max);
    virtual double GetPixelValue(POINT) const { return 0.0; }
    virtual void WriteBlock(const uint8_t* source, int32_t stride, int32_t blockWidth, int32_t blockHeight,
                            int32_t x, int32_t y, bool redraw);
    virtual void AddToHistogram(uint32_t* table) const;
    // A new image processor of this pixel class (EImageProcessorKind) with
    // one reference for the caller; null for an unknown kind.
    virtual IImageProcessor* CreateProcessor(int32_t kind, void* creator);

    // Region statistics: means, and mean with population deviation, of the
    // values of a rectangle (right, bottom inclusive), an ellipse or a 1-bit
    // mask (rows bottom first, see RegionStatistics.h) in three scales: the
    // modality table, the owner's rescale, the raw sample. Empty regions give 0.
    virtual double GetRectMean(RECT, const SModalityTable*) { return 0.0; }
    virtual double GetEllipseMean(POINT, SIZE, const SModalityTable*) { return 0.0; }
    virtual double GetRectRawMean(RECT) { return 0.0; }
    virtual double GetEllipseRawMean(POINT, SIZE) { return 0.0; }
    virtual void GetRectMeanStdDev(RECT, double& mean, double& dev, const SModalityTable*) { mean = dev = 0; }
    virtual void GetEllipseMeanStdDev(POINT, SIZE, double& mean, double& dev, const SModalityTable*) {
        mean = dev = 0;
    }
    virtual void GetMaskMeanStdDev(POINT, SIZE, const uint8_t*, size_t, double& mean, double& dev,
                                   const SModalityTable*) {
        mean = dev = 0;
    }
    virtual void GetRectRescaledMeanStdDev(RECT, double& mean, double& dev) { mean = dev = 0; }
    virtual void GetEllipseRescaledMeanStdDev(POINT, SIZE, double& mean, double& dev) { mean = dev = 0; }
    virtual void GetMaskRescaledMeanStdDev(POINT, SIZE, const uint8_t*, size_t, double& mean, double& dev) {
        mean = dev = 0;
    }

    // Rendering through a light characteristic into an off-screen bitmap (see
    // PixelImageRenderer.h); true when the last render call succeeded.
    virtual bool RenderFigure(POINT, SIZE, SIZE, const RECT*, IFigureRenderState*, SOffscreenBitmap&, int32_t,
                              CLightCharacteristic*, POINT, SIZE) {
        return false;
    }
    virtual bool RenderTile(POINT, SIZE, SIZE, const RECT*, ITileRenderState*, SOffscreenBitmap&, int32_t,
                            CLightCharacteristic*, POINT, SIZE) {
        return false;
    }
    virtual bool RenderTileFromBuffer(POINT, SIZE, SIZE, const RECT*, ITileRenderState*, CBackDIBData*,
                                      SOffscreenBitmap&, CLightCharacteristic*, int32_t) {
        return false;
    }

protected:
    // Width x height x bytes per pixel, in 64 bits: a 4k x 4k colour frame
    // already needs 48 MB and larger ones must not wrap.
    void SetGeometry(int32_t width, int32_t height, int bytesPerPixel);
    // Files the storage of a new work image like this one; false when no
    // storage could be had.
    bool FileWorkImage(CDicomImage& work) const;

    IDicomImageOwner* m_owner = nullptr;
    int32_t m_storedDepth = 0;
    uint8_t* m_data = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_byteSize = 0;
    int32_t m_storedBits = 0;
    int32_t m_ownerValue = 0;
    uint8_t* m_cursor = nullptr;

private:
    std::atomic<int32_t> m_refs{1};
    mutable std::mutex m_pixelLock;
    // Maps the current source for a first pin (when it is large enough).
    void MapSourceLocked();

    IPixelSource* m_source = nullptr;
    // The storage m_data points into while pinned, with a reference of its own.
    IPixelSource* m_mapped = nullptr;
    int32_t m_pins = 0;
    int64_t m_cursorOffset = 0;
};

// Holds one pin for a scope, so that every way out of a pixel operation
// (including an early failure) unpins the image again.
class CPixelPin {
public:
    explicit CPixelPin(CRefreshClear& image) : m_image(image) { m_image.Refresh(); }
    ~CPixelPin() { m_image.Clear(); }
    CPixelPin(const CPixelPin&) = delete;
    CPixelPin& operator=(const CPixelPin&) = delete;

private:
    CRefreshClear& m_image;
};
