// The session family's edge cases, and the neutral answers of the window,
// study and element functions without a plug-in list or for made-up
// arguments.

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/ColorSettings.h"

namespace {

// Three tests cover the session functions. The first checks version comparison and bright colours,
// which need no plug-in list. The second needs the process-wide current list to be null and checks
// what each call then answers. The third installs a local list, fills its hooks and reads the
// values back through the exported functions, then clears the current list again. That pointer is
// shared state, so a list left installed would break the second test's precondition.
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
        {"7.3.5", 7, 3, 5, 0, true},        // three numbers: the fourth is 0
        {"7.3.5", 7, 3, 5, 1, false},
        {"0.1.0", 0, 1, 0, 0, true},        // this viewer's own form
        {"7.3", 7, 0, 0, 0, false},         // too few
        {"7.3.5.", 7, 0, 0, 0, false},
        {"7.3.5x", 7, 0, 0, 0, false},
        {"7.3.5.0.1", 7, 0, 0, 0, false},
        {"7.3.5.0x", 7, 0, 0, 0, false},
        {"", 0, 0, 0, 0, false},
        {nullptr, 0, 0, 0, 0, false},
    };
    for (const auto& v : versions)
        EXPECT_EQ(ViewerVersionAtLeast(v.viewer, v.a, v.b, v.c, v.d), v.atLeast)
            << (v.viewer ? v.viewer : "(null)") << " >= " << v.a << "." << v.b << "." << v.c << "." << v.d;
    EXPECT_EQ(QVMinimalViewerVersion(0, 1, 0, 0), 1) << "the viewer's own version passes its own test";
    EXPECT_EQ(QVMinimalViewerVersion(0, 1, 0, 1), 0);

    // Green counts twice in the sum: 255 + 2*128 + 0 = 511 gives white, 64 + 128 + 64 = 256 gives
    // black, and 384 itself already counts as bright.
    EXPECT_EQ(QVGetBrightColor(RGB(255, 128, 0)), 0xFFFFFF);  // 511
    EXPECT_EQ(QVGetBrightColor(RGB(64, 64, 64)), 0);          // 256
    EXPECT_EQ(QVGetBrightColor(RGB(96, 96, 96)), 0xFFFFFF);   // exactly 384
    // All bits are set in -1, so its three colour bytes are 255 each.
    EXPECT_EQ(QVGetBrightColor(-1), 0xFFFFFF);
}

TEST(PluginApiSession, NeutralWithoutAListOrForMadeUpArguments) {
    // Everything below relies on there being no list, so the test stops here if another one left
    // its list installed.
    ASSERT_EQ(CPluginList::Current(), nullptr);
    // Its address serves as a non-null handle that no API call gave out.
    int bogus = 0;
    EXPECT_EQ(QVGetStudyCount(), 0);
    EXPECT_EQ(QVGetStudyUID(0), nullptr);
    EXPECT_EQ(QVGetGroupCount("1.2.3"), 0);
    EXPECT_EQ(QVGetGroup(nullptr, 0), nullptr);
    EXPECT_EQ(QVGetImageCount(&bogus), 0);
    EXPECT_EQ(QVGetGroupImageID(&bogus, 0), nullptr);
    EXPECT_EQ(QVImageGetColumns("obj_1"), 0);
    // A start value other than 0 shows whether a failed call wrote to it.
    int32_t out = 17;
    EXPECT_EQ(QVImageGetQVMin("obj_1", &out), 0);
    EXPECT_EQ(out, 17) << "out-values stay untouched";
    EXPECT_EQ(QVGetDicomDataSet("obj_1"), nullptr);
    EXPECT_EQ(QVGetDicomElementCount(&bogus), 0);
    // Unlike the out-value above, these must be overwritten: 5 turns into 0 although the call
    // fails.
    int group = 5, element = 5;
    EXPECT_EQ(QVGetDicomTagKey(&bogus, 0, &group, &element), 0);
    EXPECT_EQ(group, 0) << "the tag outs read 0";
    EXPECT_EQ(element, 0);
    EXPECT_EQ(QVActivateInGrid(reinterpret_cast<HWND>(&bogus)), 0);
    EXPECT_EQ(QVDestroyPluginWindow(nullptr), 0);
    EXPECT_EQ(QVGetActivePluginWindow("qvtest"), nullptr);
    QVCreateWindowInActiveCell("qvtest", 4);
    QVFree(nullptr);
    // The session family without a list.
    EXPECT_EQ(QVGetCurrentUser(), nullptr);
    EXPECT_EQ(QVGetCurrentServer(), nullptr);
    EXPECT_EQ(QVGetAppMode(), 0);
    EXPECT_EQ(QVGetConfigurableColor(5, 0), 0);
    EXPECT_EQ(QVGetLogPalette(), nullptr);
    EXPECT_EQ(QVGetDIBPalette(nullptr, 1), nullptr);
    EXPECT_EQ(QVGetMonitorIndex(reinterpret_cast<HWND>(&bogus)), 0);
    EXPECT_EQ(QVIsGreyscaleMonitor(0), 0);
    // The neutral scale is 1 and not 0, so a size multiplied by it stays as it is.
    EXPECT_EQ(QVGetUIScale(nullptr), 1.0f);
    EXPECT_EQ(QVGetUIScale(reinterpret_cast<HWND>(&bogus)), 1.0f);
    EXPECT_EQ(QVGetPlaceOfWindow(reinterpret_cast<HWND>(&bogus)), nullptr);
    QVCreateWindowInPlace("qvtest", &bogus, 4);
}

TEST(PluginApiSession, ServerTextsAndFontHeights) {
    const struct {
        SPluginServer server;
        const char* text;
    } servers[] = {
        {{"http", "pacs", 80}, "http://pacs"},
        {{"https", "pacs", 443}, "https://pacs"},
        {{"https", "pacs", 80}, "https://pacs:80"},  // the port form unless the scheme's own port
        {{"http", "pacs", 443}, "http://pacs:443"},
        {{"http", "pacs", 8080}, "http://pacs:8080"},
        {{"file", "host", 0}, "file://host:0"},
        {{"http", "", 80}, ""},                       // no host: no server
    };
    for (const auto& s : servers) EXPECT_EQ(FormatPluginServer(s.server), s.text) << s.text;

    // Points become tenths, and tenths * dpi / 720 gives pixels, negated as LOGFONT does for a
    // character height: 120 * 96 / 720 = 16. For 0.5 points the 5 tenths are raised to 15, which
    // gives 2. Zero and negative sizes give 0 and are not raised to that minimum.
    const struct {
        double points;
        int dpi, height;
    } heights[] = {
        {12.0, 96, -16},   // 120 tenths at 96 dpi
        {12.0, 144, -24},
        {9.6, 96, -13},    // 96 tenths: 12.8 pixels
        {0.5, 96, -2},     // at least 15 tenths
        {0.0, 96, 0},
        {-3.0, 96, 0},
        {1e300, 96, -13333},  // cut, never an overflow
    };
    for (const auto& h : heights) EXPECT_EQ(OverlayFontHeight(h.points, h.dpi), h.height) << h.points << " @" << h.dpi;
    // NaN compares false with everything, so a plain range check can let it through; it must give
    // 0 like the sizes that are not positive.
    EXPECT_EQ(OverlayFontHeight(std::nan(""), 96), 0);
}

TEST(PluginApiSession, ColoursFontsAndTheSessionFromTheListsHooks) {
    CPluginList list;
    CPluginList::SetCurrent(&list);
    ColorSet colours;
    // Only row 0, the Default, gets values, and each one carries its own index in the blue byte:
    // colour 5 is 0x50000 and colour 62 is 0x3E0000. A wrong index or a missed fallback therefore
    // shows in the result.
    for (int m = 0; m < kColorModalityCount; ++m)
        for (int c = 0; c < kColorCount; ++c) colours.At(m, c) = m == 0 ? 0x10000 * c + m : kNoModalityColor;
    colours.At(3, 5) = 0x0A0B0C;
    list.colours = [&] { return &colours; };
    list.userName = [] { return std::string("reader"); };
    list.server = [] { return SPluginServer{"https", "pacs.example", 8443}; };
    list.appMode = [] { return 5; };
    const struct {
        int index, modality, colour;
    } picks[] = {
        {63, 0, 0}, {-1, 0, 0},           // outside 0..62
        {5, -1, 0x50000},                 // negative: Default
        {5, 3, 0x0A0B0C},                 // the modality's own
        {6, 3, 0x60000},                  // unset (-1): Default
        {5, 55, 0x50000}, {5, 1000, 0x50000},  // beyond the table: Default
        {62, 54, 0x3E0000},
    };
    for (const auto& p : picks) EXPECT_EQ(QVGetConfigurableColor(p.index, p.modality), p.colour) << p.index << "/" << p.modality;
    // Both backgrounds are colour 1 of the Default row.
    EXPECT_EQ(QVGetImagePanelBackground(), 0x10000);
    EXPECT_EQ(QVGetPanelBackgroundColor(), 0x10000);
    // A shadow is white under a dark colour, green counting twice.
    const struct {
        uint32_t colour, shadow;
    } shadows[] = {{RGB(0, 0, 0), RGB(255, 255, 255)},   {RGB(127, 63, 127), RGB(255, 255, 255)},
                   {RGB(0, 64, 0), RGB(0, 0, 0)},         {RGB(128, 0, 0), RGB(0, 0, 0)},
                   {RGB(0, 0, 200), RGB(0, 0, 0)},         {RGB(255, 255, 255), RGB(0, 0, 0)}};
    // Each channel is tested by itself, not the sum: (127, 63, 127) still gets a white shadow
    // because 127, 2*63 = 126 and 127 all stay below 128. One channel reaching 128 is enough for
    // black, as 2*64 does in (0, 64, 0).
    for (const auto& c : shadows) EXPECT_EQ(QVGetShadowColor(c.colour), c.shadow) << std::hex << c.colour;
    // Both texts belong to the caller, who gives them back through QVFree.
    char* user = QVGetCurrentUser();
    char* server = QVGetCurrentServer();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(user, "reader");
    EXPECT_STREQ(server, "https://pacs.example:8443");
    QVFree(user);
    QVFree(server);
    EXPECT_EQ(QVGetAppMode(), 5);

    // Kinds 0-3 fill the record; any other leaves it as it was.
    for (int kind = -1; kind <= 4; ++kind) {
        LOGFONT font;
        // Heights made by the call are negative, so a positive 99 can only be the untouched start
        // value.
        font.lfHeight = 99;
        const int made = QVGetLogFont(&font, kind, 0.0f, 12.0);
        EXPECT_EQ(made, kind >= 0 && kind <= 3 ? 1 : 0) << kind;
        if (!made) {
            EXPECT_EQ(font.lfHeight, 99) << kind;
            continue;
        }
        EXPECT_EQ(font.lfWeight, kind <= 1 ? FW_BOLD : FW_NORMAL) << kind;
        EXPECT_LT(font.lfHeight, 0) << kind;
        EXPECT_STREQ(font.lfFaceName, "Microsoft Sans Serif");
    }
    LOGFONT normal, small;
    QVGetLogFont(&normal, 3, 0.0f, 20.0);
    QVGetLogFont(&small, 2, 0.0f, 20.0);
    // Heights are negative, so the larger font has the smaller number: at 96 dpi, 20 points give
    // -27 and 0.8 of that, 16 points, gives -21.
    EXPECT_LT(normal.lfHeight, small.lfHeight) << "kind 2 is 0.8 of the size";
    // The list is a local of this test, so the global pointer must be cleared before it is
    // destroyed.
    CPluginList::SetCurrent(nullptr);
}

}  // namespace
