// Menu handles: a popup with items, a separator and a submenu reads back by
// position; texts copy into short buffers; a popup cannot become a submenu
// of itself or of its own submenus; destroyed and made-up handles answer
// every call with its failure value; destroying a menu takes its submenus.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/MenuHandles.h"

namespace {

// The failure value of GetMenuItemID and GetMenuState. GetMenuItemID also gives it for an item
// that opens a submenu, since such an item has no command id.
constexpr UINT kNone = static_cast<UINT>(-1);

// With MF_POPUP, AppendMenu takes the submenu's handle in the parameter that otherwise holds the
// command id, hence the cast to an integer.
UINT_PTR Sub(HMENU menu) { return reinterpret_cast<UINT_PTR>(menu); }

TEST(MenuHandles, APopupReadsBackItsItemsByPosition) {
    HMENU popup = CreatePopupMenu();
    HMENU more = CreatePopupMenu();
    ASSERT_TRUE(IsMenu(popup));
    ASSERT_NE(popup, more);
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    EXPECT_TRUE(AppendMenu(popup, MF_STRING, 31, "&First\tCtrl+F"));
    // A separator drops the id and text it is given: the table below expects id 0 and an empty
    // text, not 99 and "ignored".
    EXPECT_TRUE(AppendMenu(popup, MF_SEPARATOR, 99, "ignored"));
    EXPECT_TRUE(AppendMenu(more, MF_STRING, 32, "Second"));
    EXPECT_TRUE(AppendMenu(popup, MF_POPUP, Sub(more), "More"));
    ASSERT_EQ(GetMenuItemCount(popup), 3);

    // One expected item. A null text stands for a position without an item, where MenuItemText
    // must return false and leave the caller's string as it was.
    struct SRow {
        int position;
        UINT id, state;
        HMENU submenu;
        const char* text;
    };
    // Positions 3 and -1 lie just outside the valid 0 to 2. GetMenuState takes an unsigned
    // position, so -1 reaches it as the largest UINT.
    const SRow rows[] = {
        {0, 31, 0, nullptr, "&First\tCtrl+F"},
        {1, 0, MF_SEPARATOR, nullptr, ""},
        {2, kNone, MF_POPUP, more, "More"},
        {3, kNone, kNone, nullptr, nullptr},
        {-1, kNone, kNone, nullptr, nullptr},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_EQ(GetMenuItemID(popup, row.position), row.id);
        EXPECT_EQ(GetMenuState(popup, static_cast<UINT>(row.position), MF_BYPOSITION), row.state);
        EXPECT_EQ(GetSubMenu(popup, row.position), row.submenu);
        std::string text = "unchanged";
        EXPECT_EQ(MenuItemText(popup, row.position, text), row.text != nullptr);
        EXPECT_EQ(text, row.text ? row.text : "unchanged");
    }
    // By command id the submenus are searched too.
    EXPECT_EQ(GetMenuState(popup, 32, MF_BYCOMMAND), 0u);
    EXPECT_EQ(GetMenuState(popup, 77, MF_BYCOMMAND), kNone);
    char text[16];
    // The returned length leaves out the terminator: "Second" counts 6.
    EXPECT_EQ(GetMenuString(popup, 32, text, sizeof text, MF_BYCOMMAND), 6);
    EXPECT_STREQ(text, "Second");
    EXPECT_TRUE(DestroyMenu(popup));
}

TEST(MenuHandles, TextsAreCutToTheBufferAndEnded) {
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 1, "Volume rendering");
    struct SCase {
        int size;
        int copied;
        const char* text;
    };
    // The size includes the terminator, so 7 bytes hold the 6 letters of "Volume", and 1 byte has
    // room for the terminator only.
    for (const SCase& c : {SCase{64, 16, "Volume rendering"}, SCase{7, 6, "Volume"}, SCase{1, 0, ""}}) {
        char buffer[72];
        // The filler makes a write past the given size visible. The array is larger than the
        // largest size tried, so buffer[c.size] is still inside it at 64.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(GetMenuString(popup, 0, buffer, c.size, MF_BYPOSITION), c.copied) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    }
    EXPECT_EQ(GetMenuString(popup, 0, nullptr, 0, MF_BYPOSITION), 16) << "the length without a buffer";
    char buffer[4] = "abc";
    // A position without an item still ends the buffer, so the old "abc" cannot be mistaken for a
    // result.
    EXPECT_EQ(GetMenuString(popup, 5, buffer, sizeof buffer, MF_BYPOSITION), 0);
    EXPECT_STREQ(buffer, "");
    DestroyMenu(popup);
}

// Builds top > middle > bottom and tries to close the chain at each distance: top into itself, top
// into bottom, middle into bottom. A cycle would give a walk through the submenus, such as the
// search by command id, no end.
TEST(MenuHandles, APopupNeverHoldsItself) {
    HMENU top = CreatePopupMenu();
    HMENU middle = CreatePopupMenu();
    HMENU bottom = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(top, MF_POPUP, Sub(middle), "Middle"));
    ASSERT_TRUE(AppendMenu(middle, MF_POPUP, Sub(bottom), "Bottom"));
    EXPECT_FALSE(AppendMenu(top, MF_POPUP, Sub(top), "Itself"));
    EXPECT_FALSE(AppendMenu(bottom, MF_POPUP, Sub(top), "Top again"));
    EXPECT_FALSE(AppendMenu(bottom, MF_POPUP, Sub(middle), "Middle again"));
    EXPECT_EQ(GetMenuItemCount(top), 1);
    EXPECT_EQ(GetMenuItemCount(bottom), 0);
    // The same submenu twice in one popup is no cycle.
    EXPECT_TRUE(AppendMenu(top, MF_POPUP, Sub(bottom), "Bottom too"));
    // By now bottom hangs below both middle and top, so destroying top meets it twice and must
    // still succeed.
    EXPECT_TRUE(DestroyMenu(top));
    EXPECT_FALSE(IsMenu(top));
    EXPECT_FALSE(IsMenu(middle)) << "its submenus go with it";
    EXPECT_FALSE(IsMenu(bottom));
}

TEST(MenuHandles, GoneAndMadeUpHandlesFindNothing) {
    HMENU gone = CreatePopupMenu();
    AppendMenu(gone, MF_STRING, 5, "Gone");
    ASSERT_TRUE(DestroyMenu(gone));
    HMENU live = CreatePopupMenu();
    int local = 0;
    // Null, a destroyed menu, the address of something that is no menu, and a live handle's value
    // plus one. The last shows that a near miss is not rounded to the real menu.
    const HMENU bad[] = {nullptr, gone, reinterpret_cast<HMENU>(&local), reinterpret_cast<HMENU>(Sub(live) + 1)};
    for (HMENU menu : bad) {
        SCOPED_TRACE(Sub(menu));
        EXPECT_FALSE(IsMenu(menu));
        EXPECT_FALSE(AppendMenu(menu, MF_STRING, 1, "x"));
        EXPECT_EQ(GetMenuItemCount(menu), -1);
        EXPECT_EQ(GetMenuItemID(menu, 0), kNone);
        EXPECT_EQ(GetSubMenu(menu, 0), nullptr);
        EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION), kNone);
        char text[8] = "abc";
        EXPECT_EQ(GetMenuString(menu, 0, text, sizeof text, MF_BYPOSITION), 0);
        std::string kept = "kept";
        EXPECT_FALSE(MenuItemText(menu, 0, kept));
        EXPECT_EQ(kept, "kept");
        EXPECT_FALSE(DestroyMenu(menu));
        // Nor can it become a submenu.
        EXPECT_FALSE(AppendMenu(live, MF_POPUP, Sub(menu), "bad"));
    }
    // Four refused appends, one for each bad handle, left the live menu unchanged.
    EXPECT_EQ(GetMenuItemCount(live), 0);
    // A new popup never takes the value of a destroyed one.
    HMENU fresh = CreatePopupMenu();
    // If values were reused, a stale handle would suddenly name somebody else's menu.
    EXPECT_NE(fresh, gone);
    EXPECT_EQ(GetMenuItemCount(gone), -1);
    DestroyMenu(fresh);
    DestroyMenu(live);
}

// Destroying a submenu does not touch the parent's item. The handle read back from it is dead, and
// the parent can still be destroyed afterwards.
TEST(MenuHandles, ASubmenuDestroyedFirstLeavesItsItemPointingAtNothing) {
    HMENU popup = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(popup, MF_POPUP, Sub(sub), "Sub");
    ASSERT_TRUE(DestroyMenu(sub));
    EXPECT_EQ(GetSubMenu(popup, 0), sub) << "the item still names it";
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(popup, 0)), -1) << "but it is gone";
    EXPECT_TRUE(DestroyMenu(popup));
}

TEST(MenuHandles, MenusBuiltOnSeveralThreadsStayApart) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes only its own slot without a lock; the slots
    // are read after the joins.
    std::vector<HMENU> made(4);
    for (size_t t = 0; t < made.size(); ++t)
        threads.emplace_back([&made, t] {
            HMENU menu = CreatePopupMenu();
            // The thread number is part of the id: thread 3 ends with 3199. An item that strayed
            // into another thread's menu would change its count.
            for (UINT i = 0; i < 200; ++i) AppendMenu(menu, MF_STRING, t * 1000 + i, "item");
            made[t] = menu;
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < made.size(); ++t) {
        ASSERT_EQ(GetMenuItemCount(made[t]), 200);
        EXPECT_EQ(GetMenuItemID(made[t], 199), t * 1000 + 199);
        DestroyMenu(made[t]);
    }
}

}  // namespace
