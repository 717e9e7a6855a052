#pragma once
// The light range of an image's series without a tile showing it (the
// tile's form, GetLightRange(const CTileImg&, …), asks its image's).
#include "viewport/ImagePanel.h"

bool GetLightRange(const CDcvImage& image, SLightRange& range);
