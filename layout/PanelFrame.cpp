/*
 * Finds the main frame a panel is shown in and derives its monitor, toolbar metrics, unit size and
 * scale from it. Each query builds on the one before: the placing window gives the root window,
 * the host confirms that root as a main frame, and the host then answers for it. Where a step
 * yields nothing, the query ends in a fixed fallback instead of failing. ReparentKeepingRect
 * stands apart and works on bare window handles.
 */
#include "layout/PanelFrame.h"

#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "platform/Window.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The window a panel is placed by: its cell's page, else its own.
HWND PlacingWindow(const ICellPanel& panel) {
    if (CGridCell* cell = panel.GetGridCell(); cell && cell->GetPage() && cell->GetPage()->GetSafeHwnd())
        return cell->GetPage()->GetSafeHwnd();
    return panel.GetHwnd();
}

}  // namespace

HWND GetFrameOfPanel(const ICellPanel* panel) {
    IGridHost* host = GetGridHost();
    if (!panel || !host) return nullptr;
    HWND window = PlacingWindow(*panel);
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    return root && host->IsMainFrame(root) ? root : nullptr;
}

int GetMonitorOfPanel(const ICellPanel* panel) {
    HWND frame = GetFrameOfPanel(panel);
    IGridHost* host = GetGridHost();
    return frame && host ? host->GetFrameMonitor(frame) : 0;
}

const IToolbarMetrics* GetToolbarMetricsOfPanel(const ICellPanel* panel) {
    IGridHost* host = GetGridHost();
    if (!host) return nullptr;
    if (HWND frame = GetFrameOfPanel(panel))
        if (const IToolbarMetrics* metrics = host->GetFrameMetrics(frame)) return metrics;
    // Reached both when the panel has no frame and when its frame has no metrics of its own.
    return host->GetFrameMetrics(nullptr);
}

int GetPanelUnitSize(const ICellPanel* panel) {
    const IToolbarMetrics* metrics = GetToolbarMetricsOfPanel(panel);
    return metrics ? metrics->Scale(1.0f) : 32;
}

float GetPanelUIScale(const ICellPanel* panel) {
    const IToolbarMetrics* metrics = GetToolbarMetricsOfPanel(panel);
    return metrics ? metrics->GetUIScale() : 1.0f;
}

void ReparentKeepingRect(HWND window, HWND newParent) {
    if (!window || !IsWindow(window) || GetParent(window) == newParent) return;
    if (!newParent) {
        // Top-level where it stood; hidden meanwhile so no half-moved frame shows.
        const bool visible = IsWindowVisible(window);
        RECT screen{};
        // Taken before SetParent, since afterwards the old place could no longer be read.
        GetWindowRect(window, &screen);
        if (visible) ShowWindow(window, SW_HIDE);
        SetParent(window, nullptr);
        MoveWindow(window, screen.left, screen.top, screen.Width(), screen.Height(), FALSE);
        if (visible) ShowWindow(window, SW_SHOWNA);
        return;
    }
    RECT client = {};
    GetClientRect(window, &client);
    // Two mapped corners carry position and size. A 200x100 client area at screen (500,300), under
    // a parent whose client origin is (400,250), gives (100,50) and (300,150), so the window moves
    // to (100,50) at 200x100.
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    MapWindowPoints(window, newParent, corners, 2);
    ShowWindow(window, SW_HIDE);
    // SetParent leaves the styles alone, so the pop-up style has to give way to the child style
    // before the call.
    SetWindowLongPtr(window, GWL_STYLE, (GetWindowLongPtr(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
    SetWindowLongPtr(window, GWL_EXSTYLE, GetWindowLongPtr(window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
    SetParent(window, newParent);
    MoveWindow(window, corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y, FALSE);
    ShowWindow(window, SW_SHOW);
}
