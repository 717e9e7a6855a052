#include "imaging/ConvolutionFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ConvolutionVector.h"
#include "imaging/DicomImage.h"
#include "imaging/FourierConvolution.h"
#include "imaging/PixelTypes.h"
#include "settings/Scheduler.h"

namespace {

template <class Src>
struct SSampleTraits;
template <>
struct SSampleTraits<CPixelM08> {
    using Sample = uint8_t;
    static constexpr int channels = 1, bits = 8;
};
template <>
struct SSampleTraits<CPixelM16> {
    using Sample = uint16_t;
    static constexpr int channels = 1, bits = 16;
};
template <>
struct SSampleTraits<CPixelC08> {
    using Sample = uint8_t;
    static constexpr int channels = 3, bits = 8;
};

// The taps of one output row in the order every sample adds them: kernel row
// i outer and column j inner (rows[i] the kernel's row i, its columns `step`
// apart). Zero weights add nothing and are left out.
void KernelTaps(const double* const* rows, const double* weights, int n, int step,
                std::vector<SConvolutionTap>& taps) {
    taps.clear();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double w = weights[i * n + j];
            if (w != 0.0) taps.push_back({rows[i] + j * step, nullptr, w});
        }
}

// The same for a mirror-symmetric kernel over folded rows: folded[i] holds
// row i plus row n-1-i (i < h) and folded[h] the middle row, so each weight of
// the upper-left quarter multiplies the sum of its two mirror columns, then the
// middle column's weight its own.
void SymmetricTaps(const double* const* folded, const double* weights, int n, int step,
                   std::vector<SConvolutionTap>& taps) {
    const int h = n / 2;
    taps.clear();
    for (int i = 0; i <= h; ++i) {
        const double* row = folded[i];
        for (int j = 0; j < h; ++j) {
            const double w = weights[i * n + j];
            if (w != 0.0) taps.push_back({row + j * step, row + (n - 1 - j) * step, w});
        }
        const double w = weights[i * n + h];
        if (w != 0.0) taps.push_back({row + h * step, nullptr, w});
    }
}

// Sums are truncated toward zero; the tolerance keeps a sum that is an integer
// but comes out a rounding error below it (a normalised kernel over a flat
// area: 99.99999999999 for 100) from losing a whole grey level.
constexpr double kTruncationTolerance = 1e-6;

// The smallest symmetric kernel that goes through the column sums; below it
// the folded taps are as fast.
constexpr int kColumnSumsFrom = 7;

inline uint32_t ClampSum(double sum, uint32_t maxValue) {
    sum += kTruncationTolerance;
    if (sum < 0.0) return 0;
    if (sum > static_cast<double>(maxValue)) return maxValue;
    return static_cast<uint32_t>(sum);
}

template <class Src>
uint32_t MaxSampleOf(const CDicomImage& image) {
    int bits = image.GetStoredDepth();
    if (bits <= 0 || bits > SSampleTraits<Src>::bits) bits = SSampleTraits<Src>::bits;
    return static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

// The row-span form of a symmetric n x n kernel (see m_rowSpans). A row's
// span reaches as far out as its weights are its factor times the middle
// row's to within a relative 1e-12 of the largest weight (the sums then differ
// from the direct ones by rounding alone); its other weights go to the rim.
// True when the form costs less than the column sums: per output sample one
// step per span width, one per row with a span and one per rim tap, against
// (n/2 + 1)^2 + n/2 + 1.
bool FindRowSpans(const double* weights, int32_t n, std::vector<int32_t>& half, std::vector<double>& rowFactor,
                  std::vector<double>& columnFactor, std::vector<SBaseKernelMatrix::SRimTap>& rim) {
    const int32_t h = n / 2;
    const double centre = weights[h * n + h];
    if (centre == 0.0 || !std::isfinite(centre)) return false;
    double largest = 0.0;
    for (int32_t k = 0; k < n * n; ++k) largest = std::max(largest, std::abs(weights[k]));
    const double allowed = largest * 1e-12;
    half.assign(static_cast<size_t>(n), -1);
    rowFactor.assign(static_cast<size_t>(n), 0.0);
    columnFactor.assign(static_cast<size_t>(h) + 1, 0.0);
    rim.clear();
    for (int32_t j = 0; j <= h; ++j) columnFactor[static_cast<size_t>(j)] = weights[h * n + h + j] / centre;
    int32_t widest = -1, spanRows = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double* row = weights + i * n;
        const double a = row[h];
        int32_t w = -1;
        if (a != 0.0)
            while (w < h) {
                const double b = columnFactor[static_cast<size_t>(w) + 1];
                const double v = row[h + w + 1];
                if (b == 0.0 || v == 0.0 || !(std::abs(v - a * b) <= allowed)) break;
                ++w;
            }
        half[static_cast<size_t>(i)] = w;
        rowFactor[static_cast<size_t>(i)] = a;
        if (w >= 0) ++spanRows;
        widest = std::max(widest, w);
        for (int32_t j = 0; j < h - w; ++j)
            if (row[j] != 0.0) rim.push_back({i, j, row[j]});
        if (w < 0 && a != 0.0) rim.push_back({i, h, a});  // the middle column's own weight
    }
    const int64_t spanCost = (widest + 1) + spanRows + static_cast<int64_t>(rim.size());
    const int64_t columnCost = int64_t{h + 1} * (h + 1) + h + 1;
    return spanCost * 10 < columnCost * 7;
}

}  // namespace

bool SBaseKernelMatrix::SetKernel(int32_t n, const double* weights) {
    if (n <= 0 || (n & 1) == 0 || weights == nullptr) return false;
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    m_weights = std::make_unique<double[]>(count);
    std::copy(weights, weights + count, m_weights.get());
    m_kernelSize = n;
    m_symmetric = true;
    for (int32_t i = 0; i < n && m_symmetric; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const double w = weights[i * n + j];
            if (w != weights[i * n + (n - 1 - j)] || w != weights[(n - 1 - i) * n + j]) {
                m_symmetric = false;
                break;
            }
        }
    m_rowSpans = m_symmetric && n > 1 && FindRowSpans(weights, n, m_spanHalf, m_rowFactor, m_columnFactor, m_rim);
    m_fourier = CFourierKernel::Make(n, weights);
    return true;
}

template <class Src, class Float>
void IConvolutionMatrixIP<Src, Float>::ComputePixel(Src* out, const Src* const* rows, uint32_t maxValue) const {
    using T = SSampleTraits<Src>;
    const int n = this->m_kernelSize;
    const double* w = this->m_weights.get();
    double sum[T::channels] = {};
    for (int i = 0; i < n; ++i) {
        const auto* s = reinterpret_cast<const typename T::Sample*>(rows[i]);
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < T::channels; ++c) sum[c] += static_cast<double>(s[j * T::channels + c]) * w[i * n + j];
    }
    auto* o = reinterpret_cast<typename T::Sample*>(out);
    for (int c = 0; c < T::channels; ++c) o[c] = static_cast<typename T::Sample>(ClampSum(sum[c], maxValue));
}

template <class Src, class Float>
bool IConvolutionMatrixIP<Src, Float>::Process(CProcessedDicomImageData*, CDicomImage& input, CDicomImage& output,
                                               const SIPFilterData*, int32_t& left, int32_t& top, int32_t& width,
                                               int32_t& height, const std::atomic<int32_t>& state) {
    using T = SSampleTraits<Src>;
    using Sample = typename T::Sample;
    constexpr int ch = T::channels;
    const int n = this->m_kernelSize;
    const int h = n / 2;

    CPixelPin pinIn(input);
    CPixelPin pinOut(output);
    const int32_t W = input.GetWidth();
    const int32_t H = input.GetHeight();
    const auto* in = reinterpret_cast<const Sample*>(input.GetData());
    auto* out = reinterpret_cast<Sample*>(output.GetData());
    if (n <= 0 || !this->m_weights || !in || !out || W <= 0 || H <= 0 || output.GetWidth() != W ||
        output.GetHeight() != H || input.GetBytesPerPixel() != static_cast<int>(sizeof(Src)) ||
        output.GetBytesPerPixel() != static_cast<int>(sizeof(Src))) {
        width = height = 0;
        return false;
    }

    const int32_t x0 = std::max(left, 0);
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(left) + width, W));
    const int32_t y0 = std::max(top, 0);
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(top) + height, H));
    if (x0 >= x1 || y0 >= y1) return true;

    const uint32_t maxValue = MaxSampleOf<Src>(input);
    const int cols = x1 - x0;
    const int padded = cols + 2 * h;  // input columns x0 - h .. x1 - 1 + h
    const size_t rowLength = static_cast<size_t>(padded) * ch;

    // The kernel's n input rows as doubles, each padded with clamped columns
    // on both sides, so the inner loop needs no bounds test and images
    // narrower or lower than the kernel read only their own pixels. Slot s
    // holds logical input row r with (r - firstRow) % n == s; rows above and
    // below the image are clamped to its first and last row.
    std::vector<double> ring(rowLength * static_cast<size_t>(n));
    std::vector<int32_t> columnOf(static_cast<size_t>(padded));
    for (int k = 0; k < padded; ++k) columnOf[static_cast<size_t>(k)] = std::clamp(x0 - h + k, 0, W - 1);
    // Padded columns inside0 .. inside1 - 1 lie inside the image.
    const int inside0 = std::clamp(h - x0, 0, padded);
    const int inside1 = std::clamp(W - x0 + h, inside0, padded);
    const int32_t firstRow = y0 - h;
    auto load = [&](int32_t r) {
        const int32_t y = std::clamp(r, 0, H - 1);
        const Sample* src = in + static_cast<int64_t>(y) * W * ch;
        double* dst = ring.data() + rowLength * static_cast<size_t>((r - firstRow) % n);
        // The clamped columns one by one, the run inside the image at once.
        for (int k = 0; k < padded; ++k) {
            if (k == inside0 && inside1 > inside0) {
                WidenToDoubles(src + static_cast<int64_t>(x0 - h + k) * ch, (inside1 - inside0) * ch, dst + k * ch);
                k = inside1 - 1;
                continue;
            }
            const Sample* p = src + static_cast<int64_t>(columnOf[static_cast<size_t>(k)]) * ch;
            for (int c = 0; c < ch; ++c) dst[k * ch + c] = p[c];
        }
    };
    const int32_t count = cols * ch;
    if (const CFourierKernel* fourier = this->m_fourier.get()) {
        // Tiles from the input rows ty - h .. and columns tx - h .. (clamped
        // to the image) give the outputs from row ty and column tx on; past
        // the kernel windows of the outputs kept a tile stays zero, as it
        // reaches only outputs that wrapped around. A thin band or a narrow
        // image takes smaller tiles.
        const int32_t most = fourier->MaxSide() - n + 1;
        std::vector<std::unique_ptr<CFourierKernel::CScratch>> scratch;
        for (int c = 0; c < ch; ++c) scratch.push_back(std::make_unique<CFourierKernel::CScratch>(*fourier));
        std::vector<double> line(static_cast<size_t>(std::min(most, cols)) * ch);
        int32_t rowsOut = 0;
        for (int32_t ty = y0; ty < y1; ty += rowsOut) {
            rowsOut = std::min(most, y1 - ty);
            const int32_t rowsIn = rowsOut + n - 1;
            int32_t colsOut = 0;
            for (int32_t tx = x0; tx < x1; tx += colsOut) {
                colsOut = std::min(most, x1 - tx);
                const CFourierKernel::SShape* shape = fourier->ShapeFor(rowsOut, colsOut);
                if (!shape || shape->rows < rowsIn || shape->columns < colsOut + n - 1) {
                    width = height = 0;
                    return false;
                }
                const int32_t stride = shape->columns;
                const int32_t colsIn = colsOut + n - 1;
                // Input columns tx - h + k for k < colsIn; those inside the
                // image are a run, the others repeat its edge columns.
                const int32_t in0 = std::clamp(h - tx, 0, colsIn);
                const int32_t in1 = std::clamp(W - tx + h, in0, colsIn);
                for (int c = 0; c < ch; ++c) {
                    double* tile = scratch[static_cast<size_t>(c)]->Tile();
                    for (int32_t r = 0; r < rowsIn; ++r) {
                        const int32_t yIn = std::clamp(ty - h + r, 0, H - 1);
                        const Sample* src = in + static_cast<int64_t>(yIn) * W * ch;
                        double* dst = tile + static_cast<size_t>(r) * stride;
                        const double first = src[c], last = src[static_cast<int64_t>(W - 1) * ch + c];
                        for (int32_t k = 0; k < in0; ++k) dst[k] = first;
                        if (ch == 1) {
                            WidenToDoubles(src + (tx - h + in0), in1 - in0, dst + in0);
                        } else {
                            for (int32_t k = in0; k < in1; ++k) dst[k] = src[static_cast<int64_t>(tx - h + k) * ch + c];
                        }
                        for (int32_t k = in1; k < colsIn; ++k) dst[k] = last;
                        std::fill(dst + colsIn, dst + stride, 0.0);
                    }
                    std::fill(tile + static_cast<size_t>(rowsIn) * stride,
                              tile + static_cast<size_t>(shape->rows) * stride, 0.0);
                    fourier->Filter(*shape, *scratch[static_cast<size_t>(c)]);
                }
                for (int32_t oy = 0; oy < rowsOut; ++oy) {
                    Sample* o = out + (static_cast<int64_t>(ty + oy) * W + tx) * ch;
                    const size_t at = static_cast<size_t>(oy) * stride;
                    if (ch == 1) {
                        SumsToSamples(scratch[0]->Tile() + at, kTruncationTolerance, maxValue, colsOut, o);
                        continue;
                    }
                    for (int c = 0; c < ch; ++c) {
                        const double* sums = scratch[static_cast<size_t>(c)]->Tile() + at;
                        for (int32_t k = 0; k < colsOut; ++k) line[static_cast<size_t>(k) * ch + c] = sums[k];
                    }
                    SumsToSamples(line.data(), kTruncationTolerance, maxValue, colsOut * ch, o);
                }
                if (state.load(std::memory_order_acquire) == kTaskCancelled) return false;
            }
            // Read once per strip of tiles, so a band yields within one strip's time.
            if (state.load(std::memory_order_acquire) == kTaskYieldRequested && ty + rowsOut < y1) {
                top = ty + rowsOut;
                height = y1 - top;
                return false;
            }
        }
        return true;
    }
    if (this->m_rowSpans && n >= kColumnSumsFrom) {
        // Input row r, filtered along its row over a span of half-width w,
        // serves output row r + h - i with the factor of every kernel row i
        // of that width. The filtered row grows one width at a time (two
        // samples and a product each); the output rows a row serves are
        // summed in a ring of n, and the top one is whole once row y + h is in.
        std::vector<std::vector<int32_t>> rowsOfHalf(static_cast<size_t>(h) + 1);
        int32_t widest = -1;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t w = this->m_spanHalf[static_cast<size_t>(i)];
            if (w < 0) continue;
            rowsOfHalf[static_cast<size_t>(w)].push_back(i);
            widest = std::max(widest, w);
        }
        std::vector<double> filtered(static_cast<size_t>(count));
        std::vector<SConvolutionTap> rimTaps(this->m_rim.size());
        std::vector<double> sums(static_cast<size_t>(count) * static_cast<size_t>(n), 0.0);
        auto sumsOf = [&](int32_t y) { return sums.data() + static_cast<size_t>(count) * static_cast<size_t>((y - y0) % n); };
        for (int32_t r = y0 - h; r < y1 + h; ++r) {
            load(r);
            const double* row = ring.data() + rowLength * static_cast<size_t>((r - firstRow) % n);
            for (int32_t w = 0; w <= widest; ++w) {
                if (w == 0) {
                    std::fill(filtered.begin(), filtered.end(), 0.0);
                    const SConvolutionTap middle{row + h * ch, nullptr, this->m_columnFactor[0]};
                    AccumulateTaps(filtered.data(), &middle, 1, count);
                } else {
                    const SConvolutionTap pair{row + (h - w) * ch, row + (h + w) * ch,
                                               this->m_columnFactor[static_cast<size_t>(w)]};
                    AccumulateTaps(filtered.data(), &pair, 1, count);
                }
                for (const int32_t i : rowsOfHalf[static_cast<size_t>(w)]) {
                    const int32_t y = r + h - i;
                    if (y < y0 || y >= y1) continue;
                    const SConvolutionTap weighed{filtered.data(), nullptr, this->m_rowFactor[static_cast<size_t>(i)]};
                    AccumulateTaps(sumsOf(y), &weighed, 1, count);
                }
            }
            const int32_t y = r - h;
            if (y < y0) continue;
            // The rows y - h .. y + h are in the ring now: the rim's taps.
            double* whole = sumsOf(y);
            if (!rimTaps.empty()) {
                for (size_t t = 0; t < rimTaps.size(); ++t) {
                    const auto& tap = this->m_rim[t];
                    const double* in0 = ring.data() + rowLength * static_cast<size_t>((y - h + tap.row - firstRow) % n);
                    rimTaps[t] = SConvolutionTap{in0 + tap.column * ch,
                                                 tap.column == h ? nullptr : in0 + (n - 1 - tap.column) * ch,
                                                 tap.weight};
                }
                AccumulateTaps(whole, rimTaps.data(), static_cast<int32_t>(rimTaps.size()), count);
            }
            SumsToSamples(whole, kTruncationTolerance, maxValue, count, out + (static_cast<int64_t>(y) * W + x0) * ch);
            std::fill(whole, whole + count, 0.0);
            const int32_t s = state.load(std::memory_order_acquire);
            if (s == kTaskCancelled) return false;
            if (s == kTaskYieldRequested && y + 1 < y1) {
                top = y + 1;
                height = y1 - (y + 1);
                return false;
            }
        }
        return true;
    }

    for (int32_t r = firstRow; r < firstRow + n - 1; ++r) load(r);
    std::vector<double> acc(static_cast<size_t>(count));
    std::vector<const double*> rows(static_cast<size_t>(n));
    const bool symmetric = this->m_symmetric && n > 1;
    // Large symmetric kernels weigh each input column once per kernel column
    // (h + 1 products) instead of once per tap of every output sample.
    const bool columnSums = symmetric && n >= kColumnSumsFrom && n <= 255;
    std::vector<double> columnScratch(columnSums ? rowLength * static_cast<size_t>(h + 1) : 0);
    std::vector<double> foldBuffer(symmetric && !columnSums ? rowLength * static_cast<size_t>(h) : 0);
    std::vector<const double*> folded(symmetric ? static_cast<size_t>(h) + 1 : 0);
    std::vector<SConvolutionTap> taps;
    taps.reserve(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int32_t y = y0; y < y1; ++y) {
        load(y + h);  // the kernel's bottom row for this output row
        for (int i = 0; i < n; ++i)
            rows[static_cast<size_t>(i)] = ring.data() + rowLength * static_cast<size_t>((y - h + i - firstRow) % n);
        if (columnSums) {
            SymmetricRowSums(rows.data(), this->m_weights.get(), n, ch, cols * ch, columnScratch.data(), acc.data());
        } else if (symmetric) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (int i = 0; i < h; ++i) {
                double* f = foldBuffer.data() + rowLength * static_cast<size_t>(i);
                const double* top = rows[static_cast<size_t>(i)];
                const double* bottom = rows[static_cast<size_t>(n - 1 - i)];
                AddRows(top, bottom, static_cast<int32_t>(rowLength), f);
                folded[static_cast<size_t>(i)] = f;
            }
            folded[static_cast<size_t>(h)] = rows[static_cast<size_t>(h)];
            SymmetricTaps(folded.data(), this->m_weights.get(), n, ch, taps);
            AccumulateTaps(acc.data(), taps.data(), static_cast<int32_t>(taps.size()), cols * ch);
        } else {
            std::fill(acc.begin(), acc.end(), 0.0);
            KernelTaps(rows.data(), this->m_weights.get(), n, ch, taps);
            AccumulateTaps(acc.data(), taps.data(), static_cast<int32_t>(taps.size()), cols * ch);
        }
        Sample* o = out + (static_cast<int64_t>(y) * W + x0) * ch;
        SumsToSamples(acc.data(), kTruncationTolerance, maxValue, cols * ch, o);

        // Read once per row, so a band stops or yields within one row's time.
        const int32_t s = state.load(std::memory_order_acquire);
        if (s == kTaskCancelled) return false;
        if (s == kTaskYieldRequested && y + 1 < y1) {
            top = y + 1;
            height = y1 - (y + 1);
            return false;
        }
    }
    return true;
}

template class IConvolutionMatrixIP<CPixelM08, CPixelDDF>;
template class IConvolutionMatrixIP<CPixelM16, CPixelDDF>;
template class IConvolutionMatrixIP<CPixelC08, CPixelCCF>;
