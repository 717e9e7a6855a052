/*
 * Converts points between the world, a tile's view space and its pixels, and derives the slab
 * depths and the projection matrix from the same fields. View space is measured from the centre
 * along u, v and w, so each result holds only until the centre, axes, extent or rect change.
 */
#include "plugins/volume/TileCamera.h"

#include <algorithm>

namespace qvdepth {

using vexel::jVec3;

void CTileCamera::SetRotation(jVec3 x, jVec3 y, jVec3 step) {
  // Nothing here makes the rows orthogonal. They must come that way, since WorldToView inverts
  // ViewToWorld with plain dot products.
  vexel::Normalize3(x);
  vexel::Normalize3(y);
  vexel::Normalize3(step);
  u = x;
  v = y;
  w = step;
}

void CTileCamera::SetDepthRange(const jVec3 corners[8]) {
  // The limits start inverted so that the first corner replaces both.
  frontLimit = 1e30f;
  backLimit = -1e30f;
  for (int c = 0; c < 8; ++c) {
    const float z = WorldToView(corners[c]).z;
    frontLimit = std::min(frontLimit, z);
    backLimit = std::max(backLimit, z);
  }
}

jVec3 CTileCamera::ViewToWorld(jVec3 p) const { return centre + p.x * u + p.y * v + p.z * w; }

jVec3 CTileCamera::WorldToView(jVec3 p) const {
  const jVec3 d = p - centre;
  return {vexel::Dot3(d, u), vexel::Dot3(d, v), vexel::Dot3(d, w)};
}

SSlabDepths CTileCamera::GetSlabDepths() const {
  switch (slab) {
    case ESlabMode::Full: return {frontLimit, backLimit};
    case ESlabMode::Thick: return {precast - halfThickness, precast + halfThickness};
    case ESlabMode::Planar: break;
  }
  return {precast, precast};
}

vexel::jMatrix4 CTileCamera::WorldToProjection() const {
  vexel::jMatrix4 m;
  // The extent is half the width, so y is scaled by the aspect: a 512 x 256 tile with extent 100
  // shows 50 mm above and below the centre, and view y 50 becomes -1. The minus turns the downward
  // v into y up.
  const float sx = 1.0f / extent, sy = -Aspect() / extent;
  const jVec3 rows[3] = {sx * u, sy * v, w};
  for (int r = 0; r < 3; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
    m.m[r][3] = -vexel::Dot3(rows[r], centre);
  }
  return m;
}

void CTileCamera::ViewToPixel(jVec3 view, float& px, float& py) const {
  px = (view.x / extent * 0.5f + 0.5f) * rect.width;
  py = (view.y * Aspect() / extent * 0.5f + 0.5f) * rect.height;
}

jVec3 CTileCamera::PixelToView(float px, float py) const {
  return {(px / rect.width - 0.5f) * 2.0f * extent, (py / rect.height - 0.5f) * 2.0f * extent / Aspect(), 0};
}

void OrientationAxes(EOrientation orientation, jVec3& x, jVec3& y, jVec3& step) {
  // In each case step is x cross y; a new orientation has to keep that handedness.
  switch (orientation) {
    case EOrientation::Axial: x = {1, 0, 0}, y = {0, 1, 0}, step = {0, 0, 1}; return;
    case EOrientation::Coronal: x = {1, 0, 0}, y = {0, 0, -1}, step = {0, 1, 0}; return;
    case EOrientation::Sagittal: x = {0, 1, 0}, y = {0, 0, -1}, step = {-1, 0, 0}; return;
  }
}

float FitExtent(int clientWidth, int clientHeight, jVec3 h) {
  if (clientWidth <= 0 || clientHeight <= 0 || h.x <= 0 || h.y <= 0) return std::max({h.x, h.y, h.z, 1.0f});
  const float a = static_cast<float>(clientHeight) / clientWidth;
  // Half sizes 200 x 100 in an 800 x 200 client: a is 0.25, below 0.5, so the height decides and
  // the extent is 100 / 0.25 = 400.
  const float m = a > h.y / h.x ? h.x : h.y / a;
  const float xz = a > h.z / h.x ? h.x : h.z / a;
  const float yz = a > h.z / h.y ? h.y : h.z / a;
  return std::max({m, xz, yz});
}

}  // namespace qvdepth
