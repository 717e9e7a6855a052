/*
 * Turns the mouse messages of a panel window into changes of the figures in its tiles and paints
 * the tiles through a back buffer. WindowProc hands buttons and moves to RouteMouse, which feeds
 * the tracker manager; the areas there call back into the cell methods, which look up the tile's
 * figure, let PreviewMouseTracking do the arithmetic and finish with TileChanged. A figure whose
 * pixels are incomplete is refused by AdjustableFigure, so the drags leave it alone. A menu
 * request is only noted during the callback and served once the trackers have returned.
 */
#include "print/PreviewPanel.h"

#include <algorithm>

#include "annotations/PreviewFigureOps.h"
#include "dicom/DcvImage.h"
#include "imaging/DicomImage.h"
#include "imaging/DicomImagePixels.h"
#include "platform/Graphics.h"
#include "viewport/TileHost.h"
#include "widgets/FloatingWindow.h"
#include "widgets/ToolbarMetrics.h"

namespace {
constexpr const char* kPanelClass = "CPreviewPanel";
}  // namespace

// A null image, or one without a pixel object to resolve, counts as not ready, so callers need no
// null check of their own.
bool ImageIsReady(CDcvImage* image) {
    CDicomImage* pixels = image != nullptr ? CDicomImagePixels::ImageOf(image->GetPixelObject()) : nullptr;
    return pixels != nullptr && pixels->IsPixelSourceComplete();
}

CPreviewPanel::CPreviewPanel(IToolbarMetrics* metrics) : m_metrics(metrics), m_trackers(this) {}

CPreviewPanel::~CPreviewPanel() {
    // The areas go before the window they point to.
    m_trackers.RemoveAll();
    // Done here because the members outlive this body: messages sent while the window goes still
    // find the tracker manager and the back buffer.
    DestroyWindow();
}

bool CPreviewPanel::CreatePanel(HWND parent, const RECT& rect) {
    if (!EnsureClass(kPanelClass, CS_PARENTDC)) return false;
    if (!CreateEx(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent))
        return false;
    // The borderless child's client area equals the rectangle, so its size can be given directly;
    // later sizes arrive through WM_SIZE.
    m_trackers.SetClientSize(SIZE{rect.right - rect.left, rect.bottom - rect.top});
    return true;
}

void CPreviewPanel::MoveTo(const RECT& rect) {
    if (GetSafeHwnd() == nullptr) return;
    // The null insert-after window is ignored because of SWP_NOZORDER. A changed size sends
    // WM_SIZE, which updates the trackers, and the back buffer follows at the next paint.
    SetWindowPos(GetSafeHwnd(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPreviewPanel::Redraw() {
    if (GetSafeHwnd() == nullptr) return;
    // No background erase, since OnPaint covers the whole client area; UpdateWindow then paints
    // before this returns, so a drag is seen at each step.
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    UpdateWindow(GetSafeHwnd());
}

CFigureData* CPreviewPanel::AdjustableFigure(int tile) {
    CFigureData* figure = GetFigure(tile);
    return figure != nullptr && ImageIsReady(figure->GetImage()) ? figure : nullptr;
}

void CPreviewPanel::TileChanged(int tile) {
    MarkTileDirty(tile);
    Redraw();
}

// Clears the lowest bit of the zoom mode and keeps the others: 3 becomes 2, and 2 stays 2. Unlike
// the drags it takes the figure straight from GetFigure, so incomplete pixels do not hold it back.
void CPreviewPanel::FitTileToWindow() {
    const int tile = GetSelectedTile();
    CFigureData* figure = GetFigure(tile);
    if (figure == nullptr) return;
    figure->zoomMode &= ~1;
    TileChanged(tile);
}

void CPreviewPanel::ResetTileLight() {
    const int tile = GetSelectedTile();
    CFigureData* figure = GetFigure(tile);
    if (figure == nullptr) return;
    figure->ResetLight();
    TileChanged(tile);
}

void CPreviewPanel::SelectCell(int index, int64_t) { SelectTile(index, true); }

// Called back from inside the tracker manager's mouse handling, so it only records the wish;
// RouteMouse opens the menu afterwards.
void CPreviewPanel::ShowCellMenu(int index) {
    SelectTile(index, true);
    m_menuAsked = true;
    m_menuTile = index;
}

void CPreviewPanel::ShowTileMenu(int tile) {
    if (!HasTileMenu(tile) || GetSafeHwnd() == nullptr) return;
    std::vector<CTQChoiceMenu::SEntry> items;
    CollectTileMenuItems(items);
    if (items.empty()) return;
    // The trackers keep the point in client pixels, while the menu is placed in screen pixels.
    POINT screen = m_trackers.GetLastPoint();
    ClientToScreen(GetSafeHwnd(), &screen);
    CTQChoiceMenu menu(m_metrics);
    // The menu lives on this stack frame, so the pointer OpenMenu gives out must be cleared before
    // the function ends.
    m_openMenu = &menu;
    const int32_t chosen = menu.Run(GetSafeHwnd(), screen, items);
    m_openMenu = nullptr;
    // Zero or a negative result means no tool was chosen.
    if (chosen > 0) OnTileTool(chosen);
}

bool CPreviewPanel::GetCellFigure(int index, PreviewMouseTracking::SCellFigure& out) {
    CFigureData* figure = AdjustableFigure(index);
    if (figure == nullptr) return false;
    out = PreviewMouseTracking::CellFigureOf(*figure);
    return true;
}

// Redraws only when the shift reports a change, so a move without effect costs no paint.
void CPreviewPanel::ShiftCellLight(int index, double dx, double dy, double startWidth, double startCentre) {
    if (CFigureData* figure = AdjustableFigure(index);
        figure != nullptr && PreviewMouseTracking::ShiftFigureLight(*figure, dx, dy, startWidth, startCentre))
        TileChanged(index);
}

void CPreviewPanel::BeginCellDrag(int index) {
    if (CFigureData* figure = AdjustableFigure(index)) PreviewMouseTracking::BeginFigureExplicitZoom(*figure);
}

void CPreviewPanel::MoveCellImage(int index, POINT delta, POINT startOffset) {
    CFigureData* figure = AdjustableFigure(index);
    if (figure == nullptr) return;
    // Only the cell's size goes on; its position in the panel plays no part in the move.
    const RECT cell = GetTileRect(index);
    PreviewMouseTracking::MoveFigureImage(*figure, delta, startOffset, SIZE{cell.right - cell.left, cell.bottom - cell.top});
    TileChanged(index);
}

void CPreviewPanel::ZoomCellImage(int index, double anchorX, double anchorY, double k, double startZoom,
                                  POINT startOffset) {
    CFigureData* figure = AdjustableFigure(index);
    if (figure == nullptr) return;
    PreviewMouseTracking::ZoomFigureImage(*figure, anchorX, anchorY, k, startZoom, startOffset);
    TileChanged(index);
}

// False, with no anchor to use, when the figure is missing, still loading, or the point gives
// none.
bool CPreviewPanel::GetZoomAnchor(int index, POINT point, double& x, double& y) {
    CFigureData* figure = AdjustableFigure(index);
    return figure != nullptr && PreviewMouseTracking::FigureAnchorAt(*figure, GetTileRect(index), point, x, y);
}

void CPreviewPanel::SetCapture() {
    if (HWND panel = GetSafeHwnd()) ::SetCapture(panel);
}

void CPreviewPanel::ReleaseCapture() {
    // Lets go only of a capture this panel holds, so another window's drag is not cut off. The
    // leading :: matters: without it the method would call itself.
    if (HWND panel = GetSafeHwnd(); panel != nullptr && GetCapture() == panel) ::ReleaseCapture();
}

// The drags show the cursors a tile view shows, from the same table.
void CPreviewPanel::SetCursor(int slot) {
    if (ITileHost* host = GetTileHost()) host->ShowCursor(slot);
}

// Translates the message into a tracker code; whatever is not a button message counts as a move.
bool CPreviewPanel::RouteMouse(UINT msg, POINT at) {
    int code = kTrackMove;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: code = kTrackLeftDown; break;  // a quick second press is a press again
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: code = kTrackRightDown; break;
        case WM_LBUTTONUP: code = kTrackLeftUp; break;
        case WM_RBUTTONUP: code = kTrackRightUp; break;
        default: break;
    }
    const bool taken = m_trackers.OnMouseMessage(code, at, 0);
    if (m_menuAsked) {
        // Cleared before the menu runs, so mouse messages handled while it is open do not ask for
        // it a second time.
        m_menuAsked = false;
        ShowTileMenu(m_menuTile);
    }
    return taken;
}

LRESULT CPreviewPanel::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MOUSEMOVE: {
            // The macros keep the sign: during a captured drag the pointer may be left of or above
            // the panel, giving negative coordinates.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Comes before the trackers, so a tile selected by the press is already current when
            // they act on it.
            if (msg == WM_LBUTTONDOWN) OnTilePress(at);
            if (RouteMouse(msg, at)) return 0;
            break;
        }
        case WM_MOUSEWHEEL:
            if (OnPanelWheel(GET_WHEEL_DELTA_WPARAM(wParam))) return 0;
            break;
        case WM_SETCURSOR:
            // The area under the pointer chooses the cursor, as on a tile view.
            if (reinterpret_cast<HWND>(wParam) == GetSafeHwnd() && m_trackers.SetTrackerCursor()) return TRUE;
            break;
        case WM_CAPTURECHANGED:
            // A drag whose capture went elsewhere ends.
            if (reinterpret_cast<HWND>(lParam) != GetSafeHwnd()) m_trackers.CancelCapture();
            break;
        case WM_SIZE:
            m_trackers.SetClientSize(SIZE{LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam))});
            break;
        default:
            break;
    }
    return CWindowObject::WindowProc(msg, wParam, lParam);
}

void CPreviewPanel::OnPaint(HDC dc, const PAINTSTRUCT&) {
    const RECT client = GetClientRect();
    const SIZE size{client.right - client.left, client.bottom - client.top};
    // A panel without area has nothing to show and no bitmap to make.
    if (size.cx <= 0 || size.cy <= 0) return;
    // The buffer is kept between paints and made anew only when the client size differs.
    if (m_backBuffer == nullptr || m_backBuffer->Width() != size.cx || m_backBuffer->Height() != size.cy)
        m_backBuffer = std::make_unique<gfx::CBitmap>(size.cx, size.cy);
    {
        // The inner scope ends this drawing object before the bitmap is copied to the screen.
        gfx::CGraphics back(*m_backBuffer);
        PaintPanel(back, size);
    }
    // The device context's state is the window's: kept around the copy.
    const int saved = SaveDC(dc);
    {
        gfx::CGraphics screen(dc);
        screen.DrawImage(*m_backBuffer, 0.0f, 0.0f);
    }
    RestoreDC(dc, saved);
}
