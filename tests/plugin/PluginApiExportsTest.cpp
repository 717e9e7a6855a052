// The exports that answer neutrally whatever they are given.

#include <gtest/gtest.h>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

TEST(PluginApiExports, NeutralAnswersWithoutAListOrForUnknownArguments) {
    int message = 0x100;
    EXPECT_EQ(QVTranslateMessage(&message), 0);
    EXPECT_EQ(QVTranslateMessage(nullptr), 0);
    int place = 3;
    QVReleasePlace(&place);
    QVReleasePlace(nullptr);
    EXPECT_EQ(place, 3);
    QVImagePanelSetZoomFactor(nullptr, 2.0);
    int element = 1;
    void* clone = &element;  // whatever the caller had: it is cleared, not left dangling
    QVNewFileCloneElement(&element, clone);
    EXPECT_EQ(clone, nullptr);
    // No list installed: menus and buttons are ignored.
    ASSERT_EQ(CPluginList::Current(), nullptr);
    QVAddMenu("qvtest", 0, "Plugins\\Item", 1, 0);
    QVAddButtonToPluginToolbar("qvtest", 1, 2, &place);
    QVEnableCmdUI(&place, 1);
    EXPECT_EQ(place, 3);
}

}  // namespace
