/*
 * Checks that the plug-ins folder is resolved below XDG_DATA_HOME, here a test folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/AppFolders.h"

namespace {

TEST(PluginsFolder, IsPerUser) {
    setenv("XDG_DATA_HOME", "/tmp/qvdata-test", 1);
    EXPECT_EQ(PluginsFolder(), std::filesystem::path("/tmp/qvdata-test/qvstation/plugins"));
}

}  // namespace
