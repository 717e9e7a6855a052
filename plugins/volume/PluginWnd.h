#pragma once
// One qvdepth window in a grid cell: its sixteen volume slots, the state
// text that brings it back, and the extension text of the series it names.
// Its view renders the volumes into tiles on the library's device.

#include <memory>
#include <string>

#include "plugins/volume/ExstText.h"
#include "plugins/volume/PluginView.h"
#include "plugins/volume/StateProperty.h"
#include "plugins/volume/VolumeShares.h"

namespace qvdepth {

class CPluginWnd {
 public:
  // A visible child filling the parent's client area; null without a parent.
  static CPluginWnd* CreateInParent(HWND parent);
  ~CPluginWnd();
  CPluginWnd(const CPluginWnd&) = delete;
  CPluginWnd& operator=(const CPluginWnd&) = delete;

  HWND Hwnd() const { return hwnd_; }
  static CPluginWnd* FromHandle(HWND hwnd);

  // Volumes from a saved state; true when it was accepted.
  bool ReadState(const char* text);
  // The state text; image-ID form 1 names the images, else the series.
  std::string WriteState(int imageIdForm);
  void ApplyPreset(int command);
  int Preset() const { return preset_; }
  bool ShowsImageGroup(void* group) const;
  bool ContentAccepted() const { return accepted_; }
  CPluginVolumeData* Volume(int slot) const;
  const std::string& StatusText() const { return status_; }
  void ReleaseVolumes();
  void ReadSettings();
  CPluginView* View() const { return view_.get(); }

  SExstTables exst;
  static void RegisterClass();
  static void UnregisterClass();
  static constexpr const char* kClassName = "QVDepthWindow";

 private:
  CPluginWnd() = default;
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // A panel handed over: its series becomes volume 0.
  bool TakePanel(void* panel);
  bool SetVolume(int slot, const std::vector<std::string>& imageIds);
  bool BuildTextures(CPluginVolumeData& volume);
  // The view's pipeline, made with the first volume; false when it could
  // not be made (the window has then asked to be closed).
  bool EnsureView();
  // The tile of the current preset over volume 0.
  void ApplyTiles();
  void Paint(HDC dc);
  // A key of the view's (slices, thickness, orientation, kind, slab);
  // false for any other.
  bool OnKey(unsigned key);
  // The mouse on the view: presses select the tile under the point and
  // take the focus; drags rotate (Shift), pan, zoom (both buttons), move
  // the plane (the side band, the middle button, the wheel), change the
  // slab (middle with Ctrl or Shift) and the window and level (right).
  void OnButton(UINT msg, WPARAM flags, POINT at);
  void OnMouseMove(WPARAM flags, POINT at);
  void OnWheel(int delta);
  // The 3-D cursor at a view point of the active tile, for the host.
  void SetMagicXAt(POINT at);
  // The measuring tools (1 linear measurement, 2 modality value): a left
  // press starts the figure at the point, a drag moves its end (or its
  // sphere's edge), the release keeps it; a right click removes the
  // measurement under the pointer, or else ends the tool.
  void SetTool(int tool);
  void ToolDrag(POINT at);
  void FinishTool();
  void ToolRightClick(POINT at);
  // The measurement under a view point, or -1.
  int AnnotationAt(POINT at) const;
  // The volume of slot 0 with its textures, or null.
  vexel::jVolume3DAcc* FirstVolume() const;

  HWND hwnd_ = nullptr;
  CPluginVolumeData* slots_[kVolumeSlots] = {};
  std::unique_ptr<CPluginView> view_;
  bool viewFailed_ = false;
  std::string status_;
  int preset_ = 0;
  bool accepted_ = false;
  bool force16Bit_ = false;
  bool leftDown_ = false, rightDown_ = false, middleDown_ = false, rightClickPending_ = false;
  POINT press_{}, last_{};
  // The tool (0 none, 1 and 2 the measuring tools, 5 the measuring line of
  // a drag with Shift and the right button) and the one it came from.
  int tool_ = 0, savedTool_ = 0;
  // The accelerated volume rendering ("DVRAcc"), O toggles it.
  bool acceleratedDvr_ = true;
};

}  // namespace qvdepth
