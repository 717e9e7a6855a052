/*
 * Binds a sample format to its fixed codes and sizes at compile time and answers the base class's
 * size, access, measuring and drawing calls with one class template. A virtual call arrives
 * through CDicomImage; from there the traits supply the format's constants without a lookup at run
 * time. The public measuring calls are split by region shape, while the private helpers behind
 * them know no shape and take a visitor instead. The instantiations are declared extern, so files
 * that include this header link to bodies built once elsewhere.
 */
#pragma once
// CDicomImageTemplate: the typed pixel images (8-bit grey, 16-bit grey and
// 8-bit-per-channel colour) over the frame buffer base. Rows are stored top
// row first, packed without padding; a colour pixel is red, green, blue.

#include <cstdint>

#include "imaging/DicomImage.h"
#include "imaging/PixelTypes.h"

// Declared but not defined for the general case, so a sample type without its own specialisation
// stops the build instead of getting wrong constants.
template <class Src>
struct SPixelTraits;
template <>
struct SPixelTraits<CPixelM08> {
    // Two numberings live side by side: kind is the image's own code, renderKind the renderer's
    // source kind. 8-bit grey is 1 in the first and 0 in the second, so passing one for the other
    // draws the wrong format. The same pairs stand in SourceKindOf in PixelImageRenderer.cpp and
    // must change together with these.
    static constexpr int kind = 1, bytes = 1, depth = 8, renderKind = 0, pluginType = 0;
};
template <>
struct SPixelTraits<CPixelM16> {
    static constexpr int kind = 2, bytes = 2, depth = 16, renderKind = 1, pluginType = 1;
};
template <>
struct SPixelTraits<CPixelC08> {
    // Depth counts bits per channel, bytes counts the whole pixel: 3 bytes at depth 8, not 24.
    static constexpr int kind = 0, bytes = 3, depth = 8, renderKind = 2, pluginType = 2;
};

// Src must fit Work: CPixelDDD adds either grey sample, CPixelCCC only colour ones. The 64-bit
// sums matter for 16-bit grey, as a 257 x 257 region of samples at 65535 already passes 32 bits.
template <class Src, class Work, class Float>
class CDicomImageTemplate final : public CDicomImage {
public:
    using Traits = SPixelTraits<Src>;
    // Starts at the format's full depth; a frame that stores fewer bits has to lower it
    // afterwards.
    CDicomImageTemplate() { m_storedDepth = Traits::depth; }

    bool SetSize(int32_t width, int32_t height) override;
    void SetDimensions(int32_t width, int32_t height) override;
    CDicomImage* CreateTempImage() override;
    const uint8_t* GetRow(int32_t x, int32_t y, int32_t count, void* buffer) const override;
    uint8_t* GetPixelAddress(int32_t x, int32_t y) const override;
    int GetPixelKind() const override { return Traits::kind; }
    int GetBytesPerPixel() const override { return Traits::bytes; }
    void GetMinMax(int32_t& min, int32_t& max) override;
    double GetPixelValue(POINT point) const override;
    void WriteBlock(const uint8_t* source, int32_t stride, int32_t blockWidth, int32_t blockHeight, int32_t x,
                    int32_t y, bool redraw) override;
    void AddToHistogram(uint32_t* table) const override;
    bool RenderFigure(POINT imagePosition, SIZE zoomedSize, SIZE destSize, const RECT* destRect,
                      IFigureRenderState* figure, SOffscreenBitmap& bitmap, int32_t interpolation,
                      CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize) override;
    bool RenderTile(POINT imagePosition, SIZE zoomedSize, SIZE destSize, const RECT* destRect, ITileRenderState* tile,
                    SOffscreenBitmap& bitmap, int32_t interpolation, CLightCharacteristic* light, POINT regionOrigin,
                    SIZE regionSize) override;
    bool RenderTileFromBuffer(POINT imagePosition, SIZE zoomedSize, SIZE destSize, const RECT* destRect,
                              ITileRenderState* tile, CBackDIBData* buffer, SOffscreenBitmap& bitmap,
                              CLightCharacteristic* light, int32_t interpolation) override;
    IImageProcessor* CreateProcessor(int32_t kind, void* creator) override;

    double GetRectMean(RECT r, const SModalityTable* table) override;
    double GetEllipseMean(POINT c, SIZE radii, const SModalityTable* table) override;
    double GetRectRawMean(RECT r) override;
    double GetEllipseRawMean(POINT c, SIZE radii) override;
    void GetRectMeanStdDev(RECT r, double& mean, double& dev, const SModalityTable* table) override;
    void GetEllipseMeanStdDev(POINT c, SIZE radii, double& mean, double& dev, const SModalityTable* table) override;
    void GetMaskMeanStdDev(POINT c, SIZE radii, const uint8_t* mask, size_t maskBytes, double& mean, double& dev,
                           const SModalityTable* table) override;
    void GetRectRescaledMeanStdDev(RECT r, double& mean, double& dev) override;
    void GetEllipseRescaledMeanStdDev(POINT c, SIZE radii, double& mean, double& dev) override;
    void GetMaskRescaledMeanStdDev(POINT c, SIZE radii, const uint8_t* mask, size_t maskBytes, double& mean,
                                   double& dev) override;

private:
    uint32_t Sample(int32_t x, int32_t y) const;
    // The visitor's type is a template parameter, so a lambda can be passed directly and each
    // distinct one gets its own instantiation.
    template <class Visit>
    double TableMean(Visit&& visit, const SModalityTable* table);
    template <class Visit>
    double RawMean(Visit&& visit);
    template <class Visit>
    void TableStats(Visit&& visit, double& mean, double& dev, const SModalityTable* table);
    template <class Visit>
    void RescaledStats(Visit&& visit, double& mean, double& dev);
};

using CDicomImageM08 = CDicomImageTemplate<CPixelM08, CPixelDDD, CPixelDDF>;
using CDicomImageM16 = CDicomImageTemplate<CPixelM16, CPixelDDD, CPixelDDF>;
using CDicomImageC08 = CDicomImageTemplate<CPixelC08, CPixelCCC, CPixelCCF>;

// A further format needs an extern line here and a matching explicit instantiation in a source
// file; with only the first, its users fail to link.
extern template class CDicomImageTemplate<CPixelM08, CPixelDDD, CPixelDDF>;
extern template class CDicomImageTemplate<CPixelM16, CPixelDDD, CPixelDDF>;
extern template class CDicomImageTemplate<CPixelC08, CPixelCCC, CPixelCCF>;

// The class a pump makes for a frame: 8-bit grey up to 8 bits, 16-bit grey
// from 9 to 16 bits for one sample per pixel; colour up to 8 bits (16-bit grey
// from 9 to 16 when allowed) for three. Deeper frames and other sample counts
// get none. The stored depth is lowered to the frame's but never below 4.
CDicomImage* CreatePixelImage(int samplesPerPixel, int bitsStored, bool allowDeepColour);
