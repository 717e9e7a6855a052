/*
 * Provides the small matrix, vector and plane arithmetic of the library. Matrices are indexed row
 * first and applied to column vectors, with the translation in the last column, so in a product
 * the right factor acts first. Plane intersection builds on the cross product, normalisation and
 * the line-plane step; the functions share no state.
 */
#include "plugins/libvexel/VexelMath.h"

#include <cmath>
#include <utility>

namespace vexel {

jMatrix4 jMatrix4::Diagonal(float a, float b, float c, float d) {
  jMatrix4 r;
  r.m[0][0] = a;
  r.m[1][1] = b;
  r.m[2][2] = c;
  r.m[3][3] = d;
  return r;
}

jMatrix4 operator*(const jMatrix4& a, const jMatrix4& b) {
  jMatrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Row steps that turn the left half of w into the identity turn the right half into the inverse:
// Diagonal(2, 4, 5, 1) gives 0.5, 0.25, 0.2, 1. Working on a copy lets `out` be the same matrix as
// `a`.
bool Invert(const jMatrix4& a, jMatrix4& out) {
  // Gauss-Jordan with partial pivoting on an augmented copy.
  float w[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      w[i][j] = a.m[i][j];
      w[i][j + 4] = i == j ? 1.0f : 0.0f;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(w[r][c]) > std::fabs(w[pivot][c])) pivot = r;
    // Written as a negated comparison so that a NaN pivot fails like a zero one. A tiny pivot
    // still passes.
    if (!(std::fabs(w[pivot][c]) > 0.0f)) {
      out = jMatrix4::Identity();
      return false;
    }
    if (pivot != c)
      for (int j = 0; j < 8; ++j) std::swap(w[c][j], w[pivot][j]);
    const float inv = 1.0f / w[c][c];
    for (int j = 0; j < 8; ++j) w[c][j] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Saved first, because the loop below overwrites w[r][c] with its first step.
      const float f = w[r][c];
      if (f == 0.0f) continue;
      for (int j = 0; j < 8; ++j) w[r][j] -= f * w[c][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = w[i][j + 4];
  return true;
}

// The bottom row is ignored and nothing is divided by w, so this suits affine matrices only.
jVec3 TransformPoint4(const jMatrix4& a, jVec3 p) {
  return {a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z + a.m[0][3],
          a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z + a.m[1][3],
          a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z + a.m[2][3]};
}

float Dot3(jVec3 a, jVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

jVec3 Cross3(jVec3 a, jVec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Normalize3(jVec3& v) {
  const float length = std::sqrt(Dot3(v, v));
  if (length == 0.0f) return;
  v = (1.0f / length) * v;
  // Components of 1e20 overflow when squared; scaling by 1 / infinity would then give a plausible
  // zero vector, so NaN marks the result instead.
  if (std::isinf(length)) v = {NAN, NAN, NAN};
}

// Leaves out the translation column; the result is not normalised again.
jVec3 TransformDirection(const jMatrix4& m, jVec3 d) {
  return {m.m[0][0] * d.x + m.m[0][1] * d.y + m.m[0][2] * d.z,
          m.m[1][0] * d.x + m.m[1][1] * d.y + m.m[1][2] * d.z,
          m.m[2][0] * d.x + m.m[2][1] * d.y + m.m[2][2] * d.z};
}

// a and b are the plane's offsets at p and p + d, so the length of n cancels. For n = (0,0,1), q =
// (0,0,5), p = 0 and d = (0,0,2), a is -5, b is -3 and t is 2.5, which gives (0,0,5). A line
// parallel to the plane makes b - a zero, so callers must rule it out.
jVec3 IntersectLinePlane(jVec3 n, jVec3 q, jVec3 p, jVec3 d) {
  const float a = Dot3(n, p - q);
  const float b = Dot3(n, p + d - q);
  const float t = -a / (b - a);
  return p + t * d;
}

bool IntersectPlanes(jVec3 a1, jVec3 a2, jVec3 a0, jVec3 b1, jVec3 b2, jVec3 b0, jVec3& direction,
                     jVec3& point) {
  jVec3 na = Cross3(a2, a1);
  jVec3 nb = Cross3(b2, b1);
  Normalize3(na);
  Normalize3(nb);
  // Planes within about 2.6 degrees of each other count as parallel; the outputs are then left
  // untouched.
  if (std::fabs(Dot3(na, nb)) > 0.999f) return false;
  // Not of unit length: it is the sine of the angle between the planes.
  direction = Cross3(na, nb);
  // Walks inside the first plane until it meets the second. If a1 runs nearly along the second
  // plane it would hardly get there, so a2 is taken.
  const jVec3 along = std::fabs(Dot3(nb, a1)) <= 0.001f ? a2 : a1;
  point = IntersectLinePlane(nb, b0, a0, along);
  return true;
}

// Computes I - 2nn^T, which reflects only for a unit n: (1,0,0) gives the diagonal -1, 1, 1.
jMatrix4 ReflectionMatrix(jVec3 n) {
  jMatrix4 r;
  const float v[3] = {n.x, n.y, n.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
  return r;
}

// The axis must have unit length. The sign of the sine terms sets the sense of turning: 90 degrees
// about z takes (1,0,0) to (0,-1,0) through TransformDirection.
jMatrix4 AxisAngleMatrix(jVec3 axis, float degrees) {
  const float theta = degrees * 0.01745329f;
  const float c = std::cos(theta), s = std::sin(theta), k = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  jMatrix4 r;
  r.m[0][0] = x * x * k + c;
  r.m[0][1] = k * x * y + s * z;
  r.m[0][2] = k * x * z - s * y;
  r.m[1][0] = k * x * y - s * z;
  r.m[1][1] = y * y * k + c;
  r.m[1][2] = k * y * z + s * x;
  r.m[2][0] = k * x * z + s * y;
  r.m[2][1] = k * y * z - s * x;
  r.m[2][2] = z * z * k + c;
  return r;
}

}  // namespace vexel
