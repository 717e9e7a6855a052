/*
 * Implements the pixel image for three sample types: 8-bit grey, 16-bit grey and 8-bit colour.
 * Drawing is forwarded to CPixelImageRenderer, while row access, block writes, histograms and
 * region statistics work straight on m_data, an array of rows with no padding between them. Each
 * statistic has one body that takes the region walk as a callable, so different shapes can share
 * it. CreatePixelImage picks the type from the samples per pixel and the bit depth.
 */
#include "imaging/PixelImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "imaging/ConvolutionFilter.h"

#include "imaging/PixelImageRenderer.h"

namespace {

inline uint32_t SampleGrey(const CPixelM08& p) { return p.v; }
inline uint32_t SampleGrey(const CPixelM16& p) { return p.v; }
inline uint32_t SampleGrey(const CPixelC08& p) { return GreyOf(p.r, p.g, p.b); }

}  // namespace

template <class S, class W, class F>
bool CDicomImageTemplate<S, W, F>::SetSize(int32_t width, int32_t height) {
    SetGeometry(width, height, Traits::bytes);
    return true;
}

template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::SetDimensions(int32_t width, int32_t height) {
    SetGeometry(width, height, Traits::bytes);
}

// A work image of the same kind and size, with storage of its own (its pixels
// are not copied) and the stored depth of a new image: processing may use the
// whole sample. Null when no storage could be had, so that nobody writes
// into an image without pixels.
template <class S, class W, class F>
CDicomImage* CDicomImageTemplate<S, W, F>::CreateTempImage() {
    auto* image = new CDicomImageTemplate<S, W, F>;
    image->SetSize(m_width, m_height);
    image->m_owner = m_owner;
    image->SetOwnerValues(m_storedBits, m_ownerValue);
    if (!FileWorkImage(*image)) {
        image->Release();
        return nullptr;
    }
    return image;
}

template <class S, class W, class F>
bool CDicomImageTemplate<S, W, F>::RenderFigure(POINT imagePosition, SIZE zoomedSize, SIZE destSize,
                                                const RECT* destRect, IFigureRenderState* figure,
                                                SOffscreenBitmap& bitmap, int32_t interpolation,
                                                CLightCharacteristic* light, POINT regionOrigin, SIZE regionSize) {
    return CPixelImageRenderer::RenderFigure(*this, Traits::renderKind, {imagePosition, zoomedSize, destSize, destRect},
                                             figure, bitmap, interpolation, light, regionOrigin, regionSize);
}

template <class S, class W, class F>
bool CDicomImageTemplate<S, W, F>::RenderTile(POINT imagePosition, SIZE zoomedSize, SIZE destSize,
                                              const RECT* destRect, ITileRenderState* tile, SOffscreenBitmap& bitmap,
                                              int32_t interpolation, CLightCharacteristic* light, POINT regionOrigin,
                                              SIZE regionSize) {
    return CPixelImageRenderer::RenderTile(*this, Traits::renderKind, {imagePosition, zoomedSize, destSize, destRect},
                                           tile, bitmap, interpolation, light, regionOrigin, regionSize);
}

template <class S, class W, class F>
bool CDicomImageTemplate<S, W, F>::RenderTileFromBuffer(POINT imagePosition, SIZE zoomedSize, SIZE destSize,
                                                        const RECT* destRect, ITileRenderState* tile,
                                                        CBackDIBData* buffer, SOffscreenBitmap& bitmap,
                                                        CLightCharacteristic* light, int32_t interpolation) {
    return CPixelImageRenderer::RenderTileFromBuffer({imagePosition, zoomedSize, destSize, destRect}, tile, buffer,
                                                     bitmap, light, interpolation);
}

template <class S, class W, class F>
IImageProcessor* CDicomImageTemplate<S, W, F>::CreateProcessor(int32_t kind, void* creator) {
    IImageProcessor* processor = nullptr;
    if (kind == kProcessorConvolution)
        processor = new (std::nothrow) IConvolutionMatrixIP<S, F>(creator);
    else if (kind == kProcessorWindowLevel)
        processor = new (std::nothrow) SWindowLevelProcessor<S>(creator);
    // The caller receives one reference and has to release it. An unknown kind or a failed
    // allocation gives null.
    if (processor) processor->AddRef();
    return processor;
}

template <class S, class W, class F>
const uint8_t* CDicomImageTemplate<S, W, F>::GetRow(int32_t x, int32_t y, int32_t count, void* buffer) const {
    // Callers must read through the returned pointer, not through buffer: a run wholly inside the
    // image is returned in place and leaves buffer untouched. For the other runs buffer needs room
    // for count pixels.
    constexpr int bpp = Traits::bytes;
    auto* out = static_cast<uint8_t*>(buffer);
    if (count <= 0) return out;
    if (m_data && x >= 0 && static_cast<int64_t>(x) + count <= m_width && y >= 0 && y < m_height)
        return m_data + (static_cast<int64_t>(y) * m_width + x) * bpp;
    std::memset(out, 0, static_cast<size_t>(count) * bpp);
    if (!m_data || y < 0 || y >= m_height) return out;
    // For x = -2, count = 5 and a width of 100, from is 0 and to is 3: three pixels are copied
    // behind the first two, which stay zero.
    const int64_t from = std::max<int64_t>(x, 0);
    const int64_t to = std::min<int64_t>(static_cast<int64_t>(x) + count, m_width);
    if (to > from)
        std::memcpy(out + (from - x) * bpp, m_data + (static_cast<int64_t>(y) * m_width + from) * bpp,
                    static_cast<size_t>(to - from) * bpp);
    return out;
}

template <class S, class W, class F>
uint8_t* CDicomImageTemplate<S, W, F>::GetPixelAddress(int32_t x, int32_t y) const {
    if (!m_data || x < 0 || x >= m_width || y < 0 || y >= m_height) return nullptr;
    return m_data + (static_cast<int64_t>(y) * m_width + x) * Traits::bytes;
}

template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetMinMax(int32_t& min, int32_t& max) {
    // Without pixels min stays above max, which tells the caller that nothing was found.
    min = INT_MAX;
    max = INT_MIN;
    CPixelPin pin(*this);
    if (!m_data) return;
    const auto* p = reinterpret_cast<const S*>(m_data);
    const int64_t n = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<S, CPixelC08>) {
            // For colour the range runs over the separate channels, not over the grey value.
            min = std::min<int32_t>(min, std::min({p[i].r, p[i].g, p[i].b}));
            max = std::max<int32_t>(max, std::max({p[i].r, p[i].g, p[i].b}));
        } else {
            min = std::min<int32_t>(min, p[i].v);
            max = std::max<int32_t>(max, p[i].v);
        }
    }
}

template <class S, class W, class F>
double CDicomImageTemplate<S, W, F>::GetPixelValue(POINT point) const {
    const uint8_t* p = GetPixelAddress(point.x, point.y);
    if (!p) return 0.0;
    S sample;
    std::memcpy(&sample, p, sizeof sample);
    return SampleGrey(sample);
}

template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::WriteBlock(const uint8_t* source, int32_t stride, int32_t blockWidth,
                                              int32_t blockHeight, int32_t x, int32_t y, bool redraw) {
    constexpr int bpp = Traits::bytes;
    if (!m_data || !source || blockWidth < 0 || blockHeight < 0) return;
    // With a width of 100, x = -3 and blockWidth 10, n starts as min(10, 103) = 10 and drops to 7
    // below, while source skips three pixels and x becomes 0. Both edges are clipped this way,
    // even for a block wider than the image.
    int64_t n = std::min<int64_t>(blockWidth, static_cast<int64_t>(m_width) - x);
    if (x < 0) {
        // Also keeps -x below from overflowing: the most negative x returns here, since its
        // magnitude exceeds the largest possible blockWidth.
        if (-static_cast<int64_t>(x) > blockWidth) return;
        source += static_cast<int64_t>(-x) * bpp;
        n += x;
        x = 0;
    }
    // An x equal to the width passes with n at 0 or less: nothing is copied, yet a requested
    // redraw still goes out.
    if (x > m_width) return;
    int32_t firstRow = y;
    if (y < 0) {
        if (-static_cast<int64_t>(y) > blockHeight) return;
        source += static_cast<int64_t>(-y) * stride;
        firstRow = 0;
    }
    // Reckoned from the y passed in, not from firstRow: in an image of 50 rows, y = -2 with five
    // block rows ends at row 2, so rows 0 to 2 take block rows 2 to 4.
    const int64_t lastRow = std::min<int64_t>(static_cast<int64_t>(y) + blockHeight, m_height) - 1;
    if (n > 0) {
        for (int64_t row = firstRow; row <= lastRow; ++row, source += stride)
            std::memcpy(m_data + (row * m_width + x) * bpp, source, static_cast<size_t>(n) * bpp);
    }
    if (redraw && m_owner) m_owner->InvalidateViews();
}

template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::AddToHistogram(uint32_t* table) const {
    if (!m_data || !table) return;
    const auto* p = reinterpret_cast<const S*>(m_data);
    const int64_t n = static_cast<int64_t>(m_width) * m_height;
    // Adds to what the table already holds, so counts of several images can be gathered in one.
    // The caller clears it and provides a counter for each possible grey value, 65536 for 16-bit
    // samples.
    for (int64_t i = 0; i < n; ++i) ++table[SampleGrey(p[i])];
}

// ---------------------------------------------------------------- region statistics
// Every operation pins the image for its whole run (CPixelPin unpins on every
// way out). Table indices are held inside the table.

template <class S, class W, class F>
uint32_t CDicomImageTemplate<S, W, F>::Sample(int32_t x, int32_t y) const {
    // Checks neither the bounds nor m_data: the statistics test m_data before they start, and the
    // region walks are given the image size.
    S p;
    std::memcpy(&p, m_data + (static_cast<int64_t>(y) * m_width + x) * Traits::bytes, sizeof p);
    return SampleGrey(p);
}

namespace {

inline double TableValue(const SModalityTable& t, uint32_t sample) {
    // A sample beyond the table takes the last entry: with 4096 entries, sample 5000 reads entry
    // 4095. The count must be at least 1, or the index would become -1, so callers test it first.
    return t.values[std::min<int64_t>(sample, int64_t{t.count} - 1)];
}

}  // namespace

template <class S, class W, class F>
template <class Visit>
double CDicomImageTemplate<S, W, F>::TableMean(Visit&& visit, const SModalityTable* table) {
    CPixelPin pin(*this);
    if (!m_data || !table || !table->values || table->count < 1) return 0.0;
    double sum = 0;
    int64_t count = 0;
    visit([&](int32_t x, int32_t y) {
        // Each sample is converted before it is summed; with a non-linear table, converting the
        // mean sample afterwards would give another result.
        sum += TableValue(*table, Sample(x, y));
        ++count;
    });
    return count ? sum / count : 0.0;
}

template <class S, class W, class F>
template <class Visit>
double CDicomImageTemplate<S, W, F>::RawMean(Visit&& visit) {
    CPixelPin pin(*this);
    if (!m_data) return 0.0;
    int64_t count = 0;
    W sum;  // 64-bit sums: large colour regions must not wrap
    visit([&](int32_t x, int32_t y) {
        S p;
        std::memcpy(&p, m_data + (static_cast<int64_t>(y) * m_width + x) * Traits::bytes, sizeof p);
        sum += p;
        ++count;
    });
    if (!count) return 0.0;
    // Colour keeps one sum per channel and weighs green double at the end: sums of 10, 21 and 9
    // over two pixels give 61, shifted to 15, and a mean of 7.5. Shifting the total loses less
    // than 1 from the whole sum, where shifting per pixel could lose that much for each one.
    if constexpr (std::is_same_v<S, CPixelC08>)
        return static_cast<double>(static_cast<uint64_t>(sum.r + 2 * sum.g + sum.b) >> 2) / count;
    else
        return static_cast<double>(sum.sum) / count;
}

template <class S, class W, class F>
template <class Visit>
void CDicomImageTemplate<S, W, F>::TableStats(Visit&& visit, double& mean, double& dev, const SModalityTable* table) {
    // Zeroed first, so that the early return leaves defined results.
    mean = dev = 0;
    CPixelPin pin(*this);
    if (!m_data || !table || !table->values || table->count < 1) return;
    CRunningStats stats;
    visit([&](int32_t x, int32_t y) { stats.Add(TableValue(*table, Sample(x, y))); });
    mean = stats.Mean();
    dev = stats.Deviation();
}

template <class S, class W, class F>
template <class Visit>
void CDicomImageTemplate<S, W, F>::RescaledStats(Visit&& visit, double& mean, double& dev) {
    mean = dev = 0;
    CPixelPin pin(*this);
    if (!m_data) return;
    const SRescale r = m_owner ? m_owner->GetRescale() : SRescale{};
    // Folds the rescale into one factor and one offset. With direction 1, slope 2, smallest 10 and
    // intercept -1000, f is 2 and a is -980, so sample 5 becomes -970, the same as (5 + 10) * 2 -
    // 1000. A direction of -1 makes larger samples give smaller values when the slope is positive.
    const double f = r.direction * r.slope, a = r.smallest * r.slope + r.intercept;
    CRunningStats stats;
    visit([&](int32_t x, int32_t y) {
        double v = Sample(x, y);
        // A zero factor counts as no scaling, so the samples are kept instead of all collapsing to
        // the offset. A factor of 1 just saves the multiplication.
        if (f != 0.0 && f != 1.0) v *= f;
        if (a != 0.0) v += a;
        stats.Add(v);
    });
    mean = stats.Mean();
    dev = stats.Deviation();
}

// Each macro wraps a region walk in a lambda that takes the per-pixel function, the form the
// statistics bodies expect. They read m_width and m_height of the enclosing member and capture by
// reference, so the lambda must not outlive the call it is passed to.
#define QV_RECT(r) [&](auto&& f) { VisitRect(m_width, m_height, r, f); }
#define QV_ELLIPSE(c, radii) [&](auto&& f) { VisitEllipse(m_width, m_height, c, radii, f); }
#define QV_MASK(c, radii, mask, bytes) [&](auto&& f) { VisitMask(m_width, m_height, c, radii, mask, bytes, f); }

template <class S, class W, class F>
double CDicomImageTemplate<S, W, F>::GetRectMean(RECT r, const SModalityTable* t) {
    return TableMean(QV_RECT(r), t);
}
template <class S, class W, class F>
double CDicomImageTemplate<S, W, F>::GetEllipseMean(POINT c, SIZE radii, const SModalityTable* t) {
    return TableMean(QV_ELLIPSE(c, radii), t);
}
template <class S, class W, class F>
double CDicomImageTemplate<S, W, F>::GetRectRawMean(RECT r) {
    return RawMean(QV_RECT(r));
}
template <class S, class W, class F>
double CDicomImageTemplate<S, W, F>::GetEllipseRawMean(POINT c, SIZE radii) {
    return RawMean(QV_ELLIPSE(c, radii));
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetRectMeanStdDev(RECT r, double& mean, double& dev, const SModalityTable* t) {
    TableStats(QV_RECT(r), mean, dev, t);
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetEllipseMeanStdDev(POINT c, SIZE radii, double& mean, double& dev,
                                                        const SModalityTable* t) {
    TableStats(QV_ELLIPSE(c, radii), mean, dev, t);
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetMaskMeanStdDev(POINT c, SIZE radii, const uint8_t* mask, size_t bytes,
                                                     double& mean, double& dev, const SModalityTable* t) {
    TableStats(QV_MASK(c, radii, mask, bytes), mean, dev, t);
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetRectRescaledMeanStdDev(RECT r, double& mean, double& dev) {
    RescaledStats(QV_RECT(r), mean, dev);
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetEllipseRescaledMeanStdDev(POINT c, SIZE radii, double& mean, double& dev) {
    RescaledStats(QV_ELLIPSE(c, radii), mean, dev);
}
template <class S, class W, class F>
void CDicomImageTemplate<S, W, F>::GetMaskRescaledMeanStdDev(POINT c, SIZE radii, const uint8_t* mask, size_t bytes,
                                                             double& mean, double& dev) {
    RescaledStats(QV_MASK(c, radii, mask, bytes), mean, dev);
}

#undef QV_RECT
#undef QV_ELLIPSE
#undef QV_MASK

// The member bodies live in this source, so another sample type needs its own instantiation here
// to link.
template class CDicomImageTemplate<CPixelM08, CPixelDDD, CPixelDDF>;
template class CDicomImageTemplate<CPixelM16, CPixelDDD, CPixelDDF>;
template class CDicomImageTemplate<CPixelC08, CPixelCCC, CPixelCCF>;

CDicomImage* CreatePixelImage(int samplesPerPixel, int bitsStored, bool allowDeepColour) {
    CDicomImage* image = nullptr;
    if (bitsStored < 1 || bitsStored > 16) return nullptr;
    // Grey of 12 bits becomes a 16-bit image. Three samples above 8 bits give a CDicomImageM16,
    // and just when allowDeepColour is set; otherwise the result is null, as it is for other
    // sample counts such as 2.
    if (samplesPerPixel == 1)
        image = bitsStored <= 8 ? static_cast<CDicomImage*>(new CDicomImageM08) : new CDicomImageM16;
    else if (samplesPerPixel == 3 && bitsStored <= 8)
        image = new CDicomImageC08;
    else if (samplesPerPixel == 3 && allowDeepColour)
        image = new CDicomImageM16;
    // Lowers the depth to the bits in use, but not below 4: a request for 2 bits is recorded as 4.
    if (image && bitsStored < image->GetStoredDepth()) image->SetStoredDepth(std::max(bitsStored, 4));
    return image;
}
