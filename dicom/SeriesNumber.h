#pragma once
// Series numbers as group keys. The number text is read as hexadecimal
// digits, so that decimal numbers keep their order (series 12 gives 0x12)
// while texts with letters still give distinct keys. The key is 64 bits wide:
// every value a DICOM integer string can hold (twelve characters) fits, and a
// minus sign keeps the key negative instead of being skipped.

#include <cstdint>
#include <string_view>

// Leading and trailing white space is ignored; a leading "-" negates; other
// characters that are not hexadecimal digits are skipped. A text with more
// digits than 64 bits hold saturates (and is logged) instead of wrapping.
int64_t ParseSeriesNumber(std::string_view text);

// The successor of the highest number read back as decimal: after 0x19 comes
// 0x20, after 0x99 comes 0x100. Negative or no numbers give 1.
int64_t NextSeriesNumber(int64_t highest);
