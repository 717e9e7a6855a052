#pragma once
// Picking an entry of a thumbnail pop-up menu as a user does: a click on the
// entry's window, then the loop drained twice (the pick runs after the
// pop-up's close).
#include <gtest/gtest.h>

#include "layout/ThumbnailMenu.h"
#include "platform/WindowObject.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"

namespace program_test {

// Clicks the menu's entry of that label (separators have no item).
inline void PickThumbnailMenuEntry(CProgram& program, CThumbnailMenu& menu, int label) {
    size_t itemIndex = 0;
    for (const SThumbMenuEntry& e : menu.Entries()) {
        if (e.stringId == label) break;
        itemIndex += e.stringId != 0;
    }
    ASSERT_LT(itemIndex, menu.Popup()->Items().size());
    auto* entry = dynamic_cast<CWindowObject*>(menu.Popup()->Items()[itemIndex]);
    ASSERT_NE(entry, nullptr);
    ClickWindow(entry->GetSafeHwnd());
    InputsDrain(program);
    InputsDrain(program);
}

}  // namespace program_test
