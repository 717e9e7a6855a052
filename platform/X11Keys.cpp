/*
 * Maps X key symbols to virtual-key codes and, separately, to characters. The key lookup tries the
 * contiguous ranges first, then the modifiers, which also carry a left or right code, and last a
 * linear search of the table. Neither function keeps state or calls X, so the result depends on
 * the symbol alone.
 */
#include "platform/X11Keys.h"

#include "platform/Messages.h"

namespace {
// The few key symbols used here (X11/keysymdef.h), so the table builds
// without the X headers.
struct SPair {
    unsigned long sym;
    UINT vk;
};
// Several symbols may share a code: 0xff50 and 0xff95 both give VK_HOME. The search takes the
// first entry with the symbol, so a second entry for it would have no effect.
constexpr SPair kSpecial[] = {
    {0xff08, VK_BACK},    {0xff09, VK_TAB},      {0xfe20, VK_TAB} /* ISO_Left_Tab */,
    {0xff0d, VK_RETURN},  {0xff8d, VK_RETURN} /* KP_Enter */,
    {0xff13, VK_PAUSE},   {0xff14, VK_SCROLL},   {0xff1b, VK_ESCAPE},  {0xffff, VK_DELETE},
    {0xff50, VK_HOME},    {0xff51, VK_LEFT},     {0xff52, VK_UP},      {0xff53, VK_RIGHT},
    {0xff54, VK_DOWN},    {0xff55, VK_PRIOR},    {0xff56, VK_NEXT},    {0xff57, VK_END},
    {0xff61, VK_SNAPSHOT}, {0xff63, VK_INSERT},  {0xff67, VK_APPS} /* Menu */, {0xff7f, VK_NUMLOCK},
    {0xffe5, VK_CAPITAL}, {0x0020, VK_SPACE},
    // Keypad without Num Lock: the navigation keys.
    {0xff95, VK_HOME},    {0xff96, VK_LEFT},     {0xff97, VK_UP},      {0xff98, VK_RIGHT},
    {0xff99, VK_DOWN},    {0xff9a, VK_PRIOR},    {0xff9b, VK_NEXT},    {0xff9c, VK_END},
    {0xff9e, VK_INSERT},  {0xff9f, VK_DELETE},   {0xff9d, 0x0C} /* KP_Begin: VK_CLEAR */,
    {0xffaa, VK_MULTIPLY}, {0xffab, VK_ADD},     {0xffac, VK_SEPARATOR}, {0xffad, VK_SUBTRACT},
    {0xffae, VK_DECIMAL}, {0xffaf, VK_DIVIDE},
    // Punctuation by its US place.
    {0x003b, VK_OEM_1},   {0x003d, VK_OEM_PLUS}, {0x002c, VK_OEM_COMMA}, {0x002d, VK_OEM_MINUS},
    {0x002e, VK_OEM_PERIOD}, {0x002f, VK_OEM_2}, {0x0060, VK_OEM_3},   {0x005b, VK_OEM_4},
    {0x005c, VK_OEM_5},   {0x005d, VK_OEM_6},    {0x0027, VK_OEM_7},   {0x003c, VK_OEM_102},
    {0xffeb, VK_LWIN},    {0xffec, VK_RWIN},
};
}  // namespace

SX11Key VirtualKeyFromKeysym(unsigned long sym) {
    // Lower case folds to the capital's code: 'q' (0x71) gives 0x51, the same as 'Q'.
    if (sym >= 'a' && sym <= 'z') return {static_cast<UINT>(sym - 'a' + 'A'), 0};
    if (sym >= 'A' && sym <= 'Z') return {static_cast<UINT>(sym), 0};
    if (sym >= '0' && sym <= '9') return {static_cast<UINT>(sym), 0};
    if (sym >= 0xffb0 && sym <= 0xffb9) return {static_cast<UINT>(VK_NUMPAD0 + (sym - 0xffb0)), 0};
    // 0xffc9 lies 11 above 0xffbe, so it gives VK_F1 + 11, which is VK_F12.
    if (sym >= 0xffbe && sym <= 0xffd5) return {static_cast<UINT>(VK_F1 + (sym - 0xffbe)), 0};  // F1-F24
    // Only these keys fill sideVk; it stays 0 for the rest.
    switch (sym) {
        case 0xffe1: return {VK_SHIFT, VK_LSHIFT};
        case 0xffe2: return {VK_SHIFT, VK_RSHIFT};
        case 0xffe3: return {VK_CONTROL, VK_LCONTROL};
        case 0xffe4: return {VK_CONTROL, VK_RCONTROL};
        case 0xffe9: case 0xffe7: return {VK_MENU, VK_LMENU};  // Alt_L, Meta_L
        case 0xffea: case 0xffe8: case 0xfe03: return {VK_MENU, VK_RMENU};  // Alt_R, Meta_R, AltGr
        default: break;
    }
    for (const auto& p : kSpecial)
        if (p.sym == sym) return {p.vk, 0};
    return {};
}

char32_t CharFromKeysym(unsigned long sym) {
    // The gap from 0x7f to 0x9f holds control codes, which are not text.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<char32_t>(sym);
    // 0x010020ac gives U+20AC. The range ends at U+10FFFF, the last code point.
    if (sym >= 0x01000100 && sym <= 0x0110ffff) {
        char32_t c = static_cast<char32_t>(sym - 0x01000000);
        // Surrogates are not characters on their own, so they count as none.
        return c >= 0xd800 && c <= 0xdfff ? 0 : c;
    }
    if (sym >= 0xffb0 && sym <= 0xffb9) return static_cast<char32_t>('0' + (sym - 0xffb0));
    return 0;
}
