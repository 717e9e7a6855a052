#include "print/SaveImagePreviewPanel.h"

#include "platform/Graphics.h"
#include "print/SaveImageWnd.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

CSaveImagePreviewPanel::CSaveImagePreviewPanel(IToolbarMetrics* metrics, CSaveImageWnd& window)
    : CPreviewPanel(metrics), m_window(window) {
    SetDescriptionText("Preview image tools");
}

bool CSaveImagePreviewPanel::Create(HWND parent) {
    // A window shown again makes its panel anew.
    Trackers().RemoveAll();
    m_area = nullptr;
    if (!CreatePanel(parent, m_window.PreviewRect())) return false;
    m_area = new PreviewMouseTracking::CSaveImageBackgroundArea(*this, GetTileRect(0));
    Trackers().AddTracker(m_area);
    return true;
}

void CSaveImagePreviewPanel::FollowPicture() {
    if (GetSafeHwnd() == nullptr) return;
    const RECT picture = m_window.PreviewRect();
    RECT now{};
    GetWindowRect(GetSafeHwnd(), &now);
    POINT topLeft{now.left, now.top};
    ScreenToClient(GetParent(GetSafeHwnd()), &topLeft);
    if (topLeft.x == picture.left && topLeft.y == picture.top && now.right - now.left == picture.right - picture.left &&
        now.bottom - now.top == picture.bottom - picture.top)
        return;
    MoveTo(picture);
    Trackers().SetClientSize(SIZE{picture.right - picture.left, picture.bottom - picture.top});
    if (m_area != nullptr) Trackers().UpdateTracker(m_area);
}

CFigureData* CSaveImagePreviewPanel::GetFigure(int tile) { return tile == 0 ? m_window.CurrentFigure() : nullptr; }

bool CSaveImagePreviewPanel::HasTileMenu(int tile) { return tile == 0; }

void CSaveImagePreviewPanel::CollectTileMenuItems(std::vector<CTQChoiceMenu::SEntry>& items) {
    m_window.FillPreviewTools(items);
}

RECT CSaveImagePreviewPanel::GetTileRect(int tile) {
    if (tile != 0) return RECT{};
    const RECT picture = m_window.PreviewRect();
    return RECT{0, 0, picture.right - picture.left, picture.bottom - picture.top};
}

void CSaveImagePreviewPanel::OnTileTool(int id) { m_window.RunPreviewTool(id); }

bool CSaveImagePreviewPanel::OnPanelWheel(int delta) { return m_window.PageByWheel(delta); }

void CSaveImagePreviewPanel::PaintPanel(gfx::CGraphics& g, SIZE client) {
    const gfx::RectF area{0, 0, float(client.cx), float(client.cy)};
    CFigureData* figure = m_window.CurrentFigure();
    if (figure != nullptr && ImageIsReady(figure->GetImage()) &&
        figure->Render(RECT{0, 0, client.cx, client.cy}, m_window.MetricsSizeFor(client), g, m_window.Options()))
        return;
    g.FillRectangle(KitColor(*Metrics(), kToolbarBackgroundDarkColor), area);
    if (figure == nullptr) return;
    gfx::StringFormat format;
    format.align = gfx::StringAlignment::Center;
    format.lineAlign = gfx::StringAlignment::Center;
    g.DrawString("Downloading...", Metrics()->GetFont(), area, format, KitColor(*Metrics(), kToolbarTextColor));
}
