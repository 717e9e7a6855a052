#pragma once
// One row of a GW10 bit-plane pass in vectors chosen at run time (SSE4, AVX2,
// AVX-512, or the plain form): the refinement of the significant coefficients
// and the run-length coded significance of the others, exactly as a walk over
// the row's positions one at a time gives.

#include <cstddef>
#include <cstdint>

#include "imaging/WaveletPlanes.h"

// The constants and the running state of one pass over one band group.
struct SBitPlanePass {
    int64_t l = 0, m = 0, half = 0, keepMask = 0;  // as the pass defines them
    int64_t fullRun = 0;
    int runBits = 0;
    int64_t run = 0;
    bool pending = false;
    size_t made = 0;  // coefficients that became significant
    bool refine = true;  // false: refined already, significant ones are skipped
    // When the payload ends: the first position of the row whose refinement
    // is still to be done.
    int resumeAt = 0;
};

// The row's positions x0, x0 + dx, ... below width; refinement bits from
// `refinement`, significance bits from `significance`. The end of the payload
// (thrown by the reader) leaves pass.resumeAt set and passes on.
void BitPlaneRow(int16_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
                 BitReader& significance);
void BitPlaneRow(int32_t* row, int x0, int dx, int width, SBitPlanePass& pass, BitReader& refinement,
                 BitReader& significance);
