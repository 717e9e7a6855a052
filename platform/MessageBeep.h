#pragma once
// The error beep of a control that refused input: the X server's bell when
// there is one. Every beep is counted, headless or not, so that a test sees
// how often a control beeped.

#include <cstdint>

#include "platform/Types.h"

// The beep kinds of the callers (all ring the same bell).
inline constexpr UINT kBeepDefault = 0, kBeepError = 0x10;

void MessageBeep(UINT kind);
// Beeps since the process started.
uint64_t MessageBeepCount();
