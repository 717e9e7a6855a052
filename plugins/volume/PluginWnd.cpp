/*
 * Runs one volume window inside a host panel, turning its messages into calls on a view and a row
 * of volume slots. SetVolume brings a volume in: it acquires it, builds its textures, puts it in a
 * slot and then makes the view if there is none. Input handlers change the view and invalidate the
 * window; Paint hands the filled slots to the view and copies its image out. WriteState and
 * ReadState carry slots, preset, tile, camera and annotations through text, and reading restores
 * them in that order because each step needs the one before. The window handle owns the object,
 * which WM_NCDESTROY deletes.
 */
#include "plugins/volume/PluginWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/libvexel/CVFactory.h"
#include "plugins/libvexel/GlDevice.h"
#include "plugins/libvexel/TextureManager.h"
#include "plugins/libvexel/Volume3DAcc.h"
#include "plugins/volume/Progress.h"
#include "plugins/volume/VoxelaneApp.h"

namespace qvdepth {

namespace {

// Posted to itself: a window whose pipeline could not be made closes once
// its message is done.
constexpr UINT kMsgCloseSelf = WM_USER + 1;

// Copies size + 1 bytes so that the terminator goes along: "abc" takes 4. Nothing here frees the
// copy, which leaves through the pointer of a state message. Null when malloc fails.
char* CopyForHost(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Takes over a string returned by the host: it is copied, then freed with QVFree, so the caller
// must not use the pointer again. Null reads as empty.
std::string TakeHostText(char* text) {
  std::string out = text ? text : "";
  QVFree(text);
  return out;
}

// The image IDs of a series, in the viewer's order.
std::vector<std::string> ImagesOfGroup(void* group) {
  // A null series gives an empty list. Images without an ID are dropped, so a position in the list
  // can be lower than the host's index.
  std::vector<std::string> ids;
  const int count = group ? QVGetImageCount(group) : 0;
  for (int i = 0; i < count; ++i) {
    const std::string id = TakeHostText(QVGetGroupImageID(group, i));
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// The position of a series among the open studies, or (-1, -1).
SGroupPair PositionOfGroup(const char* imageId, void* group) {
  // Finds the study by its UID, then the series by comparing handles. Both numbers count from 0:
  // the third series of the second study is {1, 2}.
  const std::string study = TakeHostText(QVImageGetStudyUID(imageId));
  for (int j = 0; j < QVGetStudyCount(); ++j) {
    const std::string uid = TakeHostText(QVGetStudyUID(j));
    if (uid != study) continue;
    for (int k = 0; k < QVGetGroupCount(uid.c_str()); ++k)
      if (QVGetGroup(uid.c_str(), k) == group) return {j, k};
  }
  return {-1, -1};
}

// The way back from PositionOfGroup. A study without a UID gives null, which ImagesOfGroup turns
// into an empty list.
void* GroupAt(int study, int group) {
  const std::string uid = TakeHostText(QVGetStudyUID(study));
  return uid.empty() ? nullptr : QVGetGroup(uid.c_str(), group);
}

}  // namespace

// Must run before the first CreateInParent, which names this class.
void CPluginWnd::RegisterClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClassName;
  ::RegisterClass(&wc);
}

// Windows refuses to unregister a class that still has windows, so they must be destroyed first.
void CPluginWnd::UnregisterClass() { ::UnregisterClass(kClassName); }

// Null when the parent is no window or the creation fails. The object returned belongs to its
// window handle: callers must not delete it, since destroying the window does.
CPluginWnd* CPluginWnd::CreateInParent(HWND parent) {
  if (!parent || !IsWindow(parent)) return nullptr;
  RECT r{};
  GetClientRect(parent, &r);
  auto* window = new CPluginWnd;
  window->ReadSettings();
  window->hwnd_ = CreateWindowEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, r.right, r.bottom,
                                 parent, 0, nullptr);
  // The user data is not set yet, so Proc cannot have deleted the object and it is deleted here.
  if (!window->hwnd_) {
    delete window;
    return nullptr;
  }
  // From here on Proc finds the object. Messages sent during CreateWindowEx reached it with a null
  // self, so its cases have to allow for that.
  SetWindowLongPtr(window->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  UpdateWindow(window->hwnd_);
  TheApp().AddWindow(window);
  TheApp().SetActiveWindow(window);
  return window;
}

// Asks the application's list instead of reading GWLP_USERDATA, which could hold anything on a
// window of another class.
CPluginWnd* CPluginWnd::FromHandle(HWND hwnd) { return TheApp().FindWindowByHandle(hwnd); }

// The window leaves the application's list first, so that nobody finds it half destroyed; the view
// goes before the volumes it draws.
CPluginWnd::~CPluginWnd() {
  TheApp().RemoveWindow(this);
  view_.reset();
  ReleaseVolumes();
}

void CPluginWnd::ReadSettings() {
  // BuildTextures passes this on when it builds, so volumes that already have textures keep their
  // format.
  force16Bit_ = QVGetProfileInt(kPluginId, 0, kSettingsSection, "Force16bitTextures", 0) > 0;
}

void CPluginWnd::ReleaseVolumes() {
  // The slot is taken by reference so that it can be nulled, which leaves no pointer to a released
  // volume.
  for (CPluginVolumeData*& slot : slots_) {
    TheApp().ReleaseVolume(slot);
    slot = nullptr;
  }
}

CPluginVolumeData* CPluginWnd::Volume(int slot) const {
  return slot >= 0 && slot < kVolumeSlots ? slots_[slot] : nullptr;
}

// An unknown command keeps the current preset but still applies it, and applying replaces the
// tile, so pan, zoom and slab changes are lost. Before there is a view the preset is only
// remembered; SetVolume applies it later.
void CPluginWnd::ApplyPreset(int command) {
  if (FindViewPreset(command)) preset_ = command;
  ApplyTiles();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

// Makes the view once. After a failure viewFailed_ stops further attempts, so the message box
// appears a single time even if more volumes are set.
bool CPluginWnd::EnsureView() {
  if (view_) return true;
  if (viewFailed_) return false;
  RECT r{};
  GetClientRect(hwnd_, &r);
  auto view = std::make_unique<CPluginView>();
  std::string error;
  const int stage = view->InitD3D(vexel::jGlDevice::Get(), r.right - r.left, r.bottom - r.top,
                                  static_cast<uint32_t>(QVGetImagePanelBackground()), error);
  if (stage != 0 || !view->Ready()) {
    // The viewer goes on: this window tells why and closes itself.
    viewFailed_ = true;
    status_ = "CPluginView::InitD3D() failed: " + std::to_string(stage) + (error.empty() ? "" : " (" + error + ")");
    QVMessageBox(status_.c_str(), "Error", 0);
    // Posted, not done here: destroying the window deletes this object, while EnsureView and its
    // caller SetVolume still have to return through it.
    PostMessage(hwnd_, kMsgCloseSelf, 0, 0);
    return false;
  }
  // The view becomes a member only once it is ready, so a non-null view_ means a working pipeline
  // everywhere else.
  view_ = std::move(view);
  const auto profileText = [](const char* key) {
    return TakeHostText(QVGetProfileString(kPluginId, 0, kSettingsSection, key, ""));
  };
  // Held between 1 and 100: a stored 0 becomes 1, a stored 500 becomes 100.
  view_->defaultHalfThickness =
      static_cast<float>(std::clamp(QVGetProfileInt(kPluginId, 0, kSettingsSection, "DefThick", 20), 1, 100));
  // The overlays in the viewer's overlay font and colours.
  LOGFONT font{};
  // A negative lfHeight is a character height in Windows, so -18 gives size 18. Zero, a positive
  // height or no font at all gives 15.
  const bool hasFont = QVGetLogFont(&font, 3, 0, 10.0) != 0 && font.lfFaceName[0];
  view_->EnableOverlays(hasFont ? font.lfFaceName : "Sans", hasFont && font.lfHeight < 0 ? -font.lfHeight : 15);
  // The default of -1 marks a colour that is not configured, for which the overlay's own fallback
  // is used. The mask keeps the three colour bytes.
  view_->colours.colour = [](int number, uint32_t fallback) {
    const int c = QVGetConfigurableColor(number, -1);
    return c < 0 ? fallback : static_cast<uint32_t>(c) & 0xFFFFFFu;
  };
  view_->colours.shadow = [](uint32_t c) { return QVGetShadowColor(c) & 0xFFFFFFu; };
  acceleratedDvr_ = QVGetProfileInt(kPluginId, 0, kSettingsSection, "DVRAcc", 1) > 0;
  view_->acceleratedDvr = acceleratedDvr_;
  view_->LoadProfile(profileText("TFUSER"), profileText("ACTIVETFCS"),
                     QVGetProfileInt(kPluginId, 0, kSettingsSection, "DEFCOLOR", 0));
  return true;
}

// Does nothing until there is a view and slot 0 has textures, because the tile is centred on and
// fitted to that volume. A preset of 0 means none was chosen and stands for kCmd3DDvr.
void CPluginWnd::ApplyTiles() {
  if (!view_ || !slots_[0] || !slots_[0]->textures) return;
  const SViewPreset* preset = FindViewPreset(preset_ ? preset_ : kCmd3DDvr);
  if (!preset) return;
  view_->SetSingleTile(preset->kind, preset->slab, preset->orientation, *slots_[0]->textures);
}

// Returns true only for a key it acted on; Proc passes the others to DefWindowProc. Without
// collaboration control no key is taken. The codes are virtual keys, so 'A' matches with or
// without Shift.
bool CPluginWnd::OnKey(unsigned key) {
  if (!view_ || !slots_[0] || !slots_[0]->textures || !view_->Tile(view_->ActiveTile())) return false;
  if (!QVHasCollaborationControl()) return false;
  vexel::jVolume3DAcc& volume = *slots_[0]->textures;
  switch (key) {
    case 0x21: view_->MoveSlices(10, volume); break;   // Page Up
    case 0x22: view_->MoveSlices(-10, volume); break;  // Page Down
    case 0x26: view_->MoveSlices(1, volume); break;    // Up
    case 0x28: view_->MoveSlices(-1, volume); break;   // Down
    // The digit is the total thickness: '3' - '0' is 3, a half thickness of 1.5. Keys 6 and 7
    // leave this pattern for 10 and 20.
    case '1': case '2': case '3': case '4': case '5': view_->SetThickness(static_cast<float>(key - '0')); break;
    case '6': view_->SetThickness(10); break;
    case '7': view_->SetThickness(20); break;
    case 'A': view_->SetOrientation(EOrientation::Axial, false, volume); break;
    case 'C': view_->SetOrientation(EOrientation::Coronal, false, volume); break;
    case 'S': view_->SetOrientation(EOrientation::Sagittal, false, volume); break;
    case 'D': view_->SetTileKind(ETileKind::Dvr); break;
    case 'M': view_->SetTileKind(ETileKind::Mip); break;
    case 'V': view_->SetTileKind(ETileKind::Avg); break;
    case 'P': view_->SetSlabMode(ESlabMode::Planar); break;
    case 'T': view_->SetSlabMode(ESlabMode::Thick); break;
    case 'F': view_->SetSlabMode(ESlabMode::Full); break;
    case 'O':
      // The choice is also written to the profile, where EnsureView reads it for views made later.
      // Changing the flag does not touch the tiles, so each one is marked for redrawing here.
      acceleratedDvr_ = !acceleratedDvr_;
      QVWriteProfileInt(kPluginId, 1, kSettingsSection, "DVRAcc", acceleratedDvr_ ? 1 : 0);
      view_->acceleratedDvr = acceleratedDvr_;
      for (int i = 0; i < 9; ++i)
        if (CTile* tile = view_->Tile(i)) tile->redraw = 2;
      break;
    default: return false;
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

// The volume stays owned by its slot; the pointer must not be kept across a SetVolume.
vexel::jVolume3DAcc* CPluginWnd::FirstVolume() const {
  return slots_[0] && slots_[0]->textures ? slots_[0]->textures.get() : nullptr;
}

void CPluginWnd::SetMagicXAt(POINT at) {
  const CTile* tile = view_ ? view_->Tile(view_->ActiveTile()) : nullptr;
  const char* image = slots_[0] ? slots_[0]->FirstImageId(0) : nullptr;
  if (!tile || !image) return;
  // Half a pixel is added to aim at the pixel's centre: x 110 in a tile that starts at 100 becomes
  // 10.5.
  const vexel::jVec3 world = tile->ViewToWorld(tile->PixelToView(static_cast<float>(at.x - tile->rect.x) + 0.5f,
                                                                  static_cast<float>(at.y - tile->rect.y) + 0.5f));
  QVSetMagicX(image, world.x, world.y, world.z);
}

// A measurement still being drawn belongs to the old tool and is dropped; finished ones stay.
void CPluginWnd::SetTool(int tool) {
  tool_ = tool;
  if (view_) view_->inProgress.reset();
}

int CPluginWnd::AnnotationAt(POINT at) const {
  vexel::jVec3 world;
  const CTile* tile = view_ ? view_->Tile(view_->ActiveTile()) : nullptr;
  if (!tile || !view_->WorldAt(static_cast<float>(at.x), static_cast<float>(at.y), world)) return -1;
  // Searched from the back, so where annotations overlap the one added last is hit. The decrement
  // inside the test lets the unsigned index reach 0 without wrapping round.
  for (size_t k = view_->annotations.size(); k-- > 0;)
    if (view_->annotations[k]->HitTest(*tile, world)) return static_cast<int>(k);
  return -1;
}

// Builds the measurement anew from press_ to the current point on every call, replacing the one in
// progress. On the press itself both points are the same, giving the zero size that FinishTool
// discards.
void CPluginWnd::ToolDrag(POINT at) {
  vexel::jVec3 from, to;
  if (!view_ || !view_->WorldAt(static_cast<float>(press_.x), static_cast<float>(press_.y), from) ||
      !view_->WorldAt(static_cast<float>(at.x), static_cast<float>(at.y), to))
    return;
  if (tool_ == 1) {
    auto line = std::make_unique<CDistanceAnn>();
    line->first = from;
    line->second = to;
    view_->inProgress = std::move(line);
  } else if (tool_ == 2) {
    auto sphere = std::make_unique<CModAnn>();
    sphere->centre = from;
    const vexel::jVec3 d = to - from;
    // The press is the centre and the pointer lies on the surface: a drag of (3, 4, 0) gives a
    // radius of 5.
    sphere->radius = std::sqrt(vexel::Dot3(d, d));
    view_->inProgress = std::move(sphere);
  }
}

// Moves the measurement out first, so nothing is left in progress whether it is kept or dropped.
void CPluginWnd::FinishTool() {
  if (!view_ || !view_->inProgress) return;
  std::unique_ptr<CAnnotation> done = std::move(view_->inProgress);
  // A click without a drag measures nothing.
  bool empty = true;
  if (auto* line = dynamic_cast<CDistanceAnn*>(done.get())) {
    const vexel::jVec3 d = line->second - line->first;
    // Written as a negated test so that a length that is not a number counts as empty too.
    empty = !(vexel::Dot3(d, d) > 0);
  } else if (auto* sphere = dynamic_cast<CModAnn*>(done.get())) {
    empty = !(sphere->radius > 0);
  }
  // Once the limit is reached, a new measurement is dropped without a message.
  if (empty || view_->annotations.size() >= kMaxAnnotations) return;
  view_->annotations.push_back(std::move(done));
}

// On an annotation the click deletes it and the tool stays chosen; beside them all it switches the
// tool off.
void CPluginWnd::ToolRightClick(POINT at) {
  const int hit = AnnotationAt(at);
  if (hit < 0) {
    SetTool(0);
    return;
  }
  view_->annotations.erase(view_->annotations.begin() + hit);
  // Erasing shifts the later indices down, so an old selection could now name a different
  // annotation.
  view_->selectedAnnotation = -1;
}

// A press selects the tile and takes the focus even without collaboration control, but then
// returns before any button flag is set, so the moves that follow drag nothing. Releases skip that
// check, so a button held when control is lost still comes up.
void CPluginWnd::OnButton(UINT msg, WPARAM flags, POINT at) {
  if (!view_) return;
  const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
  if (press) {
    view_->SelectTileAt(at.x, at.y);
    SetFocus(hwnd_);
    TheApp().SetActiveWindow(this);
    if (!QVHasCollaborationControl()) return;
    SetCapture(hwnd_);
    // press_ stays where the drag began and anchors measurements and the slice band test; last_
    // moves along and gives the step of each mouse message.
    press_ = last_ = at;
  }
  switch (msg) {
    case WM_LBUTTONDOWN:
      leftDown_ = true;
      if (!rightDown_ && (flags & MK_CONTROL)) SetMagicXAt(at);
      if (!rightDown_ && (tool_ == 1 || tool_ == 2)) {
        ToolDrag(at);
      } else if (tool_ == 0) {
        view_->selectedAnnotation = AnnotationAt(at);
      }
      break;
    case WM_LBUTTONUP:
      ReleaseCapture();
      leftDown_ = false;
      // The mark is put at the final point before it is cleared, so the host sees where the drag
      // ended.
      if (!rightDown_ && (flags & MK_CONTROL)) {
        SetMagicXAt(at);
        QVClearMagicX();
      }
      if (tool_ == 1 || tool_ == 2) FinishTool();
      break;
    case WM_RBUTTONDOWN:
      rightDown_ = true;
      // Stays set only while the pointer remains on the pressed pixel; OnMouseMove clears it,
      // which tells a click from a drag.
      rightClickPending_ = true;
      // Tool 5 lasts for this drag only. The test against 5 keeps a repeated press from saving 5
      // as the tool to return to.
      if ((flags & MK_SHIFT) && tool_ != 5) {
        savedTool_ = tool_;
        tool_ = 5;
        view_->measuring = true;
        view_->measureFrom[0] = view_->measureTo[0] = static_cast<float>(at.x);
        view_->measureFrom[1] = view_->measureTo[1] = static_cast<float>(at.y);
      }
      break;
    case WM_RBUTTONUP:
      ReleaseCapture();
      rightDown_ = false;
      status_.clear();
      // Tested before the saved tool comes back: during a Shift drag tool_ is 5, so its release
      // can neither delete an annotation nor switch the tool off.
      if ((tool_ == 1 || tool_ == 2) && rightClickPending_) ToolRightClick(at);
      rightClickPending_ = false;
      if (tool_ == 5) {
        tool_ = savedTool_;
        view_->measuring = false;
      }
      break;
    case WM_MBUTTONDOWN:
      middleDown_ = true;
      break;
    case WM_MBUTTONUP:
      ReleaseCapture();
      middleDown_ = false;
      break;
    default:
      break;
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
}

// Turns a move into one action, chosen by the first branch that fits. With the left button the
// order is: right button also down, measuring tool, Shift, Ctrl, slice band, pan; so zooming works
// even while a tool is chosen.
void CPluginWnd::OnMouseMove(WPARAM flags, POINT at) {
  vexel::jVolume3DAcc* volume = FirstVolume();
  CTile* tile = view_ ? view_->Tile(view_->ActiveTile()) : nullptr;
  if (!tile || !volume) return;
  if (at.x != press_.x || at.y != press_.y) rightClickPending_ = false;
  const float dx = static_cast<float>(at.x - last_.x), dy = static_cast<float>(at.y - last_.y);
  const bool shift = (flags & MK_SHIFT) != 0, ctrl = (flags & MK_CONTROL) != 0;
  bool moved = false;
  if (leftDown_) {
    moved = true;
    if (rightDown_) {
      view_->Zoom(dy, *volume);
    } else if (tool_ == 1 || tool_ == 2) {
      ToolDrag(at);
    } else if (shift) {
      view_->Rotate(dx, dy, *volume);
    } else if (ctrl) {
      SetMagicXAt(at);
    } else if (tile->slab != ESlabMode::Full && view_->IsInSliceBand(press_.x, press_.y) == 1) {
      // The band is tested at the press, so a drag begun there keeps moving slices after leaving
      // it. Window y grows downward, hence last minus current: from 200 up to 197 is 3 slices
      // forward.
      view_->MoveSlices(static_cast<int>(last_.y - at.y), *volume);
    } else {
      view_->PanInPlane(dx, dy, *volume);
    }
  } else if (middleDown_ && !rightDown_) {
    moved = true;
    if (ctrl || shift) {
      // Ten pixels make one millimetre, and dragging up thickens the slab.
      view_->DragSlab(static_cast<float>(last_.y - at.y) / 10.0f);
    } else if (tile->slab == ESlabMode::Full) {
      view_->MovePrecast(static_cast<float>(last_.y - at.y));
    } else {
      view_->MoveSlices(static_cast<int>(last_.y - at.y), *volume);
    }
  } else if (rightDown_ && tool_ == 5) {
    moved = true;
    view_->measureTo[0] = static_cast<float>(at.x);
    view_->measureTo[1] = static_cast<float>(at.y);
  } else if (rightDown_ && !ctrl && !shift && !(tile->kind == ETileKind::Dvr && tile->slab == ESlabMode::Full)) {
    moved = true;
    view_->WindowLevelDrag(dx, dy);
  }
  // Updated even when nothing was dragged, so the next step covers a single message and not the
  // whole way since the last action.
  last_ = at;
  if (moved) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Windows delivers WM_PAINT only when no input is waiting; painting at once keeps the picture
    // moving during a quick drag.
    UpdateWindow(hwnd_);
  }
}

// Only the sign of the delta counts: 120 and 240 both move one slice.
void CPluginWnd::OnWheel(int delta) {
  SetFocus(hwnd_);
  vexel::jVolume3DAcc* volume = FirstVolume();
  if (!view_ || !volume || !view_->Tile(view_->ActiveTile())) return;
  // Toward the user (a negative delta): one slice back.
  view_->MoveSlices(delta < 0 ? -1 : 1, *volume);
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
}

// Draws the slots through the view, or fills the window with black when there is no view, slot 0
// is empty or Draw fails.
void CPluginWnd::Paint(HDC dc) {
  RECT r{};
  GetClientRect(hwnd_, &r);
  if (view_ && slots_[0]) {
    vexel::jVolume3DAcc* volumes[kVolumeSlots] = {};
    int count = 0;
    // Stops at the first slot without textures: with slots 0 and 2 filled and 1 empty, only slot 0
    // is drawn.
    for (; count < kVolumeSlots && slots_[count] && slots_[count]->textures; ++count)
      volumes[count] = slots_[count]->textures.get();
    // A client rectangle starts at (0, 0), so right and bottom are its size. The view must match
    // it before drawing, as its image is copied out unscaled.
    if (view_->Width() != r.right || view_->Height() != r.bottom) view_->Resize(r.right, r.bottom);
    view_->statusText = status_;
    // Lengths in the viewer's unit while the volume's spacing is known.
    const SVolumeData* host = slots_[0]->HostVolume();
    view_->calibrated = host && host->spacingX > 0 && host->spacingY > 0 && host->sliceSpacing > 0;
    view_->units.Update(TakeHostText(QVGetMeasurementUnit()), view_->calibrated);
    if (view_->Draw(volumes, count)) {
      // At 32 bits a pixel the rows need no padding, so the view's image can be passed as it is.
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = view_->Width();
      info.bmiHeader.biHeight = -view_->Height();  // top row first
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(view_->Width()), static_cast<DWORD>(view_->Height()), 0, 0, 0,
                        static_cast<UINT>(view_->Height()), view_->Image().data(), &info, DIB_RGB_COLORS);
      return;
    }
  }
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Looks at slots 0 and 1 only and asks the host which series their first image belongs to now,
// instead of comparing a stored handle.
bool CPluginWnd::ShowsImageGroup(void* group) const {
  if (!group) return false;
  for (int slot = 0; slot < 2; ++slot)
    if (const CPluginVolumeData* v = slots_[slot])
      if (const char* id = v->FirstImageId(0))
        if (QVGetGroupOfImage(id) == group) return true;
  return false;
}

// Returns at once for a volume that already has textures. Otherwise it needs the device, and a
// failure leaves its reason in status_, which Paint shows.
bool CPluginWnd::BuildTextures(CPluginVolumeData& volume) {
  if (volume.textures) return true;
  vexel::jGlDevice* device = vexel::jGlDevice::Get();
  if (!device) {
    status_ = "No volume: the OpenGL 4.5 device could not be made (" + vexel::jGlDevice::LastError() + ")";
    QVMessageBox(status_.c_str(), "Error", 0x1010);
    return false;
  }
  const SVolumeData& v = *volume.HostVolume();
  std::vector<const char*> ids;
  for (const std::string& id : volume.ImageIds()) ids.push_back(id.c_str());
  // The textures receive the factory as a bare pointer, so the volume keeps the owning one beside
  // them.
  volume.factory = std::make_shared<vexel::CCVD3DFactory>(device, static_cast<int>(ids.size()), ids.data());
  vexel::jMatrix4 orientation;
  // Each direction becomes a row of the matrix: row, column, then slice direction.
  const double* rows[3] = {v.rowDirection, v.columnDirection, v.sliceDirection};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) orientation.m[r][c] = static_cast<float>(rows[r][c]);
  vexel::SVolumeBuildOptions options;
  options.force16BitTextures = force16Bit_;
  // Lives on the stack and is captured by reference below, so the progress callback is valid only
  // until this function returns.
  CProgress progress("Building the volume", POINT{0, 0}, hwnd_);
  // The upper limit is raised to at least smallest + 1, so that a volume of one single value, say
  // 0 to 0, still has the range 0 to 1.
  volume.textures = std::make_unique<vexel::jVolume3DAcc>(
      &vexel::TheTextureManager(), volume.factory.get(), v.columns, v.rows, v.sliceCount,
      vexel::jVec3{static_cast<float>(v.spacingX), static_cast<float>(v.spacingY), static_cast<float>(v.sliceSpacing)},
      orientation, vexel::jVec3{static_cast<float>(v.origin[0]), static_cast<float>(v.origin[1]), static_cast<float>(v.origin[2])},
      v.smallest, std::max<int32_t>(v.largest, v.smallest + 1), static_cast<float>(v.intercept), static_cast<float>(v.slope),
      v.smallestModality, v.largestModality, !v.mixedRescale, options, vexel::jMatrix4::Identity(),
      [&progress](int percent) { progress.SetPos(percent); },
      [](const char* text, const char* caption) { QVMessageBox(text, caption, 0x1010); });
  return volume.textures->BrickCount() > 0;
}

// The new volume is acquired and built before the old one is let go, so a failure leaves the slot
// showing what it had.
bool CPluginWnd::SetVolume(int slot, const std::vector<std::string>& imageIds) {
  if (slot < 0 || slot >= kVolumeSlots) return false;
  CPluginVolumeData* volume = TheApp().AcquireVolume(imageIds);
  if (!volume) {
    status_ = "No volume: the series does not stack as a volume";
    return false;
  }
  if (!BuildTextures(*volume)) {
    TheApp().ReleaseVolume(volume);
    return false;
  }
  TheApp().ReleaseVolume(slots_[slot]);
  slots_[slot] = volume;
  accepted_ = true;
  // The view is made for any slot, but only slot 0 decides the automatic materials and the tile. A
  // view that fails does not change the result: the volume stays in its slot.
  if (EnsureView() && slot == 0) {
    view_->RebuildAutoMaterials(*volume->textures);
    ApplyTiles();
  }
  InvalidateRect(hwnd_, nullptr, FALSE);
  return true;
}

// Loads the whole series that the panel's first image belongs to into slot 0, replacing what was
// there.
bool CPluginWnd::TakePanel(void* panel) {
  const std::string image = TakeHostText(QVGetImageID(QVGetView(panel, 0)));
  if (image.empty()) return false;
  return SetVolume(0, ImagesOfGroup(QVGetGroupOfImage(image.c_str())));
}

// Gathers the window's state as text. With imageIdForm 1 each volume is written as its image IDs;
// otherwise as its position among the open studies, or as image IDs when that position is not
// found.
std::string CPluginWnd::WriteState(int imageIdForm) {
  SWindowState state;
  state.preset = preset_;
  if (const CTile* tile = view_ ? view_->Tile(view_->ActiveTile()) : nullptr) {
    state.hasTile = true;
    state.tile = {static_cast<int>(tile->kind), static_cast<int>(tile->slab), tile->halfThickness, tile->precast};
    state.hasCamera = true;
    SCameraState& c = state.camera;
    const vexel::jVec3* from[3] = {&tile->centre, &tile->u, &tile->v};
    float* to[3] = {c.centre, c.u, c.v};
    for (int a = 0; a < 3; ++a) to[a][0] = from[a]->x, to[a][1] = from[a]->y, to[a][2] = from[a]->z;
    c.extent = tile->extent;
    c.windowScale = tile->windowScale;
    c.windowOffset = tile->windowOffset;
  }
  // The pairs are collected anew for this text and kept in the object, where kPluginMsgStateEx
  // reads them; that message therefore describes the latest state written.
  if (slots_[0]) ClearExstPairs(exst);
  for (int slot = 0; slot < kVolumeSlots; ++slot) {
    const CPluginVolumeData* v = slots_[slot];
    const char* first = v ? v->FirstImageId(0) : nullptr;
    if (!first) continue;
    SStateVolume line;
    line.slot = slot;
    const SGroupPair at = imageIdForm == 1 ? SGroupPair{-1, -1} : PositionOfGroup(first, QVGetGroupOfImage(first));
    if (at.first < 0) {
      line.byImages = true;
      line.imageIds = v->ImageIds();
    } else {
      line.study = at.first;
      line.group = at.second;
      AddExstPair(exst, at.first, at.second);
    }
    state.volumes.push_back(std::move(line));
  }
  if (view_)
    for (const auto& annotation : view_->annotations) state.annotations.push_back(WriteAnnotationText(annotation.get()));
  return WriteWindowState(state);
}

// Text that cannot be read leaves the window as it was. True when a volume was loaded or the text
// names a preset, even if none of its series was found.
bool CPluginWnd::ReadState(const char* text) {
  SWindowState state;
  if (!ReadWindowState(text, state)) return false;
  bool any = false;
  for (const SStateVolume& line : state.volumes) {
    std::vector<std::string> ids = line.imageIds;
    if (!line.byImages) {
      // The stored position is translated first, since the study may stand elsewhere in the list
      // now.
      const SGroupPair now = MappedExstPair(exst, line.study, line.group);
      ids = ImagesOfGroup(GroupAt(now.first, now.second));  // unknown: skipped
    }
    if (!ids.empty() && SetVolume(line.slot, ids)) any = true;
  }
  // Comes before the tile and camera below, because applying a preset replaces the tile and would
  // undo them.
  if (state.preset) ApplyPreset(state.preset);
  if (state.hasTile && view_ && view_->Tile(view_->ActiveTile())) {
    // Changing the kind can replace the tile, so the pointer is fetched only afterwards. The slab
    // values are then written directly over what the change chose.
    view_->SetTileKind(static_cast<ETileKind>(state.tile.kind));
    CTile* tile = view_->Tile(view_->ActiveTile());
    tile->slab = static_cast<ESlabMode>(state.tile.slab);
    tile->halfThickness = state.tile.halfThickness;
    tile->precast = state.tile.precast;
  }
  if (state.hasCamera && view_ && view_->Tile(view_->ActiveTile()) && FirstVolume()) {
    CTile* tile = view_->Tile(view_->ActiveTile());
    const SCameraState& c = state.camera;
    vexel::jVec3 u{c.u[0], c.u[1], c.u[2]}, v{c.v[0], c.v[1], c.v[2]};
    vexel::Normalize3(u);
    // Takes out the part of v along u, so the axes are at right angles again after rounding in the
    // text: u (1, 0, 0) and v (0.1, 1, 0) give v (0, 1, 0).
    v = v - vexel::Dot3(v, u) * u;  // the reader refused nearly parallel axes
    vexel::Normalize3(v);
    tile->SetRotation(u, v, vexel::Cross3(u, v));
    tile->centre = {c.centre[0], c.centre[1], c.centre[2]};
    tile->extent = c.extent;
    tile->windowScale = c.windowScale;
    tile->windowOffset = c.windowOffset;
    // The depth range depends on the viewing direction, so it is set after the rotation.
    tile->SetDepthRange(FirstVolume()->corners);
    tile->redraw = 2;
  }
  if (view_) {
    // The annotations read replace those present. Lines that do not parse are skipped, and so are
    // those beyond the limit.
    view_->annotations.clear();
    view_->selectedAnnotation = -1;
    for (const std::string& line : state.annotations)
      if (auto annotation = ParseAnnotationText(line); annotation && view_->annotations.size() < kMaxAnnotations)
        view_->annotations.push_back(std::move(annotation));
  }
  return any || state.preset != 0;
}

LRESULT CPluginWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CPluginWnd* self = reinterpret_cast<CPluginWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Done even without an object: a paint region that is never validated would make Windows
      // send WM_PAINT again and again.
      HDC dc = BeginPaint(hwnd, &ps);
      if (self) self->Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased; Paint covers the whole client area, and erasing first
      // would flicker.
      return 1;
    case WM_SIZE:
      if (self && self->view_) self->view_->Resize(LOWORD(lParam), HIWORD(lParam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case kMsgCloseSelf:
      QVDestroyPluginWindow(hwnd);
      return 0;
    case kPluginMsgHandOver:
      if (!self || !wParam) return 0;
      // A non-zero lParam only asks whether the panel's series could be taken, and nothing is
      // loaded; with zero it is loaded.
      if (lParam) {
        // Any series of more than one image may be offered.
        const std::string image = TakeHostText(QVGetImageID(QVGetView(reinterpret_cast<void*>(wParam), 0)));
        return !image.empty() && QVGetImageCount(QVGetGroupOfImage(image.c_str())) > 1 ? 1 : 0;
      }
      self->TakePanel(reinterpret_cast<void*>(wParam));
      return 0;
    case kPluginMsgState:
      if (self && lParam) *reinterpret_cast<char**>(lParam) = CopyForHost(self->WriteState(static_cast<int>(wParam)));
      return 0;
    case kPluginMsgStateEx:
      if (self && lParam) {
        const std::string text = WriteExstPairs(self->exst);
        *reinterpret_cast<char**>(lParam) = text.empty() ? nullptr : CopyForHost(text);
      }
      return 0;
    case kPluginMsgCommand: {
      auto* request = reinterpret_cast<SPluginCommandRequest*>(wParam);
      if (!request) return 0;
      const int command = request->command;
      // Returning 0 with the reply untouched marks any other command as not handled here.
      if (command != kCmdDelete && command != kCmdLinearMeasurement && command != kCmdModalityValue) return 0;
      // Code -1 asks for the state of the menu item and runs nothing.
      if (request->code == -1) {
        // A measuring tool's item shows whether it is the window's tool.
        const int tool = command == kCmdLinearMeasurement ? 1 : command == kCmdModalityValue ? 2 : -1;
        request->reply |= kPluginReplyEnabled | (self && self->tool_ == tool ? kPluginReplyChecked : 0);
      } else if (command == kCmdDelete) {
        // The reply is written before the window is destroyed, and self must not be used after
        // that call because the object goes with the window.
        request->reply |= kPluginReplyHandled;
        QVDestroyPluginWindow(hwnd);
      } else {
        request->reply |= kPluginReplyHandled;
        if (self) self->SetTool(command == kCmdLinearMeasurement ? 1 : 2);
      }
      return 1;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (self && self->view_) {
        // The macros keep the sign: with the mouse captured, a point left of or above the window
        // is negative.
        self->OnButton(msg, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      } else if (msg == WM_LBUTTONDOWN) {
        if (self) TheApp().SetActiveWindow(self);
        SetFocus(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (self) self->OnMouseMove(wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_MOUSEWHEEL:
      if (self) self->OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_KEYDOWN:
      if (self && self->OnKey(static_cast<unsigned>(wParam))) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_NCDESTROY:
      // The last message a window gets. The pointer is cleared before the delete so that nothing
      // can reach the object through the handle while it is destroyed.
      SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
      delete self;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qvdepth
