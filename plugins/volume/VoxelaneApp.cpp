/*
 * Connects the plug-in to the viewer. InitPlugin registers the window classes, creates the
 * listener window and adds the menu; the commands then arrive in ListenerProc, which passes those
 * of a view preset to OnOpenView to change the active plug-in window or open another. Open windows
 * are held as plain pointers through AddWindow and RemoveWindow, and ExitPlugin closes whatever is
 * left before it shuts the GL device down.
 */
#include "plugins/volume/VoxelaneApp.h"

#include <algorithm>

#include "plugins/libvexel/GlDevice.h"
#include "plugins/volume/PluginWnd.h"
#include "plugins/volume/Progress.h"

namespace qvdepth {

namespace {
constexpr const char* kListenerClass = "QVDepthListener";
constexpr const char* kMenuPath = "&Postprocessing\\Volume 3D";

SVolumeHostCalls HostCalls() {
  SVolumeHostCalls calls;
  calls.create = QVCreateVolume;
  calls.release = QVReleaseVolume;
  calls.prioritize = QVPrioritizeImage;
  return calls;
}
}  // namespace

CVoxelaneApp& TheApp() {
  static CVoxelaneApp app;
  return app;
}

CVoxelaneApp::CVoxelaneApp() : shares_(HostCalls()) {}

CVoxelaneApp::~CVoxelaneApp() = default;

void CVoxelaneApp::InitPlugin() {
  WNDCLASS listener{};
  listener.lpfnWndProc = ListenerProc;
  listener.lpszClassName = kListenerClass;
  RegisterClass(&listener);
  // HWND_MESSAGE makes this a message-only window: it is not shown and gets no broadcasts, so
  // messages must be sent to its handle.
  listener_ = CreateWindowEx(WS_EX_TOOLWINDOW, kListenerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
  // The hidden "voxdepth" window: nothing uses it but the name is known.
  WNDCLASS depth{};
  depth.lpfnWndProc = DefWindowProc;
  depth.lpszClassName = "voxdepth";
  RegisterClass(&depth);
  classWindow_ = CreateWindowEx(0, "voxdepth", "voxdepth", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
  CPluginWnd::RegisterClass();
  CProgress::RegisterClass();

  HMENU popup = CreatePopupMenu();
  // The preset's command is also its menu ID, which is how FindViewPreset recognises it when it
  // comes back to ListenerProc.
  for (const SViewPreset& preset : ViewPresets()) AppendMenu(popup, MF_STRING, preset.command, preset.text);
  AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenu(popup, MF_STRING, kCmdLinearMeasurement, "Linear measurement");
  AppendMenu(popup, MF_STRING, kCmdModalityValue, "Modality value");
  AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenu(popup, MF_STRING, kCmdDelete, "Delete");
  // "Configure..." (17232) joins them with its dialog.
  QVAddSubMenuFromHandle(kPluginId, 0, kMenuPath, popup);
  DestroyMenu(popup);
}

int CVoxelaneApp::ExitPlugin() {
  // Windows the viewer still shows go first: their volumes hold textures.
  while (!windows_.empty()) {
    // Each pass has to end with the window out of windows_, through RemoveWindow, or the loop
    // would not finish. The last entry is fetched afresh because the list changes meanwhile.
    CPluginWnd* window = windows_.back();
    if (window->Hwnd() && IsWindow(window->Hwnd())) {
      DestroyWindow(window->Hwnd());
    } else {
      delete window;
    }
  }
  if (listener_) DestroyWindow(listener_);
  listener_ = nullptr;
  if (classWindow_) DestroyWindow(classWindow_);
  classWindow_ = nullptr;
  // Windows refuses to unregister a class that still has windows, so this follows all the
  // DestroyWindow calls.
  CPluginWnd::UnregisterClass();
  CProgress::UnregisterClass();
  UnregisterClass(kListenerClass);
  const int result = UnregisterClass("voxdepth") ? 1 : 0;
  vexel::jGlDevice::Shutdown();
  return result;
}

void CVoxelaneApp::AddWindow(CPluginWnd* window) {
  if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void CVoxelaneApp::RemoveWindow(CPluginWnd* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  // Without this OnIdle and OnOpenView would follow a pointer to a window that is gone.
  if (active_ == window) active_ = nullptr;
}

CPluginWnd* CVoxelaneApp::FindWindowByHandle(HWND hwnd) const {
  for (CPluginWnd* window : windows_)
    if (hwnd && window->Hwnd() == hwnd) return window;
  return nullptr;
}

bool CVoxelaneApp::OnIdle(long count) {
  if (active_ && active_->Hwnd()) InvalidateRect(active_->Hwnd(), nullptr, FALSE);
  // Only step 0 asks for another, so the loop in ListenerProc makes two steps, 0 and 1.
  return count == 0;
}

void CVoxelaneApp::OnOpenView(int command) {
  if (!QVHasCollaborationControl()) return;
  if (CPluginWnd* shown = FindWindowByHandle(QVGetActivePluginWindow(kPluginId))) {
    shown->ApplyPreset(command);
    return;
  }
  QVCreateWindowInActiveCell(kPluginId, command);
  // A cell whose images make no volume keeps no empty window.
  if (active_ && !active_->ContentAccepted()) QVDestroyPluginWindow(active_->Hwnd());
}

LRESULT CVoxelaneApp::ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CVoxelaneApp& app = TheApp();
  switch (msg) {
    case kPluginMsgCommand: {
      auto* request = reinterpret_cast<SPluginCommandRequest*>(wParam);
      if (!request) return 0;
      if (!FindViewPreset(request->command)) return 0;
      // Code -1 is a query: it reports the command as enabled and opens nothing. Any other code
      // carries the command out.
      if (request->code == -1) {
        request->reply |= kPluginReplyEnabled;
        return 1;
      }
      request->reply |= kPluginReplyHandled;
      app.OnOpenView(request->command);
      return 1;
    }
    case kPluginMsgToolState:
      return wParam == 60 ? 1 : 0;
    case kPluginMsgIdle:
      for (long count = 0; app.OnIdle(count); ++count) {
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qvdepth
