#pragma once
// A volume cut into overlapping bricks of at most 256 voxels a side, each
// with a 16-bit (or float) value texture and an empty-space table: for every
// 8 x 8 x 8 block the smallest and largest texel of the block and its
// neighbours, so that the ray caster skips blocks the transfer function
// shows empty. While building it gathers the value histogram the views take
// their default windows from. Its textures come and go under the residency
// manager.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plugins/libvexel/TextureFactory.h"
#include "plugins/libvexel/TextureManager.h"
#include "plugins/libvexel/Volume3D.h"

namespace vexel {

// The view a brick sort or corner projection goes through.
class jTransformer {
 public:
  virtual jVec3 ViewToWorld(jVec3 p) const = 0;
  virtual jVec3 WorldToView(jVec3 p) const = 0;

 protected:
  ~jTransformer() = default;
};

inline constexpr int kOptionEmptySpaceTable = 1;

// One axis of the brick partition: where each brick starts and how many
// voxels its texture holds. The bricks cover every voxel of the axis; the
// last may reach past the end, where it repeats the last voxel.
struct SBrickSpan {
  int start;
  int size;
};
std::vector<SBrickSpan> PartitionAxis(int voxels, int brickSize, int overlap);

struct SVolumeBuildOptions {
  int minimumRemainder = 8;
  int brickSize = 256;
  int overlap = 2;
  int options = kOptionEmptySpaceTable;
  bool force16BitTextures = false;
};

class jVolume3DAcc : public jVolume3D, public IManagedVolume3D {
 public:
  // Progress of a build in whole percent; may be empty.
  using ProgressFn = std::function<void(int)>;
  // A failure the user must be told of (the text and caption of its box).
  using MessageFn = std::function<void(const char* text, const char* caption)>;

  jVolume3DAcc(jTextureManager* manager, jTextureFactory* factory, int dimX, int dimY, int dimZ,
               jVec3 spacing, const jMatrix4& orientation, jVec3 origin, int32_t storedBase,
               int32_t storedTop, float intercept, float slope, float low, float high, bool raw,
               const SVolumeBuildOptions& options, const jMatrix4& preTransform,
               ProgressFn progress = {}, MessageFn message = {});
  ~jVolume3DAcc() override;

  jTextureManager* GetManager() override { return manager_; }
  bool BuildTextures(bool allocate, bool build, int brick) override;
  void ReleaseTextures() override;
  bool EnsureResident(int slot) override;
  void EvictTexture(int slot) override;

  virtual void SetModelTransformAndUpdate(const jMatrix4& rotation, jVec3 translation);
  void SetWorldTransform(const jMatrix4& e);

  jTexObject3D* AcquireValueTexture(int brick);
  jTexObject3D* AcquireESTTexture(int brick);
  void ReleaseValueTexture(int brick);
  void ReleaseESTTexture(int brick);
  // No volume of this library carries a gradient texture.
  jTexObject3D* AcquireGradientTexture(int) { return nullptr; }
  void ReleaseGradientTexture(int) {}

  const jTextureRecord* GetBrickRecord(int brick) const;
  const jTextureRecord* GetESTRecord(int brick) const;
  void SortBricks(const jTransformer* tile);
  void PrepareBrick(int brick, const jTransformer& tile, float* nearest = nullptr,
                    float* farthest = nullptr);

  int BrickCount() const { return brickCount_; }
  const std::vector<int>& BrickOrder() const { return brickOrder_; }
  // The brick's first voxel along each axis and its texture size.
  void BrickExtent(int brick, int start[3], int size[3]) const;
  bool HasEST() const { return hasEST_; }
  bool FloatTexels() const { return floatTexels_; }
  float Low() const { return low_; }
  float High() const { return high_; }

  jVec3 projectedCorners[8];
  jVec3 cornerTexCoords[8];

 private:
  struct SBrick {
    int start[3];
    int size[3];
  };
  // Builds brick b's textures; `only` >= 0 remakes that one texture alone.
  bool BuildBrick(int b, bool countHistogram, int only = -1);
  void ComputeRecordGeometry(int b);
  int SlotOf(int brick, int k) const { return brick * texturesPerBrick_ + k; }

  jTextureManager* manager_;
  jTextureFactory* factory_;
  ProgressFn progress_;
  MessageFn message_;
  std::vector<SBrick> bricks_;
  int brickCount_ = 0;
  std::vector<int> brickOrder_;
  std::vector<float> brickDepth_;
  float low_, high_;
  bool raw_;
  bool wideRange_ = false;
  bool floatTexels_ = false;
  SVolumeBuildOptions options_;
  int texturesPerBrick_ = 1;
  bool hasEST_ = false;
  int estSlot_ = 1;
  std::vector<std::unique_ptr<jTextureRecord>> records_;
  std::vector<std::unique_ptr<jTexObject3D>> slots_;
  std::vector<uint32_t> staging_;
  int64_t voxelsConverted_ = 0;
  int64_t voxelsToConvert_ = 0;
  int lastProgress_ = -1;
  int rebuildOnly_ = -1;
};

}  // namespace vexel
