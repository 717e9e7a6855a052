#pragma once
// A window of the kit run modally over its owner in its own loop (the
// choosers): the application's bracket (the owner covered), the window
// raised above the owner's overlay and made foreground, the focus given to
// `focus`, the keys seen by `keys` whichever part has the focus, the loop run
// while `running` says so; afterwards the bracket ends, the window hides and
// the window active before is active again.
#include <functional>

#include "platform/Types.h"

void RunKitWindowLoop(HWND window, HWND owner, HWND focus, std::function<void(UINT vk, LPARAM flags)> keys,
                      const std::function<bool()>& running);
