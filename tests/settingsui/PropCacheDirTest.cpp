// The Cache page's rules: the margin kept free between the viewer's base
// and a tenth of the cache, and the folder typed compared with the cache's
// own whatever its case and last slash.

#include <gtest/gtest.h>

#include "settingsui/PropCacheDir.h"

namespace {

using C = CPropCacheDir;

TEST(PropCacheDirRules, TheSafetyMarginLiesBetweenTheBaseAndATenthOfTheCache) {
    EXPECT_EQ(C::ClampSafety(50, 100, 20), 100) << "at least the base";
    EXPECT_EQ(C::ClampSafety(500, 100, 20), 500);
    EXPECT_EQ(C::ClampSafety(5000, 100, 20), 100 + 20 * 10240 / 100) << "at most the base and a tenth";
    EXPECT_EQ(C::ClampSafety(5000, 100, 1), 100 + 102);
}

TEST(PropCacheDirRules, AFolderIsTheCachesWhateverItsCaseAndLastSlash) {
    EXPECT_TRUE(C::SameFolder("/home/u/QVCache/", "/home/u/QVCache"));
    EXPECT_TRUE(C::SameFolder("/HOME/u/qvcache", "/home/u/QVCache/"));
    EXPECT_FALSE(C::SameFolder("/home/u/QVCache2", "/home/u/QVCache"));
    EXPECT_FALSE(C::SameFolder("", "/home/u/QVCache"));
    EXPECT_TRUE(C::SameFolder("/", "/"));
}

}  // namespace
