/*
 * Keeps one windowless OpenGL 4.5 core context for the process, created on the first successful
 * Get and made current again on later calls. Open works through display, initialisation, API,
 * context and binding in that order, and Get calls Close after a failed attempt to undo what was
 * reached. The failure text is kept apart from the device, so it can be read when no device
 * exists.
 */
#include "plugins/libvexel/GlDevice.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <memory>

namespace vexel {

namespace {
std::unique_ptr<jGlDevice>& Instance() {
  static std::unique_ptr<jGlDevice> device;
  return device;
}
std::string& ErrorText() {
  static std::string text;
  return text;
}

// The GL libraries, once loaded, stay for the life of the process: a
// driver unloaded with the plug-in would leave the process's leak records
// (and any late callback) pointing into unmapped code.
void PinLibraries() {
  // RTLD_NOLOAD loads nothing new: it finds a library only if it is already in the process, and
  // RTLD_NODELETE then marks it as permanent. Names that are not loaded yield null, which is
  // ignored.
  for (const char* name : {"libepoxy.so.0", "libEGL.so.1", "libEGL_mesa.so.0", "libglapi.so.0", "libgbm.so.1"})
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

EGLDisplay SurfacelessDisplay() {
  // Asking with EGL_NO_DISPLAY queries the client extensions, which can be read before any display
  // exists. The surfaceless platform is preferred; the first enumerated device is the fallback.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
  }
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (eglQueryDevicesEXT(8, devices, &count) && count > 0)
      return eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
  }
  return EGL_NO_DISPLAY;
}
}  // namespace

jGlDevice* jGlDevice::Get() {
  auto& device = Instance();
  if (device) {
    device->MakeCurrent();
    return device.get();
  }
  std::unique_ptr<jGlDevice> made(new jGlDevice);
  std::string error;
  // Opens at most twice. Close resets the handles between attempts, and the error kept is that of
  // the last one. After a failure the instance stays empty, so the next Get starts over.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (made->Open(error)) {
      device = std::move(made);
      ErrorText().clear();
      return device.get();
    }
    made->Close();
  }
  ErrorText() = error;
  return nullptr;
}

const std::string& jGlDevice::LastError() { return ErrorText(); }

void jGlDevice::Shutdown() {
  if (Instance()) Instance()->Close();
  Instance().reset();
}

bool jGlDevice::Open(std::string& error) {
  EGLDisplay display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) {
    error = "no EGL display without a window";
    return false;
  }
  display_ = display;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    // Cleared so that Close makes no EGL calls on a display that failed to initialise. The later
    // failures leave it set, because Close needs it to destroy the context.
    display_ = nullptr;
    error = "eglInitialize failed";
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "the EGL display offers no OpenGL";
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                               EGL_CONTEXT_MINOR_VERSION, 5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // No config is chosen because the context is never bound to a window or pbuffer surface; drawing
  // has to go to framebuffer objects.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error = "no OpenGL 4.5 core context";
    return false;
  }
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = "the OpenGL context cannot be made current";
    return false;
  }
  GLint size = 0;
  // GL queries need a current context, so the limit and renderer name are read only after
  // eglMakeCurrent succeeds.
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &size);
  max3D_ = size;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  renderer_ = renderer ? renderer : "";
  // Runs last, when the driver is already loaded and can therefore be found.
  PinLibraries();
  return true;
}

void jGlDevice::Close() {
  // The display stays initialised: terminating it would unload the driver,
  // and a later device of the process takes the same display again.
  if (display_) {
    // Unbinds first, since EGL defers destroying a context for as long as it is current on a
    // thread.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
  }
  display_ = nullptr;
  context_ = nullptr;
}

bool jGlDevice::MakeCurrent() {
  if (!display_ || !context_) return false;
  // Skips the rebind when this thread already has the context current.
  if (eglGetCurrentContext() == context_) return true;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

}  // namespace vexel
