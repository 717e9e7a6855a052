// The resampling kernels for 8-bit grey sources into 32-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC32Tone)
QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC32)
