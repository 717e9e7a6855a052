// What a qvdepth view writes and draws over its tiles: the status line,
// the labels, the units of lengths and volumes, the orientation cube's
// faces and the slab marks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/volume/Overlays.h"

namespace qvdepth {
namespace {

TEST(Overlays, TheStatusLineAndTheLabelsReadAsTheReaderSeesThem) {
  bool downloading = true;
  EXPECT_EQ(StatusLine("No volume", {0.5f}, true, downloading), "No volume");
  EXPECT_FALSE(downloading);
  EXPECT_EQ(StatusLine("", {0.5f, -100.0f, 1.0f}, false, downloading), "Downloading: 50.00% 100.00%");
  EXPECT_TRUE(downloading);
  EXPECT_EQ(StatusLine("", {-100.0f}, true, downloading), "(Commands queued)");
  EXPECT_FALSE(downloading);
  EXPECT_EQ(StatusLine("", {}, false, downloading), "");

  CTileCamera tile;
  tile.slab = ESlabMode::Thick;
  tile.halfThickness = 10;  // key 7
  EXPECT_EQ(SlabLabel(tile), "20.0mm Thick");
  tile.slab = ESlabMode::Planar;
  EXPECT_EQ(SlabLabel(tile), "Planar");
  tile.slab = ESlabMode::Full;
  EXPECT_EQ(SlabLabel(tile), "Full");

  EXPECT_EQ(PrecastLabel(4.9f), "");
  EXPECT_EQ(PrecastLabel(5.0f), "Precasting 5mm");
  EXPECT_EQ(PrecastLabel(12.7f), "Precasting 12mm");
  EXPECT_EQ(PrecastLabel(std::nanf("")), "");
}

TEST(Overlays, UnitsFollowTheViewersUnitWhileTheVolumeIsCalibrated) {
  struct SStep {
    const char* viewer;
    bool calibrated;
    const char *length, *volume;
    double lengthDivisor, volumeDivisor;
  };
  // One set of units lives through the steps, as the views share it.
  const SStep steps[] = {
      {"cm", false, "pix", "pix", 1, 1},   // never made, uncalibrated: pixels
      {"cm", true, "cm", "cm3", 10, 1000},
      {"mm", false, "cm", "cm3", 10, 1000},  // uncalibrated: kept
      {"MM", true, "mm", "mm3", 1, 1},      // without case
      {"in", true, "pix", "pix", 1, 1},
  };
  SMeasurementUnits units;
  for (const SStep& s : steps) {
    units.Update(s.viewer, s.calibrated);
    EXPECT_EQ(units.length, s.length) << s.viewer << s.calibrated;
    EXPECT_EQ(units.volume, s.volume) << s.viewer << s.calibrated;
    EXPECT_EQ(units.lengthDivisor, s.lengthDivisor) << s.viewer;
    EXPECT_EQ(units.volumeDivisor, s.volumeDivisor) << s.viewer;
  }
  SMeasurementUnits cm;
  cm.Update("cm", true);
  EXPECT_EQ(FormatUnitValue(cm, "%.1f %s", 123.0, true, 0), "12.3 cm");
  EXPECT_EQ(FormatUnitValue(cm, "%.1f %s", 2500.0, true, 1), "2.5 cm3");
  EXPECT_EQ(FormatUnitValue(cm, "%.1f %s", 2500.0, false, 1), "250.0 cm") << "uncalibrated: the length unit";
}

TEST(Overlays, TheCubeShowsTheFacesTowardTheReaderAndTheSlabMarksItsDepths) {
  CTileCamera tile;
  tile.rect = {0, 0, 180, 90};
  // Coronal: looking along +y, the anterior face (normal -y) toward the reader.
  tile.SetRotation({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
  std::vector<int> shown;
  for (int f = 0; f < 6; ++f)
    if (CubeFaceShown(tile, f)) shown.push_back(f);
  EXPECT_EQ(shown, std::vector<int>{0});
  // A: the square's 4 segments and the letter's 3, two points of 2 numbers each.
  const std::vector<float> segments = CubeSegments(tile);
  ASSERT_EQ(segments.size(), 7u * 4u);
  // m = min(180, 90) / 9 = 10, s = 5: the square's first corner (-1, -1, -1) at (10 - 5, 5 + 90 - 10).
  EXPECT_FLOAT_EQ(segments[0], 5);
  EXPECT_FLOAT_EQ(segments[1], 85);
  // A face exactly edge-on is not shown: turned so that -y meets the view at -0.1.
  const float c = 0.1f, s = std::sqrt(1 - c * c);
  tile.SetRotation({1, 0, 0}, {0, -s, -c}, {0, c, -s});
  EXPECT_FALSE(CubeFaceShown(tile, 0)) << "a component of exactly -0.1";
  tile.SetRotation({1, 0, 0}, {0, -s, -c}, {0, c - 0.01f, -s});
  EXPECT_FALSE(CubeFaceShown(tile, 0));
  tile.SetRotation({1, 0, 0}, {0, -s, -c}, {0, c + 0.2f, -s});
  EXPECT_TRUE(CubeFaceShown(tile, 0));

  // The slab marks: depths from the bottom (front) to 10 pixels below the top (back).
  tile.rect = {0, 20, 100, 110};
  tile.frontLimit = -50, tile.backLimit = 50;
  EXPECT_EQ(SlabMarkY(tile, -50), 130);
  EXPECT_EQ(SlabMarkY(tile, 50), 30);
  EXPECT_EQ(SlabMarkY(tile, 0), 80);
}

// The text object: a negative size is the default one, a line feed starts a
// second line, drawing puts only the colour's own pixels into the image.
TEST(Overlays, TextsMeasureTheirLinesAndDrawInTheirColourOnly) {
  vexel::jGlText text("Sans", 15);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0, wd = 0, hd = 0, wb = 0, hb = 0;
  text.MeasureText("Full", w1, h1);
  text.MeasureText("Full\nFull", w2, h2);
  text.MeasureText("Full", wd, hd, 15);
  text.MeasureText("Full", wb, hb, 30);
  EXPECT_GT(w1, 10);
  EXPECT_EQ(w2, w1);
  EXPECT_GE(h2, 2 * h1 - 2);
  EXPECT_LE(h2, 2 * h1 + 2);
  EXPECT_EQ(wd, w1);
  EXPECT_EQ(hd, h1);
  EXPECT_GT(wb, w1 + w1 / 2);

  const int width = 80, height = 40;
  std::vector<uint8_t> image(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 3; i < image.size(); i += 4) image[i] = 255;
  text.DrawText(image, width, height, 4, 4, 0xFF00FFFFu, "Full");
  int yellow = 0, other = 0;
  for (size_t i = 0; i < image.size(); i += 4) {
    const uint32_t bgr = image[i] | image[i + 1] << 8 | image[i + 2] << 16;
    if (bgr == 0xFFFF00u) ++yellow;  // B 0, G 255, R 255 from the low byte
    else if (bgr != 0) ++other;
  }
  EXPECT_GT(yellow, 20);
  EXPECT_EQ(other, 0) << "unsmoothed";
  text.DrawText(image, width, height, 1e30f, 4, 0xFF00FFFFu, "Full");  // off the image: nothing, no fault
  std::vector<uint8_t> tooSmall(16, 0);
  text.DrawText(tooSmall, width, height, 0, 0, 0xFFFFFFFFu, "Full");
  EXPECT_EQ(tooSmall, std::vector<uint8_t>(16, 0));
}

}  // namespace
}  // namespace qvdepth
