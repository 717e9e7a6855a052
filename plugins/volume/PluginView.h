#pragma once
// The view that fills a qvdepth window: its pipeline on the library's
// device (the programs, their uniform blocks, samplers, geometry and the
// grey colour table), its tiles, and the frame that renders every volume
// slot into the tiles and presents them into the view's framebuffer, whose
// pixels the window then shows.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/libvexel/GlView.h"
#include "plugins/volume/Annotations.h"
#include "plugins/volume/Materials.h"
#include "plugins/volume/Overlays.h"
#include "plugins/volume/TileCamera.h"

namespace qvdepth {

class CPluginView;

// A tile: its camera, its window and level, and its two buffers on the
// device: the running result (four floats a pixel) and the back faces'
// view depth.
class CTile final : public CTileCamera {
 public:
  CTile() = default;
  ~CTile();
  CTile(const CTile&) = delete;
  CTile& operator=(const CTile&) = delete;

  // Window and level as the present reads them: value x scale + offset.
  float windowScale = 1, windowOffset = 0;
  // Sample distance along a ray in millimetres.
  float step = 0.5f;
  int redraw = 2;

  // Takes the window of the volume's values (the histogram's used range).
  void WindowFromVolume(const vexel::jVolume3DAcc& volume);
  // The buffers cleared to (0, 0, 0, 1) before the first brick.
  void Clear(CPluginView& view);
  // Gathers the volume into the buffers, brick by brick.
  void Render(CPluginView& view, vexel::jVolume3DAcc& volume);
  // Draws the result into the view's framebuffer at the tile's rectangle.
  void Present(CPluginView& view);

 private:
  bool MakeBuffers();
  void ReleaseBuffers();
  int bufferWidth_ = 0, bufferHeight_ = 0;
  uint32_t result_ = 0, backface_ = 0, resultTarget_ = 0, backfaceTarget_ = 0;
};

class CPluginView : public vexel::jGlView {
 public:
  CPluginView() = default;
  ~CPluginView() override;

  // Builds the pipeline on the device; 0, or the stage it stopped at
  // (3: programs, states and blocks; 4: geometry), with the reason in
  // `error`.
  int InitD3D(vexel::jGlDevice* device, int width, int height, uint32_t background, std::string& error);
  bool Ready() const { return ready_; }

  // The view's size changed: the framebuffer and the tiles follow.
  void Resize(int width, int height);
  // One frame: every volume (null ends the list) into every tile, then
  // the tiles presented and the framebuffer read back.
  bool Draw(vexel::jVolume3DAcc* const* volumes, int count);

  // The one tile of the single layout; null before a volume came.
  CTile* Tile(int index) const { return index >= 0 && index < 9 ? tiles_[static_cast<size_t>(index)].get() : nullptr; }
  int ActiveTile() const { return activeTile_; }
  // Replaces the tiles by one tile of the kind, slab and orientation,
  // centred on the volume and fitted to the view.
  void SetSingleTile(ETileKind kind, ESlabMode slab, EOrientation orientation, const vexel::jVolume3DAcc& volume);
  void PlaceTiles();

  // The settings of the active tile. A new kind replaces the tile with one
  // of the same camera (a DVR tile is never planar and keeps at least the
  // default half thickness); thick chosen again on a thick tile takes the
  // default half thickness again; an orientation turns the tile and, when
  // forced, centres it on the volume and fits its extent.
  void SetTileKind(ETileKind kind);
  void SetSlabMode(ESlabMode mode);
  void SetOrientation(EOrientation orientation, bool force, const vexel::jVolume3DAcc& volume);
  // A thick slab of this total thickness about the plane.
  void SetThickness(float total);
  // The plane moved by n slices (the smallest spacing each);
  // refused outside the volume's box.
  bool MoveSlices(int n, const vexel::jVolume3DAcc& volume);
  // The half thickness DVR tiles keep at least and T gives ("DefThick").
  float defaultHalfThickness = 20;
  // Volume rendering skips empty blocks through the empty-space tables
  // ("DVRAcc"); off, every step is sampled.
  bool acceleratedDvr = true;

  // The mouse on the tiles. The tile a view point lies in (edges included,
  // the highest-numbered first), or -1; a press makes it the active tile.
  int TileAt(int x, int y) const;
  void SelectTileAt(int x, int y);
  // The plane dragged by (dx, dy) view pixels: the picture follows the
  // mouse; refused when the centre would leave the volume's box.
  bool PanInPlane(float dx, float dy, const vexel::jVolume3DAcc& volume);
  // The extent grown by dy millimetres, at least 5 and at most the length
  // of the box's diagonal.
  void Zoom(float dy, const vexel::jVolume3DAcc& volume);
  // The tile turned dx degrees about the world's z axis, then dy degrees
  // about its turned in-plane x axis; its depth range follows the turn.
  void Rotate(float dx, float dy, const vexel::jVolume3DAcc& volume);
  // -1 without an active tile; 1 when the point lies in the side band of a
  // planar or thick tile (min(width / 4, 120) pixels at either side), where
  // a drag moves the plane; else 0.
  int IsInSliceBand(int x, int y) const;
  // A drag of d millimetres with the middle button and Ctrl or Shift: a
  // full slab becomes the thick slab of the whole depth range when d < 0;
  // else the half thickness grows by d (a planar tile first becomes thick
  // with d), a DVR tile keeping at least the default half thickness; below
  // 0 the tile is planar, and a slab that covers the depth range is full.
  void DragSlab(float d);
  // A full tile's slab middle moved by d millimetres along the view.
  void MovePrecast(float d);
  // Window and level of the active tile changed by a drag: x widens the
  // window, y raises the level, both by 1/512 of the value range a pixel.
  void WindowLevelDrag(float dx, float dy);

  // The overlays drawn over the presented tiles (status line, slab and
  // precast labels, the active tile's frame and slab marks, the
  // orientation cube), in the font given; a view never given one draws
  // none.
  void EnableOverlays(const std::string& family, int size);
  // The window's status text and its slots' completions (0 to 1; below
  // -50: none), the modality value under the mouse (-99999: none).
  std::string statusText;
  std::vector<float> completions;
  float probeValue = -99999;
  SOverlayColours colours;

  // The measurements over every tile: the window's annotations (the
  // selected one in colour 9, the others in colour 8) and the one being
  // drawn (colour 9); their labels in the units made for the viewer's unit,
  // in pixels while the first volume has no geometry.
  std::vector<std::unique_ptr<CAnnotation>> annotations;
  std::unique_ptr<CAnnotation> inProgress;
  int selectedAnnotation = -1;
  SMeasurementUnits units;
  bool calibrated = true;
  // The measuring line of a drag with Shift and the right button, from the
  // press to the last view point over the active tile, and the length it
  // measures between their world points (0 without a drag).
  bool measuring = false;
  float measureFrom[2] = {0, 0}, measureTo[2] = {0, 0};
  float MeasuredLength() const { return measuredLength_; }
  // The active tile's world point of a view pixel (its plane's depth).
  bool WorldAt(float x, float y, vexel::jVec3& world) const;

  // The packed background (blue in the low byte) and as floats.
  uint32_t Background() const { return backgroundPacked_; }

  // What the tiles draw with.
  struct SPipeline {
    uint32_t backFace = 0, flat = 0, copy = 0, maximum = 0, average = 0, volumeRendering = 0, presentColour = 0,
             presentVr = 0;
    uint32_t vsconsts = 0, vsbrickconst = 0, psflatconsts = 0, psmipwl = 0, psmultidvr = 0;
    uint32_t linear = 0, point = 0;
    uint32_t lines = 0, cubeVertices = 0, quadVertices = 0, cubeIndices = 0, fanIndices = 0;
    uint32_t cubeArray = 0, quadArray = 0;
    uint32_t colourTables[kColourTables] = {};
    uint32_t dvrLut = 0, estLut = 0;
    float background[4] = {0, 0, 0, 0.99f};
  };
  const SPipeline& Pipeline() const { return p_; }

  // The transfer function. The profile's texts: "TFUSER" (the materials;
  // unreadable or of 2 characters or fewer: the factory presets),
  // "ACTIVETFCS" (the enabled names) and "DEFCOLOR" (the colour table,
  // outside 0 to 8 the first).
  void LoadProfile(const std::string& materials, const std::string& activeNames, int defaultColour);
  // The automatic "^grayscale" and "^color" materials of the volume's
  // densest window, the active names applied again, the tables filled.
  void RebuildAutoMaterials(const vexel::jVolume3DAcc& volume);
  // The tables from the enabled materials; every DVR tile renders again.
  void RefreshTransferFunction(const vexel::jVolume3DAcc& volume);
  MaterialList& Materials() { return materials_; }
  const std::string& ActiveNames() const { return activeNames_; }
  int DefaultColour() const { return defaultColour_; }
  void SetDefaultColour(int index) { defaultColour_ = ColourIndex(index); }
  // The tables' content as last filled (entries 0 to N - 1).
  const STransferTables& Tables() const { return tables_; }

 private:
  void ReleasePipeline();
  void DrawOverlays();
  std::unique_ptr<vexel::jGlText> text_;
  SPipeline p_;
  bool ready_ = false;
  uint32_t backgroundPacked_ = 0;
  std::array<std::unique_ptr<CTile>, 9> tiles_{};
  MaterialList materials_;
  std::string activeNames_;
  int defaultColour_ = 0;
  STransferTables tables_;
  int rows_ = 0, columns_ = 0, activeTile_ = -1;
  float measuredLength_ = 0;
};

}  // namespace qvdepth
