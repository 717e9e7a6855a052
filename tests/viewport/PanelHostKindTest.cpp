// Where a panel stands decides its host kind: a main frame's page (3), a
// card panel of its own kind, a container that names one. A panel that
// changes place changes kind, and with it the count of panels in pages, its
// tiles' zoom (a figure's kept view comes back in a page; a panel leaving a
// single-image page goes back to factor 1), and its tiles' layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "viewport/ImagePanelHost.h"

namespace {

using namespace paneltest;

// A window above panels: a card panel of a kind (or -1), or a frame.
class HostWindow final : public CWindowObject, public IPanelHostWindow {
public:
    // A null parent drops WS_CHILD, since a child window cannot exist without one; the window is
    // then top level and still visible.
    HostWindow(HWND parent, int kind, bool frame = false) : m_kind(kind), m_frame(frame) {
        EnsureClass("QvTestHostWindow");
        CreateEx(0, "QvTestHostWindow", "", (parent != nullptr ? WS_CHILD : 0) | WS_VISIBLE, RECT{0, 0, 300, 300},
                 parent);
    }
    int GetPanelDisplayKind() const override { return m_kind; }
    bool IsFrameWindow() const override { return m_frame; }

private:
    int m_kind;
    bool m_frame;
};

// A plain window between them (a page, a splitter).
class PlainWindow final : public CWindowObject {
public:
    explicit PlainWindow(HWND parent) {
        EnsureClass("QvTestPlainWindow");
        CreateEx(0, "QvTestPlainWindow", "", (parent != nullptr ? WS_CHILD : 0) | WS_VISIBLE, RECT{0, 0, 300, 300},
                 parent);
    }
};

// The application's answer on main frames.
class FrameHost final : public IImagePanelHost {
public:
    // Registers itself for as long as it lives. The destructor sets the host to null and does not
    // bring back an earlier one, so a test keeps a single FrameHost, made before anything asks for
    // a kind.
    FrameHost() { SetImagePanelHost(this); }
    ~FrameHost() { SetImagePanelHost(nullptr); }
    bool IsMainFrameWindow(HWND window) const override {
        return std::find(mainFrames.begin(), mainFrames.end(), window) != mainFrames.end();
    }
    // Filled by the test for each case; while it is empty no window counts as a main frame.
    std::vector<HWND> mainFrames;
};

// A container that gives its panels a kind (-1: none of its own).
struct KindContainer final : IPanelContainer {
    explicit KindContainer(int k) : kind(k) {}
    int GetDisplayKind() const override { return kind; }
    int kind;
};

// Builds each chain out of real nested windows and asks for the kind by window handle alone, so no
// panel is needed here.
TEST(PanelHostKind, TheWindowsAboveAPanelGiveItsKind) {
    FrameHost host;
    // main frame > card panel (5) > page: 3, the frame's page.
    // frame (not main) > card panel (7) > page: 7.
    // card panel (6) > frame > page: 3, the search ends at the frame.
    // card (6) > card (-1) > page: 6, the nearest card that names a kind.
    // page alone: 3.
    struct SCase {
        const char* name;
        bool mainFrame;
        // The order matters because each window is created as the child of the one before it. A -1
        // is a card that names no kind, while -2 never reaches a window: it only selects the frame
        // variant below.
        std::vector<int> cards;  // outermost first; -2 a frame window
        int expected;
    };
    const SCase cases[] = {
        {"a main frame's page", true, {5}, 3},
        {"a card panel in another frame", false, {-2, 7}, 7},
        {"a card panel beyond the first frame", false, {6, -2}, 3},
        {"the nearest card that names a kind", false, {6, -1}, 6},
        {"nothing above", false, {}, 3},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CWindowObject>> chain;
        PlainWindow top(nullptr);
        // The top window is new in each case, so its handle can be listed only once it exists. In
        // the first case the card names 5, yet the main frame above it makes the answer 3.
        if (c.mainFrame) host.mainFrames = {top.GetSafeHwnd()};
        HWND parent = top.GetSafeHwnd();
        for (int card : c.cards) {
            chain.push_back(card == -2 ? std::make_unique<HostWindow>(parent, -1, true)
                                       : std::make_unique<HostWindow>(parent, card));
            // The next window goes inside this one, so after the loop `parent` is the innermost
            // window and the page lands directly in it.
            parent = chain.back()->GetSafeHwnd();
        }
        PlainWindow page(parent);
        EXPECT_EQ(CImagePanel::HostKindOfWindow(page.GetSafeHwnd()), c.expected);
        // Emptied for each case, because a case without a main frame does not set the list, and
        // Windows may give an old handle value to a new window. The chain then goes from the
        // innermost window outwards.
        host.mainFrames.clear();
        while (!chain.empty()) chain.pop_back();
    }
}

// A panel of `images` tiles made in the window `parent`.
struct HostedPanel {
    // With displayState -1 the kind is left to the surroundings: a null parent gives 3, a card its
    // own kind. Any other value used here, such as 1 or 5, is the kind the panel starts with.
    explicit HostedPanel(HWND parent, int images = 3, int displayState = -1, SIZE size = {200, 160})
        : metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f) {
        for (int i = 0; i < images; ++i) {
            stack.push_back(MakeImage(SImageShape(40, 30, 0.5, 0.5)));
            // Each image gets its own grey ramp. The brightest pixel used in these tests is 10 +
            // 39 + 2 * 29 + 3 = 110 in a fourth image, so the cast to eight bits never wraps.
            AttachPattern(*stack.back(), 40, 30, [i](int x, int y) { return static_cast<uint8_t>(10 + x + 2 * y + i); });
            stack.back()->SetPositionNumbers(i + 1, i);
        }
        PanelFigureList figures;
        for (auto& image : stack) figures.push_back(SPanelFigure{image.get(), nullptr, {}, false});
        CImagePanel::SCreation values;
        values.displayState = displayState;
        panel.m_pMetrics = &metrics;
        // The result is kept rather than asserted, because the fatal assertions of the test
        // library return from the function and cannot stand in a constructor. Each test checks
        // `made` itself before it touches a tile.
        made = panel.CreateForFigures(parent, RECT{0, 0, size.cx, size.cy}, figures, values);
    }
    // The order of the members is their lifetime: the panel is declared after the metrics and
    // images it points to, so it is destroyed before them.
    CToolbarMetrics metrics;
    std::vector<TestImage> stack;
    CImagePanel panel;
    bool made = false;
};

TEST(PanelHostKind, ThePanelsInPagesAreCountedWhileTheyStandThere) {
    RecordingPanelHost host;
    // The count is shared by all panels of the process, so the test compares with the value found
    // at its start and not with zero.
    const int before = CImagePanel::GetLinkedPanelCount();
    HostWindow card(nullptr, 7);
    // Declared outside the inner block, so the containers outlive the panels that are pointed at
    // them.
    KindContainer report(5), none(-1), page(3);
    {
        HostedPanel inPage(nullptr);
        ASSERT_TRUE(inPage.made);
        EXPECT_EQ(inPage.panel.m_nDisplayState, 3);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + 1);
        HostedPanel onCard(card.GetSafeHwnd());
        ASSERT_TRUE(onCard.made);
        EXPECT_EQ(onCard.panel.m_nDisplayState, 7) << "the card panel's kind";
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + 1);

        // A container's own kind overrides the window's; -1 leaves it.
        inPage.panel.SetContainer(&report);
        // Kind 5 wins over the 3 the window gives, and the panel leaves the count, since it no
        // longer stands in a page.
        EXPECT_EQ(inPage.panel.m_nDisplayState, 5);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before);
        inPage.panel.SetContainer(&none);
        EXPECT_EQ(inPage.panel.m_nDisplayState, 3);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + 1);
        onCard.panel.SetContainer(&page);
        // The reverse case: the container's 3 wins over the card's 7, so the second panel joins
        // the count as well.
        EXPECT_EQ(onCard.panel.m_nDisplayState, 3);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + 2);
        // The same kind again changes nothing.
        onCard.panel.SetContainer(&none);
        // Back to the card's kind first, so that the two calls that follow are one real change and
        // one repetition. Counting the repetition would give before + 3.
        EXPECT_EQ(onCard.panel.m_nDisplayState, 7);
        onCard.panel.SetContainer(&page);
        onCard.panel.SetContainer(&page);
        EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before + 2);
        inPage.panel.SetContainer(nullptr);
        onCard.panel.SetContainer(nullptr);
    }
    EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before) << "panels that go leave the count";
}

TEST(PanelHostKind, APanelLeavingASingleImagePageGoesBackToFactorOneCentred) {
    RecordingPanelHost host;
    const int before = CImagePanel::GetLinkedPanelCount();
    // Kind 1 has to be asked for, since a panel with no parent window would otherwise take 3.
    HostedPanel single(nullptr, 2, 1);
    ASSERT_TRUE(single.made);
    ASSERT_EQ(single.panel.m_nDisplayState, 1);
    EXPECT_EQ(CImagePanel::GetLinkedPanelCount(), before) << "kind 1 is not counted";
    // A factor of 3 and an uneven shift lie far from the state expected later, so a reset that
    // forgot the zoom or the position would show.
    single.panel.SetImgZoomFactor(CTileImg::kZoomExplicit, 3.0, 3.0);
    single.panel.MoveImagePosition(25, -17, false, false, false);
    CTileImg& tile = *single.panel.GetTileAt(0);
    ASSERT_DOUBLE_EQ(tile.m_dZoomX, 3.0);
    KindContainer page(3);
    single.panel.SetContainer(&page);
    EXPECT_EQ(single.panel.m_nDisplayState, 3);
    // The image's own zoom mode at factor 1 (a fitted mode fits the view),
    // in the middle of the view.
    const int mode = single.stack[0]->GetRenderFlags();
    // Only the explicit bit is compared; the other bits of the mode may differ.
    EXPECT_EQ(tile.m_nZoomFlags & CTileImg::kZoomExplicit, mode & CTileImg::kZoomExplicit);
    if (mode & CTileImg::kZoomExplicit) {
        EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 1.0);
    } else {
        // The 40 x 30 image fits by its tighter side. In a view of the full 200 x 160 that is
        // min(5.0, 5.33) = 5.0; the tolerance leaves room for rounding to whole pixels.
        EXPECT_NEAR(tile.m_dDisplayFactorX, std::min(tile.m_sizeView.cx / 40.0, tile.m_sizeView.cy / 30.0), 0.05);
    }
    EXPECT_NE(tile.m_dDisplayFactorX, 3.0);
    // Origin plus half the displayed size is the middle of the image, which must fall on the
    // middle of the view to within one pixel of integer rounding.
    EXPECT_NEAR(tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx / 2.0, tile.m_sizeView.cx / 2.0, 1.0);
    EXPECT_NEAR(tile.m_ptOrigin.y + tile.m_sizeDisplayed.cy / 2.0, tile.m_sizeView.cy / 2.0, 1.0);
    // `page` was declared after the panel and is destroyed before it, so the panel has to let go
    // of it here.
    single.panel.SetContainer(nullptr);
}

// A tile whose figure kept another view (a figure fitted into a report area).
void GiveKeptView(CTileImg& tile, double zoom, POINT offset) {
    // The flag is set together with the values, since it is what tells a tile that a kept view is
    // waiting; the offset counts from the middle of the view.
    tile.m_bAltView = true;
    tile.m_dAltZoomX = tile.m_dAltZoomY = zoom;
    tile.m_ptAltOffset = offset;
}

TEST(PanelHostKind, EnteringAPageAnExplicitTileShowsTheViewItsFigureKept) {
    RecordingPanelHost host;
    HostWindow card(nullptr, 5);
    HostedPanel report(card.GetSafeHwnd(), 1);
    ASSERT_TRUE(report.made);
    ASSERT_EQ(report.panel.m_nDisplayState, 5);
    CTileImg& tile = *report.panel.GetTileAt(0);
    RecordingTextLayout text;
    tile.SetTextLayout(&text);
    // The tile's own zoom differs from the kept 2.0, so the checks can tell which of the two is
    // shown. Recording the state then fixes the view size the kept offset is later measured in.
    report.panel.SetImgZoomFactor(CTileImg::kZoomExplicit, 0.5, 0.5);
    tile.RecordCurrentZoomState();
    const SIZE recorded = tile.m_sizeRecordedView;
    GiveKeptView(tile, 2.0, POINT{-30, -12});

    // Called directly while the panel is still of kind 5, to test the takeover of the view apart
    // from the change of container.
    report.panel.ResetZoomOnStateChange();
    EXPECT_DOUBLE_EQ(tile.m_dZoomX, 2.0);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorY, 2.0);
    // The kept offset becomes an origin by adding half the recorded view, rounded up. For a view
    // of 200 x 160 that is -30 + 100 = 70 and -12 + 80 = 68; a width of 199 would also add 100.
    const POINT pan{-30 + (recorded.cx + 1) / 2, -12 + (recorded.cy + 1) / 2};
    EXPECT_EQ(tile.m_ptRecordedPan.x, pan.x);
    EXPECT_EQ(tile.m_ptRecordedPan.y, pan.y);
    EXPECT_EQ(tile.m_ptOrigin.x, pan.x);
    EXPECT_EQ(tile.m_ptOrigin.y, pan.y);
    EXPECT_FALSE(tile.m_bAltView) << "the kept view is used once";
    EXPECT_DOUBLE_EQ(tile.m_dAltZoomX, 1.0);
    EXPECT_EQ(tile.m_ptAltOffset.x, 0);
    EXPECT_NE(std::find(text.lines.begin(), text.lines.end(), 3), text.lines.end()) << "the zoom text is redone";

    // Through the move into a page: the kept view shows at its zoom.
    GiveKeptView(tile, 1.5, POINT{0, 0});
    KindContainer page(3);
    report.panel.SetContainer(&page);
    EXPECT_EQ(report.panel.m_nDisplayState, 3);
    EXPECT_DOUBLE_EQ(tile.m_dZoomX, 1.5);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 1.5);
    EXPECT_EQ(tile.m_sizeDisplayed.cx, 60) << "40 pixels at 1.5";
    EXPECT_FALSE(tile.m_bAltView);
    // A kind that takes nothing over (9) leaves the tile's zoom alone.
    GiveKeptView(tile, 4.0, POINT{0, 0});
    // Leaving kind 3 for 9 must neither apply the waiting view nor drop it: the zoom stays at 1.5
    // and the flag stays set.
    KindContainer whole(9);
    report.panel.SetContainer(&whole);
    EXPECT_DOUBLE_EQ(tile.m_dZoomX, 1.5);
    EXPECT_TRUE(tile.m_bAltView);
    // The containers and the text layout were declared after the panel and go before it, so both
    // are detached while they still exist.
    report.panel.SetContainer(nullptr);
    tile.SetTextLayout(nullptr);
}

TEST(PanelHostKind, AFittedTrueSizeTileKeepsItsShownScaleThroughAChangeOfKind) {
    RecordingPanelHost host;
    HostWindow card(nullptr, 6);
    HostedPanel report(card.GetSafeHwnd(), 1);
    ASSERT_TRUE(report.made);
    CTileImg& tile = *report.panel.GetTileAt(0);
    // Fitted at true size on a monitor of ratio 1.25 x 0.8.
    tile.m_nZoomFlags = CTileImg::kZoomCalibrated;
    tile.m_dCalibRatioX = 1.25;
    tile.m_dCalibRatioY = 0.8;
    tile.m_dZoomX = 2.0;
    tile.m_dZoomY = 2.0;
    // The shown scale is zoom times monitor ratio: 2.0 * 1.25 = 2.5 across and 2.0 * 0.8 = 1.6
    // down. The fields are set by hand, so no calibrated monitor is needed.
    tile.m_dDisplayFactorX = 2.5;
    tile.m_dDisplayFactorY = 1.6;
    GiveKeptView(tile, 3.0, POINT{4, 4});
    // Repeated to catch drift. If a reset took the shown scale as the new zoom, the ratio would be
    // multiplied in again each time: 2.0, 2.5, 3.125.
    for (int round = 0; round < 3; ++round) report.panel.ResetZoomOnStateChange();
    EXPECT_DOUBLE_EQ(tile.m_dZoomX, 2.0);
    EXPECT_DOUBLE_EQ(tile.m_dZoomY, 2.0);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorX, 2.5);
    EXPECT_DOUBLE_EQ(tile.m_dDisplayFactorY, 1.6);
    EXPECT_FALSE(tile.m_bAltView) << "a fitted tile drops a kept view";
    EXPECT_EQ(tile.m_sizeRecordedView.cx, tile.m_sizeView.cx);
}

TEST(PanelHostKind, AClonedTileListIsOneViewOfTheSameStatesWithNewSerials) {
    RecordingPanelHost host;
    HostedPanel source(nullptr, 4);
    ASSERT_TRUE(source.made);
    source.panel.SetTileMode(2, 1, 0, true, false);
    source.panel.SetImgZoomFactor(CTileImg::kZoomExplicit, 2.0, 2.0);
    source.panel.ScrollToImage(2, false, 0, false);
    source.panel.SetStackMode(1, true, std::string());
    // Taken before the cloning, so they serve both checks: the clone's serials are new and the
    // source's are unchanged.
    std::vector<int64_t> serials;
    for (CTileImg* tile : source.panel.GetTiles()) serials.push_back(tile->m_nFigureId);

    std::unique_ptr<CImagePanel> clone = source.panel.CloneTiles(nullptr, RECT{0, 0, 200, 160});
    ASSERT_NE(clone, nullptr);
    // The source shows two columns, but the clone starts with a single view; the stack position
    // and stack mode do carry over.
    EXPECT_EQ(clone->m_nTileCols, 1);
    EXPECT_EQ(clone->m_nTileRows, 1);
    EXPECT_EQ(clone->m_nStackIndex, 2);
    EXPECT_EQ(clone->GetStackMode(), 1);
    EXPECT_TRUE(clone->IsStackWithPS());
    ASSERT_EQ(clone->GetTileCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const CTileImg& a = *source.panel.GetTileAt(i);
        const CTileImg& b = *clone->GetTileAt(i);
        SCOPED_TRACE(i);
        // The same image object, not a copy: both panels look at one image.
        EXPECT_EQ(b.GetImage(), a.GetImage());
        EXPECT_DOUBLE_EQ(b.m_dZoomX, 2.0);
        EXPECT_EQ(b.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
        // Searched for among all the source's serials, not only that of the matching tile, so a
        // reshuffled set would fail too.
        EXPECT_EQ(std::count(serials.begin(), serials.end(), b.m_nFigureId), 0) << "a serial of its own";
        EXPECT_EQ(a.m_nFigureId, serials[static_cast<size_t>(i)]) << "the source keeps its serials";
    }
    EXPECT_EQ(clone->GetFirstViewTile()->GetImage(), source.stack[2].get());
}

TEST(PanelHostKind, AFiguresKeptViewShowsInAPageAndOnlyThere) {
    RecordingPanelHost host;
    // The same figure goes through both kinds. Its own view is at 0.5 and its kept view at 2.0, so
    // the zoom alone shows which was used.
    for (const int kind : {3, 5}) {
        SCOPED_TRACE(kind);
        HostedPanel panel(nullptr, 1, kind);
        ASSERT_TRUE(panel.made);
        CTileImg& tile = *panel.panel.GetTileAt(0);
        FakeStateFigure figure(tile.GetImage(), nullptr);
        figure.display.light = tile.GetLight();
        figure.display.zoomMode = CTileImg::kZoomExplicit;
        figure.display.zoomX = figure.display.zoomY = 0.5;
        figure.display.viewSize = tile.m_sizeView;
        // At 0.5 the 40 x 30 image is shown as 20 x 15, so stepping back 10 and 7 from the middle
        // centres it.
        figure.display.origin = POINT{tile.m_sizeView.cx / 2 - 10, tile.m_sizeView.cy / 2 - 7};
        figure.display.altValid = true;
        figure.display.altZoomX = figure.display.altZoomY = 2.0;
        figure.display.altOffset = POINT{-40, -30};
        int changed = 0;
        tile.ApplyFigure(&figure, changed);
        EXPECT_TRUE(tile.m_bAltView) << "the tile holds the figure's kept view";
        EXPECT_EQ(tile.m_ptAltOffset.x, -40);
        if (kind == 3) {
            EXPECT_DOUBLE_EQ(tile.m_dZoomX, 2.0);
            // The page shows the kept offset counted from the middle of the view: with a width of
            // 200, -40 + 100 = 60.
            EXPECT_EQ(tile.m_ptOrigin.x, -40 + (tile.m_sizeView.cx + 1) / 2);
        } else {
            EXPECT_DOUBLE_EQ(tile.m_dZoomX, 0.5);
            EXPECT_EQ(tile.m_ptOrigin.x, tile.m_sizeView.cx / 2 - 10);
        }
        // The figure text carries it: flag and offset on "offset", the pair on "clip".
        std::string text;
        tile.WriteFigureText(text, false);
        // The first pair is the origin shown now, measured from the middle of the view, then the
        // flag and the kept offset. For kind 5 the line reads "offset -10 -7 1 -40 -30", so the
        // kept view is written even where it is not shown.
        EXPECT_NE(text.find("offset " + std::to_string(tile.m_ptOrigin.x - tile.m_sizeView.cx / 2) + " " +
                            std::to_string(tile.m_ptOrigin.y - tile.m_sizeView.cy / 2) + " 1 -40 -30\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" 2.000000 2.000000\nlight"), std::string::npos) << text;
    }
}

TEST(PanelHostKind, AMammogramsCadReportShowsAtOnceOnlyInAPanelMadeForAPage) {
    RecordingPanelHost host;
    struct SCase {
        int kind;
        bool shown;
    } cases[] = {{3, true}, {5, false}, {7, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        TestImage image = MakeImage(SImageShape(40, 30));
        CPSData cad{nullptr, nullptr};
        cad.label = "#002 MAMMO CAD SR";
        cad.sopInstanceUid = "1.2.3.77";
        cad.isCAD = true;
        auto* marks = new FakeStateFigure(image.get(), &cad);
        CToolbarMetrics metrics(nullptr, 32.0f, 4.0f, 0.75f, 0.48f);
        CImagePanel panel;
        panel.m_pMetrics = &metrics;
        CImagePanel::SCreation values;
        values.displayState = c.kind;
        // The creation is handed the image but not `marks`, so a tile that shows them has found
        // them through the image.
        ASSERT_TRUE(panel.CreateForFigures(nullptr, RECT{0, 0, 200, 160},
                                           PanelFigureList{SPanelFigure{image.get(), nullptr, {}, false}}, values));
        EXPECT_EQ(panel.GetTileAt(0)->GetCADFigure(), c.shown ? marks : nullptr);
        panel.DeleteTiles();
    }
}

}  // namespace
