/*
 * Checks that the plugin entry points accept null and repeated calls without side effects, and
 * that the plugins folder follows the user's data directory.
 */
#include "app/shell/PluginApiStubs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PluginApiStubs, DoNothingAndWriteNoGarbage) {
    int message = 0x100;
    EXPECT_EQ(QVTranslateMessage(&message), 0);
    EXPECT_EQ(QVTranslateMessage(nullptr), 0);
    int place = 3;
    QVReleasePlace(&place);
    // Releasing the same place twice must leave the caller's value alone.
    QVReleasePlace(&place);
    QVReleasePlace(nullptr);
    EXPECT_EQ(place, 3);
    QVImagePanelSetZoomFactor(nullptr, 2.0);
    int element = 1;
    void* clone = &element;  // whatever the caller had: it is cleared, not left dangling
    QVNewFileCloneElement(&element, clone);
    EXPECT_EQ(clone, nullptr);
}

TEST(PluginApiStubs, PluginsFolderIsPerUser) {
    // Replaces any existing value and stays set for the rest of the process.
    setenv("XDG_DATA_HOME", "/tmp/qvdata-test", 1);
    EXPECT_EQ(PluginsFolder(), std::filesystem::path("/tmp/qvdata-test/qvstation/plugins"));
}

}  // namespace
