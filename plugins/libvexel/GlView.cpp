/*
 * Gives a view an offscreen framebuffer and brings its pixels back to host memory. NewSwapChain
 * builds the attachments, the pack buffer and the host image at one size; a frame then runs from
 * BindTarget through the view's drawing to Present, which refreshes the image. The static helpers
 * do not make a device current, so their caller must have done so.
 */
#include "plugins/libvexel/GlView.h"

#include <epoxy/gl.h>

#include <cstring>

#include "plugins/libvexel/GlDevice.h"

namespace vexel {

// A virtual call in a destructor reaches this class's version, so a derived view must release its
// own GL objects in its own destructor.
jGlView::~jGlView() { ReleaseSwapChain(); }

// The names belong to the present device, so this must run before SetDevice changes it. Size and
// image are kept.
void jGlView::ReleaseSwapChain() {
  if (device_ && device_->MakeCurrent()) {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteTextures(1, &colour_);
    if (depth_) glDeleteTextures(1, &depth_);
    if (pack_) glDeleteBuffers(1, &pack_);
  }
  framebuffer_ = colour_ = depth_ = pack_ = 0;
}

bool jGlView::NewSwapChain(int width, int height) {
  ReleaseSwapChain();
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  // Sized and cleared even when no framebuffer follows, so Image() agrees with Width() and
  // Height() after a failure too: 640 by 480 gives 1228800 zero bytes.
  image_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
  if (!device_ || !device_->MakeCurrent() || width_ == 0 || height_ == 0) return false;
  // The returned status is not needed here: completeness is checked below, once the depth texture
  // is attached as well.
  MakeTarget(GL_RGBA8, width_, height_, colour_, framebuffer_);
  glCreateTextures(GL_TEXTURE_2D, 1, &depth_);
  glTextureStorage2D(depth_, 1, GL_DEPTH_COMPONENT32F, width_, height_);
  glNamedFramebufferTexture(framebuffer_, GL_DEPTH_ATTACHMENT, depth_, 0);
  glCreateBuffers(1, &pack_);
  // As large as the image, so that Present can copy image_.size() bytes from it.
  glNamedBufferData(pack_, static_cast<GLsizeiptr>(image_.size()), nullptr, GL_STREAM_READ);
  if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    ReleaseSwapChain();
    return false;
  }
  return true;
}

// Only binds; the viewport and clearing are left to the caller.
bool jGlView::BindTarget() {
  if (!framebuffer_ || !device_ || !device_->MakeCurrent()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

bool jGlView::Present() {
  if (!BindTarget()) return false;
  // With a pack buffer bound, the null pointer given to glReadPixels is offset 0 in that buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Row 0 of the framebuffer is the view's top row (the device keeps the
  // upper-left origin).
  glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Mapping waits until the GPU has finished the read, so Present is synchronous.
  const void* pixels = glMapNamedBuffer(pack_, GL_READ_ONLY);
  // Overwrites whatever was drawn over the last image, so overlays must be drawn again after each
  // Present. If the mapping fails, the old pixels stay.
  if (pixels) std::memcpy(image_.data(), pixels, image_.size());
  glUnmapNamedBuffer(pack_);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return pixels != nullptr;
}

bool jGlView::MakeTarget(uint32_t internalFormat, int width, int height, uint32_t& texture, uint32_t& framebuffer) {
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, internalFormat, width, height);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
  return glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

namespace {
// The object's info log appended to `log` when its status is not set.
template <typename GetIv, typename GetLog>
bool Succeeded(GLuint object, GLenum status, GetIv getIv, GetLog getLog, std::string& log) {
  // Shaders and programs have separate query functions of the same shape, hence the two passed in.
  GLint ok = 0;
  getIv(object, status, &ok);
  if (ok) return true;
  char text[2048] = {};
  getLog(object, sizeof text - 1, nullptr, text);
  log += text;
  return false;
}

GLuint Compile(GLenum kind, const char* source, std::string& log) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  if (Succeeded(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log)) return shader;
  glDeleteShader(shader);
  return 0;
}
}  // namespace

// Both shaders are compiled before either is checked, so one call logs the errors of both. The log
// is appended to, not cleared.
uint32_t jGlView::MakeProgram(const char* vertexSource, const char* fragmentSource, std::string& log) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, log);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, log);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // An attached shader is only marked for deletion and goes with the program, so none is left to
  // track.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (Succeeded(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log)) return program;
  glDeleteProgram(program);
  return 0;
}

}  // namespace vexel
