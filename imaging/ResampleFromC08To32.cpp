// The resampling kernels for colour sources shown in colour in 32-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32Tone)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32)
