/*
 * Backs textures with plain byte vectors and slices with a function of x, y and z, so a test can
 * compare each texel with a value it computes itself. The factory counts a 3D texture in a shared
 * counter until the texture's destructor runs, so it must outlive its textures. A texture has to
 * be created before it can be locked or read. The phantom is held by reference from the factory
 * down to the slices and must outlive both.
 */
#pragma once
// A texture factory that keeps textures in memory and reads slices from a
// phantom the test made: the volume code runs without a device.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/libvexel/TextureFactory.h"

namespace vexeltest {

using namespace vexel;

class FakeTexture3D : public jTexObject3D {
 public:
  FakeTexture3D(int w, int h, int d, int bytes, TexelFormat format, int* live)
      : w(w), h(h), d(d), bytes(bytes), format(format), live_(live) {
    ++*live_;
  }
  ~FakeTexture3D() override { --*live_; }
  bool Create(const void* data) override {
    if (failCreate) return false;
    created = true;
    // The 16 spare bytes per row expose a writer that ignores the pitch: for w = 16 and 2-byte
    // texels, rows are 48 bytes apart, not 32. The source data is packed, so it is copied row by
    // row.
    pitch = static_cast<uint32_t>(w * bytes + 16);  // never the packed width
    store.assign(static_cast<size_t>(pitch) * h * d, 0);
    if (data)
      for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
          std::memcpy(&store[(static_cast<size_t>(z) * h + y) * pitch],
                      static_cast<const uint8_t*>(data) + (static_cast<size_t>(z) * h + y) * w * bytes,
                      static_cast<size_t>(w) * bytes);
    return true;
  }
  bool Lock() override { return created && !failLock; }
  void Unlock() override {}
  uint32_t GetRowPitch() const override { return pitch; }
  uint32_t GetDepthPitch() const override { return pitch * static_cast<uint32_t>(h); }
  void* GetData() const override { return const_cast<uint8_t*>(store.data()); }
  int32_t GetResult() const override { return created ? 0 : -1; }
  uint32_t ShaderView() const override { return created ? 1u : 0u; }

  // The channel steps by the size of T: with w = 2 and 4-byte texels the pitch is 24, so 16-bit
  // channel 1 of texel (1, 1, 0) is read from byte 24 + 4 + 2 = 30.
  template <typename T>
  T At(int x, int y, int z, int channel = 0) const {
    T v;
    std::memcpy(&v, &store[(static_cast<size_t>(z) * h + y) * pitch + static_cast<size_t>(x) * bytes + channel * sizeof(T)],
                sizeof(T));
    return v;
  }

  int w, h, d, bytes;
  TexelFormat format;
  bool created = false, failCreate = false, failLock = false;
  uint32_t pitch = 0;
  std::vector<uint8_t> store;

 private:
  int* live_;
};

// A phantom: value(x, y, z) per voxel, per-slice minimum, slope and intercept.
struct Phantom {
  int nx = 0, ny = 0, nz = 0;
  // Has no default, so it must be set before a slice is read: calling an empty function object
  // throws.
  std::function<uint32_t(int, int, int)> value;
  std::function<int32_t(int)> minimum = [](int) { return 0; };
  float slope = 1, intercept = 0;
};

class PhantomSlice : public jSourceSlice {
 public:
  PhantomSlice(const Phantom& p, int z) : p_(p), z_(z) {}
  void SetPosition(int x, int y) override { x_ = x, y_ = y; }
  uint32_t GetValue(int i) const override {
    EXPECT_LT(x_ + i, p_.nx);
    EXPECT_LT(y_, p_.ny);
    return p_.value(x_ + i, y_, z_);
  }
  void NextRow() override { ++y_; }
  float GetSlope() const override { return p_.slope; }
  float GetIntercept() const override { return p_.intercept; }
  int32_t GetMinimum() const override { return p_.minimum(z_); }
  int Columns() const override { return p_.nx; }
  int Rows() const override { return p_.ny; }

 private:
  const Phantom& p_;
  int z_, x_ = 0, y_ = 0;
};

class FakeFactory : public jTextureFactory {
 public:
  explicit FakeFactory(const Phantom& p) : p_(p) {}
  ~FakeFactory() = default;
  jTexObject2D* NewTexture2D(int, int, int, TexelFormat) override { return nullptr; }
  jTexObject3D* NewTexture3D(int w, int h, int d, int bytes, TexelFormat format) override {
    auto* t = new FakeTexture3D(w, h, d, bytes, format, &live);
    // The flag is not reset here, so each R16G16Unorm texture made while it is set refuses to
    // lock, even once created.
    if (failNextEst && format == TexelFormat::R16G16Unorm) t->failLock = true;
    return t;
  }
  jSourceSlice* NewSlice(int index) override {
    ++slicesRead;
    return new PhantomSlice(p_, index);
  }
  int SliceCount() const override { return p_.nz; }

  int live = 0;
  int slicesRead = 0;
  bool failNextEst = false;

 private:
  const Phantom& p_;
};

}  // namespace vexeltest
