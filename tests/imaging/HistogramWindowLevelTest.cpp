// The histogram window/level pop-up: the distribution estimated from a
// window history, its layout, the drag that sets level and width, the slide
// on the driven clock, its picture, and the owner told however it closes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/HistogramWindowLevel.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/NumericInputData.h"
#include "tests/common/MessagePump.h"
#include "tests/program/ScreenReference.h"

namespace {

struct SRangeCase {
    const char* what;
    std::vector<SHistogramWLData> history;
    std::vector<SHistRangeData> want;
    double peak;
};

TEST(HistogramRanges, FollowTheHistoryInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<SRangeCase> cases = {
        {"one window spreads its weight over its width", {{100, 50, 1.0f}}, {{0, 100, 1.0}}, 0.01},
        {"an equal window adds nothing", {{100, 50, 1.0f}, {100, 50, 0.5f}}, {{0, 100, 1.0}}, 0.01},
        // The second starts exactly where the first does: that range counts
        // in neither case, so its whole weight is shared by the part beyond.
        {"a window beginning at a range's start counts none of it",
         {{10, 5, 1.0f}, {20, 10, 0.5f}},
         {{0, 10, 1.0}, {10, 10, 10 * 0.5 / 20}},
         0.1},
        // A wide window over a narrow one: the parts outside it share the
        // weight the covered range does not already account for.
        {"the parts sticking out share the rest",
         {{10, 50, 1.0f}, {30, 50, 1.6f}},
         {{35, 10, 0.3}, {45, 10, 1.0}, {55, 10, 0.3}},
         0.1},
        {"an entry whose covered mass exceeds its weight adds nothing",
         {{10, 50, 1.0f}, {30, 50, 0.5f}},
         {{45, 10, 1.0}},
         0.1},
        {"a window of no width is skipped", {{0, 50, 1.0f}, {-4, 50, 1.0f}}, {}, 0.0},
        {"a non-finite weight is skipped", {{10, 5, static_cast<float>(nan)}}, {}, 0.0},
    };
    for (const SRangeCase& c : cases) {
        std::vector<SHistRangeData> got;
        const double peak = BuildHistogramRanges(c.history, got);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].start, c.want[i].start) << c.what << " range " << i;
            EXPECT_DOUBLE_EQ(got[i].length, c.want[i].length) << c.what << " range " << i;
            EXPECT_NEAR(got[i].mass, c.want[i].mass, 1e-6) << c.what << " range " << i;
        }
        EXPECT_NEAR(peak, c.peak, 1e-9) << c.what;
    }
}

TEST(HistogramRanges, AWiderLaterWindowAddsItsUncoveredShare) {
    // Weights as the manager gives them: a window twice as wide at 0.95.
    std::vector<SHistRangeData> got;
    BuildHistogramRanges({{100, 50, 1.0f}, {200, 50, 0.95f}}, got);
    // Inside [-50, 150] the first range holds 1.0 > 0.95: nothing more.
    ASSERT_EQ(got.size(), 1u);
    BuildHistogramRanges({{100, 50, 0.5f}, {200, 50, 0.95f}}, got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_DOUBLE_EQ(got[0].start, -50);
    EXPECT_DOUBLE_EQ(got[0].length, 50);
    EXPECT_NEAR(got[0].mass, 50 * 0.45 / 100, 1e-6);
    EXPECT_DOUBLE_EQ(got[2].start, 100);
    EXPECT_NEAR(got[2].mass, 50 * 0.45 / 100, 1e-6);
}

TEST(HistogramLayout, ScalesFromTheDefaultWidth) {
    const SHistogramLayout l = SHistogramLayout::ForWidth(336);
    EXPECT_EQ(l.left, 40);
    EXPECT_EQ(l.top, 40);
    EXPECT_EQ(l.bottom, 10);
    EXPECT_EQ(l.markerSize, 10);
    EXPECT_EQ(l.PlotWidth(), 256);
    EXPECT_EQ(l.PlotHeight(), 170);
    EXPECT_EQ(l.width, 336);
    EXPECT_EQ(l.WindowHeight(), 180);
    const SHistogramLayout wide = SHistogramLayout::ForWidth(504);
    EXPECT_EQ(wide.left, 60);
    EXPECT_EQ(wide.height, 330);
}

class RecordingOwner final : public IHistogramPopupOwner {
public:
    void OnHistogramPopupDestroyed(CHistogramWindowLevel* popup) override { destroyed.push_back(popup); }
    std::vector<CHistogramWindowLevel*> destroyed;
};

class HistogramPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        SetDrivenClock(true);
        owner = std::make_unique<RecordingOwner>();
    }
    void TearDown() override {
        if (popup && owner->destroyed.empty()) {
            popup->DetachOwner();
            popup->DestroyWindow();
        }
        DrainThreadMessages();
        SetDrivenClock(false);
    }
    // Opens a pop-up 336 wide at (20, 30) over level 0 … 1000.
    CHistogramWindowLevel* OpenPopup(bool withHistory = true) {
        popup = new CHistogramWindowLevel(owner.get());
        if (withHistory)
            for (int i = 0; i < 10; ++i)
                popup->AddHistory({400 - 30 * i, 450 + 5 * i, 1.0f - 0.05f * static_cast<float>(i)});
        EXPECT_TRUE(popup->Open(nullptr, POINT{20, 30}, RGB(40, 44, 52), 336, &toggle, &window, &level, {}));
        return popup;
    }
    void Advance(unsigned ms) {
        AdvanceDrivenClock(ms);
        DrainThreadMessages();
    }
    int WindowHeight() const {
        RECT r{};
        GetWindowRect(popup->GetSafeHwnd(), &r);
        return r.bottom - r.top;
    }

    std::unique_ptr<RecordingOwner> owner;
    CHistogramWindowLevel* popup = nullptr;
    SInputData<int32_t> toggle{999, 1};
    SNumericInputData window{20001, 300, 0, 1000, 0, 1, 10};
    SNumericInputData level{20002, 500, 0, 1000, 0, 1, 10};
};

TEST_F(HistogramPopupTest, SlidesOpenOnTheClockAndShowsItsPicture) {
    OpenPopup();
    EXPECT_EQ(popup->GetState(), CHistogramWindowLevel::kOpening);
    EXPECT_EQ(WindowHeight(), 0);
    Advance(40);
    // About 60 of 100 ms still to go: some 60 % of the 180 rows are hidden.
    EXPECT_GE(popup->SlideY(), -110);
    EXPECT_LE(popup->SlideY(), -106);
    EXPECT_EQ(WindowHeight(), 180 + popup->SlideY());
    Advance(80);
    EXPECT_EQ(popup->GetState(), CHistogramWindowLevel::kOpen);
    EXPECT_EQ(WindowHeight(), 180);
    RedrawWindow(popup->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto surface = GetWindowSurface(popup->GetSafeHwnd());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->Width(), 336);
    EXPECT_TRUE(program_test::MatchesPictureReference(*surface, "histogram-window-level-336", 1));
    // The window is the unshaded band around level 500, width 300 of 1000
    // (the surface holds the one-pixel border too).
    const uint32_t inside = surface->Pixel(1 + 40 + 128, 3) & 0xFFFFFF;
    const uint32_t outside = surface->Pixel(1 + 45, 3) & 0xFFFFFF;
    EXPECT_EQ(surface->Pixel(0, 3) & 0xFFFFFF, 0u) << "the border";
    EXPECT_EQ(inside, 0x28'2C'34u) << "the background inside the window";
    EXPECT_NE(outside, inside) << "shaded outside";
}

TEST_F(HistogramPopupTest, DragSetsLevelAndWidthWithinTheirRanges) {
    OpenPopup();
    Advance(120);
    // x 40 + 64 is a quarter of the plot; y 85 half its height.
    popup->SetFromPoint(POINT{104, 85});
    EXPECT_DOUBLE_EQ(level.Get(), 250.0);
    EXPECT_DOUBLE_EQ(window.Get(), 500.0);
    // Above the plot the width asked for is negative: it stays at 0.
    popup->SetFromPoint(POINT{104, -30});
    EXPECT_DOUBLE_EQ(window.Get(), 0.0);
    // Beyond the right end the level stays at its maximum.
    popup->SetFromPoint(POINT{600, 10});
    EXPECT_DOUBLE_EQ(level.Get(), 1000.0);
}

TEST_F(HistogramPopupTest, APressAndDragThroughTheWindowReachTheValues) {
    OpenPopup();
    Advance(120);
    POINT origin{0, 0};
    ClientToScreen(popup->GetSafeHwnd(), &origin);
    const RECT r{origin.x, origin.y, origin.x + 336, origin.y + 180};
    InjectMouseMove(POINT{r.left + 40 + 192, r.top + 17});
    InjectMouseButton(VK_LBUTTON, true);
    DrainThreadMessages();
    EXPECT_TRUE(popup->IsDragging());
    EXPECT_DOUBLE_EQ(level.Get(), 750.0);
    EXPECT_DOUBLE_EQ(window.Get(), 100.0);
    InjectMouseMove(POINT{r.left + 40 + 192, r.top - 40});
    DrainThreadMessages();
    EXPECT_DOUBLE_EQ(window.Get(), 0.0) << "a drag above the pop-up asks for width 0";
    InjectMouseButton(VK_LBUTTON, false);
    DrainThreadMessages();
    EXPECT_FALSE(popup->IsDragging());
}

TEST_F(HistogramPopupTest, AFlatRangeDrawsNoHistogramAndDividesByNothing) {
    level.SetRange(500, 500);
    OpenPopup();
    Advance(120);
    RedrawWindow(popup->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto surface = GetWindowSurface(popup->GetSafeHwnd());
    ASSERT_NE(surface, nullptr);
    // Only the background and the axes: no bar, shade or cross in the plot.
    for (int y = 2; y < 160; y += 3)
        for (int x = 45; x < 290; x += 3) ASSERT_EQ(surface->Pixel(x, y) & 0xFFFFFF, 0x28'2C'34u) << x << "," << y;
    popup->SetFromPoint(POINT{100, 100});
    EXPECT_DOUBLE_EQ(level.Get(), 500.0);
}

TEST_F(HistogramPopupTest, TheOwnerIsToldHoweverThePopupCloses) {
    // The right button slides it shut; IDOK destroys it at once.
    OpenPopup();
    Advance(120);
    CHistogramWindowLevel* first = popup;
    SendMessage(first->GetSafeHwnd(), WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(first->GetState(), CHistogramWindowLevel::kClosing);
    Advance(40);
    EXPECT_TRUE(owner->destroyed.empty()) << "still sliding";
    Advance(80);
    ASSERT_EQ(owner->destroyed.size(), 1u);
    EXPECT_EQ(owner->destroyed[0], first);

    owner->destroyed.clear();
    OpenPopup(false);
    CHistogramWindowLevel* second = popup;
    SendMessage(second->GetSafeHwnd(), 0x0111 /* WM_COMMAND */, 1 /* IDOK */, 0);
    ASSERT_EQ(owner->destroyed.size(), 1u);
    EXPECT_EQ(owner->destroyed[0], second);
    popup = nullptr;
}

TEST_F(HistogramPopupTest, LosingTheActivationFlipsTheToggle) {
    OpenPopup();
    SendMessage(popup->GetSafeHwnd(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_EQ(toggle.Get(), 0);
    Advance(120);
    SendMessage(popup->GetSafeHwnd(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_EQ(toggle.Get(), 1);
}

}  // namespace
