#include "plugins/libvexel/GlTextures.h"

#include <epoxy/gl.h>

#include "plugins/libvexel/GlDevice.h"

namespace vexel {

namespace {
// Rows of a mapped texture start on this many bytes.
constexpr uint32_t kPitchAlignment = 64;

uint32_t AlignedPitch(int width, int bytesPerTexel) {
  const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(bytesPerTexel);
  return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
}

int32_t TakeError() {
  GLenum last = GL_NO_ERROR;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) last = e;
  return static_cast<int32_t>(last);
}

bool CurrentOn(jGlDevice* device) { return device && device->MakeCurrent(); }
}  // namespace

SGlFormat GlFormatOf(TexelFormat format) {
  switch (format) {
    case TexelFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case TexelFormat::R16Unorm: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case TexelFormat::R8G8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TexelFormat::R16G16Unorm: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
  }
  return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
}

jD3DTexObject2D::jD3DTexObject2D(jGlDevice* device, int width, int height, int bytesPerTexel, TexelFormat format)
    : device_(device), width_(width), height_(height), bytesPerTexel_(bytesPerTexel), format_(format) {}

jD3DTexObject2D::~jD3DTexObject2D() {
  if (!CurrentOn(device_)) return;
  if (unpack_) glDeleteBuffers(1, &unpack_);
  if (texture_) glDeleteTextures(1, &texture_);
}

bool jD3DTexObject2D::Create(const void* data) {
  if (!CurrentOn(device_) || width_ <= 0 || height_ <= 0 || texture_) {
    result_ = -1;
    return false;
  }
  TakeError();
  const SGlFormat f = GlFormatOf(format_);
  glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
  glTextureStorage2D(texture_, 1, f.internalFormat, width_, height_);
  if (data) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glTextureSubImage2D(texture_, 0, 0, 0, width_, height_, f.format, f.type, data);
  }
  result_ = TakeError();
  if (result_ != 0) {
    glDeleteTextures(1, &texture_);
    texture_ = 0;
  }
  return result_ == 0;
}

bool jD3DTexObject2D::Lock() {
  if (!texture_ || !CurrentOn(device_)) return false;
  const uint32_t pitch = AlignedPitch(width_, bytesPerTexel_);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(pitch) * height_;
  if (!unpack_) glCreateBuffers(1, &unpack_);
  // A fresh store each time: the old content is discarded.
  glNamedBufferData(unpack_, bytes, nullptr, GL_STREAM_DRAW);
  void* data = glMapNamedBufferRange(unpack_, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!data) return false;
  mapped_ = data;
  rowPitch_ = pitch;
  return true;
}

void jD3DTexObject2D::Unlock() {
  if (!texture_ || !unpack_ || !CurrentOn(device_)) return;
  glUnmapNamedBuffer(unpack_);
  const SGlFormat f = GlFormatOf(format_);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch_ / static_cast<uint32_t>(bytesPerTexel_)));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glTextureSubImage2D(texture_, 0, 0, 0, width_, height_, f.format, f.type, nullptr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

jD3DTexObject3D::jD3DTexObject3D(jGlDevice* device, int width, int height, int depth, int bytesPerTexel,
                                 TexelFormat format)
    : device_(device), width_(width), height_(height), depth_(depth), bytesPerTexel_(bytesPerTexel), format_(format) {}

jD3DTexObject3D::~jD3DTexObject3D() {
  if (!CurrentOn(device_)) return;
  if (unpack_) glDeleteBuffers(1, &unpack_);
  if (texture_) glDeleteTextures(1, &texture_);
}

bool jD3DTexObject3D::Create(const void* data) {
  if (!CurrentOn(device_) || width_ <= 0 || height_ <= 0 || depth_ <= 0 || texture_) {
    result_ = -1;
    return false;
  }
  TakeError();
  const SGlFormat f = GlFormatOf(format_);
  glCreateTextures(GL_TEXTURE_3D, 1, &texture_);
  glTextureStorage3D(texture_, 1, f.internalFormat, width_, height_, depth_);
  if (data) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glTextureSubImage3D(texture_, 0, 0, 0, 0, width_, height_, depth_, f.format, f.type, data);
  }
  result_ = TakeError();
  if (result_ != 0) {
    glDeleteTextures(1, &texture_);
    texture_ = 0;
  }
  return result_ == 0;
}

bool jD3DTexObject3D::Lock() {
  if (!texture_ || !CurrentOn(device_)) return false;
  const uint32_t pitch = AlignedPitch(width_, bytesPerTexel_);
  const uint32_t slice = pitch * static_cast<uint32_t>(height_);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(slice) * depth_;
  if (!unpack_) glCreateBuffers(1, &unpack_);
  glNamedBufferData(unpack_, bytes, nullptr, GL_STREAM_DRAW);
  void* data = glMapNamedBufferRange(unpack_, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!data) return false;
  mapped_ = data;
  rowPitch_ = pitch;
  depthPitch_ = slice;
  return true;
}

void jD3DTexObject3D::Unlock() {
  if (!texture_ || !unpack_ || !CurrentOn(device_)) return;
  glUnmapNamedBuffer(unpack_);
  const SGlFormat f = GlFormatOf(format_);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch_ / static_cast<uint32_t>(bytesPerTexel_)));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, height_);
  glTextureSubImage3D(texture_, 0, 0, 0, 0, width_, height_, depth_, f.format, f.type, nullptr);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

}  // namespace vexel
