/*
 * Changes system colours through SetSysColors and checks both the stored values and the
 * WM_SYSCOLORCHANGE messages logged by a top-level window and its child.
 */
#include "platform/SysColors.h"

#include <gtest/gtest.h>

#include "TestWindows.h"

namespace {

using qvtest::CHandler;

// A colour change reaches every top-level window once, as the desktop's does.
TEST(SysColors, ChangesAreStoredAndAnnouncedToTopLevelWindows) {
    // The colours outlive a test, so they are put back to their defaults before and after.
    ResetSysColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_APPWORKSPACE), RGB(171, 171, 171));
    // Indexes just outside either end of the table read as 0.
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(kSysColorCount), 0u);

    CHandler top;
    top.only = {WM_SYSCOLORCHANGE};
    HWND window = qvtest::MakeWindow(&top);
    CHandler child;
    child.only = {WM_SYSCOLORCHANGE};
    qvtest::MakeWindow(&child, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, window);

    // The index 99 in the middle neither fails the call nor shifts the pairing: the third value
    // still goes to the third index.
    const int indexes[] = {COLOR_BTNFACE, 99, COLOR_APPWORKSPACE};
    const COLORREF values[] = {RGB(10, 20, 30), RGB(1, 1, 1), RGB(40, 50, 60)};
    EXPECT_TRUE(SetSysColors(3, indexes, values));
    qvtest::Drain();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(10, 20, 30));
    EXPECT_EQ(GetSysColor(COLOR_APPWORKSPACE), RGB(40, 50, 60));
    // Two colours changed in one call give one message, not two.
    EXPECT_EQ(top.Of(WM_SYSCOLORCHANGE).size(), 1u);
    EXPECT_TRUE(child.Of(WM_SYSCOLORCHANGE).empty());

    // The same colours again: nothing to announce. Nothing valid: false.
    EXPECT_TRUE(SetSysColors(3, indexes, values));
    const int invalid[] = {-4};
    EXPECT_FALSE(SetSysColors(1, invalid, values));
    EXPECT_FALSE(SetSysColors(0, indexes, values));
    qvtest::Drain();
    EXPECT_EQ(top.Of(WM_SYSCOLORCHANGE).size(), 1u);
    qvtest::DestroyTestWindows({window});
    ResetSysColors();
}

}  // namespace
