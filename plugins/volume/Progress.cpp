/*
 * Shows a percentage bar in a small topmost window and keeps the owner's top-level window disabled
 * from construction to destruction. RegisterClass has to run before the first object is built; if
 * creation fails, the object carries on without a window and still tracks its position. SetPos
 * repaints at once through Proc, which finds its object in the window's user data. A close request
 * only sets a flag, which the caller reads through Cancelled.
 */
#include "plugins/volume/Progress.h"

#include <algorithm>

#include "platform/SysColors.h"

namespace qvdepth {

namespace {
// Dialog 5000 at 96 dots an inch: a bar of 215 x 14 units under the title,
// "Cancel" below it; scaled to the owner's monitor.
constexpr int kWidth = 229 * 3 / 2, kHeight = 52 * 3 / 2;

// Multiplies before dividing, so the fraction is dropped only at the end: 21 pixels at 120 dpi
// give 2520 / 96 = 26.
int Scaled(int pixels, UINT dpi) { return static_cast<int>(pixels * static_cast<long>(dpi) / 96); }
}  // namespace

void CProgress::RegisterClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClassName;
  ::RegisterClass(&wc);
}

void CProgress::UnregisterClass() { ::UnregisterClass(kClassName); }

CProgress::CProgress(const char* message, POINT centre, HWND parent) {
  owner_ = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  const UINT ownerDpi = owner_ ? GetDpiForWindow(owner_) : 0;
  dpi_ = ownerDpi ? ownerDpi : 96;
  const int width = Scaled(kWidth, dpi_), height = Scaled(kHeight, dpi_);
  int x = 100, y = 100;
  if (centre.x || centre.y) {
    x = centre.x - width / 2;
    y = centre.y - height / 2;
  } else if (owner_) {
    RECT r{};
    GetWindowRect(owner_, &r);
    x = (r.left + r.right - width) / 2;
    y = (r.top + r.bottom - height) / 2;
  }
  hwnd_ = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName,
                         message ? message : "Progress of processing", WS_POPUP | WS_CAPTION, x, y, width,
                         height, owner_, 0, nullptr);
  // Messages sent during CreateWindowEx reach Proc before this pointer is stored, so Proc has to
  // cope with a null object.
  if (hwnd_) SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetPos(0);
  if (owner_) EnableWindow(owner_, FALSE);
  if (hwnd_) {
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd_);
  }
}

CProgress::~CProgress() {
  // The owner is enabled before the window goes; in the other order Windows would find the owner
  // still disabled and could activate another program's window instead.
  if (owner_) EnableWindow(owner_, TRUE);
  if (hwnd_) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void CProgress::SetPos(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == pos_) return;
  pos_ = percent;
  if (hwnd_) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Paints now instead of waiting for the message loop, so the bar moves even while the calling
    // thread is busy.
    UpdateWindow(hwnd_);
  }
}

LRESULT CProgress::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CProgress*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &client, face);
    DeleteObject(face);
    // The bar: 7 units in, 215 x 14 units.
    const UINT dpi = self ? self->dpi_ : 96;
    const int margin = Scaled(10, dpi);
    RECT bar{margin, margin, client.right - margin, margin + Scaled(21, dpi)};
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc, &bar, frame);
    DeleteObject(frame);
    if (self && self->pos_ > 0) {
      RECT done{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
      done.right = done.left + (done.right - done.left) * self->pos_ / 100;
      HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(dc, &done, fill);
      DeleteObject(fill);
    }
    // "Cancel", greyed: the build cannot stop half way.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    const int half = Scaled(40, dpi), top = Scaled(40, dpi);
    RECT button{client.right / 2 - half, top, client.right / 2 + half, top + Scaled(22, dpi)};
    DrawText(dc, "Cancel", -1, &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_CLOSE) {
    // Returning 0 keeps the window; DefWindowProc would destroy it while the object still holds
    // its handle.
    if (self) self->cancelled_ = true;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace qvdepth
