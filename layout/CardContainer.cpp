/*
 * Keeps a card panel stretched over a container window and passes drop and release questions on to
 * it. SetHostedPanel, a move and a usable resize all end in PlaceHostedPanel, which does nothing
 * until both windows exist. The base container only borrows its panel through a plain pointer. The
 * thumbnail variant owns its panel, builds it while its own window is being created, and detaches
 * it before destroying it.
 */
#include "layout/CardContainer.h"

#include "layout/CardPanel.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailMetrics.h"
#include "viewport/ImagePanel.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "settings/CorvaneConnectApp.h"

CCardContainer::~CCardContainer() = default;

bool CCardContainer::Create(HWND parent, const RECT& rect, UINT id) {
    if (!EnsureClass(kClassName, 0, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id);
}

bool CCardContainer::OnCreate(const CREATESTRUCT&) { return true; }

void CCardContainer::SetHostedPanel(CCardPanel* panel) {
    m_panel = panel;
    PlaceHostedPanel();
}

int CCardContainer::GetKind() const { return m_panel ? m_panel->Kind() : -1; }

int CCardContainer::QueryDrop(POINT screen, const CWindowObject* dragged) const {
    return m_panel ? m_panel->QueryDrop(screen, dragged) : 0;
}

// A null panel fails the cast and gives 0 like a panel of another kind. The container check keeps
// a panel held elsewhere from being released through this one.
int CCardContainer::ReleasePanel(CQVPanel* panel) {
    auto* image = dynamic_cast<CImagePanel*>(panel);
    if (!image || image->GetContainer() != this || !m_panel) return 0;
    return m_panel->ReleasePanel(panel);
}

int CCardContainer::DropPanel(POINT screen, CQVPanel* panel, CQVPanel** replaced, int flags) {
    (void)flags;
    // Asked again at the drop itself, so a refusal holds even if the caller skipped the query.
    if (!m_panel || QueryDrop(screen, panel) == 0) return 0;
    return m_panel->DropPanel(screen, panel, replaced);
}

void CCardContainer::PlaceHostedPanel() {
    if (!m_panel || !m_panel->GetSafeHwnd() || !GetSafeHwnd()) return;
    const RECT r = GetClientRect();
    // The origin is 0, 0 because a child is placed relative to its parent's client area.
    SetWindowPos(m_panel->GetSafeHwnd(), HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
}

LRESULT CCardContainer::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The base class handles the message first and its result is returned unchanged, so the
    // placement comes on top of normal handling.
    const LRESULT result = CPanelContainer::WindowProc(msg, wParam, lParam);
    if (msg == WM_MOVE) PlaceHostedPanel();
    return result;
}

void CCardContainer::OnSize(UINT kind, int cx, int cy) {
    Default();
    // A minimised frame, or one side 0 (a collapsed pane): the panel keeps
    // its size, so its layout is not thrown away.
    HWND parent = GetSafeHwnd() ? GetParent(GetSafeHwnd()) : nullptr;
    if (kind == SIZE_MINIMIZED || (parent && IsIconic(parent)) || cx == 0 || cy == 0) return;
    PlaceHostedPanel();
}

// The settings are copied, so the caller's structure may go afterwards. The source and metrics
// stay plain pointers and must still be valid when OnCreate hands them to the panel.
CThumbContainer::CThumbContainer(IThumbnailSource* source, const IToolbarMetrics* metrics,
                                 const SThumbnailSettings& settings)
    : m_source(source), m_metrics(metrics), m_settings(std::make_unique<SThumbnailSettings>(settings)) {}

CThumbContainer::~CThumbContainer() {
    // The panel (a child) goes before the container's window.
    SetHostedPanel(nullptr);
    m_thumbPanel.reset();
}

bool CThumbContainer::Create(HWND parent, const RECT& rect) {
    return CCardContainer::Create(parent, rect, kCardContainerControlId);
}

bool CThumbContainer::OnCreate(const CREATESTRUCT& cs) {
    if (!CCardContainer::OnCreate(cs)) return false;
    auto panel = std::make_unique<CThumbPanel>(m_source, m_metrics, *m_settings);
    const RECT r{0, 0, cs.cx, cs.cy};
    // On failure the local pointer destroys the half-made panel and m_thumbPanel stays null.
    if (!panel->Create(GetSafeHwnd(), r, kThumbPanelControlId)) return false;
    // Stored before SetUp, so Panel() already answers while the panel is being set up.
    m_thumbPanel = std::move(panel);
    m_thumbPanel->SetUp(this);
    // Set up: it paints and takes hints from now on. The schedulers wait
    // meanwhile, so no finished download reaches the strip half made.
    const CSchedulerPause hold;
    m_thumbPanel->SetBusy(false);
    return true;
}
