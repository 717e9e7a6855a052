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

// Mesa, and fontconfig under the overlays' texts, keep a few allocations
// for the life of the process; they are theirs, never ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libglapi.so\n"
         "leak:libgbm.so\nleak:libdrm.so\nleak:libexpat.so\nleak:libfontconfig.so\n";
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

// The phantom on the device and in the reference, once for the binary.
struct SPhantomVolume {
  vexeltest::Phantom p;
  std::unique_ptr<vexeltest::PhantomOnDevice> factory;
  vexel::jTextureManager manager;
  std::unique_ptr<vexel::jVolume3DAcc> volume;
  volumetest::SRefVolume ref;
  SPhantomVolume(vexel::jGlDevice* device, int brickSize) {
    p.nx = p.ny = p.nz = kN;
    p.value = PhantomValue;
    factory = std::make_unique<vexeltest::PhantomOnDevice>(device, p);
    vexel::SVolumeBuildOptions options;
    options.brickSize = brickSize;
    volume = std::make_unique<vexel::jVolume3DAcc>(&manager, factory.get(), kN, kN, kN,
                                                   jVec3{kSpacing[0], kSpacing[1], kSpacing[2]},
                                                   vexel::jMatrix4::Identity(), kOrigin, 0, 4095, 0, 1, 0, 0, true,
                                                   options, vexel::jMatrix4::Identity());
    for (int a = 0; a < 3; ++a) ref.dims[a] = kN, ref.spacing[a] = kSpacing[a];
    ref.origin = V3(kOrigin);
    ref.texels.resize(static_cast<size_t>(kN) * kN * kN);
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x)
          ref.texels[(static_cast<size_t>(z) * kN + y) * kN + x] = uint16_t(PhantomValue(x, y, z));
  }
};

// A 160 x 120 view over the phantom, its default half thickness 20 mm.
struct SPhantomView {
  SPhantomVolume phantom;
  CPluginView view;
  std::string error;
  int stage;
  explicit SPhantomView(vexel::jGlDevice* device) : phantom(device, 256), stage(view.InitD3D(device, 160, 120, 0, error)) {
    view.defaultHalfThickness = 20;
  }
};

// The camera as the presets give it, worked out here: the box's centre,
// the orientation's axes, the extent that fits the box.
volumetest::SRefCamera PresetCamera(const SCase& c, int width, int height) {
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
  return cam;
}

// The view's one tile as the case sets it.
CTile* ShowCase(CPluginView& view, const SCase& c, const vexel::jVolume3DAcc& volume) {
  view.SetSingleTile(c.kind, c.slab, c.orientation, volume);
  CTile* tile = view.Tile(0);
  if (tile) tile->halfThickness = c.halfThickness, tile->precast = c.precast;
  return tile;
}

TEST(VolumeTiles, ProjectionsInThreeOrientationsAndSlabsEqualTheCpuReference) {
  vexel::jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  SPhantomVolume phantom(device, 256);
  vexel::jVolume3DAcc& volume = *phantom.volume;
  const volumetest::SRefVolume& ref = phantom.ref;
  ASSERT_EQ(volume.BrickCount(), 1);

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
    CTile* tile = ShowCase(view, c, volume);
    ASSERT_NE(tile, nullptr);

    const volumetest::SRefCamera cam = PresetCamera(c, width, height);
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

// The tile's settings as the keys change them: DVR on a planar tile makes
// it thick with at least the default half thickness, T on a thick tile
// takes that half thickness again, slices move by the smallest spacing and
// never out of the box.
TEST(VolumeTiles, KindSlabThicknessAndSlicesFollowTheViewsRules) {
  ASSERT_NE(Device(), nullptr);
  SPhantomView on(Device());
  ASSERT_EQ(on.stage, 0) << on.error;
  CPluginView& view = on.view;
  SPhantomVolume& phantom = on.phantom;
  view.SetSingleTile(ETileKind::Avg, ESlabMode::Planar, EOrientation::Axial, *phantom.volume);
  const jVec3 centre = view.Tile(0)->centre;
  view.SetTileKind(ETileKind::Dvr);
  EXPECT_EQ(view.Tile(0)->kind, ETileKind::Dvr);
  EXPECT_EQ(view.Tile(0)->slab, ESlabMode::Thick);
  EXPECT_FLOAT_EQ(view.Tile(0)->halfThickness, 20);
  EXPECT_FLOAT_EQ(view.Tile(0)->centre.z, centre.z) << "the camera stays";
  view.SetThickness(5);  // key 5
  EXPECT_FLOAT_EQ(view.Tile(0)->halfThickness, 2.5f);
  view.SetSlabMode(ESlabMode::Thick);  // T on a thick tile
  EXPECT_FLOAT_EQ(view.Tile(0)->halfThickness, 20);
  view.SetThickness(20);  // key 7
  EXPECT_EQ(view.Tile(0)->slab, ESlabMode::Thick);
  EXPECT_FLOAT_EQ(view.Tile(0)->halfThickness, 10);
  EXPECT_TRUE(view.MoveSlices(1, *phantom.volume));
  EXPECT_FLOAT_EQ(view.Tile(0)->centre.z, centre.z + 1.0f) << "the smallest spacing, 1 mm";
  EXPECT_TRUE(view.MoveSlices(-10, *phantom.volume));
  EXPECT_FLOAT_EQ(view.Tile(0)->centre.z, centre.z - 9.0f);
  EXPECT_FALSE(view.MoveSlices(1000, *phantom.volume)) << "out of the box";
  EXPECT_FLOAT_EQ(view.Tile(0)->centre.z, centre.z - 9.0f);
  view.SetOrientation(EOrientation::Sagittal, true, *phantom.volume);
  EXPECT_FLOAT_EQ(view.Tile(0)->w.x, -1);
  EXPECT_FLOAT_EQ(view.Tile(0)->centre.z, centre.z) << "forced: back to the volume's centre";
}

// The mouse's operations on the view's tile (the phantom's box is 64 x 64 x
// 96 mm; the view 160 x 120, so the extent that fits is 64 mm).
TEST(VolumeTiles, MouseOperationsFollowTheViewsRules) {
  ASSERT_NE(Device(), nullptr);
  SPhantomView on(Device());
  ASSERT_EQ(on.stage, 0) << on.error;
  CPluginView& view = on.view;
  SPhantomVolume& phantom = on.phantom;
  const vexel::jVolume3DAcc& volume = *phantom.volume;

  // The tile under a point, edges included; presses outside select none.
  view.SetSingleTile(ETileKind::Mip, ESlabMode::Full, EOrientation::Coronal, volume);
  EXPECT_EQ(view.TileAt(0, 0), 0);
  EXPECT_EQ(view.TileAt(160, 120), 0);
  EXPECT_EQ(view.TileAt(161, 60), -1);
  view.SelectTileAt(200, 10);
  EXPECT_EQ(view.ActiveTile(), -1);
  EXPECT_EQ(view.IsInSliceBand(5, 5), -1);
  view.SelectTileAt(80, 60);
  ASSERT_EQ(view.ActiveTile(), 0);
  CTile* tile = view.Tile(0);

  // A pan: the picture follows the mouse (64 mm over 160 pixels: 0.8 mm a pixel).
  const jVec3 centre = tile->centre;
  EXPECT_TRUE(view.PanInPlane(10, -5, volume));
  EXPECT_NEAR(tile->centre.x, centre.x - 8.0f, 1e-4f);
  EXPECT_NEAR(tile->centre.z, centre.z - 4.0f, 1e-4f) << "v is (0, 0, -1): up on the screen is up in z";
  EXPECT_FALSE(view.PanInPlane(1000, 0, volume)) << "out of the box";
  EXPECT_NEAR(tile->centre.x, centre.x - 8.0f, 1e-4f);

  // Zoom: at least 5 mm, at most the box's diagonal (sqrt(64² + 64² + 96²) = 132 mm).
  view.Zoom(-100, volume);
  EXPECT_FLOAT_EQ(tile->extent, 5);
  view.Zoom(1000, volume);
  EXPECT_NEAR(tile->extent, std::sqrt(64.0f * 64 + 64 * 64 + 96 * 96), 1e-3f);

  // Rotation: 90 degrees about z turns the coronal tile's right (x) into
  // y and its depth (y) into -x; then 90 about the turned x axis.
  view.Rotate(90, 0, volume);
  EXPECT_NEAR(std::fabs(tile->u.y), 1, 1e-5f);
  EXPECT_NEAR(std::fabs(tile->w.x), 1, 1e-5f);
  EXPECT_NEAR(tile->v.z, -1, 1e-5f) << "z stays";
  EXPECT_NEAR(vexel::Dot3(tile->w, vexel::Cross3(tile->u, tile->v)), 1, 1e-5f) << "still right-handed";
  view.Rotate(0, 90, volume);
  EXPECT_NEAR(tile->backLimit - tile->frontLimit, 96, 1e-3f) << "the depth range along the turned view, z";
  EXPECT_NEAR(std::fabs(tile->u.y), 1, 1e-5f) << "about u itself";
  EXPECT_NEAR(std::fabs(tile->w.z), 1, 1e-5f) << "now looking along z";

  // The side band: 120 pixels in a view wider than 480, a quarter otherwise,
  // and none in a full tile.
  EXPECT_EQ(view.IsInSliceBand(5, 5), 0) << "full";
  view.SetSlabMode(ESlabMode::Planar);
  EXPECT_EQ(view.IsInSliceBand(39, 5), 1);
  EXPECT_EQ(view.IsInSliceBand(40, 5), 0);
  EXPECT_EQ(view.IsInSliceBand(121, 5), 1);
  view.Resize(600, 400);
  EXPECT_EQ(view.IsInSliceBand(119, 5), 1);
  EXPECT_EQ(view.IsInSliceBand(121, 5), 0);
  EXPECT_EQ(view.IsInSliceBand(481, 5), 1);
  view.Resize(160, 120);

  // The middle drag with Ctrl or Shift, d millimetres at a time.
  struct SSlabStep {
    ETileKind kind;
    ESlabMode from;
    float half, d;
    ESlabMode to;
    float halfAfter;  // < 0: the whole depth range
  };
  const SSlabStep steps[] = {
      {ETileKind::Mip, ESlabMode::Planar, 0, 2, ESlabMode::Thick, 4},     // the first step counts twice
      {ETileKind::Mip, ESlabMode::Thick, 4, -1, ESlabMode::Thick, 3},
      {ETileKind::Mip, ESlabMode::Thick, 1, -2, ESlabMode::Planar, 0},    // below 0: planar
      {ETileKind::Mip, ESlabMode::Thick, 40, 20, ESlabMode::Full, 60},    // covers the 96 mm depth
      {ETileKind::Mip, ESlabMode::Full, 0, -1, ESlabMode::Thick, -1},     // full, shrinking: the depth range
      {ETileKind::Dvr, ESlabMode::Thick, 20, -5, ESlabMode::Thick, 20},   // DVR keeps the default
      {ETileKind::Mip, ESlabMode::Thick, 5, 0, ESlabMode::Thick, 5},      // no step, no change
  };
  for (const SSlabStep& c : steps) {
    view.SetSingleTile(c.kind, c.from, EOrientation::Axial, volume);
    tile = view.Tile(0);
    tile->halfThickness = c.half;
    tile->precast = 3;
    view.DragSlab(c.d);
    const std::string name = std::to_string(static_cast<int>(c.from)) + " " + std::to_string(c.half) + " by " +
                             std::to_string(c.d);
    EXPECT_EQ(tile->slab, c.to) << name;
    EXPECT_FLOAT_EQ(tile->halfThickness, c.halfAfter < 0 ? 48.0f : c.halfAfter) << name;
    if (c.halfAfter < 0) {
      EXPECT_FLOAT_EQ(tile->precast, 0) << name;
    }
  }

  // A full tile's slab middle moves; other tiles' does not.
  view.SetSingleTile(ETileKind::Mip, ESlabMode::Full, EOrientation::Axial, volume);
  view.MovePrecast(7);
  EXPECT_FLOAT_EQ(view.Tile(0)->precast, 7);
  view.SetSlabMode(ESlabMode::Planar);
  view.MovePrecast(7);
  EXPECT_FLOAT_EQ(view.Tile(0)->precast, 7);

  // Window and level: 512 pixels to the right double a full-range window.
  view.SetSingleTile(ETileKind::Avg, ESlabMode::Planar, EOrientation::Axial, volume);
  tile = view.Tile(0);
  tile->windowScale = 1, tile->windowOffset = 0;
  view.WindowLevelDrag(512, 0);
  EXPECT_NEAR(tile->windowScale, 0.5f, 1e-5f);
  EXPECT_NEAR(0.5f * tile->windowScale + tile->windowOffset, 0.5f, 1e-5f) << "the level stays";
  view.WindowLevelDrag(0, 256);
  EXPECT_NEAR(1.0f * tile->windowScale + tile->windowOffset, 0.5f, 1e-5f) << "the level rose by half the range";
}

// The overlays over the presented tile: the active tile's cyan frame, the
// slab label in yellow at the top right, the orientation cube in the
// bottom left corner; the picture inside stays as rendered.
TEST(VolumeTiles, OverlaysFrameLabelAndCubeLieOverThePicture) {
  vexel::jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  SPhantomVolume phantom(device, 256);
  CPluginView plain, view;
  std::string error;
  ASSERT_EQ(plain.InitD3D(device, 160, 120, 0, error), 0) << error;
  ASSERT_EQ(view.InitD3D(device, 160, 120, 0, error), 0) << error;
  view.EnableOverlays("Sans", 15);
  vexel::jVolume3DAcc* volumes[] = {phantom.volume.get()};
  for (CPluginView* v : {&plain, &view}) {
    v->SetSingleTile(ETileKind::Mip, ESlabMode::Thick, EOrientation::Axial, *phantom.volume);
    v->SetThickness(20);
    ASSERT_TRUE(v->Draw(volumes, 1));
  }
  const std::vector<uint8_t>& a = plain.Image();
  const std::vector<uint8_t>& b = view.Image();
  ASSERT_EQ(a.size(), b.size());
  auto bgr = [&](const std::vector<uint8_t>& im, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 160 + x) * 4;
    return uint32_t(im[i]) | uint32_t(im[i + 1]) << 8 | uint32_t(im[i + 2]) << 16;
  };
  int frame = 0, label = 0, cube = 0, changedInside = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool edge = x < 2 || y < 2 || x >= 158 || y >= 118;
      if (edge) frame += bgr(b, x, y) == 0xFFFF ? 1 : 0;  // B 255, G 255: cyan
      if (x > 60 && y < 30 && bgr(b, x, y) == 0xFFFF00) ++label;
      if (x > 2 && x < 30 && y > 90 && y < 118 && bgr(b, x, y) == 0xFFFF) ++cube;
      if (!edge && x > 30 && x < 130 && y > 30 && y < 90 && bgr(a, x, y) != bgr(b, x, y)) ++changedInside;
    }
  EXPECT_EQ(frame, 2 * 2 * (160 + 120) - 16) << "every edge pixel";
  EXPECT_GT(label, 20) << "\"20.0mm Thick\"";
  EXPECT_GT(cube, 10) << "the cube's square and its F (the feet face an axial reader)";
  EXPECT_EQ(changedInside, 0);
}

// Direct volume rendering through a two-material transfer function: the
// tile's colours equal the CPU's compositing without empty-space skips
// (the tile skips the blocks the function shows empty, and stops rays
// below 5 % of their light as the reference does).
TEST(VolumeTiles, VolumeRenderingEqualsTheCpuReferenceAndTheSkipChangesNoPixel) {
  vexel::jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  SPhantomVolume phantom(device, 256);
  vexel::jVolume3DAcc& volume = *phantom.volume;
  const int width = 160, height = 120;
  CPluginView view;
  std::string error;
  ASSERT_EQ(view.InitD3D(device, width, height, 0x00402010, error), 0) << error;
  MaterialList& materials = view.Materials();
  auto warm = std::make_unique<TFMaterial>();
  warm->name = "warm";
  warm->AddNode({1900, 0, 0, 0, 0}, true);
  warm->AddNode({2200, 1, 0.6f, 0.2f, 0.08f}, true);
  warm->AddNode({2600, 1, 0.6f, 0.2f, 0.02f}, true);
  warm->enabled = true;
  auto bright = std::make_unique<TFMaterial>();
  bright->name = "bright";
  bright->AddNode({2800, 0, 0, 0, 0}, true);
  bright->AddNode({3000, 0.8f, 0.9f, 1, 0.6f}, true);
  bright->enabled = true;
  materials.push_back(std::move(warm));
  materials.push_back(std::move(bright));
  view.RefreshTransferFunction(volume);
  volumetest::SRefTransfer transfer{view.Tables().colour};
  ASSERT_EQ(transfer.colour.size(), static_cast<size_t>(volume.histogramLastRaw) * 4);
  // Most of the phantom (its background, the bar) is empty to the function.
  EXPECT_EQ(view.Tables().skip[200], 1900);  // 1901 is the first visible entry

  const SCase cases[] = {
      {ETileKind::Dvr, EOrientation::Coronal, ESlabMode::Full, 0, 0},
      {ETileKind::Dvr, EOrientation::Axial, ESlabMode::Thick, 12, 2},
      {ETileKind::Dvr, EOrientation::Sagittal, ESlabMode::Full, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(Name(c));
    CTile* tile = ShowCase(view, c, volume);
    ASSERT_NE(tile, nullptr);
    vexel::jVolume3DAcc* volumes[] = {&volume};
    ASSERT_TRUE(view.Draw(volumes, 1));
    const auto expected = volumetest::Composite(phantom.ref, PresetCamera(c, width, height),
                                                volumetest::ERefKind::VolumeRendering, &transfer);
    const std::vector<uint8_t>& image = view.Image();
    int reached = 0, coloured = 0, off = 0, worst = 0, mask = 0;
    for (int i = 0; i < width * height; ++i) {
      const uint8_t* px = &image[static_cast<size_t>(i) * 4];
      const bool isBackground = px[0] == 0x40 && px[1] == 0x20 && px[2] == 0x10;
      const auto& e = expected[static_cast<size_t>(i)];
      if (!e.reached || isBackground) {
        mask += e.reached != !isBackground ? 1 : 0;
        continue;
      }
      ++reached;
      coloured += e.rgb[0] > 20 ? 1 : 0;
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(px[2 - ch] - e.rgb[ch]));
      worst = std::max(worst, d);
      if (d > 3) ++off;
    }
    EXPECT_GT(reached, width * height / 4);
    EXPECT_GT(coloured, reached / 10) << "the balls show";
    EXPECT_LE(mask, reached / 100);
    EXPECT_LE(off, reached / 100) << "worst " << worst;
  }
}

}  // namespace
}  // namespace qvdepth
