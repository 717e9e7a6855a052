#pragma once
// One budget for the GPU memory of every volume texture of the library. The
// volumes register their textures' records; when a texture that is not on
// the GPU must come back and the budget would be exceeded, the oldest
// textures not in use are evicted; an evicted texture is rebuilt by its
// volume from the host slices on its next use.

#include <cstdint>
#include <cstddef>
#include <list>

#include "plugins/libvexel/VexelMath.h"

namespace vexel {

class jTextureManager;

class IManagedVolume3D {
 public:
  virtual jTextureManager* GetManager() = 0;
  virtual bool BuildTextures(bool allocate, bool build, int brick) = 0;
  virtual void ReleaseTextures() = 0;
  virtual bool EnsureResident(int slot) = 0;
  virtual void EvictTexture(int slot) = 0;

 protected:
  ~IManagedVolume3D() = default;
};

struct jTextureRecord {
  jVec3 offset;
  jVec3 position;
  jVec3 coreSize;
  jVec3 textureSize;
  int32_t border = 1;
  int32_t bytesPerTexel = 2;
  bool resident = false;
  int32_t slot = -1;
  IManagedVolume3D* owner = nullptr;
  int32_t useCount = 0;
  jMatrix4 unitToWorld;
  jMatrix4 unitToTexture;

  ~jTextureRecord();
  // Bytes on the GPU: the texture's texels times their size, 0 without owner.
  int64_t Size() const;
  void Acquire();
  void ReleaseUse();
  void Unregister();
  bool MakeResident();
  void Evict();
};

class jTextureManager {
 public:
  static constexpr int64_t kDefaultBudget = 536870912;  // 512 MiB
  explicit jTextureManager(int64_t budget = kDefaultBudget) : budget_(budget) {}

  void Register(jTextureRecord* record, bool resident);
  void Acquire(jTextureRecord* record);
  void Unregister(jTextureRecord* record);
  // Evicts until more than `bytes` are freed (0: the excess over the budget).
  int64_t EvictAtLeast(int64_t bytes);

  int64_t UsedBytes() const { return used_; }
  int64_t Budget() const { return budget_; }

 private:
  // Candidates for eviction, oldest first. A record brought back on demand
  // goes to the end again: it is the newest, and it can be evicted later.
  std::list<jTextureRecord*> registered_;
  int64_t used_ = 0;
  int64_t budget_;
};

// The library's one manager, made on first use.
jTextureManager& TheTextureManager();

}  // namespace vexel
