// The view progression of a tile over a mammogram of the sample study's
// geometry (1024 columns x 1280 rows, 0.2 mm pixels) in a 400 x 300 cell:
// the steps, the icon's texts, the display given back, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TileTestSupport.h"

namespace {

// Drives a tile through its view progression and compares the display, the overlay icon and the
// progression state with numbers worked out by hand. A fixture sets up a laid-out tile, and the
// tests step it directly or through the panel and the icon's mouse handler. A snapshot taken
// before the first step is the yardstick, since leaving the progression must bring that display
// back. The geometry rests on a 400 x 300 view at scale 1.0 with 10 % overlap, so another cell
// size or overlap changes the expected origins, counts and texts.
constexpr int kIcon = CTileImg::kIconProgression;

struct MammoTile {
    explicit MammoTile(SIZE cell = {400, 300}) : world(SImageShape(1024, 1280, 0.2, 0.2), cell) {
        // The layout must run before a test takes its snapshot, because it produces the fitted
        // scale and origin that the tests later expect back.
        world.tile->UpdateLayout(false);
        // The panel needs to know the tile, since the last test steps, restarts and resets through
        // the panel and then checks this tile.
        world.panel.m_pFirstViewTile = world.tile;
    }
    CTileImg& tile() { return *world.tile; }
    const SOverlayIconData& icon() { return world.tile->Icons().Icon(kIcon); }
    // The part of the image the view shows (unturned).
    RECT shown() {
        CTileImg& t = tile();
        // Inverts view = origin + image * scale. With origin -312 and scale 1.0, view 0 is image
        // column 312 and view 400 is column 712. Rounding to the nearest pixel keeps a tiny
        // floating-point error from shifting a bound by one.
        auto at = [](double view, int origin, double scale) { return static_cast<int>(std::lround((view - origin) / scale)); };
        // The bounds are not clipped to the image: the first view starts at column -48 because the
        // grid is wider than the image.
        return RECT{at(0, t.m_ptOrigin.x, t.m_dDisplayFactorX), at(0, t.m_ptOrigin.y, t.m_dDisplayFactorY),
                    at(t.m_sizeView.cx, t.m_ptOrigin.x, t.m_dDisplayFactorX),
                    at(t.m_sizeView.cy, t.m_ptOrigin.y, t.m_dDisplayFactorY)};
    }
    struct Display {
        int flags;
        double scaleX, scaleY;
        POINT origin;
        // Compares the doubles exactly, without a tolerance, so a display counts as given back
        // only if its scale is identical and not merely close.
        bool operator==(const Display&) const = default;
    };
    Display display() {
        CTileImg& t = tile();
        return Display{t.m_nZoomFlags, t.m_dDisplayFactorX, t.m_dDisplayFactorY, t.m_ptOrigin};
    }
    // Declared before the world, so it is constructed first and destroyed last.
    FakeTileHost host;
    TileWorld world;
};

// Lets a failed comparison print readable values. It has to stay in the namespace that encloses
// the fixture, or argument-dependent lookup from gtest won't find it.
std::ostream& operator<<(std::ostream& out, const MammoTile::Display& d) {
    return out << "flags " << d.flags << " scale " << d.scaleX << "," << d.scaleY << " origin " << d.origin.x << ","
               << d.origin.y;
}

TEST(TileProgression, StepsWalkTheImageViewByViewAndTheLastStepGivesTheDisplayBack) {
    MammoTile m;
    CTileImg& tile = m.tile();
    // Fitted: 300 / 1280 of the image, centred across.
    const MammoTile::Display before = m.display();
    // The height decides the fit: 1024 * 0.234375 = 240 pixels across, which leaves (400 - 240) /
    // 2 = 80 on either side and nothing above.
    ASSERT_EQ(before, (MammoTile::Display{0, 0.234375, 0.234375, POINT{80, 0}}));
    // Set by hand so that the check after the first step can see the start clear it.
    m.world.panel.m_bIsStack = 1;

    tile.StepViewProgression(true, false, nullptr, 0);
    // A fitted image takes the snap zoom (1.0); views of 360 x 270 steps
    // (10 % overlap) cover the 1024 x 1280 image in 3 columns and 5 rows,
    // the grid centred on it.
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kRunning);
    EXPECT_EQ(tile.m_nZoomFlags, CTileImg::kZoomExplicit);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 1.0);
    // Three columns span 2 * 360 + 400 = 1120 pixels, 96 more than the image, and five rows span 4
    // * 270 + 300 = 1380, 100 more. Half of each excess is the origin of the first view.
    EXPECT_EQ(tile.m_ptOrigin, (POINT{48, 50}));
    EXPECT_EQ(tile.m_progression.Count(), 15);
    EXPECT_EQ(m.world.panel.m_bIsStack, 0) << "the wheel steps the progression, not the stack";
    EXPECT_TRUE(tile.Icons().IsVisible(kIcon));

    // The first step has already been made, so view 1 seeds the lists and view n sits at index n -
    // 1.
    std::vector<RECT> parts{m.shown()};
    std::vector<std::string> texts{m.icon().text};
    std::vector<int> variants{m.icon().state};
    for (int step = 2; step <= 15; ++step) {
        tile.StepViewProgression(true, false, nullptr, 0);
        parts.push_back(m.shown());
        texts.push_back(m.icon().text);
        variants.push_back(m.icon().state);
        EXPECT_EQ(m.icon().Highlight(), 0);
    }
    for (int step = 1; step <= 14; ++step) {
        EXPECT_EQ(texts[size_t(step - 1)], "View progression (" + std::to_string(step) + "/15)");
        EXPECT_EQ(variants[size_t(step - 1)], 0);
    }
    // The last view drops the counter from its text and switches the icon's variant, while the
    // progression still holds the display until one more step.
    EXPECT_EQ(texts[14], "View progression ready");
    EXPECT_EQ(variants[14], 1);
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kLastReached);
    // Reading order: along each row, then down; neighbours share 40 pixels
    // across and 30 down, and the first and last views hold the corners.
    for (size_t i = 0; i < parts.size(); ++i) {
        const RECT& r = parts[i];
        EXPECT_EQ(r.right - r.left, 400);
        EXPECT_EQ(r.bottom - r.top, 300);
        // Views 1, 4, 7 and so on begin a row and have no left neighbour. The overlap of 400 - 360
        // = 40 also rules out a zigzag path, where a row would run from right to left.
        if (i % 3 != 0) {
            EXPECT_EQ(parts[i - 1].right - r.left, 40) << i;
            EXPECT_EQ(r.top, parts[i - 1].top) << i;
        }
        // The view three places back lies directly above, so the shared strip is 300 - 270 = 30
        // rows.
        if (i >= 3) {
            EXPECT_EQ(parts[i - 3].bottom - r.top, 30) << i;
        }
    }
    // The outer views may reach past the image, here to -48 and -50 at the start and to 1072 and
    // 1330 at the end, so the corners are checked as bounds and not as equalities.
    EXPECT_LE(parts.front().left, 0);
    EXPECT_LE(parts.front().top, 0);
    EXPECT_GE(parts.back().right, 1024);
    EXPECT_GE(parts.back().bottom, 1280);

    // Past the last view: the display from before, the icon gone.
    tile.StepViewProgression(true, false, nullptr, 0);
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_EQ(m.display(), before);
    EXPECT_FALSE(tile.Icons().IsVisible(kIcon));
    EXPECT_EQ(m.world.panel.m_bIsStack, 0) << "one image: nothing to page";
}

TEST(TileProgression, AMoveByHandReturnsToTheViewAndTheFirstViewDoesNotStepBack) {
    MammoTile m;
    CTileImg& tile = m.tile();
    tile.StepViewProgression(true, false, nullptr, 0);
    tile.StepViewProgression(true, false, nullptr, 0);
    const RECT second = m.shown();
    int changed = 0;
    // Moves view 2 from origin (-312, 50) to (-387, 70), which marks the progression as moved and
    // clears its edge flags.
    tile.SetOrigin(POINT{tile.m_ptOrigin.x - 75, tile.m_ptOrigin.y + 20}, changed, true);
    EXPECT_TRUE(tile.m_progression.moved);
    EXPECT_FALSE(tile.m_progression.edges[0] || tile.m_progression.edges[1]);
    // The same view again, then on.
    tile.StepViewProgression(true, false, nullptr, 0);
    EXPECT_EQ(m.shown(), second);
    EXPECT_EQ(m.icon().text, "View progression (2/15)");
    // View 2 is the middle of the top row, so it has neighbours to the left, to the right and
    // below. Only the flag at index 2, for the view above, stays off.
    EXPECT_TRUE(tile.m_progression.edges[0] && tile.m_progression.edges[1] && tile.m_progression.edges[3]);
    EXPECT_FALSE(tile.m_progression.edges[2]) << "nothing above the first row";
    tile.StepViewProgression(true, false, nullptr, 0);
    EXPECT_EQ(m.icon().text, "View progression (3/15)");
    // A zoom by hand is undone by the next step.
    tile.SetZoom(CTileImg::kZoomExplicit, 2.0, 2.0, changed, false, false, 2);
    // Unlike a move, a zoom does not cost a step to return: going back from view 3 lands on view 2
    // at scale 1.0.
    tile.StepViewProgression(false, false, nullptr, 0);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 1.0);
    EXPECT_EQ(m.icon().text, "View progression (2/15)");
    tile.StepViewProgression(false, false, nullptr, 0);
    const RECT first = m.shown();
    // A backward step on view 1 changes nothing and does not end the progression, whereas a
    // forward step past the last view does.
    tile.StepViewProgression(false, false, nullptr, 0);
    EXPECT_EQ(m.shown(), first);
    EXPECT_EQ(m.icon().text, "View progression (1/15)");
}

TEST(TileProgression, FailuresShowOnTheIconAndLeaveTheViewAlone) {
    {
        // 31 pixels across: no progression at all.
        MammoTile m(SIZE{31, 400});
        const MammoTile::Display before = m.display();
        m.tile().StepViewProgression(true, false, nullptr, 0);
        EXPECT_EQ(m.tile().GetViewProgressionState(), CViewProgression::kFailed);
        EXPECT_EQ(m.icon().text, "Error: Frame is too small");
        EXPECT_EQ(m.icon().Highlight(), 1);
        EXPECT_EQ(m.display(), before);
        // Stepping is refused; the exit hides the icon.
        m.tile().StepViewProgression(true, false, nullptr, 0);
        EXPECT_EQ(m.display(), before);
        m.tile().EndViewProgression();
        EXPECT_FALSE(m.tile().Icons().IsVisible(kIcon));
        EXPECT_EQ(m.display(), before);
    }
    {
        // The overlap setting changes under a running progression.
        MammoTile m;
        CTileImg& tile = m.tile();
        tile.StepViewProgression(true, false, nullptr, 0);
        tile.StepViewProgression(true, false, nullptr, 0);
        const MammoTile::Display stepped = m.display();
        // The running grid was built with 10 % overlap, so the next step finds that it no longer
        // fits the setting and fails before moving the view.
        m.host.progressionOverlap = 20;
        tile.StepViewProgression(true, false, nullptr, 0);
        EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kFailed);
        EXPECT_EQ(m.icon().text, "Error: Frame size was changed");
        EXPECT_EQ(m.icon().Highlight(), 1);
        EXPECT_EQ(m.display(), stepped);
        // Stepping in the other direction is refused as well; a failed progression is not left by
        // stepping.
        tile.StepViewProgression(false, false, nullptr, 0);
        EXPECT_EQ(m.display(), stepped);
        // A new start takes the new overlap: 320-pixel steps across.
        tile.StartViewProgression(true, false);
        EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kRunning);
        EXPECT_EQ(tile.m_progression.StepSize().cx, 320);
        EXPECT_EQ(m.icon().Highlight(), 0);
    }
}

TEST(TileProgression, AResizeFailsItAndTheExitOfAFailedOneGivesTheDisplayBack) {
    MammoTile m;
    CTileImg& tile = m.tile();
    const MammoTile::Display before = m.display();
    tile.StepViewProgression(true, false, nullptr, 0);
    tile.StepViewProgression(true, false, nullptr, 0);
    // Neither side as the grid's: failed; one side back: running again.
    tile.SetViewSize(SIZE{350, 250});
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kFailed);
    EXPECT_EQ(m.icon().text, "Error: Frame size was changed");
    // The width matches the grid again although the height is still 250, and that is enough to
    // resume at view 2 without losing the place.
    tile.SetViewSize(SIZE{400, 250});
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kRunning);
    EXPECT_EQ(m.icon().text, "View progression (2/15)");
    EXPECT_EQ(m.icon().Highlight(), 0);
    // Failed again, then left: the display from before the start comes back
    // and a resize back to the grid's size revives nothing.
    tile.SetViewSize(SIZE{350, 250});
    ASSERT_EQ(tile.GetViewProgressionState(), CViewProgression::kFailed);
    tile.SetViewSize(SIZE{400, 300});
    tile.SetViewSize(SIZE{350, 250});
    // Leaves while the view is still 350 x 250, so the display can be compared with the snapshot
    // only after the size is back at 400 x 300 and the layout has run.
    tile.EndViewProgression();
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_FALSE(tile.Icons().IsVisible(kIcon));
    tile.SetViewSize(SIZE{400, 300});
    tile.UpdateLayout(false);
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_EQ(m.display(), before);
}

TEST(TileProgression, AnAlignedImageGetsItsAlignmentBackAndAReversedOneStartsTopRight) {
    MammoTile m;
    CTileImg& tile = m.tile();
    int changed = 0;
    // Asserted, because without an alignment in the snapshot the later checks would prove nothing
    // about giving it back.
    ASSERT_TRUE(tile.SnapToAlignment(7, 0, changed));
    const MammoTile::Display before = m.display();
    tile.StepViewProgression(true, true, nullptr, 0);
    // The top-right view first.
    EXPECT_GE(m.shown().right, 1024);
    EXPECT_LE(m.shown().top, 0);
    // The alignment is suspended while the progression places the view, and it returns with the
    // saved flags on exit.
    EXPECT_EQ(tile.m_nZoomFlags & CTileImg::kZoomAligned, 0);
    tile.StepViewProgression(true, true, nullptr, 0);
    tile.EndViewProgression();
    EXPECT_EQ(m.display(), before);
    EXPECT_EQ(tile.GetAlignmentPosition(), 7);
    // A restart while running keeps the display from before the first start.
    tile.StepViewProgression(true, false, nullptr, 0);
    tile.StepViewProgression(true, false, nullptr, 0);
    // Restarts from view 2. If this saved the display afresh, the exit below would return to a
    // progression view and not to the aligned display.
    tile.StartViewProgression(true, false);
    EXPECT_EQ(m.icon().text, "View progression (1/15)");
    tile.EndViewProgression();
    EXPECT_EQ(m.display(), before);
}

TEST(TileProgression, TheIconsMenuStepsAndEndsThroughThePanel) {
    MammoTile m;
    CTileImg& tile = m.tile();
    const MammoTile::Display before = m.display();
    m.world.panel.StepViewProgression(true);
    IOverlayIconMouseEvent* handler = m.icon().handler;
    // The progression handles the mouse on its own icon. Asserted, since the calls below go
    // through this pointer.
    ASSERT_EQ(handler, &tile.m_progression);
    EXPECT_FALSE(handler->OnOverlayIconMouseEvent(kIcon, 1, 1, POINT{30, 10}, &tile)) << "left: not the icon's";
    // The choice is set before the press, so a menu opened too early would be recorded by the host
    // and would also step the view.
    m.host.menuChoice = CViewProgression::kNextView;
    // The press is reported as handled although it does nothing; the menu waits for the following
    // event with 1 as its second argument.
    EXPECT_TRUE(handler->OnOverlayIconMouseEvent(kIcon, 0, 2, POINT{30, 10}, &tile));
    EXPECT_TRUE(m.host.menus.empty()) << "the press opens nothing";
    EXPECT_TRUE(handler->OnOverlayIconMouseEvent(kIcon, 1, 2, POINT{30, 10}, &tile));
    // Asserted because the entries are read from the first recorded menu.
    ASSERT_EQ(m.host.menus.size(), 1u);
    std::vector<std::string> entries;
    for (const SContextMenuItem& item : m.host.menus[0]) entries.push_back(item.text);
    EXPECT_EQ(entries, (std::vector<std::string>{"Next view", "Previous view", "Exit progression"}));
    // The chosen entry has already taken effect when the handler returns, moving from view 1 to
    // view 2.
    EXPECT_EQ(m.icon().text, "View progression (2/15)");
    m.host.menuChoice = CViewProgression::kPreviousView;
    handler->OnOverlayIconMouseEvent(kIcon, 1, 2, POINT{30, 10}, &tile);
    EXPECT_EQ(m.icon().text, "View progression (1/15)");
    m.host.menuChoice = 0;  // dismissed
    handler->OnOverlayIconMouseEvent(kIcon, 1, 2, POINT{30, 10}, &tile);
    EXPECT_EQ(m.icon().text, "View progression (1/15)");
    m.host.menuChoice = CViewProgression::kExitProgression;
    handler->OnOverlayIconMouseEvent(kIcon, 1, 2, POINT{30, 10}, &tile);
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kStopped);
    EXPECT_EQ(m.display(), before);
    // The panel's restart and reset.
    m.world.panel.RestartViewProgression();
    EXPECT_EQ(tile.GetViewProgressionState(), CViewProgression::kRunning);
    m.world.panel.ResetViewProgression();
    EXPECT_EQ(m.display(), before);
}

}  // namespace
