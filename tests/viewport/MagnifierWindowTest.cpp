// The magic glass's magnification label and the counted pointer hide it
// uses while dragged.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "viewport/MagnifierWindow.h"

TEST(MagnifierWindow, LabelOfTheResultingMagnification) {
    struct Case {
        double tileZoom, zoom;
        const char* text;
    } cases[] = {
        {0.5, 3.0, "1.50 : 1"}, {0.25, 3.0, "1 : 1.33"}, {1.0, 1.0, "1 : 1"},
        {2.0, 20.0, "40.00 : 1"}, {0.0, 3.0, "1 : 1"},  {-1.0, 3.0, "1 : 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(CMagnifierWindow::MagnificationText(c.tileZoom, c.zoom), c.text);
}

TEST(MagnifierWindow, ThePointerHideIsCounted) {
    // The exact returns below need a count starting at 0; the balanced shows bring it back there.
    ASSERT_FALSE(IsCursorHidden());
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_TRUE(IsCursorHidden());
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_TRUE(IsCursorHidden()) << "two hides need two shows";
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_FALSE(IsCursorHidden());
}
