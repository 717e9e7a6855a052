// The region and angle measurements: areas in square pixels, millimetres and
// centimetres, the statistics mask (top row first, rotated), the angle's
// value with anisotropic spacing and its external angle, the second arm's
// start, two-step drawing with the mouse, and every class's keyword line
// written and read back equal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotations/AnnAngle.h"
#include "annotations/AnnCobb.h"
#include "annotations/AnnFree.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnPointer.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "tests/annotations/AnnotationTestSupport.h"

namespace {


TEST(MeasurementsTest, AreaOfACircleInEachUnit) {
    const struct {
        double spacing;
        bool cm;
        const char* text;
    } cases[] = {{0.5, false, "78.5 mm2"}, {0.5, true, "0.8 cm2"}, {0.0, false, "314.2 pix"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SAnnotationSettings settings;
        settings.measureCm = c.cm;
        CSettingsHost host(settings);
        CAnnotationSet set;
        set.SetImageSize(SIZE{100, 100});
        set.SetPixelSpacing(c.spacing, c.spacing);
        auto* area = static_cast<CAnnArea*>(set.CreateAnnotation(kAnnArea, POINT{50, 50}, 0, SIZE{}, 0, nullptr));
        ASSERT_NE(area, nullptr);
        area->SetRadii(POINT{10, -10});
        area->UpdateMeasurement();
        EXPECT_EQ(area->ValueText(), c.text);
    }
}

// Set bits of a mask as "x" rows, top row first.
std::vector<std::string> MaskRows(const CAnnOval& oval) {
    const std::vector<uint8_t> mask = oval.BuildMask();
    const int r = std::max(std::abs(oval.GetRadii().x), std::abs(oval.GetRadii().y)), side = 2 * r + 1;
    const int pitch = (side + 31) / 32 * 32;
    std::vector<std::string> rows;
    for (int j = 0; j < side; ++j) {
        std::string row;
        for (int i = 0; i < side; ++i) {
            const int bit = j * pitch + i;
            row += (mask[size_t(bit >> 3)] & (0x80 >> (bit & 7))) ? 'x' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(MeasurementsTest, MaskRowsRunTopFirstAndTurnWithTheOval) {
    CAnnOval oval;
    oval.SetRadii(POINT{20, 5});
    EXPECT_EQ(oval.BuildMask().size(), 41u * 64 / 8) << "41 rows of 64 bits";
    // A flat oval turned by 30 degrees: its right end dips below the centre
    // (image rows grow downwards), so the bottom half holds the right side.
    oval.SetRadii(POINT{4, 1});
    oval.SetRotation(30.0);
    const std::vector<std::string> rows = MaskRows(oval);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[4], "...xxx...");
    EXPECT_EQ(rows[6], ".......x.") << "below the centre: the right end";
    EXPECT_EQ(rows[2], ".x.......") << "above the centre: the left end";
    // A plain circle of radius 2 covers the 13 pixels whose centres lie within 2.
    CAnnOval circle;
    circle.SetRadii(POINT{2, 2});
    int count = 0;
    for (const std::string& row : MaskRows(circle)) count += int(std::count(row.begin(), row.end(), 'x'));
    EXPECT_EQ(count, 13);
}

TEST(MeasurementsTest, AngleValuesFollowTheSpacing) {
    const struct {
        POINT arm1, arm2;
        double sx, sy;
        bool external;
        const char* text;
    } cases[] = {
        {{10, 0}, {0, 10}, 1, 1, false, "90.0 deg"},
        {{10, 0}, {0, 10}, 1, 2, false, "90.0 deg"},
        {{10, 0}, {10, 10}, 1, 2, false, "63.4 deg"},
        {{10, 0}, {10, 10}, 1, 2, true, "116.6 deg"},
        {{10, 0}, {10, 10}, 0, 0, false, "45.0 deg"},
        {{10, 0}, {-10, 0}, 1, 1, false, "180.0 deg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CAnnotationSet set;
        set.SetImageSize(SIZE{100, 100});
        set.SetPixelSpacing(c.sx, c.sy);
        auto* angle = static_cast<CAnnAngle*>(set.CreateAnnotation(kAnnAngle, POINT{50, 50}, 0, SIZE{}, 0, nullptr));
        angle->SetPixelSpacing(c.sx, c.sy);
        angle->SetExternalAngle(c.external);
        angle->SetArms(POINT{50, 50}, POINT{50 + c.arm1.x, 50 + c.arm1.y}, POINT{50 + c.arm2.x, 50 + c.arm2.y});
        EXPECT_EQ(angle->ValueText(), c.text);
    }
}

TEST(MeasurementsTest, SecondArmStartsAtTheVertexOrTurnsTheFirstArm) {
    const struct {
        POINT press;
        POINT vertex, arm1;
    } cases[] = {
        {{62, 51}, {62, 51}, {20, 50}},  // 3 from the first arm's end: that end is the vertex
        {{21, 52}, {21, 52}, {60, 50}},  // 3 from the vertex
        {{63, 51}, {20, 50}, {60, 50}},  // 4 from both: a separate line
    };
    for (const auto& c : cases) {
        CAnnAngle angle;
        angle.SetArms(POINT{20, 50}, POINT{60, 50}, POINT{60, 50});
        angle.StartSecondArm(c.press);
        EXPECT_EQ(angle.GetOrigin().x, c.vertex.x);
        EXPECT_EQ(angle.GetOrigin().y, c.vertex.y);
        EXPECT_EQ(angle.GetArm1End().x, c.arm1.x);
        EXPECT_EQ(angle.GetArm2Start().x, c.press.x);
    }
}

// The angle tool: a drag draws the first arm, a second press at the vertex
// and a drag draw the second; the set keeps one angle of 90 degrees.
// One drag of the mouse with a tool: its answer (-1 when nothing began).
int Drag(CAnnotationSet& set, int kind, POINT from, POINT to) {
    if (!set.BeginCreation(kind, from)) return -1;
    set.DragCreation(to);
    return set.FinishCreation();
}

TEST(MeasurementsTest, AngleIsDrawnInTwoDrags) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{200, 200});
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{50, 50}, POINT{150, 50}), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* angle = static_cast<CAnnAngle*>(set.Own().front());
    EXPECT_EQ(angle->GetCreationStep(), 2);
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{50, 50}, POINT{50, 150}), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    EXPECT_EQ(angle->GetCreationStep(), 0);
    EXPECT_EQ(angle->GetValueText(), "90.0 deg");
    // A short first arm is dropped.
    EXPECT_GT(Drag(set, kAnnAngle, POINT{10, 10}, POINT{11, 11}), 0);
    EXPECT_EQ(set.Own().size(), 1u);
}

// Between the two drags the waiting second arm runs from the vertex to the
// pointer (view points at zoom 2); the press still decides the vertex, and a
// finished angle no longer follows.
TEST(MeasurementsTest, WaitingSecondArmFollowsThePointerFromTheVertex) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{200, 200});
    set.SetPlacement(0, 2.0, 2.0, POINT{0, 0});
    set.FollowPendingCreation(POINT{10, 10});  // nothing waits: nothing happens
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{100, 100}, POINT{300, 100}), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* angle = static_cast<CAnnAngle*>(set.Own().front());
    const struct {
        POINT pointer, arm2End;
        const char* text;
    } moves[] = {
        {{100, 300}, {50, 150}, "90.0 deg"},
        {{300, 300}, {150, 150}, "45.0 deg"},
        {{298, 102}, {149, 51}, "0.6 deg"},  // over the first arm's end: the vertex stays
        {{0, 100}, {0, 50}, "180.0 deg"},
    };
    for (const auto& m : moves) {
        set.FollowPendingCreation(m.pointer);
        EXPECT_EQ(angle->GetCreationStep(), 2);
        EXPECT_EQ(angle->GetOrigin().x, 50);
        EXPECT_EQ(angle->GetOrigin().y, 50);
        EXPECT_EQ(angle->GetArm2Start().x, 50);
        EXPECT_EQ(angle->GetArm2Start().y, 50);
        EXPECT_EQ(angle->GetArm2End().x, m.arm2End.x);
        EXPECT_EQ(angle->GetArm2End().y, m.arm2End.y);
        EXPECT_EQ(angle->GetValueText(), m.text) << m.pointer.x << "," << m.pointer.y;
    }
    // The press at the first arm's end still turns the first arm round.
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{300, 100}, POINT{300, 300}), 0);
    EXPECT_EQ(angle->GetCreationStep(), 0);
    EXPECT_EQ(angle->GetOrigin().x, 150);
    EXPECT_EQ(angle->GetArm1End().x, 50);
    EXPECT_EQ(angle->GetValueText(), "90.0 deg");
    set.FollowPendingCreation(POINT{0, 0});
    EXPECT_EQ(angle->GetArm2End().x, 150);
    EXPECT_EQ(angle->GetArm2End().y, 150);
    EXPECT_EQ(angle->GetValueText(), "90.0 deg");
}

TEST(MeasurementsTest, OvalsAreDrawnAsCirclesAndDroppedWhenEmpty) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{200, 200});
    set.SetPlacement(0, 2.0, 2.0, POINT{0, 0});
    // 10 by 3 image pixels: a circle of 10.
    EXPECT_EQ(Drag(set, kAnnArea, POINT{100, 100}, POINT{120, 106}), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* oval = static_cast<CAnnOval*>(set.Own().front());
    EXPECT_EQ(oval->GetRadii().x, 10);
    EXPECT_EQ(oval->GetRadii().y, 10);
    EXPECT_EQ(Drag(set, kAnnLight, POINT{20, 20}, POINT{20, 20}), 2);
    EXPECT_EQ(set.Own().size(), 1u);
}

// The outline's own pixels count too: a square of points 100 apart covers
// 10000 pixels (pixel centres inside the outline).
TEST(MeasurementsTest, FreeHandAreaCountsThePixelsInside) {
    const struct {
        std::vector<POINT> points;
        int64_t pixels;
    } cases[] = {
        {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10000},
        {{{5, 5}, {15, 5}, {15, 15}, {5, 15}}, 100},
        {{{0, 0}, {10, 0}, {0, 10}}, 45},  // the centres below the diagonal
        {{{0, 0}, {10, 0}}, 0},
    };
    for (const auto& c : cases) {
        CAnnFree outline;
        outline.SetPoints(c.points);
        EXPECT_EQ(outline.CountInsidePixels(), c.pixels);
    }
    CAnnotationSet set;
    set.SetImageSize(SIZE{200, 200});
    set.SetPixelSpacing(0.5, 0.5);
    auto* outline = static_cast<CAnnFree*>(set.CreateAnnotation(kAnnFree, POINT{}, 0, SIZE{}, 0, nullptr));
    outline->SetPixelSpacing(0.5, 0.5);
    outline->SetPoints({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    outline->UpdateMeasurement();
    EXPECT_EQ(outline->ValueText(), "2500.0 mm2");
}

TEST(MeasurementsTest, FreeHandDropsRedundantPoints) {
    CAnnFree outline;
    outline.SetPoints({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 11}});
    outline.Simplify(true);
    ASSERT_EQ(outline.GetPoints().size(), 3u) << "the point on the run and the one a pixel away go";
    EXPECT_EQ(outline.GetPoints()[1].x, 10);
    EXPECT_EQ(outline.GetPoints()[1].y, 0);
}

TEST(MeasurementsTest, FreeHandIsDrawnAndItsLinesAreChecked) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{200, 200});
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    ASSERT_TRUE(set.BeginCreation(kAnnFree, POINT{20, 20}));
    for (POINT p : {POINT{60, 20}, POINT{100, 20}, POINT{100, 60}, POINT{100, 100}, POINT{20, 100}})
        set.DragCreation(p);
    EXPECT_EQ(set.FinishCreation(), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* outline = static_cast<CAnnFree*>(set.Own().front());
    EXPECT_EQ(outline->GetPoints().size(), 4u) << "the points on straight runs go";
    EXPECT_EQ(outline->GetValueText(), "6400.0 pix");
    // Counts beyond what the line holds, or beyond the limit, are refused
    // before anything is allocated; so is a line without its value text.
    for (const char* line : {"free_x 1 ff 0 0 0 1 0 0 0 0 0 | 1000000 1 1 2 2 x\n",
                             "free_x 1 ff 0 0 0 1 0 0 0 0 0 | 3 1 1 2 2 x\n",
                             "free_x 1 ff 0 0 0 1 0 0 0 0 0 | 3 0 0 9 0 0 9\n"}) {
        CAnnotationSet read;
        read.MarkHeaderRead();
        read.ParseFigureText(line, SIZE{200, 200}, false);
        EXPECT_TRUE(read.Own().empty()) << line;
    }
}

TEST(MeasurementsTest, PointerCodesGiveItsTail) {
    const struct {
        int direction, size;
        POINT tail;  // from the tip
    } cases[] = {{2, 3, {25, 0}}, {1, 3, {18, 18}}, {0, 9, {0, 25}}, {5, 7, {-57, -57}}, {8, 0, {-12, -12}}};
    for (const auto& c : cases) {
        CAnnPointer pointer;
        pointer.Place(nullptr, 1, 0, POINT{100, 100}, 0);
        pointer.ApplyDirectionCode(c.direction, c.size);
        EXPECT_EQ(pointer.GetTail().x - 100, c.tail.x) << c.direction << " " << c.size;
        EXPECT_EQ(pointer.GetTail().y - 100, c.tail.y) << c.direction << " " << c.size;
    }
    // The wings leave the tip at 45 degrees, 8 * sqrt(2) long without a tile.
    CAnnPointer pointer;
    pointer.Place(nullptr, 1, 0, POINT{100, 100}, 0);
    pointer.ApplyDirectionCode(2, 3);
    EXPECT_EQ(pointer.GetWingA().x, 108);
    EXPECT_EQ(pointer.GetWingA().y, 92);
    EXPECT_EQ(pointer.GetWingB().x, 108);
    EXPECT_EQ(pointer.GetWingB().y, 108);
    // A new arrow on a 1024 image points up-left from its tip by default.
    int direction = 0, size = 0;
    CAnnPointer::DefaultCodes(0, SIZE{1024, 1024}, direction, size);
    EXPECT_EQ(direction, 5);
    EXPECT_EQ(size, 5);
    // The compact older line carries the codes.
    CAnnotationSet set;
    set.MarkHeaderRead();
    set.ParseFigureText("pointer_x 1 ff 200 200 0 1 0 0 0 0 0 | 5 7 Look+here\n", SIZE{512, 512}, false);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* read = static_cast<CAnnPointer*>(set.Own().front());
    EXPECT_EQ(read->GetTail().x, 143);
    EXPECT_EQ(read->GetTail().y, 143);
    EXPECT_EQ(read->ValueText(), "Look here");
}

// Cobb angles between two lines: the value does not depend on the direction
// either line was drawn in, with or without pixel spacing (a zero spacing is
// taken as 1 x 1 to choose the lines' directions).
TEST(MeasurementsTest, CobbAngleIsTheSameWhicheverWayTheLinesWereDrawn) {
    const struct {
        POINT a1, a2, b1, b2;
        double spacing;
        bool external;
        const char* text;
    } cases[] = {
        {{0, 0}, {100, 0}, {0, 50}, {100, 150}, 1, false, "45.0 deg"},
        {{0, 0}, {100, 0}, {0, 50}, {100, 150}, 1, true, "135.0 deg"},
        {{0, 0}, {100, 0}, {100, 150}, {0, 50}, 1, false, "45.0 deg"},
        {{0, 0}, {100, 0}, {100, 150}, {0, 50}, 0, false, "45.0 deg"},
        {{100, 0}, {0, 0}, {0, 50}, {100, 150}, 0, false, "45.0 deg"},
        {{0, 0}, {100, 0}, {100, 40}, {0, 40}, 1, false, "0.0 deg"},
        {{0, 0}, {100, 0}, {0, 0}, {0, 100}, 1, false, "90.0 deg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b1.x << "," << c.b1.y << " spacing " << c.spacing << " " << c.text);
        CAnnCOBBAngle cobb;
        cobb.SetPixelSpacing(c.spacing, c.spacing);
        // Lines are kept by a start and a midpoint.
        CAnnAngle angle;
        angle.SetArms(c.a1, c.a2, c.a2);
        angle.SetExternalAngle(c.external);
        angle.StartSecondArm(c.b1);
        cobb.InitFromAngle(angle);
        cobb.SetLineBMid(POINT{(c.b1.x + c.b2.x) / 2, (c.b1.y + c.b2.y) / 2});
        cobb.SetLine2(c.b1);
        EXPECT_EQ(cobb.ValueText(), c.text);
        if (c.external) {
            EXPECT_NE(cobb.GetPerpAEnd().x + cobb.GetPerpAEnd().y, 0) << "the perpendiculars are made";
            EXPECT_NE(cobb.GetGuideEnd().x, cobb.GetLineBStart().x) << "and the guide";
        }
    }
}

// A Cobb angle made by a click (both lines on the click, 0.0 deg, dropped),
// by a drag of line B, and an end dragged about its fixed midpoint.
TEST(MeasurementsTest, CobbAngleDrawnAndItsEndsTurnAboutTheMidpoint) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 400});
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    set.SetPixelSpacing(1, 1);
    ASSERT_TRUE(set.BeginCreation(kAnnCobbAngle, POINT{300, 200}));
    auto* cobb = dynamic_cast<CAnnCOBBAngle*>(set.GetCreating());
    ASSERT_NE(cobb, nullptr);
    EXPECT_EQ(cobb->GetLineAStart().x, 250);
    EXPECT_EQ(cobb->GetLineAEnd().x, 350);
    EXPECT_EQ(cobb->ValueText(), "0.0 deg");
    EXPECT_EQ(set.FinishCreation(), 2) << "a click without a move";
    EXPECT_TRUE(set.Own().empty());
    ASSERT_TRUE(set.BeginCreation(kAnnCobbAngle, POINT{200, 100}));
    set.DragCreation(POINT{200, 200});
    EXPECT_EQ(set.FinishCreation(), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    cobb = static_cast<CAnnCOBBAngle*>(set.Own().front());
    EXPECT_EQ(cobb->GetLineBMid().y, 200);
    cobb->BeginDrag(CAnnCOBBAngle::kPartStartA);
    RECT dirty{};
    const POINT start = cobb->GetLineAStart(), end = cobb->GetLineAEnd();
    cobb->DragTo(POINT{start.x + 10, start.y - 5}, CAnnCOBBAngle::kPartStartA, dirty);
    EXPECT_EQ(cobb->GetLineAEnd().x, end.x - 10);
    EXPECT_EQ(cobb->GetLineAEnd().y, end.y + 5);
    EXPECT_EQ(cobb->GetOrigin().x, 200);
    EXPECT_EQ(cobb->GetValueText(), "7.1 deg") << "atan(5/40)";
    cobb->RestoreState();
    EXPECT_EQ(cobb->GetValueText(), "0.0 deg");
}

// The angle tool's second arm pressed away from the first arm gives a Cobb
// angle of the two lines in the angle's place, under the angle's number.
TEST(MeasurementsTest, AnAngleWhoseSecondArmStandsApartBecomesACobbAngle) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{300, 300});
    set.SetPlacement(0, 1.0, 1.0, POINT{0, 0});
    set.SetPixelSpacing(0, 0);
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{0, 0}, POINT{100, 0}), 0);
    // Line B drawn from its far end towards line A: still 45 degrees.
    EXPECT_EQ(Drag(set, kAnnAngle, POINT{100, 150}, POINT{0, 50}), 0);
    ASSERT_EQ(set.Own().size(), 1u);
    auto* cobb = dynamic_cast<CAnnCOBBAngle*>(set.Own().front());
    ASSERT_NE(cobb, nullptr) << "the angle became a Cobb angle";
    EXPECT_EQ(cobb->GetId(), 1);
    EXPECT_EQ(cobb->ValueText(), "45.0 deg");
    EXPECT_EQ(cobb->GetOrigin().x, 50);
    EXPECT_EQ(cobb->GetLineBMid().x, 50);
    EXPECT_EQ(cobb->GetLineBMid().y, 100);
    EXPECT_TRUE(cobb->UsesPixelSpacing());
    set.ToggleExternalAngle(0, false);
    EXPECT_EQ(cobb->ValueText(), "135.0 deg");
    // Its line reads back the same; a line ending after the value text reads
    // the defaults, a final "EX" the external angle.
    const std::string line = cobb->WriteLine(false);
    EXPECT_EQ(line.substr(0, 11), "cobangle_x ");
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.ParseFigureText(line, SIZE{300, 300}, false);
    ASSERT_EQ(copy.Own().size(), 1u);
    EXPECT_EQ(copy.Own().front()->WriteLine(false), line);
    const struct {
        const char* tail;
        bool external;
    } tails[] = {{"50 100 0 0 100 150 45.0+deg\n", false}, {"50 100 0 0 100 150 45.0+deg 0 0 1 EX\n", true}};
    for (const auto& t : tails) {
        CAnnotationSet short_;
        short_.MarkHeaderRead();
        short_.ParseFigureText(std::string("cobangle_x 1 00ffff 50 0 0 1 0 0 0 0 0 | ") + t.tail, SIZE{300, 300}, false);
        ASSERT_EQ(short_.Own().size(), 1u) << t.tail;
        EXPECT_EQ(short_.Own().front()->GetExternalAngle(), t.external);
    }
    CAnnotationSet refused;
    refused.MarkHeaderRead();
    refused.ParseFigureText("cobangle_x 1 00ffff 50 0 0 1 0 0 0 0 0 | 50 100 0 0 100\n", SIZE{300, 300}, false);
    EXPECT_TRUE(refused.Own().empty()) << "a line without its value text";
}

// Every class's line written, read into a fresh set and written again is
// the same line.
TEST(MeasurementsTest, EveryLineReadsBackEqual) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{300, 300});
    set.SetPixelSpacing(0.5, 0.5);
    auto* area = static_cast<CAnnArea*>(set.CreateAnnotation(kAnnArea, POINT{100, 90}, 0xff00, SIZE{}, 0, nullptr));
    area->SetRadii(POINT{12, -7});
    area->SetRotation(33.5);
    area->UpdateMeasurement();
    auto* plain = static_cast<CAnnArea*>(set.CreateAnnotation(kAnnArea, POINT{40, 40}, 0xff, SIZE{}, 0, nullptr));
    plain->SetRadii(POINT{5, 5});
    plain->UpdateMeasurement();
    auto* light = static_cast<CAnnLight*>(set.CreateAnnotation(kAnnLight, POINT{150, 150}, 0xff, SIZE{}, 0, nullptr));
    light->SetRadii(POINT{6, 9});
    light->SetRotation(-20.0);
    auto* angle = static_cast<CAnnAngle*>(set.CreateAnnotation(kAnnAngle, POINT{200, 200}, 0xff, SIZE{}, 0, nullptr));
    angle->SetArms(POINT{200, 200}, POINT{250, 210}, POINT{190, 260});
    angle->SetExternalAngle(true);
    angle->UpdateMeasurement();
    auto* outline = static_cast<CAnnFree*>(set.CreateAnnotation(kAnnFree, POINT{}, 0xff, SIZE{}, 0, nullptr));
    outline->SetPoints({{10, 10}, {60, 12}, {40, 70}});
    outline->UpdateMeasurement();
    auto* pointer = static_cast<CAnnPointer*>(set.CreateAnnotation(kAnnPointer, POINT{30, 250}, 0xff, SIZE{}, 0, nullptr));
    pointer->SetTail(POINT{70, 280});
    pointer->SetText("Nodule, see report");
    const std::string text = set.WriteText(false);
    EXPECT_NE(text.find("freepointer_x "), std::string::npos);
    EXPECT_NE(text.find("free_x "), std::string::npos);
    EXPECT_NE(text.find("skewoval_x "), std::string::npos);
    EXPECT_NE(text.find("\noval_x "), std::string::npos);
    EXPECT_NE(text.find("skewhouns_x "), std::string::npos);
    EXPECT_NE(text.find(" ex\n"), std::string::npos);
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.ParseFigureText(text, SIZE{300, 300}, false);
    ASSERT_EQ(copy.Own().size(), 6u) << text;
    EXPECT_EQ(copy.WriteText(false), text);
    EXPECT_DOUBLE_EQ(static_cast<CAnnOval*>(copy.Own().front())->GetRotation(), 33.5);
    // A rotated keyword without its angle is refused.
    CAnnotationSet damaged;
    damaged.MarkHeaderRead();
    damaged.ParseFigureText("skewoval_x 1 00ff00 100 90 0 1 0 0 0 0 0 | 12 7 x\n", SIZE{300, 300}, false);
    EXPECT_TRUE(damaged.Own().empty());
}

}  // namespace
