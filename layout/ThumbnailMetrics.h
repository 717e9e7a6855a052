#pragma once
// The pixel sizes of one thumbnail tree and the flow layouters that place its
// items. Every window of thumbnails keeps one SThumbnailMetrics, computed
// from its monitor's toolbar metrics and the thumbnail settings; items are
// placed one after another by a layouter that wraps into a new line after a
// fixed number of items. A vertical tree (the panel stands at a side of the
// frame) flows along x and stacks lines down; a horizontal one (a strip
// above the grid) flows along y and stacks lines to the right.

#include <cstdint>
#include <memory>

#include "platform/Types.h"

class IToolbarMetrics;

// The thumbnail settings as the application reads them ("Frame/Thumbnail/…").
struct SThumbnailSettings {
    bool horizontalStrip = true;  // the manager's strip lies across the frame
    int parallelImages = 1;       // "ParallelImageNum", held to 1..8
    bool showTopInfo = false;
    bool showBottomInfo = false;
    bool showHeader = true;
    bool showFooter = false;
};

struct SThumbnailMetrics {
    int32_t vertical = 0;
    int32_t columns = 1;
    uint8_t showTopInfo = 0;
    uint8_t showBottomInfo = 0;
    float maxAspect = 1.5f;
    float minAspect = 0.75f;
    float minWidthUnits = 2.5f;
    int32_t minWidth = 0;
    int32_t imageSize = 0;
    int32_t headerHeight = 0;
    int32_t footerHeight = 0;
    int32_t infoLine = 0;
    float iconSizeUnits = 0;
    int32_t iconSize = 0;
    int32_t cellSize = 0;
    int32_t gap = 0;
    int32_t border = 0;
    const IToolbarMetrics* metrics = nullptr;  // not owned
};

// Fills every field from the toolbar metrics and the settings; runs again
// when the manager changes mode or a thumbnail setting changes.
void InitThumbnailMetrics(SThumbnailMetrics& m, const IToolbarMetrics* metrics, const SThumbnailSettings& settings);
// The settings' parallel image count as the metrics take it.
int ClampParallelImages(int value);

class IPanelLayouter {
public:
    virtual ~IPanelLayouter() = default;
    // Margins back to pixels; the flow starts again at the start margin.
    void Reset();
    // Margins in units; Reset converts them.
    void SetMargins(float start, float end, float cross);
    void SetCrossSize(int n) { m_crossSize = n; }
    int GetCrossSize() const { return m_crossSize; }
    int GetColumns() const { return m_columns; }
    int GetWrap() const { return m_wrap; }
    // Places an item of `size`; an uncounted one fills a line alone.
    virtual POINT Place(SIZE size, bool counted) = 0;
    // The extent of everything placed so far, margins included; the line
    // stays open.
    virtual SIZE Finish() const = 0;
    // The fixed extent an item may take across the flow.
    virtual SIZE GetAvailable() const = 0;
    // Where the next item of the open line would go (a segment of zero
    // thickness); false when the line is full.
    virtual bool NextSlotRect(RECT& out) const = 0;
    virtual bool IsVertical() const = 0;

protected:
    IPanelLayouter(const SThumbnailMetrics* metrics, int wrap);
    // Shared by both axes: the flow and line positions of the next item.
    POINT PlaceAlong(int flowExtent, int crossExtent, bool counted);

    const SThumbnailMetrics* m_metrics;
    int m_wrap;
    int m_columns;
    float m_startMargin = 0, m_endMargin = 0, m_crossMargin = 0;
    int m_startPx = 0, m_endPx = 0, m_crossPx = 0;
    int m_crossSize = 0;
    int m_lineOffset = 0;
    int m_lineExtent = 0;
    int m_flowPos = 0;
    int m_count = 0;
    int m_longest = 0;
};

// Rows of `wrap` items one under the other.
class CPanelVerticalLayouter final : public IPanelLayouter {
public:
    CPanelVerticalLayouter(const SThumbnailMetrics* metrics, int wrap) : IPanelLayouter(metrics, wrap) {}
    POINT Place(SIZE size, bool counted) override;
    SIZE Finish() const override;
    SIZE GetAvailable() const override { return SIZE{m_crossSize, 0}; }
    bool NextSlotRect(RECT& out) const override;
    bool IsVertical() const override { return true; }
};

// Columns of `wrap` items side by side.
class CPanelHorizontalLayouter final : public IPanelLayouter {
public:
    CPanelHorizontalLayouter(const SThumbnailMetrics* metrics, int wrap) : IPanelLayouter(metrics, wrap) {}
    POINT Place(SIZE size, bool counted) override;
    SIZE Finish() const override;
    SIZE GetAvailable() const override { return SIZE{0, m_crossSize}; }
    bool NextSlotRect(RECT& out) const override;
    bool IsVertical() const override { return false; }
};

// The layouter of the metrics' orientation.
std::unique_ptr<IPanelLayouter> MakePanelLayouter(const SThumbnailMetrics* metrics, int wrap);
