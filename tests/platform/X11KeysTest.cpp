/*
 * Holds two keysym translations to fixed tables: VirtualKeyFromKeysym, which gives a key code and
 * a left or right code, and CharFromKeysym, which gives a character or 0. Both take nothing but
 * the number, so the tests open no display and create no window.
 */
#include <gtest/gtest.h>

#include "platform/Messages.h"
#include "platform/X11Keys.h"

namespace {

TEST(X11KeysTest, KeySymbolsMapToTheLayersVirtualKeys) {
    struct SCase {
        unsigned long sym;
        UINT vk, side;
    };
    // Upper and lower case share one key code, as do the main Return (0xff0d) and the keypad's
    // (0xff8d). The side is nonzero just for Shift, Control and Alt; 0 means the key has none.
    const SCase cases[] = {
        {'a', 'A', 0},          {'Z', 'Z', 0},          {'0', '0', 0},            {0xff0d, VK_RETURN, 0},
        {0xff8d, VK_RETURN, 0}, {0xff1b, VK_ESCAPE, 0}, {0xff09, VK_TAB, 0},      {0xfe20, VK_TAB, 0},
        {0xff08, VK_BACK, 0},   {0xffff, VK_DELETE, 0}, {0xff51, VK_LEFT, 0},     {0xff56, VK_NEXT, 0},
        {0xffbe, VK_F1, 0},     {0xffc2, VK_F5, 0},     {0xffd5, VK_F24, 0},      {0xffb7, VK_NUMPAD0 + 7, 0},
        {0xff95, VK_HOME, 0},   {0xffab, VK_ADD, 0},    {0xffe1, VK_SHIFT, VK_LSHIFT},
        {0xffe2, VK_SHIFT, VK_RSHIFT}, {0xffe3, VK_CONTROL, VK_LCONTROL}, {0xffe4, VK_CONTROL, VK_RCONTROL},
        {0xffe9, VK_MENU, VK_LMENU}, {0xfe03, VK_MENU, VK_RMENU}, {0xffe5, VK_CAPITAL, 0}, {0xff7f, VK_NUMLOCK, 0},
        {';', VK_OEM_1, 0},     {'/', VK_OEM_2, 0},     {'[', VK_OEM_4, 0},       {'\'', VK_OEM_7, 0},
        {' ', VK_SPACE, 0},     {0x6d1, 0, 0} /* Cyrillic_ya: no key code, text only */,
        {0x10003b1, 0, 0},      {0, 0, 0},
    };
    for (const auto& c : cases) {
        SX11Key k = VirtualKeyFromKeysym(c.sym);
        EXPECT_EQ(k.vk, c.vk) << std::hex << c.sym;
        EXPECT_EQ(k.sideVk, c.side) << std::hex << c.sym;
    }
}

TEST(X11KeysTest, KeySymbolsWithoutInputMethodGiveTheirCharacters) {
    EXPECT_EQ(CharFromKeysym('a'), U'a');
    EXPECT_EQ(CharFromKeysym(0xe9), U'é');
    // Above Latin-1 a keysym is 0x1000000 plus the code point: 0x10003b1 leaves 0x3b1, the alpha.
    EXPECT_EQ(CharFromKeysym(0x10003b1), U'α');
    EXPECT_EQ(CharFromKeysym(0x100d800), 0u);  // a surrogate is no character
    EXPECT_EQ(CharFromKeysym(0xffb3), U'3');
    EXPECT_EQ(CharFromKeysym(0xff0d), 0u);     // Return: the layer's own translation
    EXPECT_EQ(CharFromKeysym(0x1f), 0u);
}

}  // namespace
