#pragma once
// Input for the options sheet's tests, inside the sheet's modal run on the
// headless display: clicks on a window's middle, key presses, and steps
// that wait for the input injected before them.
#include <functional>

#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "tests/common/ModalSteps.h"

namespace sheet_test {

inline void ClickWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

inline void PressKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Runs a step inside the modal run once the input injected before it was
// taken (posted steps would otherwise overtake the input).
inline void AfterInput(CModalSteps& steps, std::function<void()> step) {
    steps.Then([&steps, step] {
        MSG pending;
        if (PeekMessage(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) ||
            PeekMessage(&pending, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
            AfterInput(steps, step);
            return;
        }
        step();
    });
}

}  // namespace sheet_test
