#pragma once
// A panel carried to another cell as the user copies it: Ctrl held at the
// press in the view's top strip, the pointer moved half way and then over
// the middle of the target window, the button released there.
#include <gtest/gtest.h>

#include "layout/CellPanelDrag.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/TileView.h"

namespace program_test {

// True when the press started a copy drag (a failure is noted otherwise);
// the release ends it over `over`.
inline bool CtrlCopyDragPanel(CTileView& view, HWND over) {
    RECT strip{}, target{};
    GetWindowRect(view.GetSafeHwnd(), &strip);
    GetWindowRect(over, &target);
    InjectMouseMove(POINT{(strip.left + strip.right) / 2, strip.top + 3});
    DrainQueue();
    InjectKey(VK_CONTROL, true);
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    InjectKey(VK_CONTROL, false);
    CCellPanelDrag* drag = CCellPanelDrag::Current();
    const bool copying = drag != nullptr && drag->IsCopy();
    EXPECT_TRUE(copying) << "the press started a copy of the panel";
    if (drag == nullptr) return false;
    const POINT drop{(target.left + target.right) / 2, (target.top + target.bottom) / 2};
    InjectMouseMove(POINT{(strip.left + drop.x) / 2, (strip.top + drop.y) / 2});
    DrainQueue();
    InjectMouseMove(drop);
    DrainQueue();
    EXPECT_EQ(CCellPanelDrag::Current(), drag) << "the drag still holds the panel over the target";
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    EXPECT_EQ(CCellPanelDrag::Current(), nullptr) << "the release ended the drag";
    return copying;
}

}  // namespace program_test
