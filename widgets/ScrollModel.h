#pragma once
// The scrolling state of the kit's row lists: a pixel offset over rows of one
// height, and the thin thumb drawn at the view's side. The thumb never gets
// shorter than the bar is thick (at most half the view), so it stays easy to
// grab over long lists.

#include "platform/Graphics.h"

class IToolbarMetrics;

struct SScrollModel {
    enum EThumbState { kThumbNormal = 0, kThumbHot = 1, kThumbPressed = 2, kThumbIdle = 3 };

    // false when neither changed.
    bool SetViewLength(int viewLength, int barThickness);
    bool SetRowHeight(int pixels);
    bool SetRowCount(int count);
    // snap: to the nearest whole row (half a row up). Clamped to
    // 0 … content - view; false when the offset stayed.
    bool SetOffset(int pixels, bool snap);
    int MaxOffset() const;
    // The content is longer than the view.
    bool Scrolls() const { return content > viewLength; }
    // The thumb in the bar strip whose top-left corner is `origin`.
    void DrawThumb(gfx::CGraphics& graphics, POINT origin, gfx::Color background) const;

    int reserved = 0;
    int thumbState = kThumbNormal;
    int thumbPosition = 0, thumbLength = 0;
    int trackLength = 0;
    int minimumThumb = 0;
    int wholeRowView = 0;
    int thickness = 0;
    int offset = 0;
    int content = 0;
    int rowHeight = 0;
    int rowCount = 0;
    int wholeRows = 0, viewRemainder = 0;
    int viewLength = 0;
    const IToolbarMetrics* metrics = nullptr;

private:
    void UpdateRows();
    void UpdateThumb();
};
