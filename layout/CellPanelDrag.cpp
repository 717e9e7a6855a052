#include "layout/CellPanelDrag.h"

#include <memory>

#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/ThumbnailMetrics.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileImg.h"

namespace {

CCellPanelDrag* g_current = nullptr;

}  // namespace

CCellPanelDrag* CCellPanelDrag::Current() { return g_current; }

CCellPanelDrag* CCellPanelDrag::Start(CGridCell* source, bool copy) {
    if (g_current || CTHDraggedPanel::Current() || !source || !source->GetContent() || !source->GetPage() ||
        !source->GetPage()->GetSafeHwnd())
        return nullptr;
    HWND page = source->GetPage()->GetSafeHwnd();
    IGridHost* host = GetGridHost();
    const IToolbarMetrics* metrics = host ? host->GetFrameMetrics(GetAncestor(page, GA_ROOT)) : nullptr;
    IThumbnailSource* thumbnails = host ? host->GetThumbnailSource() : nullptr;
    const SThumbnailSettings settings = thumbnails ? thumbnails->Settings() : SThumbnailSettings{};
    // The window owns the item and the item the drag; the window deletes
    // itself when the item has dropped or been cancelled.
    auto* window = new CTHDraggedPanel(metrics, settings, thumbnails);
    std::unique_ptr<CCellPanelDrag> drag(new CCellPanelDrag(source, copy));
    CCellPanelDrag* self = drag.get();
    window->cellAt = [self](POINT screen) { return self->Track(screen); };
    window->SetMove(!copy);
    auto item = std::make_unique<CPanelImagePanel>(window, std::move(drag));
    if (auto* image = dynamic_cast<CImageCellPanel*>(source->GetContent())) item->SetPanel(&image->Panel());
    self->m_window = window;
    g_current = self;
    // A window that cannot be made has taken the item, and the drag, with it.
    if (!window->StartDrag(page, std::move(item))) return nullptr;
    return self;
}

CCellPanelDrag::~CCellPanelDrag() {
    if (g_current == this) g_current = nullptr;
}

CGridCell* CCellPanelDrag::CellUnderPoint(POINT screen) {
    if (IGridHost* host = GetGridHost(); host && host->IsPanelSearchBlocked()) return nullptr;
    // From the deepest window under the point out to its page; a dialog or
    // another program's window over the frame is no target.
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w)) {
        auto* page = dynamic_cast<CGridPage*>(CWindowObject::FromHandle(w));
        if (!page) continue;
        POINT pt = screen;
        ScreenToClient(w, &pt);
        return page->CellAtPoint(pt.x, pt.y);
    }
    return nullptr;
}

CGridCell* CCellPanelDrag::Track(POINT screen) {
    m_point = screen;
    m_target = CellUnderPoint(screen);
    m_answer = 0;
    if (m_target && m_source && m_source->GetContent())
        m_answer = m_target->GetPage()->QueryDrop(screen, m_source->GetContent());
    return m_answer != 0 ? m_target : nullptr;
}

void CCellPanelDrag::Ended() {
    m_ended = true;
    m_window = nullptr;
    if (g_current == this) g_current = nullptr;
}

void CCellPanelDrag::DropOn(CGridCell* target, int flags, IThumbnailSource* thumbnails) {
    if (m_ended) return;
    const POINT screen = m_point;
    CGridCell* source = m_source;
    const int answer = m_answer;
    const bool copy = (flags & kDropMove) == 0;
    const bool ctrl = (flags & kDropControl) != 0;
    Ended();
    // The dragged panel outlives the drop wherever it lands (a copy leaves
    // it in its cell); it hears the end once the cells are settled.
    ICellPanel* dragged = source ? source->GetContent() : nullptr;
    struct SEnded {
        ICellPanel* panel;
        ~SEnded() {
            if (panel) panel->OnPanelDragEnded();
        }
    } ended{dragged};
    if (!source || !target || answer == 0 || !dragged) return;
    if (target == source) {
        // Back on its own cell: it only draws again.
        if (!copy) source->GetPage()->UpdateNow();
        return;
    }
    IGridHost* host = GetGridHost();
    if (host) host->BeginBatchUpdate();
    CGridPage* page = target->GetPage();
    ICellPanel* content = target->GetContent();
    auto* carried = dynamic_cast<CImageCellPanel*>(dragged);
    CTileImg* shown = carried ? carried->Panel().GetFirstViewTile() : nullptr;
    if (carried && target->HoldsPluginCell()) {
        // A plug-in cell: its plug-in takes the panel when it accepts it (the
        // page's drop test asked it already) and a moved panel's cell gets
        // its own panel back; a copy stays where it is.
        if (target->OfferImagePanel(carried->Panel())) {
            if (!copy) {
                ended.panel = nullptr;  // it goes with its cell's content
                if (std::unique_ptr<ICellPanel> moved = source->SetPanel(nullptr)) {
                    moved->OnPanelDragEnded();
                    moved->OnLeaving();
                }
            }
            if (!target->IsActive()) target->Activate(true);
        }
    } else if ((flags & kDropInsert) && thumbnails && shown && shown->GetImage() && content && content->IsImagePanel()) {
        // Over the target's insert area: it shows the carried panel's image.
        thumbnails->ShowImageInCell(*shown->GetImage(), target);
        if (!target->IsActive()) target->Activate(true);
    } else if (ctrl && content && content->IsImagePanel() && content->AppendImagesOf(*dragged)) {
        // Ctrl at the release over an image panel: it shows the dragged
        // panel's images after its own; the dragged panel stays.
        if (!target->IsActive()) target->Activate(true);
    } else if (copy) {
        // The copy takes the target's place; the target's panel goes.
        std::unique_ptr<ICellPanel> clone = dragged->CloneFor(*page);
        std::unique_ptr<ICellPanel> replaced;
        if (clone && page->DropPanel(screen, std::move(clone), replaced)) {
            replaced.reset();
            if (!target->IsActive()) target->Activate(true);
            // The copy's slices get the labels of the document's spine groups.
            ReapplySpineLabelGroups();
        }
    } else {
        std::unique_ptr<ICellPanel> moving = source->SetPanel(nullptr);
        if (moving) moving->OnLeaving();
        std::unique_ptr<ICellPanel> replaced;
        if (moving && page->DropPanel(screen, std::move(moving), replaced)) {
            // The two cells exchange their panels.
            if (replaced) source->SetPanel(std::move(replaced));
            if (!target->IsActive()) target->Activate(true);
        } else if (moving) {
            source->SetPanel(std::move(moving));  // nothing took it: back where it was
        }
    }
    if (host) host->EndBatchUpdate();
    source->GetPage()->UpdateNow();
    page->UpdateNow();
    // The strips' marks of the images shown follow the cells.
    if (CThumbnailPanelManager* strips = GetThumbnailPanelManager()) strips->RepaintPanels();
}

void CCellPanelDrag::Cancelled() {
    if (m_ended) return;
    ICellPanel* dragged = m_source ? m_source->GetContent() : nullptr;
    Ended();
    if (dragged) dragged->OnPanelDragEnded();
}

void CCellPanelDrag::Cancel() {
    // The window cancels its item, whose end is this drag's (which goes with it).
    if (CTHDraggedPanel* window = m_window) {
        window->Cancel();
        return;
    }
    Cancelled();
}

void CCellPanelDrag::ForgetCell(CGridCell* cell) {
    if (cell == m_target) m_target = nullptr;
    if (cell == m_source) {
        m_source = nullptr;
        Cancel();
    }
}
