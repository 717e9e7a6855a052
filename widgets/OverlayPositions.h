#pragma once
// The twelve overlay text positions as a combo box offers them; the index of
// an entry is the position number of the overlay text settings.

#include "platform/Messages.h"

inline constexpr UINT CB_ADDSTRING = 0x0143, CB_RESETCONTENT = 0x014B;

// Empties the combo box, then adds the twelve position texts in order (the
// text pointer of each CB_ADDSTRING is valid during the call).
void FillOverlayPositionCombo(HWND combo);
