/*
 * Checks the print window's Windows tab against a fake host, and the page-setup margin rules. The
 * fake records the layout calls, modification marks and preview rebuilds the tab asks for, so a
 * test can check both the tab's own values and what the window was told. Many tests first bring
 * the tab to a state, then assign a fresh SFakeWindow to forget the calls made so far; the tab
 * goes on reporting to the same object. The grid is shown as the page is turned but reported to
 * the host in portrait terms, which is why rows and columns often trade places in the expected
 * calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/PrintLayout.h"
#include "print/PrintWindow.h"
#include "print/WindowsTab.h"

namespace {

// The print window as the tab sees it: what it was asked, in order.
struct SFakeWindow : IWindowsTabHost {
    // The defaulted comparison lets whole calls, and vectors of them, be compared in one
    // expectation. An orientation of 2 leaves the page as it is turned, and rows and columns of -1
    // leave the grid.
    struct SLayoutCall {
        int orientation, rows, columns;
        bool operator==(const SLayoutCall&) const = default;
    };
    std::vector<SLayoutCall> layouts;
    int marks = 0, rebuilds = 0;
    // Tests change this to play a newly loaded study; the tab sees it when it next asks for the
    // default text.
    std::string label = "CT 2026-12-31";
    void SetPageLayout(int orientation, int rows, int columns) override { layouts.push_back({orientation, rows, columns}); }
    void MarkLayoutModified() override { ++marks; }
    void RebuildPreview() override { ++rebuilds; }
    std::string DefaultHeaderText() const override { return label; }
};

// Turning a 2 by 3 portrait grid shows 3 rows of 2, still six images a page. The host hears of the
// new orientation alone, with one mark and one rebuild.
TEST(WindowsTab, LandscapeTurnsTheShownGridAndKeepsTheImagesAPage) {
    SFakeWindow window;
    CWindowsTab tab(window);
    tab.EditRows(2);
    tab.EditColumns(3);
    EXPECT_EQ(window.layouts.back(), (SFakeWindow::SLayoutCall{2, 2, 3}));
    window = {};
    tab.ChooseOrientation(1);
    // Three rows of two shown; the preview keeps the grid (2, 3).
    EXPECT_EQ(tab.RowsValue(), 3);
    EXPECT_EQ(tab.ColumnsValue(), 2);
    EXPECT_EQ(tab.PortraitRows(), 2);
    EXPECT_EQ(tab.PortraitColumns(), 3);
    ASSERT_EQ(window.layouts.size(), 1u);
    EXPECT_EQ(window.layouts[0], (SFakeWindow::SLayoutCall{1, -1, -1}));
    EXPECT_EQ(window.marks, 1);
    EXPECT_EQ(window.rebuilds, 1);
    // Rows typed on the landscape page are the page's rows: the portrait
    // grid turns them back.
    tab.EditRows(4);
    // The page shows 4 rows of 2 now, which is 2 rows of 4 in portrait.
    EXPECT_EQ(window.layouts.back(), (SFakeWindow::SLayoutCall{2, 2, 4}));
}

// The cases run in order on one tab, each starting from the orientation the one before left. The
// result tells whether the page was turned, and the shown rows and columns swap only then. Unlike
// ChooseOrientation, this neither calls the host for a layout nor marks one as modified.
TEST(WindowsTab, SetOrientationChangesOnlyWhatDiffers) {
    SFakeWindow window;
    CWindowsTab tab(window);
    tab.SetGrid(2, 3);
    window = {};
    struct SCase {
        int orientation;
        bool changed;
        int rows, columns, shown;
    } cases[] = {
        {2, false, 2, 3, 0},  // keep
        {0, false, 2, 3, 0},  // already portrait
        {1, true, 3, 2, 1},   // swapped without telling the window
        {1, false, 3, 2, 1},
        {0, true, 2, 3, 0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(tab.SetOrientation(c.orientation), c.changed) << c.orientation;
        EXPECT_EQ(tab.RowsValue(), c.rows);
        EXPECT_EQ(tab.ColumnsValue(), c.columns);
        EXPECT_EQ(tab.SelectedOrientation(), c.shown);
    }
    EXPECT_TRUE(window.layouts.empty());
    EXPECT_EQ(window.marks, 0);
}

// Each row pairs a setter with its getter, so one loop covers the four inputs at both ends: rows
// and columns stay within 1 to 8, the overlay zoom within -2 to 2 and the header size within 0 to
// 4. A value outside is moved to the nearest end, not refused.
TEST(WindowsTab, InputsAreHeldToTheirRanges) {
    SFakeWindow window;
    CWindowsTab tab(window);
    struct SCase {
        void (CWindowsTab::*edit)(double);
        double (CWindowsTab::*value)() const;
        double typed, kept;
    } cases[] = {
        {&CWindowsTab::EditRows, &CWindowsTab::RowsValue, 0, 1},
        {&CWindowsTab::EditRows, &CWindowsTab::RowsValue, 9, 8},
        {&CWindowsTab::EditColumns, &CWindowsTab::ColumnsValue, 0, 1},
        {&CWindowsTab::EditColumns, &CWindowsTab::ColumnsValue, 9, 8},
        {&CWindowsTab::EditOverlayZoom, &CWindowsTab::OverlayZoom, -3, -2},
        {&CWindowsTab::EditOverlayZoom, &CWindowsTab::OverlayZoom, 2.5, 2},
        {&CWindowsTab::EditHeaderSize, &CWindowsTab::HeaderSize, -1, 0},
        {&CWindowsTab::EditHeaderSize, &CWindowsTab::HeaderSize, 7, 4},
    };
    for (const SCase& c : cases) {
        (tab.*c.edit)(c.typed);
        EXPECT_EQ((tab.*c.value)(), c.kept) << c.typed;
    }
    // 2.6 rows stores 3 (value + 0.5, truncated).
    tab.EditRows(2.6);
    CWindowsPrintLayout stored;
    tab.StoreLayout(stored);
    EXPECT_EQ(stored.rows, 3);
    // An edit marks the layout even when its value was held to the range: eight cases and the 2.6
    // make nine marks.
    EXPECT_EQ(window.marks, int(std::size(cases)) + 1);
}

// A layout stores rows and columns as shown on its turned page: landscape 3 by 2 is loaded
// unchanged into the inputs and reaches the host as 2 by 3.
TEST(WindowsTab, LayoutsLoadAndStoreTheirFieldsAndOtherKindsAreLeftAlone) {
    SFakeWindow window;
    CWindowsTab tab(window);
    CWindowsPrintLayout layout;
    layout.orientation = 1;
    layout.rows = 3;
    layout.columns = 2;
    layout.overlayZoom = -0.5;
    layout.headerSize = 2.25;
    layout.invertGrayscale = true;
    layout.showScales = false;
    layout.showImageInfo = false;
    tab.LoadLayout(layout);
    EXPECT_EQ(tab.SelectedOrientation(), 1);
    EXPECT_EQ(tab.RowsValue(), 3);
    EXPECT_EQ(tab.ColumnsValue(), 2);
    EXPECT_EQ(window.layouts.back(), (SFakeWindow::SLayoutCall{1, 2, 3}));
    // Applying a layout is no edit of it.
    EXPECT_EQ(window.marks, 0);
    CWindowsPrintLayout stored;
    tab.StoreLayout(stored);
    // With the names made equal, Equals turns on the other fields.
    stored.name = layout.name;
    EXPECT_TRUE(stored.Equals(layout));

    // Loading the orientation shown does not turn the page again.
    window = {};
    tab.LoadLayout(layout);
    // Had the page been turned a second time, the swapped grid would show here as 3 by 2.
    EXPECT_EQ(window.layouts, (std::vector<SFakeWindow::SLayoutCall>{{1, 2, 3}}));

    // The tab holds landscape and inverted grayscale at this point, so a load or store that
    // touched the film layout would change one of the values checked below.
    CDICOMPrintLayout film;
    film.orientation = 0;
    tab.LoadLayout(film);
    EXPECT_EQ(tab.SelectedOrientation(), 1);
    tab.StoreLayout(film);
    EXPECT_EQ(film.orientation, 0);
    EXPECT_FALSE(film.invertGrayscale);
}

TEST(WindowsTab, TheSwitchesMarkTheLayoutAndTheGridPickerChangesOnlyWhatDiffers) {
    SFakeWindow window;
    CWindowsTab tab(window);
    EXPECT_FALSE(tab.Flag(CWindowsTab::kInvert));
    // The loop relies on the flags from kOverlays to kImageInfo having consecutive values; they
    // start switched on, kInvert off.
    for (int i = CWindowsTab::kOverlays; i <= CWindowsTab::kImageInfo; ++i) EXPECT_TRUE(tab.Flag(i)) << i;
    tab.ToggleFlag(CWindowsTab::kInvert, true);
    EXPECT_TRUE(tab.Flag(CWindowsTab::kInvert));
    EXPECT_EQ(window.marks, 1);
    EXPECT_EQ(window.rebuilds, 1);
    EXPECT_TRUE(window.layouts.empty());

    window = {};
    tab.SetRowsAndColumns(1, 1);  // the grid shown: nothing
    EXPECT_TRUE(window.layouts.empty());
    EXPECT_EQ(window.marks, 0);
    tab.SetRowsAndColumns(4, 3);
    EXPECT_EQ(window.layouts, (std::vector<SFakeWindow::SLayoutCall>{{2, 4, 3}}));
    EXPECT_EQ(window.marks, 1);
    tab.SetOrientation(1);
    tab.SetRowsAndColumns(2, 5);  // shown rows and columns of the landscape page
    // Two rows of five on the landscape page are five rows of two in portrait.
    EXPECT_EQ(window.layouts.back(), (SFakeWindow::SLayoutCall{2, 5, 2}));
}

// While the text is unedited, RefreshDefaultText replaces it with the host's current default;
// after EditHeaderText it leaves the user's text alone.
TEST(WindowsTab, TheHeaderFollowsTheStudyUntilTheUserEditsIt) {
    SFakeWindow window;
    CWindowsTab tab(window);
    tab.RefreshDefaultText();
    EXPECT_EQ(tab.GetHeaderText(), "CT 2026-12-31");
    EXPECT_FALSE(tab.CheckTextEdited());
    window.label = "MR 2026-12-30";
    tab.RefreshDefaultText();
    EXPECT_EQ(tab.GetHeaderText(), "MR 2026-12-30");

    tab.EditHeaderText("Case 7");
    EXPECT_TRUE(tab.CheckTextEdited());
    window.label = "CT 2026-12-29";
    tab.RefreshDefaultText();
    EXPECT_EQ(tab.GetHeaderText(), "Case 7");
    // Reset takes the default at once; the edited flag stays until checked.
    tab.OnResetHeader();
    EXPECT_EQ(tab.GetHeaderText(), "CT 2026-12-29");
    // HeaderEdited reads the flag as it stands. CheckTextEdited on the next line works it out
    // anew, and since the text matches the default again, it gives false.
    EXPECT_TRUE(tab.HeaderEdited());
    EXPECT_FALSE(tab.CheckTextEdited());
}

}  // namespace

namespace {

// The page-setup margins are thousandths of an inch on the paper as it is
// turned: A4 is 8268 wide and 11693 long.
TEST(PageSetupMargins, MarginsThatLeaveNoRoomAreRefused) {
    // Sizes are in hundredths of a millimetre, so 21000 is 210 mm or 8268 thousandths of an inch.
    // Two margins of 4134 add up to exactly that width and are refused, as the sum has to stay
    // below it. Two of 5000 make 10000, too much for the upright page but less than the 11693 of
    // the turned one.
    const SMediaSize a4{21000, 29700, 0, 0, 0, 0};
    const SMediaSize turned{29700, 21000, 0, 0, 0, 0};
    struct SCase {
        SMediaSize media;
        SPageMargins margins;
        std::string error;
    } cases[] = {
        {a4, {500, 500, 500, 500}, ""},
        {a4, {4134, 0, 4134, 0}, "The left and right margins leave no room on the paper."},
        {a4, {4000, 0, 4000, 0}, ""},
        {turned, {4000, 0, 4000, 0}, ""},
        {turned, {5000, 0, 5000, 0}, ""},  // refused on the upright page below
        {a4, {5000, 0, 5000, 0}, "The left and right margins leave no room on the paper."},
        {turned, {0, 4000, 0, 4000}, ""},
        {turned, {0, 4134, 0, 4134}, "The top and bottom margins leave no room on the paper."},
        {a4, {0, 5847, 0, 5847}, "The top and bottom margins leave no room on the paper."},
        {a4, {-1, 0, 0, 0}, "Margins cannot be negative."},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CheckPageSetupMargins(c.media, c.margins), c.error)
            << c.margins.left << " " << c.margins.top << " " << c.margins.right << " " << c.margins.bottom;
    // A medium's own margins shown in the same unit: 6.35 mm is 250.
    EXPECT_EQ(MediumMarginsInThousandths(SMediaSize{21000, 29700, 635, 1270, 635, 0}), (SPageMargins{250, 0, 250, 500}));
}

}  // namespace
