/*
 * Creates, finds and destroys the master and slave frames and leaves other kinds to
 * CPlainFrameFactory. Two lists run side by side: m_frames owns the windows, while m_group holds
 * plain pointers to them and is lent to each window through its context. Calls that take a handle
 * look the frame up first; for an unknown one, destroying, panel lookup and recolouring fall back
 * to the base class, while the placement calls do nothing.
 */
#include "app/MainFrameFactory.h"

#include <algorithm>

#include "app/FrameClient.h"
#include "layout/GridPage.h"
#include "platform/Window.h"
#include "widgets/ToolbarMetrics.h"

CMainFrameFactory::CMainFrameFactory(const CQVMainFrm::SContext& context) : m_context(context) {}

CMainFrameFactory::~CMainFrameFactory() {
    // Windows go before the objects that the group list points at.
    while (!m_frames.empty()) DestroyFrame(m_frames.back()->GetSafeHwnd());
}

HWND CMainFrameFactory::CreateFrame(const SFrameRequest& request) {
    if (request.kind != EFrameKind::kMasterFrame && request.kind != EFrameKind::kSlaveFrame)
        return CPlainFrameFactory::CreateFrame(request);
    CQVMainFrm::SContext context = m_context;
    context.group = &m_group;
    auto frame = std::make_unique<CQVMainFrm>(request, context);
    // Joins the group before Create, so the shared list already holds the frame while its window
    // is being made; a failure takes it out again.
    m_group.push_back(frame.get());
    if (!frame->Create()) {
        m_group.pop_back();
        return nullptr;
    }
    // Read before the move below, which leaves `frame` empty.
    HWND h = frame->GetSafeHwnd();
    m_frames.push_back(std::move(frame));
    return h;
}

CQVMainFrm* CMainFrameFactory::Find(HWND frame) const {
    // The null test matters because a frame without a window also reports a null handle and would
    // otherwise match.
    for (CQVMainFrm* f : m_group)
        if (frame && f->GetSafeHwnd() == frame) return f;
    return nullptr;
}

void CMainFrameFactory::DestroyFrame(HWND frame) {
    auto it = std::find_if(m_frames.begin(), m_frames.end(),
                           [frame](const auto& f) { return frame && f->GetSafeHwnd() == frame; });
    if (it == m_frames.end()) {
        CPlainFrameFactory::DestroyFrame(frame);
        return;
    }
    // Local ownership keeps the frame alive after both lists have dropped it, until its placement
    // is saved and reset() destroys it.
    std::unique_ptr<CQVMainFrm> gone = std::move(*it);
    m_frames.erase(it);
    // Out of the group first: its last messages minimise or restore no one.
    m_group.erase(std::find(m_group.begin(), m_group.end(), gone.get()));
    gone->SavePlacement();
    gone.reset();
}

void CMainFrameFactory::FramePlaced(HWND frame, const RECT& rect, UINT dpi, const CToolbarMetrics* metrics) {
    if (CQVMainFrm* f = Find(frame)) f->Placed(rect, dpi, metrics);
}

HWND CMainFrameFactory::PanelAtPoint(HWND frame, POINT screen) {
    CQVMainFrm* f = Find(frame);
    if (!f) return CPlainFrameFactory::PanelAtPoint(frame, screen);
    CQVClient* client = f->Client();
    CGridPage* page = client ? client->GetShownPage() : nullptr;
    HWND pageWindow = page ? page->GetSafeHwnd() : nullptr;
    if (!pageWindow || !IsWindowVisible(pageWindow)) return nullptr;
    RECT r{};
    GetWindowRect(pageWindow, &r);
    if (!r.Contains(screen)) return nullptr;
    POINT p = screen;
    ScreenToClient(pageWindow, &p);
    // Expects client coordinates, hence the conversion above, and returns the page itself where no
    // child lies under the point, which counts as no panel.
    HWND child = ChildWindowFromPoint(pageWindow, p);
    return child == pageWindow ? nullptr : child;
}

void CMainFrameFactory::ApplySystemColours(HWND frame) {
    if (CQVMainFrm* f = Find(frame)) {
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        (void)f;
        return;
    }
    CPlainFrameFactory::ApplySystemColours(frame);
}

void CMainFrameFactory::SavePlacements() {
    for (CQVMainFrm* f : m_group) f->SavePlacement();
}

bool CMainFrameFactory::SavePlacement(HWND frame) {
    CQVMainFrm* main = Find(frame);
    return main && main->SavePlacement();
}
