// The resampling kernels for colour sources shown in grey in 8-bit and 24-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelM08)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC08Grey)
