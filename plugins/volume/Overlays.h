#pragma once
// What a qvdepth view draws over its tiles once they are presented: the
// status line, the slab label, the precast labels, the active tile's frame
// and slab marks, the orientation cube; and the units lengths and volumes
// are shown in.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/libvexel/GlText.h"
#include "plugins/volume/TileCamera.h"

namespace qvdepth {

// The status line: the window's status text, or else "Downloading:" and a
// " %.2f%%" part for each slot whose completion (0 to 1) is above -50,
// then "(Commands queued)" when commands wait; `downloading` says whether
// a slot reported.
std::string StatusLine(const std::string& status, const std::vector<float>& completions, bool commandsQueued,
                       bool& downloading);
// "Planar", "%.1fmm Thick" with the whole thickness, or "Full".
std::string SlabLabel(const CTileCamera& tile);
// "Precasting %dmm" from a precast depth of 5 mm on; else empty.
std::string PrecastLabel(float precast);

// The units of lengths and volumes, made for the viewer's unit text while
// the volume is calibrated: "cm" (any case) gives cm and cm3 (divisors 10
// and 1000), "mm" mm and mm3 (1 and 1); anything else, or an uncalibrated
// volume before any unit was made, pixels.
struct SMeasurementUnits {
  bool made = false;
  std::string hostUnit, length = "pix", volume = "pix";
  double lengthDivisor = 1, volumeDivisor = 1;
  void Update(const std::string& viewerUnit, bool calibrated);
};
// The format with the value over the divisor and the unit text: kind 1 of
// a calibrated volume the volume unit, anything else the length unit.
std::string FormatUnitValue(const SMeasurementUnits& units, const char* format, double value, bool calibrated,
                            int kind);

// The overlay colours by the viewer's colour numbers (8, 9, 10, 13, 15),
// as 0x00BBGGRR; the shadow of a colour.
struct SOverlayColours {
  std::function<uint32_t(int number, uint32_t fallback)> colour;
  std::function<uint32_t(uint32_t)> shadow;
  uint32_t Of(int number, uint32_t fallback) const { return colour ? colour(number, fallback) : fallback; }
  // White under a dark colour (red + 2 green + blue below 384), else black.
  uint32_t ShadowOf(uint32_t c) const;
};

// The faces of the orientation cube that face the viewer: a turned normal
// whose component along the view is below -0.1.
bool CubeFaceShown(const CTileCamera& tile, int face);
// The cube's segments in tile pixels (x0, y0, x1, y1 each) as the tile's
// turn shows them: centred (m, bottom - m), m = min(w, h) / 9, s = min(w, h) / 18 a unit.
std::vector<float> CubeSegments(const CTileCamera& tile);
// The y of a depth among the slab marks: the tile's depth range from its
// bottom (front) to 10 pixels below its top (back).
int SlabMarkY(const CTileCamera& tile, float depth);

// Draws the lines, quads and texts into a BGRA image without smoothing,
// so every pixel drawn has exactly its colour.
class COverlayPainter {
 public:
  COverlayPainter(std::vector<uint8_t>& image, int width, int height, const vexel::jGlText& text);
  ~COverlayPainter();
  COverlayPainter(const COverlayPainter&) = delete;
  COverlayPainter& operator=(const COverlayPainter&) = delete;
  void Line(float x0, float y0, float x1, float y1, uint32_t colour);
  void Quad(int x, int y, int width, int height, uint32_t colour);
  // The ellipse inscribed in the rectangle of two opposite corners.
  void Ellipse(float x0, float y0, float x1, float y1, uint32_t colour);
  // The text in its shadow colour a pixel right and down, then in its colour.
  void Text(float x, float y, const std::string& text, uint32_t colour, uint32_t shadow);
  void Measure(const std::string& text, int& width, int& height) const;

 private:
  std::vector<uint8_t>& image_;
  int width_, height_;
  const vexel::jGlText& text_;
  void* surface_ = nullptr;
  void* cr_ = nullptr;
};

}  // namespace qvdepth
