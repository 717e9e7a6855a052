/*
 * Composes the short texts, unit labels, cube lines and slab mark positions of a view's overlay,
 * and paints with cairo and the text renderer straight into a caller's pixel buffer. The free
 * functions compute strings and coordinates without touching pixels; the painter turns such
 * results into pixels. Its cairo surface wraps the buffer's own memory, so the buffer has to
 * outlive the painter and must not be resized while one exists.
 */
#include "plugins/volume/Overlays.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace qvdepth {

using vexel::jVec3;

// A non-empty status wins and leaves downloading false, whatever the slots report. Without one,
// completions of 0.25 and -99 give "Downloading: 25.00%" and set downloading.
std::string StatusLine(const std::string& status, const std::vector<float>& completions, bool commandsQueued,
                       bool& downloading) {
  downloading = false;
  if (!status.empty()) return status;
  std::string parts;
  for (float completion : completions) {
    // The negated comparison skips a NaN as well.
    if (!(completion > -50)) continue;
    char part[48];
    std::snprintf(part, sizeof part, " %.2f%%", static_cast<double>(completion) * 100.0);
    parts += part;
  }
  std::string line;
  if (!parts.empty()) {
    line = "Downloading:" + parts;
    downloading = true;
  }
  if (commandsQueued) line += "(Commands queued)";
  return line;
}

std::string SlabLabel(const CTileCamera& tile) {
  switch (tile.slab) {
    case ESlabMode::Planar: return "Planar";
    case ESlabMode::Full: return "Full";
    case ESlabMode::Thick: break;
  }
  char text[48];
  // The camera stores half the slab, so a halfThickness of 2.5 reads "5.0mm Thick".
  std::snprintf(text, sizeof text, "%.1fmm Thick", static_cast<double>(2.0f * tile.halfThickness));
  return text;
}

std::string PrecastLabel(float precast) {
  // NaN fails the first test, and the upper bound keeps the cast to int in range. The cast drops
  // the fraction: 12.7 reads "Precasting 12mm".
  if (!(precast >= 5.0f) || precast > 1e6f) return {};
  return "Precasting " + std::to_string(static_cast<int>(precast)) + "mm";
}

void SMeasurementUnits::Update(const std::string& viewerUnit, bool calibrated) {
  // Once made, the units change only for a calibrated volume with another unit text; an
  // uncalibrated one keeps the last units.
  if (made && (viewerUnit == hostUnit || !calibrated)) return;
  // hostUnit is left untouched here, so a later calibrated call with a different text still gets
  // past the test above and replaces the pixels.
  if (!made && !calibrated) {
    made = true;
    length = volume = "pix";
    lengthDivisor = volumeDivisor = 1;
    return;
  }
  made = true;
  hostUnit = viewerUnit;
  if (strcasecmp(viewerUnit.c_str(), "cm") == 0) {
    length = "cm", volume = "cm3", lengthDivisor = 10, volumeDivisor = 1000;
  } else if (strcasecmp(viewerUnit.c_str(), "mm") == 0) {
    length = "mm", volume = "mm3", lengthDivisor = 1, volumeDivisor = 1;
  } else {
    length = volume = "pix", lengthDivisor = volumeDivisor = 1;
  }
}

std::string FormatUnitValue(const SMeasurementUnits& units, const char* format, double value, bool calibrated,
                            int kind) {
  // With cm units, 2500 is shown as 2.5 cm3 for a calibrated kind 1 and as 250 cm otherwise. The
  // format must take a double and then a string, in that order; output beyond 127 characters is
  // cut.
  const bool asVolume = kind == 1 && calibrated;
  const double divisor = asVolume ? units.volumeDivisor : units.lengthDivisor;
  char text[128];
  std::snprintf(text, sizeof text, format, value / divisor, (asVolume ? units.volume : units.length).c_str());
  return text;
}

uint32_t SOverlayColours::ShadowOf(uint32_t c) const {
  if (shadow) return shadow(c);
  const int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
  // Pure red, 0x0000FF, sums to 255 and gets white; yellow, 0x00FFFF, sums to 765 and gets black.
  return red + 2 * green + blue < 384 ? 0xFFFFFFu : 0u;
}

namespace {

// A face of the cube: its normal, its points, its segments (the square's
// four first, then the letter's strokes).
struct SCubeFace {
  jVec3 normal;
  std::vector<std::pair<jVec3, jVec3>> strokes;
};

// The order of the faces is the index that CubeFaceShown and CubeSegments use. The strokes form
// the letters A, R, L, P, F and H, in that order.
std::vector<SCubeFace> CubeFaces() {
  auto square = [](jVec3 n) {
    // The corners of the face: +-1 on the two other axes, in a loop.
    std::vector<jVec3> c;
    const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& p : s) {
      if (n.x != 0) c.push_back({n.x, p[0], p[1]});
      else if (n.y != 0) c.push_back({p[0], n.y, p[1]});
      else c.push_back({p[0], p[1], n.z});
    }
    std::vector<std::pair<jVec3, jVec3>> out;
    // The modulo joins the last corner back to the first.
    for (int i = 0; i < 4; ++i) out.push_back({c[static_cast<size_t>(i)], c[static_cast<size_t>((i + 1) % 4)]});
    return out;
  };
  std::vector<SCubeFace> faces = {
      {{0, -1, 0}, {{{0, -1, 0.5f}, {0.5f, -1, -0.5f}}, {{0, -1, 0.5f}, {-0.5f, -1, -0.5f}}, {{0.25f, -1, 0}, {-0.25f, -1, 0}}}},
      {{-1, 0, 0},
       {{{-1, 0.5f, 0}, {-1, 0.5f, 0.5f}}, {{-1, 0.5f, 0.5f}, {-1, -0.5f, 0.5f}}, {{-1, -0.5f, 0.5f}, {-1, -0.5f, 0}},
        {{-1, -0.5f, 0}, {-1, 0.5f, 0}}, {{-1, 0.5f, -0.5f}, {-1, 0.5f, 0}}, {{-1, 0, 0}, {-1, -0.5f, -0.5f}}}},
      {{1, 0, 0}, {{{1, -0.5f, 0.5f}, {1, -0.5f, -0.5f}}, {{1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}}}},
      {{0, 1, 0},
       {{{0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f}}, {{-0.5f, 1, 0.5f}, {-0.5f, 1, 0}}, {{-0.5f, 1, 0}, {0.5f, 1, 0}},
        {{0.5f, 1, 0}, {0.5f, 1, 0.5f}}, {{0.5f, 1, 0}, {0.5f, 1, -0.5f}}}},
      {{0, 0, -1}, {{{-0.5f, -0.5f, -1}, {-0.5f, 0.5f, -1}}, {{-0.5f, 0, -1}, {0.5f, 0, -1}}, {{-0.5f, -0.5f, -1}, {0.5f, -0.5f, -1}}}},
      {{0, 0, 1}, {{{-0.5f, -0.5f, 1}, {-0.5f, 0.5f, 1}}, {{0.5f, -0.5f, 1}, {0.5f, 0.5f, 1}}, {{-0.5f, 0, 1}, {0.5f, 0, 1}}}},
  };
  for (SCubeFace& f : faces) {
    auto loop = square(f.normal);
    f.strokes.insert(f.strokes.begin(), loop.begin(), loop.end());
  }
  return faces;
}

const std::vector<SCubeFace>& TheCube() {
  static const std::vector<SCubeFace> faces = CubeFaces();
  return faces;
}

}  // namespace

bool CubeFaceShown(const CTileCamera& tile, int face) {
  if (face < 0 || face >= 6) return false;
  // The margin leaves out faces seen edge-on. Looking straight along an axis, the four side faces
  // give 0 and a single face is shown.
  return vexel::Dot3(TheCube()[static_cast<size_t>(face)].normal, tile.w) < -0.1f;
}

std::vector<float> CubeSegments(const CTileCamera& tile) {
  std::vector<float> out;
  // A tile of 180 by 90 gives m = 10 and s = 5. A cube corner lies sqrt(3) units from the centre,
  // about 8.7 pixels, so the cube stays inside the tile while u and v have unit length.
  const int m = std::min(tile.rect.width / 9, tile.rect.height / 9);
  const int s = std::min(tile.rect.width / 18, tile.rect.height / 18);
  const float bottom = static_cast<float>(tile.rect.y + tile.rect.height), left = static_cast<float>(tile.rect.x);
  for (int f = 0; f < 6; ++f) {
    // A cube is convex, so leaving out the faces turned away is enough to hide lines, with no
    // depth sorting.
    if (!CubeFaceShown(tile, f)) continue;
    for (const auto& [a, b] : TheCube()[static_cast<size_t>(f)].strokes)
      for (const jVec3& p : {a, b}) {
        out.push_back(left + static_cast<float>(m) + vexel::Dot3(p, tile.u) * static_cast<float>(s));
        out.push_back(vexel::Dot3(p, tile.v) * static_cast<float>(s) + bottom - static_cast<float>(m));
      }
  }
  return out;
}

int SlabMarkY(const CTileCamera& tile, float depth) {
  const float h = static_cast<float>(tile.rect.height - 10);
  const float range = tile.backLimit - tile.frontLimit;
  const int bottom = tile.rect.y + tile.rect.height;
  // An empty or NaN range would spoil the division below.
  if (!(range > 0)) return bottom;
  // With y = 0, height 110 and limits -50 to 50, h is 100: depth -50 gives 110, depth 0 gives 60
  // and depth 50 gives 10.
  return bottom - static_cast<int>((depth - tile.frontLimit) * h / range);
}

COverlayPainter::COverlayPainter(std::vector<uint8_t>& image, int width, int height, const vexel::jGlText& text)
    : image_(image), width_(width), height_(height), text_(text) {
  // When the buffer is too small for the stated size, cr_ stays null and the drawing methods
  // return at once. The size_t cast comes first so that the product is not computed in int.
  if (width <= 0 || height <= 0 || image.size() < static_cast<size_t>(width) * height * 4) return;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(image.data(), CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  surface_ = surface;
  cr_ = cr;
}

COverlayPainter::~COverlayPainter() {
  if (cr_) cairo_destroy(static_cast<cairo_t*>(cr_));
  if (surface_) {
    cairo_surface_flush(static_cast<cairo_surface_t*>(surface_));
    cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
  }
}

namespace {
// Colours are 0x00BBGGRR, with red in the lowest byte.
void Source(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}
}  // namespace

void COverlayPainter::Line(float x0, float y0, float x1, float y1, uint32_t colour) {
  auto* cr = static_cast<cairo_t*>(cr_);
  if (!cr || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  Source(cr, colour);
  // Through pixel centres.
  cairo_move_to(cr, std::floor(x0) + 0.5, std::floor(y0) + 0.5);
  cairo_line_to(cr, std::floor(x1) + 0.5, std::floor(y1) + 0.5);
  cairo_stroke(cr);
}

void COverlayPainter::Quad(int x, int y, int width, int height, uint32_t colour) {
  auto* cr = static_cast<cairo_t*>(cr_);
  if (!cr || width <= 0 || height <= 0) return;
  Source(cr, colour);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

void COverlayPainter::Ellipse(float x0, float y0, float x1, float y1, uint32_t colour) {
  auto* cr = static_cast<cairo_t*>(cr_);
  if (!cr || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
  const double rx = 0.5 * std::fabs(x1 - x0), ry = 0.5 * std::fabs(y1 - y0);
  // Nothing to draw in a point; none larger than a few views either.
  if (rx < 0.5 || ry < 0.5 || rx > 1e5 || ry > 1e5) return;
  Source(cr, colour);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // The unit circle is scaled into the ellipse, but stroked after the restore. Cairo keeps the
  // path across a restore while the pen follows the current matrix, so stroking under the scale
  // would stretch the line width by rx and ry.
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_stroke(cr);
}

void COverlayPainter::Text(float x, float y, const std::string& text, uint32_t colour, uint32_t shadow) {
  if (!cr_) return;
  // DrawText writes into the buffer without cairo knowing. Pending cairo drawing has to be flushed
  // first, and the surface marked dirty afterwards so that cairo does not rely on stale contents.
  cairo_surface_flush(static_cast<cairo_surface_t*>(surface_));
  text_.DrawText(image_, width_, height_, x + 1, y + 1, shadow | 0xFF000000u, text);
  text_.DrawText(image_, width_, height_, x, y, colour | 0xFF000000u, text);
  cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(surface_));
}

void COverlayPainter::Measure(const std::string& text, int& width, int& height) const {
  text_.MeasureText(text, width, height);
}

}  // namespace qvdepth
