/*
 * Makes, finds and destroys the viewer's frame windows, which callers name by window handle.
 * CreateFrame splits on the request's kind: cards are kept in m_cards, main frames are owned by
 * m_frames and listed again as raw pointers in m_group, and other kinds go to the base class. Each
 * main frame gets that group list through its context. The remaining calls look the handle up in
 * these lists, and several pass a handle they do not know to CPlainFrameFactory. m_frames and
 * m_group must change together, which CreateFrame and DestroyFrame see to.
 */
#include "app/frames/MainFrameFactory.h"

#include <algorithm>

#include "app/frames/FrameClient.h"
#include "app/frames/TabFrame.h"
#include "app/frames/SplitterWnd.h"
#include "layout/GridPage.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/WindowObject.h"
#include "viewport/ImagePanel.h"
#include "viewport/ThumbnailPanelManager.h"
#include "platform/Window.h"
#include "widgets/ToolbarMetrics.h"

CMainFrameFactory::CMainFrameFactory(const CQVMainFrm::SContext& context) : m_context(context) {}

CMainFrameFactory::~CMainFrameFactory() {
    // Members go in reverse order of declaration, which would keep the cards alive after m_group.
    // Cleared here, a closing card can still ask this object, its host, for the main frames' work
    // areas.
    m_cards.clear();
    // Windows go before the objects that the group list points at.
    while (!m_frames.empty()) DestroyFrame(m_frames.back()->GetSafeHwnd());
}

HWND CMainFrameFactory::CreateFrame(const SFrameRequest& request) {
    switch (request.kind) {
    case EFrameKind::kInfoFrame: {
        // Without a master frame the requested rectangle stands; with one, its work rectangle
        // replaces it.
        RECT primary = request.rect;
        bool found = false;
        for (CQVMainFrm* f : m_group)
            if (f->WindowName() == "MasterFrame") primary = f->WorkRect(), found = true;
        auto info =
            std::make_unique<CInfoFrame>(m_context.profile, static_cast<ICardFrameHost*>(this), request.metrics);
        if (!info->Create(primary, nullptr)) return nullptr;
        info->SetContextMenuId(ContextMenuIdForFrame(request.kind));
        if (!found) info->RestorePlacement(CInfoFrame::DefaultRect(nullptr));
        // A frame made after SetActiveTileSource gets the stored source here; that method reaches
        // the ones that already exist.
        info->BindActiveTile(m_activeTile);
        m_cards.push_back(std::move(info));
        return m_cards.back()->GetSafeHwnd();
    }
    case EFrameKind::kReportFrame:
    case EFrameKind::kPatientFolderFrame:
    case EFrameKind::kTranscribeFrame: {
        const bool collaborative = request.kind == EFrameKind::kReportFrame;
        std::unique_ptr<CCardFrame> card;
        // The report and transcription frames come from the reports side when it is there.
        if (request.kind != EFrameKind::kPatientFolderFrame && m_reportFrames)
            card = m_reportFrames(request, m_context.profile, static_cast<ICardFrameHost*>(this));
        // A null from the maker falls back to a card built here. Create runs only in this branch,
        // so a card from the maker must come with its window already made.
        if (!card) {
            if (request.kind == EFrameKind::kPatientFolderFrame)
                card = std::make_unique<CCardFrame>(request.letter, FrameKindName(request.kind), m_context.profile,
                                                    static_cast<ICardFrameHost*>(this), collaborative);
            else
                card = std::make_unique<CTabFrame>(request.letter, FrameKindName(request.kind), m_context.profile,
                                                   static_cast<ICardFrameHost*>(this), collaborative);
            if (!card->Create(request.rect, nullptr)) return nullptr;
        }
        card->SetContextMenuId(ContextMenuIdForFrame(request.kind));
        card->RestorePlacement(card->DefaultPlacement(request.rect));
        m_cards.push_back(std::move(card));
        return m_cards.back()->GetSafeHwnd();
    }
    case EFrameKind::kMasterFrame:
    case EFrameKind::kSlaveFrame:
        break;
    default:
        return CPlainFrameFactory::CreateFrame(request);
    }
    CQVMainFrm::SContext context = m_context;
    // The context points at the factory's own list, so a frame made earlier also sees those added
    // later.
    context.group = &m_group;
    auto frame = std::make_unique<CQVMainFrm>(request, context);
    // Listed before Create, so that whatever runs during window creation already finds the frame
    // in its group; on failure pop_back takes the entry off again.
    m_group.push_back(frame.get());
    if (!frame->Create()) {
        m_group.pop_back();
        return nullptr;
    }
    HWND h = frame->GetSafeHwnd();
    m_frames.push_back(std::move(frame));
    return h;
}

void CMainFrameFactory::SetActiveTileSource(SInputData<CTileImg*>* tile) {
    m_activeTile = tile;
    for (const auto& card : m_cards)
        if (auto* info = dynamic_cast<CInfoFrame*>(card.get())) info->BindActiveTile(tile);
}

void CMainFrameFactory::RefreshInfoFramePanel() {
    for (const auto& card : m_cards)
        if (auto* info = dynamic_cast<CInfoFrame*>(card.get())) info->RefreshPanel();
}

CQVMainFrm* CMainFrameFactory::Find(HWND frame) const {
    // A frame without a window may report a null handle, so a null argument must not match it.
    for (CQVMainFrm* f : m_group)
        if (frame && f->GetSafeHwnd() == frame) return f;
    return nullptr;
}

CCardFrame* CMainFrameFactory::FindCard(HWND frame) const {
    for (const auto& card : m_cards)
        if (frame && card->GetSafeHwnd() == frame) return card.get();
    return nullptr;
}

std::vector<RECT> CMainFrameFactory::MainFrameWorkAreas() {
    std::vector<RECT> areas;
    for (CQVMainFrm* f : m_group) areas.push_back(f->WorkRect());
    return areas;
}

void CMainFrameFactory::DestroyFrame(HWND frame) {
    auto card = std::find_if(m_cards.begin(), m_cards.end(),
                             [frame](const auto& c) { return frame && c->GetSafeHwnd() == frame; });
    if (card != m_cards.end()) {
        (*card)->SavePlacement(false);
        m_cards.erase(card);
        return;
    }
    auto it = std::find_if(m_frames.begin(), m_frames.end(),
                           [frame](const auto& f) { return frame && f->GetSafeHwnd() == frame; });
    if (it == m_frames.end()) {
        CPlainFrameFactory::DestroyFrame(frame);
        return;
    }
    // Ownership moves to a local first: the frame leaves both lists while its window still lives,
    // SavePlacement then works on that window, and reset destroys it last.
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
    // ChildWindowFromPoint takes client coordinates and returns the parent itself where no child
    // covers the point; that answer becomes null, so bare page area does not pass as a panel.
    POINT p = screen;
    ScreenToClient(pageWindow, &p);
    HWND child = ChildWindowFromPoint(pageWindow, p);
    return child == pageWindow ? nullptr : child;
}

bool CMainFrameFactory::IsImagePanel(HWND panel) {
    // A null from FromHandle stays null through dynamic_cast, so it counts as no image panel.
    return dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(panel)) != nullptr;
}

void CMainFrameFactory::ApplySystemColours(HWND frame) {
    if (CQVMainFrm* f = Find(frame)) {
        // The frame and its children are only marked for repainting; the painting itself follows
        // with their next WM_PAINT.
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
    // Cards are asked first. A handle in neither list gives false, as does a main frame whose own
    // SavePlacement returns false.
    if (CCardFrame* card = FindCard(frame)) return card->SavePlacement(true);
    CQVMainFrm* main = Find(frame);
    return main && main->SavePlacement();
}

void CMainFrameFactory::RefreshThumbnails() {
    // The strips the manager shows reload through it (one layout of the
    // continuous strip); a strip it does not show reads the list when it
    // shows again, or here when no manager exists.
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    if (manager) manager->ReloadAndRepaint();
    for (CQVMainFrm* frame : m_group)
        if (frame->Splitter() && frame->Splitter()->Thumbnails() && (!manager || !frame->Splitter()->ThumbnailPanel()->IsActive()))
            frame->Splitter()->Thumbnails()->Refresh();
}

void CMainFrameFactory::UpdateThumbnails() {
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    // The same split as in RefreshThumbnails: panels active under the manager are left to it, and
    // the loop takes the inactive ones, or all of them without a manager.
    if (manager) manager->UpdatePanels();
    for (CQVMainFrm* frame : m_group)
        if (frame->Splitter() && frame->Splitter()->Thumbnails() && (!manager || !frame->Splitter()->ThumbnailPanel()->IsActive()))
            frame->Splitter()->Thumbnails()->UpdateStrip();
}
