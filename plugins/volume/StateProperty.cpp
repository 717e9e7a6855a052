/*
 * Turns a window's state into lines of text and back. WriteWindowState gathers the lines in a
 * CStateProperty, and its text is their join; ReadWindowState splits a text with the same class,
 * takes the first word of each line as the key and parses the rest through ReadInt and ReadFloat.
 * A line that fails its checks is dropped on its own, so the lines around it still count.
 */
#include "plugins/volume/StateProperty.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qvdepth {

CStateProperty::CStateProperty(const char* text) {
  if (!text) return;
  std::string rest(text);
  if (rest.size() > kMaxStateText) rest.resize(kMaxStateText);
  size_t start = 0;
  // What follows the last line feed is an entry too: "a\nb\n" gives "a", "b" and an empty one,
  // which ReadWindowState passes over because it has no key.
  for (size_t feed = rest.find('\n'); feed != std::string::npos; feed = rest.find('\n', start)) {
    entries.push_back(rest.substr(start, feed - start));
    start = feed + 1;
  }
  entries.push_back(rest.substr(start));
}

std::string CStateProperty::GetText() const {
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

namespace {
// The whole token must be a number: for "12x" strtol stops at the x and *end is not zero. The
// explicit bounds matter where long is wider than int and errno stays 0. On failure value keeps
// what it had.
bool ReadInt(std::istringstream& in, int& value) {
  std::string token;
  if (!(in >> token)) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(token.c_str(), &end, 10);
  if (errno || !end || *end || v < -2147483647L || v > 2147483647L) return false;
  value = static_cast<int>(v);
  return true;
}
bool ReadFloat(std::istringstream& in, float& value) {
  std::string token;
  if (!(in >> token)) return false;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  // strtod also accepts "nan" and "inf", hence isfinite; the range is tested before the value is
  // narrowed to float.
  if (!end || *end || !std::isfinite(v) || std::fabs(v) > 100000.0) return false;
  value = static_cast<float>(v);
  return true;
}

std::string Number(float v) {
  char text[32];
  // Nine significant digits bring back the same float, so a state that is written and read again
  // compares equal.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}
}  // namespace

std::string WriteWindowState(const SWindowState& state) {
  CStateProperty lines;
  if (state.preset) lines.entries.push_back("view " + std::to_string(state.preset));
  if (state.hasTile)
    lines.entries.push_back("tile " + std::to_string(state.tile.kind) + " " + std::to_string(state.tile.slab) + " " +
                            Number(state.tile.halfThickness) + " " + Number(state.tile.precast));
  if (state.hasCamera) {
    const SCameraState& c = state.camera;
    std::string line = "camera";
    for (const float* a : {c.centre, c.u, c.v})
      for (int i = 0; i < 3; ++i) line += " " + Number(a[i]);
    for (float f : {c.extent, c.windowScale, c.windowOffset}) line += " " + Number(f);
    lines.entries.push_back(line);
  }
  for (const SStateVolume& v : state.volumes) {
    if (v.byImages) {
      std::string line = "images " + std::to_string(v.slot);
      for (const std::string& id : v.imageIds) line += " " + id;
      lines.entries.push_back(line);
    } else {
      lines.entries.push_back("group " + std::to_string(v.slot) + " " + std::to_string(v.study) + " " +
                              std::to_string(v.group));
    }
  }
  for (size_t i = 0; i < state.annotations.size(); ++i)
    lines.entries.push_back("annotation " + std::to_string(i) + " " + state.annotations[i]);
  return lines.GetText();
}

bool ReadWindowState(const char* text, SWindowState& state) {
  // The reset comes first, so a text with no usable line leaves defaults and not the caller's old
  // values.
  state = {};
  bool taken = false;
  for (const std::string& line : CStateProperty(text).entries) {
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    if (key == "view") {
      int preset = 0;
      if (ReadInt(in, preset)) state.preset = preset, taken = true;
    } else if (key == "tile") {
      // Fields go into a local first, so a line that breaks off halfway changes nothing in state.
      STileState t;
      if (ReadInt(in, t.kind) && ReadInt(in, t.slab) && ReadFloat(in, t.halfThickness) && ReadFloat(in, t.precast) &&
          t.kind >= 0 && t.kind <= 2 && t.slab >= 0 && t.slab <= 2 && t.halfThickness >= 0) {
        state.tile = t;
        state.hasTile = true;
        taken = true;
      }
    } else if (key == "camera") {
      SCameraState c;
      bool read = true;
      for (float* a : {c.centre, c.u, c.v})
        for (int i = 0; i < 3; ++i) read = read && ReadFloat(in, a[i]);
      for (float* f : {&c.extent, &c.windowScale, &c.windowOffset}) read = read && ReadFloat(in, *f);
      if (!read || !(c.extent > 0) || c.windowScale == 0) continue;
      const double uu = double(c.u[0]) * c.u[0] + double(c.u[1]) * c.u[1] + double(c.u[2]) * c.u[2];
      const double vv = double(c.v[0]) * c.v[0] + double(c.v[1]) * c.v[1] + double(c.v[2]) * c.v[2];
      const double uv = double(c.u[0]) * c.v[0] + double(c.u[1]) * c.v[1] + double(c.u[2]) * c.v[2];
      // Axis lengths from 0.5 to 2 pass, at angles between 60 and 120 degrees. With u = (1, 0, 0)
      // and v = (0.6, 0.8, 0) uv is 0.6, above 0.5, and the line is dropped.
      if (uu < 0.25 || vv < 0.25 || uu > 4 || vv > 4 || std::fabs(uv) > 0.5 * std::sqrt(uu * vv)) continue;
      state.camera = c;
      state.hasCamera = true;
      taken = true;
    } else if (key == "images" || key == "group") {
      SStateVolume v;
      if (!ReadInt(in, v.slot) || v.slot < 0 || v.slot >= kVolumeSlots) continue;
      if (key == "images") {
        v.byImages = true;
        std::string id;
        while (in >> id) v.imageIds.push_back(id);
        if (v.imageIds.empty()) continue;
      } else if (!ReadInt(in, v.study) || !ReadInt(in, v.group)) {
        continue;
      }
      // Two lines for the same slot are both kept, in text order.
      state.volumes.push_back(std::move(v));
      taken = true;
    } else if (key == "annotation") {
      // The number has to parse but is not stored. Order alone counts: a lone "annotation 7 abc"
      // is written back as "annotation 0 abc".
      int n = 0;
      if (!ReadInt(in, n)) continue;
      std::string rest;
      std::getline(in >> std::ws, rest);
      state.annotations.push_back(rest);
      taken = true;
    }
  }
  return taken;
}

}  // namespace qvdepth
