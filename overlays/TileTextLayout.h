#pragma once
// The corner texts of one tile: the twelve templates of its image's modality
// row, each with the lines laid out the last time. A slot is laid out again
// only when its template, limits, corner, identity flag or the font size
// changed, or a live value it shows (window, zoom …) was told changed.
#include <array>
#include <memory>
#include <vector>

#include "imaging/RenderState.h"
#include "overlays/LineLayout.h"
#include "overlays/TagTextCreator.h"

struct STileTextSlot {
    bool valid = false;
    CTagTextCreator* creator = nullptr;
    SDrawingBlock block;
    double widthLimit = -1, heightLimit = -1;
    int fontSize = 0;
    int layouts = 0;  // times laid out

    // Lays the template out unless the lines are current for these inputs;
    // true when it laid out.
    bool UpdateLayout(ITextGraphics& graphics, const STagTextContext& context, const SOverlayMetrics& metrics,
                      const ILineLayout& layout, int32_t showIdentity, double gapFactor, double widthLimit,
                      double heightLimit);
};

// The text rectangle of a draw: top-left (r[0], r[1]), top-right (r[2], r[3]),
// bottom-left (r[4], r[5]), bottom-right (r[2], r[5]); r[0] is the margin.
using STextRectangle = std::array<int, 6>;

class CTileTextLayout final : public ITileTextLayout {
public:
    // Null when the set lacks a template of the row.
    static std::unique_ptr<CTileTextLayout> Create(CTagTextCreatorSet& set, int row);
    bool BindTemplates(CTagTextCreatorSet& set, int row);
    int Row() const { return m_row; }

    // Lays out where needed and draws the four corner templates at the
    // screen corners the orientation (0-7) puts them.
    void Draw(const STagTextContext& context, ITextGraphics& graphics, const STextRectangle& rect, int orientation,
              const SOverlayMetrics& metrics, int mode, int32_t showIdentity);
    // Marks the slots whose template shows that live value (0-14) as changed;
    // true when a drawn slot (a corner or a thumbnail edge) was among them.
    bool InvalidateLine(int32_t index) override;
    void InvalidateAll();
    // The texts are of this image from now on: a new one lays all slots out again.
    void Follow(const void* image) {
        if (image != m_image) InvalidateAll();
        m_image = image;
    }
    // A live value as it stands at a draw: the slots showing it are laid out
    // again when it differs from the last one told.
    void Track(int32_t index, int64_t value) {
        if (index < 0 || index >= 15) return;
        if (m_tracked[static_cast<size_t>(index)] != value) InvalidateLine(index);
        m_tracked[static_cast<size_t>(index)] = value;
    }
    void ReleaseLines();
    std::string GetPlainText(int slot, const STagTextContext& context);

    const STileTextSlot& Slot(int slot) const { return m_slots[static_cast<size_t>(slot)]; }
    // The top and bottom (view pixels) of the block the last draw put at a
    // screen corner (0 top-left … 3 bottom-right); false when none shows there.
    bool GetScreenCornerBlock(int screenCorner, double& top, double& bottom) const;
    // The rectangles (x, y, w, h, view pixels) where the last draw put the
    // corner lines that show that live value (0-14): one per line, or the
    // whole block when its lines were laid out from another template build.
    std::vector<std::array<double, 4>> GetDrawnLineRects(int32_t index) const;
    // Layouts done since the layout was made (a measure of the cache).
    int LayoutCount() const { return m_layouts; }

private:
    std::array<STileTextSlot, kTemplateSlots> m_slots;
    int m_row = 0;
    int m_layouts = 0;
    const void* m_image = nullptr;
    int m_drawnOrientation = 0;
    std::array<int64_t, 15> m_tracked{};
};

// The screen corner (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right)
// at which each corner template (same numbering) is drawn for an orientation.
int ScreenCornerOf(int orientation, int cornerTemplate);
