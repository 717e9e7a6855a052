#pragma once
// The view base of the volume plug-ins: where a view draws on the library's
// device. In place of a window's swap chain each view owns one framebuffer
// (RGBA8 colour, 32-bit float depth) of its size, made again when the size
// changes (at most one at a time); after a frame its pixels are read back
// through a pixel-pack buffer into the view's image (BGRA, top row first),
// which the plug-in window puts on its surface. Offscreen rendering is the
// one road, so runs without a display and on X11 draw the same.

#include <cstdint>
#include <string>
#include <vector>

namespace vexel {

class jGlDevice;

class jGlView {
 public:
  jGlView() = default;
  virtual ~jGlView();
  jGlView(const jGlView&) = delete;
  jGlView& operator=(const jGlView&) = delete;

  // The device the view draws on (none: the view draws nothing).
  void SetDevice(jGlDevice* device) { device_ = device; }
  jGlDevice* Device() const { return device_; }

  // Makes the framebuffer again for the new size (the old one released
  // first); a size of 0 keeps none. False when it could not be made.
  virtual bool NewSwapChain(int width, int height);
  virtual void ReleaseSwapChain();
  bool HasSwapChain() const { return framebuffer_ != 0; }
  // Binds the framebuffer for drawing; false without one.
  bool BindTarget();
  // Reads the framebuffer into the image; false without one.
  bool Present();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The presented image: Width() x Height() pixels of 4 bytes (B, G, R, A).
  const std::vector<uint8_t>& Image() const { return image_; }

  // A linked program of two GLSL sources, 0 on failure with the compiler's
  // words in `log`.
  static uint32_t MakeProgram(const char* vertexSource, const char* fragmentSource, std::string& log);
  // A 2D texture of the format and size with a framebuffer drawing into it
  // (a depth format: its depth attachment); false when it is incomplete.
  static bool MakeTarget(uint32_t internalFormat, int width, int height, uint32_t& texture, uint32_t& framebuffer);

 protected:
  // The presented image, for what a view draws over it after Present.
  std::vector<uint8_t>& PresentedImage() { return image_; }

 private:
  jGlDevice* device_ = nullptr;
  int width_ = 0, height_ = 0;
  uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0, pack_ = 0;
  std::vector<uint8_t> image_;
};

}  // namespace vexel
