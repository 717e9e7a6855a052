#pragma once
// One row of a GW10 bit-plane pass, in code chosen at run time (SSE4, AVX2,
// AVX-512, or the plain form): the run-length coded significance of the
// coefficients still at zero, and, in a walk of its own, the refinement of the
// significant ones, each exactly as a walk over the row's positions one at a
// time gives.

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
};

// Refinement alone, for a pass whose significance was read before: the
// significant positions among x0, x0 + dx, ... below width (at most `left` of
// them, counted down) take their bits from `bits`.
void RefineRow(int16_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left);
void RefineRow(int32_t* row, int x0, int dx, int width, const SBitPlanePass& pass, BitReader& bits, size_t& left);

// Significance alone: the insignificant positions among x0, x0 + dx, ...
// below width, as the row's bit map of significant positions gives them
// (bit x of word x / 64; one spare word after the row's), read from `bits`;
// those becoming significant get their map bit and an entry at `out`
// ((rowIndex + x) << 1 | sign), which moves on past it.
void SignificanceRow(uint64_t* map, uint32_t rowIndex, int x0, int dx, int width, SBitPlanePass& pass,
                     BitReader& bits, uint32_t*& out);

// The vertical half of one level of the inverse transform on the finest grid
// (every column): columns [c0, c1) of n rows (n at least 5) lineStep samples
// apart, as Filter4_2::InverseGuarded gives each column, in one walk down the
// rows with whole row segments at a time. Its arithmetic is 32-bit, exact for
// coefficients below 2^24 in magnitude: false (nothing written) when one of
// the columns holds a larger one.
bool InverseColumnsRowwise(int16_t* base, ptrdiff_t lineStep, int n, int c0, int c1);
bool InverseColumnsRowwise(int32_t* base, ptrdiff_t lineStep, int n, int c0, int c1);
