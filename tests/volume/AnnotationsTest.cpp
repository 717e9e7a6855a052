// The measurements of a qvdepth window: their lines in the state text
// (written, read back, older lines, bad lines), their hit tests, the
// circle a tile's plane cuts from a sphere, their labels in the viewer's
// units, and where their shadows fall.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugins/volume/Annotations.h"

namespace qvdepth {
namespace {

using vexel::jVec3;

bool Same(jVec3 a, jVec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// An axial planar tile of 200 x 200 pixels over 100 mm centred on the origin.
CTileCamera AxialTile() {
  CTileCamera tile;
  tile.slab = ESlabMode::Planar;
  tile.SetRotation({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  tile.centre = {0, 0, 0};
  tile.extent = 50;
  tile.SetViewport({0, 0, 200, 200});
  return tile;
}

TEST(Annotations, TheirLinesAreWrittenAndReadBackExactly) {
  CDistanceAnn line;
  line.first = {10.5f, -20, 33.25f};
  line.second = {15, -20, 40};
  EXPECT_EQ(WriteAnnotationText(&line), "3 10.5 -20 33.25 15 -20 40");
  CModAnn sphere;
  sphere.centre = {1, 2, 3};
  sphere.radius = 4;
  EXPECT_EQ(WriteAnnotationText(&sphere), "2 1 2 3 4 ") << "a created sphere: a blank after its radius";
  EXPECT_EQ(WriteAnnotationText(nullptr), "");

  // Positions that 6 digits would move, labels with blanks and line feeds.
  struct SCase {
    jVec3 a, b;
    float radius;
    std::string label;
  };
  const SCase cases[] = {
      {{-123.456787f, 98.7654343f, 1234.56787f}, {0.000123456791f, -1e-7f, 99999.9922f}, 12.3456793f, ""},
      {{1, 2, 3}, {4, 5, 6}, 0.5f, "Lesion 2 (right lobe)"},
      {{0, 0, 0}, {0, 0, 0}, 1, "first line\nsecond line"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    CDistanceAnn d;
    d.first = c.a, d.second = c.b;
    auto back = ParseAnnotationText(WriteAnnotationText(&d));
    ASSERT_NE(dynamic_cast<CDistanceAnn*>(back.get()), nullptr);
    EXPECT_TRUE(Same(static_cast<CDistanceAnn&>(*back).first, c.a));
    EXPECT_TRUE(Same(static_cast<CDistanceAnn&>(*back).second, c.b));
    CModAnn m;
    m.centre = c.a, m.radius = c.radius, m.label = c.label;
    const std::string text = WriteAnnotationText(&m);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: line feeds go as tabs";
    back = ParseAnnotationText(text);
    auto* sphereBack = dynamic_cast<CModAnn*>(back.get());
    ASSERT_NE(sphereBack, nullptr);
    EXPECT_TRUE(Same(sphereBack->centre, c.a));
    EXPECT_EQ(sphereBack->radius, c.radius);
    EXPECT_EQ(sphereBack->label, c.label);
  }
}

TEST(Annotations, LinesFromStoredLayoutsGiveTheirFiguresOrNone) {
  struct SCase {
    const char* line;
    int type;  // 0 none
    jVec3 point;
    float radius;
    std::string label;
  };
  const std::string longLabel(1000, 'x');
  const SCase cases[] = {
      {"7 1 2 3", 0, {}, 0, ""},
      {"", 0, {}, 0, ""},
      {"three 1 2 3", 0, {}, 0, ""},
      {"3.5 1 2 3", 0, {}, 0, ""},
      {"-3 1 2 3 4 5 6", 0, {}, 0, ""},
      {"3 1 2 3", 3, {1, 2, 3}, 0, ""},                      // a short line: the rest keeps 0
      {"3 1 nan 3 4 5 6", 3, {1, 0, 0}, 0, ""},              // not finite: the reading ends there
      {"3 1 2 1e7 4 5 6", 3, {1, 2, 0}, 0, ""},              // out of range
      {"3 1 2 1e999 4 5 6", 3, {1, 2, 0}, 0, ""},
      {"2 1 2 3 4.5 Lesion", 2, {1, 2, 3}, 4.5f, "Lesion"},  // the older form
      {"2 1.5 2 3 4 two words\tand a line", 2, {1.5f, 2, 3}, 4, "two words\nand a line"},
      {"2 1 2 3 -5 neg", 2, {1, 2, 3}, 0, "neg"},            // no negative radius
      {"2 1 2 3", 2, {1, 2, 3}, 0, ""},
      {"2 1 2 3 4 bad\x01\xff\xc3", 2, {1, 2, 3}, 4, "bad???"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    auto made = ParseAnnotationText(c.line);
    if (c.type == 0) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Type(), c.type);
    if (auto* d = dynamic_cast<CDistanceAnn*>(made.get())) {
      EXPECT_TRUE(Same(d->first, c.point));
    }
    if (auto* m = dynamic_cast<CModAnn*>(made.get())) {
      EXPECT_TRUE(Same(m->centre, c.point));
      EXPECT_EQ(m->radius, c.radius);
      EXPECT_EQ(m->label, c.label);
    }
  }
  auto big = ParseAnnotationText("2 0 0 0 1 " + longLabel);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(static_cast<CModAnn&>(*big).label.size(), kMaxLabel);
}

TEST(Annotations, HitTestsCutsAndLabelsFollowTheTile) {
  const CTileCamera tile = AxialTile();
  CDistanceAnn line;
  line.first = {0, 0, 0};
  line.second = {10, 0, 0};
  EXPECT_TRUE(line.HitTest(tile, {5, 0.5f, 0}));
  EXPECT_TRUE(line.HitTest(tile, {5, 0.5f, 40})) << "depth left out";
  EXPECT_FALSE(line.HitTest(tile, {5, 3, 0}));
  EXPECT_FALSE(line.HitTest(tile, {12, 0, 0}));

  CModAnn sphere;
  sphere.centre = {0, 0, 3};
  sphere.radius = 5;
  EXPECT_TRUE(sphere.HitTest(tile, {0, 3.9f, 0}));
  EXPECT_FALSE(sphere.HitTest(tile, {0, 4.5f, 0}));
  EXPECT_FLOAT_EQ(sphere.CutRadius(tile), 4) << "3 mm from the plane: a circle of 4";
  sphere.centre.z = 5;
  EXPECT_EQ(sphere.CutRadius(tile), 0) << "as far from the plane as its radius: nothing";
  sphere.centre.z = -6;
  EXPECT_EQ(sphere.CutRadius(tile), 0);

  SMeasurementUnits mm, cm;
  mm.Update("mm", true);
  cm.Update("cm", true);
  const SMeasureText inMm{&mm, true}, inCm{&cm, true}, uncalibrated{&mm, false};
  line.second = {3, 4, 20};
  EXPECT_EQ(line.LabelText(tile, inMm), "5.0 mm");
  EXPECT_EQ(line.LabelText(tile, inCm), "0.5 cm");
  line.second = {0, 0, 20};
  EXPECT_EQ(line.LabelText(tile, inMm), "0.0 mm") << "points apart only in depth";
  sphere.radius = 5;
  sphere.label = "Lesion";
  EXPECT_EQ(sphere.LabelText(inMm), "Lesion\n523.60 mm3");
  EXPECT_EQ(sphere.LabelText(inCm), "Lesion\n0.52 cm3");
  EXPECT_EQ(sphere.LabelText(uncalibrated), "Lesion\n523.60 mm") << "kind 1 needs a calibrated volume";
}

// The rows and columns where a colour lies in a BGRA image.
struct SSpread {
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};
SSpread Where(const std::vector<uint8_t>& image, int width, uint32_t bgr, int fromY = 0) {
  SSpread s;
  for (size_t i = 0; i < image.size(); i += 4) {
    if (static_cast<uint32_t>(image[i] | image[i + 1] << 8 | image[i + 2] << 16) != bgr) continue;
    const int x = static_cast<int>(i / 4) % width, y = static_cast<int>(i / 4) / width;
    if (y < fromY) continue;
    s.minX = std::min(s.minX, x), s.maxX = std::max(s.maxX, x);
    s.minY = std::min(s.minY, y), s.maxY = std::max(s.maxY, y);
    ++s.count;
  }
  return s;
}

TEST(Annotations, ShadowsFallBesideTheLinesAndASphereOffThePlaneDrawsNothing) {
  const CTileCamera tile = AxialTile();  // 2 pixels a millimetre, the origin at (100, 100)
  vexel::jGlText text("Sans", 12);
  SMeasurementUnits mm;
  mm.Update("mm", true);
  const SMeasureText labels{&mm, true};
  const uint32_t colour = 0x0000FF, shadow = 0x00FF00;  // red, green as 0x00BBGGRR
  struct SCase {
    jVec3 a, b;
    int shadowDx, shadowDy;
  };
  const SCase cases[] = {
      {{-20, 10, 0}, {20, 10, 0}, 0, 1},   // horizontal: one pixel lower
      {{10, -20, 0}, {10, 20, 0}, 1, 0},   // vertical: one pixel to the right
  };
  for (const SCase& c : cases) {
    std::vector<uint8_t> image(200 * 200 * 4, 0);
    {
      COverlayPainter paint(image, 200, 200, text);
      CDistanceAnn line;
      line.first = c.a, line.second = c.b;
      line.Draw(paint, tile, labels, colour, shadow);
    }
    // Below the label: the line and its shadow alone.
    const int fromY = c.shadowDy ? 118 : 58;
    const SSpread red = Where(image, 200, 0xFF0000, fromY), green = Where(image, 200, 0x00FF00, fromY);
    ASSERT_GT(red.count, 30);
    ASSERT_GT(green.count, 30);
    if (c.shadowDy) {
      EXPECT_EQ(red.minY, 120);
      EXPECT_EQ(green.minY, 121);
      EXPECT_EQ(red.maxY, 120);
    } else {
      EXPECT_EQ(red.minX, 120);
      EXPECT_EQ(red.maxX, 120);
      EXPECT_EQ(green.minX, 121);
      EXPECT_EQ(green.maxX, 121);
    }
    // The label: "40.0 mm" above the line's top end.
    const SSpread labelRed = Where(image, 200, 0xFF0000);
    EXPECT_LT(labelRed.minY, std::min(2 * c.a.y, 2 * c.b.y) + 100 - 5);
  }
  // A sphere the plane misses draws nothing; one it cuts draws its circle.
  for (float z : {6.0f, 0.0f}) {
    std::vector<uint8_t> image(200 * 200 * 4, 0);
    {
      COverlayPainter paint(image, 200, 200, text);
      CModAnn sphere;
      sphere.centre = {0, 0, z};
      sphere.radius = 5;
      sphere.Draw(paint, tile, labels, colour, shadow);
    }
    const SSpread red = Where(image, 200, 0xFF0000);
    if (z != 0) {
      EXPECT_EQ(red.count, 0);
      EXPECT_EQ(Where(image, 200, 0x00FF00).count, 0);
    } else {
      // The circle of radius 5 mm inscribed in the box of the corners
      // centre +- 5 (u + v): 10 pixels either side of (100, 100); the
      // label starts at the corner (110, 110).
      EXPECT_GE(red.minX, 89);
      EXPECT_LE(red.minX, 91);
      EXPECT_GE(red.minY, 89);
      EXPECT_LE(red.minY, 91);
      EXPECT_GT(Where(image, 200, 0xFF0000, 112).count, 10) << "the label's volume";
    }
  }
}

}  // namespace
}  // namespace qvdepth
