/*
 * Checks that filling a combo box clears it once and then adds the twelve position names in a
 * fixed order, through a window procedure that records the messages it is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Window.h"
#include "widgets/OverlayPositions.h"

namespace {
std::vector<std::string> g_entries;
int g_resets = 0;

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == CB_RESETCONTENT) {
        ++g_resets;
        g_entries.clear();
        return 0;
    }
    if (msg == CB_ADDSTRING) {
        g_entries.emplace_back(reinterpret_cast<const char*>(lParam));
        // The index of the new string, counted from zero, is what a real combo box answers to
        // CB_ADDSTRING.
        return static_cast<LRESULT>(g_entries.size() - 1);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
}  // namespace

TEST(OverlayPositions, ComboGetsTheTwelvePositionsInOrder) {
    WNDCLASS wc;
    wc.lpfnWndProc = ComboProc;
    wc.lpszClassName = "QvTestCombo";
    RegisterClass(&wc);
    HWND combo = CreateWindowEx(0, "QvTestCombo", "", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    // Without a reset "stale" would stay in front of the names, and a reset after the adds would
    // leave the list empty.
    g_entries = {"stale"};
    FillOverlayPositionCombo(combo);
    EXPECT_EQ(g_resets, 1);
    EXPECT_EQ(g_entries, (std::vector<std::string>{"Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right",
                                                   "Thumbnail study header", "Thumbnail tooltip",
                                                   "Thumbnail scroll tooltip", "Thumbnail series header",
                                                   "Thumbnail series footer", "Thumbnail top", "Thumbnail bottom",
                                                   "Print header"}));
    DestroyWindow(combo);
}
