#pragma once
// Where the input method shows what it composes. Text typed through an
// input method (Japanese, Chinese, Korean) is committed as WM_CHAR code
// points like any other typing; while the user composes, the input
// method's own window (the text so far and its candidates) should sit at
// the caret of the focused edit field rather than at a corner of the
// screen, so the field tells the layer where its caret is.

#include "platform/Types.h"

// The caret's foot in the window's client coordinates. On X11 the input
// context of the window's top-level window gets it as its spot; headless
// it is only remembered. False for a window that does not exist.
BOOL SetInputMethodSpot(HWND hwnd, POINT client);
// The spot last set inside the top-level window `top`, in its client
// coordinates; false when none was set.
bool GetInputMethodSpot(HWND top, POINT* out);
// Drops a composition in progress (the field lost the focus).
void ResetInputMethod(HWND hwnd);
