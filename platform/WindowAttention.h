#pragma once
// A top-level window's caption asking for the user's attention: the
// window-flash calls of the window layer. On X11 the window's urgency hint
// (and, with an EWMH window manager, its demands-attention state) carries it.
#include "platform/Types.h"

// `invert` turns the state over, FALSE ends it; answers whether the caption
// was asking before. Children and message-only windows have no caption.
BOOL FlashWindow(HWND hwnd, BOOL invert);
BOOL IsWindowFlashed(HWND hwnd);
