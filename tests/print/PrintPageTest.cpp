#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvImage.h"
#include "imaging/ImagingHost.h"
#include "platform/Graphics.h"
#include "print/PrintPage.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

TEST(PrintPage, PageAndTileRectangles) {
    // A page of aspect 1.41 in a square client: narrower than it, centred.
    const RECT page = FitPageRect(RECT{0, 0, 1410, 1410}, 1.41, 8);
    EXPECT_TRUE((page == RECT{205 + 8, 8, 205 + 1000 - 8, 1402})) << page.left << "," << page.right;
    // A wide page in a tall client: the full width, centred vertically.
    EXPECT_TRUE((FitPageRect(RECT{0, 0, 100, 300}, 0.5, 0) == RECT{0, 125, 100, 175}));
    EXPECT_TRUE((FitPageRect(RECT{0, 0, 100, 100}, 0, 0) == RECT{0, 0, 100, 100}));

    // Landscape 2 × 3: three rows of two tiles.
    const SPageGrid landscape{1, 2, 3};
    const auto tiles = PageTileRects(RECT{0, 0, 300, 600}, SPageMargins{}, 0, landscape);
    ASSERT_EQ(tiles.size(), 6u);
    EXPECT_TRUE((tiles[0] == RECT{0, 0, 150, 200}));
    EXPECT_TRUE((tiles[1] == RECT{150, 0, 300, 200}));
    EXPECT_TRUE((tiles[5] == RECT{150, 400, 300, 600}));
    // Margins and a header come off before the grid.
    const auto inside = PageTileRects(RECT{10, 20, 110, 220}, SPageMargins{5, 6, 7, 8}, 30, SPageGrid{0, 2, 1});
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_TRUE((inside[0] == RECT{15, 56, 103, 134}));
    EXPECT_TRUE((inside[1] == RECT{15, 134, 103, 212}));
    EXPECT_EQ(PageHeaderHeight(RECT{0, 0, 480, 960}, 1.5), 30);
    EXPECT_EQ(PageHeaderHeight(RECT{0, 0, 480, 960}, 0), 0);
}

// A print list of `count` figures of one image, told apart by their
// serial numbers.
struct SList {
    explicit SList(int count) : image(MakeImage(SImageShape(16, 16))) {
        for (int i = 0; i < count; ++i) {
            list.push_back(std::make_unique<CFigureData>(image.get()));
            list.back()->serial = i;
        }
    }
    std::vector<int> Order() const {
        std::vector<int> order;
        for (const auto& figure : list) order.push_back(static_cast<int>(figure->serial));
        return order;
    }
    TestImage image;
    CPrintPageModel::List list;
};

TEST(PrintPageModel, FiveImagesOnTwoByTwoAndTheLayoutFollowingTheSelection) {
    SList s(5);
    CPrintPageModel model(s.list);
    ASSERT_TRUE(model.SetPageLayout(0, 2, 2));
    EXPECT_EQ(model.PageCount(), 2);
    EXPECT_EQ(model.ShownTiles(), 4);
    ASSERT_TRUE(model.GoToPage(1));
    EXPECT_EQ(model.ShownTiles(), 1);
    EXPECT_EQ(model.Figure(0)->serial, 4);
    EXPECT_EQ(model.Figure(1), nullptr);
    EXPECT_FALSE(model.SetPageLayout(2, -1, -1));
    // The selected image stays in view: position 4 on a 1 × 3 page is page 1, tile 1.
    model.SelectTile(0);
    ASSERT_TRUE(model.SetPageLayout(2, 1, 3));
    EXPECT_EQ(model.Page(), 1);
    EXPECT_EQ(model.SelectedTile(), 1);
    // Without a selection the page's first image decides.
    model.SelectTile(-1);
    ASSERT_TRUE(model.SetPageLayout(2, 1, 1));
    EXPECT_EQ(model.Page(), 3);
}

TEST(PrintPageModel, DeletingAndMovingAcrossPages) {
    SList s(5);
    CPrintPageModel model(s.list);
    model.SetPageLayout(0, 2, 2);
    // The only image of the last page, at tile 0: the previous page shows,
    // its last tile selected.
    model.GoToPage(1);
    model.SelectTile(0);
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(s.Order(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(model.Page(), 0);
    EXPECT_EQ(model.SelectedTile(), 3);
    // Deleting another: the next image moves into the selected tile.
    model.SelectTile(1);
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(s.Order(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(model.SelectedTile(), 1);
    // The last of the list at a later tile: the selection moves back.
    model.SelectTile(2);
    ASSERT_TRUE(model.DeleteSelected());
    EXPECT_EQ(model.SelectedTile(), 1);

    SList m(6);
    CPrintPageModel moves(m.list);
    moves.SetPageLayout(0, 1, 2);
    moves.SelectTile(1);
    ASSERT_TRUE(moves.MoveSelectedForward());  // the last tile: onto the next page
    EXPECT_EQ(m.Order(), (std::vector<int>{0, 2, 1, 3, 4, 5}));
    EXPECT_EQ(moves.Page(), 1);
    EXPECT_EQ(moves.SelectedTile(), 0);
    ASSERT_TRUE(moves.MoveSelectedBackward());  // tile 0: back to the previous page's last
    EXPECT_EQ(m.Order(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(moves.Page(), 0);
    EXPECT_EQ(moves.SelectedTile(), 1);
    moves.SelectTile(0);
    EXPECT_FALSE(moves.MoveSelectedBackward());  // position 0
    moves.GoToPage(2);
    moves.SelectTile(1);
    EXPECT_FALSE(moves.MoveSelectedForward());  // the last of the list
    moves.SelectTile(-1);
    EXPECT_FALSE(moves.DeleteSelected());
}

TEST(PrintPageModel, TheWheelPagesByNotches) {
    SList s(9);
    CPrintPageModel model(s.list);
    model.SetPageLayout(0, 1, 2);  // five pages
    EXPECT_FALSE(model.Wheel(60));
    EXPECT_TRUE(model.Wheel(-240));
    EXPECT_EQ(model.Page(), 2);
    EXPECT_TRUE(model.Wheel(-1200));
    EXPECT_EQ(model.Page(), 4);
    EXPECT_FALSE(model.Wheel(-120));
    EXPECT_TRUE(model.Wheel(120));
    EXPECT_EQ(model.Page(), 3);
    CPrintPageModel::List none;
    CPrintPageModel empty(none);
    EXPECT_FALSE(empty.Wheel(-120));
}

// A 2 × 3 page of figures drawn onto a white page: each cell holds its
// image, the cells after the list's end are page colour, and the header
// band sits above the grid.
TEST(PrintPage, RenderPageDrawsEachFigureInItsCell) {
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    {
        SList s(5);
        std::vector<CFigureData*> list;
        for (auto& figure : s.list) list.push_back(figure.get());
        gfx::CBitmap target(600, 800);
        gfx::CGraphics g(target);
        g.Clear(gfx::Color(255, 255, 0, 255));
        SPageRenderSettings settings;
        settings.grid = SPageGrid{0, 3, 2};
        settings.headerSize = 2.0;
        settings.headerText = "Header";
        settings.printing = true;
        settings.noBackground = false;
        const RECT page{0, 0, 600, 800};
        const int drawn = RenderPage(g, list, 0, page, SPageMargins{10, 10, 10, 10}, settings);
        EXPECT_EQ(drawn, 5);
        const int header = PageHeaderHeight(page, 2.0);
        const auto cells = PageTileRects(page, SPageMargins{10, 10, 10, 10}, header, settings.grid);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int cx = (cells[i].left + cells[i].right) / 2, cy = (cells[i].top + cells[i].bottom) / 2;
            const gfx::Color c = target.GetPixel(cx, cy);
            if (i < 5)
                EXPECT_LT(c.R(), 8) << "cell " << i << ": the black image";
            else
                EXPECT_EQ(c.argb, 0xFFFFFFFFu) << "cell " << i << ": page colour";
        }
        EXPECT_EQ(target.GetPixel(3, 3).argb, 0xFFFFFFFFu) << "the margin";
        EXPECT_EQ(target.GetPixel(12, 10 + header / 2).argb, 0xFFFFFFFFu) << "the header band";
    }
    SetImagingHost(nullptr);
}

}  // namespace
