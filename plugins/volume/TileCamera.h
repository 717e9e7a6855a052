#pragma once
// A tile's camera: an orthographic view of the volume's world, the plane
// through its centre spanned by the in-plane axes u (to the right) and v
// (downwards), looking along w; the view extent is half the tile's width
// in millimetres (the height follows the tile's aspect, so pixels are
// square); the slab is the depth interval the rays gather over.

#include "plugins/libvexel/Volume3DAcc.h"
#include "plugins/volume/VolumeShares.h"

namespace qvdepth {

struct SSlabDepths {
  float front, back;
};

struct SPixelRect {
  int x = 0, y = 0, width = 256, height = 256;
};

class CTileCamera : public vexel::jTransformer {
 public:
  ETileKind kind = ETileKind::Mip;
  ESlabMode slab = ESlabMode::Full;
  float halfThickness = 0;
  float precast = 0;  // the slab's middle along w, relative to the centre
  vexel::jVec3 centre;
  vexel::jVec3 u{1, 0, 0}, v{0, 1, 0}, w{0, 0, 1};
  float extent = 100;
  SPixelRect rect;
  // The volume's depth range along w, relative to the centre.
  float frontLimit = -1, backLimit = 1;

  // The rotation by its three rows: in-plane x, in-plane y, slice step.
  void SetRotation(vexel::jVec3 x, vexel::jVec3 y, vexel::jVec3 step);
  void SetViewport(const SPixelRect& r) { rect = r; }
  // The depth range of a box given by its corners.
  void SetDepthRange(const vexel::jVec3 corners[8]);

  vexel::jVec3 ViewToWorld(vexel::jVec3 p) const override;
  vexel::jVec3 WorldToView(vexel::jVec3 p) const override;
  // The slab the rays gather over: the whole depth range (full), the
  // interval of the half thickness about the precast depth (thick), or the
  // one plane at the precast depth (planar).
  SSlabDepths GetSlabDepths() const;
  // World to normalized device x and y (x right, y up), view depth in the
  // third row, the fourth (0, 0, 0, 1).
  vexel::jMatrix4 WorldToProjection() const;
  // A view point's pixel in the tile (x, y from the tile's top left) and back.
  void ViewToPixel(vexel::jVec3 view, float& px, float& py) const;
  vexel::jVec3 PixelToView(float px, float py) const;
  float Aspect() const { return rect.height > 0 ? static_cast<float>(rect.width) / rect.height : 1.0f; }
};

// The rows of the three orientations' rotations.
void OrientationAxes(EOrientation orientation, vexel::jVec3& x, vexel::jVec3& y, vexel::jVec3& step);

// The view extent that fits a box of half sizes (X, Y, Z) into a client of
// the given size, in any of the three orientations.
float FitExtent(int clientWidth, int clientHeight, vexel::jVec3 halfSizes);

}  // namespace qvdepth
