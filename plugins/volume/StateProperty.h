#pragma once
// A text as its lines, and the window's state lines: the volume slots by
// image IDs ("images") or by series position ("group"), and the view.

#include <string>
#include <vector>

namespace qvdepth {

class CStateProperty {
 public:
  explicit CStateProperty(const char* text = nullptr);
  // The entries, each followed by a line feed.
  std::string GetText() const;
  std::vector<std::string> entries;
};

inline constexpr int kVolumeSlots = 16;
// State texts come from stored layouts and profiles: longer ones are cut.
inline constexpr size_t kMaxStateText = 64 * 1024;

// One volume slot of a state text.
struct SStateVolume {
  int slot = -1;
  bool byImages = false;
  std::vector<std::string> imageIds;  // "images <slot> <id> ..."
  int study = -1, group = -1;         // "group <slot> <study> <group>"
};

// "tile <kind> <slab> <half thickness> <precast>": the single tile's kind
// (0 MIP, 1 DVR, 2 AVG), slab (0 planar, 1 thick, 2 full) and slab depths
// in millimetres (finite, within +-100000).
struct STileState {
  int kind = 0, slab = 2;
  float halfThickness = 0, precast = 0;
  bool operator==(const STileState&) const = default;
};

// "camera <centre x y z> <in-plane x: 3> <in-plane y: 3> <extent> <window
// scale> <window offset>": where the tile looks from (world millimetres),
// its turn, its half width in millimetres and its window as value x scale
// + offset; numbers finite and within +-100000, the extent above 0, the
// axes neither short nor parallel (the window makes them orthonormal).
struct SCameraState {
  float centre[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  float extent = 100, windowScale = 1, windowOffset = 0;
  bool operator==(const SCameraState&) const = default;
};

struct SWindowState {
  int preset = 0;  // "view <command>": the view preset last applied, 0 none
  bool hasTile = false;
  STileState tile;
  bool hasCamera = false;
  SCameraState camera;
  std::vector<SStateVolume> volumes;
  std::vector<std::string> annotations;  // "annotation <n> <text>", in order
};

std::string WriteWindowState(const SWindowState& state);
// Lines it does not know, slots outside 0-15 and malformed numbers are
// skipped; false when no line was taken.
bool ReadWindowState(const char* text, SWindowState& state);

}  // namespace qvdepth
