#pragma once
// One volume's geometry: the voxel grid, its spacing, orientation and origin
// in world space, the mapping between texture values and modality values,
// and what follows from them (extents, the voxel matrix and its inverse, the
// inset box the views clip to, the eight world corners). The bricked
// textures (Volume3DAcc.h) derive from it.

#include <cstdint>
#include <memory>

#include "plugins/libvexel/VexelMath.h"

namespace vexel {

struct jFace {
  jVec3 point;
  jVec3 normal;
};

struct jTriangle {
  jVec3 v[3];
  jVec3 unused;  // stays zero
};

inline constexpr int kHistogramBins = 65536;

class jVolume3D {
 public:
  jVolume3D(int dimX, int dimY, int dimZ, jVec3 spacing, const jMatrix4& orientation, jVec3 origin,
            int32_t storedBase, int32_t storedTop, float intercept, float slope);
  virtual ~jVolume3D();
  jVolume3D(const jVolume3D&) = delete;
  jVolume3D& operator=(const jVolume3D&) = delete;

  // Stores both; nothing is recomputed.
  virtual void SetModelTransform(const jMatrix4& rotation, jVec3 translation);

  // (R x V) p + origin + model translation, only the 3 x 3 block of R x V.
  jVec3 TransformPoint(jVec3 voxel) const;

  // A texture value's modality value and back, truncated as the views take them.
  int32_t TextureToModality(double t) const;
  int32_t ModalityToTexture(double v) const;

  // The narrowest window of bins that holds `percent` of the compressed
  // histogram: false before a complete build, else low and high as fractions
  // of 65535.
  bool FindDensestWindow(double percent, double& low, double& high) const;

  int dims[3];
  jVec3 spacing;
  jMatrix4 orientation;
  jVec3 origin;
  int32_t storedBase, storedTop;
  float intercept, slope;
  bool orthogonal = false;
  jVec3 extent;
  jFace faces[6];
  jTriangle triangles[12];
  jVec3 modelTranslation;
  jMatrix4 modelRotation;
  jMatrix4 voxelMatrix, voxelMatrixInverse;
  // Histogram: compressed counts once valid.
  std::unique_ptr<int32_t[]> histogram;
  bool histogramValid = false;
  int histogramFirst = 0, histogramLast = 0, histogramLastRaw = 0;
  int64_t histogramTotal = 0;
  jMatrix4 worldPreTransform;
  jVec3 corners[8];

 protected:
  // The inset box's faces and triangles in the volume's own frame.
  void BuildInsetBox();
  // Counts of 0 stay 0, 1 -> 33, 10 -> 288, 1000 -> 3538.
  void CompressHistogram();
};

// The compressed count of a raw histogram count.
int32_t CompressedCount(int64_t count);

}  // namespace vexel
