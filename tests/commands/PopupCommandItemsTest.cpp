/*
 * Opens a real pop-up over a test frame, fills it with command entries and drives it with injected
 * mouse input. One round clicks the second item, the other clicks a child window outside the
 * pop-up, and the run counters of three commands show which of them ran. The entries own the
 * commands, so they are kept until the counters have been read.
 */
#include <gtest/gtest.h>

#include <memory>

#include "commands/PopupCommandItems.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/Popup.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// GetWindowRect gives screen coordinates, which is what ClickAt takes: edges 200 and 260 give 230.
POINT Centre(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The move comes first so that the press lands at the new position; messages are pumped after
// press and release are both queued.
void ClickAt(POINT screen) {
    InjectMouseMove(screen);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
}

}  // namespace

// A link menu as a tile's link icon opens it: a check item, a plain item and
// a close command. A pick runs only its own command; a press outside runs
// only the close command.
TEST(PopupCommandItems, APickRunsItsCommandAndAPressOutsideRunsTheCloseCommand) {
    ResetInput();
    SetVirtualMonitors({});
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    // Declared outside the inner block, so it outlives the frame and the pop-ups that use it.
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    {
        CTestFrame frame({100, 100, 900, 700});
        // A view of the frame: a press there is a press elsewhere in the frame.
        CWindowObject view;
        view.EnsureClass("QvTestPanel");
        view.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {400, 300, 700, 500}, frame.GetSafeHwnd());
        const struct {
            const char* what;
            bool pick;
            int removes, cancels;
        } cases[] = {
            {"a pick of the plain item", true, 1, 0},
            {"a press outside", false, 0, 1},
        };
        for (const auto& c : cases) {
            // A new pop-up for each row, since the click closes it.
            auto* popup = new CTQPopUpWindow(kBodyContext, &metrics);
            ASSERT_TRUE(popup->TrackAtPoint(frame.GetSafeHwnd(), {200, 200, 260, 220})) << c.what;
            auto* mirror = new CCountingCommand("LinkMenuMirrorLink", -1, 2);
            auto* remove = new CCountingCommand("LinkMenuDelete", -1, 2);
            auto* cancel = new CCountingCommand("LinkMenuCancel", -1, 2);
            auto check = AddCommandItem(*popup, 1344, mirror, true, 1.0f, 1.0f);
            auto plain = AddCommandItemEx(*popup, 1349, -1, remove, 1.0f, 1.0f);
            // This entry adds no visible item, which is why two items are expected below for three
            // entries.
            auto close = CreateCommandEntry(*popup, cancel);
            ASSERT_TRUE(check && plain && close) << c.what;
            EXPECT_EQ(check->item->GetName(), "Mirror link") << c.what;
            EXPECT_EQ(plain->item->GetName(), "Magic glass link") << c.what;
            popup->ShowNoActivate();
            PumpMessages();
            EXPECT_NE(popup->GetNotifier(), nullptr) << "registered with the frame: " << c.what;
            ASSERT_EQ(popup->Items().size(), 2u) << c.what;
            auto* checkButton = dynamic_cast<CTQStateButton*>(popup->Items()[0]);
            ASSERT_NE(checkButton, nullptr) << c.what;
            EXPECT_TRUE(checkButton->IsChecked()) << c.what;
            // The handle is saved before the click, because afterwards the test can ask only the
            // handle whether the window is gone.
            HWND window = popup->GetSafeHwnd();
            if (c.pick) ClickAt(Centre(dynamic_cast<CWindowObject*>(popup->Items()[1])->GetSafeHwnd()));
            else ClickAt(Centre(view.GetSafeHwnd()));
            PumpMessages();
            EXPECT_FALSE(IsWindow(window)) << c.what;
            EXPECT_EQ(mirror->runs, 0) << c.what;
            EXPECT_EQ(remove->runs, c.removes) << c.what;
            EXPECT_EQ(cancel->runs, c.cancels) << c.what;
            // The entries go after the pop-up, each with its command.
            check.reset();
            plain.reset();
            close.reset();
        }
        // Both closed pop-ups must have taken themselves off the frame's listener list.
        EXPECT_EQ(frame.ListenerCount(), 0u);
        view.DestroyWindow();
    }
    FreeIconManager();
    ResetInput();
}
