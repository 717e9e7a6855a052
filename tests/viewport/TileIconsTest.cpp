// The icon strip of a tile and what its slots show; the mouse position box.
#include <gtest/gtest.h>

#include <memory>

#include "TileTestSupport.h"
#include "viewport/OverlayIconContainer.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Notes the icon, phase and button mask of a call and claims it as handled. A phase other than 1
// is recorded as not released; the point and the processor are ignored.
class RecordingHandler final : public IOverlayIconMouseEvent {
public:
    bool OnOverlayIconMouseEvent(int32_t index, int32_t phase, int32_t mask, POINT, IImageProcessingManager*) override {
        calls.push_back({index, phase == 1, mask});
        return true;
    }
    struct Call {
        int index;
        bool released;
        int mask;
        // Lets whole call lists be compared with vector equality, which also catches an extra or a
        // missing call.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
};

// Icons 0, 1 and 2 of 20 x 20, the middle one numbered (25 wide).
COverlayIconContainer& ThreeIcons(COverlayIconContainer& strip) {
    // The icons answer to display mask 2, so a strip set to another mask shows none of them.
    strip.SetDisplayMask(2);
    strip.BindToView(nullptr, POINT{10, 5}, SIZE{20, 20}, POINT{1, 0}, POINT{}, SIZE{});
    for (int i = 0; i < 3; ++i) {
        strip.SetIconImages(i, 0, nullptr, "tip", -1, 2, true);
        strip.SetIconState(i, 0);
    }
    // The number widens icon 1 from 20 to 25. From x = 10 the icons then span 10 to 30, 30 to 55
    // and 55 to 75.
    strip.SetNumber(1, true, 7);
    return strip;
}

TEST(OverlayIconContainer, VisibleIconsLayOutLeftToRightAndHiddenOnesTakeNoRoom) {
    COverlayIconContainer strip;
    ThreeIcons(strip);
    EXPECT_EQ(strip.GetBounds(), (RECT{10, 5, 75, 25}));
    // Hidden, or outside the display mask: no room, never hit.
    strip.SetIconState(1, -1);
    EXPECT_EQ(strip.GetBounds(), (RECT{10, 5, 50, 25}));
    int score = 0;
    bool cursor = false;
    // With icon 1 hidden, icon 2 moves up to 30 to 50, so x = 35 now belongs to it. The hit also
    // sets the hovered index, which the strip keeps.
    EXPECT_EQ(strip.HitTest(18, POINT{35, 10}, 0, score, cursor), &strip);
    EXPECT_EQ(strip.GetHovered(), 2);
    EXPECT_EQ(score, 2560);
    EXPECT_TRUE(cursor);
    strip.SetDisplayMask(1);
    EXPECT_EQ(strip.GetBounds(), (RECT{10, 5, 50, 25}));  // laid out on the next change
    // Any state change makes the strip lay itself out again with the new mask. With nothing to
    // show, its bounds shrink to an empty rectangle at its origin, and hits fail.
    strip.SetIconState(0, 1);
    EXPECT_EQ(strip.GetBounds(), (RECT{10, 5, 10, 5}));
    EXPECT_EQ(strip.HitTest(18, POINT{12, 10}, 0, score, cursor), nullptr);
}

// Codes 0, 1 and 2 are presses and 8, 9 and 10 the matching releases, with masks 1, 2 and 4 for
// the button. Other codes, such as 18, are still taken by the strip but do not reach the handler.
TEST(OverlayIconContainer, ButtonCodesReachTheHoveredIconsHandler) {
    COverlayIconContainer strip;
    ThreeIcons(strip);
    RecordingHandler handler;
    strip.SetHandler(1, &handler, true, 31);
    int score = 0;
    bool cursor = false;
    // The hit test comes first because OnMessage goes to the icon that was hovered last; x = 40
    // lies in icon 1, the one with the handler.
    ASSERT_EQ(strip.HitTest(0, POINT{40, 10}, 0, score, cursor), &strip);
    EXPECT_EQ(strip.GetCursor(), 31);
    using Call = RecordingHandler::Call;
    const struct {
        int code;
        std::vector<Call> calls;
    } cases[] = {{0, {{1, false, 1}}},  {1, {{1, false, 2}}}, {2, {{1, false, 4}}}, {8, {{1, true, 1}}},
                 {9, {{1, true, 2}}},   {10, {{1, true, 4}}}, {18, {}},           {22, {}}};
    for (const auto& c : cases) {
        handler.calls.clear();
        EXPECT_TRUE(strip.OnMessage(c.code, POINT{40, 10}, 0));
        EXPECT_EQ(handler.calls, c.calls) << "code " << c.code;
    }
    // An icon without a handler is not clickable: cursor 1; none hovered: 2.
    ASSERT_EQ(strip.HitTest(0, POINT{12, 10}, 0, score, cursor), &strip);
    EXPECT_EQ(strip.GetCursor(), 1);
    // x = 74 is still within the strip, but y = 30 is below its bottom edge of 25.
    EXPECT_EQ(strip.HitTest(0, POINT{74, 30}, 0, score, cursor), nullptr);
}

// A tile in the first and in the second view of a 2 x 1 panel.
struct IconWorld {
    // The member order matters: members are destroyed in reverse, so the panel and the tiles it
    // has adopted go first, while the image, the host and the metrics they use still exist. The
    // host is also built before the image and the tiles.
    explicit IconWorld(float unit = 32.0f)
        : metrics(nullptr, unit, 4.0f, 0.75f, 0.48f), image(MakeImage(SImageShape(100, 50))) {
        panel.m_rcClient = RECT{0, 0, 400, 200};
        panel.m_nTileCols = 2;
        panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        panel.m_nDisplayState = 3;
        panel.m_pMetrics = &metrics;
        for (CTileImg*& tile : tiles) {
            auto owned = std::make_unique<CTileImg>();
            tile = owned.get();
            tile->AttachImage(image.get(), &panel);
            // The panel owns the tile from here on; the tiles array only keeps a plain pointer for
            // the tests.
            panel.AdoptTile(std::move(owned));
        }
        panel.m_pFirstViewTile = tiles[0];
    }
    CToolbarMetrics metrics;
    StatusHost host;
    TestImage image;
    CImagePanel panel;
    CTileImg* tiles[2] = {};
};

// Refreshes the icons first, so the result reflects settings changed just before the call. The
// slots come back in rising order, ready to compare with a list.
std::vector<int> Shown(CTileImg& tile) {
    tile.UpdateStatusIcons();
    std::vector<int> shown;
    for (int i = 0; i < COverlayIconContainer::kIconCount; ++i)
        if (tile.Icons().IsVisible(i)) shown.push_back(i);
    return shown;
}

// Slot visibility depends on three things at once: the image's status, whether the tile is the
// panel's first view, and the panel's cine and display state. The same tile is therefore asked
// again after each change.
TEST(TileIcons, SlotsFollowTheTileTheViewAndTheQuietState) {
    IconWorld w;
    w.panel.m_bMaximized = true;
    w.host.status.lossy = true;
    w.image->ChangeReportReferences(1);
    // The image is in a presentation state.
    CPSData state(nullptr, nullptr);
    auto* figure = new FakeStateFigure(w.image.get(), &state);
    figure->display.light = CLightSetting("", 400, 40);
    // The figure takes over the tile's present zoom mode, so that applying it leaves no difference
    // in zoom and the state can count as fully applied.
    figure->display.zoomMode = w.tiles[0]->m_nZoomFlags;
    w.host.status.smartLink = true;
    w.host.status.seriesOffset = true;
    EXPECT_EQ(Shown(*w.tiles[0]), (std::vector<int>{0, 2, 7, 8, 9, 12}));
    // A later view shows neither the close icon nor link, state or report.
    EXPECT_EQ(Shown(*w.tiles[1]), (std::vector<int>{9, 12}));
    // During cine the lossy and report icons go.
    w.panel.m_bCineRunning = true;
    EXPECT_EQ(Shown(*w.tiles[0]), (std::vector<int>{0, 2, 7, 12}));
    w.panel.m_bCineRunning = false;
    w.panel.m_nDisplayState = 9;
    // Display state 9 hides the state, report and lossy icons, one more than cine does: the state
    // icon in slot 7 goes as well.
    EXPECT_EQ(Shown(*w.tiles[0]), (std::vector<int>{0, 2, 12}));

    w.panel.m_nDisplayState = 3;
    // Showing the state's figure, then changed since.
    int changed = 0;
    w.tiles[0]->ApplyFigure(figure, changed);
    w.tiles[0]->UpdateStatusIcons();
    EXPECT_EQ(w.tiles[0]->Icons().Icon(7).state, 0);
    EXPECT_EQ(w.tiles[0]->Icons().Icon(7).text, "Presentation state(s) fully applied");
    // Moves the light away from the 400 / 40 stored in the figure. The figure is still shown but
    // no longer matches in full, so icon 7 has to drop to state 1 and the weaker text.
    w.panel.UseLightWindowLevel(300, 30);
    w.host.status.mirrorLink = true;
    w.host.status.linkNumber = 4;
    w.panel.m_nScrollingMode = 3;
    w.tiles[0]->UpdateStatusIcons();
    const COverlayIconContainer& icons = w.tiles[0]->Icons();
    EXPECT_EQ(icons.Icon(8).state, 1);
    EXPECT_EQ(icons.Icon(8).text, "Image attached to report");
    EXPECT_EQ(icons.Icon(7).state, 1);
    EXPECT_EQ(icons.Icon(7).text, "Presentation state overlay(s) applied");
    EXPECT_EQ(icons.Icon(2).state, 1);
    EXPECT_EQ(icons.Icon(2).text, "Image Link 4");
    EXPECT_EQ(icons.Icon(2).Highlight(), 2);
}

// Icon 5 names the plug-in that made the image; its click asks the plug-in
// to open it and marks the answer; icon 9's click fetches the full quality;
// icons 1 and 4 ignore clicks, and only the left button's release clicks.
TEST(TileIcons, APluginsImageAndALossyImageAnswerTheirIconsClicks) {
    IconWorld w;
    EXPECT_FALSE(w.tiles[0]->Icons().IsVisible(CTileImg::kIconPlugin)) << "an archive image";
    // The tiles already in the world were attached without a name, so a new one is attached after
    // it is set. Its icon has to appear without a call to UpdateStatusIcons.
    w.host.pluginName = "Maker Plugin";
    auto owned = std::make_unique<CTileImg>();
    CTileImg& tile = *owned;
    tile.AttachImage(w.image.get(), &w.panel);
    // Ownership moves to the panel but the object stays where it is, so the tile reference remains
    // valid.
    w.panel.AdoptTile(std::move(owned));
    const COverlayIconContainer& icons = tile.Icons();
    ASSERT_TRUE(icons.IsVisible(CTileImg::kIconPlugin));
    EXPECT_EQ(icons.Icon(CTileImg::kIconPlugin).text, "Maker Plugin");
    EXPECT_EQ(icons.Icon(CTileImg::kIconPlugin).Highlight(), 0);
    EXPECT_NE(icons.Icon(CTileImg::kIconPlugin).handler, nullptr) << "clickable";
    EXPECT_NE(icons.Icon(CTileImg::kIconLossy).handler, nullptr) << "clickable";

    struct Click {
        int icon, phase, button, answer;
        // The opens and reloads are running totals and the highlight carries over from row to row,
        // so the rows depend on their order. A refusal marks the icon with 1 and the next accepted
        // click clears it.
        int opens, reloads, highlight;
    } clicks[] = {
        {CTileImg::kIconPlugin, 0, 1, 1, 0, 0, 0},   // a press
        {CTileImg::kIconPlugin, 1, 2, 1, 0, 0, 0},   // the right button
        {CTileImg::kIconPlugin, 1, 1, 0, 1, 0, 1},   // refused: failed
        {CTileImg::kIconPlugin, 1, 1, 1, 2, 0, 0},   // taken: clear
        {CTileImg::kIconPlugin, 1, 1, -1, 3, 0, 0},  // no answer yet: unchanged
        {CTileImg::kIconLossy, 1, 1, -1, 3, 1, 0},
        {CTileImg::kIconLossy, 0, 1, -1, 3, 1, 0},
        {CTileImg::kIconNonDiagnostic, 1, 1, -1, 3, 1, 0},
        {CTileImg::kIconSkinLine, 1, 1, -1, 3, 1, 0},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << "icon " << c.icon << " phase " << c.phase << " button " << c.button);
        w.host.pluginAnswer = c.answer;
        EXPECT_TRUE(tile.OnOverlayIconMouseEvent(c.icon, c.phase, c.button, POINT{}, nullptr));
        EXPECT_EQ(w.host.pluginOpens, c.opens);
        EXPECT_EQ(w.host.reloads, c.reloads);
        EXPECT_EQ(icons.Icon(CTileImg::kIconPlugin).Highlight(), c.highlight);
    }
    // Known icons return true even when they ignore the click; false is kept for an index that has
    // no icon.
    EXPECT_FALSE(tile.OnOverlayIconMouseEvent(13, 1, 1, POINT{}, nullptr)) << "no such icon";
}

// The plug-in's progress codes as icon 5's mark: pending, none, failed.
TEST(TileIcons, ThePluginIconsMarkFollowsTheProgressCode) {
    IconWorld w;
    CTileImg& tile = *w.tiles[0];
    // The codes run on one tile in this order so that every 0 follows a mark and proves that it is
    // cleared. The repeated 3 shows that a second failure keeps the mark and does not toggle it.
    const struct {
        int code, highlight;
    } cases[] = {{0, 3}, {2, 0}, {1, 3}, {3, 1}, {3, 1}, {4, 0}, {3, 1}, {-1, 0}};
    for (const auto& c : cases) {
        tile.SetPluginIconState(c.code);
        EXPECT_EQ(tile.Icons().Icon(CTileImg::kIconPlugin).Highlight(), c.highlight) << "code " << c.code;
    }
}

// The label is a letter for the list kind followed by the position, so kind 3 at position 12 gives
// p12. Kind 0 and the unknown kind 7 give a bare "un", even if a position is set.
TEST(TileIcons, TheStudyMarkerNamesTheStudysListPosition) {
    IconWorld w;
    STileStatus status;
    const struct {
        int kind, position;
        const char* label;
    } cases[] = {{0, 0, "un"}, {1, 2, "c2"}, {2, 1, "u1"}, {3, 12, "p12"}, {7, 1, "un"}};
    for (const auto& c : cases) {
        status.studyListKind = c.kind;
        status.studyListPosition = c.position;
        EXPECT_EQ(w.tiles[0]->StudyMarkerLabel(status), c.label);
    }
}

// At 0.5 mm spacing the point (10, 20) reads 5.0 and 10.0 mm. Without spacing there are no
// millimetres to give, so it falls back to fractions of the 100 x 50 image: 10 / 100 = 0.1 and 20
// / 50 = 0.4. Both far edges count as inside, while one pixel further gives no cells.
TEST(TileIcons, TheMouseBoxShowsThePointInTheChosenUnitOnlyInsideTheImage) {
    IconWorld w;
    CTileImg& tile = *w.tiles[0];
    w.host.box.showPosition = true;
    struct Case {
        const char* what;
        int unit;
        double spacing;
        POINT point;
        std::vector<std::string> cells;
    } cases[] = {
        {"millimetres", 1, 0.5, {10, 20}, {"x: 5.0mm", "y: 10.0mm"}},
        {"millimetres without spacing: relative", 1, 0.0, {10, 20}, {"x: 0.1000", "y: 0.4000"}},
        {"pixels", 2, 0.5, {10, 20}, {"x: 10pix", "y: 20pix"}},
        {"relative", 3, 0.5, {50, 25}, {"x: 0.5000", "y: 0.5000"}},
        {"the far corner is inside", 2, 0.0, {100, 50}, {"x: 100pix", "y: 50pix"}},
        {"left of the image", 2, 0.0, {-1, 20}, {}},
        {"right of the image", 2, 0.0, {101, 20}, {}},
        {"above the image", 2, 0.0, {10, -1}, {}},
        {"below the image", 2, 0.0, {10, 51}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.host.box.unit = c.unit;
        tile.m_dPixelSpacingX = tile.m_dPixelSpacingY = c.spacing;
        EXPECT_EQ(tile.MousePositionCells(c.point), c.cells);
    }
    // The light cell comes after the position cells, and the two settings work independently:
    // switching off the position leaves the light cell alone in the list.
    w.host.box.showLight = true;
    w.host.box.unit = 2;
    EXPECT_EQ(tile.MousePositionCells(POINT{3, 4}), (std::vector<std::string>{"x: 3pix", "y: 4pix", "level: 0"}));
    w.host.box.showPosition = false;
    EXPECT_EQ(tile.MousePositionCells(POINT{3, 4}), (std::vector<std::string>{"level: 0"}));
    w.host.box.showLight = false;
    EXPECT_TRUE(tile.MousePositionCells(POINT{3, 4}).empty());
}

TEST(TileIcons, TheBoxCellsScaleWithTheToolbarUnit) {
    for (const float unit : {32.0f, 48.0f}) {
        SCOPED_TRACE(unit);
        IconWorld w(unit);
        w.host.box.showPosition = w.host.box.showLight = true;
        CTileImg& tile = *w.tiles[0];
        // The cells start to the right of the icon strip, so the strip has to be up to date before
        // their rectangles are asked for.
        tile.UpdateStatusIcons();
        const std::vector<RECT> rects = tile.MousePositionCellRects(3);
        const int cell = w.metrics.GetOverlayIconSize();
        // The factor 0.75 is the one IconWorld gives the metrics; rounding is to the nearest
        // pixel, so units of 32 and 48 give icons of 24 and 36.
        EXPECT_EQ(cell, static_cast<int>(unit * 0.75f + 0.5f));
        ASSERT_EQ(rects.size(), 3u);
        EXPECT_EQ(rects[0].left, tile.Icons().GetBounds().right + cell / 2);
        EXPECT_EQ(rects[0].right - rects[0].left, static_cast<int>(3 * unit + 0.5f));
        EXPECT_EQ(rects[2].right - rects[2].left, static_cast<int>(4 * unit + 0.5f));
        // Widths of 3, 3 and 4 units have to add up without gaps: at unit 32 that is 96 + 96 + 128
        // = 320. A cell that ignored the unit would pass at one size and fail at the other.
        EXPECT_EQ(rects[2].right - rects[0].left, static_cast<int>(10 * unit + 0.5f));
        EXPECT_EQ(rects[0].bottom, cell - 2);
    }
}

}  // namespace
