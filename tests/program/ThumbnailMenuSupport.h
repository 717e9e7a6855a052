#pragma once
// Opening a thumbnail's menu as a user does (a click on its modified icon),
// and picking an entry of a thumbnail pop-up menu: a click on the entry's
// window, then the loop drained twice (the pick runs after the pop-up's
// close).
#include <gtest/gtest.h>

#include "layout/ThumbnailMenu.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/WindowObject.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"

namespace program_test {

// Moves the pointer onto the middle of the thumbnail's modified icon and
// clicks there; the menu that opened (null unless exactly one is open).
inline CThumbnailMenu* ClickModifiedIcon(CProgram& program, CTHPanelStudy& strip, CPanelGroup& thumb) {
    const RECT icon = thumb.ModifiedIconRect();
    if (icon.IsEmpty()) return nullptr;
    const RECT item = strip.ClientRectOf(&thumb);
    POINT at{item.left + (icon.left + icon.right) / 2, item.top + (icon.top + icon.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &at);
    InjectMouseMove(at);
    InputsDrain(program);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
    const std::vector<CThumbnailMenu*> live = CThumbnailMenu::LiveMenus();
    return live.size() == 1 ? live.front() : nullptr;
}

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
