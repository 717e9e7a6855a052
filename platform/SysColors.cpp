/*
 * Holds the process's colour table behind one mutex, built from the defaults on first use. Readers
 * and writers reach it through Table() and take the lock for each call. SetSysColors also tells
 * the top-level windows of a change, while ResetSysColors restores the table silently.
 */
#include "platform/SysColors.h"

#include <array>
#include <mutex>

#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace {

// The usual desktop defaults.
constexpr std::array<COLORREF, kSysColorCount> kDefaults = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
    RGB(240, 240, 240)};

struct STable {
    std::mutex m;
    std::array<COLORREF, kSysColorCount> colours = kDefaults;
};

STable& Table() {
    static STable table;
    return table;
}

}  // namespace

COLORREF GetSysColor(int index) {
    if (index < 0 || index >= kSysColorCount) return 0;
    std::lock_guard lock(Table().m);
    return Table().colours[static_cast<size_t>(index)];
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* values) {
    if (count <= 0 || !indexes || !values) return FALSE;
    bool valid = false, changed = false;
    {
        std::lock_guard lock(Table().m);
        for (int i = 0; i < count; ++i) {
            if (indexes[i] < 0 || indexes[i] >= kSysColorCount) continue;
            valid = true;
            COLORREF& slot = Table().colours[static_cast<size_t>(indexes[i])];
            // Compared before the slot is overwritten, entry by entry. With index 5 listed twice,
            // first with a new colour and then with the old one, the call counts as a change
            // although the table ends as it began.
            changed = changed || slot != values[i];
            slot = values[i];
        }
    }
    // The lock's block has closed by now, so neither the window list nor a message queue is
    // touched with the colour mutex held.
    if (changed)
        EnumWindows([](HWND h) {
            PostMessage(h, WM_SYSCOLORCHANGE, 0, 0);
            return TRUE;
        });
    return valid ? TRUE : FALSE;
}

void ResetSysColors() {
    std::lock_guard lock(Table().m);
    Table().colours = kDefaults;
}
