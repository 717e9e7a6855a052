#pragma once
// Vector forms of the resampling kernels' inner loops, chosen at run time for
// the widest vector unit the processor has (SSE4, AVX2, AVX-512), with the
// plain form elsewhere. Each gives exactly what the scalar loop beside it in
// the kernels gives. Each works on whole vectors only and returns how many
// leading elements it did (a multiple of the vector width, at most count): the
// caller finishes the rest with the scalar loop.

#include <cstdint>

// The part of a 65536-entry byte table over 16-bit samples that differs from
// its ends: table[x] == table[clamp(x, low, low + span)] for every x. A display
// window changes only over its width (a few hundred entries of a CT's 65536),
// so the rest of the table need not be read at all.
// Where that part is a straight ramp, as a linear window's is, it is also
// held as arithmetic, checked against every entry: entry(x) ==
// ((d * m + b) >> 23) ^ flip with d = clamp(x, low, low + span) - low. The
// default describes any table of up to 65536 entries, read as it is.
struct SNarrowTable {
    uint32_t low = 0, span = 65535;
    bool linear = false;
    uint32_t m = 0, b = 0, flip = 0;
};
SNarrowTable NarrowSampleTable(const uint8_t* table);

// Horizontal bilinear blend of one source row into 32-bit intermediates, for
// output columns whose pair (lc[i], lc[i] + 1) lies in the row: the left
// sample times lw[i] plus the right one times 65536 - lw[i], shifted down by
// 16 (16-bit samples) or 8 (8-bit samples, keeping 8 fraction bits). The 4-byte
// reads behind the samples must lie inside the row's buffer: columns whose
// read would pass its end are left to the caller.
int32_t BlendRowM16(const uint16_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out);
int32_t BlendRowM08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* out);
// Colour rows (red, green, blue bytes per pixel) into three planes.
int32_t BlendRowC08(const uint8_t* row, const int32_t* lc, const uint32_t* lw, int32_t count, uint32_t* red,
                    uint32_t* green, uint32_t* blue);

// The vertical blend of two blended rows: (up * upper + lo * lower + round) >> shift.
struct SVerticalBlend {
    uint32_t upper, lower, round;
    int shift;
};

// The blend through a table of bytes (any size of at least 4 entries, every
// blended value inside it) into 8-bit pixels.
int32_t VerticalToBytes(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                        const SNarrowTable& narrow, int32_t count, uint8_t* out);
// The same into 32-bit pixels: blue, green and red the table's byte, alpha
// left as it was.
int32_t VerticalToGreyPixels(const uint32_t* up, const uint32_t* lo, const SVerticalBlend& b, const uint8_t* table,
                             const SNarrowTable& narrow, int32_t count, uint8_t* out);
// Three planes (red, green, blue, each `stride` apart) through one 256-entry
// table into 32-bit pixels, blue first, alpha left as it was.
int32_t VerticalToColourPixels(const uint32_t* up, const uint32_t* lo, int32_t stride, const SVerticalBlend& b,
                               const uint8_t* table, int32_t count, uint8_t* out);

// Area average: the sums of one source row's samples (32-bit, widened) over
// every output column's taps: taps[t * count + i] and takes[t * count + i] for
// t < tapCount are column i's columns and their units (a tap of 0 units adds
// nothing), every column below sampleCount. Every sum must fit in 32 bits.
int32_t AreaRowSums(const uint32_t* samples, int32_t sampleCount, const int32_t* taps, const uint32_t* takes,
                    int32_t tapCount, int32_t count, uint32_t* sums);
// The same over a row of colour pixels (red, green, blue bytes; readable one
// byte past its last pixel) into three planes of sums.
int32_t AreaRowSumsColour(const uint8_t* row, const int32_t* taps, const uint32_t* takes, int32_t tapCount,
                          int32_t count, uint32_t* red, uint32_t* green, uint32_t* blue);
// The truncated quotients of sums below 2^52 by one divisor, masked.
int32_t AreaMeans(const uint64_t* sums, uint64_t divisor, uint32_t mask, int32_t count, uint32_t* out);

// Values through a table of bytes (as above) into 8-bit pixels, into 32-bit
// grey pixels, and three planes of values below 256 through a 256-entry table
// into 32-bit colour pixels (alpha kept).
int32_t LookUpBytes(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out);
int32_t LookUpGreyPixels(const uint32_t* v, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                         uint8_t* out);
int32_t LookUpColourPixels(const uint32_t* red, const uint32_t* green, const uint32_t* blue, const uint8_t* table,
                           int32_t count, uint8_t* out);


// A row of 16-bit samples through a 65536-entry table of bytes (the direct
// copy), narrowed as at the top, into 8-bit or 32-bit grey pixels. Where the
// narrowed part has at most 1024 entries, the byte-permute AVX-512 unit holds
// it in registers and looks up 64 samples with a few permutes instead of 64
// gathered loads.
int32_t SamplesToBytes(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                       uint8_t* out);
int32_t SamplesToGreyPixels(const uint16_t* row, const uint8_t* table, const SNarrowTable& narrow, int32_t count,
                            uint8_t* out);

// Nearest neighbour: the colour pixels of a row at the given columns (which
// never decrease) through one 256-entry table into 32-bit pixels, blue first,
// alpha kept. Only the widest units have a form that pays; it stops early
// where the columns spread far apart.
int32_t NearestColourPixels(const uint8_t* row, const int32_t* columns, const uint8_t* table, int32_t count,
                            uint8_t* out);
// Nearest neighbour from a run of windowedCount entries windowed once (each
// source pixel through the table a single time): out pixel i is
// windowed[rel[i]], rel never decreasing; 32-bit pixels keep the alpha the
// buffer held. Bytes go in blocks of 16 through the masks RepeatMasks made
// from the same rel (once for every row of a resampling).
int32_t PickPixelsKeepAlpha(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, int32_t count,
                            uint8_t* out);
int32_t PickBytes(const uint8_t* windowed, int32_t windowedCount, const int32_t* rel, const uint8_t* masks,
                  int32_t count, uint8_t* out);
void RepeatMasks(const int32_t* rel, int32_t count, uint8_t* masks);
// Nearest neighbour over a row of 16-bit samples at the given columns (never
// decreasing) through a byte table's narrowed form, into 8-bit or 32-bit grey
// pixels (alpha kept). Stops where a column reaches wordColumns: the vector
// reads take the sample after each column too.
int32_t NearestSamplesToBytes(const uint16_t* row, const int32_t* columns, int32_t wordColumns, const uint8_t* table,
                              const SNarrowTable& narrow, int32_t count, uint8_t* out);
int32_t NearestSamplesToGreyPixels(const uint16_t* row, const int32_t* columns, int32_t wordColumns,
                                   const uint8_t* table, const SNarrowTable& narrow, int32_t count, uint8_t* out);
// A run of 32-bit pixels copied over another, each keeping its own alpha.
int32_t CopyPixelsKeepAlpha(const uint8_t* from, int32_t count, uint8_t* out);
// A row of colour pixels (red, green, blue bytes) through one 256-entry
// table into 32-bit pixels, blue first, alpha kept (the direct copy).
int32_t ColourToPixels(const uint8_t* rgb, const uint8_t* table, int32_t count, uint8_t* out);

// Area average: a row of 16-bit samples widened to 32 bits; and acc[i] +=
// sums[i] * take in 64 bits.
int32_t WidenWords(const uint16_t* row, int32_t count, uint32_t* out);
int32_t AccumulateSums(const uint32_t* sums, uint32_t take, int32_t count, uint64_t* acc);
