// The bricked volume: its partition, texels, empty-space tables, histogram
// and its textures' life under the budget, on a device-free factory.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugins/libvexel/Volume3DAcc.h"
#include "tests/libvexel/VexelFakes.h"

namespace vexel {
namespace {

using vexeltest::FakeFactory;
using vexeltest::FakeTexture3D;
using vexeltest::Phantom;

std::vector<std::pair<int, int>> Spans(int n, int brick = 256, int overlap = 2) {
  std::vector<std::pair<int, int>> out;
  for (const auto& s : PartitionAxis(n, brick, overlap)) out.push_back({s.start, s.start + s.size});
  return out;
}

TEST(VolumeBricks, ThePartitionCoversEveryVoxelOfAnAxis) {
  using P = std::vector<std::pair<int, int>>;
  // Bricks advance by 256 - 2 = 254. The third starts at 508 with 4 voxels left, and its size is
  // rounded up to 8, so it ends at 516, past the axis.
  EXPECT_EQ(Spans(512), (P{{0, 256}, {254, 510}, {508, 516}}));
  EXPECT_EQ(Spans(300), (P{{0, 256}, {254, 302}}));
  EXPECT_EQ(Spans(256), (P{{0, 256}}));
  EXPECT_EQ(Spans(257), (P{{0, 256}, {254, 262}}));
  EXPECT_EQ(Spans(8), (P{{0, 8}}));
  EXPECT_EQ(Spans(3), (P{{0, 8}}));
  EXPECT_EQ(Spans(0), P{});
  for (int n = 1; n < 700; ++n) {
    const auto spans = PartitionAxis(n, 256, 2);
    // Every voxel lies in some brick's texture, and the bricks are at most
    // 256 texels, in multiples of 8, each sharing 2 voxels with the next.
    EXPECT_EQ(spans.front().start, 0);
    EXPECT_GE(spans.back().start + spans.back().size, n);
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].size % 8, 0);
      EXPECT_LE(spans[i].size, 256);
      if (i) {
        EXPECT_EQ(spans[i].start, spans[i - 1].start + spans[i - 1].size - 2);
      }
    }
  }
}

// Keeps alive what the volume points to. The order of members matters: the volume comes after the
// factory and the manager so that it is destroyed before them. The object must stay where it is,
// since a moved factory would still refer to the old phantom.
struct Built {
  Phantom phantom;
  FakeFactory factory{phantom};
  jTextureManager manager;
  std::unique_ptr<jVolume3DAcc> volume;
  std::vector<int> progress;
};

// Builds a volume over its own copy of the phantom, with slices 2 units apart in z. The phantom is
// filled in first, because the volume's constructor already reads it. The progress callback keeps
// the plain address of the heap object, which does not change when the unique_ptr is returned.
std::unique_ptr<Built> Build(Phantom p, bool raw, float low, float high, int brick = 16, int32_t base = 0,
                             bool force16 = false) {
  auto b = std::make_unique<Built>();
  b->phantom = std::move(p);
  SVolumeBuildOptions options;
  options.brickSize = brick;
  options.force16BitTextures = force16;
  b->volume = std::make_unique<jVolume3DAcc>(
      &b->manager, &b->factory, b->phantom.nx, b->phantom.ny, b->phantom.nz, jVec3{1, 1, 2}, jMatrix4::Identity(),
      jVec3{}, base, 4095, b->phantom.intercept, b->phantom.slope, low, high, raw, options, jMatrix4::Identity(),
      [bp = b.get()](int percent) { bp->progress.push_back(percent); });
  return b;
}

// Stays below 4000 and changes with each coordinate at its own rate, so a voxel taken one step off
// along an axis gives another number.
uint32_t Ramp(int x, int y, int z) { return static_cast<uint32_t>((x * 7 + y * 13 + z * 29) % 4000); }

TEST(VolumeBricks, EachBrickHoldsItsVoxelsAndTheEdgeRepeatsTheLastOne) {
  Phantom p;
  p.nx = 37, p.ny = 20, p.nz = 9;
  p.value = Ramp;
  auto b = Build(p, true, 0, 0);
  jVolume3DAcc& v = *b->volume;
  ASSERT_EQ(v.BrickCount(), 3 * 2 * 1);  // 37 -> [0,16) [14,30) [28,36)... [28, 44) covers 37
  for (int brick = 0; brick < v.BrickCount(); ++brick) {
    int start[3], size[3];
    v.BrickExtent(brick, start, size);
    auto* t = static_cast<FakeTexture3D*>(v.AcquireValueTexture(brick));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->format, TexelFormat::R16Unorm);
    for (int z = 0; z < size[2]; ++z)
      for (int y = 0; y < size[1]; ++y)
        for (int x = 0; x < size[0]; ++x) {
          // Nine slices fill a brick 16 deep, so texels z = 9 to 15 repeat slice 8; along x the
          // last brick covers 28 to 43 and repeats voxel 36 from 37 on.
          const int gx = std::min(start[0] + x, p.nx - 1), gy = std::min(start[1] + y, p.ny - 1),
                    gz = std::min(start[2] + z, p.nz - 1);
          ASSERT_EQ(t->At<uint16_t>(x, y, z), Ramp(gx, gy, gz)) << brick << ' ' << x << ' ' << y << ' ' << z;
        }
    v.ReleaseValueTexture(brick);
  }
  // Progress runs from 0 to 100 and never back.
  ASSERT_FALSE(b->progress.empty());
  EXPECT_EQ(b->progress.front(), 0);
  EXPECT_EQ(b->progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(b->progress.begin(), b->progress.end()));
}

TEST(VolumeBricks, TheHistogramCountsEveryVoxelOnceOverlapsIncluded) {
  Phantom p;
  p.nx = 40, p.ny = 30, p.nz = 20;
  p.value = [](int x, int, int) { return x < 20 ? 100u : 300u; };
  auto b = Build(p, true, 0, 0);
  const jVolume3DAcc& v = *b->volume;
  ASSERT_TRUE(v.histogramValid);
  // Each value fills half the volume, 12000 voxels. On x the bricks are [0, 16), [14, 30) and [28,
  // 44), so voxels 14 and 15 lie in two textures and 40 to 43 are padding; counting texels instead
  // of voxels would give more.
  EXPECT_EQ(v.histogram[100], CompressedCount(20 * 30 * 20));
  EXPECT_EQ(v.histogram[300], CompressedCount(20 * 30 * 20));
  EXPECT_EQ(v.histogramFirst, 100);
  EXPECT_EQ(v.histogramLast, 300);
  EXPECT_EQ(v.histogramLastRaw, 300);
  EXPECT_EQ(v.histogramTotal, 2 * CompressedCount(20 * 30 * 20));
}

TEST(VolumeBricks, CountsCompressLogarithmically) {
  EXPECT_EQ(CompressedCount(0), 0);
  EXPECT_EQ(CompressedCount(1), 33);
  EXPECT_EQ(CompressedCount(10), 288);
  EXPECT_EQ(CompressedCount(1000), 3538);
}

// The table of one brick: for each 8-cube block, the range of its texels
// and its neighbours' inside the brick.
void ExpectTableOfBrick(jVolume3DAcc& v, int brick) {
  // Both textures are held in use while they are compared. An ASSERT that fails returns from this
  // helper only, so the calling loop goes on to the next brick.
  auto* values = static_cast<FakeTexture3D*>(v.AcquireValueTexture(brick));
  auto* est = static_cast<FakeTexture3D*>(v.AcquireESTTexture(brick));
  ASSERT_NE(values, nullptr);
  ASSERT_NE(est, nullptr);
  ASSERT_EQ(est->format, TexelFormat::R16G16Unorm);
  ASSERT_EQ(est->w * 8, values->w);
  for (int bz = 0; bz < est->d; ++bz)
    for (int by = 0; by < est->h; ++by)
      for (int bx = 0; bx < est->w; ++bx) {
        uint16_t lo = 65535, hi = 0;
        // The window is three blocks wide and cut at the brick's edges. With 16-texel bricks an
        // axis has at most two blocks, so the window of either one already spans the whole axis.
        for (int z = std::max(0, (bz - 1) * 8); z < std::min(values->d, (bz + 2) * 8); ++z)
          for (int y = std::max(0, (by - 1) * 8); y < std::min(values->h, (by + 2) * 8); ++y)
            for (int x = std::max(0, (bx - 1) * 8); x < std::min(values->w, (bx + 2) * 8); ++x) {
              const uint16_t t = values->At<uint16_t>(x, y, z);
              lo = std::min(lo, t);
              hi = std::max(hi, t);
            }
        ASSERT_EQ(est->At<uint16_t>(bx, by, bz, 0), lo) << brick << ' ' << bx << by << bz;
        ASSERT_EQ(est->At<uint16_t>(bx, by, bz, 1), hi) << brick << ' ' << bx << by << bz;
      }
  v.ReleaseValueTexture(brick);
  v.ReleaseESTTexture(brick);
}

TEST(VolumeBricks, TheEmptySpaceTableHoldsEachBlocksNeighbourhoodRangeInEveryMode) {
  Phantom p;
  p.nx = 40, p.ny = 24, p.nz = 17;
  // Stored values run from 0 to 39 * 39 + 3 * 23 + 50 * 16 = 2390, which slope 2 and intercept
  // -1024 turn into -1024 to 3756. The rescaled window of -1000 to 2000 is therefore passed at
  // both ends, and the wide one spans 81024, more than 16 bits hold.
  p.value = [](int x, int y, int z) { return static_cast<uint32_t>(x * x + 3 * y + 50 * z); };
  p.slope = 2, p.intercept = -1024;
  // Raw, rescaled to 16 bits, and a wide range kept to 16 bits: the table
  // is in texel units in each, never the empty (65535, 0).
  auto raw = Build(p, true, 0, 0);
  auto rescaled = Build(p, false, -1000, 2000);
  auto wide = Build(p, false, -1024, 80000, 16, 0, true);
  for (auto* built : {raw.get(), rescaled.get(), wide.get()}) {
    ASSERT_GT(built->volume->BrickCount(), 1);
    for (int brick = 0; brick < built->volume->BrickCount(); ++brick) ExpectTableOfBrick(*built->volume, brick);
  }
}

TEST(VolumeBricks, ValuesAreConvertedAsEachModeSays) {
  Phantom p;
  p.nx = 16, p.ny = 16, p.nz = 4;
  p.value = [](int x, int, int z) { return z == 3 ? 65530u : static_cast<uint32_t>(x * 10); };
  p.minimum = [](int z) { return z == 0 ? 100 : 120; };
  // Raw: a slice's minimum above the stored base lifts its values, and a
  // value past 16 bits stays at the top instead of wrapping.
  auto raw = Build(p, true, 0, 0, 16, 100);
  auto* t = static_cast<FakeTexture3D*>(raw->volume->AcquireValueTexture(0));
  ASSERT_NE(t, nullptr);
  // The stored base is 100. Slice 0 has that same minimum and keeps 5 * 10 = 50, slice 1 is 20
  // higher and gives 70, and slice 3 would reach 65530 + 20 = 65550 and is held at 65535.
  EXPECT_EQ(t->At<uint16_t>(5, 0, 0), 50);
  EXPECT_EQ(t->At<uint16_t>(5, 0, 1), 70);
  EXPECT_EQ(t->At<uint16_t>(5, 0, 3), 65535);
  // Rescaled: below the low end gives 0.
  p.minimum = [](int) { return 0; };
  p.slope = 1, p.intercept = -100;
  auto rescaled = Build(p, false, -50, 1000);
  t = static_cast<FakeTexture3D*>(rescaled->volume->AcquireValueTexture(0));
  EXPECT_EQ(t->At<uint16_t>(2, 0, 0), 0);     // 20 - 100 = -80, under -50
  EXPECT_EQ(t->At<uint16_t>(10, 0, 0), 50);   // 100 - 100 + 50
  EXPECT_EQ(rescaled->volume->TextureToModality(50), 0);
  // A wide range without the 16-bit switch keeps floats.
  auto floats = Build(p, false, -100, 100000);
  t = static_cast<FakeTexture3D*>(floats->volume->AcquireValueTexture(0));
  EXPECT_EQ(t->format, TexelFormat::R32Float);
  // Voxel value 100 is modality 0, which is 100 above the low end, and floats are stored as a
  // fraction of the range of 100100.
  EXPECT_FLOAT_EQ(t->At<float>(10, 0, 0), 100.0f / 100100.0f);
}

TEST(VolumeBricks, BricksSortNearestFirstAndPrepareTheirCorners) {
  Phantom p;
  p.nx = 30, p.ny = 14, p.nz = 6;
  p.value = Ramp;
  auto b = Build(p, true, 0, 0);
  jVolume3DAcc& v = *b->volume;
  ASSERT_EQ(v.BrickCount(), 2);
  // A view whose depth is world x times the sign. With 1 the depth grows with x and brick 0 is
  // nearest; with -1 the depth is -x, so brick 1, further along x, comes first. The two methods
  // undo each other because the sign squared is 1.
  struct AlongX : jTransformer {
    float sign;
    explicit AlongX(float s) : sign(s) {}
    jVec3 ViewToWorld(jVec3 q) const override { return {sign * q.z, q.y, q.x}; }
    jVec3 WorldToView(jVec3 q) const override { return {q.z, q.y, sign * q.x}; }
  };
  AlongX fromLeft(1), fromRight(-1);
  v.SortBricks(&fromLeft);
  EXPECT_EQ(v.BrickOrder(), (std::vector<int>{0, 1}));
  v.SortBricks(&fromRight);
  EXPECT_EQ(v.BrickOrder(), (std::vector<int>{1, 0}));
  v.SortBricks(nullptr);
  EXPECT_EQ(v.BrickOrder(), (std::vector<int>{0, 1}));
  float nearest = 0, farthest = 0;
  v.PrepareBrick(1, fromLeft, &nearest, &farthest);
  const jTextureRecord* r = v.GetBrickRecord(1);
  // Brick 1 starts at voxel 14; its core from voxel 15 to the last voxel, 29.
  EXPECT_FLOAT_EQ(r->offset.x, 15);
  EXPECT_FLOAT_EQ(r->coreSize.x, 14);
  EXPECT_FLOAT_EQ(nearest, 15);
  EXPECT_FLOAT_EQ(farthest, 29);
  // Texel centres: voxel 15 is texel 1, at 1.5 / 16; voxel 29 texel 15.
  EXPECT_FLOAT_EQ(v.cornerTexCoords[0].x, 1.5f / 16);
  EXPECT_FLOAT_EQ(v.cornerTexCoords[6].x, 15.5f / 16);
  // Six slices (0 to 5) in an 8-deep brick: a core of 4 from slice 1 to
  // the last slice, 2 mm apart; the padding beyond it is no voxel.
  EXPECT_FLOAT_EQ(v.corners[6].z, 4 * 2.0f + 2.0f);
}

TEST(VolumeBricks, AnEvictedBrickComesBackAloneAndTheHistogramStays) {
  Phantom p;
  p.nx = 40, p.ny = 16, p.nz = 8;
  p.value = Ramp;
  auto b = Build(p, true, 0, 0);
  jVolume3DAcc& v = *b->volume;
  const int bricks = v.BrickCount();
  std::vector<int32_t> histogram(v.histogram.get(), v.histogram.get() + kHistogramBins);
  const int live = b->factory.live;
  // Evict everything, then use brick 1.
  EXPECT_GT(b->manager.EvictAtLeast(1 << 30), 0);
  EXPECT_EQ(b->factory.live, 0);
  EXPECT_EQ(b->manager.UsedBytes(), 0);
  const int slicesBefore = b->factory.slicesRead;
  auto* t = static_cast<FakeTexture3D*>(v.AcquireValueTexture(1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->At<uint16_t>(3, 2, 1), Ramp(14 + 3, 2, 1));
  EXPECT_EQ(b->factory.slicesRead - slicesBefore, 8);  // one brick's slices
  // The empty-space table was evicted as well and stays out until it is acquired itself.
  EXPECT_EQ(b->factory.live, 1);  // its value texture alone
  EXPECT_LT(b->factory.live, live);
  EXPECT_EQ(b->manager.UsedBytes(), 16 * 16 * 8 * 2);
  EXPECT_EQ(v.BrickCount(), bricks);
  // Counting again on a rebuild would add brick 1's voxels a second time, so the bins must be
  // unchanged.
  EXPECT_EQ(std::vector<int32_t>(v.histogram.get(), v.histogram.get() + kHistogramBins), histogram);
  v.ReleaseValueTexture(1);
}

TEST(VolumeBricks, AVolumeWhoseTableCannotBeLockedSaysSoAndHasNoBricks) {
  Phantom p;
  p.nx = 16, p.ny = 16, p.nz = 16;
  p.value = Ramp;
  // Set up by hand rather than with Build, because the lock must already be set to fail when the
  // volume's constructor runs, and this volume also takes an error callback.
  Built b;
  b.phantom = p;
  b.factory.failNextEst = true;
  std::string said;
  jVolume3DAcc v(&b.manager, &b.factory, 16, 16, 16, {1, 1, 1}, jMatrix4::Identity(), {}, 0, 4095, 0, 1, 0, 0, true,
                 SVolumeBuildOptions{}, jMatrix4::Identity(), {},
                 [&](const char* text, const char* caption) { said = std::string(caption) + " " + text; });
  EXPECT_EQ(said, "FAILED to... ...lock est texture");
  EXPECT_EQ(v.BrickCount(), 0);
  EXPECT_FALSE(v.histogramValid);
  // There is no brick 0 here, and the answer is null rather than an access past the empty list.
  EXPECT_EQ(v.AcquireValueTexture(0), nullptr);
}

TEST(VolumeBricks, TheDensestWindowIsTheNarrowestHoldingThePercentage) {
  Phantom p;
  p.nx = 16, p.ny = 16, p.nz = 16;
  // Most voxels between 1000 and 1010, a few at 10 and at 60000.
  p.value = [](int x, int y, int z) {
    // One column holds the outliers: 8 voxels at 10 and 8 at 60000, out of 4096. The rest take the
    // ten values 1000 to 1009.
    if (x == 0 && y == 0) return z < 8 ? 10u : 60000u;
    return 1000u + static_cast<uint32_t>((x + y + z) % 10);
  };
  auto b = Build(p, true, 0, 0);
  double low = 0, high = 0;
  ASSERT_TRUE(b->volume->FindDensestWindow(90, low, high));
  // The bounds come back as fractions of 65535. At 90 percent both outliers can be left out; at
  // 100 percent the window has to reach from 10 to 60000.
  EXPECT_GE(low * 65535, 999.5);
  EXPECT_LE(high * 65535, 1010.5);
  ASSERT_TRUE(b->volume->FindDensestWindow(100, low, high));
  EXPECT_NEAR(low * 65535, 10, 1e-6);
  EXPECT_NEAR(high * 65535, 60000, 1e-6);
  // No voxels have been counted for this plain volume, so the search reports failure instead of a
  // window.
  jVolume3D bare(4, 4, 4, {1, 1, 1}, jMatrix4::Identity(), {}, 0, 1, 0, 1);
  EXPECT_FALSE(bare.FindDensestWindow(50, low, high));
}

}  // namespace
}  // namespace vexel
