#pragma once
// Placement set-up of a resampling request: where the zoomed, oriented image
// lands in a bottom-up destination buffer, which part of it is visible (the
// geometry fields of the SResampleJob), and the background around it.
//
// Orientation codes: 0 as stored, 1 a quarter turn clockwise, 2 half a turn,
// 3 a quarter turn counter-clockwise, 4 mirrored left to right, 5 quarter
// turn clockwise then mirrored top to bottom, 6 mirrored top to bottom,
// 7 quarter turn clockwise then mirrored left to right. 1, 3, 5 and 7
// transpose.

#include <cstdint>

#include "imaging/Resample.h"
#include "platform/Types.h"

// The value painted as background into a destination pixel of `bytes` bytes.
void PaintBackground(void* buffer, int bytes, int64_t first, int64_t count, COLORREF background);

// Bytes: destination pixel size (1, 2, 3 or 4). zoomedSize is the size as
// shown and is exchanged in place for the transposing codes. Fills the
// geometry fields of job (not sourcePixels, lut, zoomedSize or the rest) and
// sets visible to 0 or 1. Returns 1.
int SetupImagePlacement(int bytes, SIZE sourceSize, void* buffer, SIZE destSize, POINT imagePosition,
                        SIZE& zoomedSize, POINT destOrigin, int orientation, COLORREF background,
                        SResampleJob& job, int& visible);

// The same for a region: only what lies in region is rendered; nothing is
// painted except, with clear set, the whole buffer beforehand.
int SetupRegionPlacement(int bytes, SIZE sourceSize, void* buffer, SIZE destSize, POINT imagePosition,
                         SIZE& zoomedSize, POINT destOrigin, RECT region, int orientation, COLORREF background,
                         SResampleJob& job, int& visible, bool clear);
