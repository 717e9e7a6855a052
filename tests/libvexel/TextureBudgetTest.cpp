// The texture budget: registration, eviction of the oldest unused, uses
// that keep a texture, and textures that came back competing again.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "plugins/libvexel/TextureManager.h"

namespace vexel {
namespace {

constexpr int64_t kMiB = 1 << 20;

// A volume of records of given sizes; a rebuild may be refused.
class Owner : public IManagedVolume3D {
 public:
  explicit Owner(jTextureManager* m) : manager(m) {}
  ~Owner() { records.clear(); }
  jTextureManager* GetManager() override { return manager; }
  bool BuildTextures(bool, bool, int) override { return true; }
  void ReleaseTextures() override { records.clear(); }
  bool EnsureResident(int slot) override {
    ++rebuilds[slot];
    return !refuse;
  }
  void EvictTexture(int slot) override { ++evictions[slot]; }

  jTextureRecord* Add(int64_t mib) {
    auto r = std::make_unique<jTextureRecord>();
    r->owner = this;
    r->slot = static_cast<int>(records.size());
    r->bytesPerTexel = 2;
    r->textureSize = {512, 512, static_cast<float>(mib * 2)};  // 512 x 512 x 2 bytes = 0.5 MiB a slice
    manager->Register(r.get(), true);
    records.push_back(std::move(r));
    return records.back().get();
  }

  jTextureManager* manager;
  bool refuse = false;
  std::vector<std::unique_ptr<jTextureRecord>> records;
  std::map<int, int> rebuilds, evictions;
};

TEST(TextureBudget, RegistrationCountsAllAndABroughtBackTextureEvictsTheOldestUnused) {
  jTextureManager m(512 * kMiB);
  Owner o(&m);
  std::vector<jTextureRecord*> r;
  for (int i = 0; i < 6; ++i) r.push_back(o.Add(100));
  EXPECT_EQ(m.UsedBytes(), 600 * kMiB);  // not enforced at registration
  // EvictAtLeast(0) takes the excess, oldest first: 0 is in use, so 1 goes.
  r[0]->Acquire();
  EXPECT_EQ(m.EvictAtLeast(0), 100 * kMiB);
  EXPECT_EQ(o.evictions.count(0), 0u);
  EXPECT_EQ(o.evictions[1], 1);
  EXPECT_EQ(o.evictions.count(2), 0u);
  EXPECT_EQ(m.UsedBytes(), 500 * kMiB);
  EXPECT_EQ(m.EvictAtLeast(0), 0);  // within the budget now
  // Two acquires and two releases of a resident texture change no byte.
  r[3]->Acquire();
  r[3]->Acquire();
  r[3]->ReleaseUse();
  r[3]->ReleaseUse();
  EXPECT_EQ(r[3]->useCount, 0);
  EXPECT_EQ(m.UsedBytes(), 500 * kMiB);
  // Bringing 1 back needs room: the oldest unused resident one, 2, goes;
  // bringing 2 back then takes 3.
  r[1]->Acquire();
  EXPECT_EQ(o.rebuilds[1], 1);
  EXPECT_EQ(o.evictions[2], 1);
  r[2]->Acquire();
  EXPECT_EQ(o.rebuilds[2], 1);
  EXPECT_EQ(o.evictions[3], 1);
  EXPECT_EQ(m.UsedBytes(), 500 * kMiB);
  EXPECT_EQ(o.evictions.count(0), 0u);
}

TEST(TextureBudget, ATextureThatCameBackCanBeEvictedAgainAndTheBudgetHolds) {
  jTextureManager m(300 * kMiB);
  Owner o(&m);
  auto* a = o.Add(100);
  auto* b = o.Add(100);
  auto* c = o.Add(100);
  m.EvictAtLeast(250 * kMiB);  // all three out
  EXPECT_EQ(m.UsedBytes(), 0);
  // Round after round each is used and released in turn; with a budget of
  // three the used bytes never pass it, and the earlier comers go first.
  for (int round = 0; round < 3; ++round)
    for (auto* r : {a, b, c}) {
      r->Acquire();
      r->ReleaseUse();
      EXPECT_LE(m.UsedBytes(), 300 * kMiB);
    }
  auto* d = o.Add(100);  // a fourth over budget
  EXPECT_EQ(m.UsedBytes(), 400 * kMiB);
  m.EvictAtLeast(0);
  EXPECT_LE(m.UsedBytes(), 300 * kMiB);
  // A came back first, so it is evicted before b and c.
  EXPECT_FALSE(a->resident);
  EXPECT_TRUE(d->resident);
}

TEST(TextureBudget, ARebuildThatGivesUpCountsNoBytes) {
  jTextureManager m(200 * kMiB);
  Owner o(&m);
  auto* a = o.Add(100);
  auto* b = o.Add(100);
  m.EvictAtLeast(150 * kMiB);
  o.refuse = true;
  a->Acquire();
  EXPECT_FALSE(a->resident);
  EXPECT_EQ(a->useCount, 1);
  EXPECT_EQ(m.UsedBytes(), 0);
  a->ReleaseUse();
  o.refuse = false;
  b->Acquire();
  EXPECT_EQ(m.UsedBytes(), 100 * kMiB);
  // Unregistering a resident record frees its bytes and its texture.
  b->ReleaseUse();
  b->Unregister();
  EXPECT_EQ(m.UsedBytes(), 0);
  // Unregistered, it is no candidate any more.
  const int evictedB = o.evictions[b->slot];
  b->resident = true;
  m.EvictAtLeast(int64_t{1} << 40);
  EXPECT_EQ(o.evictions[b->slot], evictedB);
  b->resident = false;
}

TEST(TextureBudget, SizesBeyondThirtyTwoBitsAreCountedWhole) {
  jTextureManager m(int64_t{1} << 40);
  Owner o(&m);
  for (int i = 0; i < 5; ++i) o.Add(1024);  // 5 GiB
  EXPECT_EQ(m.UsedBytes(), 5 * 1024 * kMiB);
}

}  // namespace
}  // namespace vexel
