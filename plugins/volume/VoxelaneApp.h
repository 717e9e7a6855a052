#pragma once
// The plug-in's application object: its listener window (the viewer's
// menu commands reach it), the open windows, the shared volumes, and the
// one texture budget.

#include <vector>

#include "plugins/volume/VolumeShares.h"

namespace qvdepth {

class CPluginWnd;

inline constexpr const char* kPluginId = "Corvane Viewer Volume 3D";
inline constexpr const char* kHumanName = "Volume 3D";
inline constexpr const char* kSettingsSection = "voxdepth";

class CVoxelaneApp {
 public:
  CVoxelaneApp();
  ~CVoxelaneApp();

  void InitPlugin();
  int ExitPlugin();
  HWND Listener() const { return listener_; }

  CPluginVolumeData* AcquireVolume(const std::vector<std::string>& imageIds) { return shares_.AcquireVolume(imageIds); }
  void ReleaseVolume(CPluginVolumeData* volume) { shares_.ReleaseVolume(volume); }
  size_t VolumeCount() const { return shares_.Count(); }

  void AddWindow(CPluginWnd* window);
  void RemoveWindow(CPluginWnd* window);
  CPluginWnd* FindWindowByHandle(HWND hwnd) const;
  CPluginWnd* ActiveWindow() const { return active_; }
  void SetActiveWindow(CPluginWnd* window) { active_ = window; }
  const std::vector<CPluginWnd*>& Windows() const { return windows_; }

  // The idle step: more work wanted when true.
  bool OnIdle(long count);

 private:
  static LRESULT ListenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnOpenView(int command);

  HWND listener_ = nullptr;
  HWND classWindow_ = nullptr;
  std::vector<CPluginWnd*> windows_;
  CPluginWnd* active_ = nullptr;
  CVolumeShares shares_;
};

CVoxelaneApp& TheApp();

}  // namespace qvdepth
