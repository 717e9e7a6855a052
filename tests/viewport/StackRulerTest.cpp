// The stack ruler's arithmetic and its mouse handling without a panel: the
// image nearest a point of the body, the end letters of a stack, and the
// drags when a repaint has left the body without height, and the runs of
// tiles its CAD markers stand for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "viewport/StackRuler.h"
#include "viewport/TrackerObject.h"

TEST(StackRuler, IndexOfAPointIsTheNearestImage) {
    struct Case {
        int y, top, bottom, count, expected;
    } cases[] = {
        {100, 100, 300, 11, 0},  {300, 100, 300, 11, 10}, {200, 100, 300, 11, 5},  {109, 100, 300, 11, 0},
        {110, 100, 300, 11, 1},  {50, 100, 300, 11, 0},   {900, 100, 300, 11, 10}, {200, 100, 300, 2, 1},
        {199, 100, 300, 2, 0},   {120, 100, 100, 5, -1},  {120, 100, 90, 5, -1},   {120, 100, 300, 0, -1},
        {2000000000, -2000000000, 2000000000, 2000, 1999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStackRuler::IndexAt(c.y, c.top, c.bottom, c.count), c.expected)
            << c.y << " in " << c.top << "-" << c.bottom << " of " << c.count;
}

TEST(StackRuler, EndLettersOfAStack) {
    std::string top, bottom;
    // Axial slices from head to feet: the index grows toward the feet.
    CStackRuler::EndLetters("F", top, bottom);
    EXPECT_EQ(top, "H");
    EXPECT_EQ(bottom, "F");
    CStackRuler::EndLetters("RA", top, bottom);
    EXPECT_EQ(top, "LP");
    EXPECT_EQ(bottom, "RA");
    for (const char* none : {"", " R"}) {
        CStackRuler::EndLetters(none, top, bottom);
        EXPECT_EQ(top, "?") << '"' << none << '"';
        EXPECT_EQ(bottom, "?");
    }
}

TEST(StackRuler, DragsWaitWhileTheBodyHasNoHeight) {
    CStackRuler ruler(nullptr);
    EXPECT_FALSE(ruler.OnMessage(kTrackLeftDown, POINT{12, 50}, 0)) << "nothing is handled before a drawing";
    // A body of no height (a repaint in the middle of a drag): neither drag
    // divides by it.
    ruler.SetGeometryForTest(RECT{10, 40, 20, 40}, RECT{30, 30, 60, 45}, POINT{10, 41}, 20);
    int score = 0;
    bool cursor = false;
    EXPECT_EQ(ruler.HitTest(kTrackLeftDown, POINT{35, 35}, 0, score, cursor), &ruler);
    EXPECT_FALSE(ruler.OnMessage(kTrackLeftDown, POINT{35, 35}, 0)) << "the label is grabbed";
    EXPECT_EQ(ruler.GetCursor(), 49);
    EXPECT_FALSE(ruler.OnMessage(kTrackMove, POINT{35, 80}, 0));
    EXPECT_TRUE(ruler.OnMessage(kTrackLeftUp, POINT{35, 80}, 0));
    ruler.SetGeometryForTest(RECT{10, 40, 20, 41}, RECT{30, 30, 60, 45}, POINT{10, 41}, 20);
    EXPECT_FALSE(ruler.OnMessage(kTrackLeftDown, POINT{12, 40}, 0)) << "a body press";
    ruler.SetGeometryForTest(RECT{10, 40, 20, 40}, RECT{30, 30, 60, 45}, POINT{10, 41}, 20);
    EXPECT_FALSE(ruler.OnMessage(kTrackMove, POINT{12, 90}, 0));
    EXPECT_TRUE(ruler.OnMessage(kTrackCaptureEnded, POINT{12, 90}, 0));
    EXPECT_EQ(ruler.GetCursor(), 1);
    // Outside the body and the label nothing is taken.
    EXPECT_EQ(ruler.HitTest(kTrackLeftDown, POINT{200, 200}, 0, score, cursor), nullptr);
    EXPECT_EQ(ruler.ClassifyRect(RECT{100, 100, 200, 200}), kTrackerOutside);
    EXPECT_EQ(ruler.ClassifyRect(RECT{0, 0, 100, 100}), kTrackerCrossing);
}

TEST(StackRuler, CadMarkersStandForRunsOfOneReportFigure) {
    // Figures by letter, '.' a tile without a report, '0' a report without
    // findings; each tile has one calcification and two densities.
    struct Case {
        const char* tiles;
        std::vector<std::array<int, 3>> expected;  // first, last, tile shown
    } cases[] = {
        {"....", {}},
        {".A.B", {{1, 1, 1}, {3, 3, 3}}},
        {"AAAA", {{0, 3, 1}}},
        {"AAA.", {{0, 2, 1}}},
        {"AB", {{0, 0, 0}, {1, 1, 1}}},
        {"A.A", {{0, 0, 0}, {2, 2, 2}}},
        {"A0A", {{0, 0, 0}, {2, 2, 2}}},
        {".AAAAAB", {{1, 5, 3}, {6, 6, 6}}},
    };
    int figures[26] = {};
    for (const Case& c : cases) {
        std::vector<CStackRuler::SCadTileMark> marks;
        for (const char* t = c.tiles; *t; ++t) {
            CStackRuler::SCadTileMark mark;
            if (*t == '0') mark.figure = &figures[25];
            if (*t >= 'A' && *t <= 'Y') mark = {&figures[*t - 'A'], 1, 2, 4};
            marks.push_back(mark);
        }
        const std::vector<CStackRuler::SCadMarker> markers = CStackRuler::CadMarkers(marks);
        ASSERT_EQ(markers.size(), c.expected.size()) << c.tiles;
        for (size_t k = 0; k < markers.size(); ++k) {
            EXPECT_EQ(markers[k].first, c.expected[k][0]) << c.tiles << " marker " << k;
            EXPECT_EQ(markers[k].last, c.expected[k][1]) << c.tiles << " marker " << k;
            EXPECT_EQ(markers[k].tile, c.expected[k][2]) << c.tiles << " marker " << k;
            EXPECT_EQ(markers[k].calcifications, 1);
            EXPECT_EQ(markers[k].densities, 2);
            EXPECT_EQ(markers[k].source, 4);
        }
    }
}
