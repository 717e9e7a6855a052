/*
 * Keeps the offset, content length and thumb of a row list consistent. A setter that changes
 * something first derives the rows, then clamps the offset to the new content, then places the
 * thumb, since each step uses the result of the one before.
 */
#include "widgets/ScrollModel.h"

#include <algorithm>

#include "widgets/ToolbarMetrics.h"

void SScrollModel::UpdateRows() {
    if (rowHeight > 0) {
        wholeRows = viewLength / rowHeight;
        viewRemainder = viewLength % rowHeight;
    } else {
        wholeRows = 0;
        viewRemainder = viewLength;
    }
    wholeRowView = wholeRows * rowHeight;
    // The remainder is added so that the largest offset falls on a row boundary. A view of 105
    // with ten rows of 20 has five whole rows and 5 left over: content is 205 and the largest
    // offset 100, exactly five rows.
    content = rowCount * rowHeight + viewRemainder;
}

void SScrollModel::UpdateThumb() {
    // The product is formed in 64 bits, as offset times track can exceed an int in long lists.
    thumbPosition = content > 0 ? static_cast<int>(static_cast<long long>(offset) * trackLength / content) : 0;
    if (content < trackLength || content <= 0) {
        thumbLength = viewLength;
    } else {
        // View 105, minimum 10, track 95 and content 205 give 105 - 95 * 100 / 205 = 59. At offset
        // 100 the thumb starts at 46 and so ends at 105, the view's end.
        thumbLength = minimumThumb + trackLength -
                      static_cast<int>(static_cast<long long>(trackLength) * (content - minimumThumb - trackLength) / content);
    }
}

int SScrollModel::MaxOffset() const { return std::max(0, content - viewLength); }

bool SScrollModel::SetViewLength(int view, int bar) {
    if (view == viewLength && bar == thickness) return false;
    viewLength = std::max(0, view);
    thickness = std::max(0, bar);
    minimumThumb = std::min(thickness, viewLength / 2);
    trackLength = viewLength - minimumThumb;
    UpdateRows();
    offset = std::clamp(offset, 0, MaxOffset());
    UpdateThumb();
    return true;
}

bool SScrollModel::SetRowHeight(int pixels) {
    if (pixels == rowHeight) return false;
    rowHeight = std::max(0, pixels);
    UpdateRows();
    offset = std::clamp(offset, 0, MaxOffset());
    UpdateThumb();
    return true;
}

bool SScrollModel::SetRowCount(int count) {
    if (count == rowCount) return false;
    rowCount = std::max(0, count);
    UpdateRows();
    SetOffset(offset, false);
    // Needed even after SetOffset, which returns early when the offset stays although the content
    // changed.
    UpdateThumb();
    return true;
}

bool SScrollModel::SetOffset(int pixels, bool snap) {
    if (snap && rowHeight > 0) {
        const int half = rowHeight / 2;
        // With rows of 20, 30 snaps to 40 and 29 to 20. Negative input is mirrored, then clamped
        // to 0.
        pixels = pixels >= 0 ? (pixels + half) / rowHeight * rowHeight : -((-pixels + half) / rowHeight * rowHeight);
    }
    pixels = std::clamp(pixels, 0, MaxOffset());
    if (pixels == offset) return false;
    offset = pixels;
    UpdateThumb();
    return true;
}

void SScrollModel::DrawThumb(gfx::CGraphics& g, POINT origin, gfx::Color background) const {
    if (!metrics) return;
    const int e = metrics->Scale(0.125f);
    float x = static_cast<float>(origin.x + e), y = static_cast<float>(origin.y + thumbPosition + e);
    float w = static_cast<float>(thickness - 2 * e), h = static_cast<float>(thumbLength - 2 * e);
    if (thumbState == kThumbNormal || thumbState == kThumbIdle) {
        // At rest only a thin strip on the outer side shows.
        const float cut = static_cast<float>(static_cast<int>(w * 2 / 3));
        x += cut;
        w -= cut;
    }
    const float quarter = static_cast<float>(metrics->Scale(0.25f));
    // A very short thumb becomes a thin bar centred in its place.
    if (h < quarter) {
        const float small = static_cast<float>(metrics->Scale(0.125f));
        y += (h - small) / 2;
        h = small;
    }
    const gfx::Color text = KitColor(*metrics, kToolbarTextColor);
    auto mix = [](int b, int t) { return static_cast<BYTE>((192 * b + 64 * t) / 256); };
    const gfx::Color fill(background.A(), mix(background.R(), text.R()), mix(background.G(), text.G()),
                          mix(background.B(), text.B()));
    const gfx::RectF r{x, y, w, h};
    g.FillRectangle(fill, r);
    if (thumbState == kThumbHot) g.FillRectangle(KitColor(*metrics, kToolbarHotColor, 0x70), r);
    else if (thumbState == kThumbPressed) g.FillRectangle(KitColor(*metrics, kToolbarHotColor, 0xC0), r);
}
