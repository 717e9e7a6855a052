// The session family's edge cases, and the neutral answers of the window,
// study and element functions without a plug-in list or for made-up
// arguments.

#include <gtest/gtest.h>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"

namespace {

TEST(PluginApiSession, VersionTestsAndBrightColours) {
    const struct {
        const char* viewer;
        unsigned a, b, c, d;
        bool atLeast;
    } versions[] = {
        {"7.3.5.0", 7, 2, 105, 0, true},    // 7.2.105 asks for 7.3.5
        {"7.3.4.9", 7, 2, 105, 0, false},
        {"7.2.200.0", 7, 2, 105, 0, false},
        {"7.3.5.0", 7, 3, 5, 0, true},
        {"8.0.0.0", 7, 9, 9, 9, true},
        {"7.3.5.0", 7, 3, 5, 1, false},
        {"7.3.5", 7, 0, 0, 0, false},       // not four numbers
        {"7.3.5.0x", 7, 0, 0, 0, false},
        {"", 0, 0, 0, 0, false},
        {nullptr, 0, 0, 0, 0, false},
    };
    for (const auto& v : versions)
        EXPECT_EQ(ViewerVersionAtLeast(v.viewer, v.a, v.b, v.c, v.d), v.atLeast)
            << (v.viewer ? v.viewer : "(null)") << " >= " << v.a << "." << v.b << "." << v.c << "." << v.d;
    EXPECT_EQ(QVMinimalViewerVersion(0, 0, 0, 0), ViewerVersionAtLeast("0.1.0", 0, 0, 0, 0) ? 1 : 0);

    EXPECT_EQ(QVGetBrightColor(RGB(255, 128, 0)), 0xFFFFFF);  // 511
    EXPECT_EQ(QVGetBrightColor(RGB(64, 64, 64)), 0);          // 256
    EXPECT_EQ(QVGetBrightColor(RGB(96, 96, 96)), 0xFFFFFF);   // exactly 384
    EXPECT_EQ(QVGetBrightColor(-1), 0xFFFFFF);
}

TEST(PluginApiSession, NeutralWithoutAListOrForMadeUpArguments) {
    ASSERT_EQ(CPluginList::Current(), nullptr);
    int bogus = 0;
    EXPECT_EQ(QVGetStudyCount(), 0);
    EXPECT_EQ(QVGetStudyUID(0), nullptr);
    EXPECT_EQ(QVGetGroupCount("1.2.3"), 0);
    EXPECT_EQ(QVGetGroup(nullptr, 0), nullptr);
    EXPECT_EQ(QVGetImageCount(&bogus), 0);
    EXPECT_EQ(QVGetGroupImageID(&bogus, 0), nullptr);
    EXPECT_EQ(QVImageGetColumns("obj_1"), 0);
    int32_t out = 17;
    EXPECT_EQ(QVImageGetQVMin("obj_1", &out), 0);
    EXPECT_EQ(out, 17) << "out-values stay untouched";
    EXPECT_EQ(QVGetDicomDataSet("obj_1"), nullptr);
    EXPECT_EQ(QVGetDicomElementCount(&bogus), 0);
    int group = 5, element = 5;
    EXPECT_EQ(QVGetDicomTagKey(&bogus, 0, &group, &element), 0);
    EXPECT_EQ(group, 0) << "the tag outs read 0";
    EXPECT_EQ(element, 0);
    EXPECT_EQ(QVActivateInGrid(reinterpret_cast<HWND>(&bogus)), 0);
    EXPECT_EQ(QVDestroyPluginWindow(nullptr), 0);
    EXPECT_EQ(QVGetActivePluginWindow("qvtest"), nullptr);
    QVCreateWindowInActiveCell("qvtest", 4);
    QVFree(nullptr);
}

}  // namespace
