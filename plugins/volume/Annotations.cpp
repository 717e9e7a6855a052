/*
 * Draws, measures and hit-tests figures over a tile, and turns them into lines of text and back.
 * World points go through the tile's WorldToView and, for drawing, on through PixelOf to pixels of
 * the whole view. WriteAnnotationText puts the type number first and lets the figure append its
 * fields; ParseAnnotationText picks the class by that number and hands it the rest of the line.
 * Numbers are read through TakeNumber, and a label passes CleanLabel both on writing and on
 * reading.
 */
#include "plugins/volume/Annotations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvdepth {

using vexel::jVec3;

namespace {

constexpr double kMaxCoordinate = 1e6;

void PutNumber(std::string& out, float v) {
  // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001. The
  // leading blank parts it from the field before.
  char text[32];
  std::snprintf(text, sizeof text, " %.9g", static_cast<double>(v));
  out += text;
}

// Reads the next blank-separated number from `at`; false (and `at` kept)
// when there is none, or it is not finite or out of range.
bool TakeNumber(const std::string& text, size_t& at, float& value) {
  size_t p = at;
  while (p < text.size() && text[p] == ' ') ++p;
  size_t end = p;
  while (end < text.size() && text[end] != ' ') ++end;
  if (end == p || end - p > 64) return false;
  const std::string token = text.substr(p, end - p);
  char* stop = nullptr;
  // strtod sets errno when a value overflows or underflows but does not clear it on success, so an
  // ERANGE left from earlier would refuse a good number.
  errno = 0;
  const double v = std::strtod(token.c_str(), &stop);
  // Characters left over at stop refuse the whole token: 12x is not read as 12.
  if (!stop || *stop || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
  value = static_cast<float>(v);
  at = end;
  return true;
}

// The label as kept: at most kMaxLabel bytes of whole UTF-8 characters,
// line feeds kept, other control characters and broken sequences as '?'.
std::string CleanLabel(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    // The lead byte gives the length; 0 marks a stray continuation byte or a byte from 0xF8 up.
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // C0 and C1 could only begin overlong forms of one-byte characters, so they count as broken.
    bool whole = length > 0 && i + length <= raw.size() && !(length == 2 && c < 0xC2);
    for (size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    // A broken sequence gives up one byte only, and reading resumes at the next: C3 41 becomes
    // "?A".
    if (!whole) length = 1;
    // Stopping before the append keeps a character from being split: with 255 bytes kept, a
    // two-byte one ends the label.
    if (out.size() + (whole ? length : 1) > kMaxLabel) break;
    if (!whole || (c < 0x20 && c != '\n') || c == 0x7F)
      out += '?';
    else
      out.append(raw, i, length);
    i += length;
  }
  return out;
}

jVec3 Rounded(jVec3 p, float add) { return {std::floor(p.x + add), std::floor(p.y + add), 0}; }

// A view point's pixel in the whole view (the tile's rectangle added).
jVec3 PixelOf(const CTileCamera& tile, jVec3 view) {
  float x = 0, y = 0;
  tile.ViewToPixel(view, x, y);
  return {x + static_cast<float>(tile.rect.x), y + static_cast<float>(tile.rect.y), 0};
}

float PlaneLength(jVec3 a, jVec3 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- the sphere

float CModAnn::CutRadius(const CTileCamera& tile) const {
  const SSlabDepths slab = tile.GetSlabDepths();
  const float d = tile.WorldToView(centre).z - 0.5f * (slab.front + slab.back);
  // With radius 5 and the slab's middle 3 from the centre, the cut has radius 4. The negated test
  // also gives 0 for a NaN.
  if (!(radius > std::fabs(d))) return 0;
  return std::sqrt(radius * radius - d * d);
}

bool CModAnn::HitTest(const CTileCamera&, jVec3 world) const {
  // The whole solid counts, not just the circle the tile shows; a point exactly on the surface is
  // outside.
  const jVec3 d = world - centre;
  return std::sqrt(vexel::Dot3(d, d)) < radius;
}

std::string CModAnn::LabelText(const SMeasureText& text) const {
  const double volume = 4.0 / 3.0 * 3.1415927 * static_cast<double>(radius) * radius * radius;
  const SMeasurementUnits pixels;
  return label + FormatUnitValue(text.units ? *text.units : pixels, "\n%.2f %s", volume, text.calibrated, 1);
}

void CModAnn::Draw(COverlayPainter& paint, const CTileCamera& tile, const SMeasureText& text, uint32_t colour,
                   uint32_t shadow) const {
  const float rho = CutRadius(tile);
  if (!(rho > 0)) return;
  // centre plus and minus this are opposite corners of the square around the cut circle.
  const jVec3 diagonal = rho * (tile.u + tile.v);
  const jVec3 a = PixelOf(tile, tile.WorldToView(centre + diagonal));
  const jVec3 b = PixelOf(tile, tile.WorldToView(centre - diagonal));
  // floor(x + 1.5) is the nearest pixel plus one, so 10.7 gives 12. The shadow is painted first so
  // that the figure covers it where they overlap.
  const jVec3 sa = Rounded(a, 1.5f), sb = Rounded(b, 1.5f);
  paint.Ellipse(sa.x, sa.y, sb.x, sb.y, shadow);
  paint.Ellipse(a.x, a.y, b.x, b.y, colour);
  paint.Text(a.x, a.y, LabelText(text), colour, shadow);
}

void CModAnn::Write(std::string& out) const {
  for (float f : {centre.x, centre.y, centre.z, radius}) PutNumber(out, f);
  // Cleaning must come before the swap: CleanLabel turns a tab into '?', which would lose the line
  // feeds.
  std::string written = CleanLabel(label);
  std::replace(written.begin(), written.end(), '\n', '\t');
  out += " " + written;
}

void CModAnn::Read(const std::string& fields) {
  size_t at = 0;
  // Starting from the present values leaves a field that fails, and those after it, as they were.
  float values[4] = {centre.x, centre.y, centre.z, radius};
  int read = 0;
  while (read < 4 && TakeNumber(fields, at, values[read])) ++read;
  centre = {values[0], values[1], values[2]};
  radius = std::max(0.0f, values[3]);
  if (read < 4) return;
  // The label is the rest of the line after its one blank.
  if (at < fields.size() && fields[at] == ' ') ++at;
  std::string rest = fields.substr(std::min(at, fields.size()));
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
  // Tabs become line feeds again before the cleaning, for the same reason as in Write.
  std::replace(rest.begin(), rest.end(), '\t', '\n');
  label = CleanLabel(rest);
}

// ---- the distance

float CDistanceAnn::ShownLength(const CTileCamera& tile) const {
  return PlaneLength(tile.WorldToView(first), tile.WorldToView(second));
}

bool CDistanceAnn::HitTest(const CTileCamera& tile, jVec3 world) const {
  const jVec3 e1 = tile.WorldToView(first), e2 = tile.WorldToView(second), q = tile.WorldToView(world);
  // The points accepted form an ellipse with the two ends as foci. For a length of 100 the two
  // distances must add up to less than 105, which allows about 16 beside the middle. With both
  // ends on one spot nothing is hit.
  return PlaneLength(e1, e2) * 1.05f > PlaneLength(q, e1) + PlaneLength(q, e2);
}

std::string CDistanceAnn::LabelText(const CTileCamera& tile, const SMeasureText& text) const {
  const SMeasurementUnits pixels;
  return FormatUnitValue(text.units ? *text.units : pixels, "%.1f %s", ShownLength(tile), text.calibrated, 0);
}

void CDistanceAnn::Draw(COverlayPainter& paint, const CTileCamera& tile, const SMeasureText& text, uint32_t colour,
                        uint32_t shadow) const {
  const jVec3 a = PixelOf(tile, tile.WorldToView(first)), b = PixelOf(tile, tile.WorldToView(second));
  // Unlike the sphere's, these ends start on the nearest pixel and then move by one along a single
  // axis.
  jVec3 sa = Rounded(a, 0.5f), sb = Rounded(b, 0.5f);
  // The shadow beside the line: to the right of a steep one, below a flat one.
  const bool steep = std::fabs(b.x - a.x) < std::fabs(b.y - a.y);
  (steep ? sa.x : sa.y) += 1;
  (steep ? sb.x : sb.y) += 1;
  paint.Line(sa.x, sa.y, sb.x, sb.y, shadow);
  paint.Line(a.x, a.y, b.x, b.y, colour);
  const std::string label = LabelText(tile, text);
  int w = 0, h = 0;
  paint.Measure(label, w, h);
  // Centred over the line, with the label's lower edge 5 pixels above the higher end.
  paint.Text(0.5f * (a.x + b.x) - 0.5f * static_cast<float>(w), std::min(a.y, b.y) - static_cast<float>(h) - 5, label,
             colour, shadow);
}

void CDistanceAnn::Write(std::string& out) const {
  for (float f : {first.x, first.y, first.z, second.x, second.y, second.z}) PutNumber(out, f);
}

void CDistanceAnn::Read(const std::string& fields) {
  size_t at = 0;
  float values[6] = {first.x, first.y, first.z, second.x, second.y, second.z};
  for (int read = 0; read < 6 && TakeNumber(fields, at, values[read]);) ++read;
  first = {values[0], values[1], values[2]};
  second = {values[3], values[4], values[5]};
}

// ---- the text form

std::string WriteAnnotationText(const CAnnotation* annotation) {
  if (!annotation) return {};
  std::string out = std::to_string(annotation->Type());
  annotation->Write(out);
  return out;
}

std::unique_ptr<CAnnotation> ParseAnnotationText(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  // At most four digits are taken, which keeps atoi in range; a fifth is then neither a blank nor
  // the end, and the line is refused.
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 4) ++end;
  if (end == at || (end < text.size() && text[end] != ' ')) return nullptr;
  const int type = std::atoi(text.substr(at, end - at).c_str());
  std::unique_ptr<CAnnotation> made;
  if (type == 2)
    made = std::make_unique<CModAnn>();
  else if (type == 3)
    made = std::make_unique<CDistanceAnn>();
  else
    return nullptr;
  // The rest begins with a blank or is empty, so a bare "2" gives a sphere with its default
  // fields.
  made->Read(text.substr(end));
  return made;
}

}  // namespace qvdepth
