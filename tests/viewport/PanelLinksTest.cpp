// What a panel shares with others: the action lines it plays and replays on
// linked cells, the smart link it scrolls, the registration offsets of the
// shift scrolling modes and their icons, the region it sends to collaboration
// peers, and the pages it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <functional>
#include <memory>
#include <vector>

#include "PanelTestSupport.h"
#include "dicom/DcvGroup.h"
#include "viewport/ActionLine.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/LinkContextMenu.h"
#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/Popup.h"
#include "viewport/LocalizerLines.h"
#include "viewport/SmartLink.h"
#include "viewport/WLRoiImg.h"

using namespace paneltest;

namespace {

class LinksRecordingSmartLink final : public ISmartLink {
public:
    void ScrollLinked(CImagePanel& from, int64_t index, bool select, bool updateNow) override {
        scrolls.push_back({index, select, updateNow});
        for (CImagePanel* panel : members) panel->ShowImageAt(index, select, panel == &from, updateNow);
    }
    bool IsCineRunning() const override { return cine; }
    void SetCineRunning(bool running) override { cine = running; }
    void ResetLinkOffset() override { ++offsetResets; }
    void SetPanelOffset(CImagePanel& panel, const std::array<double, 3>& offset) override { offsets[&panel] = offset; }
    void AddPanel(CImagePanel& panel) override { members.push_back(&panel); }
    void RemovePanel(CImagePanel& panel) override {
        members.erase(std::remove(members.begin(), members.end(), &panel), members.end());
    }
    std::vector<CImagePanel*> GetPanels() const override { return members; }

    struct Scroll {
        int64_t index;
        bool select, updateNow;
        bool operator==(const Scroll&) const = default;
    };
    std::vector<Scroll> scrolls;
    bool cine = false;
    std::vector<CImagePanel*> members;
    int offsetResets = 0;
    std::map<CImagePanel*, std::array<double, 3>> offsets;
};

// A row of grid cells linked left to right, each with a panel (or none).
class LinksCellRow final : public IPanelContainer {
public:
    struct Cell final : IPanelCell {
        CQVPanel* GetLinkedPanel(int direction) const override {
            const Cell* next = Neighbour(direction);
            return next != nullptr ? next->panel : nullptr;
        }
        const IPanelCell* GetLinkedCell(int direction) const override { return Neighbour(direction); }
        const Cell* Neighbour(int direction) const {
            const int at = index + direction;
            return at >= 0 && at < static_cast<int>(row->cells.size()) ? row->cells[static_cast<size_t>(at)].get()
                                                                         : nullptr;
        }
        LinksCellRow* row = nullptr;
        int index = 0;
        CQVPanel* panel = nullptr;
    };
    bool IsGridPage() const override { return true; }
    Cell& Add(CImagePanel* panel) {
        auto cell = std::make_unique<Cell>();
        cell->row = this;
        cell->index = static_cast<int>(cells.size());
        cell->panel = panel;
        if (panel != nullptr) {
            panel->SetContainer(this);
            panel->SetCell(cell.get());
            panel->m_nDisplayState = 3;
        }
        cells.push_back(std::move(cell));
        return *cells.back();
    }
    std::vector<std::unique_ptr<Cell>> cells;
};

TEST(PanelActionLines, ThePlayerPerformsItsVerbsAndSkipsTheRest) {
    PanelWorld w(12);
    w.panel->SetTileMode(2, 2, 0, true, false);
    std::vector<std::string> seen;
    w.panel->m_actionObserverForTest = [&](const SActionCall& call) { seen.push_back(call.verb); };
    EXPECT_EQ(w.panel->PlayActions("CinePhase 5 1 0 SnapToBorder 1 2 3 TileMode 3 1 0 1 SetCineSpeed 250 "
                                   "SetCineMode 1 -1 FlipX 1",
                                   false),
              1);
    EXPECT_EQ(seen, (std::vector<std::string>{"CinePhase", "TileMode", "SetCineSpeed", "SetCineMode", "FlipX"}));
    EXPECT_EQ(w.panel->m_nStackIndex, 5);
    EXPECT_EQ(w.panel->m_nTileCols, 3);
    EXPECT_EQ(w.panel->m_nTileRows, 1);
    EXPECT_EQ(w.panel->m_nCineSpeed, 250);
    EXPECT_EQ(w.panel->m_nCineMode, 1);
    EXPECT_EQ(w.panel->m_nCineStep, -1);
    Drain();
    EXPECT_EQ(w.ShownIndex(0), 5 % 6);
    // Played without recording: nothing was written.
    EXPECT_TRUE(w.panelHost.lines.empty());

    // At its own index CinePhase moves nothing; speeds of 0 stay refused.
    w.panel->PlayActions("CinePhase 5 1 0 SetCineSpeed 0", true);
    EXPECT_TRUE(w.panelHost.lines.empty());
    EXPECT_EQ(w.panel->m_nCineSpeed, 250);
    // Played with recording: the operations write their lines.
    w.panel->PlayActions("CinePhase 7 0 0", true);
    EXPECT_EQ(w.panelHost.lines, (std::vector<std::string>{"CinePhase 7 0 0"}));

    // The active panel moved without selecting: its linked tiles are looked
    // up again.
    w.panelHost.active = w.panel.get();
    w.panel->PlayActions("CinePhase 3 0 0", false);
    EXPECT_EQ(w.panelHost.linkedTileRefreshes, 1);
    w.panel->PlayActions("CinePhase 4 1 0", false);
    EXPECT_EQ(w.panelHost.linkedTileRefreshes, 1);
    w.panelHost.active = nullptr;

    // A peer's line reaches the play hook: played, not recorded again.
    w.panelHost.lines.clear();
    w.panel->PlayActionLine("CinePhase 2 0 0");
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    EXPECT_EQ(w.panelHost.lines, (std::vector<std::string>{"CinePhase 2 0 0"}));  // as the hook saw it
}

TEST(PanelActionLines, ARecordedLineIsReplayedOnceOnEveryLinkedCell) {
    // Two cells linked to the left, one to the right, an empty cell between.
    LinksCellRow row;
    std::vector<std::unique_ptr<CImagePanel>> panels;
    for (int i = 0; i < 4; ++i) panels.push_back(std::make_unique<CImagePanel>());
    row.Add(panels[0].get());
    row.Add(panels[1].get());
    row.Add(panels[2].get());
    row.Add(nullptr);
    row.Add(panels[3].get());
    RecordingPanelHost host;
    std::vector<int> played(4, 0);
    for (size_t i = 0; i < panels.size(); ++i)
        panels[i]->m_actionObserverForTest = [&, i](const SActionCall& call) {
            if (call.verb == "SetCineMode") ++played[i];
        };
    panels[2]->SetCineMode(1, 2, true, true);
    EXPECT_EQ(played, (std::vector<int>{1, 1, 0, 1}));
    for (int i : {0, 1, 3}) EXPECT_EQ(panels[static_cast<size_t>(i)]->m_nCineMode, 1);
    // The linked cells played with recording: their own lines, not replayed on.
    EXPECT_EQ(host.lines.size(), 4u);

    // Not in a linked main-grid cell, or not asked to replay: this panel only.
    std::fill(played.begin(), played.end(), 0);
    panels[2]->SetCineMode(0, 1, true, false);
    panels[2]->m_nDisplayState = 1;
    panels[2]->SetCineMode(0, 1, true, true);
    EXPECT_EQ(played, (std::vector<int>{0, 0, 0, 0}));
    for (auto& panel : panels) panel->m_actionObserverForTest = nullptr;
}

TEST(PanelSmartLink, ScrollsGoThroughTheLinkExceptWhenAltPagesAlone) {
    LinksRecordingSmartLink link;  // outlives its members
    PanelWorld w(10);
    w.panel->SetTileMode(1, 1, 0, true, false);
    // A second panel of the same images beside the first.
    struct {
        std::unique_ptr<CImagePanel> panel;
    } other{std::make_unique<CImagePanel>()};
    other.panel->m_pMetrics = &w.metrics;
    other.panel->m_nDisplayState = 3;
    other.panel->Create(nullptr, RECT{600, 40, 900, 340});
    for (auto& image : w.stack) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image.get(), other.panel.get());
        other.panel->AddTile(std::move(tile));
    }
    other.panel->m_bIsStack = 1;
    other.panel->SetTileMode(1, 1, 0, true, false);
    w.panel->SetSmartLink(&link);
    other.panel->SetSmartLink(&link);
    EXPECT_EQ(link.members, (std::vector<CImagePanel*>{w.panel.get(), other.panel.get()}));

    w.panel->ScrollToImage(4, true, 0, false);
    EXPECT_EQ(link.scrolls, (std::vector<LinksRecordingSmartLink::Scroll>{{4, true, false}}));
    EXPECT_EQ(other.panel->m_nStackIndex, 4);
    // At its own index the link still aligns its members, without update.
    other.panel->m_nStackIndex = 6;
    w.panel->ScrollToImage(4, true, 0, true);
    EXPECT_EQ(link.scrolls.back(), (LinksRecordingSmartLink::Scroll{4, true, false}));
    EXPECT_EQ(other.panel->m_nStackIndex, 4);
    // Played cine settings go to every member.
    w.panel->PlayActions("SetCineSpeed 90 SetCineMode 1 -1", false);
    for (CImagePanel* panel : {w.panel.get(), other.panel.get()}) {
        EXPECT_EQ(panel->m_nCineSpeed, 90);
        EXPECT_EQ(panel->m_nCineMode, 1);
    }

    // Cine runs for the whole link on the timer of the panel it started on;
    // stopping it on another member stops it everywhere and, in a session,
    // records where every member stands.
    ASSERT_EQ(w.panel->StartCine(), 1);
    EXPECT_TRUE(link.cine);
    EXPECT_TRUE(other.panel->IsBusy());
    EXPECT_FALSE(other.panel->m_bCineRunning);
    EXPECT_FALSE(other.panel->ScrollByWheel(-120));  // paging is refused meanwhile
    EXPECT_EQ(other.panel->StartCine(), 1);          // already running on the link
    EXPECT_FALSE(other.panel->m_bCineRunning);
    w.panelHost.collaboration = true;
    w.panelHost.lines.clear();
    other.panel->StopCine();
    EXPECT_FALSE(link.cine);
    EXPECT_FALSE(w.panel->m_bCineRunning);
    EXPECT_FALSE(w.panel->IsBusy());
    EXPECT_EQ(w.panelHost.lines,
              (std::vector<std::string>{"cinestop", "CinePhase 4 0 0", "CinePhase 4 0 0"}));
    w.panelHost.collaboration = false;

    // Alt held: this panel pages alone and snaps back on release.
    InjectMouseMove(w.ViewCentre(0));
    InjectKey(VK_MENU, true);
    w.panel->BeginScrollingMode();
    const size_t before = link.scrolls.size();
    w.panel->ScrollToImage(8, true, 0, false);
    EXPECT_EQ(link.scrolls.size(), before);
    EXPECT_EQ(w.panel->m_nStackIndex, 8);
    EXPECT_EQ(other.panel->m_nStackIndex, 4);
    InjectKey(VK_MENU, false);
    ASSERT_NE(w.panelHost.watched, nullptr);
    w.panelHost.watched->OnKeyReleased();
    EXPECT_EQ(w.panel->m_nStackIndex, 4);

    // A click on the link-offset icon resets the link's offset and lines the
    // members up again where the panel stands.
    CTileImg* tile = w.panel->GetViews()[0]->GetTile();
    const size_t scrolls = link.scrolls.size();
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconLinkOffset, 1, 1, POINT{}, nullptr));
    EXPECT_EQ(link.offsetResets, 1);
    ASSERT_EQ(link.scrolls.size(), scrolls + 1);
    EXPECT_EQ(link.scrolls.back(), (LinksRecordingSmartLink::Scroll{4, true, false}));

    // A click on the link icon leaves the link.
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconLink, 1, 1, POINT{}, nullptr));
    EXPECT_EQ(w.panel->GetSmartLink(), nullptr);
    EXPECT_EQ(link.members, (std::vector<CImagePanel*>{other.panel.get()}));
    // A panel that goes away leaves its link.
    other.panel.reset();
    EXPECT_TRUE(link.members.empty());
}

// A series of images along z (5 mm apart) in one frame of reference.
struct LinksSeries {
    LinksSeries(const char* frame, int count, double z0) {
        for (int i = 0; i < count; ++i) {
            DicomObjectInfo info;
            info.columns = info.rows = 16;
            info.bitsStored = 8;
            info.sopInstanceUid = "1.2.3." + std::to_string(i);
            info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
            info.frameOfReferenceUid = std::string(frame);
            info.frame.validFields |= FrameInfo::kPixelSpacing | FrameInfo::kImagePosition | FrameInfo::kImageOrientation;
            info.frame.pixelSpacingX = info.frame.pixelSpacingY = 1.0;
            info.frame.position = {0.0, 0.0, z0 + 5.0 * i};
            info.frame.orientation = {1, 0, 0, 0, 1, 0};
            TestImage image(new CDcvImage());
            image->InitFromObject(nullptr, "obj", info);
            image->SetNumbers("1", std::to_string(i + 1), 0, 1);
            image->InitGeometry(info, 0, 0, false);
            AttachPattern(*image, 16, 16, [i](int, int) { return StackValue(i); });
            image->SetPositionNumbers(i + 1, i);
            image->SetGroup(&group);
            image->AddRef();
            group.AppendImage(image.get());
            images.push_back(std::move(image));
        }
    }
    // The group lets its images go last (they leave it as they go).
    CDcvGroup group;
    std::vector<TestImage> images;
};

TEST(PanelScrollingModes, ShiftMovesTheFrameOfReferenceAndShiftAltTheSeries) {
    PanelWorld w(0);
    LinksSeries a("F1", 4, 0.0), b("F1", 4, 100.0), c("F2", 4, 0.0);
    for (auto& image : a.images) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image.get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
    }
    w.panel->m_bIsStack = 1;
    w.panel->SetTileMode(1, 1, 0, true, false);
    w.panelHost.series = {&a.group, &b.group, &c.group};
    const Vector3 shownBefore = a.images[0]->GetCentrePoint();

    // Shift held from the drag's start: the frame-of-reference offset of
    // every series of that frame takes up the move; series C is not in it.
    InjectMouseMove(w.ViewCentre(0));
    InjectKey(VK_SHIFT, true);
    w.panel->BeginScrollingMode();
    EXPECT_EQ(w.panel->m_nScrollingMode, 1);
    w.panel->ScrollToImage(2, true, 0, false);
    const std::array<double, 3> moved{0.0, 0.0, -10.0};
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], moved);
    EXPECT_EQ(b.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], moved);
    EXPECT_EQ(c.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], (std::array<double, 3>{}));
    // The image now shown stands where the first one stood.
    EXPECT_EQ(a.images[2]->GetCentrePoint(), shownBefore);
    InjectKey(VK_SHIFT, false);
    w.panelHost.watched->OnKeyReleased();
    EXPECT_EQ(w.panel->m_nScrollingMode, 0);

    // Shift and alt: only this series' own offset moves.
    InjectKey(VK_SHIFT, true);
    InjectKey(VK_MENU, true);
    w.panel->BeginScrollingMode();
    EXPECT_EQ(w.panel->m_nScrollingMode, 2);
    w.panel->ScrollToImage(3, true, 0, false);
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kSeriesOffset], (std::array<double, 3>{0.0, 0.0, -5.0}));
    EXPECT_EQ(b.group.registrationOffsets[CImagePanel::kSeriesOffset], (std::array<double, 3>{}));
    InjectKey(VK_MENU, false);
    InjectKey(VK_SHIFT, false);
    w.panelHost.watched->OnKeyReleased();
    // Without a mode scrolling moves no offset.
    w.panel->ScrollToImage(0, true, 0, false);
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kSeriesOffset], (std::array<double, 3>{0.0, 0.0, -5.0}));

    // Clicks on icons 12 and 11 reset the offsets and redraw those icons.
    CTileImg* tile = w.panel->GetViews()[0]->GetTile();
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconSeriesOffset, 1, 1, POINT{}, nullptr));
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kSeriesOffset], (std::array<double, 3>{}));
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], moved);
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconFrameOffset, 0, 1, POINT{}, nullptr));  // a press
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], moved);
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconFrameOffset, 1, 1, POINT{}, nullptr));
    EXPECT_EQ(a.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], (std::array<double, 3>{}));
    EXPECT_EQ(b.group.registrationOffsets[CImagePanel::kFrameOfReferenceOffset], (std::array<double, 3>{}));
    EXPECT_EQ(w.panelHost.offsetIconRedraws, 2);
    // Every icon of the tile takes its clicks; others are not the tile's.
    EXPECT_TRUE(tile->OnOverlayIconMouseEvent(CTileImg::kIconLossy, 1, 1, POINT{}, nullptr));
    EXPECT_FALSE(tile->OnOverlayIconMouseEvent(CTileImg::kIconSeriesOffset + 1, 1, 1, POINT{}, nullptr));
    w.panel->DeleteTiles();
}

class LinksRecordingOutlet final : public ICollaborationOutlet {
public:
    void SendViewRegion(CTileView& view, bool present, const RECT& image) override {
        sent.push_back({&view, present, image});
    }
    void BeginBatch() override { ++batches; }
    void SendLinkState(CImagePanel& panel) override { linkStates.push_back(&panel); }
    std::vector<CImagePanel*> linkStates;
    struct Sent {
        CTileView* view;
        bool present;
        RECT image;
    };
    std::vector<Sent> sent;
    int batches = 0;
};

TEST(PanelCollaboration, TheRegionToolSendsItsRegionAndAPeersRegionIsNotSentBack) {
    PanelWorld w(3);
    w.panel->SetTileMode(1, 1, 0, true, false);
    LinksRecordingOutlet outlet;
    w.panelHost.outlet = &outlet;
    w.panelHost.collaboration = true;
    CTileView* view = w.panel->GetViews()[0];
    CTileImg* tile = view->GetTile();
    const RECT screen{tile->m_ptOrigin.x + 50, tile->m_ptOrigin.y + 50, tile->m_ptOrigin.x + 150,
                      tile->m_ptOrigin.y + 150};
    ASSERT_TRUE(StartWindowLevelRoiTool(view, screen));
    ASSERT_EQ(outlet.sent.size(), 1u);
    EXPECT_EQ(outlet.sent[0].view, view);
    EXPECT_TRUE(outlet.sent[0].present);
    EXPECT_EQ(outlet.sent[0].image, view->GetRegionTool()->GetImageRect());
    EXPECT_GT(outlet.sent[0].image.Width(), 0);
    // Moved: sent again; removed: the peers hear it is gone.
    view->GetRegionTool()->SetScreenRect(RECT{screen.left + 10, screen.top, screen.right + 10, screen.bottom});
    ASSERT_EQ(outlet.sent.size(), 2u);
    RemoveWindowLevelRoiTool(view, false);
    ASSERT_EQ(outlet.sent.size(), 3u);
    EXPECT_FALSE(outlet.sent[2].present);

    // A peer's region shows here and is neither applied nor sent back.
    const double window = tile->GetLight().width;
    CWLRoiImg* peer = CWLRoiImg::CreateFromImageRect(view, RECT{2, 2, 8, 8});
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->GetImageRect(), (RECT{2, 2, 8, 8}));
    EXPECT_GT(peer->GetScreenRect().Width(), 0);
    EXPECT_EQ(tile->GetLight().width, window);
    RemoveWindowLevelRoiTool(view, true);
    EXPECT_EQ(outlet.sent.size(), 3u);

    // A scroll goes to the peers as one batch.
    w.panel->ScrollToImage(2, true, 0, false);
    EXPECT_EQ(outlet.batches, 1);
    // Without a session nothing is sent.
    w.panelHost.collaboration = false;
    StartWindowLevelRoiTool(view, screen);
    RemoveWindowLevelRoiTool(view, false);
    EXPECT_EQ(outlet.sent.size(), 3u);
}

TEST(TileViewPrinting, PagesTileTheDisplayedImageAcrossThenDown) {
    PanelWorld w(1);
    w.panel->SetTileMode(1, 1, 0, true, false);
    CTileView* view = w.panel->GetViews()[0];
    const SIZE displayed = view->GetTile()->m_sizeDisplayed;
    ASSERT_EQ(displayed.cx, 400);
    ASSERT_EQ(displayed.cy, 400);
    const struct {
        SIZE page;
        int across, down;
    } cases[] = {{{400, 400}, 1, 1}, {{150, 400}, 3, 1}, {{399, 100}, 2, 4}, {{1, 1}, 400, 400}, {{0, 100}, 0, 0}};
    for (const auto& c : cases) {
        const CTileView::SPrintPages pages = view->BeginPrinting(c.page);
        EXPECT_EQ(pages.across, c.across);
        EXPECT_EQ(pages.down, c.down);
        EXPECT_EQ(pages.minPage, 1);
        EXPECT_EQ(pages.maxPage, c.across * c.down);
        view->EndPrinting();
    }
    // Page 5 of 2 x 4 at 399 x 100: column 0, row 2.
    view->BeginPrinting(SIZE{399, 100});
    SOffscreenBitmap page;
    ASSERT_TRUE(page.Create(RECT{0, 0, 399, 100}, false));
    HDC dc = page.BeginPaint();
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(view->PreparePrintPage(dc, 5));
    POINT origin{};
    SetViewportOrgEx(dc, 0, 0, &origin);
    EXPECT_EQ(origin, (POINT{0, -200}));
    EXPECT_TRUE(view->PreparePrintPage(dc, 8));
    SetViewportOrgEx(dc, 0, 0, &origin);
    EXPECT_EQ(origin, (POINT{-399, -300}));
    EXPECT_FALSE(view->PreparePrintPage(dc, 9));
    EXPECT_FALSE(view->PreparePrintPage(dc, 0));
    page.EndPaint(dc);
    // While printing the view paints nothing on the screen.
    EXPECT_TRUE(view->IsPrinting());
    view->EndPrinting();
    EXPECT_FALSE(view->IsPrinting());
}

}  // namespace

namespace {

TEST(PanelIcons, AClickOnTheCloseIconOfAMaximizedPanelTogglesTheFullScreenPanel) {
    PanelWorld w(4);
    ASSERT_TRUE(w.panel->SetTileMode(2, 1, 0, true, false));
    w.panel->Maximize(true, w.panel->GetViews()[0]);
    CTileView* view = w.panel->GetViews()[0];
    view->Redraw();
    CTileImg* tile = view->GetTile();
    ASSERT_TRUE(tile->Icons().IsVisible(CTileImg::kIconClose));
    RECT r{};
    GetWindowRect(view->GetSafeHwnd(), &r);
    const RECT icon = tile->Icons().Icon(CTileImg::kIconClose).drawn;
    InjectMouseMove(POINT{r.left + (icon.left + icon.right) / 2, r.top + (icon.top + icon.bottom) / 2});
    Drain();
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_EQ(w.panelHost.fullScreenToggles, (std::vector<CImagePanel*>{w.panel.get()}));
}

}  // namespace

namespace {

// A panel of one tile over a 100 x 100 image of the given spacing, shown at
// one screen pixel per image pixel and explicitly zoomed.
struct LinkedTilePanel {
    explicit LinkedTilePanel(double spacing) : image(MakeImage(SImageShape(100, 100, spacing, spacing))) {
        panel.m_rcClient = RECT{0, 0, 400, 400};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
        panel.m_pFirstViewTile = tile;
        tile->UpdateLayout(false);
        int changed = 0;
        tile->SetZoom(CTileImg::kZoomExplicit, 1.0, 1.0, changed, false, true, 2);
        tile->SetOriginExact(150.0, 150.0, changed, false);
    }
    TestImage image;
    CImagePanel panel;
    CTileImg* tile = nullptr;
};

}  // namespace

TEST(PanelSmartLink, SharedOperationsRunOnEveryMemberMirroredWhereTheSidesDiffer) {
    FakeTileHost tileHost;
    RecordingPanelHost host;
    LinksRecordingSmartLink link;
    LinkedTilePanel a(0.2), same(0.1), mirrored(0.1);
    for (LinkedTilePanel* p : {&a, &same, &mirrored}) p->panel.SetSmartLink(&link);
    mirrored.panel.m_nMirrorLink = 1;

    // A right turn is a left one in the mirror, and that member writes it so.
    a.panel.RotateRight(true, true, false);
    EXPECT_EQ(a.tile->m_nOrientation, 1);
    EXPECT_EQ(same.tile->m_nOrientation, 1);
    EXPECT_EQ(mirrored.tile->m_nOrientation, 3);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"RotateRight 1", "RotateRight 1", "RotateLeft 1"}));
    a.panel.ResetOrientation(true, false, false);
    same.panel.ResetOrientation(true, false, false);
    mirrored.panel.ResetOrientation(true, false, false);

    // The same millimetres on every member: 10 pixels at 0.2 mm are 20 at
    // 0.1 mm, -20 on the mirrored side; the line carries what was asked.
    host.lines.clear();
    const double ax = a.tile->m_dOriginX, sx = same.tile->m_dOriginX, mx = mirrored.tile->m_dOriginX;
    a.panel.MoveImagePosition(10, 0, true, true, false);
    EXPECT_DOUBLE_EQ(a.tile->m_dOriginX - ax, 10.0);
    EXPECT_DOUBLE_EQ(same.tile->m_dOriginX - sx, 20.0);
    EXPECT_DOUBLE_EQ(mirrored.tile->m_dOriginX - mx, -20.0);
    EXPECT_EQ(host.lines.front(), "MoveImagePosition 10 0 1");

    // Border positions through the mirror map; 4 stays 4.
    host.lines.clear();
    a.panel.SnapToBorder(1, 0);
    EXPECT_EQ(a.tile->GetAlignmentPosition(), 1);
    EXPECT_EQ(same.tile->GetAlignmentPosition(), 1);
    EXPECT_EQ(mirrored.tile->GetAlignmentPosition(), 7);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"SnapToBorder 1 0 1", "SnapToBorder 1 0 1", "SnapToBorder 7 0 1"}));
    a.panel.SnapToBorder(4, 0);
    EXPECT_EQ(mirrored.tile->GetAlignmentPosition(), 4);

    // The overlay mirror is this panel's alone; a spreading link mirrors nothing.
    a.panel.FlipOverlay(true, false, false);
    EXPECT_EQ(a.tile->m_bOverlayMirror, 1);
    EXPECT_EQ(same.tile->m_bOverlayMirror, 0);
    for (LinkedTilePanel* p : {&a, &same, &mirrored}) p->panel.SetSmartLink(nullptr);
}

TEST(PanelActionLines, AUserFlipRunsOnceOnEachLinkedCell) {
    FakeTileHost tileHost;
    RecordingPanelHost host;
    // Two cells linked to the left, one to the right.
    LinksCellRow row;
    std::vector<std::unique_ptr<LinkedTilePanel>> panels;
    for (int i = 0; i < 4; ++i) panels.push_back(std::make_unique<LinkedTilePanel>(0.5));
    for (auto& p : panels) row.Add(&p->panel);
    panels[2]->panel.FlipX(true, true, true);
    for (auto& p : panels) EXPECT_EQ(p->tile->m_nOrientation, 4);
    // Each cell wrote its own line; none was replayed further.
    EXPECT_EQ(host.lines, std::vector<std::string>(4, "FlipX 1"));
    // Outside a linked main-grid cell: this panel only.
    panels[2]->panel.m_nDisplayState = 1;
    panels[2]->panel.FlipX(true, true, true);
    EXPECT_EQ(panels[2]->tile->m_nOrientation, 0);
    EXPECT_EQ(panels[0]->tile->m_nOrientation, 4);
}

// The viewer's light commands as the program runs them (a user step:
// redrawn, recorded, replayed): every linked cell follows, each writing its
// own line.
TEST(PanelActionLines, TheUsersLightCommandsReachEveryLinkedCell) {
    const struct {
        const char* name;
        std::function<void(CImagePanel&)> step;
        std::function<bool(const CTileImg&)> done;
        const char* line;
    } cases[] = {
        {"invert", [](CImagePanel& p) { p.ChangeLightInvert(true, true, true); },
         [](const CTileImg& t) { return t.m_bInvert; }, "ChangeLightInvert 1"},
        {"greyscale", [](CImagePanel& p) { p.ChangeGreyscale(true, true, true); },
         [](const CTileImg& t) { return t.m_bGreyscale; }, nullptr},
        {"typed window", [](CImagePanel& p) { p.UseLightWindowLevel(300.0, 40.0, true, true, true); },
         [](const CTileImg& t) { return t.GetLight().width == 300.0 && t.GetLight().centre == 40.0; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTileHost tileHost;
        RecordingPanelHost host;
        LinksCellRow row;
        std::vector<std::unique_ptr<LinkedTilePanel>> panels;
        for (int i = 0; i < 3; ++i) panels.push_back(std::make_unique<LinkedTilePanel>(0.5));
        for (auto& p : panels) row.Add(&p->panel);
        for (auto& p : panels) EXPECT_FALSE(c.done(*p->tile));
        c.step(panels[1]->panel);
        for (auto& p : panels) EXPECT_TRUE(c.done(*p->tile));
        EXPECT_EQ(host.lines.size(), panels.size()) << "one line from each cell";
        if (c.line) {
            EXPECT_EQ(host.lines, std::vector<std::string>(panels.size(), c.line));
        }
    }
}

TEST(PanelActionLines, ARightDragShiftsTheWindowOfTheLinkedCellsToo) {
    // Two panels of one series in linked cells; the drag is on the first.
    PanelWorld w(0);
    LinksSeries series("F1", 4, 0.0);
    CImagePanel other;
    other.Create(nullptr, RECT{600, 40, 800, 240});
    for (CImagePanel* panel : {w.panel.get(), &other})
        for (auto& image : series.images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), panel);
            panel->AddTile(std::move(tile));
        }
    w.panel->SetTileMode(1, 1, 0, true, false);
    LinksCellRow row;
    row.Add(w.panel.get());
    row.Add(&other);
    Drain();
    const double width = other.GetTiles().front()->GetLight().width;
    const double level = other.GetTiles().front()->GetLight().centre;
    const POINT start = w.ViewCentre(0);
    InjectMouseMove(start);
    InjectMouseButton(VK_RBUTTON, true);
    Drain();
    for (int i = 1; i <= 4; ++i) {
        InjectMouseMove(POINT{start.x + 60 * i, start.y - 40 * i});
        Drain();
    }
    // Neither panel draws its overlays while the window is dragged.
    for (const CImagePanel* panel : {w.panel.get(), &other})
        EXPECT_FALSE(panel->m_bOverlaysAllowed && panel->m_bOverlaysVisible);
    InjectMouseButton(VK_RBUTTON, false);
    Drain();
    for (const CImagePanel* panel : {w.panel.get(), &other})
        EXPECT_TRUE(panel->m_bOverlaysAllowed && panel->m_bOverlaysVisible) << "back at the release";
    // Wider and lower on every tile of both panels, alike.
    for (CImagePanel* panel : {w.panel.get(), &other})
        for (const CTileImg* tile : panel->GetTiles()) {
            EXPECT_GT(tile->GetLight().width, width);
            EXPECT_LT(tile->GetLight().centre, level);
            EXPECT_EQ(tile->GetLight().width, w.panel->GetTiles().front()->GetLight().width);
            EXPECT_EQ(tile->GetLight().centre, w.panel->GetTiles().front()->GetLight().centre);
        }
    // The drag wrote its base and its shifts; each was replayed once.
    ASSERT_FALSE(w.panelHost.lines.empty());
    EXPECT_EQ(w.panelHost.lines.front(), "ShiftLightWindowLevelStart");
    EXPECT_EQ(w.panelHost.lines.back().rfind("ShiftLightWindowLevel ", 0), 0u);
    EXPECT_EQ(w.panelHost.lines.size() % 2, 0u) << "each line also by the linked cell";
    ResetInput();
    for (CImagePanel* panel : {w.panel.get(), &other}) panel->DeleteTiles();
}

// However a window drag ends (the release, Escape, the capture taken by
// another window), the overlays it took off come back; the window reached
// stays; a view that goes while it still holds the capture goes quietly.
TEST(PanelActionLines, AWindowDragDrawsWithoutOverlaysUntilItEndsHoweverItEnds) {
    enum class Ending { Release, Escape, LostCapture };
    for (const Ending ending : {Ending::Release, Ending::Escape, Ending::LostCapture}) {
        SCOPED_TRACE(static_cast<int>(ending));
        PanelWorld w(0);
        LinksSeries series("F1", 4, 0.0);
        for (auto& image : series.images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), w.panel.get());
            w.panel->AddTile(std::move(tile));
        }
        w.panel->SetTileMode(1, 1, 0, true, false);
        Drain();
        const CTileImg* tile = w.panel->GetTiles().front();
        const double width = tile->GetLight().width;
        const POINT start = w.ViewCentre(0);
        InjectMouseMove(start);
        InjectMouseButton(VK_RBUTTON, true);
        Drain();
        for (int i = 1; i <= 4; ++i) {
            InjectMouseMove(POINT{start.x + 60 * i, start.y});
            Drain();
        }
        EXPECT_FALSE(w.panel->m_bOverlaysAllowed) << "no overlays while the window changes";
        EXPECT_FALSE(w.panel->m_bOverlaysVisible);
        const double dragged = tile->GetLight().width;
        EXPECT_GT(dragged, width) << "the drag to the right widened the window";
        if (ending == Ending::Escape) {
            InjectKey(VK_ESCAPE, true);
            Drain();
            InjectKey(VK_ESCAPE, false);
            Drain();
        } else if (ending == Ending::LostCapture) {
            ReleaseCapture();
            Drain();
        }
        if (ending != Ending::Release) {
            EXPECT_TRUE(w.panel->m_bOverlaysAllowed) << "back before the button is let go";
            EXPECT_TRUE(w.panel->m_bOverlaysVisible);
            ResetInput();
        } else {
            InjectMouseButton(VK_RBUTTON, false);
            Drain();
        }
        EXPECT_TRUE(w.panel->m_bOverlaysAllowed);
        EXPECT_TRUE(w.panel->m_bOverlaysVisible);
        EXPECT_EQ(tile->GetLight().width, dragged) << "the window stays as reached";
        // After Escape the view still holds the capture while it goes.
        ResetInput();
        w.panel->DeleteTiles();
    }
}

TEST(PanelSmartLink, ALeftAndRightDragZoomsAboutThePressAndTheMembersAlike) {
    LinksRecordingSmartLink link;
    PanelWorld w(2);
    CImagePanel other;
    other.Create(nullptr, RECT{600, 40, 900, 340});
    for (auto& image : w.stack) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image.get(), &other);
        other.AddTile(std::move(tile));
    }
    w.panel->SetTileMode(1, 1, 0, true, false);
    other.SetTileMode(1, 1, 0, true, false);
    w.panel->SetSmartLink(&link);
    other.SetSmartLink(&link);
    Drain();
    CTileImg* tile = w.panel->GetFirstView()->GetTile();
    const double scale = tile->m_dDisplayFactorX, otherScale = other.GetTiles().front()->m_dDisplayFactorX;
    RECT r{};
    GetWindowRect(w.panel->GetFirstView()->GetSafeHwnd(), &r);
    // Pressed left of and below the centre; the drag goes 256 pixels up
    // (8 units of 32): twice the scale.
    const POINT press{r.left + 150, r.top + 300};
    const POINT inView{press.x - r.left, press.y - r.top};
    const POINT pixel = tile->MapViewPointToImage(inView, false);
    InjectMouseMove(press);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_RBUTTON, true);
    Drain();
    for (int i = 1; i <= 8; ++i) {
        InjectMouseMove(POINT{press.x, press.y - 32 * i});
        Drain();
    }
    InjectMouseButton(VK_RBUTTON, false);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_NEAR(tile->m_dDisplayFactorX, 2.0 * scale, 1e-9);
    const POINT after = tile->MapViewPointToImage(inView, false);
    EXPECT_LE(std::abs(after.x - pixel.x), 1);
    EXPECT_LE(std::abs(after.y - pixel.y), 1);
    // The member zoomed by the same step.
    EXPECT_NEAR(other.GetTiles().front()->m_dDisplayFactorX, 2.0 * otherScale, 1e-9);
    EXPECT_EQ(w.panelHost.lines.front().rfind("StartDynZoomFactorRel ", 0), 0u);
    ResetInput();
    w.panel->SetSmartLink(nullptr);
    other.SetSmartLink(nullptr);
    other.DeleteTiles();
}

TEST(PanelOverlays, ShownOrHiddenOverlaysReachTheSmartLinkOnceAndNeverACalibrationContainer) {
    LinksRecordingSmartLink link;  // outlives its members
    CImagePanel a, b, c;
    for (CImagePanel* panel : {&a, &b, &c}) panel->SetSmartLink(&link);
    // Each member's own call goes back to the link; the guard stops it there.
    a.SetOverlaysVisible(false, false, false);
    for (const CImagePanel* panel : {&a, &b, &c}) EXPECT_FALSE(panel->m_bOverlaysVisible);
    a.SetOverlaysVisible(true, false, false);
    for (const CImagePanel* panel : {&a, &b, &c}) EXPECT_TRUE(panel->m_bOverlaysVisible);
    // A member that differs follows even when the panel asked has the value.
    c.m_bOverlaysVisible = false;
    a.SetOverlaysVisible(true, false, false);
    EXPECT_TRUE(c.m_bOverlaysVisible);

    // A drag on one member hides the overlays of all while the image moves.
    b.SetOverlaysAllowed(false, false);
    for (const CImagePanel* panel : {&a, &b, &c}) EXPECT_FALSE(panel->m_bOverlaysVisible);
    EXPECT_FALSE(b.m_bOverlaysAllowed);
    b.SetOverlaysAllowed(true, false);
    for (const CImagePanel* panel : {&a, &b, &c}) EXPECT_TRUE(panel->m_bOverlaysVisible);
    for (CImagePanel* panel : {&a, &b, &c}) panel->SetSmartLink(nullptr);

    // The calibration container shows its panel bare.
    struct CalibrationContainer final : IPanelContainer {
        bool IsCalibrationContainer() const override { return true; }
    } calibration;
    CImagePanel bare;
    bare.SetContainer(&calibration);
    bare.SetOverlaysVisible(true, false, true);
    EXPECT_FALSE(bare.m_bOverlaysVisible);
    bare.SetOverlaysAllowed(true, false);
    EXPECT_FALSE(bare.m_bOverlaysVisible);
}

TEST(PanelCells, ACellThatIsNoLongerActiveLetsGoOfItsChosenAnnotation) {
    struct Selections final : ITileAnnotations {
        void SetPlacement(int, double, double, POINT) override {}
        void SetDisplayedSize(SIZE) override {}
        void SelectAnnotation(int64_t index, int handle, int) override { chosen.push_back({index, handle}); }
        std::vector<std::pair<int64_t, int>> chosen;
    } first;
    PanelWorld w(6);
    w.panel->SetTileMode(2, 1, 0, true, false);
    w.panel->ScrollToImage(2, false, 0, false);
    CTileImg* shown = w.panel->GetFirstView()->GetTile();
    ASSERT_NE(shown, nullptr);
    shown->SetAnnotations(&first);
    w.panelHost.lines.clear();
    w.panel->OnCellDeactivated();
    EXPECT_EQ(first.chosen, (std::vector<std::pair<int64_t, int>>{{-1, 0}}));
    // The step is recorded: linked cells and peers let theirs go as well.
    EXPECT_EQ(w.panelHost.lines, (std::vector<std::string>{"SelectAnnotation 2 -1 0 1"}));
    shown->SetAnnotations(nullptr);
}

TEST(PanelPoints, APointProjectsOntoTheImagesOfItsFrameOfReference) {
    // 16 x 16 pixels of 1 mm from the origin, in the plane z = 0 (and below
    // it, z = 5, 10, 15).
    LinksSeries a("F1", 4, 0.0);
    const TestImage bare = MakeImage(SImageShape(16, 16));
    struct Case {
        const char* what;
        const char* frame;
        std::array<double, 3> point;
        bool projects, inside;
        double distance;
        POINT pixel;
    } cases[] = {
        {"above a pixel: the nearest centre", "F1", {3.4, 7.6, 2.0}, true, true, 2.0, {3, 8}},
        {"halfway between pixels rounds up", "F1", {2.5, 0.5, 0.0}, true, true, 0.0, {3, 1}},
        {"on the far edge: inside, on the last pixel", "F1", {16.0, 16.0, -1.0}, true, true, 1.0, {15, 15}},
        {"on the far column's edge", "F1", {16.0, 4.2, 0.0}, true, true, 0.0, {15, 4}},
        {"just past the far edge", "F1", {16.0001, 4.0, 0.0}, true, false, 0.0, {0, 0}},
        {"not a number", "F1", {std::nan(""), 4.0, 0.0}, false, false, 0.0, {0, 0}},
        {"infinitely far", "F1", {1.0, 4.0, HUGE_VAL}, false, false, 0.0, {0, 0}},
        {"on the near edge: inside", "F1", {0.0, 0.0, 0.0}, true, true, 0.0, {0, 0}},
        {"beside the image", "F1", {16.5, 4.0, 0.0}, true, false, 0.0, {0, 0}},
        {"another frame of reference", "F2", {3.0, 3.0, 0.0}, false, false, 0.0, {0, 0}},
        {"no frame", "", {3.0, 3.0, 0.0}, false, false, 0.0, {0, 0}},
    };
    for (const Case& c : cases) {
        CImagePanel::SPointOnImage out;
        EXPECT_EQ(CImagePanel::ProjectPointOnImage(c.frame, c.point, *a.images[0], out), c.projects) << c.what;
        if (!c.projects) continue;
        EXPECT_EQ(out.inside, c.inside) << c.what;
        EXPECT_DOUBLE_EQ(out.distance, c.distance) << c.what;
        if (c.inside) {
            EXPECT_EQ(out.pixel.x, c.pixel.x) << c.what;
            EXPECT_EQ(out.pixel.y, c.pixel.y) << c.what;
        }
    }
    CImagePanel::SPointOnImage out;
    EXPECT_FALSE(CImagePanel::ProjectPointOnImage(bare->GetFrameOfReferenceUid(), {1.0, 1.0, 0.0}, *bare, out))
        << "an image without pixel spacing has no plane";
    // The series' offset moves its plane.
    a.group.registrationOffsets[CImagePanel::kSeriesOffset] = {0.0, 0.0, 3.0};
    ASSERT_TRUE(CImagePanel::ProjectPointOnImage("F1", {1.0, 1.0, 0.0}, *a.images[0], out));
    EXPECT_DOUBLE_EQ(out.distance, 3.0);
}

TEST(PanelPoints, TheNearestTileWinsAnInsideOneFirstAndTheEarlierOnATie) {
    PanelWorld w(0);
    LinksSeries near("F1", 1, 1.0), inside("F1", 4, 0.0);
    // The first image, 1 mm away, lies beside the point; the others are under it.
    near.group.registrationOffsets[CImagePanel::kSeriesOffset] = {100.0, 0.0, 0.0};
    for (LinksSeries* series : {&near, &inside})
        for (auto& image : series->images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), w.panel.get());
            w.panel->AddTile(std::move(tile));
        }
    w.panel->m_bIsStack = 1;
    w.panel->SetTileMode(1, 1, 0, true, false);
    const struct {
        double z;
        int64_t tile;
    } cases[] = {{0.0, 1}, {6.0, 2}, {7.5, 2}, {8.0, 3}, {40.0, 4}, {-3.0, 1}};
    for (const auto& c : cases) {
        int64_t tile = -1;
        CImagePanel::SPointOnImage out;
        ASSERT_TRUE(w.panel->FindNearestTileForPoint("F1", {5.0, 5.0, c.z}, tile, out)) << c.z;
        EXPECT_EQ(tile, c.tile) << c.z;
        EXPECT_TRUE(out.inside) << c.z;
    }
    // Shown: the stack scrolls to it; a point of no image of the panel moves nothing.
    EXPECT_TRUE(w.panel->ShowPoint("F1", {5.0, 5.0, 10.0}));
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    EXPECT_FALSE(w.panel->ShowPoint("F2", {5.0, 5.0, 0.0}));
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    w.panel->DeleteTiles();
}

// One image of 20 x 10 pixels (0.7 x 1.3 mm) on an oblique plane.
struct PointsObliqueImage {
    PointsObliqueImage(const char* frame, std::array<double, 6> orientation, std::array<double, 3> position) {
        DicomObjectInfo info;
        info.columns = 20;
        info.rows = 10;
        info.bitsStored = 8;
        info.sopInstanceUid = "1.2.9.1";
        info.sopClassUid = "1.2.840.10008.5.1.4.1.1.4";
        info.frameOfReferenceUid = frame;
        info.frame.validFields |= FrameInfo::kPixelSpacing | FrameInfo::kImagePosition | FrameInfo::kImageOrientation;
        info.frame.pixelSpacingX = 0.7;
        info.frame.pixelSpacingY = 1.3;
        info.frame.position = position;
        info.frame.orientation = orientation;
        image = TestImage(new CDcvImage());
        image->InitFromObject(nullptr, "obl", info);
        image->InitGeometry(info, 0, 0, false);
    }
    TestImage image;
};

// Frame "R" is frame "F1" turned 30 degrees about z and shifted.
struct PointsRegisteringHost final : ILocalizerHost {
    PointsRegisteringHost() : previous(GetLocalizerHost()) { SetLocalizerHost(this); }
    ~PointsRegisteringHost() { SetLocalizerHost(previous); }
    double GetLocalizerCosine() const override { return 0.98; }
    double GetHashmarkDistance() const override { return 0.0; }
    std::array<COLORREF, 2> GetLocalizerColours(int) const override { return {0, 0}; }
    bool FindRegistration(const std::string& from, const std::string& to, FramePointMap& map) const override {
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        if (from == "R" && to == "F1")
            map = [=](const SVector3& p) { return SVector3{c * p.x - s * p.y + 4, s * p.x + c * p.y - 2, p.z + 1}; };
        else if (from == "F1" && to == "R")
            map = [=](const SVector3& p) {
                const double x = p.x - 4, y = p.y + 2;
                return SVector3{c * x + s * y, -s * x + c * y, p.z - 1};
            };
        else
            return false;
        return true;
    }
    ILocalizerHost* previous;
};

TEST(PanelPoints, ProjectionInvertsThePixelToPatientMappingOnObliquePlanesAndThroughARegistration) {
    PointsRegisteringHost registrations;
    const double r[3] = {0.8, 0.6, 0.0}, n = std::sqrt(0.5);
    // Row direction in x-y, column direction tilted out of it.
    const std::array<double, 6> orientation = {r[0], r[1], r[2], -0.6 * n, 0.8 * n, n};
    PointsObliqueImage own("F1", orientation, {-7.0, 3.0, 12.0});
    PointsObliqueImage registered("R", orientation, {2.0, -5.0, 4.0});
    const POINT pixels[] = {{0, 0}, {19, 9}, {7, 3}, {12, 8}, {19, 0}};
    for (const PointsObliqueImage* image : {&own, &registered})
        for (const POINT& pixel : pixels) {
            SVector3 p;
            ASSERT_TRUE(ImagePointToPatient(image->image.get(), pixel.x, pixel.y, p));
            CImagePanel::SPointOnImage out;
            // Taken in the image's frame, and mapped into the other frame first.
            const std::string& frame = image->image->GetFrameOfReferenceUid();
            ASSERT_TRUE(CImagePanel::ProjectPointOnImage(frame, {p.x, p.y, p.z}, *image->image, out));
            EXPECT_TRUE(out.inside);
            EXPECT_NEAR(out.distance, 0.0, 1e-6);
            EXPECT_EQ(out.pixel.x, pixel.x);
            EXPECT_EQ(out.pixel.y, pixel.y);
            // Through the registration the point comes back with rounding
            // noise: off the border, where a hair decides inside.
            if (pixel.x == 0 || pixel.y == 0 || pixel.x == 19 || pixel.y == 9) continue;
            FramePointMap toOther;
            const std::string other = frame == "F1" ? "R" : "F1";
            ASSERT_TRUE(registrations.FindRegistration(frame, other, toOther));
            const SVector3 q = toOther(p);
            ASSERT_TRUE(CImagePanel::ProjectPointOnImage(other, {q.x, q.y, q.z}, *image->image, out)) << other;
            EXPECT_TRUE(out.inside);
            EXPECT_NEAR(out.distance, 0.0, 1e-6);
            EXPECT_EQ(out.pixel.x, pixel.x);
            EXPECT_EQ(out.pixel.y, pixel.y);
        }
    // Off the plane along its normal: the distance, the same pixel.
    SVector3 p;
    ASSERT_TRUE(ImagePointToPatient(own.image.get(), 5, 5, p));
    const double normal[3] = {r[1] * n - 0.0 * 0.8 * n, 0.0 * -0.6 * n - r[0] * n, r[0] * 0.8 * n + r[1] * 0.6 * n};
    CImagePanel::SPointOnImage out;
    ASSERT_TRUE(CImagePanel::ProjectPointOnImage(
        "F1", {p.x + 4 * normal[0], p.y + 4 * normal[1], p.z + 4 * normal[2]}, *own.image, out));
    EXPECT_NEAR(out.distance, 4.0, 1e-6);
    EXPECT_EQ(out.pixel.x, 5);
    EXPECT_EQ(out.pixel.y, 5);
    // A frame nothing registers finds nothing.
    EXPECT_FALSE(CImagePanel::ProjectPointOnImage("Q", {p.x, p.y, p.z}, *own.image, out));
}

TEST(PanelPoints, CandidatesAreTheTilesThePointLiesOnAndTheMarksFollowThePoint) {
    PanelWorld w(0);
    StatusHost host;  // over the world's own tile host while the test runs
    // Tiles 0-3 at z = 0, 5, 10, 15 and a second run at z = 2.5, 7.5 ... that
    // lies beside the point; tile 4 repeats tile 1's plane (a tie).
    LinksSeries a("F1", 4, 0.0), beside("F1", 2, 2.5), twin("F1", 1, 5.0);
    beside.group.registrationOffsets[CImagePanel::kSeriesOffset] = {100.0, 0.0, 0.0};
    for (LinksSeries* series : {&a, &twin, &beside})
        for (auto& image : series->images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), w.panel.get());
            w.panel->AddTile(std::move(tile));
        }
    w.panel->m_bIsStack = 1;
    w.panel->SetTileMode(1, 1, 0, true, false);
    const std::vector<CTileImg*> tiles(w.panel->GetTiles().begin(), w.panel->GetTiles().end());

    std::map<CTileImg*, CImagePanel::SPointCandidate> found;
    ASSERT_TRUE(w.panel->CollectTilesForPoint("F1", {4.0, 6.0, 6.0}, 0, found));
    EXPECT_EQ(found.size(), 5u) << "the tiles beside the point are no candidates";
    EXPECT_EQ(found.count(tiles[5]), 0u);
    EXPECT_EQ(found[tiles[1]].nearest, 1) << "the earlier of two at 1 mm";
    EXPECT_EQ(found[tiles[4]].nearest, 0);
    EXPECT_DOUBLE_EQ(found[tiles[4]].distance, 1.0);
    EXPECT_EQ(found[tiles[2]].tileNumber, 2);
    EXPECT_EQ(found[tiles[2]].pixel.x, 4);
    EXPECT_EQ(found[tiles[2]].pixel.y, 6);
    int nearest = 0;
    for (const auto& [tile, candidate] : found) nearest += candidate.nearest;
    EXPECT_EQ(nearest, 1);
    // Plane masks: axial images pass 1, not 2 or 4.
    EXPECT_EQ(CImagePanel::PlaneKindOf(*tiles[0]->GetImage()), 1);
    found.clear();
    EXPECT_FALSE(w.panel->CollectTilesForPoint("F1", {4.0, 6.0, 6.0}, 2 | 4, found));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(w.panel->CollectTilesForPoint("F1", {4.0, 6.0, 6.0}, 1, found));
    // A changed tile takes no point.
    host.status.modifiedState = 1;
    found.clear();
    EXPECT_FALSE(w.panel->CollectTilesForPoint("F1", {4.0, 6.0, 6.0}, 0, found));
    host.status.modifiedState = 0;
    found.clear();
    EXPECT_FALSE(w.panel->CollectTilesForPoint("F2", {4.0, 6.0, 6.0}, 0, found)) << "another frame";

    // ShowPoint: the nearest tile shows the mark on the point's pixel; the
    // mark moves with the next point and every other tile has none.
    EXPECT_TRUE(w.panel->ShowPoint("F1", {4.0, 6.0, 11.0}));
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    EXPECT_TRUE(tiles[2]->IsLinkMarkVisible());
    EXPECT_EQ(tiles[2]->GetLinkMarkIcon(), CTileImg::kLinkMarkOwnFrameIcon);
    EXPECT_EQ(tiles[2]->GetLinkMarkPoint().x, 4);
    EXPECT_EQ(tiles[2]->GetLinkMarkPoint().y, 6);
    EXPECT_TRUE(w.panel->ShowPoint("F1", {9.0, 2.0, 14.0}));
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    EXPECT_FALSE(tiles[2]->HasLinkMark());
    EXPECT_EQ(tiles[3]->GetLinkMarkPoint().x, 9);
    // Beyond the fade distance: not shown, but it keeps its point.
    host.opacity = [](double distance) { return distance < 2.0 ? 1.0 : 0.0; };
    EXPECT_TRUE(w.panel->ShowPoint("F1", {3.0, 3.0, 17.5}));
    EXPECT_TRUE(tiles[3]->HasLinkMark());
    EXPECT_FALSE(tiles[3]->IsLinkMarkVisible());
    EXPECT_EQ(tiles[3]->GetLinkMarkPoint().x, 3);
    // A point no image takes: every mark goes, the stack stays.
    EXPECT_FALSE(w.panel->ShowPoint("F2", {3.0, 3.0, 15.0}));
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    for (CTileImg* tile : tiles) EXPECT_FALSE(tile->HasLinkMark());
    w.panel->DeleteTiles();
}

TEST(PanelPoints, TheCursorToolShowsThePressedPointOnTheOtherPanels) {
    PanelWorld w(0);
    LinksSeries a("F1", 4, 0.0), b("F1", 4, 0.0), c("F2", 4, 0.0);
    auto fill = [](CImagePanel& panel, LinksSeries& series) {
        for (auto& image : series.images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), &panel);
            panel.AddTile(std::move(tile));
        }
        panel.m_bIsStack = 1;
        panel.SetTileMode(1, 1, 0, true, false);
    };
    fill(*w.panel, a);
    CImagePanel same, other;
    for (CImagePanel* panel : {&same, &other}) {
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, RECT{600, 40, 800, 240});
    }
    fill(same, b);
    fill(other, c);
    w.panelHost.navigated = {w.panel.get(), &same, &other};
    w.panel->ScrollToImage(2, true, 0, false);
    Drain();
    w.panelHost.toolMode = CMouseActionMagicX::kMouseToolMode;
    const POINT centre = w.ViewCentre(0);
    InjectMouseMove(centre);
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    // At the press: the point of slice 2 (z = 10) goes out, in its frame.
    ASSERT_EQ(w.panelHost.navigations.size(), 1u);
    EXPECT_EQ(w.panelHost.navigations[0].from, w.panel.get());
    EXPECT_EQ(w.panelHost.navigations[0].frame, "F1");
    EXPECT_DOUBLE_EQ(w.panelHost.navigations[0].point[2], 10.0);
    EXPECT_EQ(same.m_nStackIndex, 2);
    EXPECT_EQ(other.m_nStackIndex, 0) << "another frame of reference stays";
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    // The point follows the pointer; a move that stays on the pixel sends nothing.
    InjectMouseMove(POINT{centre.x + 40, centre.y});
    Drain();
    InjectMouseMove(POINT{centre.x + 40, centre.y});
    Drain();
    EXPECT_EQ(w.panelHost.navigations.size(), 2u);
    EXPECT_GT(w.panelHost.navigations[1].point[0], w.panelHost.navigations[0].point[0]);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    // KeepCursor on: the tool stays chosen.
    EXPECT_EQ(w.panelHost.toolMode, CMouseActionMagicX::kMouseToolMode);
    w.panelHost.navigated.clear();
    ResetInput();
    for (CImagePanel* panel : {w.panel.get(), &same, &other}) panel->DeleteTiles();
}

// The 3D cursor's Ctrl mode ties what a member shows to the image the
// dragged panel shows: the offset stored for the member runs from its own
// image to its image nearest the other's plane, position to position, so
// that it is a whole number of the member's slices (the images are 16 mm
// squares on one axis, so only z differs).
TEST(PanelPoints, AlignSmartLinkCoordinatesStoresTheOffsetToTheOtherPanelsImage) {
    PanelWorld w(0);
    LinksSeries a("F1", 4, 2.0), b("F1", 4, 10.0);  // z 2 7 12 17 and 10 15 20 25
    // In frame "R", which the document registers to z 3 8 13 18 of "F1".
    LinksSeries r("R", 4, 2.0);
    PointsRegisteringHost registrations;
    CImagePanel from, registered, member;
    for (auto [panel, series] : {std::pair{&from, &a}, std::pair{&registered, &r}, std::pair{&member, &b}}) {
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, RECT{0, 0, 200, 200});
        for (auto& image : series->images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), panel);
            panel->AddTile(std::move(tile));
        }
        panel->m_bIsStack = 1;
        panel->SetTileMode(1, 1, 0, true, false);
    }
    LinksRecordingSmartLink link, another;
    struct SCase {
        const char* name;
        int fromIndex, memberIndex;
        bool linked, otherInAnotherLink, withOther;
        bool result, stored;
        double dz;
        bool fromRegistered;  // the other panel shows frame "R"
    } cases[] = {
        // z 12 is nearest the member's z 10: from its z 25 that is 15 mm.
        {"apart", 2, 3, true, false, true, true, true, 10.0 - 25.0, false},
        // z 17 is nearest the member's z 15, which it shows.
        {"at its nearest slice", 3, 1, true, false, true, false, true, 0.0, false},
        // z 2 lies before the member's stack: its first slice is the nearest.
        {"before its stack", 0, 2, true, false, true, true, true, 10.0 - 20.0, false},
        // z 12 of "R" is z 13 of the member's frame, nearest its z 15.
        {"through the registration", 2, 3, true, false, true, true, true, 15.0 - 25.0, true},
        {"without the other", 1, 3, true, false, false, false, true, 0.0, false},
        {"no link", 1, 3, false, false, true, false, false, 0.0, false},
        {"the other in another link", 1, 3, true, true, true, false, false, 0.0, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        link.offsets.clear();
        CImagePanel& other = c.fromRegistered ? registered : from;
        member.SetSmartLink(c.linked ? &link : nullptr);
        other.SetSmartLink(c.otherInAnotherLink ? &another : &link);
        // Each alone (the double's scroll moves every member).
        other.ShowImageAt(c.fromIndex, false, false, false);
        member.ShowImageAt(c.memberIndex, false, false, false);
        EXPECT_EQ(other.m_nStackIndex, c.fromIndex);
        EXPECT_EQ(member.m_nStackIndex, c.memberIndex);
        EXPECT_EQ(member.AlignSmartLinkCoordinates(c.withOther ? &other : nullptr), c.result);
        other.SetSmartLink(nullptr);
        const auto stored = link.offsets.find(&member);
        ASSERT_EQ(stored != link.offsets.end(), c.stored);
        if (!c.stored) continue;
        EXPECT_DOUBLE_EQ(stored->second[0], 0.0);
        EXPECT_DOUBLE_EQ(stored->second[1], 0.0);
        EXPECT_DOUBLE_EQ(stored->second[2], c.dz);
    }
    member.SetSmartLink(nullptr);
    from.DeleteTiles();
    registered.DeleteTiles();
    member.DeleteTiles();
}

// Linking by the user's drag: a new link from the application's factory, a
// panel joining the other's link, two links becoming one, and nothing for a
// panel outside a main frame's page or without a factory (the program makes
// no links yet).
// The link tool's drag from one panel released over another links them;
// Escape before the release links nothing.
TEST(PanelLinks, TheLinkToolsDragLinksTheTwoPanelsUnlessEscapeCancelsIt) {
    for (const bool escape : {true, false}) {
        SetDrivenClock(true);
        PanelWorld w(2);
        LinksRecordingSmartLink made;
        w.panelHost.makeLink = [&](CImagePanel&) { return &made; };
        ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
        CImagePanel second;
        second.m_nDisplayState = 3;
        second.Create(nullptr, RECT{600, 40, 800, 240});
        w.panelHost.panels["B"] = &second;
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(w.stack[0].get(), &second);
        second.AddTile(std::move(tile));
        ASSERT_TRUE(second.SetTileMode(1, 1, 0, true, false));
        Drain();
        w.panelHost.toolMode = 3;  // "ModeLink"
        RECT from{};
        GetWindowRect(w.panel->GetFirstView()->GetSafeHwnd(), &from);
        InjectMouseMove(POINT{(from.left + from.right) / 2, (from.top + from.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseMove(POINT{650, 100});
        Drain();
        InjectMouseMove(POINT{700, 120});
        Drain();
        if (escape) {
            InjectKey(VK_ESCAPE, true);
            Drain();
            InjectKey(VK_ESCAPE, false);
        }
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        EXPECT_EQ(w.panel->GetSmartLink(), escape ? nullptr : &made) << (escape ? "cancelled" : "released");
        EXPECT_EQ(second.GetSmartLink(), escape ? nullptr : &made);
        w.panel->SetSmartLink(nullptr);
        second.SetSmartLink(nullptr);
        second.DeleteTiles();
        w.panelHost.panels.erase("B");
        ResetInput();
        SetDrivenClock(false);
    }
}

TEST(PanelLinks, LinkingTwoPanelsMakesJoinsOrMergesLinks) {
    RecordingPanelHost host;
    LinksRecordingSmartLink made, other;
    int asked = 0;
    host.makeLink = [&](CImagePanel&) {
        ++asked;
        return &made;
    };
    CImagePanel a, b, c, d, outside;
    for (CImagePanel* p : {&a, &b, &c, &d}) p->m_nDisplayState = 3;
    outside.m_nDisplayState = 5;
    EXPECT_TRUE(LinkPanels(a, b));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(made.members, (std::vector<CImagePanel*>{&a, &b}));
    EXPECT_EQ(a.GetSmartLink(), &made);
    // Already sharing the link: nothing changes.
    EXPECT_FALSE(LinkPanels(b, a));
    EXPECT_EQ(made.members.size(), 2u);
    // c has a link of its own, which d joins; then the two links become one.
    c.SetSmartLink(&other);
    EXPECT_TRUE(LinkPanels(d, c));
    EXPECT_EQ(other.members, (std::vector<CImagePanel*>{&c, &d}));
    EXPECT_TRUE(LinkPanels(a, c));
    EXPECT_EQ(made.members, (std::vector<CImagePanel*>{&a, &b, &c, &d}));
    EXPECT_TRUE(other.members.empty());
    EXPECT_EQ(asked, 1);
    // Outside a main frame's page, or the same panel twice: nothing.
    EXPECT_FALSE(LinkPanels(a, outside));
    EXPECT_EQ(outside.GetSmartLink(), nullptr);
    EXPECT_FALSE(LinkPanels(a, a));
    // Without a factory no link is made.
    host.makeLink = nullptr;
    CImagePanel e, f;
    e.m_nDisplayState = f.m_nDisplayState = 3;
    EXPECT_FALSE(LinkPanels(e, f));
    EXPECT_EQ(e.GetSmartLink(), nullptr);
    for (CImagePanel* p : {&a, &b, &c, &d}) p->SetSmartLink(nullptr);
}


namespace {

// Two linked panels of four images each; the first shows its first tile.
struct IconLinkedPair {
    IconLinkedPair() : second(std::make_unique<CImagePanel>()) {
        second->m_pMetrics = &w.metrics;
        second->m_nDisplayState = 3;
        second->Create(nullptr, RECT{600, 40, 800, 240});
        for (auto& image : w.stack) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), second.get());
            second->AddTile(std::move(tile));
        }
        second->m_bIsStack = 1;
        for (CImagePanel* panel : {w.panel.get(), second.get()}) {
            panel->SetTileMode(1, 1, 0, true, false);
            panel->SetSmartLink(&link);
        }
        Drain();
    }
    ~IconLinkedPair() {
        for (CImagePanel* panel : {w.panel.get(), second.get()})
            if (panel != nullptr) panel->SetSmartLink(nullptr);
        CLinkContextMenu::DeleteRetired();
    }
    CTileImg& Shown() { return *w.panel->GetFirstView()->GetTile(); }
    LinksRecordingSmartLink link;  // outlives its members
    PanelWorld w{4};
    std::unique_ptr<CImagePanel> second;
};

}  // namespace

TEST(PanelIcons, ClicksOnTheTilesOwnIconsDoWhatEachIconIsFor) {
    IconLinkedPair p;
    CTileImg& tile = p.Shown();
    auto click = [&](int icon) { return tile.OnOverlayIconMouseEvent(icon, 1, 1, POINT{2, 2}, nullptr); };
    const struct {
        int icon;
        bool handled;
        int offsetResets;
        bool linked;
    } cases[] = {
        {CTileImg::kIconNonDiagnostic, true, 0, true},
        {CTileImg::kIconSkinLine, true, 0, true},
        {CTileImg::kIconLinkOffset, true, 1, true},
        {CTileImg::kIconLink, true, 1, false},
        {13, false, 1, false},
        {-1, false, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(click(c.icon), c.handled) << c.icon;
        EXPECT_EQ(p.link.offsetResets, c.offsetResets) << c.icon;
        EXPECT_EQ(p.w.panel->GetSmartLink() != nullptr, c.linked) << c.icon;
    }
    // The series offset: cleared on the image's series.
    p.second->SetSmartLink(nullptr);
    LinksSeries series("F1", 1, 0.0);
    CTileImg offset;
    offset.AttachImage(series.images[0].get(), p.w.panel.get());
    series.group.registrationOffsets[CImagePanel::kSeriesOffset] = {1.0, 2.0, 3.0};
    EXPECT_TRUE(offset.OnOverlayIconMouseEvent(CTileImg::kIconSeriesOffset, 1, 1, POINT{}, nullptr));
    EXPECT_EQ(series.group.registrationOffsets[CImagePanel::kSeriesOffset], (std::array<double, 3>{0.0, 0.0, 0.0}));
    // The two offset icons show different pictures under different ids.
    CTileView& view = *p.w.panel->GetFirstView();
    STQIcon* frame = view.GetOverlayIcon(21);
    STQIcon* own = view.GetOverlayIcon(22);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(frame->id, own->id);
    frame->Release();
    own->Release();
}

TEST(PanelIcons, TheLinkMenuMirrorsTheLinkAndAClosedPanelLeavesItNothingToReach) {
    IconLinkedPair p;
    CTileImg& tile = p.Shown();
    // A right click on the link icon opens the menu.
    EXPECT_TRUE(tile.OnOverlayIconMouseEvent(CTileImg::kIconLink, 1, 2, POINT{10, 10}, nullptr));
    ASSERT_EQ(CLinkContextMenu::LiveCount(), 1);
    EXPECT_TRUE(p.w.panel->GetSmartLink() != nullptr) << "a right click does not unlink";
    CLinkContextMenu* menu = CLinkContextMenu::LiveMenus().front();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->Popup(), nullptr);
    EXPECT_TRUE(IsWindowVisible(menu->Popup()->GetSafeHwnd()));
    // "Mirror link": this panel mirrors now, and every member shows its state.
    p.second->m_chSmartLinkMark = 'x';
    menu->OnCommand(CLinkContextMenu::kMirrorLink);
    EXPECT_EQ(p.w.panel->m_nMirrorLink, 1);
    EXPECT_EQ(p.w.panel->m_chSmartLinkMark, 'm');
    EXPECT_EQ(p.second->m_chSmartLinkMark, 'n');
    menu->OnCommand(CLinkContextMenu::kMirrorLink);  // the menu is done: nothing more
    EXPECT_EQ(p.w.panel->m_nMirrorLink, 1);
    Drain();
    CLinkContextMenu::DeleteRetired();
    EXPECT_EQ(CLinkContextMenu::LiveCount(), 0) << "the chosen entry ended its menu";

    // The panel closes under an open menu; its entry then reaches nothing.
    CLinkContextMenu* open = CLinkContextMenu::Open(*p.second->GetFirstView()->GetTile(),
                                                    p.second->GetFirstView()->GetSafeHwnd(), POINT{60, 60}, &p.w.metrics);
    ASSERT_NE(open, nullptr);
    p.second->SetSmartLink(nullptr);
    p.second.reset();
    EXPECT_EQ(open->Tile(), nullptr);
    open->OnCommand(CLinkContextMenu::kRemoveLink);
    EXPECT_TRUE(p.w.panel->GetSmartLink() != nullptr) << "the other panel keeps its link";
    CLinkContextMenu::DeleteRetired();
    EXPECT_EQ(CLinkContextMenu::LiveCount(), 0);
    // "Remove link" unlinks the menu's panel.
    CLinkContextMenu* again = CLinkContextMenu::Open(tile, p.w.panel->GetFirstView()->GetSafeHwnd(), POINT{70, 70},
                                                     &p.w.metrics);
    ASSERT_NE(again, nullptr);
    again->OnCommand(CLinkContextMenu::kRemoveLink);
    EXPECT_EQ(p.w.panel->GetSmartLink(), nullptr);
    CLinkContextMenu::DeleteRetired();
    // A pop-up that closes without a pick ends its menu.
    for (CLinkContextMenu* left : CLinkContextMenu::LiveMenus())
        if (CTQPopUpWindow* popup = left->Popup()) SendMessage(popup->GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    Drain();
    CLinkContextMenu::DeleteRetired();
    EXPECT_EQ(CLinkContextMenu::LiveCount(), 0);
}

namespace {

// A left click on a view at an image pixel, with Ctrl held or not; the
// view's client point of the click.
POINT ClickPixel(CTileView& view, POINT pixel, bool ctrl) {
    const CTileImg& tile = *view.GetTile();
    const POINT at{tile.m_ptOrigin.x + static_cast<int>((pixel.x + 0.5) * tile.m_dDisplayFactorX),
                   tile.m_ptOrigin.y + static_cast<int>((pixel.y + 0.5) * tile.m_dDisplayFactorY)};
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    if (ctrl) InjectKey(VK_CONTROL, true);
    InjectMouseMove(POINT{r.left + at.x, r.top + at.y});
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    InjectMouseButton(VK_LBUTTON, false);
    if (ctrl) InjectKey(VK_CONTROL, false);
    Drain();
    return at;
}

}  // namespace

TEST(PanelPoints, TwoClicksOfTheLinkToolWithCtrlRegisterTwoFramesByTheirShift) {
    SetDrivenClock(true);
    PanelWorld w(0);
    // Two views side by side: F1 at z = 0 on the left, F2 at z = 40 on the right.
    LinksSeries a("F1", 1, 0.0), b("F2", 1, 40.0);
    for (LinksSeries* series : {&a, &b}) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(series->images[0].get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
    }
    w.panel->SetTileMode(2, 1, 0, true, false);
    Drain();
    CTileView& left = *w.panel->GetViews()[0];
    CTileView& right = *w.panel->GetViews()[1];
    ASSERT_EQ(left.GetTile()->GetImage()->GetFrameOfReferenceUid(), "F1");
    ASSERT_EQ(right.GetTile()->GetImage()->GetFrameOfReferenceUid(), "F2");
    w.panelHost.toolMode = 3;  // "ModeLink"

    // With Ctrl the link tool picks the first point and waits in mode 4.
    POINT at = ClickPixel(left, POINT{4, 7}, true);
    EXPECT_EQ(left.GetTile()->MapViewPointToImage(at, false).x, 4);
    EXPECT_EQ(w.panelHost.toolMode, 4);
    ASSERT_NE(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_EQ(w.panelHost.pick.frame, "F1");
    EXPECT_EQ(w.panelHost.pick.panel, w.panel.get());
    EXPECT_EQ(w.panelHost.pick.point, (std::array<double, 3>{4.0, 7.0, 0.0}));
    EXPECT_EQ(w.panelHost.pick.tile, left.GetTile());
    EXPECT_TRUE(w.panelHost.registrations.empty());
    // The first point is marked on its tile, drawn centred on the pixel.
    CTileImg& first = *left.GetTile();
    EXPECT_TRUE(first.HasRegistrationMark());
    EXPECT_EQ(first.GetRegistrationMarkPoint(), (POINT{4, 7}));
    const auto markPixels = [&] {
        w.panel->Refresh(false);
        Drain();
        RECT window{};
        GetWindowRect(left.GetSafeHwnd(), &window);
        const RECT mark = first.GetRegistrationMarkRect();
        auto screen = CaptureScreen();
        int green = 0;
        for (int y = mark.top; y < mark.bottom; ++y)
            for (int x = mark.left; x < mark.right; ++x) {
                const uint32_t c = screen->Pixel(window.left + x, window.top + y);
                green += ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 120;
            }
        return green;
    };
    {
        const RECT mark = first.GetRegistrationMarkRect();
        EXPECT_EQ(mark.right - mark.left, left.GetOverlayIconSize());
        EXPECT_NEAR((mark.left + mark.right) / 2, at.x, 1);
        EXPECT_NEAR((mark.top + mark.bottom) / 2, at.y, 1);
    }
    EXPECT_GT(markPixels(), 10) << "the mark is drawn";
    if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
        CaptureScreen()->SavePng(std::string(pictures) + "/registration_mark.png");

    // A second point in the same frame registers nothing; the pick waits.
    struct SCursorCase {
        const char* what;
        CTileView* view;
        bool can;
    } cursors[] = {{"the same frame", &left, false}, {"another frame", &right, true}};
    for (const SCursorCase& c : cursors) {
        RECT r{};
        GetWindowRect(c.view->GetSafeHwnd(), &r);
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        Drain();
        EXPECT_EQ(c.view->GetForegroundArea()->CanRegisterHere(), c.can) << c.what;
        EXPECT_EQ(c.view->GetForegroundArea()->GetCursor(), c.can ? 22 : 23) << c.what;
    }
    ClickPixel(left, POINT{9, 9}, false);
    EXPECT_TRUE(w.panelHost.registrations.empty());
    EXPECT_EQ(w.panelHost.toolMode, 4);
    EXPECT_NE(w.panelHost.GetRegistrationPick(), nullptr);

    // The same place on the other frame's image: F1 shifted by the
    // difference is F2; the link tool is back.
    ClickPixel(right, POINT{6, 2}, false);
    ASSERT_EQ(w.panelHost.registrations.size(), 1u);
    const auto& made = w.panelHost.registrations[0];
    EXPECT_EQ(made.from, "F1");
    EXPECT_EQ(made.to, "F2");
    EXPECT_EQ(made.shift, (std::array<double, 3>{2.0, -5.0, 40.0}));
    EXPECT_EQ(made.first, w.panel.get());
    EXPECT_EQ(made.second, w.panel.get());
    EXPECT_EQ(w.panelHost.toolMode, 3);
    EXPECT_EQ(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_FALSE(first.HasRegistrationMark()) << "the second point takes the mark away";
    EXPECT_EQ(markPixels(), 0);

    // Registered already: the second click of a new pair does nothing.
    ClickPixel(left, POINT{4, 7}, true);
    ASSERT_NE(w.panelHost.GetRegistrationPick(), nullptr);
    ClickPixel(right, POINT{6, 2}, false);
    EXPECT_EQ(w.panelHost.registrations.size(), 1u);
    // Another tool drops the pick and its mark.
    EXPECT_TRUE(first.HasRegistrationMark());
    w.panelHost.SetMouseToolMode(1);
    EXPECT_EQ(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_FALSE(first.HasRegistrationMark());
    // The tile's end ends a pick of its own: the tool goes back to linking.
    w.panelHost.toolMode = 3;
    ClickPixel(right, POINT{3, 3}, true);
    ASSERT_NE(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_EQ(w.panelHost.toolMode, 4);
    right.GetTile()->ClearRegistrationMark();
    EXPECT_EQ(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_EQ(w.panelHost.toolMode, 3);
    // Without Ctrl the link tool does not register.
    w.panelHost.toolMode = 3;
    w.panelHost.pick = {};
    ClickPixel(left, POINT{4, 7}, false);
    EXPECT_EQ(w.panelHost.GetRegistrationPick(), nullptr);
    EXPECT_EQ(w.panelHost.toolMode, 3);
    w.panel->DeleteTiles();
    ResetInput();
    SetDrivenClock(false);
}

TEST(PanelPoints, APressOnTheScoutInsetPagesToThePressedPlaceAndItsCornerSizesIt) {
    SetDrivenClock(true);
    PanelWorld w(0, RECT{40, 40, 440, 440});
    // Axial slices at z = 0, 5, 10, 15; the scout a sagittal cut through
    // them (x = 5): its row r lies at z = 1.3 r.
    LinksSeries axial("F1", 4, 0.0);
    for (auto& image : axial.images) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image.get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
    }
    w.panel->m_bIsStack = 1;
    PointsObliqueImage scout("F1", {0, 1, 0, 0, 0, 1}, {5, 0, 0});
    AttachPattern(*scout.image, 20, 10, [](int, int) { return 128; });
    w.panelHost.images["scout"] = scout.image.get();
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    w.panel->SetPip("scout", 0.5f, 0);
    w.panel->Refresh(false);
    Drain();
    CTileView* inset = w.panel->GetPipView();
    ASSERT_NE(inset, nullptr);
    ASSERT_NE(inset->GetPipScrollArea(), nullptr);
    EXPECT_EQ(w.panel->GetFirstView()->GetPipScrollArea(), nullptr) << "the main view has none";
    CTileImg& tile = *inset->GetTile();
    RECT r{};
    GetWindowRect(inset->GetSafeHwnd(), &r);
    const auto onScreen = [&](double column, double row) {
        return POINT{r.left + tile.m_ptOrigin.x + static_cast<int>((column + 0.5) * tile.m_dDisplayFactorX),
                     r.top + tile.m_ptOrigin.y + static_cast<int>((row + 0.5) * tile.m_dDisplayFactorY)};
    };
    // A press pages at once, a drag follows, the release stops following.
    InjectMouseMove(onScreen(10, 4));  // z 5.2: the second slice
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    EXPECT_EQ(w.panel->m_nStackIndex, 1);
    EXPECT_TRUE(inset->GetPipScrollArea()->IsScrolling());
    const struct {
        double row;
        int index;
    } drag[] = {{8, 2}, {0, 0}, {7, 2}};  // z 10.4, 0, 9.1
    for (const auto& step : drag) {
        InjectMouseMove(onScreen(10, step.row));
        Drain();
        EXPECT_EQ(w.panel->m_nStackIndex, step.index) << step.row;
    }
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_FALSE(inset->GetPipScrollArea()->IsScrolling());
    InjectMouseMove(onScreen(10, 4));
    Drain();
    EXPECT_EQ(w.panel->m_nStackIndex, 2) << "a move without the button pages nothing";

    // The corner square: locked grid lines keep the inset's size.
    const RECT square = inset->GetPipSizeArea()->Area();
    EXPECT_EQ(square.right - square.left, inset->GetOverlayIconSize());
    const float before = w.panel->m_fPipSize;
    const POINT grip{r.left + square.right - 4, r.top + square.top + 4};
    struct {
        const char* what;
        bool locked, edit;
        bool resized;
    } cases[] = {{"locked", true, false, false}, {"locked, grid edited", true, true, true}, {"free", false, false, true}};
    for (const auto& c : cases) {
        w.panel->SetPip("scout", before, 0);
        Drain();
        w.panelHost.gridLinesLocked = c.locked;
        w.panelHost.gridEdit = c.edit;
        inset = w.panel->GetPipView();
        const int index = w.panel->m_nStackIndex;
        AdvanceDrivenClock(1000);  // no double click
        InjectMouseMove(grip);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        // Up and left: the top-left inset's inner corner comes closer.
        InjectMouseMove(POINT{grip.x - 60, grip.y - 10});
        Drain();
        InjectMouseMove(POINT{grip.x - 80, grip.y - 20});
        Drain();
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        if (c.resized) {
            EXPECT_LT(w.panel->m_fPipSize, before) << c.what;
            EXPECT_EQ(w.panel->m_nStackIndex, index) << c.what << ": the square is not the scout";
        } else {
            EXPECT_FLOAT_EQ(w.panel->m_fPipSize, before) << c.what;
        }
    }
    w.panelHost.gridEdit = false;
    w.panel->SetPip("none", 0.25f, 0);
    w.panel->DeleteTiles();
    ResetInput();
    SetDrivenClock(false);
}

TEST(PanelPoints, TheScoutInsetsCornerSquareSizesItInWhicheverCornerItStands) {
    SetDrivenClock(true);
    PanelWorld w(1, RECT{40, 40, 440, 440});
    // A scout twice as wide as high: at 0.25 of the 400-pixel panel the
    // inset is 200 x 100.
    PointsObliqueImage scout("F1", {0, 1, 0, 0, 0, 1}, {5, 0, 0});
    AttachPattern(*scout.image, 20, 10, [](int, int) { return 128; });
    w.panelHost.images["scout"] = scout.image.get();
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    // The drag that pulls the inner corner 40 x 20 pixels into the panel.
    const struct {
        int corner;
        POINT grow;
    } cases[] = {{0, {40, 20}}, {1, {-40, 20}}, {2, {40, -20}}, {3, {-40, -20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner);
        w.panel->SetPip("scout", 0.25f, c.corner);
        w.panel->Refresh(false);
        Drain();
        CTileView* inset = w.panel->GetPipView();
        ASSERT_NE(inset, nullptr);
        RECT r{};
        GetWindowRect(inset->GetSafeHwnd(), &r);
        EXPECT_EQ(r.right - r.left, 200);
        EXPECT_EQ(r.bottom - r.top, 100);
        inset->GetPipSizeArea()->UpdateBounds();
        const RECT square = inset->GetPipSizeArea()->Area();
        const POINT grip{r.left + (square.left + square.right) / 2, r.top + (square.top + square.bottom) / 2};
        AdvanceDrivenClock(1000);  // no double click
        InjectMouseMove(grip);
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        // A first small step keeps the size: the press is measured from the
        // inset's inner corner, not taken as that corner.
        InjectMouseMove(POINT{grip.x + (c.grow.x > 0 ? 1 : -1), grip.y + (c.grow.y > 0 ? 1 : -1)});
        Drain();
        EXPECT_NEAR(w.panel->m_fPipSize, 0.25f, 0.006f);
        InjectMouseMove(POINT{grip.x + c.grow.x, grip.y + c.grow.y});
        Drain();
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        EXPECT_NEAR(w.panel->m_fPipSize, 0.3f, 0.006f) << "120 of 400 pixels high";
        EXPECT_EQ(w.panel->m_nPipCorner, c.corner);
    }
    w.panel->SetPip("none", 0.25f, 0);
    w.panel->DeleteTiles();
    ResetInput();
    SetDrivenClock(false);
}

TEST(PanelPoints, TheScoutInsetsTopStripCarriesThePanelAwayWithTheInsetHidden) {
    SetDrivenClock(true);
    PanelWorld w(0, RECT{40, 40, 440, 440});
    LinksSeries axial("F1", 4, 0.0);
    for (auto& image : axial.images) {
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image.get(), w.panel.get());
        w.panel->AddTile(std::move(tile));
    }
    w.panel->m_bIsStack = 1;
    PointsObliqueImage scout("F1", {0, 1, 0, 0, 0, 1}, {5, 0, 0});
    AttachPattern(*scout.image, 20, 10, [](int, int) { return 128; });
    w.panelHost.images["scout"] = scout.image.get();
    struct DraggedCell final : IPanelCell {
        CQVPanel* GetLinkedPanel(int) const override { return nullptr; }
        bool StartPanelDrag(bool copy) override {
            ++drags;
            copies += copy ? 1 : 0;
            return starts;
        }
        bool starts = true;
        int drags = 0, copies = 0;
    } cell;
    w.panel->SetCell(&cell);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    // The inset stands at the top left; its strip is the top 24 pixels (an
    // overlay icon), its size square the top-right 24 x 24.
    struct {
        const char* what;
        POINT at;  // in the inset
        bool edited, starts;
        int drags;
        bool hidden;
    } cases[] = {
        {"the strip", {60, 10}, false, true, 1, true},
        {"the strip, the cell refuses the drag", {60, 10}, false, false, 1, false},
        {"below the strip: the scout pages", {60, 60}, false, true, 0, false},
        {"below the strip while the grid is edited", {60, 60}, true, true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.panel->SetPip("scout", 0.5f, 0);
        w.panel->Refresh(false);
        Drain();
        CTileView* inset = w.panel->GetPipView();
        ASSERT_NE(inset, nullptr);
        ASSERT_NE(inset->GetDragArea(), nullptr);
        RECT r{};
        GetWindowRect(inset->GetSafeHwnd(), &r);
        w.panelHost.gridEdit = c.edited;
        cell.starts = c.starts;
        cell.drags = cell.copies = 0;
        AdvanceDrivenClock(1000);
        InjectMouseMove(POINT{r.left + c.at.x, r.top + c.at.y});
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        EXPECT_EQ(cell.drags, c.drags);
        EXPECT_EQ(cell.copies, 0);
        EXPECT_EQ(w.panel->m_bPipHidden, c.hidden);
        EXPECT_EQ(IsWindowVisible(inset->GetSafeHwnd()) != 0, !c.hidden);
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        // The drag's end shows the inset again, with its scout.
        w.panel->SetPipHiddenForDrag(false);
        EXPECT_FALSE(w.panel->m_bPipHidden);
        EXPECT_TRUE(IsWindowVisible(inset->GetSafeHwnd()));
        EXPECT_EQ(inset->GetTile()->GetImage(), scout.image.get());
    }
    w.panelHost.gridEdit = false;
    w.panel->SetCell(nullptr);
    w.panel->SetPip("none", 0.25f, 0);
    w.panel->DeleteTiles();
    ResetInput();
    SetDrivenClock(false);
}

// A pick as a user makes it: the click on the entry's window closes the
// pop-up before the entry's command comes, and the entry still runs once.
TEST(PanelIcons, ALinkMenuEntryClickedInItsPopUpRunsOnce) {
    IconLinkedPair p;
    CTileImg& tile = p.Shown();
    CLinkContextMenu* menu =
        CLinkContextMenu::Open(tile, p.w.panel->GetFirstView()->GetSafeHwnd(), POINT{70, 70}, &p.w.metrics);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->Popup()->Items().empty());
    auto* entry = dynamic_cast<CWindowObject*>(menu->Popup()->Items().front());  // "Mirror link"
    ASSERT_NE(entry, nullptr);
    RECT r{};
    GetWindowRect(entry->GetSafeHwnd(), &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    Drain();
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    Drain();
    EXPECT_EQ(p.w.panel->m_nMirrorLink, 1) << "the clicked entry ran";
    EXPECT_EQ(p.w.panel->m_chSmartLinkMark, 'm');
    CLinkContextMenu::DeleteRetired();
    EXPECT_EQ(CLinkContextMenu::LiveCount(), 0) << "the pick ended its menu";
}

namespace {

// A panel whose one tile shows an image of the given row direction (columns
// along y), turned by the tile's orientation state.
struct OrientedPanel {
    OrientedPanel(std::array<double, 3> row, int orientation) {
        SImageShape shape(64, 64, 1.0, 1.0);
        shape.placed = true;
        shape.orientation = {row[0], row[1], row[2], 0, 1, 0};
        if (std::fabs(row[1]) > 0.5) shape.orientation = {row[0], row[1], row[2], 0, 0, -1};
        image = MakeImage(shape);
        panel.m_rcClient = RECT{0, 0, 200, 200};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
        panel.m_pFirstViewTile = tile;
        tile->m_nOrientation = orientation;
    }
    TestImage image;
    CImagePanel panel;
    CTileImg* tile = nullptr;
};

}  // namespace

TEST(PanelSmartLink, AJoiningPanelMirrorsWhenItsScreenXRunsAgainstTheFirstMembers) {
    FakeTileHost tileHost;
    RecordingPanelHost host;
    const struct {
        const char* name;
        int firstMirror;
        std::array<double, 3> row;
        int orientation;
        int expected;
    } cases[] = {
        {"same direction", 0, {1, 0, 0}, 0, 0},
        {"opposite rows", 0, {-1, 0, 0}, 0, 1},
        {"flipped across", 0, {1, 0, 0}, 4, 1},
        {"turned half round", 0, {1, 0, 0}, 2, 1},
        {"turned a quarter", 0, {1, 0, 0}, 1, 0},
        {"at a right angle", 0, {0, 1, 0}, 0, 0},
        {"against a mirrored first", 1, {-1, 0, 0}, 0, 0},
        {"with a mirrored first", 1, {1, 0, 0}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinksRecordingSmartLink link;
        OrientedPanel first({1, 0, 0}, 0), joining(c.row, c.orientation);
        first.panel.SetSmartLink(&link);
        first.panel.m_nMirrorLink = c.firstMirror;
        std::array<double, 3> x{};
        ASSERT_TRUE(joining.tile->GetScreenXDirection(x));
        link.DetectMirrorMode(joining.panel);
        EXPECT_EQ(joining.panel.m_nMirrorLink, c.expected);
        // The first member itself keeps what it has.
        link.DetectMirrorMode(first.panel);
        EXPECT_EQ(first.panel.m_nMirrorLink, c.firstMirror);
        first.panel.SetSmartLink(nullptr);
    }
    // An image without any direction gives none, and the joining panel
    // takes the first member's state.
    LinksRecordingSmartLink link;
    LinkedTilePanel plain(0.5), other(0.5);
    plain.panel.SetSmartLink(&link);
    plain.panel.m_nMirrorLink = 1;
    std::array<double, 3> none{};
    EXPECT_FALSE(other.tile->GetScreenXDirection(none));
    link.DetectMirrorMode(other.panel);
    EXPECT_EQ(other.panel.m_nMirrorLink, 1);
    plain.panel.SetSmartLink(nullptr);
}

// The patient direction on the screen's right, for oblique images in every
// display orientation, against the tile's own drawing: the screen step the
// tile draws one image pixel along its rows and one along its columns with
// gives, solved for one step to the right, the image step and so the
// patient direction.
TEST(PanelSmartLink, TheScreensRightDirectionIsWhereTheTileDrawsItsRowsAndColumns) {
    FakeTileHost tileHost;
    const double c = std::cos(0.3), s = std::sin(0.3);
    const struct {
        std::array<double, 3> row, column;
    } images[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{c, s, 0}, {0, c * 0.8, -0.6}},      // oblique, column not quite normal to the row
        {{0, c, -s}, {0.2, s, c}},
        {{-0.6, 0, 0.8}, {0, -1, 0}},
    };
    int checked = 0;
    for (const auto& image : images)
        for (int orientation = 0; orientation < 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " row " << image.row[0] << ","
                                            << image.row[1] << "," << image.row[2]);
            SImageShape shape(64, 48, 1.0, 1.0);
            shape.placed = true;
            shape.orientation = {image.row[0], image.row[1], image.row[2], image.column[0], image.column[1],
                                 image.column[2]};
            TestImage made = MakeImage(shape);
            CImagePanel panel;
            panel.m_rcClient = RECT{0, 0, 200, 200};
            auto owned = std::make_unique<CTileImg>();
            CTileImg* tile = owned.get();
            tile->AttachImage(made.get(), &panel);
            panel.AdoptTile(std::move(owned));
            tile->m_nOrientation = orientation;
            tile->m_dDisplayFactorX = tile->m_dDisplayFactorY = 1.0;
            tile->m_ptOrigin = POINT{100, 100};
            const POINT o = tile->MapPointByOrientation(POINT{0, 0});
            const POINT r = tile->MapPointByOrientation(POINT{10, 0});
            const POINT d = tile->MapPointByOrientation(POINT{0, 10});
            // Screen steps of ten image pixels along the rows and the columns.
            const double rx = r.x - o.x, ry = r.y - o.y, dx = d.x - o.x, dy = d.y - o.y;
            const double det = rx * dy - dx * ry;
            ASSERT_NE(det, 0.0);
            // (u, v) image steps of ten pixels that move the screen by (1, 0).
            const double u = dy / det, v = -ry / det;
            std::array<double, 3> expected{};
            double length = 0;
            for (int k = 0; k < 3; ++k) {
                const double rowUnit = image.row[size_t(k)] / std::sqrt(image.row[0] * image.row[0] +
                                                                         image.row[1] * image.row[1] +
                                                                         image.row[2] * image.row[2]);
                const double columnUnit =
                    image.column[size_t(k)] / std::sqrt(image.column[0] * image.column[0] +
                                                        image.column[1] * image.column[1] +
                                                        image.column[2] * image.column[2]);
                expected[size_t(k)] = u * rowUnit + v * columnUnit;
                length += expected[size_t(k)] * expected[size_t(k)];
            }
            for (double& e : expected) e /= std::sqrt(length);
            std::array<double, 3> right{};
            ASSERT_TRUE(tile->GetScreenXDirection(right));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(right[size_t(k)], expected[size_t(k)], 1e-9) << "component " << k;
            ++checked;
        }
    EXPECT_EQ(checked, 32);
}

// The plane kind of an image is the plane its orientation letters name: the
// axes its row and its column run most along (x before y before z on a tie).
TEST(PanelPoints, ThePlaneKindIsThePlaneOfTheImagesMainAxes) {
    FakeTileHost tileHost;
    auto mainAxis = [](const std::array<double, 3>& v) {
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(v[size_t(k)]) > std::fabs(v[size_t(best)])) best = k;
        return best;
    };
    // By the pair of axes: x with y axial (1), y with z sagittal (2), x with z
    // coronal (4); one axis twice: x 5, y 3, z 6.
    auto planeOf = [](int a, int b) {
        if (a == b) return a == 0 ? 5 : a == 1 ? 3 : 6;
        const int pair = (1 << a) | (1 << b);
        return pair == 3 ? 1 : pair == 6 ? 2 : 4;
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    const std::array<double, 3> rows[] = {{1, 0, 0}, {0, 1, 0}, {c, s, 0}, {c, 0, -s}, {0, c, s}, {0.6, 0.6, 0.52}};
    const std::array<double, 3> columns[] = {{0, 1, 0}, {0, 0, -1}, {-s, c, 0}, {0, s, -c}, {1, 0, 0}, {0.3, -0.4, 0.86}};
    int checked = 0;
    for (const auto& row : rows)
        for (const auto& column : columns) {
            SImageShape shape(32, 32, 1.0, 1.0);
            shape.placed = true;
            shape.orientation = {row[0], row[1], row[2], column[0], column[1], column[2]};
            TestImage made = MakeImage(shape);
            EXPECT_EQ(CImagePanel::PlaneKindOf(*made), planeOf(mainAxis(row), mainAxis(column)))
                << row[0] << "," << row[1] << "," << row[2] << " / " << column[0] << "," << column[1] << "," << column[2];
            ++checked;
        }
    EXPECT_EQ(checked, 36);
}

// A link gesture tells the peers the page's links whether or not it linked
// anything; without a session nothing is sent.
TEST(PanelCollaboration, ALinkGestureSendsTheLinkStateEvenWhenNothingIsLinked) {
    FakeTileHost tileHost;
    RecordingPanelHost host;
    LinksRecordingOutlet outlet;
    host.outlet = &outlet;
    host.collaboration = true;
    LinkedTilePanel a(0.5), b(0.5);
    const struct {
        const char* name;
        int stateA, stateB;
        bool sameFrom;
    } cases[] = {{"both on a main page", 3, 3, false}, {"one elsewhere", 3, 5, false}, {"onto itself", 3, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outlet.linkStates.clear();
        a.panel.m_nDisplayState = c.stateA;
        b.panel.m_nDisplayState = c.stateB;
        CImagePanel& target = c.sameFrom ? a.panel : b.panel;
        EXPECT_FALSE(LinkPanels(a.panel, target)) << "the host makes no link";
        EXPECT_EQ(a.panel.GetSmartLink(), nullptr);
        EXPECT_EQ(outlet.linkStates, (std::vector<CImagePanel*>{&a.panel}));
    }
    host.collaboration = false;
    outlet.linkStates.clear();
    LinkPanels(a.panel, b.panel);
    EXPECT_TRUE(outlet.linkStates.empty());
}

// Taking a link that lists the panel already: the link is not asked to add
// it again; the panel takes the mark its members carry (by its mirror
// state), and leaving clears mark and mirror state.
TEST(PanelSmartLink, AQuietJoinTakesTheMembersMarkWithoutAddingThePanelAgain) {
    PanelWorld b(3);
    auto member = std::make_unique<CImagePanel>();
    LinksRecordingSmartLink link;
    member->SetSmartLink(&link);
    member->m_chSmartLinkMark = 'n';
    link.members.push_back(b.panel.get());  // the link's own preparation
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        b.panel->m_nMirrorLink = mirror;
        b.panel->m_chSmartLinkMark = ' ';
        b.panel->SetSmartLinkQuiet(&link);
        EXPECT_EQ(b.panel->GetSmartLink(), &link);
        EXPECT_EQ(std::count(link.members.begin(), link.members.end(), b.panel.get()), 1) << "not added again";
        EXPECT_EQ(b.panel->m_chSmartLinkMark, mirror ? 'm' : 'n');
        b.panel->SetSmartLinkQuiet(&link);  // the same link: nothing
        EXPECT_EQ(std::count(link.members.begin(), link.members.end(), b.panel.get()), 1);
        b.panel->SetSmartLinkQuiet(nullptr);
        EXPECT_EQ(b.panel->GetSmartLink(), nullptr);
        EXPECT_EQ(std::count(link.members.begin(), link.members.end(), b.panel.get()), 0) << "it left the link";
        EXPECT_EQ(b.panel->m_chSmartLinkMark, ' ');
        EXPECT_EQ(b.panel->m_nMirrorLink, 0);
        link.members.push_back(b.panel.get());
    }
    link.members.pop_back();
    member->SetSmartLink(nullptr);
}

// The tile's annotation upkeep reaches its set: measurements made again
// (the view repainted when any was) and the patient-orientation mode kept.
TEST(PanelCells, ATileRefreshesItsAnnotationsAndKeepsTheirOrientationMode) {
    struct Set final : ITileAnnotations {
        void SetPlacement(int, double, double, POINT) override {}
        void SetDisplayedSize(SIZE) override {}
        bool RecomputeMeasurements() override {
            ++recomputed;
            return recomputed == 1;
        }
        void SetPatientOrientationMode(int m) override { mode = m; }
        void GetPatientOrientation(int& m, std::string& row, std::string& column) const override {
            m = mode, row.clear(), column.clear();
        }
        int recomputed = 0, mode = -1;
    } set;
    PanelWorld w(2);
    ASSERT_FALSE(w.panel->GetTiles().empty());
    CTileImg* tile = w.panel->GetTiles().front();
    tile->SetAnnotations(&set);
    tile->RefreshAnnotations();
    tile->RefreshAnnotations();
    EXPECT_EQ(set.recomputed, 2);
    tile->SetPatientOrientationMode(3);
    int mode = 0;
    std::string row, column;
    tile->GetAnnotations()->GetPatientOrientation(mode, row, column);
    EXPECT_EQ(mode, 3);
    tile->SetAnnotations(nullptr);
    tile->RefreshAnnotations();  // without a set: nothing
    tile->SetPatientOrientationMode(1);
    EXPECT_EQ(set.mode, 3);
}
