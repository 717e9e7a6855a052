// Textures and bricked volumes on the library's OpenGL device: Mesa's
// software rasteriser here, as in CI.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "plugins/libvexel/GlDevice.h"
#include "plugins/libvexel/GlTextures.h"
#include "plugins/libvexel/Volume3DAcc.h"
#include "tests/libvexel/PhantomOnDevice.h"

// Mesa keeps a few allocations for the life of the process; they are its
// own, never ours. (The viewer's programs take the same names from
// platform/Text.cpp, which this binary does not link.)
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its C name and reads one pattern per line, dropping a leak
  // when a name in its stack contains the pattern. The newline that ends the first literal
  // matters: without it two patterns would join into one.
  return "leak:libEGL_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libglapi.so\n"
         "leak:libgbm.so\nleak:libdrm.so\nleak:libexpat.so\n";
}

namespace vexel {
namespace {

// Sets the environment before the first Get, because Mesa reads these variables while it brings up
// its display and driver; the final 0 keeps values already set outside. A null device is only
// recorded as a failure here, so a caller still has to assert on the result before using it.
jGlDevice* Device() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  jGlDevice* device = jGlDevice::Get();
  EXPECT_NE(device, nullptr) << jGlDevice::LastError();
  return device;
}

// Copies level 0 of a texture into a packed vector. The count is in elements of T, not texels, so
// a two-channel texture needs twice its texel count. It also sets the byte limit given to GL,
// which writes nothing and raises an error when the image needs more.
template <typename T>
std::vector<T> ReadBack(uint32_t texture, GLenum format, GLenum type, size_t count) {
  std::vector<T> out(count);
  // GL pads rows to 4 bytes by default. The 7-wide 16-bit table below has rows of 14 bytes, which
  // would then start 16 bytes apart and overrun the packed size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(texture, 0, format, type, static_cast<GLsizei>(count * sizeof(T)), out.data());
  return out;
}

TEST(GlTextures, TheDeviceIsAnOpenGl45CoreContextWith3DTextures) {
  jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 45);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_GE(device->MaxTexture3DSize(), 256);
  EXPECT_EQ(jGlDevice::Get(), device);  // one device, made once
}

TEST(GlTextures, ADynamicTableIsWrittenByItsPitchAndReadsBackEqual) {
  jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  jD3DTexObject3D before(device, 4, 4, 4, 4, TexelFormat::R16G16Unorm);
  EXPECT_FALSE(before.Lock());  // nothing to lock before it is made
  EXPECT_EQ(GetShaderResourceView(nullptr), 0u);
  EXPECT_EQ(GetShaderResourceView(&before), 0u);

  const int w = 5, h = 3, d = 2;  // a row of 20 bytes, padded by the pitch
  jD3DTexObject3D t(device, w, h, d, 4, TexelFormat::R16G16Unorm);
  ASSERT_TRUE(t.Create(nullptr)) << t.GetResult();
  EXPECT_NE(GetShaderResourceView(&t), 0u);
  for (int pass = 0; pass < 2; ++pass) {  // a second lock replaces the first content
    ASSERT_TRUE(t.Lock());
    EXPECT_GE(t.GetRowPitch(), static_cast<uint32_t>(w * 4));
    EXPECT_GE(t.GetDepthPitch(), t.GetRowPitch() * h);
    auto* base = static_cast<uint8_t*>(t.GetData());
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < h; ++y) {
        // The pitches are in bytes, so the address is worked out on the byte pointer and cast to
        // 16-bit values afterwards.
        auto* row = reinterpret_cast<uint16_t*>(base + z * t.GetDepthPitch() + y * t.GetRowPitch());
        for (int x = 0; x < w; ++x) {
          // Each texel gets its own number within a pass: x = 4, y = 2, z = 1 in the second pass
          // gives 1000 + 4 + 20 + 100 = 1124. Swapped axes, a slipped row or content left from the
          // first pass would show.
          row[2 * x] = static_cast<uint16_t>(pass * 1000 + x + 10 * y + 100 * z);
          row[2 * x + 1] = static_cast<uint16_t>(65535 - x);
        }
      }
    t.Unlock();
    const auto back = ReadBack<uint16_t>(t.ShaderView(), GL_RG, GL_UNSIGNED_SHORT, size_t{w} * h * d * 2);
    for (int z = 0; z < d; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const size_t i = ((static_cast<size_t>(z) * h + y) * w + x) * 2;
          ASSERT_EQ(back[i], pass * 1000 + x + 10 * y + 100 * z);
          ASSERT_EQ(back[i + 1], 65535 - x);
        }
  }
}

TEST(GlTextures, ImmutableTexturesHoldTheirDataInEachFormat) {
  jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  std::vector<uint16_t> words(7 * 3);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 3000);
  jD3DTexObject2D lut(device, 7, 3, 2, TexelFormat::R16Unorm);
  ASSERT_TRUE(lut.Create(words.data()));
  EXPECT_EQ(ReadBack<uint16_t>(lut.ShaderView(), GL_RED, GL_UNSIGNED_SHORT, words.size()), words);
  std::vector<float> floats(3 * 2 * 2);
  // Multiples of 0.25 are exact in a float, so the comparison can ask for equality; the largest,
  // 2.75, also shows that values above 1 are not clamped.
  for (size_t i = 0; i < floats.size(); ++i) floats[i] = 0.25f * static_cast<float>(i);
  jD3DTexObject3D f(device, 3, 2, 2, 4, TexelFormat::R32Float);
  ASSERT_TRUE(f.Create(floats.data()));
  EXPECT_EQ(ReadBack<float>(f.ShaderView(), GL_RED, GL_FLOAT, floats.size()), floats);
  std::vector<uint8_t> pairs(4 * 4 * 2);
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<uint8_t>(i * 7);
  jD3DTexObject2D rg(device, 4, 4, 2, TexelFormat::R8G8Unorm);
  ASSERT_TRUE(rg.Create(pairs.data()));
  EXPECT_EQ(ReadBack<uint8_t>(rg.ShaderView(), GL_RG, GL_UNSIGNED_BYTE, pairs.size()), pairs);
}

using vexeltest::PhantomOnDevice;

TEST(GlTextures, APhantomsBricksAndTablesOnTheDeviceEqualTheirReference) {
  jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  vexeltest::Phantom p;
  p.nx = p.ny = p.nz = 128;
  // A ball of 2000 in a field of 0: most blocks are empty.
  p.value = [](int x, int y, int z) {
    const int dx = x - 64, dy = y - 60, dz = z - 70;
    // The value rises with x inside the ball, from 2035 to 2093, and the centre differs on each
    // axis, so shifted or swapped coordinates change the result.
    return dx * dx + dy * dy + dz * dz < 30 * 30 ? 2000u + static_cast<uint32_t>(x) : 0u;
  };
  PhantomOnDevice factory(device, p);
  jTextureManager manager;
  SVolumeBuildOptions options;
  options.brickSize = 64;
  jVolume3DAcc v(&manager, &factory, 128, 128, 128, {1, 1, 1}, jMatrix4::Identity(), {}, 0, 4095, 0, 1, 0, 0,
                 true, options, jMatrix4::Identity());
  // Bricks of 64 share 2 voxels, so they start at 0, 62 and 124 on each axis. The last needs 4
  // voxels and is rounded up to 8, ending at 132: 3 * 3 * 3 bricks.
  ASSERT_EQ(v.BrickCount(), 27);
  for (int brick = 0; brick < v.BrickCount(); ++brick) {
    int start[3], size[3];
    v.BrickExtent(brick, start, size);
    jTexObject3D* values = v.AcquireValueTexture(brick);
    jTexObject3D* est = v.AcquireESTTexture(brick);
    ASSERT_NE(GetShaderResourceView(values), 0u);
    ASSERT_NE(GetShaderResourceView(est), 0u);
    const auto texels = ReadBack<uint16_t>(values->ShaderView(), GL_RED, GL_UNSIGNED_SHORT,
                                           static_cast<size_t>(size[0]) * size[1] * size[2]);
    auto at = [&](int x, int y, int z) { return texels[(static_cast<size_t>(z) * size[1] + y) * size[0] + x]; };
    // Texels past the volume repeat its last voxel: in a brick starting at 124, x = 6 would be
    // voxel 130 and must equal voxel 127.
    for (int z = 0; z < size[2]; ++z)
      for (int y = 0; y < size[1]; ++y)
        for (int x = 0; x < size[0]; ++x)
          ASSERT_EQ(at(x, y, z), p.value(std::min(start[0] + x, 127), std::min(start[1] + y, 127),
                                         std::min(start[2] + z, 127)));
    const int bw = size[0] / 8, bh = size[1] / 8, bd = size[2] / 8;
    const auto table = ReadBack<uint16_t>(est->ShaderView(), GL_RG, GL_UNSIGNED_SHORT, size_t{2} * bw * bh * bd);
    for (int bz = 0; bz < bd; ++bz)
      for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
          uint16_t lo = 65535, hi = 0;
          // The expected range covers the block and its neighbours, cut off at the brick's own
          // edges. In a 64-texel brick, block 0 looks at texels 0 to 15, block 3 at 16 to 39 and
          // block 7 at 48 to 63.
          for (int z = std::max(0, (bz - 1) * 8); z < std::min(size[2], (bz + 2) * 8); ++z)
            for (int y = std::max(0, (by - 1) * 8); y < std::min(size[1], (by + 2) * 8); ++y)
              for (int x = std::max(0, (bx - 1) * 8); x < std::min(size[0], (bx + 2) * 8); ++x) {
                lo = std::min(lo, at(x, y, z));
                hi = std::max(hi, at(x, y, z));
              }
          const size_t i = ((static_cast<size_t>(bz) * bh + by) * bw + bx) * 2;
          ASSERT_EQ(table[i], lo) << brick;
          ASSERT_EQ(table[i + 1], hi) << brick;
        }
    v.ReleaseValueTexture(brick);
    v.ReleaseESTTexture(brick);
  }
}

TEST(GlTextures, ThreeVolumesOverTheBudgetStayWithinItWhileEveryBrickIsDrawnInTurn) {
  jGlDevice* device = Device();
  ASSERT_NE(device, nullptr);
  vexeltest::Phantom p;
  p.nx = p.ny = p.nz = 64;
  p.value = [](int x, int y, int z) { return static_cast<uint32_t>(x + y + z); };
  PhantomOnDevice factory(device, p);
  SVolumeBuildOptions options;
  options.brickSize = 32;
  // What one volume's textures take, bricks at the far edges smaller.
  int64_t volumeBytes = 0;
  {
    jTextureManager probe;
    jVolume3DAcc one(&probe, &factory, 64, 64, 64, {1, 1, 1}, jMatrix4::Identity(), {}, 0, 4095, 0, 1, 0, 0, true,
                     options, jMatrix4::Identity());
    ASSERT_EQ(one.BrickCount(), 27);
    volumeBytes = probe.UsedBytes();
  }
  jTextureManager manager(volumeBytes * 2);
  std::vector<std::unique_ptr<jVolume3DAcc>> volumes;
  for (int i = 0; i < 3; ++i)
    volumes.push_back(std::make_unique<jVolume3DAcc>(&manager, &factory, 64, 64, 64, jVec3{1, 1, 1},
                                                     jMatrix4::Identity(), jVec3{}, 0, 4095, 0, 1, 0, 0, true,
                                                     options, jMatrix4::Identity()));
  // Each new volume evicts what it pushed over the budget.
  EXPECT_LE(manager.UsedBytes(), 2 * volumeBytes);
  // Nothing has been acquired yet, so every record is unused and the oldest, those of the first
  // volume, go first.
  EXPECT_FALSE(volumes[0]->GetBrickRecord(0)->resident);
  EXPECT_TRUE(volumes[2]->GetBrickRecord(0)->resident);
  for (int round = 0; round < 2; ++round)
    for (auto& v : volumes)
      for (int brick = 0; brick < v->BrickCount(); ++brick) {
        jTexObject3D* t = v->AcquireValueTexture(brick);
        ASSERT_NE(GetShaderResourceView(t), 0u);
        // An expected sum is at least 3, so a read that fails and leaves this 1 untouched cannot
        // pass.
        uint16_t first = 1;
        glGetTextureSubImage(t->ShaderView(), 0, 1, 1, 1, 1, 1, 1, GL_RED, GL_UNSIGNED_SHORT, 2, &first);
        int start[3], size[3];
        v->BrickExtent(brick, start, size);
        // The texel read is (1, 1, 1), so each coordinate is one past the brick's start: starts of
        // 30, 0 and 60 give 31 + 1 + 61 = 93.
        ASSERT_EQ(first, start[0] + start[1] + start[2] + 3);
        v->ReleaseValueTexture(brick);
        ASSERT_LE(manager.UsedBytes(), 2 * volumeBytes);
      }
}

}  // namespace
}  // namespace vexel
