// The resampling kernels for 8-bit grey sources.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelM08)
QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC32Tone)
QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC32)
QV_INSTANTIATE_RESAMPLE(CPixelM08, CPixelDDD, CPixelC08)
