#pragma once
// X key symbols to the layer's virtual-key codes. Pure tables, so they are
// built and tested with or without X11 in the build.

#include <cstdint>

#include "platform/Types.h"

struct SX11Key {
    UINT vk = 0;      // 0: a key the layer has no code for
    UINT sideVk = 0;  // the left or right variant of Shift, Ctrl and Alt
};
// keysym: the key's symbol without modifiers (group 1, level 1), except on
// the keypad, where the caller passes the Num Lock level.
SX11Key VirtualKeyFromKeysym(unsigned long keysym);
// The character a key symbol stands for (0: none), for servers without an
// input method: Latin-1 symbols are their code, Unicode symbols
// (0x01000000 + code) theirs.
char32_t CharFromKeysym(unsigned long keysym);
