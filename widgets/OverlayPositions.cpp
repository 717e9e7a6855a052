/*
 * Fills a combo box from the table of position texts, so an entry's index is its place in that
 * table.
 */
#include "widgets/OverlayPositions.h"

#include <string>

#include "StringTable.h"
#include "platform/MessageQueue.h"
#include "settings/ModalityTable.h"

void FillOverlayPositionCombo(HWND combo) {
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (int id : kOverlayPositionTextIds) {
        const std::string text(LoadStringText(id));
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}
