#pragma once
// How many decimals a value deserves that changes in steps of `step`: the
// corner texts' window values and the light oval's statistics share it.

// 0 from 100, 2 from 10, 3 from 1, 4 from 0.1, 5 from 0.01, 6 from 0.001,
// else 7 (the exponent form).
int GetDisplayPrecision(double step);
