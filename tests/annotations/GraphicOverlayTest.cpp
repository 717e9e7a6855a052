// Graphics that come with an image from presentation states and CAD
// reports: their shapes as DICOM defines them, their keyword lines, what a
// line from outside may not make them do, and how they look.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "imaging/ImagingHost.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/viewport/TileTestSupport.h"

namespace {

// Takes graphic overlays from raw points to outline, keyword line and picture. Shape tests set the
// public fields through Graphic() and so need no parser, while the line tests write an annotation,
// parse the text into a fresh CAnnotationSet and look for the result among its imported
// annotations. The order of the points carries meaning: a circle is given as centre then rim, an
// ellipse as the two ends of its major axis then the two of its minor axis.
std::unique_ptr<CAnnGraphicOverlay> Graphic(int type, std::vector<std::pair<float, float>> points,
                                            bool filled = false) {
    auto g = std::make_unique<CAnnGraphicOverlay>();
    g->m_graphicType = type;
    g->m_points = std::move(points);
    g->m_filled = filled;
    return g;
}

// Looks at the vertices of the outline only, not at the segments between them: on an outline of
// (0, 0) and (10, 0) the point (5, 0) is not found. The 1e-3 leaves room for float input and curve
// arithmetic.
bool OnOutline(const std::vector<std::pair<double, double>>& outline, double x, double y) {
    for (const auto& [ox, oy] : outline)
        if (std::hypot(ox - x, oy - y) < 1e-3) return true;
    return false;
}

TEST(GraphicOverlay, ShapesAsDicomDefinesThem) {
    using G = CAnnGraphicOverlay;
    {
        SCOPED_TRACE("a polyline is open");
        const auto owned = Graphic(G::kPolyline, {{0, 0}, {10, 0}, {10, 10}});
        const G& g = *owned;
        EXPECT_FALSE(g.IsClosed());
        const auto outline = g.Outline();
        ASSERT_EQ(outline.size(), 3u);
        // An outline closed by mistake would end on (0, 0) instead of the last point given.
        EXPECT_EQ(outline.back(), (std::pair<double, double>{10, 10}));
    }
    {
        SCOPED_TRACE("a polyline ending on its first point is closed; so is a filled one");
        // Closedness follows from the points themselves: the last equals the first. No flag is set
        // here.
        EXPECT_TRUE(Graphic(G::kPolyline, {{0, 0}, {10, 0}, {10, 10}, {0, 0}})->IsClosed());
        const auto filledOwned = Graphic(G::kPolyline, {{0, 0}, {10, 0}, {10, 10}}, true);
        const G& filled = *filledOwned;
        EXPECT_TRUE(filled.IsClosed());
        // Filling adds the closing vertex, so three given points yield an outline that returns to
        // (0, 0).
        EXPECT_EQ(filled.Outline().back(), (std::pair<double, double>{0, 0}));
    }
    {
        SCOPED_TRACE("every point of a long outline is drawn");
        std::vector<std::pair<float, float>> points;
        // The sawtooth y = i % 7 has straight runs of seven points, so an outline that merged
        // collinear points, or stopped at a fixed buffer size, would miss the count of 1200.
        for (int i = 0; i < 1200; ++i) points.emplace_back(float(i), float(i % 7));
        EXPECT_EQ(Graphic(G::kPolyline, points)->Outline().size(), 1200u);
    }
    {
        SCOPED_TRACE("an interpolated curve passes through its points and bends between them");
        const auto owned = Graphic(G::kInterpolated, {{0, 0}, {10, 10}, {20, 0}, {30, 10}});
        const G& g = *owned;
        const auto outline = g.Outline();
        // The given points must themselves be vertices of the curve, since OnOutline does not look
        // between vertices.
        for (const auto& [x, y] : g.m_points) EXPECT_TRUE(OnOutline(outline, x, y)) << x << "," << y;
        bool bends = false;
        // The straight line from (0, 0) to (10, 10) has y equal to x, so one vertex more than 0.2
        // away from it proves a bend.
        for (const auto& [x, y] : outline)
            if (x > 0 && x < 10 && std::fabs(y - x) > 0.2) bends = true;
        EXPECT_TRUE(bends) << "not a polyline";
    }
    {
        SCOPED_TRACE("a circle from its centre and a point on it");
        // The rim point lies (3, 4) from the centre, which gives the radius 5 expected of each
        // vertex.
        const auto owned = Graphic(G::kCircle, {{10, 10}, {13, 14}});
        const G& g = *owned;
        for (const auto& [x, y] : g.Outline()) EXPECT_NEAR(std::hypot(x - 10, y - 10), 5.0, 1e-9);
    }
    {
        SCOPED_TRACE("an ellipse keeps the direction of its major axis");
        // Major axis from (0, 0) to (60, 60), minor axis 20 long across it.
        const double k = 10 / std::sqrt(2.0);
        // k is about 7.07, so the minor axis ends near (22.93, 37.07) and (37.07, 22.93), each 10
        // from the centre (30, 30).
        const auto owned = Graphic(G::kEllipse, {{0, 0}, {60, 60}, {float(30 - k), float(30 + k)}, {float(30 + k), float(30 - k)}});
        const G& g = *owned;
        const auto outline = g.Outline();
        EXPECT_TRUE(OnOutline(outline, 0, 0));
        EXPECT_TRUE(OnOutline(outline, 60, 60));
        double farthest = 0;
        for (const auto& [x, y] : outline) farthest = std::max(farthest, std::hypot(x - 30, y - 30));
        // The major radius is about 42.43. Together with the two end points found above, this
        // shows that nothing reaches beyond the axis.
        EXPECT_NEAR(farthest, std::hypot(30, 30), 1e-6);
        for (const auto& [x, y] : outline) {
            // Across the major axis no point lies further than the minor radius.
            const double across = std::fabs((x - 30) - (y - 30)) / std::sqrt(2.0);
            // An ellipse of the same size laid flat would fail here: its end, 42.43 to the right
            // of the centre, lies 30 across the diagonal.
            EXPECT_LE(across, 10 + 1e-6);
        }
    }
    {
        SCOPED_TRACE("point counts the type does not take");
        // A point takes one pair, a circle two and an ellipse four; an unknown type fits no count,
        // so even a single point is refused.
        EXPECT_FALSE(Graphic(G::kPoint, {{1, 1}, {2, 2}})->FitsType());
        EXPECT_FALSE(Graphic(G::kCircle, {{1, 1}})->FitsType());
        EXPECT_FALSE(Graphic(G::kEllipse, {{1, 1}, {2, 2}, {3, 3}})->FitsType());
        EXPECT_FALSE(Graphic(G::kUnknown, {{1, 1}})->FitsType());
    }
    CAnnGraphicOverlay named;
    EXPECT_EQ(named.SetGraphicType("interpolated"), 0);
    EXPECT_EQ(named.m_graphicType, G::kInterpolated);
    // A name that is not known answers 1 and also resets the type; the kInterpolated set just
    // before does not survive.
    EXPECT_EQ(named.SetGraphicType("SPLINE"), 1);
    EXPECT_EQ(named.m_graphicType, G::kUnknown);
}

TEST(GraphicOverlay, SourceValuesBecomePointsWithinTheirBounds) {
    CAnnGraphicOverlay g;
    // The arguments after the values are the values per point and the number of points. With three
    // per point the third is dropped, so both 9s vanish.
    EXPECT_TRUE(g.SetGraphicData({1, 2, 9, 3, 4, 9}, 3, 2, "a"));
    EXPECT_EQ(g.m_points, (std::vector<std::pair<float, float>>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(g.SetGraphicData({5, 6}, 1, 2, ""));
    // With one value per point y becomes 0. The new points replace the earlier ones rather than
    // joining them.
    EXPECT_EQ(g.m_points, (std::vector<std::pair<float, float>>{{5, 0}, {6, 0}}));
    EXPECT_FALSE(g.SetGraphicData({1, 2, 3}, 2, 2, "")) << "fewer values than the count needs";
    EXPECT_FALSE(g.SetGraphicData({1, 2}, 2, CAnnGraphicOverlay::kMaxPoints + 1, "")) << "beyond the cap";
    // The count is right for one point here, so the refusal comes from the NaN alone.
    EXPECT_FALSE(g.SetGraphicData({NAN, 2}, 2, 1, ""));
}

TEST(GraphicOverlay, LinesReadBackAndBadLinesAreRefused) {
    CAnnotationSet set;
    set.SetImageSize(SIZE{512, 256});
    auto* g = static_cast<CAnnGraphicOverlay*>(set.CreateAnnotation(kAnnGraphicOverlay, POINT{}, 0xff, SIZE{}, 0, nullptr));
    ASSERT_NE(g, nullptr);
    g->m_graphicType = CAnnGraphicOverlay::kPolyline;
    g->m_points = {{1.5f, 2}, {30, 40}, {50, 6}};
    g->m_graphicText = "mass 1";
    const std::string line = g->WriteLine(false);
    // The space in the text is written as "+" to keep the text a single field; reading turns it
    // back. The point count and the coordinates follow it.
    EXPECT_NE(line.find(" mass+1 3 1.500000 2.000000 "), std::string::npos) << line;

    CAnnotationSet back;
    back.SetImageSize(SIZE{512, 256});
    // The text holds just the annotation's line, so the set is told that the header is already
    // behind it.
    back.MarkHeaderRead();
    back.ParseText(line, true, false, false, false);
    ASSERT_EQ(back.Imported().size(), 1u);
    auto* read = dynamic_cast<CAnnGraphicOverlay*>(back.Imported().front());
    ASSERT_NE(read, nullptr);
    // Exact comparison works because these coordinates survive being written with six decimals.
    EXPECT_EQ(read->m_points, g->m_points);
    EXPECT_EQ(read->m_graphicText, "mass 1");
    EXPECT_EQ(read->WriteLine(false), line);

    // Keeps everything up to the bar and the space after it. The common fields stay valid, so a
    // refusal can only come from the tail.
    const std::string prefix = line.substr(0, line.find('|') + 2);
    const char* bad[] = {
        "1 1 <empty> 3 1 2 3 4 5 6\n",            // no fill flag
        "1 1 <empty> 100000 1 2 3 4 0\n",         // a count beyond the cap
        "1 1 <empty> 4000 1 2 3 4 0\n",           // a count beyond the points given
        "1 1 <empty> 2 1 2 nan 4 0 1\n",          // not finite
        "1 1 <empty> 2 1 2 1e30 4 0 1\n",         // beyond the coordinate limit
        "1 3 <empty> 1 1 2 0 1\n",                // a circle of one point
        "1 9 <empty> 2 1 2 3 4 0 1\n",            // no type
    };
    for (const char* tail : bad) {
        SCOPED_TRACE(tail);
        // A fresh set for each line keeps one tail from hiding the result of another.
        CAnnotationSet other;
        other.MarkHeaderRead();
        other.ParseText(prefix + tail, true, false, false, false);
        EXPECT_TRUE(other.Imported().empty());
    }
}

TEST(GraphicOverlay, ADisplayPointCopiedIntoAFigureIsStoredInImagePixels) {
    FakeTileHost host;
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    {
        TestImage image = MakeImage(SImageShape(512, 256));
        CFigureData figure(image.get());
        CAnnGraphicOverlay g;
        g.m_units = CAnnGraphicOverlay::kDisplay;
        g.m_graphicType = CAnnGraphicOverlay::kPolyline;
        // Display units are fractions of the image: (0.5, 0.25) on 512 x 256 becomes (256, 64).
        g.m_points = {{0.5f, 0.25f}, {1.0f, 1.0f}};
        figure.AddAnnotationCopy(g, 3);
        ASSERT_EQ(figure.importedLines.size(), 1u);
        CAnnotationSet set;
        set.SetImageSize(SIZE{512, 256});
        set.MarkHeaderRead();
        set.ParseText(figure.importedLines[0], true, false, false, false);
        ASSERT_EQ(set.Imported().size(), 1u);
        auto* read = static_cast<CAnnGraphicOverlay*>(set.Imported().front());
        EXPECT_EQ(read->m_points[0], (std::pair<float, float>{256, 64})) << "scaled once, not again";
        // The unit stays kDisplay although the stored points are now pixels, so the unit alone
        // does not say that points still need scaling.
        EXPECT_EQ(read->m_units, CAnnGraphicOverlay::kDisplay);
        EXPECT_EQ(read->GetId(), 3);
        // A figure's own annotations are not taken as copies.
        CAnnotationSet own;
        CAnnotation* ruler = own.CreateAnnotation(kAnnRuler, POINT{1, 1}, 0, SIZE{512, 256}, 0, nullptr);
        figure.AddAnnotationCopy(*ruler, 4);
        EXPECT_EQ(figure.importedLines.size(), 1u);
    }
    // The host is a local object, so the global pointer must be cleared before it goes. The inner
    // block ends first, so the image, figure and sets are destroyed while the host is still in
    // place.
    SetImagingHost(nullptr);
}

// A rotated ellipse with its text, drawn at the panel's scale and at twice it.
TEST(GraphicOverlay, ARotatedEllipseWithItsTextAt100And200Percent) {
    for (const int percent : {100, 200}) {
        SCOPED_TRACE(percent);
        const double s = percent / 100.0;
        const int side = static_cast<int>(120 * s);
        CAnnotationSet set;
        set.SetImageSize(SIZE{120, 120});
        // Only the placement and the displayed size grow with the percentage; the image size and
        // the points stay in image pixels.
        set.SetPlacement(0, s, s, POINT{0, 0});
        set.SetDisplayedSize(SIZE{side, side});
        auto* g = static_cast<CAnnGraphicOverlay*>(
            set.CreateAnnotation(kAnnGraphicOverlay, POINT{}, RGB(255, 255, 0), SIZE{}, 0, nullptr));
        ASSERT_NE(g, nullptr);
        g->m_graphicType = CAnnGraphicOverlay::kEllipse;
        const double k = 15 / std::sqrt(2.0);
        // The centre is (55, 55) and the minor radius 15, with k about 10.61 along each axis.
        g->m_points = {{20, 20}, {90, 90}, {float(55 - k), float(55 + k)}, {float(55 + k), float(55 - k)}};
        g->m_graphicText = "Mass";
        gfx::CBitmap bitmap(side, side);
        {
            gfx::CGraphics graphics(bitmap);
            graphics.Clear(gfx::Color(40, 40, 40));
            graphics.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
            set.Draw(graphics, s);
        }
        CPixelSurface picture(side, side);
        // Alpha is forced to opaque so that the comparison depends on the colours alone.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) picture.SetPixelValue(x, y, bitmap.GetPixel(x, y).argb | 0xFF000000u);
        EXPECT_TRUE(program_test::MatchesPictureReference(
            picture, "graphic-overlay-rotated-ellipse-" + std::to_string(percent), 1));
    }
}

}  // namespace
