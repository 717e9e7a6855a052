/*
 * Gives small inline vector operations on three doubles, each returning its result by value and
 * leaving its arguments unchanged.
 */
#pragma once
// Arithmetic on points and directions in patient space, as three doubles.
#include <array>
#include <cmath>

namespace point_math {

using P3 = std::array<double, 3>;
inline P3 Add(const P3& a, const P3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline P3 Sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline P3 Scale(const P3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double Dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double Length(const P3& a) { return std::sqrt(Dot(a, a)); }
// False as soon as one component is infinite or NaN, so it can screen points before further
// arithmetic.
inline bool Finite(const P3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

}  // namespace point_math
