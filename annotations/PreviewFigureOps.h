#pragma once
// How a preview panel's cell operations change the stored figure a cell
// shows, for the cell mouse areas (viewport/PreviewMouseTracking.h): the
// window from the start of a drag, the switch to an explicit zoom before a
// pan or zoom, the pan and the zoom about a point. A panel answers the
// areas' IPreviewPanel operations with these and repaints the cell.
#include "platform/Types.h"
#include "viewport/PreviewMouseTracking.h"

class CFigureData;

namespace PreviewMouseTracking {

// What a drag starts from.
SCellFigure CellFigureOf(const CFigureData& figure);
// Width := start + dx × the widest window of the figure's series group,
// centre := start + dy × (highest − lowest value); the figure's curve goes.
// False (nothing changed) without an image or a group range, for a fraction
// that is not finite, or when both new values are exactly 0. The width
// stays at 1 at least.
bool ShiftFigureLight(CFigureData& figure, double dx, double dy, double startWidth, double startCentre);
// A figure that is not explicitly zoomed takes zoom 1.0 at offset 0 with its
// image size as its clip: it shows as before. False when it already was.
bool BeginFigureExplicitZoom(CFigureData& figure);
// Offset := start + the delta in the clip's units of a cell of that size.
void MoveFigureImage(CFigureData& figure, POINT delta, POINT startOffset, SIZE cell);
// The point of a cell in the clip's units from the image's corner; false
// without a clip.
bool FigureAnchorAt(const CFigureData& figure, const RECT& cell, POINT point, double& x, double& y);
// Both zooms := k × start zoom; offset := start − (k − 1) × anchor.
void ZoomFigureImage(CFigureData& figure, double anchorX, double anchorY, double k, double startZoom,
                     POINT startOffset);

}  // namespace PreviewMouseTracking
