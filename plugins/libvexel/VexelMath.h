#pragma once
// The core library's small geometry: three-float vectors and 4 x 4 float
// matrices stored row by row that transform column vectors, the translation
// in the last column. World space is the patient frame in millimetres.

namespace vexel {

struct jVec3 {
  float x = 0, y = 0, z = 0;
};

inline jVec3 operator+(jVec3 a, jVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline jVec3 operator-(jVec3 a, jVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline jVec3 operator*(float s, jVec3 a) { return {s * a.x, s * a.y, s * a.z}; }

struct jMatrix4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static jMatrix4 Identity() { return {}; }
  static jMatrix4 Diagonal(float a, float b, float c, float d);
};

jMatrix4 operator*(const jMatrix4& a, const jMatrix4& b);
// The general inverse, in float; a singular matrix gives the identity and false.
bool Invert(const jMatrix4& a, jMatrix4& out);
// The full product with the point (x, y, z, 1), without the division by w.
jVec3 TransformPoint4(const jMatrix4& a, jVec3 p);

float Dot3(jVec3 a, jVec3 b);
jVec3 Cross3(jVec3 a, jVec3 b);
// In place; a zero vector stays zero, an infinite length gives NaNs.
void Normalize3(jVec3& v);
jVec3 TransformDirection(const jMatrix4& m, jVec3 d);
// P + t D where the line meets the plane through Q with normal N; no test
// for a line parallel to the plane.
jVec3 IntersectLinePlane(jVec3 n, jVec3 q, jVec3 p, jVec3 d);
// Planes A (directions a1, a2, point a0) and B (b1, b2, b0): false when they
// are parallel, else the direction of their line and a point on it.
bool IntersectPlanes(jVec3 a1, jVec3 a2, jVec3 a0, jVec3 b1, jVec3 b2, jVec3 b0, jVec3& direction,
                     jVec3& point);
jMatrix4 ReflectionMatrix(jVec3 n);
jMatrix4 AxisAngleMatrix(jVec3 axis, float degrees);

}  // namespace vexel
