/*
 * Keeps the text blocks of one tile laid out and places them at the screen corners. Draw maps each
 * corner template to a screen corner, takes the size limits from the neighbouring corners, has the
 * slot lay out again if its inputs changed, and then places the lines at that corner's anchor.
 * GetScreenCornerBlock and GetDrawnLineRects read the anchors stored there, so they answer for the
 * last draw. BindTemplates fills the slots beforehand, and a slot without a template is passed
 * over.
 */
#include "overlays/TileTextLayout.h"

#include <cmath>
#include <cstdlib>

namespace {

// Rows: orientation; columns: the screen corner of the Top-Left, Top-Right,
// Bottom-Left and Bottom-Right templates.
constexpr int kCornerMap[8][4] = {
    {0, 1, 2, 3}, {1, 3, 0, 2}, {3, 2, 1, 0}, {2, 0, 3, 1},
    {1, 0, 3, 2}, {3, 1, 2, 0}, {2, 3, 0, 1}, {0, 2, 1, 3},
};

}  // namespace

// An orientation outside 0-7 counts as 0, and the mask keeps the column inside the table. For
// orientation 1, template 0 (top-left) gives 1, so it stands top-right. Each row holds every
// corner once, which lets Draw invert the mapping.
int ScreenCornerOf(int orientation, int cornerTemplate) {
    if (orientation < 0 || orientation > 7) orientation = 0;
    return kCornerMap[orientation][cornerTemplate & 3];
}

// The context is not among the inputs compared, so a changed value in it does not by itself cause
// a new layout; the valid flag has to be cleared for that.
bool STileTextSlot::UpdateLayout(ITextGraphics& graphics, const STagTextContext& context,
                                 const SOverlayMetrics& metrics, const ILineLayout& layout, int32_t showIdentity,
                                 double gapFactor, double width, double height) {
    // Rounding lets sizes such as 12.2 and 12.4 share one layout, while 12.6 becomes 13 and lays
    // out again.
    const int size = static_cast<int>(std::lround(metrics.fontSize));
    if (creator == nullptr) return false;
    const SLineDrawers& lines = creator->ActiveLines();
    if (valid && size == fontSize && block.generation == lines.generation && block.layout == &layout &&
        block.showIdentity == showIdentity && block.gap == gapFactor && block.widthLimit == width &&
        block.heightLimit == height)
        return false;
    LayoutLines(lines, block, graphics, metrics, layout, context, showIdentity, gapFactor, width, height);
    fontSize = size;
    valid = true;
    ++layouts;
    return true;
}

std::unique_ptr<CTileTextLayout> CTileTextLayout::Create(CTagTextCreatorSet& set, int row) {
    auto layout = std::make_unique<CTileTextLayout>();
    if (!layout->BindTemplates(set, row)) return nullptr;
    return layout;
}

// Stops at the first missing template and returns false with the row and the earlier slots already
// changed, so a false result leaves the object half bound. Create drops the object in that case.
bool CTileTextLayout::BindTemplates(CTagTextCreatorSet& set, int row) {
    m_row = row;
    for (int s = 0; s < kTemplateSlots; ++s) {
        STileTextSlot& slot = m_slots[static_cast<size_t>(s)];
        slot.creator = set.GetTemplate(row, s);
        slot.valid = false;
        if (slot.creator == nullptr) return false;
    }
    return true;
}

void CTileTextLayout::Draw(const STagTextContext& context, ITextGraphics& graphics, const STextRectangle& r,
                           int orientation, const SOverlayMetrics& metrics, int mode, int32_t showIdentity) {
    // Orientation 4 swaps left and right, so the side that has three blocks to fit swaps too: mode
    // 1 becomes 7, and any other non-zero mode becomes 1.
    if (orientation == 4 && mode != 0) mode = mode == 1 ? 7 : 1;
    m_drawnOrientation = orientation;
    const double anchors[4][2] = {{double(r[0]), double(r[1])},
                                  {double(r[2]), double(r[3])},
                                  {double(r[4]), double(r[5])},
                                  {double(r[2]), double(r[5])}};
    const double g = r[0];
    // Which corner template stands at each screen corner.
    int at[4];
    // Inverts the mapping. Orientation 1 sends templates 0, 1, 2, 3 to corners 1, 3, 0, 2, so at[]
    // becomes {2, 0, 3, 1}.
    for (int t = 0; t < 4; ++t) at[ScreenCornerOf(orientation, t)] = t;
    auto hasTags = [&](int screenCorner) {
        const CTagTextCreator* c = m_slots[static_cast<size_t>(at[screenCorner])].creator;
        return c != nullptr && c->HasTags();
    };
    // The limits come from the on-screen neighbours, whatever the turn: a
    // corner shares its width with the corner beside it and its height with
    // the one above or below it.
    const int topWidth = static_cast<int>((std::fabs(anchors[1][0] - anchors[0][0]) - g) / 2);
    const int bottomWidth = static_cast<int>((std::fabs(anchors[3][0] - anchors[2][0]) - g) / 2);
    int height = static_cast<int>((std::fabs(anchors[2][1] - anchors[0][1]) - g) / 2);
    // Three shares with two gaps instead of two shares with one. With 600 pixels between the
    // anchors and a margin of 10, the height falls from 295 to 193.
    if (mode == 1) height = static_cast<int>((std::fabs(anchors[2][1] - anchors[0][1]) - 2 * g) / 3);
    if (mode == 7) height = static_cast<int>((std::fabs(anchors[3][1] - anchors[1][1]) - 2 * g) / 3);
    for (int t = 0; t < 4; ++t) {
        const int screen = ScreenCornerOf(orientation, t);
        STileTextSlot& slot = m_slots[static_cast<size_t>(t)];
        if (slot.creator == nullptr) continue;
        const int width = screen < 2 ? topWidth : bottomWidth;
        // Flipping bit 0 of a corner number gives its left-right neighbour, and flipping bit 1 the
        // one above or below. A neighbour without tags needs no room, so the limit is then -1, as
        // it is when the computed share is not positive.
        slot.widthLimit = hasTags(screen ^ 1) && width > 0 ? width : -1;
        slot.heightLimit = hasTags(screen ^ 2) && height > 0 ? height : -1;
        const ILineLayout& layout = CornerLayout(screen);
        if (slot.UpdateLayout(graphics, context, metrics, layout, showIdentity, 0.05, slot.widthLimit,
                              slot.heightLimit))
            ++m_layouts;
        // The anchor is not part of the cache check, so it is stored on each draw, even when the
        // lines were reused. The block's bounds are relative to it.
        slot.block.anchorX = anchors[screen][0];
        slot.block.anchorY = anchors[screen][1];
        PlaceLineStrings(slot.creator->ActiveLines(), graphics, slot.block, slot.block.anchorX, slot.block.anchorY);
    }
}

// Searches with the orientation of the last draw, so the result matches what is on screen. On
// false, top and bottom are left untouched.
bool CTileTextLayout::GetScreenCornerBlock(int screenCorner, double& top, double& bottom) const {
    for (int t = 0; t < 4; ++t) {
        if (ScreenCornerOf(m_drawnOrientation, t) != screenCorner) continue;
        const STileTextSlot& slot = m_slots[static_cast<size_t>(t)];
        const SDrawingBlock& block = slot.block;
        if (slot.creator == nullptr || block.bounds[2] < 0 || block.lines.empty()) return false;
        top = block.anchorY + block.bounds[1];
        bottom = top + block.bounds[3];
        return true;
    }
    return false;
}

namespace {

bool LineShows(const CLineDrawer& line, int32_t index) {
    for (const STextItem& item : line.items)
        for (const CTagString* tag : item.tags)
            if (tag != nullptr && tag->DependencyIndex() == index) return true;
    return false;
}

}  // namespace

std::vector<std::array<double, 4>> CTileTextLayout::GetDrawnLineRects(int32_t index) const {
    std::vector<std::array<double, 4>> rects;
    for (int t = 0; t < 4; ++t) {
        const STileTextSlot& slot = m_slots[static_cast<size_t>(t)];
        if (slot.creator == nullptr || !slot.creator->HasDependency(index)) continue;
        const SDrawingBlock& block = slot.block;
        if (block.lines.empty() || block.bounds[2] < 0) continue;
        const SLineDrawers& lines = slot.creator->ActiveLines();
        const size_t shown = block.lines.size(), count = lines.lines.size();
        // Line indexes can be matched to the template's lines only within one generation; after a
        // rebuild the whole block is reported instead.
        if (block.generation != lines.generation || shown > count || block.layout == nullptr) {
            rects.push_back({block.anchorX + block.bounds[0], block.anchorY + block.bounds[1], block.bounds[2],
                             block.bounds[3]});
            continue;
        }
        // A height limit drops the lines farthest from the corner: the
        // last ones of a top block, the first ones of a bottom block.
        const size_t first = block.layout->IsBottom() ? count - shown : 0;
        for (size_t i = 0; i < shown; ++i) {
            if (!LineShows(lines.lines[first + i], index)) continue;
            const double* r = block.lines[i].rect;
            if (r[2] < 0 || r[3] < 0) continue;
            rects.push_back({block.anchorX + r[0], block.anchorY + r[1], r[2], r[3]});
        }
    }
    return rects;
}

bool CTileTextLayout::InvalidateLine(int32_t index) {
    bool drawn = false;
    // Runs through all slots without stopping at the first match, since several templates may show
    // the same value.
    for (int s = 0; s < kTemplateSlots; ++s) {
        STileTextSlot& slot = m_slots[static_cast<size_t>(s)];
        if (slot.creator == nullptr || !slot.creator->HasDependency(index)) continue;
        slot.valid = false;
        if (s <= 3 || s == 9 || s == 10) drawn = true;
    }
    return drawn;
}

void CTileTextLayout::InvalidateAll() {
    for (STileTextSlot& slot : m_slots) slot.valid = false;
}

void CTileTextLayout::ReleaseLines() {
    for (STileTextSlot& slot : m_slots) {
        // The valid flag has to fall together with the lines, or the next UpdateLayout could take
        // the emptied block for a current one.
        ClearDrawingStringLines(slot.block);
        slot.valid = false;
    }
}

std::string CTileTextLayout::GetPlainText(int slot, const STagTextContext& context) {
    if (slot < 0 || slot >= kTemplateSlots || m_slots[static_cast<size_t>(slot)].creator == nullptr) return {};
    return m_slots[static_cast<size_t>(slot)].creator->GetPlainText(context, true);
}
