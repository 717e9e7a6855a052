/*
 * Blocks the caller for one modal run: the set-up is made step by step, the loop runs until
 * `running` ends it, and the same thread then takes the set-up down.
 */
#include "widgets/KitWindowLoop.h"

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "widgets/WidgetServices.h"

void RunKitWindowLoop(HWND window, HWND owner, HWND focus, std::function<void(UINT vk, LPARAM flags)> keys,
                      const std::function<bool()>& running) {
    const HWND formerActive = GetActiveWindow();
    WidgetServices().BeginModalWindow(window, owner, 0);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    if (focus) ::SetFocus(focus);
    const UINT_PTR hook = SetThreadKeyHook(std::move(keys));
    RunModalLoop(running);
    UnhookThreadKey(hook);
    WidgetServices().EndModalWindow(window);
    ShowWindow(window, SW_HIDE);
    // The former window may have been destroyed during the loop, so its handle is tested first.
    if (formerActive && formerActive != window && ::IsWindow(formerActive)) SetActiveWindow(formerActive);
}
