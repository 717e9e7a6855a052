#pragma once
// For a view of another toolkit shown inside one of the viewer's windows.

#include "platform/Types.h"

// The display server's window (an X window id) of the top-level window
// that holds `hwnd`, and where `hwnd`'s client area lies in it; 0 when
// there is none (headless, or not a window).
unsigned long NativeWindowOf(HWND hwnd, RECT* clientInNative = nullptr);
