#pragma once
// The session's own coder for the bulky data behind some outlet commands
// (a study's order, its grid layout, its images' details): a sequence of
// items, each a code byte and a 16-bit little-endian number, coded in blocks
// of at most 10000 bytes.
//   code 0, n        then n bytes: copied to the output
//   code 1-254, d    the code's count of bytes copied one at a time from d
//                    bytes before the output's end (a copy may overlap what
//                    it makes); never reaching outside its own block
//   code 255         reserved: a decoder meeting it fails

#include <cstdint>

#include "stream/CollabConnection.h"

inline constexpr uint32_t kPayloadBlock = 10000;
inline constexpr uint32_t kPayloadLongestMatch = 254;
// More than any viewer state needs: a few input bytes can ask for 85 times
// as many, and a peer's input is at most a link frame.
inline constexpr uint32_t kPayloadOutputCap = 64u << 20;

// Empties `out` and writes the coded form: at each position the longest
// earlier match of its block (3 bytes or more, at most 254), the earliest
// of equal ones. False only when `out` failed to grow.
bool CompressPayload(const uint8_t* bytes, uint32_t length, CCollabByteBuffer& out);
// Empties `out` and decodes; true when every byte was taken by whole items.
// False on code 255, a reference of distance 0 or before the output's
// start, a literal run longer than the input left, one or two stray bytes at
// the end, an output past `cap`, or a failed growth of `out`.
bool DecompressPayload(const uint8_t* bytes, uint32_t length, CCollabByteBuffer& out,
                       uint32_t cap = kPayloadOutputCap);
