// The resampling kernels for 16-bit grey sources into 24-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelM16, CPixelDDD, CPixelC08)
