#pragma once
// Texture objects on the library's OpenGL device. A texture made with data
// is immutable storage filled once; one made without is written between
// Lock and Unlock through a mapped unpack buffer, orphaned at each lock, with
// rows at the pitch the lock reports.

#include <cstdint>

#include "plugins/libvexel/TextureFactory.h"

namespace vexel {

class jGlDevice;

// The GL internal format, format and type of a texel format.
struct SGlFormat {
  uint32_t internalFormat, format, type;
};
SGlFormat GlFormatOf(TexelFormat format);

// What a 2D and a 3D texture object share: the texture, its unpack buffer
// and the last mapping. A 2D texture has a depth of 1.
struct SGlTexture {
  SGlTexture(jGlDevice* device, int width, int height, int depth, int bytesPerTexel, TexelFormat format, bool threeD)
      : device(device), width(width), height(height), depth(depth), bytesPerTexel(bytesPerTexel), format(format),
        threeD(threeD) {}
  ~SGlTexture();
  SGlTexture(const SGlTexture&) = delete;
  SGlTexture& operator=(const SGlTexture&) = delete;
  bool Create(const void* data);
  bool Lock();
  void Unlock();

  jGlDevice* device;
  int width, height, depth, bytesPerTexel;
  TexelFormat format;
  bool threeD;
  uint32_t texture = 0, unpack = 0;
  void* mapped = nullptr;
  uint32_t rowPitch = 0, depthPitch = 0;
  int32_t result = 0;
};

class jD3DTexObject2D : public jTexObject2D {
 public:
  jD3DTexObject2D(jGlDevice* device, int width, int height, int bytesPerTexel, TexelFormat format)
      : t_(device, width, height, 1, bytesPerTexel, format, false) {}
  bool Create(const void* data) override { return t_.Create(data); }
  bool Lock() override { return t_.Lock(); }
  void Unlock() override { t_.Unlock(); }
  uint32_t GetRowPitch() const override { return t_.rowPitch; }
  void* GetData() const override { return t_.mapped; }
  int32_t GetResult() const override { return t_.result; }
  uint32_t ShaderView() const override { return t_.texture; }

 private:
  SGlTexture t_;
};

class jD3DTexObject3D : public jTexObject3D {
 public:
  jD3DTexObject3D(jGlDevice* device, int width, int height, int depth, int bytesPerTexel, TexelFormat format)
      : t_(device, width, height, depth, bytesPerTexel, format, true) {}
  bool Create(const void* data) override { return t_.Create(data); }
  bool Lock() override { return t_.Lock(); }
  void Unlock() override { t_.Unlock(); }
  uint32_t GetRowPitch() const override { return t_.rowPitch; }
  uint32_t GetDepthPitch() const override { return t_.depthPitch; }
  void* GetData() const override { return t_.mapped; }
  int32_t GetResult() const override { return t_.result; }
  uint32_t ShaderView() const override { return t_.texture; }

 private:
  SGlTexture t_;
};

}  // namespace vexel
