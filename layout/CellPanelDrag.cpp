#include "layout/CellPanelDrag.h"

#include <memory>

#include "layout/CellPanel.h"
#include "layout/GridCell.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "platform/Display.h"
#include "viewport/SpineLabelRegistry.h"

namespace {

constexpr const char* kDragClass = "QvCellPanelDrag";
CCellPanelDrag* g_current = nullptr;

}  // namespace

CCellPanelDrag* CCellPanelDrag::Current() { return g_current; }

CCellPanelDrag* CCellPanelDrag::Start(CGridCell* source, bool copy) {
    if (g_current || !source || !source->GetContent() || !source->GetPage() || !source->GetPage()->GetSafeHwnd())
        return nullptr;
    auto drag = std::unique_ptr<CCellPanelDrag>(new CCellPanelDrag(source, copy));
    // A hidden window takes the mouse: it never stands between the pointer
    // and the frames under it.
    drag->EnsureClass(kDragClass);
    if (!drag->CreateEx(WS_EX_TOOLWINDOW, kDragClass, "", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) return nullptr;
    g_current = drag.get();
    SetCapture(drag->GetSafeHwnd());
    POINT cursor{};
    GetCursorPos(&cursor);
    drag->Track(cursor);
    return drag.release();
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

void CCellPanelDrag::Track(POINT screen) {
    m_target = CellUnderPoint(screen);
    m_answer = 0;
    if (m_target && m_source && m_source->GetContent())
        m_answer = m_target->GetPage()->QueryDrop(screen, m_source->GetContent());
}

void CCellPanelDrag::OnMouseMove(WPARAM, POINT pt) {
    ClientToScreen(GetSafeHwnd(), &pt);
    Track(pt);
}

void CCellPanelDrag::OnLButtonUp(WPARAM keys, POINT pt) {
    ClientToScreen(GetSafeHwnd(), &pt);
    Drop(pt, (keys & MK_CONTROL) != 0);
}

void CCellPanelDrag::OnCaptureChanged(HWND) {
    // Another window took the mouse: the drag ends where it began.
    if (!m_ending) Cancel();
}

void CCellPanelDrag::Drop(POINT screen, bool ctrl) {
    Track(screen);
    CGridCell* source = m_source;
    CGridCell* target = m_target;
    const int answer = m_answer;
    const bool copy = m_copy;
    Finish();  // the drag is gone; what it learnt is in locals
    // The dragged panel outlives the drop wherever it lands (a copy leaves
    // it in its cell); it hears the end once the cells are settled.
    ICellPanel* dragged = source ? source->GetContent() : nullptr;
    struct SEnded {
        ICellPanel* panel;
        ~SEnded() {
            if (panel) panel->OnPanelDragEnded();
        }
    } ended{dragged};
    if (!source || !target || target == source || answer == 0 || !dragged) return;
    IGridHost* host = GetGridHost();
    if (host) host->BeginBatchUpdate();
    CGridPage* page = target->GetPage();
    ICellPanel* content = target->GetContent();
    if (ctrl && content && content->IsImagePanel() && content->AppendImagesOf(*source->GetContent())) {
        // Ctrl at the release over an image panel: it shows the dragged
        // panel's images after its own; the dragged panel stays.
        if (!target->IsActive()) target->Activate(true);
    } else if (copy) {
        // The copy takes the target's place; the target's panel goes.
        std::unique_ptr<ICellPanel> clone = source->GetContent()->CloneFor(*page);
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
}

void CCellPanelDrag::Cancel() {
    ICellPanel* dragged = m_source ? m_source->GetContent() : nullptr;
    Finish();
    if (dragged) dragged->OnPanelDragEnded();
}

void CCellPanelDrag::ForgetCell(CGridCell* cell) {
    if (cell == m_target) m_target = nullptr;
    if (cell == m_source) {
        m_source = nullptr;
        Cancel();
    }
}

void CCellPanelDrag::Finish() {
    if (m_ending) return;
    m_ending = true;
    if (g_current == this) g_current = nullptr;
    if (GetCapture() == GetSafeHwnd()) ReleaseCapture();
    DestroyWindow();
    delete this;
}
