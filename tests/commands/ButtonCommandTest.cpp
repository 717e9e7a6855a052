/*
 * Drives a toolbar button with injected mouse input and counts the runs of the command bound to
 * it. A click changes the button's value, which posts a message; the message window passes it to
 * HandleSystemValueMessage(), and the command runs from there. The test therefore drains the queue
 * between an action and the check of its effect. The icon manager and the value window are set up
 * before the button and released at the end.
 */
#include <gtest/gtest.h>

#include "commands/SystemItem.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"

using namespace Corvane;
using namespace qvtest;

namespace {

// Value messages must reach HandleSystemValueMessage(); if they went to DefWindowProc, clicks
// would change the value but run no command.
LRESULT MessageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kSystemValueChangedMessage) return HandleSystemValueMessage(wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Empties the queue without waiting: PeekMessage returns false once nothing is left. Messages
// posted by a handler during the loop are dispatched too.
void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Takes a point relative to kOrigin. The move comes first so that press and release happen over
// the button.
void Click(POINT at) {
    InjectMouseMove({kOrigin.x + at.x, kOrigin.y + at.y});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// A toolbar button bound to a command's value: a click runs the command with
// the new value, on the user-interface thread, through the value's message.
TEST(ButtonCommand, AClickRunsTheBoundCommandOnTheUIThread) {
    CRegistryFixture f(false);
    ResetInput();
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);

    WNDCLASS wc;
    wc.lpfnWndProc = MessageWindowProc;
    wc.lpszClassName = "QvButtonCommandMessageWindow";
    RegisterClass(&wc);
    HWND messages = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 1, 1, nullptr, 0, nullptr);
    // The window must be known before the first click, since value changes are delivered through
    // it.
    SetSystemValueWindow(messages);

    CCountingCommand command("SetGridMode", 100);
    CTQGUIAction action(100, &command, 0);
    CTestToolbar toolbar(&metrics, kShowIcon);
    CTestItem item("Grid", 100, 1236, 1.0f);
    CTQButton button;
    ASSERT_TRUE(button.Create(item, action.GetInputData(), toolbar));

    Click({10, 10});
    EXPECT_EQ(command.runs, 0);  // posted, not run inside the click
    Drain();
    EXPECT_EQ(command.runs, 1);
    // The button toggles its value: the first click passes 1 to the command, the second passes 0.
    EXPECT_EQ(command.last, 1);
    Click({10, 10});
    Drain();
    EXPECT_EQ(command.runs, 2);
    EXPECT_EQ(command.last, 0);

    // A held command greys its buttons, and their clicks run nothing.
    auto hold = command.GetDisableGroup().CreateItem();
    // The button follows the group through the queue as well, so its state is read after a drain.
    hold->Disable();
    Drain();
    EXPECT_EQ(button.GetState(), kButtonDisabled);
    Click({10, 10});
    Drain();
    EXPECT_EQ(command.runs, 2);
    hold->Enable();
    Drain();
    EXPECT_NE(button.GetState(), kButtonDisabled);

    // The window is unset before it is destroyed, so that no later value change is posted to a
    // dead handle.
    SetSystemValueWindow(nullptr);
    DestroyWindow(messages);
    FreeIconManager();
    ResetInput();
}

}  // namespace
