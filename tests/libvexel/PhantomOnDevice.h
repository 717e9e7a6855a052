#pragma once
// Textures on the library's OpenGL device, slices from a phantom the test
// made: the volume code on Mesa's software rasteriser.

#include "plugins/libvexel/GlDevice.h"
#include "plugins/libvexel/GlTextures.h"
#include "tests/libvexel/VexelFakes.h"

namespace vexeltest {

class PhantomOnDevice final : public jTextureFactory {
 public:
  PhantomOnDevice(jGlDevice* device, const Phantom& p) : device_(device), p_(p) {}
  ~PhantomOnDevice() = default;
  jTexObject2D* NewTexture2D(int w, int h, int bytes, TexelFormat f) override {
    return new jD3DTexObject2D(device_, w, h, bytes, f);
  }
  jTexObject3D* NewTexture3D(int w, int h, int d, int bytes, TexelFormat f) override {
    return new jD3DTexObject3D(device_, w, h, d, bytes, f);
  }
  jSourceSlice* NewSlice(int index) override { return new PhantomSlice(p_, index); }
  int SliceCount() const override { return p_.nz; }

 private:
  jGlDevice* device_;
  const Phantom& p_;
};

}  // namespace vexeltest
