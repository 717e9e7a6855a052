/*
 * Turns toolbar metrics and thumbnail settings into pixel sizes, and places items along a flow
 * that wraps into lines. Both layouters share PlaceAlong, which works in flow and cross
 * coordinates; the horizontal one swaps the axes on the way in and out. Margins count only from
 * the next Reset, and Finish and NextSlotRect read the open line without closing it.
 */
#include "layout/ThumbnailMetrics.h"

#include <algorithm>

#include "widgets/ToolbarMetrics.h"

int ClampParallelImages(int value) { return std::clamp(value, 1, 8); }

void InitThumbnailMetrics(SThumbnailMetrics& m, const IToolbarMetrics* metrics, const SThumbnailSettings& settings) {
    m.metrics = metrics;
    m.vertical = settings.horizontalStrip ? 0 : 1;
    m.columns = ClampParallelImages(settings.parallelImages);
    m.showTopInfo = settings.showTopInfo ? 1 : 0;
    m.showBottomInfo = settings.showBottomInfo ? 1 : 0;
    // Several thumbnails side by side share one square shape.
    m.maxAspect = m.columns > 1 ? 1.0f : 1.5f;
    m.minAspect = m.columns > 1 ? 1.0f : 0.75f;
    m.minWidthUnits = 2.5f;
    // Without toolbar metrics the pixel fields keep the values they had, since nothing can be
    // scaled.
    if (!metrics) return;
    const IToolbarMetrics& t = *metrics;
    m.minWidth = t.Scale(m.minWidthUnits);
    m.imageSize = t.GetThumbnailSize();
    m.headerHeight = settings.showHeader ? t.Scale(0.75f) : 0;
    m.footerHeight = settings.showFooter ? t.Scale(0.75f) : 0;
    m.infoLine = t.Scale(0.75f);
    m.iconSize = t.GetOverlayIconSize();
    m.iconSizeUnits = t.Unscale(m.iconSize);
    m.cellSize = std::max(t.Scale(4.0f), m.imageSize);
    // Gap and border stay at least one pixel, however small the scale.
    m.gap = std::max(1, t.Scale(3.0f / 32.0f));
    m.border = std::max(1, t.Scale(1.0f / 32.0f));
}

IPanelLayouter::IPanelLayouter(const SThumbnailMetrics* metrics, int wrap)
    : m_metrics(metrics), m_wrap(std::max(1, wrap)), m_columns(metrics ? metrics->columns : 1) {
    Reset();
}

void IPanelLayouter::Reset() {
    const IToolbarMetrics* t = m_metrics ? m_metrics->metrics : nullptr;
    m_startPx = t ? t->Scale(m_startMargin) : 0;
    m_endPx = t ? t->Scale(m_endMargin) : 0;
    m_crossPx = t ? t->Scale(m_crossMargin) : 0;
    m_lineOffset = m_lineExtent = m_count = m_longest = 0;
    m_flowPos = m_startPx;
}

void IPanelLayouter::SetMargins(float start, float end, float cross) {
    m_startMargin = start;
    m_endMargin = end;
    m_crossMargin = cross;
}

POINT IPanelLayouter::PlaceAlong(int flowExtent, int crossExtent, bool counted) {
    // A full line, or an item that stands alone, opens a new line. With wrap 2, no margins and
    // items of 100 by 50, the vertical layouter gives (0,0), (100,0), (0,50).
    if (m_count >= m_wrap || !counted) {
        m_longest = std::max(m_longest, m_flowPos);
        m_lineOffset += m_lineExtent;
        m_lineExtent = 0;
        m_count = 0;
        m_flowPos = m_startPx;
    }
    // x: flow position, y: line offset; the concrete class turns it.
    const POINT at{m_flowPos, m_lineOffset};
    m_flowPos += flowExtent;
    m_lineExtent = std::max(m_lineExtent, crossExtent);
    // An uncounted item marks its line as full, so the next item cannot join it.
    m_count = counted ? m_count + 1 : m_wrap;
    return at;
}

POINT CPanelVerticalLayouter::Place(SIZE size, bool counted) { return PlaceAlong(size.cx, size.cy, counted); }

POINT CPanelHorizontalLayouter::Place(SIZE size, bool counted) {
    const POINT at = PlaceAlong(size.cy, size.cx, counted);
    return POINT{at.y, at.x};
}

SIZE CPanelVerticalLayouter::Finish() const {
    // The open line is not yet in m_longest or m_lineOffset, so both are completed here.
    return SIZE{std::max(m_longest, m_flowPos) + m_endPx, m_lineOffset + m_lineExtent + m_crossPx};
}

SIZE CPanelHorizontalLayouter::Finish() const {
    return SIZE{m_lineOffset + m_lineExtent + m_crossPx, std::max(m_longest, m_flowPos) + m_endPx};
}

bool CPanelVerticalLayouter::NextSlotRect(RECT& out) const {
    if (m_count >= m_wrap) return false;
    out = RECT{m_flowPos, m_lineOffset, m_flowPos, m_lineOffset + m_lineExtent};
    return true;
}

bool CPanelHorizontalLayouter::NextSlotRect(RECT& out) const {
    if (m_count >= m_wrap) return false;
    out = RECT{m_lineOffset, m_flowPos, m_lineOffset + m_lineExtent, m_flowPos};
    return true;
}

std::unique_ptr<IPanelLayouter> MakePanelLayouter(const SThumbnailMetrics* metrics, int wrap) {
    // Null metrics give the horizontal layouter.
    if (metrics && metrics->vertical) return std::make_unique<CPanelVerticalLayouter>(metrics, wrap);
    return std::make_unique<CPanelHorizontalLayouter>(metrics, wrap);
}
