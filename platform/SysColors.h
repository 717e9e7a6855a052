#pragma once
// The system colours: one process-wide table with the usual COLOR_* indexes
// and their usual defaults. A change (the desktop's theme, or a test) is
// posted to every top-level window as WM_SYSCOLORCHANGE, as the desktop does.

#include "platform/Types.h"

constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
              COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30;
constexpr int kSysColorCount = 31;

// The colour of an index; 0 (black) for an index outside the table.
COLORREF GetSysColor(int index);
// Sets `count` entries; indexes outside the table are skipped. When any
// entry changed, every top-level window gets WM_SYSCOLORCHANGE. False when
// nothing was valid.
BOOL SetSysColors(int count, const int* indexes, const COLORREF* values);
// Back to the defaults (no message); for tests.
void ResetSysColors();
