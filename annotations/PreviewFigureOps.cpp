/*
 * Turns mouse drags on a preview cell into changes of the stored figure's window, zoom and offset.
 * The shift, pan and zoom functions work from start values passed in by the caller, not from the
 * figure's current ones, so repeated calls during one drag do not add up. Pan and anchor both go
 * through ClipLayout and so convert between cell pixels and clip units in the same way.
 */
#include "annotations/PreviewFigureOps.h"

#include <algorithm>
#include <cmath>

#include "annotations/FigureData.h"
#include "dicom/DcvImage.h"
#include "viewport/SeriesLightRange.h"

namespace PreviewMouseTracking {

namespace {

// The clamp keeps the cast defined, since a double beyond the int32_t range has no valid
// conversion.
int32_t ClampToInt(double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); }

// Scale from the clip's units to cell pixels and where the clip's corner
// lands in the cell, as the figure lays itself out; false without a clip.
bool ClipLayout(const CFigureData& figure, SIZE cell, double& scale, double& left, double& top) {
    const double cw = figure.clipSize.cx, ch = figure.clipSize.cy;
    if (!(cw > 0) || !(ch > 0) || cell.cx <= 0 || cell.cy <= 0) return false;
    // The tighter side sets the scale and the other is centred: a 512x512 clip in a 300x200 cell
    // gives 200/512 = 0.390625, left 50, top 0.
    scale = cw / ch > double(cell.cx) / cell.cy ? cell.cx / cw : cell.cy / ch;
    left = (cell.cx - cw * scale) * 0.5;
    top = (cell.cy - ch * scale) * 0.5;
    return scale > 0;
}

}  // namespace

SCellFigure CellFigureOf(const CFigureData& figure) {
    SCellFigure out;
    out.width = figure.light.width;
    out.centre = figure.light.centre;
    out.zoom = figure.zoomX;
    out.offset = figure.clipPos;
    return out;
}

bool ShiftFigureLight(CFigureData& figure, double dx, double dy, double startWidth, double startCentre) {
    const CDcvImage* image = figure.GetImage();
    SLightRange range{};
    if (image == nullptr || !GetLightRange(*image, range) || !std::isfinite(dx) || !std::isfinite(dy)) return false;
    const double width = startWidth + dx * range.widest;
    const double centre = startCentre + dy * (range.high - range.low);
    if ((width == 0 && centre == 0) || !std::isfinite(width) || !std::isfinite(centre)) return false;
    // The curve is dropped only after the checks above have passed, so a refused shift leaves it
    // in place.
    figure.light.SetCurve(nullptr);
    // A window is never narrower than one value.
    figure.light.width = std::max(width, 1.0);
    figure.light.centre = centre;
    return true;
}

bool BeginFigureExplicitZoom(CFigureData& figure) {
    if (figure.zoomMode & 1) return false;
    // The fit's bits go; the orientation bits and those from 11 up stay.
    figure.zoomMode = (figure.zoomMode & (0x3 | ~0x7FF)) | 1;
    figure.zoomX = figure.zoomY = 1.0;
    figure.clipPos = POINT{0, 0};
    figure.clipSize = figure.DisplayedImageSize();
    return true;
}

void MoveFigureImage(CFigureData& figure, POINT delta, POINT startOffset, SIZE cell) {
    double scale = 0, left = 0, top = 0;
    if (!ClipLayout(figure, cell, scale, left, top)) return;
    // Rounds toward zero: at scale 0.390625 a 10-pixel drag is 25.6 units and moves the offset by
    // 25.
    figure.clipPos = POINT{ClampToInt(startOffset.x + std::trunc(delta.x / scale)),
                           ClampToInt(startOffset.y + std::trunc(delta.y / scale))};
}

bool FigureAnchorAt(const CFigureData& figure, const RECT& cell, POINT point, double& x, double& y) {
    double scale = 0, left = 0, top = 0;
    if (!ClipLayout(figure, SIZE{cell.right - cell.left, cell.bottom - cell.top}, scale, left, top)) return false;
    x = (point.x - cell.left - left) / scale - figure.clipPos.x;
    y = (point.y - cell.top - top) / scale - figure.clipPos.y;
    return true;
}

void ZoomFigureImage(CFigureData& figure, double anchorX, double anchorY, double k, double startZoom,
                     POINT startOffset) {
    if (!std::isfinite(k) || !(k > 0) || !(startZoom > 0)) return;
    figure.zoomX = figure.zoomY = k * startZoom;
    // Holds the anchor still, to within the truncation: anchor 100, start offset -20 and k 1.5
    // give -70, and 1.5 * 100 - 70 = 80 = 100 - 20.
    figure.clipPos = POINT{ClampToInt(std::trunc(startOffset.x - (k - 1) * anchorX)),
                           ClampToInt(std::trunc(startOffset.y - (k - 1) * anchorY))};
}

}  // namespace PreviewMouseTracking
