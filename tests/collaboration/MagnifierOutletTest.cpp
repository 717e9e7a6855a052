// The session's magic glass: the holder's zoom, size, showing and hiding
// reach the member's active glass, within the glass's limits, and the full
// state of a hidden glass says where it does not stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/MagnifierOutlet.h"
#include "platform/Window.h"
#include "viewport/MagnifierWindow.h"

namespace magnifier_outlet_test {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002;

class CGlass final : public IMagnifierOutletHost {
public:
    CGlass() { EXPECT_TRUE(window.Create(SIZE{240, 240}, 3.0, 800)); }
    CMagnifierWindow* ActiveMagnifier() override { return &window; }
    SCardMonitors Monitors() override { return monitors; }
    SCardMonitors monitors;
    void SetLinkedMagnifierZoom(double zoom) override { linked.push_back(zoom); }
    CMagnifierWindow window;
    std::vector<double> linked;
};

void Receive(CMagnifierOutlet& outlet, const std::string& text) {
    std::vector<uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    outlet.OnReceive(body.data(), uint32_t(body.size()), 1);
}

TEST(MagnifierOutlet, ZoomIsHeldWithinOneToTwentyAndNeedsItsBlank) {
    struct SCase {
        std::string rest;
        double zoom;
    };
    const SCase cases[] = {
        {"35 ", 20.0}, {"0.5 ", 1.0}, {"7.25 ", 7.25}, {"4", 3.0}, {"x ", 3.0}, {"nan ", 1.0}, {"", 3.0},
    };
    for (const SCase& c : cases) {
        CSessionNet net;
        CNetViewer& viewer = net.AddViewer("Ann", kAnn);
        CGlass glass;
        viewer.S().Magnifier().SetHost(&glass);
        Receive(viewer.S().Magnifier(), CCollabOutlet::FieldText("zoom") + c.rest);
        EXPECT_DOUBLE_EQ(glass.window.GetZoom(), c.zoom) << c.rest;
        if (c.zoom != 3.0) {
            EXPECT_EQ(glass.linked, std::vector<double>{c.zoom}) << "the linked glasses follow";
        }
    }
}

TEST(MagnifierOutlet, SizeShowAndNoDrawMoveTheGlassOnlyAsTheyShould) {
    CSessionNet net;
    CNetViewer& viewer = net.AddViewer("Ann", kAnn);
    CGlass glass;
    CMagnifierOutlet& outlet = viewer.S().Magnifier();
    outlet.SetHost(&glass);
    const HWND window = glass.window.GetSafeHwnd();
    auto size = [&] {
        RECT r{};
        GetWindowRect(window, &r);
        return std::vector<int>{r.right - r.left, r.bottom - r.top};
    };
    // "nodraw" first (as a full state begins): a size moves it unseen.
    Receive(outlet, CCollabOutlet::FieldText("nodraw"));
    EXPECT_EQ(outlet.ActiveMoves(), 0);
    Receive(outlet, CCollabOutlet::FieldText("size") + "300 260 ");
    EXPECT_EQ(size(), (std::vector<int>{300, 260}));
    EXPECT_FALSE(IsWindowVisible(window));
    // Without the blank after the width: nothing.
    Receive(outlet, CCollabOutlet::FieldText("size") + "310");
    Receive(outlet, CCollabOutlet::FieldText("size") + "310260 ");
    EXPECT_EQ(size(), (std::vector<int>{300, 260}));
    // A size past the glass's limits stays within them.
    Receive(outlet, CCollabOutlet::FieldText("size") + "5000 -4 ");
    EXPECT_EQ(size(), (std::vector<int>{glass.window.GetMaxSize(), glass.window.GetMinSize()}));
    // "show" lets moves show it again; "y" shows, "n" hides.
    Receive(outlet, CCollabOutlet::FieldText("show") + "y");
    EXPECT_EQ(outlet.ActiveMoves(), 1);
    EXPECT_TRUE(IsWindowVisible(window));
    Receive(outlet, CCollabOutlet::FieldText("show") + "n");
    EXPECT_FALSE(IsWindowVisible(window));
    // A position over a tile that no longer exists leaves it where it is.
    RECT before{}, after{};
    GetWindowRect(window, &before);
    Receive(outlet, CCollabOutlet::FieldText("pos") + "t" + CCollabOutlet::FieldText("4 none0 0 ") + "10 10 ");
    Receive(outlet, CCollabOutlet::FieldText("pos") + "t");
    GetWindowRect(window, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_FALSE(IsWindowVisible(window));
}

// A glass over no image keeps its centre's place relative to its monitor's
// centre: Ann's on a 1920 x 1080 monitor, Bea's on 1280 x 1024.
TEST(MagnifierOutlet, AGlassOverNoImageStandsAtTheSamePlaceOfTheMembersMonitor) {
    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kAnn + 1);
    CGlass annGlass, beaGlass;
    annGlass.monitors = SCardMonitors{{RECT{0, 0, 1920, 1080}}, {RECT{0, 0, 1920, 1040}}, 1};
    beaGlass.monitors = SCardMonitors{{RECT{0, 0, 1280, 1024}}, {RECT{0, 0, 1280, 984}}, 1};
    ann.S().Magnifier().SetHost(&annGlass);
    bea.S().Magnifier().SetHost(&beaGlass);
    const HWND annWindow = annGlass.window.GetSafeHwnd(), beaWindow = beaGlass.window.GetSafeHwnd();
    struct SCase {
        POINT annTopLeft;  // of Ann's 240 x 240 glass
        POINT beaTopLeft;
    };
    const SCase cases[] = {
        {{840, 420}, {520, 392}},    // centred: centred
        {{1320, 690}, {888, 599}},   // 480, 270 right and below the centre: scaled by 2304 / 3000
    };
    for (const SCase& c : cases) {
        SetWindowPos(annWindow, nullptr, c.annTopLeft.x, c.annTopLeft.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        const std::string text = ann.S().Magnifier().PositionText();
        ASSERT_EQ(text.substr(0, 1), "w") << "a glass over no image says where it stands";
        Receive(bea.S().Magnifier(), CCollabOutlet::FieldText("pos") + text);
        RECT r{};
        GetWindowRect(beaWindow, &r);
        EXPECT_NEAR(r.left, c.beaTopLeft.x, 1) << c.annTopLeft.x;
        EXPECT_NEAR(r.top, c.beaTopLeft.y, 1) << c.annTopLeft.y;
        EXPECT_EQ(r.right - r.left, 240) << "the size stays";
    }
    // A text that does not read leaves it.
    RECT before{}, after{};
    GetWindowRect(beaWindow, &before);
    Receive(bea.S().Magnifier(), CCollabOutlet::FieldText("pos") + "w" + CCollabOutlet::FieldText("1 2 3"));
    Receive(bea.S().Magnifier(), CCollabOutlet::FieldText("pos") + "w");
    GetWindowRect(beaWindow, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    // Without monitors the place does not travel.
    annGlass.monitors = {};
    EXPECT_EQ(ann.S().Magnifier().PositionText(), "");
}

TEST(MagnifierOutlet, AHiddenGlassesFullStateSaysNoDrawZoomSizeAndNotShownButNoPosition) {
    CSessionNet net;
    CNetViewer& viewer = net.AddViewer("Ann", kAnn);
    CGlass glass;
    CMagnifierOutlet& outlet = viewer.S().Magnifier();
    outlet.SetHost(&glass);
    CCollabConnection& connection = viewer.S().Connection();
    connection.SetCapture(true);
    outlet.SendFullState();
    connection.SetCapture(false);
    const std::vector<std::string> texts = RecordedTexts(connection.CaptureBuffer());
    const std::vector<std::string> expected = {
        CCollabOutlet::FieldText("nodraw"), CCollabOutlet::FieldText("zoom") + "3.000000 ",
        CCollabOutlet::FieldText("size") + "240 240 ", CCollabOutlet::FieldText("show") + "n"};
    EXPECT_EQ(texts, expected);
}

TEST(MagnifierOutlet, TheZoomOfTheSessionStartComesBackAtItsEnd) {
    CSessionNet net;
    CNetViewer& viewer = net.AddViewer("Ann", kAnn);
    CGlass glass;
    CMagnifierOutlet& outlet = viewer.S().Magnifier();
    outlet.SetHost(&glass);
    glass.window.SetFactor(4.5);
    outlet.OnSessionStart();
    Receive(outlet, CCollabOutlet::FieldText("zoom") + "9 ");
    ASSERT_DOUBLE_EQ(glass.window.GetZoom(), 9.0);
    outlet.OnSessionEnd();
    EXPECT_DOUBLE_EQ(glass.window.GetZoom(), 4.5);
    EXPECT_DOUBLE_EQ(glass.linked.back(), 4.5);
}

}  // namespace magnifier_outlet_test
