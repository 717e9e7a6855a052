#include "app/frames/SplitterWnd.h"

#include <algorithm>

#include "app/frames/FrameClient.h"
#include "app/frames/FrameHooks.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

namespace {

constexpr const char* kSplitterClass = "QVSplitter";

}  // namespace

CQVSplitterWnd::CQVSplitterWnd(IMainFrameHost* host, const IToolbarMetrics* metrics)
    : m_host(host), m_metrics(metrics) {}

CQVSplitterWnd::~CQVSplitterWnd() {
    // A drag cut short by the frame going: nothing is sized any more.
    if (m_dragging) StopTracking();
    m_client.reset();
    m_container.reset();
    DestroyWindow();
}

int CQVSplitterWnd::BarWidth() const { return m_metrics ? std::max(1, m_metrics->Scale(0.125f)) : 4; }

int CQVSplitterWnd::Extent() const {
    const RECT r = GetClientRect();
    return m_orientation == kStacked ? r.Height() : r.Width();
}

bool CQVSplitterWnd::CreatePanes(HWND parent, const RECT& rect, int orientation, int pageNumber, int thumbnailSize,
                                 IThumbnailSource* thumbnails) {
    m_orientation = orientation == kStacked ? kStacked : 0;
    m_source = thumbnails;
    EnsureClass(kSplitterClass);
    if (!CreateEx(0, kSplitterClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent)) return false;
    m_container = std::make_unique<CThumbContainer>(thumbnails, m_metrics, ThumbnailSettings());
    if (!m_container->Create(GetSafeHwnd(), RECT{0, 0, 0, 0}) || !Thumbnails()) {
        m_container.reset();
        return false;
    }
    // The manager shows or hides the panes of every frame together; a shown
    // pane is as thick as a line of the panel's thumbnails with their study
    // bands (the thumbnails alone would clip the bands and the labels).
    m_hasThumbnails = thumbnailSize > 0;
    Thumbnails()->onShowPane = [this](bool shown) {
        // While the bar is dragged the drag sizes the pane.
        if (!m_dragging) SetPaneCount(shown ? PreferredPaneSize() : 0);
    };
    ThumbnailPanel()->onDeactivated = [this] { SetPaneCount(0); };
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager(); manager && !manager->IsVisible()) thumbnailSize = 0;
    ThumbnailPanel()->SetActive(thumbnailSize > 0);
    m_client = std::make_unique<CQVClient>(pageNumber, m_metrics);
    m_client->SetHost(m_host);
    if (!m_client->Create(GetSafeHwnd(), RECT{0, 0, 100, 200})) {
        m_client.reset();
        return false;
    }
    m_size = thumbnailSize > 0 ? PreferredPaneSize() : 0;
    RecalcLayout();
    return true;
}

int CQVSplitterWnd::PreferredPaneSize() const {
    return m_hasThumbnails && ThumbnailPanel() ? std::max(1, ThumbnailPanel()->GetPreferredThickness()) : 0;
}

RECT CQVSplitterWnd::BarRect() const {
    if (m_size <= 0) return RECT{};
    const RECT r = GetClientRect();
    const int at = std::min(m_size, std::max(0, Extent() - BarWidth()));
    if (m_orientation == kStacked) return RECT{0, at, r.right, at + BarWidth()};
    return RECT{at, 0, at + BarWidth(), r.bottom};
}

void CQVSplitterWnd::RecalcLayout() {
    if (!IsWindow()) return;
    const RECT r = GetClientRect();
    const RECT bar = BarRect();
    RECT thumbs{}, client = r;
    if (m_size > 0) {
        if (m_orientation == kStacked) {
            thumbs = RECT{0, 0, r.right, bar.top};
            client.top = bar.bottom;
        } else {
            thumbs = RECT{0, 0, bar.left, r.bottom};
            client.left = bar.right;
        }
    }
    if (HWND pane = ThumbnailPane()) {
        ShowWindow(pane, m_size > 0 ? SW_SHOWNA : SW_HIDE);
        MoveWindow(pane, thumbs.left, thumbs.top, thumbs.Width(), thumbs.Height(), TRUE);
    }
    if (m_client) MoveWindow(m_client->GetSafeHwnd(), client.left, client.top, client.Width(), client.Height(), TRUE);
    InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

void CQVSplitterWnd::SetPaneCount(int size) {
    size = std::max(0, size);
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    const bool active = ThumbnailPanel() && ThumbnailPanel()->IsActive();
    if (manager && active && size == 0 && manager->IsVisible()) {
        // An active strip closed: every frame's strip goes with it.
        m_size = 0;
        RecalcLayout();
        manager->SetVisible(false);
        return;
    }
    if (manager && active && size > 0 && !manager->IsVisible()) manager->SetVisible(true);
    if (size == m_size) return;
    m_size = size;
    RecalcLayout();
}

void CQVSplitterWnd::UpdateOrientation(int orientation) {
    orientation = orientation == kStacked ? kStacked : 0;
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    if (CThumbPanel* panel = ThumbnailPanel()) panel->SetSettings(ThumbnailSettings());
    RecalcLayout();
}

SThumbnailSettings CQVSplitterWnd::ThumbnailSettings() const {
    SThumbnailSettings settings = m_source ? m_source->Settings() : SThumbnailSettings{};
    // Above the grid the panel is a strip across the frame; beside it a column.
    settings.horizontalStrip = m_orientation == kStacked;
    return settings;
}

void CQVSplitterWnd::SetMetrics(const IToolbarMetrics* metrics) {
    m_metrics = metrics;
    if (CThumbPanel* panel = ThumbnailPanel()) {
        panel->SetMetrics(metrics);
        panel->OnMetricsChanged(false);
    }
    if (m_client) m_client->SetMetrics(metrics);
    // Other thumbnail sizes: a shown pane follows them.
    if (m_size > 0 && !m_dragging) m_size = PreferredPaneSize();
    RecalcLayout();
}

void CQVSplitterWnd::OnPaint(HDC hdc, const PAINTSTRUCT&) {
    const RECT bar = BarRect();
    if (bar.Width() <= 0 || bar.Height() <= 0) return;
    // The bar in the dark toolbar colour at half intensity.
    const COLORREF dark = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundDarkColor) : RGB(16, 13, 11);
    HBRUSH brush = CreateSolidBrush(RGB(GetRValue(dark) / 2, GetGValue(dark) / 2, GetBValue(dark) / 2));
    FillRect(hdc, &bar, brush);
    DeleteObject(brush);
}

void CQVSplitterWnd::OnLButtonDown(WPARAM, POINT p) {
    if (m_dragging || !BarRect().Contains(p)) return;
    if (m_host && !m_host->HasCollaborationControl()) return;
    if (m_host) m_host->RaiseSplitterBusy();
    m_dragging = true;
    m_grab = Along(p) - m_size;
    m_dragFrom = m_trackSize = m_size;
    SetCapture(GetSafeHwnd());
}

void CQVSplitterWnd::OnMouseMove(WPARAM, POINT p) {
    if (!m_dragging) return;
    m_trackSize = std::clamp(Along(p) - m_grab, 0, std::max(0, Extent() - BarWidth()));
    // The strip snaps to whole thumbnail lines while the bar moves (the
    // count is handed over only at the release).
    CThumbPanel* panel = ThumbnailPanel();
    const int shown = panel && panel->IsActive() ? panel->DragResize(m_dragFrom, m_trackSize, false) : m_trackSize;
    if (shown != m_size) {
        m_size = shown;
        RecalcLayout();
    }
}

void CQVSplitterWnd::OnLButtonUp(WPARAM, POINT p) {
    if (!m_dragging) return;
    OnMouseMove(0, p);
    EndTracking(true);
}

void CQVSplitterWnd::OnCaptureChanged(HWND gaining) {
    if (m_dragging && gaining != GetSafeHwnd()) EndTracking(false);
}

void CQVSplitterWnd::StopTracking() {
    m_dragging = false;
    if (m_host) m_host->LowerSplitterBusy();
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
}

void CQVSplitterWnd::EndTracking(bool accept) {
    StopTracking();
    CThumbPanel* panel = ThumbnailPanel();
    const bool counted = panel && panel->IsActive();
    if (!accept) {
        // Cancelled: the strip as it was.
        m_size = m_dragFrom;
        RecalcLayout();
        return;
    }
    // The count the drag snapped to goes to the manager; dragged shut, every
    // frame's strip goes (the manager's strip size 0).
    SetPaneCount(counted ? panel->DragResize(m_dragFrom, m_trackSize, true) : m_trackSize);
}

bool CQVSplitterWnd::OnSetCursor(HWND hwnd, UINT hit, UINT msg) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(GetSafeHwnd(), &p);
    if (hwnd == GetSafeHwnd() && (m_dragging || BarRect().Contains(p))) {
        // The application's own resize cursors, as over the grid's lines.
        WidgetServices().SetCursorEntry(m_orientation == kStacked ? kCursorSizeNS : kCursorSizeWE);
        return true;
    }
    return CWindowObject::OnSetCursor(hwnd, hit, msg);
}

void CQVSplitterWnd::OnSize(UINT kind, int cx, int cy) {
    Default();
    if (kind != SIZE_MINIMIZED && cx > 0 && cy > 0) RecalcLayout();
}
