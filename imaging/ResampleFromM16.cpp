// The resampling kernels for 16-bit grey sources into grey buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelM16, CPixelDDD, CPixelM08)
QV_INSTANTIATE_RESAMPLE(CPixelM16, CPixelDDD, CPixelM16)
