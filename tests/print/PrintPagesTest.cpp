/*
 * Checks the calculations behind a print run: the number of pages, the reading and writing of page
 * range texts, the plan of pages with their progress, page aspect and margins, and the positions a
 * from-to-step range takes. The functions are called directly with plain values, mostly from
 * tables of cases, and no printer is involved. Page ranges are entered counting from 1, while
 * planned pages and taken positions count from 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "print/PrintPages.h"
#include "print/RangeDialog.h"

namespace {

TEST(PrintPages, PageCountOfTheList) {
    struct SCase {
        size_t figures;
        int rows, columns, pages;
    };
    // Seven figures on 2 x 3 need a second page after the first six. An empty list still counts as
    // one page, and rows or columns below 1 count as 1, so four figures on 0 x -3 take four pages.
    const SCase cases[] = {{0, 2, 3, 1}, {1, 2, 3, 1}, {6, 2, 3, 1}, {7, 2, 3, 2},
                           {5, 2, 2, 2}, {9, 1, 1, 9}, {4, 0, -3, 4}};
    for (const SCase& c : cases)
        EXPECT_EQ(PrintPageCount(c.figures, c.rows, c.columns), c.pages) << c.figures << " on " << c.rows << "x"
                                                                          << c.columns;
}

TEST(PrintPages, RangeTextsOfThePrintDialog) {
    struct SCase {
        const char* text;
        int pages;
        bool ok;
        std::vector<SPageRange> ranges;
        const char* error;
    };
    // Ten ranges are the limit, even when they repeat a page. A number too large for an int is
    // reported as not being a page, not as lying outside the pages.
    const SCase cases[] = {
        {"2-3,7", 9, true, {{2, 3}, {7, 7}}, ""},
        {" 2 - 3 , 7 ", 9, true, {{2, 3}, {7, 7}}, ""},
        {"9", 9, true, {{9, 9}}, ""},
        {"1,1,1,1,1,1,1,1,1,1", 1, true, std::vector<SPageRange>(10, {1, 1}), ""},
        {"1,1,1,1,1,1,1,1,1,1,1", 1, false, {}, "At most 10 page ranges can be printed."},
        {"", 9, false, {}, "No pages are given."},
        {"0", 9, false, {}, "\"0\" is not within the pages 1 to 9."},
        {"10", 9, false, {}, "\"10\" is not within the pages 1 to 9."},
        {"5-3", 9, false, {}, "\"5-3\" is not within the pages 1 to 9."},
        {"2,,3", 9, false, {}, "\"\" is not a page or a range of pages."},
        {"-3", 9, false, {}, "\"-3\" is not a page or a range of pages."},
        {"2-", 9, false, {}, "\"2-\" is not a page or a range of pages."},
        {"1-2-3", 9, false, {}, "\"1-2-3\" is not a page or a range of pages."},
        {"+2", 9, false, {}, "\"+2\" is not a page or a range of pages."},
        {"99999999999", 9, false, {}, "\"99999999999\" is not a page or a range of pages."},
        {"a", 9, false, {}, "\"a\" is not a page or a range of pages."},
    };
    for (const SCase& c : cases) {
        // Starts with a range in place, which shows that a good text replaces the contents and a
        // refused one empties them.
        std::vector<SPageRange> ranges{{4, 4}};
        std::string error;
        EXPECT_EQ(ParsePageRanges(c.text, c.pages, ranges, error), c.ok) << c.text;
        EXPECT_EQ(ranges, c.ranges) << c.text;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
    EXPECT_EQ(FormatPageRanges({{2, 3}, {7, 7}}), "2-3,7");
}

TEST(PrintPages, PagesOfARunWithTheirProgress) {
    using V = std::vector<SPageStep>;
    // Ranges 2-3 and 7 of nine pages: exactly those pages, after 0, 33 and 66 %.
    EXPECT_EQ(PlanPrintPages(EPageChoice::Ranges, 9, {{2, 3}, {7, 7}}, 0), (V{{1, 0}, {2, 33}, {6, 66}}));
    // The percentage is the share of pages done before the step, rounded down: 2 of 3 gives 66.
    EXPECT_EQ(PlanPrintPages(EPageChoice::All, 3, {}, 0), (V{{0, 0}, {1, 33}, {2, 66}}));
    // A single current page carries -1 in place of a percentage.
    EXPECT_EQ(PlanPrintPages(EPageChoice::Current, 9, {}, 3), (V{{3, -1}}));
    // A current page past the end is held to the last one: 7 of two pages becomes index 1.
    EXPECT_EQ(PlanPrintPages(EPageChoice::Current, 2, {}, 7), (V{{1, -1}}));
    // Ranges print in the order entered.
    EXPECT_EQ(PlanPrintPages(EPageChoice::Ranges, 9, {{7, 7}, {1, 1}}, 0), (V{{6, 0}, {0, 50}}));
}

TEST(PrintPages, AspectAndMargins) {
    // Without a width the aspect falls back to 1.41, or to 1 / 1.41 in landscape; otherwise it is
    // height over width.
    EXPECT_DOUBLE_EQ(PageAspect(0, 3508, false), 1.41);
    EXPECT_DOUBLE_EQ(PageAspect(0, 3508, true), 0.7092198581560284);
    EXPECT_DOUBLE_EQ(PageAspect(2480, 3508, false), 3508.0 / 2480.0);

    // Letter (8.5 × 11 in) in hundredths of a millimetre, 500 dpi.
    SMediaSize letter{21590, 27940, 635, 635, 635, 635};
    struct SCase {
        std::optional<SPageMargins> chosen;
        int width, height;
        SPageMargins expected;
    };
    // Chosen margins are in thousandths of an inch, scaled by the page's pixels over the medium's
    // size: 500 on 8.5 inches and 4250 pixels is 250 pixels. The two margins of 2000000000 add up
    // to more than an int holds, and must still give none.
    const SCase cases[] = {
        // One inch left and right on a 4250-pixel-wide page: 500 pixels.
        {SPageMargins{1000, 500, 1000, 500}, 4250, 5500, {500, 250, 500, 250}},
        // Without page-setup margins: the medium's own 1/4 inch.
        {std::nullopt, 4250, 5500, {125, 125, 125, 125}},
        // Margins that together reach the page give none.
        {SPageMargins{4250, 0, 4250, 0}, 4250, 5500, {}},
        {SPageMargins{0, 5500, 0, 5500}, 4250, 5500, {}},
        {SPageMargins{2000000000, 0, 2000000000, 0}, 4250, 5500, {}},
        {SPageMargins{-5, 0, 0, 0}, 4250, 5500, {}},
        {SPageMargins{100, 100, 100, 100}, 0, 5500, {}},
    };
    for (const SCase& c : cases) EXPECT_EQ(PrinterMargins(letter, c.chosen, c.width, c.height), c.expected);
    EXPECT_EQ(PrinterMargins(SMediaSize{}, SPageMargins{100, 100, 100, 100}, 4250, 5500), SPageMargins{});
}

TEST(RangeWalk, PositionsTakenByFromToAndStep) {
    struct SCase {
        size_t count;
        SImageRange range;
        std::vector<size_t> taken;  // 0-based
    };
    // From and to count from 1 and are both included: 2 to 9 by 3 takes 2, 5 and 8, which are
    // positions 1, 4 and 7. An end past the list is cut to it, and a start or step of 0 takes
    // nothing. In the last case, adding the step to the start would overflow an int, yet the walk
    // must end after one position.
    const SCase cases[] = {
        {10, {2, 9, 3}, {1, 4, 7}},
        {10, {4, 4, 1}, {3}},
        {10, {5, 3, 1}, {}},
        {10, {8, 20, 1}, {7, 8, 9}},
        {10, {1, 10, 10}, {0}},
        {0, {1, 1, 1}, {}},
        {10, {1, 10, 0}, {}},
        {10, {0, 3, 1}, {}},
        {3, {1, 2147483647, 2147483647}, {0}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(TakeRangePositions(c.count, c.range), c.taken)
            << c.count << ": " << c.range.from << "-" << c.range.to << "/" << c.range.step;
}

}  // namespace
