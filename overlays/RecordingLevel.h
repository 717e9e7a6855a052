#pragma once
// The level a dictation recording shows while it records: after each
// recorded buffer, converted to 8-bit unsigned mono samples (mid value 128),
// the recorder hands the bytes here and then reads the level (0-128) for its
// level display. The bytes at positions 0, 3, 10, 15, 17, 20, 27 ... (steps
// 3, 7, 5, 2 repeating) are looked at; the level is 128 x sqrt(p / 128) of
// the largest distance p from the mid value, truncated.
#include <cstddef>
#include <cstdint>

// The level of one buffer (0 for no bytes).
int RecordingLevelOf(const uint8_t* samples, size_t count);

// Computes the level of the buffer and keeps it as the current one.
void ComputeRecordingLevel(const uint8_t* samples, size_t count);
// The level the last buffer gave (0 before any).
int CurrentRecordingLevel();
