/*
 * Places the toolbar manager inside a main frame and works out the middle rectangle that its four
 * containers leave free. The frame calls Layout(area), which moves the manager's window and
 * returns that middle in frame coordinates. Layout(width, height) computes it from the container
 * thicknesses and, outside a frame layout, reports a change through the relayout callback, which
 * ends in CQVMainFrm::RecalcLayout and so in Layout(area) again.
 */
#include "app/frames/FrameToolbars.h"

#include "app/frames/MainFrame.h"
#include "platform/Window.h"
#include "widgets/FrameToolbarContainer.h"

CFrameToolbarManager::CFrameToolbarManager(IToolbarMetrics* metrics, std::function<void()> relayout)
    : CToolbarManager(metrics), m_relayout(std::move(relayout)) {}

bool CFrameToolbarManager::Create(HWND frame, const int* ids) {
    if (!CToolbarManager::Create(frame, ids[0], ids[1], ids[2], ids[3])) return false;
    // Under the splitter, which covers the middle.
    SetWindowPos(GetSafeHwnd(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

void CFrameToolbarManager::Layout(int width, int height) {
    CToolbarManager::Layout(width, height);
    const int t = Top() ? Top()->GetThickness() : 0, b = Bottom() ? Bottom()->GetThickness() : 0;
    const int l = Left() ? Left()->GetThickness() : 0, r = Right() ? Right()->GetThickness() : 0;
    // With width 1000, left 40 and right 60 the middle runs from 40 to 940. If the containers need
    // more than the width, it shrinks to zero width instead of turning inside out.
    const RECT middle{l, t, std::max(l, width - r), std::max(t, height - b)};
    const bool changed = middle.left != m_middle.left || middle.top != m_middle.top ||
                         middle.right != m_middle.right || middle.bottom != m_middle.bottom;
    m_middle = middle;
    // A container changed on its own: the splitter follows.
    if (changed && !m_inFrameLayout && m_relayout) m_relayout();
}

RECT CFrameToolbarManager::Layout(const RECT& area) {
    // Keeps the callback quiet during the frame's own layout, which would otherwise start
    // RecalcLayout again from within itself.
    m_inFrameLayout = true;
    MoveWindow(GetSafeHwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    Relayout();
    m_inFrameLayout = false;
    return RECT{area.left + m_middle.left, area.top + m_middle.top, area.left + m_middle.right,
                area.top + m_middle.bottom};
}

void CFrameToolbarManager::SetMetrics(const IToolbarMetrics& metrics) {
    // The containers only read the metrics.
    CToolbarManager::SetMetrics(const_cast<IToolbarMetrics*>(&metrics));
    Relayout();
}

std::unique_ptr<IFrameToolbars> CFrameToolbarSource::MakeToolbars(HWND frame, const IToolbarMetrics& metrics) {
    auto toolbars = std::make_unique<CFrameToolbarManager>(const_cast<IToolbarMetrics*>(&metrics), [frame] {
        if (CQVMainFrm* main = CQVMainFrm::FromWindow(frame)) main->RecalcLayout();
    });
    if (!toolbars->Create(frame)) return nullptr;
    return toolbars;
}
