#pragma once
// The measurements a qvdepth window keeps over its tiles: a distance
// between two world points and a sphere around a world point, each drawn
// over the tile with a one-pixel shadow and a label, hit-tested for the
// pointer, and kept in the window's state text as one line:
//   distance: "3 x1 y1 z1 x2 y2 z2"
//   sphere:   "2 x y z radius label"
// Numbers are written with 9 significant digits; the sphere's label runs to
// the end of the line, its line feeds written as tabs. Lines of the older
// form (6 digits, the label one word) read the same way.
//
// The lines come from stored layouts: numbers must be finite and within
// +-1e6 millimetres (a field that is not ends the reading and it and the
// fields after it keep their first values), a radius is not negative, a
// label is at most kMaxLabel bytes; a window keeps at most kMaxAnnotations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/libvexel/VexelMath.h"
#include "plugins/volume/Overlays.h"
#include "plugins/volume/TileCamera.h"

namespace qvdepth {

inline constexpr size_t kMaxAnnotations = 64;
inline constexpr size_t kMaxLabel = 256;

// What a measurement's label is made with: the units lengths and volumes
// are shown in, for a volume whose geometry is known (calibrated) or not.
struct SMeasureText {
  const SMeasurementUnits* units = nullptr;  // none: pixels
  bool calibrated = true;
};

class CAnnotation {
 public:
  explicit CAnnotation(int type) : type_(type) {}
  virtual ~CAnnotation() = default;
  CAnnotation(const CAnnotation&) = delete;
  CAnnotation& operator=(const CAnnotation&) = delete;

  int Type() const { return type_; }
  // Whether a world point lies on the figure as the tile shows it.
  virtual bool HitTest(const CTileCamera& tile, vexel::jVec3 world) const = 0;
  // The figure and its label over the tile, in the colour and its shadow.
  virtual void Draw(COverlayPainter& paint, const CTileCamera& tile, const SMeasureText& text, uint32_t colour,
                    uint32_t shadow) const = 0;
  // The fields after the type number, each after a blank.
  virtual void Write(std::string& out) const = 0;
  // The fields from the text after the type number, in the same order.
  virtual void Read(const std::string& fields) = 0;

 private:
  int type_;
};

// A sphere: its centre (world) and radius (mm), and a label.
class CModAnn final : public CAnnotation {
 public:
  CModAnn() : CAnnotation(2) {}
  vexel::jVec3 centre;
  float radius = 0;
  std::string label;

  bool HitTest(const CTileCamera& tile, vexel::jVec3 world) const override;
  void Draw(COverlayPainter& paint, const CTileCamera& tile, const SMeasureText& text, uint32_t colour,
            uint32_t shadow) const override;
  void Write(std::string& out) const override;
  void Read(const std::string& fields) override;
  // The radius of the circle the tile's plane cuts from the sphere; 0 when
  // the plane misses it (the centre as far from it as the radius or more).
  float CutRadius(const CTileCamera& tile) const;
  // The label, then the sphere's volume on a line of its own.
  std::string LabelText(const SMeasureText& text) const;
};

// A distance between two world points.
class CDistanceAnn final : public CAnnotation {
 public:
  CDistanceAnn() : CAnnotation(3) {}
  vexel::jVec3 first, second;

  bool HitTest(const CTileCamera& tile, vexel::jVec3 world) const override;
  void Draw(COverlayPainter& paint, const CTileCamera& tile, const SMeasureText& text, uint32_t colour,
            uint32_t shadow) const override;
  void Write(std::string& out) const override;
  void Read(const std::string& fields) override;
  // The length as the tile shows it: depth left out, in millimetres.
  float ShownLength(const CTileCamera& tile) const;
  // "%.1f <unit>" of the shown length.
  std::string LabelText(const CTileCamera& tile, const SMeasureText& text) const;
};

// The line of an annotation; empty for none.
std::string WriteAnnotationText(const CAnnotation* annotation);
// A new annotation of a line: type 2 a sphere, 3 a distance, anything else
// (or a line without a type number) none.
std::unique_ptr<CAnnotation> ParseAnnotationText(const std::string& text);

}  // namespace qvdepth
