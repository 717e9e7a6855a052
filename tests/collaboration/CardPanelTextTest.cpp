// The card windows' texts between viewers of other monitors: a frame's size
// relative to the master monitor, its place relative to the monitor that
// held it, kept on this viewer's monitors, and a panel's part in view.
#include <gtest/gtest.h>

#include <string>

#include "collaboration/CardPanelOutlet.h"
#include "stream/CollabOutlet.h"

namespace card_panel_text_test {

TEST(CardPanelText, SizesScaleByTheMasterMonitorsAndStayAtLeastOne) {
    struct SCase {
        std::string text;
        SIZE monitor;
        bool read;
        SIZE size;
    };
    const SCase cases[] = {
        {"1920 1080 480 270", {1280, 1024}, true, {369, 207}},
        {"1920 1080 480 270", {1920, 1080}, true, {480, 270}},
        {"1920 1080 1 0", {1280, 1024}, true, {1, 1}},  // below 2: 1
        {"3000 3000 2 2", {10, 10}, true, {1, 1}},
        {"0 0 480 270", {1280, 1024}, false, {}},
        {"1920 1080 480", {1280, 1024}, false, {}},
        {"x", {1280, 1024}, false, {}},
        {"1920 1080 2147483647 2147483647", {3840, 2160}, true, {2147483647, 2147483647}},
    };
    for (const SCase& c : cases) {
        const auto size = MapSizeText(c.text, c.monitor);
        ASSERT_EQ(size.has_value(), c.read) << c.text;
        if (!size) continue;
        EXPECT_EQ(size->cx, c.size.cx) << c.text;
        EXPECT_EQ(size->cy, c.size.cy) << c.text;
    }
    EXPECT_EQ(WriteSizeText({1920, 1080}, {480, 270}), "1920 1080 480 270");
}

SCardMonitors Monitors(int count) {
    SCardMonitors m;
    for (int i = 0; i < count; ++i) {
        m.rects.push_back(RECT{i * 1920, 0, (i + 1) * 1920, 1080});
        m.workAreas.push_back(RECT{i * 1920, 0, (i + 1) * 1920, 1040});
    }
    m.inUse = count;
    return m;
}

TEST(CardPanelText, APositionOnTheSecondRemoteMonitorIsPulledBackOntoTheOnlyOneHere) {
    const SCardMonitors two = Monitors(2), one = Monitors(1);
    const RECT frame{0, 0, 400, 300};
    struct SCase {
        const char* what;
        const SCardMonitors* sender;
        RECT remote;
        const SCardMonitors* receiver;
        RECT expected;
    };
    const SCase cases[] = {
        // Same monitors: the same place.
        {"same", &two, {2100, 200, 2500, 500}, &two, {2100, 200, 2500, 500}},
        // The second monitor is missing here: it maps right of the first,
        // and is pulled back until 30 pixels stay on the work area.
        {"pulled back", &two, {2100, 200, 2500, 500}, &one, {1890, 200, 2290, 500}},
        // On the first monitor: the same place.
        {"first", &two, {100, 100, 500, 400}, &one, {100, 100, 500, 400}},
        // Above the work area: moved down onto it.
        {"above", &one, {100, -200, 500, 100}, &one, {100, 0, 500, 300}},
    };
    for (const SCase& c : cases) {
        const std::string text = WriteWindowPosition(*c.sender, c.remote);
        const auto placed = MapWindowPosition(*c.receiver, frame, text, false);
        ASSERT_TRUE(placed.has_value()) << c.what;
        EXPECT_EQ(placed->left, c.expected.left) << c.what;
        EXPECT_EQ(placed->top, c.expected.top) << c.what;
        EXPECT_EQ(placed->right, c.expected.right) << c.what;
        EXPECT_EQ(placed->bottom, c.expected.bottom) << c.what;
    }
    // A list ending in a malformed number uses the monitors read before it.
    const std::string cut = CCollabOutlet::FieldText("0 0 1920 1080 1920 0 3840 x") + CCollabOutlet::FieldText("100 100 500 400");
    const auto placed = MapWindowPosition(one, frame, cut, false);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->left, 100);
    // No monitors, an empty one, a rectangle that does not read: no place.
    EXPECT_FALSE(MapWindowPosition(SCardMonitors{}, frame, WriteWindowPosition(two, frame), false));
    EXPECT_FALSE(MapWindowPosition(one, frame, CCollabOutlet::FieldText("0 0 0 0 ") + CCollabOutlet::FieldText("1 2 3 4"), false));
    EXPECT_FALSE(MapWindowPosition(one, frame, CCollabOutlet::FieldText("0 0 1920 1080 ") + CCollabOutlet::FieldText("1 2"), false));
    EXPECT_FALSE(KeepRectOnMonitors({}, frame));
}

TEST(CardPanelText, ThePeersPartInViewIsCentredWithinThePanelsScrollRange) {
    struct SCase {
        std::string text;
        SIZE total, client;
        bool read;
        POINT at;
    };
    const SCase cases[] = {
        {"1000 2000 0 500 400 900", {1000, 2000}, {400, 400}, true, {0, 500}},
        {"1000 2000 0 500 400 900", {500, 1000}, {400, 400}, true, {0, 150}},
        {"1000 2000 0 1600 400 2000", {1000, 2000}, {400, 400}, true, {0, 1600}},  // at the end
        {"0 0 0 0 0 0", {1000, 1000}, {400, 400}, true, {0, 0}},
        {"1000 2000 0 500", {1000, 2000}, {400, 400}, false, {}},
    };
    for (const SCase& c : cases) {
        const auto at = MapScrollText(c.text, c.total, c.client);
        ASSERT_EQ(at.has_value(), c.read) << c.text;
        if (!at) continue;
        EXPECT_EQ(at->x, c.at.x) << c.text;
        EXPECT_EQ(at->y, c.at.y) << c.text;
    }
    EXPECT_EQ(WriteScrollText({1000, 2000}, RECT{0, 500, 400, 900}), "1000 2000 0 500 400 900");
}

}  // namespace card_panel_text_test
