#pragma once
// What the context and frame toolbar containers share: the vertical toolbar
// gradient over the container's height (each toolbar draws its slice), and
// the row points by which toolbars are placed in rows.

#include <vector>

#include "platform/Graphics.h"
#include "platform/Types.h"
#include "widgets/Toolbar.h"

class IToolbarMetrics;

// Light at the top of the container, dark at its bottom.
void DrawContainerGradient(const IToolbarMetrics& metrics, const SBackgroundPaint& paint, int clientHeight);
// The gradient's colour at y; clamp: t kept in 0..1 (and 1 without height).
gfx::Color ContainerGradientColor(const IToolbarMetrics& metrics, int y, int clientHeight, bool clamp);

// Row points: for every started row the point where its next toolbar goes,
// and last the point where the next row starts.
class CToolbarRowPoints {
public:
    void Reset(POINT first, int rowIndent) {
        m_points.assign(1, first);
        m_indent = rowIndent;
    }
    void Clear() { m_points.clear(); }
    // Where a toolbar of this size goes for a placement mode (0 continue
    // the row, 1 new row, other: the first point's place).
    POINT Place(int mode, int width, int height);
    POINT NextRow() const { return m_points.empty() ? POINT{0, 0} : m_points.back(); }
    // The largest x of all points.
    int MaxX() const;
    size_t Count() const { return m_points.size(); }

private:
    std::vector<POINT> m_points;
    int m_indent = 0;
};
