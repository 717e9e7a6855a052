/*
 * Fixes a volume's placement in the world once, in the constructor, and answers from it later:
 * voxel to world, texture value to modality value, and a default window. The extent comes first,
 * because the inset box is measured from it, then the voxel matrix and the corners. The histogram
 * is counted by a derived class; CompressHistogram turns the counts into logarithmic ones, and
 * FindDensestWindow refuses until histogramValid is set.
 */
#include "plugins/libvexel/Volume3D.h"

#include <cmath>

namespace vexel {

namespace {
jVec3 Row(const jMatrix4& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
}  // namespace

jVolume3D::jVolume3D(int dimX, int dimY, int dimZ, jVec3 spacingIn, const jMatrix4& orientationIn,
                     jVec3 originIn, int32_t base, int32_t top, float interceptIn, float slopeIn)
    : dims{dimX, dimY, dimZ},
      spacing(spacingIn),
      orientation(orientationIn),
      origin(originIn),
      storedBase(base),
      storedTop(top),
      intercept(interceptIn),
      slope(slopeIn) {
  extent = {dims[0] * spacing.x, dims[1] * spacing.y, dims[2] * spacing.z};
  const float sp[3] = {spacing.x, spacing.y, spacing.z};
  voxelMatrix = jMatrix4::Identity();
  // The orientation's rows are the voxel axes in the world; this library's
  // matrices turn column vectors, so axis c, scaled by its spacing, is
  // column c: a voxel (x, y, z) lands at x sx ax + y sy ay + z sz az.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) voxelMatrix.m[r][c] = sp[c] * orientation.m[c][r];
    // The origin stays out of the matrix; TransformPoint adds it together with the model
    // translation.
    voxelMatrix.m[r][3] = 0;
  }
  // A zero spacing on an axis makes the matrix singular, and the inverse is then the identity.
  Invert(voxelMatrix, voxelMatrixInverse);
  BuildInsetBox();
  const jVec3 ax = Row(orientation, 0), ay = Row(orientation, 1), az = Row(orientation, 2);
  const jVec3 ex = extent.x * ax, ey = extent.y * ay, ez = extent.z * az;
  corners[0] = origin;
  corners[1] = origin + ex;
  corners[2] = origin + ex + ez;
  corners[3] = origin + ez;
  corners[4] = origin + ey;
  corners[5] = origin + ex + ey;
  corners[6] = origin + ex + ey + ez;
  corners[7] = origin + ey + ez;
  orthogonal = std::fabs(Dot3(ax, ay)) < 0.0001f && std::fabs(Dot3(ay, az)) < 0.0001f &&
               std::fabs(Dot3(ax, az)) < 0.0001f;
}

jVolume3D::~jVolume3D() = default;

void jVolume3D::BuildInsetBox() {
  const jVec3 lo = 0.1f * spacing;
  // Voxel centres lie at whole multiples of the spacing: 100 voxels of 1 mm have centres from 0 to
  // 99, and the box runs from 0.1 to 98.9, a tenth of a voxel inside the outermost ones.
  const jVec3 hi = extent - 1.1f * spacing;
  const jVec3 mid = 0.5f * extent;
  faces[0] = {{mid.x, mid.y, lo.z}, {0, 0, -1}};
  faces[1] = {{mid.x, mid.y, hi.z}, {0, 0, 1}};
  faces[2] = {{hi.x, mid.y, mid.z}, {1, 0, 0}};
  faces[3] = {{lo.x, mid.y, mid.z}, {-1, 0, 0}};
  faces[4] = {{mid.x, lo.y, mid.z}, {0, -1, 0}};
  faces[5] = {{mid.x, hi.y, mid.z}, {0, 1, 0}};
  // Vertices named by l/h per axis x, y, z.
  auto v = [&](char x, char y, char z) {
    return jVec3{x == 'l' ? lo.x : hi.x, y == 'l' ? lo.y : hi.y, z == 'l' ? lo.z : hi.z};
  };
  // Two triangles a face, in the order of faces[]. (v1 - v0) x (v2 - v0) points into the box,
  // opposite to the face's normal; a changed entry must keep that winding.
  static const char* const kTriangles[12][3] = {
      {"lll", "hll", "hhl"}, {"lll", "hhl", "lhl"}, {"llh", "lhh", "hhh"}, {"llh", "hhh", "hlh"},
      {"hll", "hlh", "hhh"}, {"hll", "hhh", "hhl"}, {"lll", "lhl", "lhh"}, {"lll", "lhh", "llh"},
      {"lll", "llh", "hlh"}, {"lll", "hlh", "hll"}, {"lhl", "hhl", "hhh"}, {"lhl", "hhh", "lhh"}};
  for (int t = 0; t < 12; ++t) {
    for (int k = 0; k < 3; ++k) {
      const char* name = kTriangles[t][k];
      triangles[t].v[k] = v(name[0], name[1], name[2]);
    }
    triangles[t].unused = {};
  }
}

void jVolume3D::SetModelTransform(const jMatrix4& rotation, jVec3 translation) {
  modelRotation = rotation;
  modelTranslation = translation;
}

jVec3 jVolume3D::TransformPoint(jVec3 voxel) const {
  const jMatrix4 w = modelRotation * voxelMatrix;
  return TransformDirection(w, voxel) + origin + modelTranslation;
}

// Texture values count away from storedBase, downwards when storedTop is not above it. With base
// 0, top 1, slope 1 and intercept -1024, t = 1064 gives 40, and ModalityToTexture(40) gives 1064
// again.
int32_t jVolume3D::TextureToModality(double t) const {
  const double s = storedBase < storedTop ? 1.0 : -1.0;
  return static_cast<int32_t>(slope * (storedBase + s * t) + intercept);
}

int32_t jVolume3D::ModalityToTexture(double v) const {
  const double s = storedBase < storedTop ? 1.0 : -1.0;
  return static_cast<int32_t>((v - (static_cast<double>(slope) * storedBase + intercept)) / (slope * s));
}

int32_t CompressedCount(int64_t count) {
  if (count <= 0) return 0;
  static const double kLog30 = std::log(30.0);
  static const double kLogStep = std::log(1.001);
  return static_cast<int32_t>((std::log(static_cast<double>(count) + 30.0) - kLog30) / kLogStep + 0.5);
}

// Overwrites the raw counts in place, so it may run once per count: a second run would compress
// the compressed values.
void jVolume3D::CompressHistogram() {
  if (!histogram) return;
  histogramFirst = 0;
  histogramLast = 0;
  histogramLastRaw = 0;
  histogramTotal = 0;
  bool first = true;
  for (int b = 0; b < kHistogramBins; ++b) {
    const int32_t raw = histogram[b];
    if (raw > 0) histogramLastRaw = b;
    const int32_t c = CompressedCount(raw);
    histogram[b] = c;
    if (c > 0) {
      histogramLast = b;
      if (first) histogramFirst = b;
      first = false;
    }
    histogramTotal += c;
  }
}

bool jVolume3D::FindDensestWindow(double percent, double& low, double& high) const {
  if (!histogramValid || !histogram || histogramFirst > histogramLast || histogramTotal <= 0) return false;
  const int64_t target = static_cast<int64_t>(static_cast<double>(histogramTotal) * percent / 100.0 + 0.5);
  int bestLeft = histogramFirst;
  int bestWidth = histogramLast - histogramFirst;
  int64_t bestSum = histogramTotal;
  int left = histogramFirst, right = histogramFirst;  // window [left, right)
  int64_t sum = 0;
  // Slides a window over the bins: right grows until the target is held, then left gives up a bin.
  // With counts 1, 6, 7, 1, 1 in bins 10 to 14 and 75 percent, the target is 12; [10, 13) holds
  // 14, then [11, 13) holds 13 and wins with width 2.
  while (left < histogramLast) {
    while (sum < target && right < histogramLast) sum += histogram[right++];
    if (sum < target) break;
    const int width = right - left;
    if (width < bestWidth || (width == bestWidth && sum > bestSum)) {
      bestLeft = left;
      bestWidth = width;
      bestSum = sum;
    }
    sum -= histogram[left++];
  }
  low = bestLeft / 65535.0;
  high = (bestLeft + bestWidth) / 65535.0;
  return true;
}

}  // namespace vexel
