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
#include "plugins/volume/TileCamera.h"

namespace qvdepth {

class CPluginView;

// A tile: its camera, its window and level, and its two buffers on the
// device: the running result (four floats a pixel) and the back faces'
// view depth.
class CTile : public CTileCamera {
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
  // The running result read back (four floats a pixel), for checks.
  bool ReadResult(std::vector<float>& out) const;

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

  // The packed background (blue in the low byte) and as floats.
  uint32_t Background() const { return backgroundPacked_; }

  // What the tiles draw with.
  struct SPipeline {
    uint32_t backFace = 0, flat = 0, copy = 0, maximum = 0, average = 0, presentColour = 0, presentVr = 0;
    uint32_t vsconsts = 0, vsbrickconst = 0, psflatconsts = 0, psmipwl = 0, psmultidvr = 0;
    uint32_t linear = 0, point = 0;
    uint32_t lines = 0, cubeVertices = 0, quadVertices = 0, cubeIndices = 0, fanIndices = 0;
    uint32_t cubeArray = 0, quadArray = 0;
    uint32_t colourTable = 0;
    float background[4] = {0, 0, 0, 0.99f};
  };
  const SPipeline& Pipeline() const { return p_; }

 private:
  void ReleasePipeline();
  SPipeline p_;
  bool ready_ = false;
  uint32_t backgroundPacked_ = 0;
  std::array<std::unique_ptr<CTile>, 9> tiles_{};
  int rows_ = 0, columns_ = 0, activeTile_ = -1;
};

}  // namespace qvdepth
