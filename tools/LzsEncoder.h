#pragma once
// Encoder of the LZS object stream ("LZS", 16-bit window, 16-bit tokens:
// negative for a literal run, positive for a copy from a 16-bit distance),
// for the fixture server and the tests. Greedy matching over a hash of the
// next three bytes; good enough to make real copies, not tuned for ratio.

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> EncodeLzs(const uint8_t* data, size_t size, uint16_t window = 4096);

// Token writers for hand-made streams.
void AppendLzsHeader(std::vector<uint8_t>& out, uint16_t window);
void AppendLzsLiteral(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count);   // count 1..32768
void AppendLzsCopy(std::vector<uint8_t>& out, uint16_t length, uint16_t distance);      // length 1..32767
