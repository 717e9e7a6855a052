#pragma once
// Large convolution kernels through the discrete Fourier transform (FFTW):
// the image is cut into tiles, each tile's spectrum is multiplied by the
// kernel's and transformed back, and of each tile the outputs whose kernel
// window lies inside it are kept (overlap-save). Double arithmetic
// throughout; the sums differ from the direct ones by rounding alone (about
// 1e-11 of a grey level for 16-bit samples), which the filter's truncation
// tolerance absorbs.

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class CFourierKernel {
public:
    // The kernel where the transform is cheaper than filtering directly (n
    // from kFourierFrom to kFourierTo), else null. n x n weights, row-major.
    static std::unique_ptr<CFourierKernel> Make(int32_t n, const double* weights);
    ~CFourierKernel();
    CFourierKernel(const CFourierKernel&) = delete;
    CFourierKernel& operator=(const CFourierKernel&) = delete;

    static constexpr int32_t kFourierFrom = 19, kFourierTo = 255;

    // A tile's shape with the kernel's spectrum and the transforms for it.
    // A tile of rows x columns gives (rows - n + 1) x (columns - n + 1)
    // outputs.
    struct SShape {
        int32_t rows = 0, columns = 0;
        std::complex<double>* spectrum = nullptr;  // the kernel's, scaled by 1 / (rows * columns)
        void* forward = nullptr;
        void* inverse = nullptr;
    };
    // The tile for up to `rows` x `columns` outputs: the largest tile
    // (MaxSide() on each side) or, for fewer outputs (a thin band, a small
    // image), a smaller one that still holds them. Made once per shape;
    // null when the transform's memory is not there.
    const SShape* ShapeFor(int32_t rows, int32_t columns) const;
    int32_t MaxSide() const { return m_side; }
    int32_t KernelSize() const { return m_n; }

    // Scratch for one thread, for tiles of any shape: a tile of doubles and
    // its spectrum, aligned as the transforms want them.
    class CScratch {
    public:
        explicit CScratch(const CFourierKernel& kernel);
        ~CScratch();
        CScratch(const CScratch&) = delete;
        CScratch& operator=(const CScratch&) = delete;
        double* Tile() { return m_tile; }

    private:
        friend class CFourierKernel;
        double* m_tile = nullptr;
        std::complex<double>* m_spectrum = nullptr;
    };

    // Filters the scratch's tile (shape.rows x shape.columns, row-major) in
    // place: afterwards tile[y * columns + x] is the sum over the kernel's
    // rows i and columns j of the input tile[(y + i) * columns + x + j] times
    // the weight (i, j), for y < rows - n + 1 and x < columns - n + 1; the
    // other places hold what wrapped around.
    void Filter(const SShape& shape, CScratch& scratch) const;

private:
    CFourierKernel(int32_t n, const double* weights);

    int32_t m_n, m_side;
    std::unique_ptr<double[]> m_weights;
    mutable std::mutex m_lock;
    mutable std::map<std::pair<int32_t, int32_t>, SShape> m_shapes;
};
