/*
 * Keeps the resident textures of all registered records within a byte budget as far as records in
 * use allow. A record's Acquire goes to its owner's manager, which makes room, has the owner
 * rebuild the texture and counts the use; ReleaseUse ends that use. The manager alone keeps the
 * byte total, adding and subtracting a record's Size as its residency changes.
 */
#include "plugins/libvexel/TextureManager.h"

#include <algorithm>

namespace vexel {

// Unregistering calls the owner, so the owner must still be alive when its records are destroyed.
jTextureRecord::~jTextureRecord() { Unregister(); }

int64_t jTextureRecord::Size() const {
  if (!owner) return 0;
  return static_cast<int64_t>(textureSize.x) * static_cast<int64_t>(textureSize.y) *
         static_cast<int64_t>(textureSize.z) * bytesPerTexel;
}

void jTextureRecord::Acquire() {
  if (owner) owner->GetManager()->Acquire(this);
}

// The texture stays resident at a count of 0; it merely becomes a candidate for eviction.
void jTextureRecord::ReleaseUse() {
  if (owner && useCount > 0) --useCount;
}

void jTextureRecord::Unregister() {
  if (owner) owner->GetManager()->Unregister(this);
}

bool jTextureRecord::MakeResident() {
  if (!owner) return true;
  if (!resident) resident = owner->EnsureResident(slot);
  return resident;
}

// Does not touch the manager's byte total; the manager's callers of this subtract the size
// themselves.
void jTextureRecord::Evict() {
  if (!owner || !resident) return;
  owner->EvictTexture(slot);
  resident = false;
}

void jTextureManager::Register(jTextureRecord* record, bool resident) {
  registered_.push_back(record);
  if (resident) {
    record->resident = true;
    used_ += record->Size();
  }
}

void jTextureManager::Acquire(jTextureRecord* record) {
  if (record->useCount > 0 || record->resident) {
    ++record->useCount;
    return;
  }
  const int64_t size = record->Size();
  // With a budget of 512 MiB, 500 used and 20 wanted, this asks for 8 MiB.
  if (used_ + size > budget_) EvictAtLeast(used_ + size - budget_);
  // The device may run out before the budget does, so more is evicted and the build retried until
  // it succeeds or nothing evictable is left.
  while (!record->MakeResident()) {
    if (EvictAtLeast(1) == 0) break;
  }
  // Only what is on the GPU counts against the budget.
  if (record->resident) used_ += size;
  auto it = std::find(registered_.begin(), registered_.end(), record);
  if (it != registered_.end()) registered_.splice(registered_.end(), registered_, it);
  // Counted even when the build failed, so each Acquire pairs with one ReleaseUse; the caller has
  // to look at `resident`.
  ++record->useCount;
}

void jTextureManager::Unregister(jTextureRecord* record) {
  auto it = std::find(registered_.begin(), registered_.end(), record);
  if (it == registered_.end()) return;
  if (record->resident) {
    used_ -= record->Size();
    record->Evict();
  }
  registered_.erase(it);
}

int64_t jTextureManager::EvictAtLeast(int64_t bytes) {
  if (bytes == 0) {
    bytes = used_ - budget_;
    if (bytes < 0) return 0;
  }
  int64_t freed = 0;
  for (jTextureRecord* record : registered_) {
    // Stops only past the target: if the first victim frees exactly the bytes asked for, a second
    // is taken.
    if (freed > bytes) break;
    if (!record->resident || record->useCount > 0) continue;
    const int64_t size = record->Size();
    record->Evict();
    freed += size;
  }
  used_ -= freed;
  // May be less than was asked for when the remaining textures are in use.
  return freed;
}

jTextureManager& TheTextureManager() {
  static jTextureManager manager;
  // Construction is thread-safe by the language, but the manager's methods take no lock.
  return manager;
}

}  // namespace vexel
