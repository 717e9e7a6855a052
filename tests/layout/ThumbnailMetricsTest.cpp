// The thumbnail metrics from the toolbar metrics and the settings, and the
// two flow layouters: wrapping, uncounted items, the finished extent and the
// rest of an open line.
#include <gtest/gtest.h>

#include "layout/ThumbnailMetrics.h"
#include "widgets/ToolbarMetrics.h"

namespace {

struct SMetricsCase {
    float unit, thumbnailUnits;
    int parallel;
    bool header;
    int gap, border, infoLine, headerHeight, cellSize, imageSize, columns;
    float minAspect, maxAspect;
};

TEST(ThumbnailMetrics, PixelSizesFollowTheUnitAndTheSettings) {
    const SMetricsCase cases[] = {
        // 100 %: gap 3, border 1, 24-pixel lines, a 128-pixel cell.
        {32, 3, 1, true, 3, 1, 24, 24, 128, 96, 1, 0.75f, 1.5f},
        // An image of 5 units makes the cell 160 pixels.
        {32, 5, 1, false, 3, 1, 24, 0, 160, 160, 1, 0.75f, 1.5f},
        // Two side by side: square shapes.
        {32, 3, 2, true, 3, 1, 24, 24, 128, 96, 2, 1.0f, 1.0f},
        // 200 %.
        {64, 3, 1, true, 6, 2, 48, 48, 256, 192, 1, 0.75f, 1.5f},
        // Settings past the range are held to 1..8.
        {32, 3, 0, true, 3, 1, 24, 24, 128, 96, 1, 0.75f, 1.5f},
        {32, 3, 40, true, 3, 1, 24, 24, 128, 96, 8, 1.0f, 1.0f},
        // Small units never make the gap or border vanish.
        {8, 3, 1, true, 1, 1, 6, 6, 32, 24, 1, 0.75f, 1.5f},
    };
    for (const SMetricsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " parallel " << c.parallel);
        CToolbarMetrics tm{nullptr, c.unit, c.thumbnailUnits, 0.75f, 0.48f};
        SThumbnailSettings s;
        s.parallelImages = c.parallel;
        s.showHeader = c.header;
        SThumbnailMetrics m;
        InitThumbnailMetrics(m, &tm, s);
        EXPECT_EQ(m.gap, c.gap);
        EXPECT_EQ(m.border, c.border);
        EXPECT_EQ(m.infoLine, c.infoLine);
        EXPECT_EQ(m.headerHeight, c.headerHeight);
        EXPECT_EQ(m.footerHeight, 0);
        EXPECT_EQ(m.cellSize, c.cellSize);
        EXPECT_EQ(m.imageSize, c.imageSize);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_FLOAT_EQ(m.minAspect, c.minAspect);
        EXPECT_FLOAT_EQ(m.maxAspect, c.maxAspect);
        EXPECT_EQ(m.vertical, 0);
        EXPECT_EQ(m.metrics, &tm);
    }
    CToolbarMetrics tm{nullptr, 32, 3, 1.0f, 0.48f};
    SThumbnailSettings side;
    side.horizontalStrip = false;
    SThumbnailMetrics m;
    InitThumbnailMetrics(m, &tm, side);
    EXPECT_EQ(m.vertical, 1);
    EXPECT_EQ(m.iconSize, 32);
    EXPECT_FLOAT_EQ(m.iconSizeUnits, 1.0f);
}

// Places the sizes (counted unless negative width) and lists the positions.
struct SPlaced {
    std::vector<POINT> at;
    SIZE finish;
};
SPlaced PlaceAll(IPanelLayouter& l, std::initializer_list<std::pair<SIZE, bool>> items) {
    SPlaced out;
    for (const auto& [size, counted] : items) out.at.push_back(l.Place(size, counted));
    out.finish = l.Finish();
    return out;
}

TEST(ThumbnailLayouters, WrapAndUncountedItemsStartLines) {
    CToolbarMetrics tm{nullptr, 32, 3, 0.75f, 0.48f};
    SThumbnailMetrics m;
    SThumbnailSettings s;
    s.horizontalStrip = false;  // vertical: flows along x
    InitThumbnailMetrics(m, &tm, s);
    {
        CPanelVerticalLayouter l(&m, 3);
        l.SetMargins(0.5f, 0.25f, 1.0f);  // 16, 8, 32 pixels
        l.Reset();
        const SPlaced p = PlaceAll(l, {{{10, 5}, true}, {{10, 7}, true}, {{10, 5}, true}, {{10, 4}, true}});
        EXPECT_EQ(p.at[0], (POINT{16, 0}));
        EXPECT_EQ(p.at[2], (POINT{36, 0}));
        // The fourth starts the second line at the start margin.
        EXPECT_EQ(p.at[3], (POINT{16, 7}));
        EXPECT_EQ(p.finish, (SIZE{46 + 8, 7 + 4 + 32}));
    }
    {
        CPanelVerticalLayouter l(&m, 3);
        const SPlaced p = PlaceAll(l, {{{10, 5}, true}, {{10, 5}, true}, {{20, 6}, false}, {{10, 5}, true}});
        EXPECT_EQ(p.at[2], (POINT{0, 5}));   // a line of its own
        EXPECT_EQ(p.at[3], (POINT{0, 11}));  // and the next item another one
        RECT slot;
        ASSERT_TRUE(l.NextSlotRect(slot));
        EXPECT_EQ(slot, (RECT{10, 11, 10, 16}));
        l.Place({10, 5}, true);
        l.Place({10, 5}, true);
        EXPECT_FALSE(l.NextSlotRect(slot));  // the line is full
    }
    {
        // Wrap 1: every item on its own line.
        CPanelVerticalLayouter l(&m, 1);
        const SPlaced p = PlaceAll(l, {{{10, 5}, true}, {{12, 5}, true}});
        EXPECT_EQ(p.at[1], (POINT{0, 5}));
        EXPECT_EQ(p.finish, (SIZE{12, 10}));
    }
}

TEST(ThumbnailLayouters, HorizontalMirrorsTheAxes) {
    CToolbarMetrics tm{nullptr, 32, 3, 0.75f, 0.48f};
    SThumbnailMetrics m;
    InitThumbnailMetrics(m, &tm, SThumbnailSettings{});
    std::unique_ptr<IPanelLayouter> l = MakePanelLayouter(&m, 2);
    ASSERT_FALSE(l->IsVertical());
    l->SetCrossSize(40);
    EXPECT_EQ(l->GetAvailable(), (SIZE{0, 40}));
    l->SetMargins(0.5f, 0.25f, 1.0f);
    l->Reset();
    // Nothing placed: cross margin across, both flow margins along.
    EXPECT_EQ(l->Finish(), (SIZE{32, 16 + 8}));
    const SPlaced p = PlaceAll(*l, {{{5, 10}, true}, {{7, 10}, true}, {{4, 10}, true}});
    EXPECT_EQ(p.at[0], (POINT{0, 16}));
    EXPECT_EQ(p.at[1], (POINT{0, 26}));
    EXPECT_EQ(p.at[2], (POINT{7, 16}));
    EXPECT_EQ(p.finish, (SIZE{7 + 4 + 32, 36 + 8}));
    RECT slot;
    ASSERT_TRUE(l->NextSlotRect(slot));
    EXPECT_EQ(slot, (RECT{7, 26, 11, 26}));

    CPanelVerticalLayouter v(&m, 1);
    v.SetMargins(0.5f, 0.25f, 1.0f);
    v.Reset();
    EXPECT_EQ(v.Finish(), (SIZE{16 + 8, 32}));
}

}  // namespace
