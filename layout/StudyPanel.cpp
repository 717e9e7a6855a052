#include "layout/StudyPanel.h"

#include "layout/CardContainer.h"
#include "layout/GridHost.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Gdi.h"
#include "widgets/ToolbarMetrics.h"

CStudyPanel::CStudyPanel(IThumbnailSource* source, const IToolbarMetrics* metrics, const SThumbnailSettings& settings)
    : m_source(source), m_metrics(metrics), m_settings(settings), m_orientation(settings.horizontalStrip ? 1 : 0) {}

CStudyPanel::~CStudyPanel() {
    // The thumbnail window goes before the panel's own window.
    m_thumbnails.reset();
}

bool CStudyPanel::Create(HWND parent, const RECT& rect, UINT id) { return CreatePanel(parent, rect, id); }

int CStudyPanel::QueryDrop(POINT, const CWindowObject* dragged) const { return dragged ? -1 : 0; }

void CStudyPanel::AttachThumbnails() {
    if (!GetSafeHwnd()) return;
    if (!m_thumbnails) {
        auto thumbnails = std::make_unique<CTHPanelStudy>(m_source, m_metrics, m_settings);
        if (!thumbnails->Create(GetSafeHwnd(), GetClientRect())) return;
        m_thumbnails = std::move(thumbnails);
        return;  // made from the studies there are now
    }
    m_thumbnails->Refresh();
}

bool CStudyPanel::Refresh(bool attach) {
    // Inside a redraw batch the frames are redrawn as a whole at its end.
    if (IGridHost* host = GetGridHost(); host && host->GetRepaintHold() > 0) return false;
    if (attach) AttachThumbnails();
    if (CThumbnailPanelManager* manager = GetThumbnailPanelManager()) manager->Layout(false);
    return true;
}

void CStudyPanel::SetSettings(const SThumbnailSettings& settings) {
    m_settings = settings;
    m_orientation = settings.horizontalStrip ? 1 : 0;
    if (m_thumbnails) m_thumbnails->SetSettings(settings);
}

void CStudyPanel::SetMetrics(const IToolbarMetrics* metrics) {
    m_metrics = metrics;
    if (m_thumbnails) m_thumbnails->SetMetrics(metrics);
}

void CStudyPanel::OnPaint(HDC hdc, const PAINTSTRUCT& ps) {
    if (IsBusy()) return;
    // Only what the thumbnail window leaves free shows: the dark toolbar
    // colour at half intensity, as the splitter's bar.
    const COLORREF dark = m_metrics ? KitColorRef(*m_metrics, kToolbarBackgroundDarkColor) : RGB(16, 13, 11);
    HBRUSH brush = CreateSolidBrush(RGB(GetRValue(dark) / 2, GetGValue(dark) / 2, GetBValue(dark) / 2));
    FillRect(hdc, &ps.rcPaint, brush);
    DeleteObject(brush);
}

void CStudyPanel::OnSize(UINT kind, int cx, int cy) {
    Default();
    if (kind == SIZE_MINIMIZED || !m_thumbnails || !m_thumbnails->GetSafeHwnd()) return;
    MoveWindow(m_thumbnails->GetSafeHwnd(), 0, 0, cx, cy, TRUE);
}

void CThumbPanel::SetUp(CCardContainer* container) {
    SetContainer(container);
    if (container) container->SetHostedPanel(this);
    if (!m_thumbnails) AttachThumbnails();
}
