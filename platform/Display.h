#pragma once
// The display. Headless, every top-level window is an offscreen surface and
// the monitors are virtual: they come from a setting (default: one
// 1920x1080 monitor at scale 1), so multi-monitor layouts can be tested. On
// an X11 server (DISPLAY set and answering; QV_DISPLAY=headless|x11 decides
// instead) the same surfaces are shown in X windows, the monitors come from
// the server unless virtual ones are declared, and the user's input arrives
// through the same injection functions below. Mouse and
// keyboard input is injected here and reaches windows as queued messages,
// routed as the desktop would: the mouse to the capture window or the
// window under the pointer, keys to the focus window.

#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Messages.h"

// Replaces the monitor list; an empty list restores the default (the
// server's monitors on X11). Windows get WM_DISPLAYCHANGE when it changes. The first
// monitor marked primary (else the first) is the primary one. Returns false
// and changes nothing when a monitor has an empty rectangle, a work area
// outside it or a scale outside 0.5-4.
bool SetVirtualMonitors(const std::vector<SMonitorInfo>& monitors);
// The setting's text form: monitors separated by ';', each
// "WIDTHxHEIGHT+X+Y" with optional "@SCALE", optional "/work=L,T,R,B", optional
// "/raw=DPI" (the physical DPI) and a trailing '*' for the primary one, e.g.
// "1920x1080+0+0*;2560x1440+1920+0@1.5/raw=109".
// The environment variable QV_VIRTUAL_MONITORS is read on first use.
bool SetVirtualMonitorsFromText(const std::string& text);
std::vector<SMonitorInfo> GetMonitors();

HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, SMonitorInfo* info);
UINT GetDpiForMonitor(HMONITOR monitor);  // effective: 96 × scale
// The physical DPI (the effective one when the monitor does not say); 0 for
// an unknown monitor.
UINT GetRawDpiForMonitor(HMONITOR monitor);
int GetSystemMetrics(int index);

BOOL GetCursorPos(POINT* pt);
// Moves the pointer as the user would (a WM_MOUSEMOVE follows).
BOOL SetCursorPos(int x, int y);
// 0x8000 while down; bit 0 the toggle state (Caps Lock and the like).
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);

// Cursors. The standard shapes are known by their numbers; the display
// only remembers which one is set, so tests can check it.
constexpr uintptr_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_UPARROW = 32516,
                    IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644, IDC_SIZENS = 32645,
                    IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649, IDC_APPSTARTING = 32650;
// instance must be null: only the standard shapes exist here.
HCURSOR LoadCursor(void* instance, uintptr_t id);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous one
HCURSOR GetCursor();
// The pointer's display count, as on Windows: each hide lowers it, each show
// raises it; below 0 the pointer is hidden. Returns the new count.
int ShowCursor(BOOL show);
bool IsCursorHidden();

// "x11" or "headless".
const char* DisplayBackendName();

// Input injection, in screen coordinates.
void InjectMouseMove(POINT screen);
// button: VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1 or VK_XBUTTON2.
void InjectMouseButton(UINT button, bool down);
void InjectMouseWheel(int delta);
// The horizontal wheel (WM_MOUSEHWHEEL); positive to the right.
void InjectMouseHWheel(int delta);
void InjectKey(UINT vk, bool down);
// Releases all keys and buttons and puts the pointer at (0, 0) without
// messages; the calling thread forgets the key state of its last message.
void ResetInput();

// The virtual screen as the user would see it: the visible top-level
// windows composed bottom to top, layered ones with their alpha.
std::shared_ptr<CPixelSurface> CaptureScreen();
