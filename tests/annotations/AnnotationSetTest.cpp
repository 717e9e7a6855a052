// The annotation set: numbering, the image/screen transform against the
// tile's, and the ruler's measurement, ticks and calibration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "tests/annotations/AnnotationTestSupport.h"
#include "viewport/TileImg.h"
#include "viewport/TrackerManager.h"

namespace {


CAnnRuler* MakeRuler(CAnnotationSet& set, POINT a, POINT b) {
    auto* ruler = static_cast<CAnnRuler*>(set.CreateAnnotation(kAnnRuler, a, 0xff, SIZE{512, 512}, 0, nullptr));
    ruler->SetSecondPoint(b);
    ruler->UpdateMeasurement();
    return ruler;
}

TEST(AnnotationSetTest, NewIdsFillTheFirstGap) {
    CAnnotationSet set;
    for (int i = 0; i < 4; ++i) MakeRuler(set, POINT{i, 0}, POINT{i + 5, 0});
    set.RemoveAnnotation(*std::next(set.Own().begin(), 2));  // ids 1, 2, 4
    CAnnotation* next = MakeRuler(set, POINT{}, POINT{5, 5});
    EXPECT_EQ(next->GetId(), 3);
    std::string order;
    for (CAnnotation* a : set.Own()) order += std::to_string(a->GetId());
    EXPECT_EQ(order, "1234");
    set.RemoveAnnotation(set.Own().front());
    EXPECT_EQ(MakeRuler(set, POINT{}, POINT{5, 5})->GetId(), 1);
}

// One ruler line of a figure text with the given id.
std::string RulerLine(int id) {
    return "ruler_x " + std::to_string(id) + " 00ffff 10 20 0 1 0 0 0 0 0 | 60 20 12.5+mm 1 0 0 0\n";
}

std::string IdsOf(const CAnnotationSet& set) {
    std::string ids;
    for (const CAnnotation* a : set.Own()) ids += (ids.empty() ? "" : ",") + std::to_string(a->GetId());
    return ids;
}

// The ids new objects take after a figure text was read: the first position
// (from 1) of the id-ordered list whose id is above it, else the count + 1,
// whatever ids, gaps, duplicates and deletions the list went through.
TEST(AnnotationSetTest, NewIdsAfterAFigureTextReadFillTheFirstGap) {
    std::vector<int> longRun;
    for (int id = 1; id <= 1500; ++id)
        if (id != 1000) longRun.push_back(id);
    struct SCase {
        const char* name;
        std::vector<int> lines;
        // 'n' draws a new ruler, a digit deletes the object at that place.
        std::string steps;
        std::string newIds;
        std::string finalHead;  // the first ids of the list at the end
    };
    const SCase cases[] = {
        {"in order", {1, 2, 3}, "nn", "4,5", "1,2,3,4,5"},
        {"lines out of order with gaps", {5, 2, 9}, "nnnn", "1,3,4,6", "1,2,3,4,5,6,9"},
        {"two lines of one id", {1, 1, 2}, "n", "4", "1,1,2,4"},
        {"deletes after the read", {1, 2, 3, 4, 5, 6}, "2n0nn", "3,1,7", "1,2,3,4,5,6,7"},
        {"ids of zero", {0, 0}, "n", "3", "0,0,3"},
        {"ids beyond the count", {100}, "nn", "1,2", "1,2,100"},
        {"a late gap in a long text", longRun, "nn", "1000,1501", "1,2,3"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "sized 512 512 0 0\nlight 40 400 0 0\n";
        for (int id : c.lines) text += RulerLine(id);
        CAnnotationSet set;
        ASSERT_TRUE(set.ParseFigureText(text, SIZE{512, 512}, false));
        ASSERT_EQ(set.Own().size(), c.lines.size());
        std::string newIds;
        for (char step : c.steps) {
            if (step == 'n') {
                newIds += (newIds.empty() ? "" : ",") + std::to_string(MakeRuler(set, POINT{}, POINT{5, 5})->GetId());
            } else {
                set.RemoveAnnotation(*std::next(set.Own().begin(), step - '0'));
            }
        }
        EXPECT_EQ(newIds, c.newIds);
        EXPECT_EQ(IdsOf(set).substr(0, c.finalHead.size()), c.finalHead);
    }
}

// Numbering knows nothing stale: an id changed by reading a line into an
// object already in the list, and lines read into a set that has objects.
TEST(AnnotationSetTest, NewIdsFollowIdsChangedInTheList) {
    CAnnotationSet set;
    for (int i = 0; i < 3; ++i) MakeRuler(set, POINT{i, 0}, POINT{i + 5, 0});
    EXPECT_EQ(MakeRuler(set, POINT{}, POINT{5, 5})->GetId(), 4);
    const std::string line = RulerLine(7);
    const SFigureKeyword& keyword = FigureKeyword(MatchFigureKeyword(line));
    ASSERT_TRUE(set.Own().front()->ReadLine(keyword.version,
                                            std::string_view(line).substr(std::string_view(keyword.keyword).size()),
                                            false));
    EXPECT_EQ(IdsOf(set), "7,2,3,4");
    EXPECT_EQ(MakeRuler(set, POINT{}, POINT{5, 5})->GetId(), 1);

    // Lines added to the objects of the view keep their ids; the next new
    // one takes the first gap of the merged list.
    set.ParseText(RulerLine(2) + RulerLine(6), false, false, false, true);
    EXPECT_EQ(IdsOf(set), "1,2,2,3,4,6,7");
    EXPECT_EQ(MakeRuler(set, POINT{}, POINT{5, 5})->GetId(), 8);
}

TEST(AnnotationSetTest, InitialBadgeOffsetTurnsWithTheOrientation) {
    CAnnotationSet set;
    CAnnotation* a = set.CreateAnnotation(kAnnRuler, POINT{100, 100}, 0, SIZE{512, 512}, 1, nullptr);
    EXPECT_EQ(a->GetPoint1().x, 90);
    EXPECT_EQ(a->GetPoint1().y, 110);
}

// The set draws where the tile shows its pixels, for every display
// orientation with a different zoom along each axis.
TEST(AnnotationSetTest, SetAndTileMapTheSamePoints) {
    CTileImg tile;
    tile.m_sizeImage = SIZE{300, 200};
    tile.m_dDisplayFactorX = 1.5;
    tile.m_dDisplayFactorY = 0.75;
    tile.m_ptOrigin = POINT{17, -5};
    const POINT points[] = {{0, 0}, {299, 199}, {10, 150}, {300, 0}, {123, 77}};
    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        int changed = 1;
        tile.m_nOrientation = code;
        CAnnotationSet set;
        set.SetImageSize(tile.m_sizeImage);
        set.SetPlacement(code, 1.5, 0.75, tile.m_ptOrigin);
        for (POINT p : points) {
            const POINT a = set.ImageToScreen(p), b = tile.MapPointByOrientation(p);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            const POINT c = set.ScreenToImage(a, false), d = tile.MapViewPointToImage(a, false);
            EXPECT_EQ(c.x, d.x);
            EXPECT_EQ(c.y, d.y);
            double fx = p.x, fy = p.y;
            set.ImageToScreenF(fx, fy);
            EXPECT_NEAR(fx, a.x, 0.51);
            EXPECT_NEAR(fy, a.y, 0.51);
        }
        (void)changed;
    }
    CAnnotationSet set;
    set.SetImageSize(SIZE{300, 200});
    const POINT left = set.ScreenToImage(POINT{-40, 10}, true);
    EXPECT_EQ(left.x, 0);
}

TEST(AnnotationSetTest, RulerMeasuresInMillimetresCentimetresOrPixels) {
    struct {
        double spacing;
        bool cm;
        const char* text;
    } cases[] = {{0.5, false, "50.0 mm"}, {0.5, true, "5.0 cm"}, {0.0, false, "100.0 pix"}};
    for (const auto& c : cases) {
        SAnnotationSettings s;
        s.measureCm = c.cm;
        CSettingsHost host(s);
        CAnnotationSet set;
        set.SetPixelSpacing(c.spacing, c.spacing);
        EXPECT_EQ(MakeRuler(set, POINT{10, 10}, POINT{70, 90})->GetValueText(), c.text);
    }
}

TEST(AnnotationSetTest, TickStepsFollowTheMeasuredLength) {
    struct {
        double perSpacing, step;
        int major;
    } cases[] = {{1.5, 2, 5}, {3, 5, 2}, {7, 10, 10}, {0.15, 0.2, 5}, {20, 20, 5}};
    for (const auto& c : cases) {
        int major = 0;
        EXPECT_DOUBLE_EQ(CAnnRuler::TickStep(c.perSpacing, major), c.step) << c.perSpacing;
        EXPECT_EQ(major, c.major) << c.perSpacing;
    }
    int major = 0;
    EXPECT_EQ(CAnnRuler::TickStep(0, major), 0.0);
}

TEST(AnnotationSetTest, CreationWithTheMouseKeepsOrDropsTheRuler) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{100, 100});
    set.SetPlacement(0, 2.0, 2.0, POINT{0, 0});
    ASSERT_TRUE(set.BeginCreation(kAnnRuler, POINT{20, 20}));
    set.DragCreation(POINT{120, 20});
    EXPECT_EQ(set.FinishCreation(), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    EXPECT_EQ(set.Own().front()->GetValueText(), "50.0 pix");
    // Zero length and wholly outside the image: nothing is kept.
    ASSERT_TRUE(set.BeginCreation(kAnnRuler, POINT{30, 30}));
    EXPECT_NE(set.FinishCreation(), 0);
    ASSERT_TRUE(set.BeginCreation(kAnnRuler, POINT{300, 300}));
    set.DragCreation(POINT{340, 300});
    EXPECT_NE(set.FinishCreation(), 0);
    EXPECT_EQ(set.Own().size(), 1u);
    EXPECT_FALSE(set.BeginCreation(99, POINT{1, 1}));
}

TEST(AnnotationSetTest, CalibrationProposesItsLengthAndKeepsTheTypedValue) {
    CSettingsHost host({});
    CAnnotationSet set;
    set.SetImageSize(SIZE{100, 100});
    set.SetPixelSpacing(0.2, 0.2);
    ASSERT_TRUE(set.BeginCreation(kAnnCalibration, POINT{10, 10}));
    set.DragCreation(POINT{60, 10});
    EXPECT_EQ(set.FinishCreation(), 3);  // the dialog was cancelled
    EXPECT_DOUBLE_EQ(host.proposed, 10.0);
    EXPECT_TRUE(set.Own().empty());

    host.answer = "-4";
    ASSERT_TRUE(set.BeginCreation(kAnnCalibration, POINT{10, 10}));
    set.DragCreation(POINT{60, 10});
    EXPECT_EQ(set.FinishCreation(), 3);

    host.answer = "12.5";
    ASSERT_TRUE(set.BeginCreation(kAnnCalibration, POINT{10, 10}));
    set.DragCreation(POINT{60, 10});
    EXPECT_EQ(set.FinishCreation(), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* calibration = static_cast<CAnnCalib*>(set.Own().front());
    EXPECT_EQ(calibration->ValueText(), "12.5 mm");

    // Read back, the calibration still holds its length.
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.ParseFigureText(set.WriteText(false), SIZE{100, 100}, true);
    ASSERT_EQ(copy.Own().size(), 1u);
    auto* read = static_cast<CAnnCalib*>(copy.Own().front());
    EXPECT_TRUE(read->IsCalibrated());
    EXPECT_DOUBLE_EQ(read->GetValue(), 12.5);
    EXPECT_EQ(read->ValueText(), "12.5 mm");
}

TEST(AnnotationSetTest, LabelDroppedOnTheSegmentStaysThere) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{512, 512});
    CAnnRuler* ruler = MakeRuler(set, POINT{100, 100}, POINT{200, 100});
    // A new ruler's label sits 20 pixels beyond its second end.
    EXPECT_EQ(ruler->GetLabelAnchor(true).x, 220);
    EXPECT_EQ(ruler->GetLabelAnchor(true).y, 100);
    ruler->BeginDrag(kPartValue);
    RECT dirty{};
    ruler->DragTo(POINT{150, 100}, kPartValue, dirty);
    EXPECT_FALSE(ruler->GetKeepLabelClear());
    EXPECT_EQ(ruler->GetLabelAnchor(false).x, 150);
    EXPECT_EQ(ruler->GetLabelAnchor(false).y, 100);
}

// The set's objects sit in the view's tracker tree by the place they had
// when they joined it. After the image moved under them (the origin of a
// pan), a press where a ruler now shows finds it only once the set placed
// its objects again.
TEST(AnnotationSetTest, UpdatingTheTrackersFindsTheRulersWhereTheyNowShow) {
    CSettingsHost host(SAnnotationSettings{});
    CTileImg tile;
    tile.m_sizeImage = SIZE{200, 200};
    CAnnotationSet set(&tile);
    set.SetImageSize(tile.m_sizeImage);
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    // Two short rulers in the top left quarter of a 400 x 400 view (the
    // tree splits that quarter off).
    CAnnRuler* first = MakeRuler(set, POINT{20, 30}, POINT{60, 30});
    MakeRuler(set, POINT{20, 80}, POINT{60, 80});
    CTrackerManager manager;
    manager.SetClientSize(SIZE{400, 400});
    set.AttachTrackers(&manager);
    auto hovered = [&](POINT at) {
        manager.OnMouseMessage(kTrackMove, at, 0);
        const bool found = manager.GetHovered() == static_cast<ITrackerObjectAction*>(first);
        manager.OnMouseMessage(kTrackMove, POINT{399, 0}, 0);
        return found;
    };
    const POINT onLine = set.ImageToScreen(POINT{40, 30});
    ASSERT_EQ(first->HitTestPart(onLine, false, false), kPartWhole);
    EXPECT_TRUE(hovered(onLine));
    // Every quarter of the view is visited, so each part of the tree is
    // filled while the rulers lie in the top left.
    for (const POINT at : {POINT{300, 100}, POINT{100, 300}, POINT{300, 300}}) EXPECT_FALSE(hovered(at));
    // The image moves by (250, 250): the first ruler now lies in the
    // bottom right quarter.
    set.SetPlacement(0, 1.0, 1.0, POINT{250, 250});
    const POINT moved = set.ImageToScreen(POINT{40, 30});
    ASSERT_EQ(moved.x, onLine.x + 250);
    ASSERT_EQ(first->HitTestPart(moved, false, false), kPartWhole);
    EXPECT_FALSE(hovered(moved)) << "the tree still holds the old place";
    set.UpdateTrackers();
    EXPECT_TRUE(hovered(moved)) << "found where it now shows";
    EXPECT_FALSE(hovered(onLine)) << "and no longer where it was";
    set.DetachTrackers();
}

}  // namespace
