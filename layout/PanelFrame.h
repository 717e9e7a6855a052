#pragma once
// Where a grid panel is shown: the main frame that holds it, that frame's
// monitor and the toolbar metrics its tools are sized by. A panel in a cell
// belongs to the frame of its cell's page, also while it is carried onto its
// whole monitor; any other panel to the frame its window lies in. The
// application answers for its frames through IGridHost.
#include "platform/Types.h"

class ICellPanel;
class IToolbarMetrics;

// The top-level window of the main frame holding the panel; null when the
// panel lies in no main frame (or is null).
HWND GetFrameOfPanel(const ICellPanel* panel);
// The monitor index of that frame; 0 when there is none.
int GetMonitorOfPanel(const ICellPanel* panel);
// The toolbar metrics of that frame, else those of the master frame; null
// without an application.
const IToolbarMetrics* GetToolbarMetricsOfPanel(const ICellPanel* panel);
// The panel's UI scale (its unit in pixels / 32) and its unit in pixels:
// 1 and 32 without metrics.
float GetPanelUIScale(const ICellPanel* panel);
int GetPanelUnitSize(const ICellPanel* panel);

// Moves a window under a new parent without moving it on the screen: it
// becomes a child (no pop-up or tool-window style) placed over its former
// client rectangle and shown. A null parent makes it top-level where it was.
// Nothing happens when the parent does not change.
void ReparentKeepingRect(HWND window, HWND newParent);
