/*
 * Keeps one shared count for nested wait cursors: the first saves the previous cursor, and the
 * last restores it, or the arrow if there was none.
 */
#include "app/frames/FrameHooks.h"

#include "platform/Display.h"

namespace {
int g_waitCount = 0;
HCURSOR g_cursorBefore = nullptr;
}  // namespace

CAppWaitCursor::CAppWaitCursor() {
    if (g_waitCount++ == 0) g_cursorBefore = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    else SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

CAppWaitCursor::~CAppWaitCursor() {
    if (--g_waitCount == 0) SetCursor(g_cursorBefore ? g_cursorBefore : LoadCursor(nullptr, IDC_ARROW));
}

int CAppWaitCursor::Count() { return g_waitCount; }
