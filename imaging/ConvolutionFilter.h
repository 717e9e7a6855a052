#pragma once
// The convolution filter: the image processor behind every enhancement filter.
// Each output pixel is the sum of the n x n input pixels around it times the
// kernel weights (double arithmetic), the image's edge pixels repeated outward
// as far as the kernel reaches, clamped to 0 .. 2^depth - 1 and truncated. One
// pass; FinishPass does nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ImageProcessor.h"

class CFourierKernel;

class SBaseKernelMatrix : public IImageProcessor {
public:
    // A weight of the kernel at its row and column.
    struct SRimTap {
        int32_t row, column;
        double weight;
    };

    int32_t Cost() const override {
        return static_cast<int32_t>(static_cast<uint32_t>(m_kernelSize) * static_cast<uint32_t>(m_kernelSize));
    }
    void FinishPass() override {}
    bool NeedsMorePasses() override { return false; }

    // The kernel: n x n weights, row-major (row i top to bottom, column j left
    // to right). n must be odd and positive; false (kernel unchanged) otherwise.
    bool SetKernel(int32_t n, const double* weights);
    int32_t GetKernelSize() const { return m_kernelSize; }
    const double* GetWeights() const { return m_weights.get(); }

protected:
    explicit SBaseKernelMatrix(void* creator) : IImageProcessor(creator) {}

    int32_t m_kernelSize = 0;
    std::unique_ptr<double[]> m_weights;
    // Mirror-symmetric left to right and top to bottom (every generator's
    // kernel is): each product then serves four samples at once.
    bool m_symmetric = false;
    // The row-span form of a symmetric kernel, taken where it is cheaper than
    // the column sums: each row is a factor times the middle row's weights
    // over a span about the middle column, and its weights outside the span
    // (the rim of a radial kernel cut at a circle, whose cells the circle
    // cuts) are taps of their own. Each input row is filtered once per span
    // width and weighed into the output rows it serves, then the rim's taps
    // are added. Half-widths per kernel row (-1 for no span), the rows'
    // factors, the middle row's weights over its centre weight for offsets
    // 0 .. n/2, and the rim taps left of the middle column (each also stands
    // for its mirror column).
    bool m_rowSpans = false;
    std::vector<int32_t> m_spanHalf;
    std::vector<double> m_rowFactor, m_columnFactor;
    std::vector<SRimTap> m_rim;
    // Large kernels go through the Fourier transform in tiles instead.
    std::shared_ptr<const CFourierKernel> m_fourier;
};

template <class Src, class Float>
class SKernelMatrix : public SBaseKernelMatrix {
protected:
    using SBaseKernelMatrix::SBaseKernelMatrix;
};

template <class Src, class Float>
class IConvolutionMatrixIP final : public SKernelMatrix<Src, Float> {
public:
    explicit IConvolutionMatrixIP(void* creator) : SKernelMatrix<Src, Float>(creator) {}

    bool Process(CProcessedDicomImageData* owner, CDicomImage& input, CDicomImage& output, const SIPFilterData* filter,
                 int32_t& left, int32_t& top, int32_t& width, int32_t& height,
                 const std::atomic<int32_t>& state) override;

    // One output pixel from n row positions (each the first of n consecutive
    // input pixels of one kernel row, top row first); the reference form of
    // what Process computes a row at a time.
    void ComputePixel(Src* out, const Src* const* rows, uint32_t maxValue) const;
};

struct CPixelM08;
struct CPixelM16;
struct CPixelC08;
struct CPixelDDF;
struct CPixelCCF;
extern template class IConvolutionMatrixIP<CPixelM08, CPixelDDF>;
extern template class IConvolutionMatrixIP<CPixelM16, CPixelDDF>;
extern template class IConvolutionMatrixIP<CPixelC08, CPixelCCF>;
