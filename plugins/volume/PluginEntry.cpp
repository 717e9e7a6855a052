// qvdepth's entry points, as the viewer binds them by name. Nothing thrown
// crosses into the viewer: an exception inside is logged once and answered
// as a failure.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "plugins/volume/PluginWnd.h"
#include "plugins/volume/VoxelaneApp.h"

// C linkage keeps the names unmangled, and default visibility exports them even in a build that
// hides symbols, so a lookup by name finds them.
#define QVDEPTH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Each lambda has its own type, so each use is a separate instantiation with its own two told
// flags: a failure in "idle" does not silence a later one in "window". R is deduced from failed as
// well, which is why the window calls cast nullptr to HWND.
template <typename Fn, typename R>
R Guarded(const char* where, R failed, Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    static bool told = false;
    if (!told) std::fprintf(stderr, "qvdepth: %s: %s\n", where, e.what());
    told = true;
  } catch (...) {
    static bool told = false;
    if (!told) std::fprintf(stderr, "qvdepth: %s failed\n", where);
    told = true;
  }
  return failed;
}

qvdepth::CPluginWnd* NewWindow(HWND parent) { return qvdepth::CPluginWnd::CreateInParent(parent); }

}  // namespace

QVDEPTH_EXPORT const char* QVPluginGetHumanName() { return qvdepth::kHumanName; }
QVDEPTH_EXPORT const char* QVPluginGetUniquePluginID() { return qvdepth::kPluginId; }

QVDEPTH_EXPORT void QVPluginInitialize() {
  Guarded("start", 0, [] {
    qvdepth::TheApp().InitPlugin();
    return 0;
  });
}

// The host calls it as the interface declares it, returning nothing.
QVDEPTH_EXPORT void QVPluginDelete() {
  Guarded("end", 0, [] { return qvdepth::TheApp().ExitPlugin(); });
}

QVDEPTH_EXPORT HWND QVPluginGetGlobalMessageWindow() { return qvdepth::TheApp().Listener(); }

QVDEPTH_EXPORT HWND QVPluginCreatePluginWindow(int command, HWND parent) {
  return Guarded("window", static_cast<HWND>(nullptr), [&]() -> HWND {
    qvdepth::CPluginWnd* window = NewWindow(parent);
    if (!window) return nullptr;
    window->ApplyPreset(command);
    return window->Hwnd();
  });
}

QVDEPTH_EXPORT HWND QVPluginCreatePluginWindowState(const char* state, HWND parent) {
  return Guarded("window", static_cast<HWND>(nullptr), [&]() -> HWND {
    qvdepth::CPluginWnd* window = NewWindow(parent);
    if (!window) return nullptr;
    window->ReadState(state);
    return window->Hwnd();
  });
}

QVDEPTH_EXPORT HWND QVPluginCreatePluginWindowStateEx(const char* state, const char* extension, HWND parent) {
  return Guarded("window", static_cast<HWND>(nullptr), [&]() -> HWND {
    qvdepth::CPluginWnd* window = NewWindow(parent);
    if (!window) return nullptr;
    // The pairs are in exst before ReadState runs, so they are already there while the state is
    // read.
    qvdepth::ParseExstPairs(window->exst, extension);
    window->ReadState(state);
    return window->Hwnd();
  });
}

// The block has to come from malloc or its relatives, not from new; null does nothing.
QVDEPTH_EXPORT void QVPluginFree(void* block) { std::free(block); }

QVDEPTH_EXPORT int QVPluginHasImageGroup(const char* imageId) {
  return Guarded("series", 0, [&] {
    qvdepth::CPluginWnd* active = qvdepth::TheApp().ActiveWindow();
    // A null id is caught before the group lookup. No active window, a null id and an exception
    // all answer 0.
    return active && imageId && active->ShowsImageGroup(QVGetGroupOfImage(imageId)) ? 1 : 0;
  });
}

QVDEPTH_EXPORT const char* QVPluginWLPresetsFromImage() {
  qvdepth::CPluginWnd* active = qvdepth::TheApp().ActiveWindow();
  if (!active) return nullptr;
  // Slot 0 is asked before slot 1. The id is handed on without a copy, so it lasts only as long as
  // its owner keeps it.
  for (int slot = 0; slot < 2; ++slot)
    if (const qvdepth::CPluginVolumeData* v = active->Volume(slot))
      if (const char* id = v->FirstImageId(0)) return id;
  return nullptr;
}

QVDEPTH_EXPORT int QVPluginNewViewSession(const char*) { return 0; }
QVDEPTH_EXPORT int QVPluginCloseViewSession(const char*) { return 0; }

QVDEPTH_EXPORT int QVPluginMFCOnIdle(long) {
  return Guarded("idle", 0, [] {
    // The count starts at 0 on each host call and rises until OnIdle returns false, so OnIdle has
    // to run out of work before the host gets control back.
    for (long count = 0; qvdepth::TheApp().OnIdle(count); ++count) {
    }
    return 0;
  });
}

QVDEPTH_EXPORT int QVPluginHasAcceleratorKey(unsigned key, int ctrl, int alt, int shift) {
  return qvdepth::HasAcceleratorKey(key, ctrl != 0, alt != 0, shift != 0) ? 1 : 0;
}
