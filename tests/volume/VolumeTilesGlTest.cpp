// The view's tiles on Mesa's software rasteriser against the CPU's own
// compositing (CompositingReference.h): a 64^3 phantom of anisotropic
// voxels, maximum and average projections in the three orientations and
// the three slab modes, presented through window and grey table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "plugins/libvexel/GlDevice.h"
#include "plugins/libvexel/Volume3DAcc.h"
#include "plugins/volume/PluginView.h"
#include "tests/libvexel/PhantomOnDevice.h"
#include "tests/volume/CompositingReference.h"

// Mesa keeps a few allocations for the life of the process; they are its
// own, never ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libglapi.so\n"
         "leak:libgbm.so\nleak:libdrm.so\nleak:libexpat.so\n";
}

namespace qvdepth {
namespace {

using vexel::jVec3;

vexel::jGlDevice* Device() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  vexel::jGlDevice* device = vexel::jGlDevice::Get();
  EXPECT_NE(device, nullptr) << vexel::jGlDevice::LastError();
  return device;
}

constexpr int kN = 64;
constexpr float kSpacing[3] = {1.0f, 1.0f, 1.5f};
const jVec3 kOrigin{-20, 10, -30};

uint32_t PhantomValue(int x, int y, int z) {
  auto inBall = [&](int cx, int cy, int cz, int r) {
    const double dx = x - cx, dy = y - cy, dz = (z - cz) * 1.5;
    return dx * dx + dy * dy + dz * dz < r * r;
  };
  if (inBall(20, 30, 34, 12)) return 3000;
  if (inBall(42, 36, 28, 16)) return 2000 + static_cast<uint32_t>(10 * z);
  if (y >= 5 && y < 12 && z > 8 && z < 50) return 500 + 40 * static_cast<uint32_t>(x);
  return 100 + static_cast<uint32_t>((x * 7 + y * 3 + z * 5) % 50);
}

volumetest::SV3 V3(jVec3 v) { return {v.x, v.y, v.z}; }

struct SCase {
  ETileKind kind;
  EOrientation orientation;
  ESlabMode slab;
  float halfThickness, precast;
};

std::string Name(const SCase& c) {
  const char* kinds[] = {"MIP", "DVR", "AVG"};
  const char* orientations[] = {"axial", "coronal", "sagittal"};
  const char* slabs[] = {"planar", "thick", "full"};
  return std::string(kinds[static_cast<int>(c.kind)]) + " " + orientations[static_cast<int>(c.orientation)] + " " +
         slabs[static_cast<int>(c.slab)];
}

TEST(VolumeTiles, ProjectionsInThreeOrientationsAndSlabsEqualTheCpuReference) {
  vexel::jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  vexeltest::Phantom p;
  p.nx = p.ny = p.nz = kN;
  p.value = PhantomValue;
  vexeltest::PhantomOnDevice factory(device, p);
  vexel::jTextureManager manager;
  vexel::SVolumeBuildOptions options;
  vexel::jVolume3DAcc volume(&manager, &factory, kN, kN, kN, {kSpacing[0], kSpacing[1], kSpacing[2]},
                             vexel::jMatrix4::Identity(), kOrigin, 0, 4095, 0, 1, 0, 0, true, options,
                             vexel::jMatrix4::Identity());
  ASSERT_EQ(volume.BrickCount(), 1);

  volumetest::SRefVolume ref;
  for (int a = 0; a < 3; ++a) ref.dims[a] = kN, ref.spacing[a] = kSpacing[a];
  ref.origin = V3(kOrigin);
  ref.texels.resize(static_cast<size_t>(kN) * kN * kN);
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kN; ++y)
      for (int x = 0; x < kN; ++x) ref.texels[(static_cast<size_t>(z) * kN + y) * kN + x] = uint16_t(PhantomValue(x, y, z));

  const int width = 160, height = 120;
  const uint32_t background = 0x00402010;  // red 0x10, green 0x20, blue 0x40
  CPluginView view;
  std::string error;
  ASSERT_EQ(view.InitD3D(device, width, height, background, error), 0) << error;

  const SCase cases[] = {
      {ETileKind::Mip, EOrientation::Axial, ESlabMode::Full, 0, 0},
      {ETileKind::Mip, EOrientation::Coronal, ESlabMode::Full, 0, 0},
      {ETileKind::Mip, EOrientation::Sagittal, ESlabMode::Full, 0, 0},
      {ETileKind::Mip, EOrientation::Coronal, ESlabMode::Thick, 6, 4},
      {ETileKind::Mip, EOrientation::Sagittal, ESlabMode::Planar, 0, -7},
      {ETileKind::Avg, EOrientation::Axial, ESlabMode::Full, 0, 0},
      {ETileKind::Avg, EOrientation::Coronal, ESlabMode::Thick, 10, -3},
      {ETileKind::Avg, EOrientation::Sagittal, ESlabMode::Full, 0, 0},
      {ETileKind::Avg, EOrientation::Axial, ESlabMode::Planar, 0, 5.3f},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(Name(c));
    view.SetSingleTile(c.kind, c.slab, c.orientation, volume);
    CTile* tile = view.Tile(0);
    ASSERT_NE(tile, nullptr);
    tile->halfThickness = c.halfThickness;
    tile->precast = c.precast;

    // The camera as the presets give it, worked out here: the box's
    // centre, the orientation's axes, the extent that fits the box.
    volumetest::SRefCamera cam;
    cam.centre = {kOrigin.x + 32.0, kOrigin.y + 32.0, kOrigin.z + 48.0};
    const volumetest::SV3 axes[3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}};
    const int o = static_cast<int>(c.orientation);
    cam.u = axes[o][0], cam.v = axes[o][1], cam.w = axes[o][2];
    // Half sizes 32, 32, 48 in a 4:3 view: the 48 mm side needs 64 mm of width.
    cam.extent = 64;
    cam.width = width, cam.height = height;
    cam.step = 0.5;
    if (c.slab == ESlabMode::Thick) cam.slabFront = c.precast - c.halfThickness, cam.slabBack = c.precast + c.halfThickness;
    if (c.slab == ESlabMode::Planar) cam.slabFront = cam.slabBack = c.precast;
    EXPECT_NEAR(tile->centre.x, cam.centre.x, 1e-4);
    EXPECT_NEAR(tile->centre.y, cam.centre.y, 1e-4);
    EXPECT_NEAR(tile->centre.z, cam.centre.z, 1e-4);
    EXPECT_NEAR(tile->extent, cam.extent, 1e-4);
    EXPECT_FLOAT_EQ(tile->step, 0.5f);

    vexel::jVolume3DAcc* volumes[] = {&volume};
    ASSERT_TRUE(view.Draw(volumes, 1));
    const auto expected = volumetest::Composite(
        ref, cam, c.kind == ETileKind::Mip ? volumetest::ERefKind::Maximum : volumetest::ERefKind::Average);
    const std::vector<uint8_t>& image = view.Image();
    ASSERT_EQ(image.size(), static_cast<size_t>(width * height * 4));
    int reached = 0, maskDiffers = 0, greyOff = 0, worst = 0, unreachedNotBackground = 0;
    for (int i = 0; i < width * height; ++i) {
      const uint8_t* px = &image[static_cast<size_t>(i) * 4];
      const bool isBackground = px[0] == 0x40 && px[1] == 0x20 && px[2] == 0x10;
      if (!expected[static_cast<size_t>(i)].reached) {
        unreachedNotBackground += isBackground ? 0 : 1;
        continue;
      }
      ++reached;
      if (isBackground) {
        ++maskDiffers;
        continue;
      }
      EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]) << "grey at " << i;
      const int d = std::abs(px[0] - expected[static_cast<size_t>(i)].grey);
      worst = std::max(worst, d);
      if (d > 2) ++greyOff;
    }
    // Rays that graze the box's faces may fall either side of its edge.
    EXPECT_GT(reached, width * height / 4);
    EXPECT_LE(maskDiffers + unreachedNotBackground, reached / 100) << maskDiffers << " + " << unreachedNotBackground;
    EXPECT_LE(greyOff, reached / 200) << "worst " << worst;
    EXPECT_LE(worst, 16);
  }
}

}  // namespace
}  // namespace qvdepth
