/*
 * Manages one texture of immutable storage and the unpack buffer through which it is rewritten.
 * Create allocates the storage and may fill it; later, Lock hands out mapped buffer memory, the
 * caller writes rows and slices at the reported pitches, and Unlock copies the whole buffer into
 * the texture. These steps first make the device current, and GL names of 0 mean that the object
 * does not exist.
 */
#include "plugins/libvexel/GlTextures.h"

#include <epoxy/gl.h>

#include "plugins/libvexel/GlDevice.h"

namespace vexel {

namespace {
// Rows of a mapped texture start on this many bytes.
constexpr uint32_t kPitchAlignment = 64;

// Rounds a row up to the next multiple of the alignment: 100 texels of 2 bytes are 200 bytes, (200
// + 63) / 64 is 4, so the pitch is 256.
uint32_t AlignedPitch(int width, int bytesPerTexel) {
  const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(bytesPerTexel);
  return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
}

// GL can hold several error flags and glGetError clears one per call, so the queue is drained and
// the last one returned.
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

SGlTexture::~SGlTexture() {
  if (!CurrentOn(device)) return;
  if (unpack) glDeleteBuffers(1, &unpack);
  if (texture) glDeleteTextures(1, &texture);
}

// A second Create on a live texture is refused and leaves that texture alone. The result of -1
// marks a refusal made here, apart from GL's positive error codes.
bool SGlTexture::Create(const void* data) {
  if (!CurrentOn(device) || width <= 0 || height <= 0 || depth <= 0 || texture) {
    result = -1;
    return false;
  }
  // Drops errors left by earlier calls, so that the result below speaks for this texture alone.
  TakeError();
  const SGlFormat f = GlFormatOf(format);
  glCreateTextures(threeD ? GL_TEXTURE_3D : GL_TEXTURE_2D, 1, &texture);
  if (threeD) {
    glTextureStorage3D(texture, 1, f.internalFormat, width, height, depth);
  } else {
    glTextureStorage2D(texture, 1, f.internalFormat, width, height);
  }
  if (data) {
    // The caller's rows are packed without gaps. With GL's default alignment of 4, a row of three
    // 2-byte texels would be read as 8 bytes instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    if (threeD) {
      glTextureSubImage3D(texture, 0, 0, 0, 0, width, height, depth, f.format, f.type, data);
    } else {
      glTextureSubImage2D(texture, 0, 0, 0, width, height, f.format, f.type, data);
    }
  }
  result = TakeError();
  if (result != 0) {
    // Zeroing the name keeps ShaderView at 0 and lets Create be tried again.
    glDeleteTextures(1, &texture);
    texture = 0;
  }
  return result == 0;
}

bool SGlTexture::Lock() {
  if (!texture || !CurrentOn(device)) return false;
  const uint32_t pitch = AlignedPitch(width, bytesPerTexel);
  const uint32_t slice = pitch * static_cast<uint32_t>(height);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(slice) * depth;
  if (!unpack) glCreateBuffers(1, &unpack);
  // A fresh store each time: the old content is discarded.
  glNamedBufferData(unpack, bytes, nullptr, GL_STREAM_DRAW);
  // The mapping is write-only and starts undefined, and Unlock uploads all of it, so the caller
  // must write every texel.
  void* data = glMapNamedBufferRange(unpack, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (!data) return false;
  mapped = data;
  rowPitch = pitch;
  depthPitch = slice;
  return true;
}

void SGlTexture::Unlock() {
  if (!texture || !unpack || !CurrentOn(device)) return;
  // The buffer must be unmapped first, as GL refuses to upload from one that is still mapped.
  glUnmapNamedBuffer(unpack);
  const SGlFormat f = GlFormatOf(format);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL wants the row length in texels: a pitch of 256 bytes at 2 bytes per texel gives 128, of
  // which the first width texels are used.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / static_cast<uint32_t>(bytesPerTexel)));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, height);
  if (threeD) {
    glTextureSubImage3D(texture, 0, 0, 0, 0, width, height, depth, f.format, f.type, nullptr);
  } else {
    glTextureSubImage2D(texture, 0, 0, 0, width, height, f.format, f.type, nullptr);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  // Left bound, the buffer would make the next Create take its data pointer for an offset into it.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

}  // namespace vexel
