#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "layout/ImageCellPanel.h"
#include "layout/ImageDocument.h"
#include "tests/layout/SyntheticDocument.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/TileView.h"

using namespace qvtest;

namespace {

// Image i of series s: its left half one grey, its right half another, all
// distinct under the default window.
uint8_t LeftGrey(int s, int i) { return static_cast<uint8_t>(40 + 60 * s + 20 * i); }
uint8_t RightGrey(int s, int i) { return static_cast<uint8_t>(LeftGrey(s, i) + 90); }

// A primary study (UID "1.2.1") of two series of two 16 x 16 images each.
struct CStudySource : CSyntheticDocument {
    CStudySource() : CSyntheticDocument(2, 2, 1, SImageShape(16, 16)) {
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 2; ++i)
                AttachPattern(*Image(0, s, i), 16, 16,
                              [s, i](int x, int) { return x < 8 ? LeftGrey(s, i) : RightGrey(s, i); });
    }
};

// A line naming series `series` of study `study` ("c0" the primary).
std::string State(const char* study, int series, int stack, int cols = 1, int rows = 1) {
    int kind = 0, number = 0;
    if (!ParseStudyWord(study, kind, number)) kind = 2, number = 99;
    return WritePanelStateHead(cols, rows, 0, stack, kind, number, series, "") + WritePanelStateTail(-1, ' ', false);
}

// The series and stack place a written line names.
std::pair<int64_t, int64_t> Shown(const std::string& line) {
    SPanelStateRead head;
    EXPECT_TRUE(ReadPanelStateHead(line, head)) << line;
    return {head.seriesIndex, head.stackIndex};
}

// The hosts an image panel reaches, installed for one test; images are
// released after the page (declared first, so they go last).
struct SImageWorld {
    SImageWorld() {
        scope.host.colors[ColorIndex("SplitLineCol")] = kSplit;
        SetImagingHost(&imaging);
    }
    ~SImageWorld() { SetImagingHost(nullptr); }
    CStudySource source;
    CHostScope scope;
    FakeTileHost tileHost;
    render_test::CTestHost imaging;
};

struct SSurface {
    explicit SSurface(HWND hwnd) {
        PumpAll();
        RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        surface = GetWindowSurface(hwnd);
    }
    COLORREF At(int x, int y) const {
        const uint32_t p = surface->Pixel(x, y);
        return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
    }
    int Grey(int x, int y) const { return static_cast<int>(surface->Pixel(x, y) & 0xFF); }
    std::shared_ptr<CPixelSurface> surface;
};

}  // namespace

TEST(ImageCellPanel, CellsOfATwoByOnePageShowTheirSeriesInsideTheirFrames) {
    SImageWorld world;
    CImageDocument factory(world.source);
    CPageFixture f(400, 200, 6, 10);
    f.page->SetFactory(&factory);
    ASSERT_TRUE(f.page->SetGrid(2, 1));
    ASSERT_EQ(f.page->Cells().size(), 2u);
    struct SCell {
        int series, stack;
    };
    const SCell wanted[2] = {{0, 1}, {1, 0}};
    std::vector<HWND> panels;
    for (size_t c = 0; c < 2; ++c) {
        CGridCell* cell = f.page->Cells()[c].get();
        ASSERT_TRUE(cell->CreateContent("image", State("c0", wanted[c].series, wanted[c].stack), false));
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(cell->GetShownPanel(), content);
        EXPECT_EQ(content->GetGridCell(), cell);
        EXPECT_EQ(content->Panel().GetCell(), content);
        EXPECT_TRUE(content->Panel().GetContainer()->IsGridPage());
        EXPECT_EQ(GetParent(content->GetHwnd()), f.page->GetSafeHwnd());
        EXPECT_FALSE(IsWindowVisible(cell->GetDefaultPanel()->GetSafeHwnd()));
        RECT window{};
        GetWindowRect(content->GetHwnd(), &window);
        EXPECT_EQ(window, cell->GetPanelRect());
        EXPECT_EQ(content->GetStudyId(), "1.2.1");
        std::string line;
        ASSERT_TRUE(content->WriteStateLine(line));
        EXPECT_EQ(Shown(line), std::make_pair(int64_t{wanted[c].series}, int64_t{wanted[c].stack}));
        panels.push_back(content->GetHwnd());
    }
    // Cells 0..200 and 200..400 across, 0..200 down; spacing 6 gives 3 + 3
    // pixel rings and panels at 6..194 and 206..394, 6..194.
    EXPECT_EQ(f.page->Cells()[0]->GetPanelRect(), (RECT{6, 6, 194, 194}));
    EXPECT_EQ(f.page->Cells()[1]->GetPanelRect(), (RECT{206, 6, 394, 194}));

    const SSurface page(f.view.GetHwnd());
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const RECT r = f.page->Cells()[c]->GetRect();
        const RECT p = f.page->Cells()[c]->GetPanelRect();
        const int midY = (p.top + p.bottom) / 2;
        // The rings around the panel, then the image from the panel's first pixel on.
        EXPECT_EQ(page.At(r.left, midY), kHalfSplit);
        EXPECT_EQ(page.At(r.left + 2, midY), kHalfSplit);
        EXPECT_EQ(page.At(r.left + 3, midY), kSplit);
        EXPECT_EQ(page.At(r.left + 5, midY), kSplit);
        EXPECT_EQ(page.At(r.right - 1, midY), kHalfSplit);
        EXPECT_EQ(page.At((r.left + r.right) / 2, r.top + 4), kSplit);
        const int s = wanted[c].series, i = wanted[c].stack;
        // The square image fits the square panel: its halves split the panel.
        for (int x : {p.left, p.left + p.Width() / 4, (p.left + p.right) / 2 - 8})
            EXPECT_NEAR(page.Grey(x, midY), LeftGrey(s, i), 3) << x;
        for (int x : {(p.left + p.right) / 2 + 8, p.right - p.Width() / 4, p.right - 1})
            EXPECT_NEAR(page.Grey(x, midY), RightGrey(s, i), 3) << x;
        // Grey pixels: the panel is not tinted.
        const COLORREF centre = page.At(p.left + p.Width() / 4, midY);
        EXPECT_EQ(GetRValue(centre), GetBValue(centre));
        EXPECT_EQ(GetGValue(centre), GetBValue(centre));
    }
    if (const char* dir = std::getenv("QV_SAVE_SCREENS")) {
        // Image blits leave the alpha byte at 0: an opaque copy for viewing.
        CPixelSurface opaque(page.surface->Width(), page.surface->Height());
        for (int y = 0; y < opaque.Height(); ++y)
            for (int x = 0; x < opaque.Width(); ++x) opaque.SetPixelValue(x, y, page.surface->Pixel(x, y) | 0xFF000000u);
        opaque.SavePng(std::string(dir) + "/image_cells.png");
    }

    // Scrolling the stack of the first cell shows the other image and is
    // written back in its state line.
    auto* first = static_cast<CImageCellPanel*>(f.page->Cells()[0]->GetContent());
    first->SelectImageIndex(0);
    std::string line;
    first->WriteStateLine(line);
    EXPECT_EQ(Shown(line), std::make_pair(int64_t{0}, int64_t{0}));
    const SSurface scrolled(f.view.GetHwnd());
    EXPECT_NEAR(scrolled.Grey(50, 100), LeftGrey(0, 0), 3);

    // The active cell's panel is the application's active panel until the page goes.
    f.page->Cells()[1]->Activate(false);
    EXPECT_EQ(world.scope.host.activePanel, f.page->Cells()[1]->GetContent());

    // Removing the page takes the panels and their views down.
    std::vector<HWND> views;
    for (const auto& cell : f.page->Cells())
        for (CTileView* view : static_cast<CImageCellPanel*>(cell->GetContent())->Panel().GetViews())
            views.push_back(view->GetSafeHwnd());
    ASSERT_EQ(views.size(), 2u);
    f.page.reset();
    for (HWND hwnd : panels) EXPECT_FALSE(IsWindow(hwnd));
    for (HWND hwnd : views) EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(world.scope.host.activePanel, nullptr);
}

TEST(ImageCellPanel, FactoryRefusesStatesItCannotShow) {
    SImageWorld world;
    CImageDocument factory(world.source);
    CPageFixture f(200, 100, 2, 10);
    f.page->SetFactory(&factory);
    f.page->SetGrid(1, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    struct SCase {
        const char* name;
        std::string kind, state;
        bool made;
    };
    const SCase cases[] = {
        {"image", "image", State("c0", 1, 1), true},
        {"tile grid", "image", State("c0", 0, 0, 2, 1), true},
        {"base", "base", "255 ", true},
        {"unknown study", "image", State("u7", 0, 0), false},
        {"unknown series", "image", State("c0", 5, 0), false},
        {"negative series", "image", State("c0", -1, 0), false},
        {"zero columns", "image", State("c0", 0, 0, 0, 1), false},
        {"too many views", "image", State("c0", 0, 0, 17, 16), false},
        {"head cut short", "image", "1 1 0 0 c0", false},
        {"study word of no kind", "image", "1 1 0 0 #0 0 <<<>>>", false},
        {"other kind", "report", State("c0", 0, 0), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        cell->ClearContent();
        EXPECT_EQ(cell->CreateContent(c.kind, c.state, false), c.made);
        EXPECT_EQ(cell->GetContent() != nullptr, c.made);
        if (c.made && c.kind == "image") {
            auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            ASSERT_NE(content, nullptr);
            std::string line;
            content->WriteStateLine(line);
            EXPECT_EQ(Shown(line), Shown(c.state));
            SPanelStateRead read;
            ASSERT_TRUE(ReadPanelStateHead(c.state, read));
            EXPECT_EQ(content->Panel().GetViews().size(), static_cast<size_t>(read.columns * read.rows));
        }
    }
}

TEST(ImageCellPanel, MaximisedPanelCoversItsPageUntilRestored) {
    SImageWorld world;
    CImageDocument factory(world.source);
    CPageFixture f(400, 200, 6, 10);
    f.page->SetFactory(&factory);
    ASSERT_TRUE(f.page->SetGrid(2, 1));
    CGridCell* left = f.page->Cells()[0].get();
    CGridCell* right = f.page->Cells()[1].get();
    ASSERT_TRUE(left->CreateContent("image", State("c0", 0, 0, 2, 1), false));
    ASSERT_TRUE(right->CreateContent("image", State("c0", 1, 0), false));
    auto* panel = static_cast<CImageCellPanel*>(left->GetContent());
    ASSERT_EQ(panel->Panel().GetViews().size(), 2u);
    // Over one of its tile views the cell panel is the one found.
    PumpAll();
    RECT leftRect{};
    GetWindowRect(panel->GetHwnd(), &leftRect);
    EXPECT_EQ(CGridPage::PanelUnderPoint({leftRect.left + 10, leftRect.top + 10}), static_cast<ICellPanel*>(panel));

    panel->Panel().Maximize(true, nullptr);
    EXPECT_TRUE(panel->IsDetached());
    EXPECT_EQ(f.page->GetMaximizedCell(), left);
    RECT window{};
    GetWindowRect(panel->GetHwnd(), &window);
    EXPECT_EQ(window, f.page->GetClientRect());
    EXPECT_EQ(panel->Panel().GetViews().size(), 1u);
    // A layout pass leaves the maximised panel over the page.
    left->Invalidate();
    left->Layout();
    GetWindowRect(panel->GetHwnd(), &window);
    EXPECT_EQ(window, f.page->GetClientRect());
    {
        // The left cell's image, fitted to the page's height, centred over
        // the page; the right cell's image is covered.
        const SSurface page(f.view.GetHwnd());
        EXPECT_NEAR(page.Grey(150, 100), LeftGrey(0, 0), 3);
        EXPECT_NEAR(page.Grey(250, 100), RightGrey(0, 0), 3);
        EXPECT_EQ(page.At(380, 100), RGB(0, 0, 0));
    }

    panel->Panel().Restore();
    EXPECT_FALSE(panel->IsDetached());
    EXPECT_EQ(f.page->GetMaximizedCell(), nullptr);
    GetWindowRect(panel->GetHwnd(), &window);
    EXPECT_EQ(window, left->GetPanelRect());
    EXPECT_EQ(panel->Panel().GetViews().size(), 2u);
    const SSurface page(f.view.GetHwnd());
    EXPECT_NEAR(page.Grey(380, 100), RightGrey(1, 0), 3);
}

TEST(ImageCellPanel, LinkedCellsReachEachOthersPanels) {
    SImageWorld world;
    CImageDocument factory(world.source);
    CPageFixture f(400, 200, 2, 10);
    f.page->SetFactory(&factory);
    ASSERT_TRUE(f.page->SetGrid(2, 1));
    CGridCell* left = f.page->Cells()[0].get();
    CGridCell* right = f.page->Cells()[1].get();
    ASSERT_TRUE(left->CreateContent("image", State("c0", 0, 0), false));
    ASSERT_TRUE(right->CreateContent("image", State("c0", 0, 0), false));
    auto* a = static_cast<CImageCellPanel*>(left->GetContent());
    auto* b = static_cast<CImageCellPanel*>(right->GetContent());
    EXPECT_EQ(b->GetLinkedPanel(-1), nullptr);
    right->LinkTo(left);
    EXPECT_EQ(b->GetLinkedPanel(-1), &a->Panel());
    EXPECT_EQ(a->GetLinkedPanel(1), &b->Panel());
    EXPECT_EQ(a->GetLinkedPanel(-1), nullptr);
    // The right panel continues the stack after the left one's single view.
    EXPECT_EQ(b->Panel().GetLinkedStackOffset(), 1);
    b->Panel().BindViews(true, true);
    const SSurface page(f.view.GetHwnd());
    EXPECT_NEAR(page.Grey(250, 100), LeftGrey(0, 1), 3);
    // A base panel in the left cell cuts the chain.
    ASSERT_TRUE(left->CreateContent("base", "255 ", false));
    EXPECT_EQ(b->GetLinkedPanel(-1), nullptr);
}

// A panel copies itself into the cells linked to its cell, the chain of
// left links first, then of right links, each cell once (a ring of links
// ends where it began); each copy continues the stack after the cells
// before it, and the panels the copies replace go.
TEST(ImageCellPanel, APanelCopiesItselfIntoEveryCellLinkedToItsCell) {
    struct SCase {
        const char* what;
        bool ring;
    };
    for (const SCase& c : {SCase{"a chain", false}, SCase{"a ring", true}}) {
        SImageWorld world;
        CImageDocument factory(world.source);
        CPageFixture f(600, 200, 2, 10);
        f.page->SetFactory(&factory);
        ASSERT_TRUE(f.page->SetGrid(3, 1)) << c.what;
        CGridCell* left = f.page->Cells()[0].get();
        CGridCell* middle = f.page->Cells()[1].get();
        CGridCell* right = f.page->Cells()[2].get();
        ASSERT_TRUE(left->CreateContent("image", State("c0", 0, 0), false)) << c.what;
        ASSERT_TRUE(middle->CreateContent("image", State("c0", 1, 0), false)) << c.what;
        middle->LinkTo(left);
        right->LinkTo(middle);
        if (c.ring) left->LinkTo(right);
        ICellPanel* replaced = left->GetContent();
        auto* source = static_cast<CImageCellPanel*>(middle->GetContent());
        EXPECT_EQ(source->CloneIntoLinkedCells(), 2) << c.what;
        EXPECT_EQ(middle->GetContent(), source) << c.what;
        EXPECT_NE(left->GetContent(), replaced) << c.what;
        for (CGridCell* cell : {left, right}) {
            auto* copy = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            ASSERT_NE(copy, nullptr) << c.what;
            ASSERT_NE(copy, source) << c.what;
            // The copy shows the middle panel's series from the same place.
            ASSERT_EQ(copy->Panel().GetTiles().size(), 2u) << c.what;
            EXPECT_EQ(copy->Panel().GetTiles().front()->GetImage(), world.source.Image(0, 1, 0)) << c.what;
            EXPECT_EQ(copy->Panel().m_nStackIndex, source->Panel().m_nStackIndex) << c.what;
            EXPECT_EQ(copy->GetGridCell(), cell) << c.what;
        }
        auto* first = static_cast<CImageCellPanel*>(left->GetContent());
        auto* last = static_cast<CImageCellPanel*>(right->GetContent());
        if (!c.ring) {
            EXPECT_EQ(first->Panel().GetLinkedStackOffset(), 0);
            EXPECT_EQ(source->Panel().GetLinkedStackOffset(), 1);
            EXPECT_EQ(last->Panel().GetLinkedStackOffset(), 2);
            // The middle cell shows the series' second image, continuing the left one.
            source->Panel().BindViews(true, true);
            first->Panel().BindViews(true, true);
            const SSurface page(f.view.GetHwnd());
            EXPECT_NEAR(page.Grey(50, 100), LeftGrey(1, 0), 3);
            EXPECT_NEAR(page.Grey(250, 100), LeftGrey(1, 1), 3);
        }
        // Without links nothing is copied.
        middle->Unlink();
        right->Unlink();
        left->Unlink();
        EXPECT_EQ(first->CloneIntoLinkedCells(), 0) << c.what;
    }
}

TEST(ImageCellPanel, APressInAPanelMakesItsCellTheActiveOne) {
    SImageWorld world;
    CImageDocument factory(world.source);
    CCollectionFixture f(1, 400, 200);
    CGridPage* page = f.collection.GetPage(0);
    ASSERT_NE(page, nullptr);
    page->SetFactory(&factory);
    ASSERT_TRUE(page->SetGrid(2, 1));
    CGridCell* left = page->Cells()[0].get();
    CGridCell* right = page->Cells()[1].get();
    ASSERT_TRUE(left->CreateContent("image", State("c0", 0, 0), false));
    ASSERT_TRUE(right->CreateContent("image", State("c0", 1, 0), false));
    left->Activate(true);
    PumpAll();
    ASSERT_TRUE(left->IsActive());
    struct SPress {
        CGridCell* cell;
        UINT button;
    };
    // Any button, on the panel's view; a press on the active cell keeps it.
    for (const SPress& p : {SPress{right, VK_LBUTTON}, SPress{left, VK_RBUTTON}, SPress{left, VK_MBUTTON},
                            SPress{right, VK_MBUTTON}}) {
        auto* panel = static_cast<CImageCellPanel*>(p.cell->GetContent());
        RECT r{};
        GetWindowRect(panel->Panel().GetFirstView()->GetSafeHwnd(), &r);
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(p.button, true);
        InjectMouseButton(p.button, false);
        PumpAll();
        EXPECT_TRUE(p.cell->IsActive());
        EXPECT_FALSE((p.cell == left ? right : left)->IsActive());
        EXPECT_EQ(f.collection.GetActiveVirtualHPObject()->GetActiveCell(), p.cell);
        // The fixture's host is the one installed last.
        EXPECT_EQ(f.scope.host.activePanel, panel);
        EXPECT_EQ(p.cell->GetOuterFrameColor(), f.scope.host.GetColor(ColorIndex("ImageSelCol")));
    }
    ResetInput();
}
