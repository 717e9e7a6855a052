// The program's views as a settings change reaches them.
#include "app/program/CornerTextHosts.h"
#include "app/program/Program.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "app/shell/SettingsChange.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ThumbnailPanelManager.h"

namespace {

// A missing or hidden window is skipped. The background is not erased, so the window's own
// painting has to cover it.
void Repaint(HWND window) {
    if (window && IsWindowVisible(window)) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

// Fills a table of callbacks with this program's views and leaves it to the free function of the
// same name to use them for the given bits. The callbacks look up document, shell and thumbnail
// manager when they run, not when the table is filled.
uint64_t CProgram::ApplySettingsChange(uint64_t bits) {
    SSettingsChangeTargets t;
    t.documentState = [this] { return m_documents.Manager().DocumentState(); };
    t.hasDocument = [this] {
        // A current document that is not real counts as none.
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        return document && document->IsReal();
    };
    // Begin and end of the batch are set together or not at all, so a batch cannot be opened
    // without its counterpart.
    if (m_tileHost) {
        t.beginBatch = [this] { m_tileHost->BeginBatchUpdate(); };
        t.endBatch = [this] { m_tileHost->EndBatchUpdate(); };
        t.updateToolbars = [this](uint64_t) { m_tileHost->RefreshToolbars(); };
    }
    if (m_cornerTexts) t.refreshOverlayTemplates = [this] { m_cornerTexts->RepaintAll(); };
    t.updateViews = [this](uint64_t) {
        // Each image panel binds its views again once and repaints.
        m_frames.Collection().ForEachShownCell([](CGridCell& cell) {
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent())) {
                // Binding comes before the invalidation, so that the repaint draws the views as
                // newly bound.
                content->Panel().RebindViews(false);
                content->Panel().InvalidatePanel();
            }
        });
    };
    t.repaintCells = [this] { m_frames.Collection().ForEachShownCell([](CGridCell& cell) { cell.InvalidateFrame(); }); };
    t.refreshThumbnails = [this](uint64_t) {
        // Edge drags keep the stored count while the strips are refreshed.
        CThumbnailPanelManager* manager = GetThumbnailPanelManager();
        // The manager is fetched once, so that raising and lowering reach the same counter; the
        // strips are refreshed even without a manager.
        if (manager) manager->RaiseSettingsCounter();
        m_frames.RefreshThumbnails();
        if (manager) manager->LowerSettingsCounter();
    };
    auto card = [this](bool info) {
        CAppShell* shell = m_frames.Shell();
        if (shell) Repaint(info ? shell->Panels().Info().hwnd : shell->Panels().Report().hwnd);
    };
    t.refreshInfoPanel = [card](uint64_t) { card(true); };
    t.refreshReport = [card](uint64_t) { card(false); };
    // The leading :: is required: inside this member the plain name would find the member itself,
    // which takes no targets.
    m_lastSettingsChange = ::ApplySettingsChange(t, bits);
    return m_lastSettingsChange;
}
