// The resampling kernels for colour sources shown in grey.
#include "imaging/ResampleKernels.h"

QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelM08)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32GreyTone)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC32Grey)
QV_INSTANTIATE_RESAMPLE(CPixelC08, CPixelCCC, CPixelC08Grey)
