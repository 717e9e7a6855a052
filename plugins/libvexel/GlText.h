#pragma once
// The text a view draws over its picture: one font family and a default
// size, Pango laying a text out (line feeds start new lines, no wrapping)
// and Cairo drawing it, unsmoothed, into the view's presented image, so the
// pixels the window shows carry it; measuring gives the same layout box.

#include <cstdint>
#include <string>
#include <vector>

namespace vexel {

class jGlText {
 public:
  // The family as a font description names it ("Sans", "DejaVu Sans").
  jGlText(std::string family, int defaultSize);

  // Draws the text with the top left of its layout box at (x, y) of a BGRA
  // image (top row first) in the colour (red in the lowest byte, alpha in
  // the highest); a negative size takes the default. Nothing outside the
  // image is touched.
  void DrawText(std::vector<uint8_t>& image, int width, int height, float x, float y, uint32_t colour,
                const std::string& text, int size = -1) const;
  // The width and height of the text's layout box in pixels.
  void MeasureText(const std::string& text, int& width, int& height, int size = -1) const;

  const std::string& Family() const { return family_; }
  int DefaultSize() const { return defaultSize_; }

 private:
  std::string family_;
  int defaultSize_;
};

}  // namespace vexel
