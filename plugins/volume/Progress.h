#pragma once
// "Progress of processing": the small window shown while a volume is read
// and built. Its owner takes no input meanwhile; it goes when the work ends.

#include <string>

#include "pluginhost/api/QVPluginApi.h"

namespace qvdepth {

class CProgress {
 public:
  // A null message keeps the title; a centre of (0, 0) keeps the place.
  CProgress(const char* message, POINT centre, HWND parent);
  ~CProgress();
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  // Clamped to 0-100; repaints only when the position changed.
  void SetPos(int percent);
  int Pos() const { return pos_; }
  bool Cancelled() const { return cancelled_; }
  HWND Hwnd() const { return hwnd_; }

  static void RegisterClass();
  static void UnregisterClass();
  static constexpr const char* kClassName = "QVDepthProgress";

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  UINT dpi_ = 96;
  int pos_ = -1;
  bool cancelled_ = false;
};

}  // namespace qvdepth
