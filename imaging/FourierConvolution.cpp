#include "imaging/FourierConvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// FFTW's planner is not thread-safe; executing a plan on other arrays is.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

// The largest tile's side for a kernel of n: about ten kernels wide, so that
// nine tenths of each tile's outputs are kept, from the sides the transform
// is quick for. Measured on 2048 x 2048 frames: 256 for kernels of 19 to 25,
// 384 for 31; larger tiles no longer fit the second-level cache.
int32_t MaxSideFor(int32_t n) {
    for (const int32_t side : {256, 384, 512, 768, 1024, 1536, 2048})
        if (side >= 10 * (n - 1)) return side;
    return 2048;
}

// The smallest side of the form 2^a 3^b (the transform's quick sizes) from
// `least` on, at most `most`.
int32_t QuickSideFrom(int32_t least, int32_t most) {
    int32_t best = most;
    for (int64_t two = 1; two <= most; two *= 2)
        for (int64_t side = two; side <= most; side *= 3)
            if (side >= least && side < best) best = static_cast<int32_t>(side);
    return best;
}

size_t SpectrumCount(int32_t rows, int32_t columns) {
    return static_cast<size_t>(rows) * static_cast<size_t>(columns / 2 + 1);
}

}  // namespace

CFourierKernel::CFourierKernel(int32_t n, const double* weights)
    : m_n(n), m_side(MaxSideFor(n)), m_weights(std::make_unique<double[]>(static_cast<size_t>(n) * n)) {
    std::copy(weights, weights + static_cast<size_t>(n) * n, m_weights.get());
}

std::unique_ptr<CFourierKernel> CFourierKernel::Make(int32_t n, const double* weights) {
    if (n < kFourierFrom || n > kFourierTo || (n & 1) == 0 || weights == nullptr) return nullptr;
    for (size_t k = 0; k < static_cast<size_t>(n) * n; ++k)
        if (!std::isfinite(weights[k])) return nullptr;
    return std::unique_ptr<CFourierKernel>(new CFourierKernel(n, weights));
}

CFourierKernel::~CFourierKernel() {
    std::lock_guard guard(PlannerLock());
    for (auto& [size, shape] : m_shapes) {
        if (shape.forward) fftw_destroy_plan(static_cast<fftw_plan>(shape.forward));
        if (shape.inverse) fftw_destroy_plan(static_cast<fftw_plan>(shape.inverse));
        fftw_free(shape.spectrum);
    }
}

const CFourierKernel::SShape* CFourierKernel::ShapeFor(int32_t rows, int32_t columns) const {
    const int32_t tileRows = QuickSideFrom(std::max(rows, 1) + m_n - 1, m_side);
    const int32_t tileColumns = QuickSideFrom(std::max(columns, 1) + m_n - 1, m_side);
    std::lock_guard guard(m_lock);
    SShape& shape = m_shapes[{tileRows, tileColumns}];
    if (shape.spectrum) return &shape;
    const size_t cells = static_cast<size_t>(tileRows) * static_cast<size_t>(tileColumns);
    auto* tile = static_cast<double*>(fftw_malloc(sizeof(double) * cells));
    auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * SpectrumCount(tileRows, tileColumns)));
    fftw_plan forward = nullptr, inverse = nullptr;
    if (tile && spectrum) {
        std::lock_guard planning(PlannerLock());
        forward = fftw_plan_dft_r2c_2d(tileRows, tileColumns, tile, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_2d(tileRows, tileColumns, spectrum, tile, FFTW_ESTIMATE);
    }
    if (!forward || !inverse) {
        std::lock_guard planning(PlannerLock());
        if (forward) fftw_destroy_plan(forward);
        if (inverse) fftw_destroy_plan(inverse);
        fftw_free(tile);
        fftw_free(spectrum);
        m_shapes.erase({tileRows, tileColumns});
        return nullptr;
    }
    // The weight (i, j) at (-i, -j) modulo the tile: the circular
    // convolution at (y, x) then sums tile(y + i, x + j) times it, which is
    // the filter's sum. The inverse transform multiplies by the cell count.
    std::memset(tile, 0, sizeof(double) * cells);
    const double scale = 1.0 / static_cast<double>(cells);
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j)
            tile[static_cast<size_t>((tileRows - i) % tileRows) * tileColumns +
                 static_cast<size_t>((tileColumns - j) % tileColumns)] =
                m_weights[static_cast<size_t>(i) * m_n + j] * scale;
    fftw_execute_dft_r2c(forward, tile, spectrum);
    fftw_free(tile);
    shape.rows = tileRows;
    shape.columns = tileColumns;
    shape.forward = forward;
    shape.inverse = inverse;
    shape.spectrum = reinterpret_cast<std::complex<double>*>(spectrum);
    return &shape;
}

CFourierKernel::CScratch::CScratch(const CFourierKernel& kernel) {
    const int32_t side = kernel.m_side;
    m_tile = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<size_t>(side) * side));
    m_spectrum = static_cast<std::complex<double>*>(fftw_malloc(sizeof(fftw_complex) * SpectrumCount(side, side)));
    if (!m_tile || !m_spectrum) {
        fftw_free(m_tile);
        fftw_free(m_spectrum);
        throw std::bad_alloc();
    }
}

CFourierKernel::CScratch::~CScratch() {
    fftw_free(m_tile);
    fftw_free(m_spectrum);
}

void CFourierKernel::Filter(const SShape& shape, CScratch& scratch) const {
    auto* spectrum = reinterpret_cast<fftw_complex*>(scratch.m_spectrum);
    fftw_execute_dft_r2c(static_cast<fftw_plan>(shape.forward), scratch.m_tile, spectrum);
    const size_t count = SpectrumCount(shape.rows, shape.columns);
    std::complex<double>* s = scratch.m_spectrum;
    const std::complex<double>* k = shape.spectrum;
    for (size_t q = 0; q < count; ++q) {
        // (a + bi)(c + di) without the checks for infinities of operator*.
        const double a = s[q].real(), b = s[q].imag(), c = k[q].real(), d = k[q].imag();
        s[q] = {a * c - b * d, a * d + b * c};
    }
    fftw_execute_dft_c2r(static_cast<fftw_plan>(shape.inverse), spectrum, scratch.m_tile);
}
