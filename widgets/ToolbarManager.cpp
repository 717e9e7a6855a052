#include "widgets/ToolbarManager.h"

#include "widgets/BaseToolbar.h"
#include "widgets/Button.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/WidgetServices.h"

CToolbarManager::CToolbarManager(IToolbarMetrics* metrics) : m_metrics(metrics) {}

CToolbarManager::~CToolbarManager() {
    m_top.reset();
    m_left.reset();
    m_right.reset();
    m_bottom.reset();
    SetTippingToolbar(nullptr);
    DestroyWindow();
}

bool CToolbarManager::Create(HWND parent, int topId, int rightId, int leftId, int bottomId) {
    if (!EnsureClass(kClassName, CS_HREDRAW | CS_VREDRAW)) return false;
    RECT r{};
    ::GetClientRect(parent, &r);
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r, parent, 0xE900)) return false;
    auto make = [this](int orientation, int id) {
        auto c = std::make_unique<CTQFrameToolbarContainer>(this);
        c->Create(GetSafeHwnd(), orientation, id);
        return c;
    };
    m_top = make(0, topId);
    m_left = make(1, leftId);
    m_right = make(1, rightId);
    m_bottom = make(0, bottomId);
    Layout(r.right, r.bottom);
    for (auto* c : {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()}) ShowWindow(c->GetSafeHwnd(), SW_SHOW);
    ShowWindow(GetSafeHwnd(), SW_SHOW);
    return true;
}

void CToolbarManager::AttachWindow(HWND hosted) {
    m_hosted = hosted;
    if (hosted) SetParent(hosted, GetSafeHwnd());
    Relayout();
}

void CToolbarManager::Relayout() {
    const RECT r = GetClientRect();
    Layout(r.right, r.bottom);
}

void CToolbarManager::SetMetrics(IToolbarMetrics* metrics) {
    m_metrics = metrics;
    for (auto* c : {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()})
        if (c) c->SetMetrics(metrics);
}

void CToolbarManager::Layout(int W, int H) {
    const int t = m_top ? m_top->GetThickness() : 0, b = m_bottom ? m_bottom->GetThickness() : 0;
    const int l = m_left ? m_left->GetThickness() : 0, r = m_right ? m_right->GetThickness() : 0;
    if (m_top) MoveWindow(m_top->GetSafeHwnd(), 0, 0, W, t, TRUE);
    if (m_bottom) MoveWindow(m_bottom->GetSafeHwnd(), 0, H - b, W, b, TRUE);
    if (m_left) MoveWindow(m_left->GetSafeHwnd(), 0, t, l, H - b - t, TRUE);
    if (m_right) MoveWindow(m_right->GetSafeHwnd(), W - r, t, r, H - b - t, TRUE);
    if (m_hosted) MoveWindow(m_hosted, l, t, W - r - l, H - b - t, TRUE);
}

void CToolbarManager::RebuildToolbars() {
    CTQFrameToolbarContainer* all[] = {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()};
    for (auto* c : all)
        if (c) c->BeginUpdate();
    for (auto* c : all)
        if (c) c->RemoveAllToolbars();
    for (auto* c : all)
        if (c) c->EndUpdate();
    Relayout();
}

void CToolbarManager::ReleaseToolbars() {
    for (auto* c : {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()})
        if (c) c->ReleaseToolbars();
}

void RefreshToolbarButtons(ITQToolbarContainer& container) {
    for (auto at = container.GetPosition(nullptr, ITQToolbarContainer::kFirst); at;) {
        if (auto* toolbar = dynamic_cast<CTQBaseToolbar*>(container.GetToolbarAt(at)))
            for (ITQToolbarItem* item : toolbar->Items())
                if (auto* button = dynamic_cast<CTQButton*>(item)) button->Refresh();
        auto next = container.GetPosition(at, ITQToolbarContainer::kNextInRow);
        at = next ? next : container.GetPosition(at, ITQToolbarContainer::kNextRowFirst);
    }
}

void CToolbarManager::RefreshToolbars() {
    for (auto* c : {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()})
        if (c) RefreshToolbarButtons(*c);
}

void CToolbarManager::RedrawToolbars() {
    for (auto* c : {m_top.get(), m_left.get(), m_right.get(), m_bottom.get()})
        if (c) RedrawWindow(c->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CToolbarManager::OnSize(UINT, int cx, int cy) {
    Layout(cx, cy);
    Default();
}

void CToolbarManager::OnKeyDown(UINT key, LPARAM flags) { WidgetServices().ForwardKey(WM_KEYDOWN, key, flags); }
void CToolbarManager::OnKeyUp(UINT key, LPARAM flags) { WidgetServices().ForwardKey(WM_KEYUP, key, flags); }
