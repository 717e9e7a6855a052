#pragma once
// Windows: a tree of handles (parent, children, owner), registered classes,
// styles, rectangles, z-order, visibility, focus, activation, capture,
// mouse-leave tracking, invalidation and the paint cycle, destruction with
// its notifications, per-monitor DPI. A window belongs to the thread that
// created it; its procedure runs only on that thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"

using ATOM = WORD;

// Window positions are held to ±kMaxWindowPos, a range in which no sum
// overflows.
constexpr int kMaxWindowPos = 1 << 24;
using LONG_PTR = intptr_t;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HBRUSH hbrBackground = nullptr;  // used by DefWindowProc's WM_ERASEBKGND
    HCURSOR hCursor = nullptr;       // set by DefWindowProc's WM_SETCURSOR
    const char* lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    UINT_PTR id = 0;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    DWORD style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct TRACKMOUSEEVENT {
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* className);
BOOL GetClassInfo(const char* className, WNDCLASS* out);

// A non-child window's parent argument is its owner. Top-level windows are
// at most 64 pixels wider and taller than the virtual screen. Creation fails when
// WM_NCCREATE answers 0 or WM_CREATE answers -1.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT_PTR id, void* param);
// Only on the window's own thread. Owned windows go first; WM_DESTROY goes
// to the window and then down to its children, WM_NCDESTROY from the deepest
// child up to the window.
BOOL DestroyWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its ancestors
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns TRUE when it was disabled
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND parent, int id);
std::string GetWindowTextString(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int maxCount);
int GetClassName(HWND hwnd, char* buffer, int maxCount);

HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a popup
HWND SetParent(HWND hwnd, HWND newParent);
// Gives a top-level window another owner (null: none), as
// SetWindowLongPtr(GWLP_HWNDPARENT) does; returns the former owner, null
// when refused (a child window, or an owner chain that would loop).
HWND SetWindowOwner(HWND hwnd, HWND owner);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);  // null: the topmost top-level window
using WNDENUMPROC = std::function<BOOL(HWND)>;
BOOL EnumWindows(const WNDENUMPROC& proc);  // top-level windows, top first
BOOL EnumChildWindows(HWND parent, const WNDENUMPROC& proc);  // all descendants, depth first
BOOL EnumThreadWindows(DWORD threadId, const WNDENUMPROC& proc);
HWND FindWindow(const char* className, const char* title);

// Returns whether it was visible. Top-level windows also change state:
// minimised (off the screen, WM_SIZE SIZE_MINIMIZED), maximised (on the
// work area of their monitor, or where WM_GETMINMAXINFO says; SIZE_MAXIMIZED)
// and restored (back to their normal rectangle, or maximised again when they
// were maximised before being minimised).
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsIconic(HWND hwnd);  // minimised
BOOL IsZoomed(HWND hwnd);  // maximised
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Sets the normal rectangle and applies the show command.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);
// Visible, enabled windows only; the deepest one under the point.
HWND WindowFromPoint(POINT screen);
// The direct child of parent under a client point (parent itself when none).
HWND ChildWindowFromPoint(HWND parent, POINT client);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
UINT GetDpiForWindow(HWND hwnd);

// Painting. The update area of a window is a region; WM_PAINT is generated
// for a visible window while it is not empty and no posted message waits.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Copies the update region (client coordinates) into rgn; its kind, or ERROR.
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A device context on the client area, clipped to what is not covered by
// children (WS_CLIPCHILDREN) or siblings (WS_CLIPSIBLINGS). For a null
// window: a screen DC for measuring and GetDeviceCaps (drawing goes nowhere).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// The offscreen surface of a top-level window (null for children and
// message-only windows); the headless display composes them.
std::shared_ptr<CPixelSurface> GetWindowSurface(HWND hwnd);

// Used by the display's input injection.
namespace platform_detail {
// Tells the window layer where the mouse is: posts WM_MOUSELEAVE to a
// tracked window the pointer is no longer over.
void NoteMouseOver(HWND hwndUnderPointer);
// All visible top-level windows bottom first, for composing the screen.
std::vector<HWND> VisibleTopLevelsBottomFirst();
}  // namespace platform_detail
