#pragma once
// The library's one GPU device: an OpenGL 4.5 core context on an EGL display
// without a window (Mesa's surfaceless platform, or the device platform
// where a driver lacks it). Made on first demand, shared by every view and
// volume, used on the user-interface thread only.

#include <string>

namespace vexel {

class jGlDevice {
 public:
  // The device, made current; null when no context could be made (two
  // tries), with the reason in LastError().
  static jGlDevice* Get();
  static const std::string& LastError();
  // Releases the context (the library's end).
  static void Shutdown();

  bool MakeCurrent();
  int MaxTexture3DSize() const { return max3D_; }
  const std::string& Renderer() const { return renderer_; }

 private:
  jGlDevice() = default;
  bool Open(std::string& error);
  void Close();

  void* display_ = nullptr;
  void* context_ = nullptr;
  int max3D_ = 0;
  std::string renderer_;
};

}  // namespace vexel
