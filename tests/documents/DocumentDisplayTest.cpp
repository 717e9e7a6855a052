// The sample study on screen: imported into a document, hung by the default
// hanging in the main frames of two virtual monitors, and used as a user
// would, with injected clicks, wheel turns, keys and drags and the driven
// clock; the tiles' pixels are checked against the imaging layer's own
// rendering of the same slice with the same window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "SampleDocument.h"
#include "TilePixels.h"
#include "app/frames/FrameClient.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/MainFrame.h"
#include "app/frames/MainFrameFactory.h"
#include "documents/DocumentHanging.h"
#include "imaging/DicomImage.h"
#include "imaging/LightCharacteristic.h"
#include "layout/GridCell.h"
#include "platform/OffscreenBitmap.h"
#include "tests/app/AppShellTestSupport.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/layout/LayoutTestSupport.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "tests/common/ScreenPng.h"

using qvsample::Sample;

namespace {

// Both monitors are 1024 by 768, the second starting at x = 1024. The window drag test divides by
// four times these sizes, so changing them here changes its expected values.
constexpr const char* kDisplayMonitors = "1024x768+0+0*;1024x768+1024+0";

// The application's side of the image panels and tiles: the active panel,
// whose first view's tile is the active tile.
class CDisplayTestHosts final : public IImagePanelHost, public ITileHost {
public:
    CImagePanel* GetActivePanel() const override { return active; }
    // Passing null leaves no panel active, and passing the current panel again redraws nothing.
    void SetActivePanel(CImagePanel* panel) override {
        CImagePanel* old = active;
        // The new panel is stored before either redraw is asked for, so tiles that ask
        // IsActiveTile while painting get the new answer.
        active = panel;
        if (old == panel) return;
        // Both panels' tiles redraw their active mark.
        if (old) old->InvalidatePanel();
        if (panel) panel->InvalidatePanel();
    }
    int GetDefaultZoomMode() const override { return 0; }
    int GetDefaultStretchMode() const override { return 0; }
    double GetDefaultSnapZoomFactor() const override { return 1.0; }
    // The same default-constructed monitor is reported for any index, so no test depends on
    // monitor calibration.
    bool GetMonitor(int, STileMonitor& out) const override {
        out = STileMonitor{};
        return true;
    }
    std::vector<STilePreset> GetPresets(int) const override { return {}; }
    bool IsActiveTile(const CTileImg* tile) const override {
        // The null check on the tile matters: without it a null tile would equal the tile of a
        // first view that has none, and count as active.
        return active && tile && active->GetFirstViewTile() == tile;
    }
    void OnActiveWindowChanged(double) override {}
    void OnActiveLevelChanged(double) override {}
    CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) override {
        // Each call makes a fresh object; ReleaseLightCharacteristic gives the caller's reference
        // back through Release.
        return new CLightCharacteristic(values);
    }
    void ReleaseLightCharacteristic(CLightCharacteristic* light) override { light->Release(); }
    void BeginBatchUpdate() override {}
    void EndBatchUpdate() override {}
    void RefreshToolbars() override {}
    // Keys typed with the pointer over another panel go there.
    CImagePanel* PanelAtScreenPoint(POINT screen) const override {
        // Starts at the innermost window under the point and climbs the parents. A tile view
        // answers with its panel, a panel with itself, and a point over neither ends the climb
        // with null.
        for (HWND h = WindowFromPoint(screen); h; h = GetParent(h)) {
            if (auto* view = dynamic_cast<CTileView*>(CWindowObject::FromHandle(h))) return view->GetPanel();
            if (auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(h))) return panel;
        }
        return nullptr;
    }
    // A plain pointer that does not own the panel; tests read it directly to see which panel was
    // made active.
    CImagePanel* active = nullptr;
};

using tile_pixels::SViewPixels;

// Each test gets its own registry file, frames, grid collection and hanging, while the sample
// study is shared by the whole suite. Tests may change tiles and windows freely, but must leave
// the sample itself as it was.
class DocumentDisplayTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { qvsample::ReleaseSample(); }

    void SetUp() override {
        SetQVPrivateBlockTrace({});
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so TearDown has
        // to cope with members that were never made.
        ASSERT_EQ(Sample().error, "");
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/qvdisplayXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
        ResetInput();
        // The hosts are registered before any frame or panel exists, so code that asks for them
        // during window creation finds them.
        SetImagingHost(&m_imaging);
        SetImagePanelHost(&m_hosts);
        SetTileHost(&m_hosts);
        ASSERT_TRUE(SetVirtualMonitorsFromText(kDisplayMonitors));
        CQVMainFrm::SContext context;
        context.profile = m_profile.get();
        context.host = &m_frameHost;
        context.collection = &m_collection;
        m_factory = std::make_unique<CMainFrameFactory>(context);
        m_frames = std::make_unique<CMainFrames>(*m_profile, m_tree, *m_factory);
        m_frames->InitMonitors({});
        ASSERT_TRUE(m_frames->CreateMainFrames());
        m_frames->ShowAllFrames();
        qvshell::DrainMessages();
        // One view for each virtual monitor must be in the collection before hanging, because the
        // hanging places series into the cells of those views.
        ASSERT_EQ(m_collection.GetViewCount(), 2);
        m_hanging = std::make_unique<CDocumentHanging>(m_collection);
        ASSERT_GT(m_hanging->Hang(*Sample().document), 0);
        qvshell::DrainMessages();
    }
    void TearDown() override {
        // The hanging goes first, while the cells it filled still exist. The frames follow, then
        // the factory they were given by reference, and the global hosts are unset only after the
        // windows have had their last messages.
        if (m_hanging) m_hanging->Clear();
        m_hanging.reset();
        m_frames.reset();
        m_factory.reset();
        qvshell::DrainMessages();
        ResetInput();
        m_collection.RemoveAllVirtualHPs();
        SetVirtualMonitors({});
        SetTileHost(nullptr);
        SetImagePanelHost(nullptr);
        SetImagingHost(nullptr);
        std::error_code ignored;
        // The error_code overload does not throw on a file system error, so a leftover directory
        // cannot fail a test.
        std::filesystem::remove_all(m_dir, ignored);
    }

    CGridCell* CellOf(const char* modality) {
        // Series are matched by the identity of their group object, not by modality text. The
        // result is null when no listed series has that group or when it has no cell, so callers
        // check it before using PanelOf or ViewOf.
        const CDcvGroup* group = Sample().GroupOf(modality);
        for (const SDocumentSeries& s : m_hanging->Source().ListSeries())
            if (s.group == group) return m_hanging->FindCell(s.studyId, s.series);
        return nullptr;
    }
    // The cast is unchecked: the cell must be non-null and hold an image panel, as the cells from
    // CellOf are expected to do.
    static CImagePanel& PanelOf(CGridCell* cell) { return static_cast<CImageCellPanel*>(cell->GetContent())->Panel(); }
    static CTileView& ViewOf(CGridCell* cell) { return *PanelOf(cell).GetFirstView(); }
    static RECT ScreenRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    // The point is in screen coordinates, which the injected mouse input takes; convert it before
    // handing it to a tile.
    static POINT Centre(HWND hwnd) {
        const RECT r = ScreenRect(hwnd);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Queued messages are handled first, so that changes still under way have marked their areas
    // before painting is forced.
    void Repaint() {
        qvshell::DrainMessages();
        // RDW_INVALIDATE is left out on purpose for callers: only areas already marked invalid are
        // painted. A change that forgets to invalidate its tile therefore shows up as stale pixels
        // in the comparisons.
        for (const auto& frame : m_factory->Frames())
            RedrawWindow(frame->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        qvshell::DrainMessages();
    }

    // The view's pixels on screen beside the reference rendering of its tile.
    std::unique_ptr<SViewPixels> Capture(CTileView& view) {
        Repaint();
        return tile_pixels::CaptureView(view);
    }
    int ExpectTileMatchesReference(CTileView& view, const char* what) {
        // The label is attached to each failure reported inside the comparison, which tells apart
        // the several calls a single test makes. The returned count lets callers demand that
        // enough was compared.
        SCOPED_TRACE(what);
        return tile_pixels::ExpectMatchesReference(view, *Capture(view));
    }
    static int DistinctGreys(const SViewPixels& px, const RECT& r) {
        std::set<uint32_t> seen;
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left; x < r.right; x += 3) seen.insert(px.Shown(x, y));
        return static_cast<int>(seen.size());
    }

    void Click(POINT at, UINT button = VK_LBUTTON) {
        // The move comes before the press so that the button goes to the window at this point and
        // not to wherever the pointer was left.
        InjectMouseMove(at);
        InjectMouseButton(button, true);
        InjectMouseButton(button, false);
        qvshell::DrainMessages();
    }
    void Drag(UINT button, POINT from, POINT to) {
        InjectMouseMove(from);
        InjectMouseButton(button, true);
        qvshell::DrainMessages();
        // The drag starts on a move past the threshold; the next moves carry it.
        for (int i = 1; i <= 4; ++i) {
            // Each step is handled before the next is injected, so the view sees four separate
            // moves. A drag of (160, -120) passes through (40, -30), (80, -60) and (120, -90);
            // tests that compute exact results rely on these steps.
            InjectMouseMove(POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
            qvshell::DrainMessages();
        }
        InjectMouseButton(button, false);
        qvshell::DrainMessages();
    }
    // The pointer is moved first because the panel under it, not the active one, receives the key.
    void Key(UINT vk, POINT over) {
        InjectMouseMove(over);
        InjectKey(vk, true);
        InjectKey(vk, false);
        qvshell::DrainMessages();
    }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    // The profile holds references to the store and the property tree, so both are declared before
    // it and destroyed after it.
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CProfileAccess> m_profile;
    struct : IMainFrameHost {
    } m_frameHost;
    render_test::CTestHost m_imaging;
    CDisplayTestHosts m_hosts;
    qvtest::CHostScope m_grid;
    CGridCollection m_collection;
    // Declared before the frames, which keep a reference to it; members are destroyed in reverse
    // order.
    std::unique_ptr<CMainFrameFactory> m_factory;
    std::unique_ptr<CMainFrames> m_frames;
    std::unique_ptr<CDocumentHanging> m_hanging;
};

}  // namespace

TEST_F(DocumentDisplayTest, TilesShowTheirSliceWithTheImagesOwnWindow) {
    struct SCase {
        const char* modality;
        size_t images;
    };
    // The numbers are the tiles expected in each panel: one for each CT slice or US image, and one
    // for each frame of the XA run.
    for (const SCase& c : {SCase{"CT", 40}, SCase{"US", 2}, SCase{"XA", 24}}) {
        CGridCell* cell = CellOf(c.modality);
        ASSERT_NE(cell, nullptr) << c.modality;
        CImagePanel& panel = PanelOf(cell);
        EXPECT_EQ(panel.GetTileCount(), static_cast<int>(c.images));
        EXPECT_EQ(panel.m_nStackIndex, 0);
        CTileImg* tile = ViewOf(cell).GetTile();
        ASSERT_NE(tile, nullptr);
        // The window is the image's own.
        if (const CLightSetting* initial = tile->GetImage()->FindLightSetting("Initial")) {
            EXPECT_EQ(tile->GetLight().width, initial->width) << c.modality;
            EXPECT_EQ(tile->GetLight().centre, initial->centre) << c.modality;
        }
        // The lower bound keeps the comparison from passing when hardly anything was compared.
        EXPECT_GT(ExpectTileMatchesReference(ViewOf(cell), c.modality), 1000);
    }
    // The colour sector scan keeps its colour.
    std::unique_ptr<SViewPixels> us = Capture(ViewOf(CellOf("US")));
    bool colour = false;
    for (int y = 0; y < us->screen.bottom - us->screen.top && !colour; y += 2)
        for (int x = 0; x < us->screen.right - us->screen.left && !colour; x += 2) {
            const uint32_t p = us->Shown(x, y);
            // Red is in bits 16 to 23 and blue in the lowest byte. A grey pixel has equal
            // channels, so it can never be above 120 in one and below 60 in the other; a single
            // hit proves colour and ends both loops.
            colour = ((p >> 16) & 0xFF) > 120 && (p & 0xFF) < 60;
        }
    EXPECT_TRUE(colour) << "red flow of US0001";
}

TEST_F(DocumentDisplayTest, ClickActivatesTheCellAndMarksIt) {
    CGridCell* ct = CellOf("CT");
    CGridCell* mr = CellOf("MR");
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(mr, nullptr);
    EXPECT_TRUE(ct->IsActive()) << "the first cell starts active";
    EXPECT_FALSE(mr->IsActive());
    COLORREF selected = 0;
    const auto& colours = ColorTable();
    // GetColor takes a position in the colour table, so the entry is looked up by its key rather
    // than by a fixed index.
    for (size_t i = 0; i < colours.size(); ++i)
        if (std::string(colours[i].key) == "ImageSelCol") selected = m_grid.host.GetColor(static_cast<int>(i));
    EXPECT_EQ(ct->GetOuterFrameColor(), selected);
    Click(Centre(ViewOf(mr).GetSafeHwnd()));
    EXPECT_TRUE(mr->IsActive());
    EXPECT_FALSE(ct->IsActive());
    // Activity is recorded twice, as the cell's content in the grid host and as the image panel
    // inside it in the panel host. Both must follow the click.
    EXPECT_EQ(m_grid.host.activePanel, mr->GetContent());
    EXPECT_EQ(m_hosts.active, &PanelOf(mr));
    // The outer ring of the active cell takes the selection colour, the
    // other cell's goes back to its own.
    EXPECT_EQ(mr->GetOuterFrameColor(), selected);
    EXPECT_NE(ct->GetOuterFrameColor(), selected);
    Repaint();
    auto screen = CaptureScreen();
    auto ringAt = [&](CGridCell* cell) {
        // The cell's rectangle is in the client coordinates of its page, hence the conversion to
        // screen. The sample is taken on the left edge, halfway down, where the outer ring runs.
        RECT r = cell->GetRect();
        POINT p{r.left, (r.top + r.bottom) / 2};
        ClientToScreen(cell->GetPage()->GetSafeHwnd(), &p);
        const uint32_t v = screen->Pixel(p.x, p.y);
        // Screen pixels hold red in the high byte of the three, while a COLORREF holds it in the
        // lowest, so the channels are repacked before comparing.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    };
    EXPECT_EQ(ringAt(mr), mr->GetOuterFrameColor());
    EXPECT_EQ(ringAt(ct), ct->GetOuterFrameColor());
    // A press on the other monitor moves the activity there.
    CGridCell* xa = CellOf("XA");
    ASSERT_NE(xa, nullptr);
    // The right button is used here to show that activation does not depend on the left one.
    Click(Centre(ViewOf(xa).GetSafeHwnd()), VK_RBUTTON);
    EXPECT_TRUE(xa->IsActive());
    EXPECT_EQ(m_hosts.active, &PanelOf(xa));
    EXPECT_TRUE(m_hosts.IsActiveTile(ViewOf(xa).GetTile()));
    EXPECT_FALSE(m_hosts.IsActiveTile(ViewOf(mr).GetTile()));
}

TEST_F(DocumentDisplayTest, WheelAndKeysPageThroughTheSeries) {
    CGridCell* ct = CellOf("CT");
    ASSERT_NE(ct, nullptr);
    CImagePanel& panel = PanelOf(ct);
    const POINT over = Centre(ViewOf(ct).GetSafeHwnd());
    InjectMouseMove(over);
    // One wheel notch is 120; a negative turn, towards the user, goes forward one image and a
    // positive one goes back.
    InjectMouseWheel(-120);
    qvshell::DrainMessages();
    EXPECT_EQ(panel.m_nStackIndex, 1);
    EXPECT_EQ(ViewOf(ct).GetTile()->GetImage()->GetObjectName(), "CT0002");
    ExpectTileMatchesReference(ViewOf(ct), "after a wheel step");
    InjectMouseWheel(120);
    qvshell::DrainMessages();
    EXPECT_EQ(panel.m_nStackIndex, 0);

    struct SKey {
        UINT vk;
        int index;
    };
    // The indices build on one another, starting from 0 after the wheel steps. The second VK_DOWN
    // at 39 and the VK_LEFT at 0 show that paging stops at either end and does not wrap.
    const SKey keys[] = {{VK_NEXT, 1}, {VK_DOWN, 2}, {VK_RIGHT, 3}, {VK_END, 39}, {VK_DOWN, 39},
                         {VK_UP, 38},  {VK_PRIOR, 37}, {VK_HOME, 0}, {VK_LEFT, 0}};
    for (const SKey& k : keys) {
        Key(k.vk, over);
        EXPECT_EQ(panel.m_nStackIndex, k.index) << "key " << k.vk;
    }
    Key(VK_END, over);
    ExpectTileMatchesReference(ViewOf(ct), "the last slice");
    // Keys go to the panel under the pointer, whichever is active.
    CGridCell* mr = CellOf("MR");
    // The MR panel is only pointed at, never clicked. Its stack jumps to the end while the CT
    // stack stays at the 39 reached above.
    Key(VK_END, Centre(ViewOf(mr).GetSafeHwnd()));
    EXPECT_EQ(PanelOf(mr).m_nStackIndex, PanelOf(mr).GetTileCount() - 1);
    EXPECT_EQ(panel.m_nStackIndex, 39);
}

TEST_F(DocumentDisplayTest, RightDragChangesWindowAndLevel) {
    CGridCell* ct = CellOf("CT");
    ASSERT_NE(ct, nullptr);
    CTileView& view = ViewOf(ct);
    CTileImg* tile = view.GetTile();
    CDcvImage* image = tile->GetImage();
    auto* group = dynamic_cast<CDcvGroup*>(image->GetGroup());
    ASSERT_NE(group, nullptr);
    // The group's range in Hounsfield units, as the window is.
    const double low = image->ToModalityValue(group->GetValueMinimum());
    const double high = image->ToModalityValue(group->GetValueMaximum());
    // The width range is in stored units too; multiplying by the converted span over the stored
    // span rescales it. A stored span of 4000 that converts to 4000 units leaves it unchanged.
    const double widest = group->GetWindowWidthRange() * (high - low) /
                          (group->GetValueMaximum() - group->GetValueMinimum());
    ASSERT_LT(low, 0) << "CT air";
    const double width = tile->GetLight().width, centre = tile->GetLight().centre;
    ASSERT_GT(centre, low);
    std::unique_ptr<SViewPixels> before = Capture(view);
    // Four times the smallest monitor (1024 x 768) spans the whole range.
    // The drag starts at the second move (40, -30 beyond the first), so the
    // last move (160, -120) is 80, -60 from its start.
    auto widthAfter = [&](int dx) { return static_cast<double>(static_cast<int64_t>(std::floor(widest + 0.5)) * dx / 4096); };
    auto centreAfter = [&](int dy) {
        // The division truncates towards zero for upward drags as well: a range of 3000 and -60
        // pixels give -180000 / 3072, which is -58 and not -59.
        return static_cast<double>(static_cast<int64_t>(std::floor(high - low + 0.5)) * dy / 3072);
    };
    const POINT from = Centre(view.GetSafeHwnd());
    Drag(VK_RBUTTON, from, POINT{from.x + 160, from.y - 120});
    const double newWidth = tile->GetLight().width, newCentre = tile->GetLight().centre;
    EXPECT_EQ(newWidth, width + widthAfter(80));
    EXPECT_EQ(newCentre, centre + centreAfter(-60));
    EXPECT_GT(newWidth, width);
    EXPECT_LT(newCentre, centre);
    // The new window belongs to the whole series, so tiles that are not on screen must carry it
    // too.
    for (CTileImg* t : PanelOf(ct).GetTiles()) {
        EXPECT_EQ(t->GetLight().width, newWidth);
        EXPECT_EQ(t->GetLight().centre, newCentre);
    }
    // The pixels are what the new window gives.
    EXPECT_GT(ExpectTileMatchesReference(view, "new window"), 1000);
    std::unique_ptr<SViewPixels> after = Capture(view);
    int changed = 0;
    // Only every fourth pixel in each direction is looked at, and the two captures can be compared
    // by position because the view has not moved or changed size.
    for (int y = 0; y < after->screen.bottom - after->screen.top; y += 4)
        for (int x = 0; x < after->screen.right - after->screen.left; x += 4)
            changed += after->Shown(x, y) != before->Shown(x, y);
    EXPECT_GT(changed, 100);

    // Shift makes it four times as fast; a lung window is within reach.
    InjectKey(VK_SHIFT, true);
    Drag(VK_RBUTTON, from, POINT{from.x, from.y - 400});
    InjectKey(VK_SHIFT, false);
    qvshell::DrainMessages();
    // The moves are 100 pixels apart and counting starts at the second, so 200 of the 400 pixels
    // count, times four for Shift. The centre is held at the low end of the group's range if that
    // would take it further.
    EXPECT_EQ(tile->GetLight().centre, std::max(low, newCentre + centreAfter(-200 * 4)));
    EXPECT_LT(tile->GetLight().centre, -200);
    ExpectTileMatchesReference(view, "low centre");
    // The picture is written only when the environment variable names a directory; the checks do
    // not depend on it.
    if (const char* dir = std::getenv("QV_SAVE_SCREENS"))
        SaveScreenPng((std::filesystem::path(dir) / "sample_lung_window.png").string());

    // Escape ends a drag where it is; later moves change nothing.
    const double kept = tile->GetLight().width;
    InjectMouseMove(from);
    InjectMouseButton(VK_RBUTTON, true);
    qvshell::DrainMessages();
    // Three moves are enough to pass the threshold and change the width, which the check below
    // confirms before Escape is tried.
    for (int i = 1; i <= 3; ++i) {
        InjectMouseMove(POINT{from.x + 40 * i, from.y});
        qvshell::DrainMessages();
    }
    const double reached = tile->GetLight().width;
    EXPECT_NE(reached, kept);
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    // The right button is still down here, so a drag that was still running would widen the window
    // further.
    InjectMouseMove(POINT{from.x + 300, from.y});
    qvshell::DrainMessages();
    EXPECT_EQ(tile->GetLight().width, reached);
    // The button is released before the next drag, which would otherwise begin with both buttons
    // held and become a zoom.
    InjectMouseButton(VK_RBUTTON, false);
    qvshell::DrainMessages();

    // A left drag on a fitted image pans nothing.
    const POINT origin = tile->m_ptOrigin;
    Drag(VK_LBUTTON, from, POINT{from.x + 50, from.y + 50});
    EXPECT_EQ(tile->m_ptOrigin, origin);
}

TEST_F(DocumentDisplayTest, LeftAndRightDragZoomsThenLeftDragPans) {
    CGridCell* ct = CellOf("CT");
    ASSERT_NE(ct, nullptr);
    CTileView& view = ViewOf(ct);
    CTileImg* tile = view.GetTile();
    const double factor = tile->m_dDisplayFactorX;
    const POINT from = Centre(view.GetSafeHwnd());
    // Left held, then right: the zoom drag; up by 8 units (256 pixels) from
    // where the buttons went down doubles, about the pressed pixel.
    const POINT low{from.x, ScreenRect(view.GetSafeHwnd()).bottom - 10};
    POINT press = low;
    // MapViewPointToImage works in the view's client coordinates, so the screen point is converted
    // once and reused after the zoom.
    ScreenToClient(view.GetSafeHwnd(), &press);
    const POINT pressedPixel = tile->MapViewPointToImage(press, false);
    InjectMouseMove(low);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_RBUTTON, true);
    qvshell::DrainMessages();
    for (int i = 1; i <= 4; ++i) {
        // Four moves of 64 pixels add up to the 256 that double the factor.
        InjectMouseMove(POINT{low.x, low.y - 64 * i});
        qvshell::DrainMessages();
    }
    InjectMouseButton(VK_RBUTTON, false);
    InjectMouseButton(VK_LBUTTON, false);
    qvshell::DrainMessages();
    EXPECT_NE(tile->m_nZoomFlags & CTileImg::kZoomExplicit, 0);
    EXPECT_NEAR(tile->m_dDisplayFactorX / factor, 2.0, 0.01);
    // The image pixel under the press point stays under it.
    const POINT stillThere = tile->MapViewPointToImage(press, false);
    // Image points are whole pixels, so rounding may shift the result by one.
    EXPECT_NEAR(stillThere.x, pressedPixel.x, 1);
    EXPECT_NEAR(stillThere.y, pressedPixel.y, 1);
    ExpectTileMatchesReference(view, "zoomed");

    // Now it pans, and never so far that the view's centre leaves the image.
    const POINT origin = tile->m_ptOrigin;
    Drag(VK_LBUTTON, from, POINT{from.x + 40, from.y + 30});
    EXPECT_NE(tile->m_ptOrigin, origin);
    // (Pressed a little aside: a second press on the same spot this soon is
    // a double click, which takes the panel to full screen.)
    Drag(VK_LBUTTON, POINT{from.x - 6, from.y}, POINT{from.x + 3000, from.y});
    // The pointer asks for far more than the limit, and the horizontal origin stops at half the
    // view's width, which puts the image's edge on the view's centre.
    EXPECT_EQ(tile->m_ptOrigin.x, tile->m_sizeView.cx / 2);
    ExpectTileMatchesReference(view, "panned");
    if (const char* dir = std::getenv("QV_SAVE_SCREENS"))
        SaveScreenPng((std::filesystem::path(dir) / "sample_zoomed_and_panned.png").string());
}

TEST_F(DocumentDisplayTest, ALostCaptureEndsTheDragWhereItWas) {
    CGridCell* mr = CellOf("MR");
    ASSERT_NE(mr, nullptr);
    CTileView& view = ViewOf(mr);
    CTileImg* tile = view.GetTile();
    const double width = tile->GetLight().width;
    const POINT from = Centre(view.GetSafeHwnd());
    InjectMouseMove(from);
    InjectMouseButton(VK_RBUTTON, true);
    qvshell::DrainMessages();
    for (int i = 1; i <= 3; ++i) {
        InjectMouseMove(POINT{from.x + 60 * i, from.y});
        qvshell::DrainMessages();
    }
    const double reached = tile->GetLight().width;
    EXPECT_GT(reached, width);
    // Another window takes the capture: the drag ends, the window stays.
    ASSERT_EQ(GetCapture(), view.GetSafeHwnd());
    // Moving the capture to the panel notifies the view that it lost it; releasing it at once
    // leaves the following mouse input to go where the pointer is.
    SetCapture(PanelOf(mr).GetSafeHwnd());
    ReleaseCapture();
    qvshell::DrainMessages();
    // The button is still held, so this move would change the width if the drag had survived.
    InjectMouseMove(POINT{from.x + 300, from.y});
    qvshell::DrainMessages();
    EXPECT_EQ(tile->GetLight().width, reached);
    EXPECT_EQ(view.GetBackgroundArea()->GetRunning(), nullptr);
    InjectMouseButton(VK_RBUTTON, false);
    qvshell::DrainMessages();
    // The next drag starts from its own press point.
    Drag(VK_RBUTTON, from, POINT{from.x + 40, from.y});
    EXPECT_GT(tile->GetLight().width, reached);
    // This drag covers 40 pixels against the 180 of the first. Its change must be the smaller one,
    // which fails if distance is carried over from the interrupted drag.
    EXPECT_LT(tile->GetLight().width - reached, reached - width);
}

TEST_F(DocumentDisplayTest, CinePlaysTheAngiographyRunOnTheDrivenClock) {
    CGridCell* xa = CellOf("XA");
    ASSERT_NE(xa, nullptr);
    CImagePanel& panel = PanelOf(xa);
    ASSERT_EQ(panel.GetTileCount(), 24);
    // The driven clock is switched on before cine starts, so playback advances only when the test
    // moves time. The fatal checks come earlier because a return after this line would leave the
    // clock switched on.
    SetDrivenClock(true);
    Click(Centre(ViewOf(xa).GetSafeHwnd()));
    panel.StartCine();
    EXPECT_TRUE(panel.IsBusy());
    // The integer division drops the fraction: a speed of 150 gives a period of 66.
    const unsigned period = 10000 / static_cast<unsigned>(panel.m_nCineSpeed);
    // Thirty steps over 24 frames run past the end once: step 24 is back at index 0 and step 30
    // stands at index 6.
    for (int step = 1; step <= 30; ++step) {
        AdvanceDrivenClock(period);
        qvshell::DrainMessages();
        EXPECT_EQ(panel.m_nStackIndex, step % 24) << step;
    }
    // Frame numbers count from 1 while the stack index counts from 0, so index 6 shows frame 7.
    EXPECT_EQ(ViewOf(xa).GetTile()->GetImage()->GetFrameNumber(), 30 % 24 + 1);
    ExpectTileMatchesReference(ViewOf(xa), "a cine frame");
    panel.StopCine();
    EXPECT_FALSE(panel.IsBusy());
    // Three more periods pass to show that no timer is left paging after the stop.
    AdvanceDrivenClock(period * 3);
    qvshell::DrainMessages();
    EXPECT_EQ(panel.m_nStackIndex, 30 % 24);
    SetDrivenClock(false);
}

TEST_F(DocumentDisplayTest, ScreensOfBothMonitors) {
    Repaint();
    const char* dir = std::getenv("QV_SAVE_SCREENS");
    // Unlike the other tests, this one writes its picture even when the variable is not set, into
    // the current directory.
    const std::filesystem::path out = dir ? std::filesystem::path(dir) : std::filesystem::current_path();
    EXPECT_TRUE(SaveScreenPng((out / "sample_study_two_monitors.png").string()));
    // No hung tile is black: each shows its image.
    auto screen = CaptureScreen();
    m_collection.ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        // Shown cells that hold something other than an image panel are passed over.
        if (!content) return;
        const RECT r = ScreenRect(content->Panel().GetFirstView()->GetSafeHwnd());
        int lit = 0;
        for (int y = r.top; y < r.bottom; y += 4)
            for (int x = r.left; x < r.right; x += 4) lit += (screen->Pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(lit, 50) << content->GetCurrentStudy();
    });
}
