// The resampling kernels for 8-bit grey sources into 8-bit and 24-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelM08)
QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC08)
