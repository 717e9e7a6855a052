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

class jD3DTexObject2D : public jTexObject2D {
 public:
  jD3DTexObject2D(jGlDevice* device, int width, int height, int bytesPerTexel, TexelFormat format);
  ~jD3DTexObject2D() override;
  bool Create(const void* data) override;
  bool Lock() override;
  void Unlock() override;
  uint32_t GetRowPitch() const override { return rowPitch_; }
  void* GetData() const override { return mapped_; }
  int32_t GetResult() const override { return result_; }
  uint32_t ShaderView() const override { return texture_; }

 private:
  jGlDevice* device_;
  int width_, height_, bytesPerTexel_;
  TexelFormat format_;
  uint32_t texture_ = 0, unpack_ = 0;
  void* mapped_ = nullptr;
  uint32_t rowPitch_ = 0;
  int32_t result_ = 0;
};

class jD3DTexObject3D : public jTexObject3D {
 public:
  jD3DTexObject3D(jGlDevice* device, int width, int height, int depth, int bytesPerTexel, TexelFormat format);
  ~jD3DTexObject3D() override;
  bool Create(const void* data) override;
  bool Lock() override;
  void Unlock() override;
  uint32_t GetRowPitch() const override { return rowPitch_; }
  uint32_t GetDepthPitch() const override { return depthPitch_; }
  void* GetData() const override { return mapped_; }
  int32_t GetResult() const override { return result_; }
  uint32_t ShaderView() const override { return texture_; }

 private:
  jGlDevice* device_;
  int width_, height_, depth_, bytesPerTexel_;
  TexelFormat format_;
  uint32_t texture_ = 0, unpack_ = 0;
  void* mapped_ = nullptr;
  uint32_t rowPitch_ = 0, depthPitch_ = 0;
  int32_t result_ = 0;
};

}  // namespace vexel
