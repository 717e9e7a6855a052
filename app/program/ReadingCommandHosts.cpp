/*
 * Carries out the reading commands on the active image panel, with the tile of its first view as
 * the source of what is read or copied. When there is no such tile the queries return false and
 * leave the caller's value untouched, and the setters do nothing. Changes meant for the whole
 * panel go through the panel, others to that one tile. The snap pop-up stands apart: it is known
 * only by its window handle, which is looked up again before each use because the pop-up can be
 * gone by then.
 */
#include "app/program/ReadingCommandHosts.h"

#include <algorithm>
#include <iterator>

#include "app/program/ViewportHosts.h"
#include "dicom/DcvImage.h"
#include "settings/ModalityTable.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "platform/Display.h"
#include "platform/WindowObject.h"
#include "viewport/TileImg.h"
#include "widgets/FloatingToolbar.h"
#include "widgets/Menu.h"
#include "widgets/Toolbar.h"

namespace {

// The tile of the active panel's first view, with its panel.
CTileImg* FirstTile(CProgramPanelHost& panels, CImagePanel*& panel) {
    // The panel is written even when it has no tile, so callers test the returned tile: one that
    // is not null implies a panel, which they then use without a check of its own.
    panel = panels.GetActivePanel();
    return panel != nullptr ? panel->GetFirstViewTile() : nullptr;
}

}  // namespace

void CProgramReadingCommands::RepaintAllViews() { m_panels.RepaintPanels(); }

bool CProgramReadingCommands::GetActiveSnap(SActiveSnap& snap) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return false;
    snap.position = tile->GetAlignmentPosition();
    snap.region = tile->GetFitRegion();
    const CDcvImage* image = tile->GetImage();
    // A tile without an image still answers, as not mammography.
    snap.mammography = image != nullptr && image->GetModality() == kModalityMG;
    return true;
}

// The tile is asked for only as a condition: a panel without a first view tile has nothing to snap
// and gives false.
bool CProgramReadingCommands::SnapActivePanel(int position, int region) {
    CImagePanel* panel = nullptr;
    if (FirstTile(m_panels, panel) == nullptr) return false;
    panel->SnapToBorder(position, region);
    return true;
}

void CProgramReadingCommands::CopyFirstTileToPanel(ESeriesCopy what) {
    CImagePanel* panel = nullptr;
    CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return;
    // The user's step: recorded, replayed on the linked cells and mirrored.
    switch (what) {
        case ESeriesCopy::kOrientation: panel->SetOrientation(tile->m_nOrientation, true, true, true); break;
        case ESeriesCopy::kZoom: {
            // The factors count only with the explicit bit. A tile with the bit and factors 2.0 by
            // 1.5 passes just these; without it the flags go out with 1.0 by 1.0, whatever the
            // tile's factors hold.
            const bool explicitZoom = (tile->m_nZoomFlags & CTileImg::kZoomExplicit) != 0;
            panel->SetImgZoomFactor(tile->m_nZoomFlags, explicitZoom ? tile->m_dZoomX : 1.0,
                                    explicitZoom ? tile->m_dZoomY : 1.0);
            break;
        }
        case ESeriesCopy::kWindowLevel:
            panel->UseLightWindowLevel(tile->m_light.width, tile->m_light.centre, true, true, true);
            break;
        case ESeriesCopy::kInvert: panel->UseLightInvert(tile->m_bInvert, true, true, true); break;
        case ESeriesCopy::kGreyscale: panel->UseGreyscale(tile->m_bGreyscale, true, true, true); break;
        case ESeriesCopy::kImageProcessing: {
            // The other tiles run the same filters (or lose theirs); the
            // panel lays out again.
            CTileHostBatch batch;
            // The batch above lives to the end of this case's block, so it spans both the handing
            // over of the filters and the new layout.
            tile->PushFilterSetToPanel();
            panel->InvalidatePanel();
            break;
        }
    }
}

void CProgramReadingCommands::StepViewProgression(bool forward) {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->StepViewProgression(forward);
}

void CProgramReadingCommands::RestartViewProgression() {
    // One redraw batch: the panel and its smart link paint once at its end.
    if (CImagePanel* panel = m_panels.GetActivePanel()) {
        CTileHostBatch batch;
        panel->RestartViewProgression();
    }
}

void CProgramReadingCommands::EndViewProgression() {
    if (CImagePanel* panel = m_panels.GetActivePanel()) panel->ResetViewProgression();
}

bool CProgramReadingCommands::GetAnatomyInverted(bool& on) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return false;
    on = tile->IsAnatomyInverted();
    return true;
}

void CProgramReadingCommands::SetAnatomyInverted(bool on) {
    CImagePanel* panel = nullptr;
    if (CTileImg* tile = FirstTile(m_panels, panel)) {
        tile->SetAnatomyInverted(on);
        // Only the first view's tile is switched and refreshed; the panel's other tiles are not
        // addressed here.
        tile->RefreshDisplay(0);
    }
}

bool CProgramReadingCommands::GetSelectedImageMark(bool hashMarks, bool& on) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    const CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
    if (image == nullptr) return false;
    // The first tile's image answers for the whole panel, and a flag value other than 0 counts as
    // on.
    on = (hashMarks ? image->GetHashMarkFlag() : image->GetReferenceLineFlag()) != 0;
    return true;
}

void CProgramReadingCommands::SetSelectedImageMark(bool hashMarks, bool on) {
    CImagePanel* panel = nullptr;
    CTileImg* tile = FirstTile(m_panels, panel);
    // The same condition as in the query above: the mark can be set just when it can be read.
    if (tile == nullptr || tile->GetImage() == nullptr) return;
    // Every image the panel shows takes the mark.
    if (hashMarks) panel->SetShowHashMarksOnSelected(on ? 1 : 0);
    else panel->SetShowLocalizerOnSelected(on ? 1 : 0);
    // The lines of the other panels' images are drawn again with it.
    RepaintAllViews();
}

bool CProgramReadingCommands::GetSkinLineShown(bool& shown) {
    CImagePanel* panel = nullptr;
    const CTileImg* tile = FirstTile(m_panels, panel);
    if (tile == nullptr) return false;
    const ITileAnnotations* set = tile->GetAnnotations();
    // A tile without annotations is still an answer: the line is not shown. Only the value 1
    // counts as shown.
    shown = set != nullptr && set->GetSkinLineVisibility() == 1;
    return true;
}

void CProgramReadingCommands::RequestSkinLine(bool show) {
    CImagePanel* panel = nullptr;
    if (CTileImg* tile = FirstTile(m_panels, panel)) tile->RequestSkinLine(show);
}

// A handle is kept instead of a pointer because the pop-up deletes itself, which would leave a
// pointer dangling. IsWindow turns away a destroyed window, and the cast gives null if the handle
// now belongs to a window of another kind.
CTQSDFloatingToolbar* CProgramReadingCommands::SnapMatrix() const {
    if (m_snapMatrix == nullptr || !IsWindow(m_snapMatrix)) return nullptr;
    return dynamic_cast<CTQSDFloatingToolbar*>(CWindowObject::FromHandle(m_snapMatrix));
}

void CProgramReadingCommands::ShowSnapMatrix() {
    // One at a time: an open one closes (it deletes itself).
    if (CTQSDFloatingToolbar* open = SnapMatrix()) SendMessage(open->GetSafeHwnd(), kCloseKitPopupMessage, 0, 0);
    // SendMessage came back only after the old pop-up had handled its closing. With the handle
    // forgotten here, the early returns below leave no pop-up on record.
    m_snapMatrix = nullptr;
    POINT cursor{};
    GetCursorPos(&cursor);
    const IToolbarMetrics* metrics = nullptr;
    const HWND frame = frameAt ? frameAt(cursor, metrics) : nullptr;
    IToolbarItemLookup* lookup = GetToolbarItemLookup();
    if (frame == nullptr || metrics == nullptr || lookup == nullptr) return;
    // Until Create succeeds the pop-up belongs to this method, which deletes it on failure;
    // afterwards it ends its own life when it closes.
    auto* popup = new CTQSDFloatingToolbar(const_cast<IToolbarMetrics*>(metrics));
    if (!popup->Create(frame, RECT{cursor.x, cursor.y, cursor.x, cursor.y},
                       CTQFloatingToolbar::kTopAtAnchor | CTQFloatingToolbar::kLeftAtAnchor, true)) {
        delete popup;
        return;
    }
    // Three rows of three: top left to bottom right, as the positions lie.
    for (size_t i = 0; i < std::size(kSnapMatrixItems); ++i) {
        // New rows begin before items 3 and 6. An item the lookup does not find is left out, but
        // the breaks still follow the index, so the other rows keep their items.
        if (i > 0 && i % 3 == 0) popup->NewItemRow();
        if (IToolbarWidgetFactory* item = lookup->FindToolbarItem(kSnapMatrixItems[i])) popup->AddItem(item);
    }
    m_snapMatrix = popup->GetSafeHwnd();
    // Near a screen's right or bottom edge it opens left of or above the
    // pointer, so that all nine stand on the screen.
    RECT r{};
    SMonitorInfo screen{};
    if (GetWindowRect(m_snapMatrix, &r) && GetMonitorInfo(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &screen)) {
        const int w = r.right - r.left, h = r.bottom - r.top;
        int x = r.left, y = r.top;
        // With a work area from 0 to 1920, a pop-up 120 wide at pointer 1850 would end at 1970, so
        // it moves to 1850 - 120 = 1730. The maximum keeps the left edge on the work area when the
        // pop-up is wider than the room left of the pointer; the height goes the same way.
        if (x + w > screen.rcWork.right) x = std::max<int>(screen.rcWork.left, cursor.x - w);
        if (y + h > screen.rcWork.bottom) y = std::max<int>(screen.rcWork.top, cursor.y - h);
        if (x != r.left || y != r.top) SetWindowPos(m_snapMatrix, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Topmost and shown without activation: it stays above the frame while the keyboard focus
    // remains where it was.
    SetWindowPos(m_snapMatrix, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(m_snapMatrix, SW_SHOWNOACTIVATE);
    UpdateWindow(m_snapMatrix);
}
