// The resampling kernels for colour sources shown in grey in 32-bit buffers.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32GreyTone)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32Grey)
