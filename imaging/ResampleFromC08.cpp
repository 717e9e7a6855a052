// The resampling kernels for colour sources shown in colour in 24-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC08)
