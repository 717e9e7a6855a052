#pragma once
// CImageCellPanel: a grid cell's image panel. It owns the viewport's image
// panel window and adds what a cell needs of it: the cell and page it lies
// in, the linked cells' panels, maximising over its page, activation, and
// the state line that recreates it. CImageDocument (layout/ImageDocument.h)
// makes these panels from panel state lines.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CellPanel.h"
#include "viewport/ImagePanel.h"

class CDcvImage;
class CDcvStudy;
struct SPanelStateRead;
class IImageDocumentLookup;

class CImageCellPanel final : public ICellPanel, public IPanelCell, public IPanelContainer {
public:
    CImageCellPanel();
    ~CImageCellPanel() override;
    CImageCellPanel(const CImageCellPanel&) = delete;
    CImageCellPanel& operator=(const CImageCellPanel&) = delete;

    // A hidden child of the page made from a read state line (its figures,
    // tile grid, stack place, cine and start view); false (logged, nothing
    // else changes) when the window cannot be made or no figure has an image.
    bool Create(CGridPage& page, const SPanelStateRead& read, IImageDocumentLookup* lookup);

    CImagePanel& Panel() const { return *m_panel; }

    // ICellPanel
    HWND GetHwnd() const override { return m_panel->GetSafeHwnd(); }
    std::string GetKindName() const override { return m_panel->GetKindName(); }
    bool WriteState(std::string& out, int mode) override;
    bool IsImagePanel() const override { return true; }
    void SetGridCell(CGridCell* cell, CGridPage* page) override;
    CGridCell* GetGridCell() const override { return m_cell; }
    void OnActivated() override;
    void OnCellDeactivated(CGridCell* newActive) override;
    void OnLeaving() override;
    bool IsDetached() const override { return m_panel->IsPanelMaximized(); }
    int GetMaximizeMode() const override {
        return m_panel->IsPanelMaximized() ? (m_panel->IsMaximizedInPage() ? 1 : 2) : 0;
    }
    void CopyMaximizeState(int mode) override;
    std::string GetStudyId() const override { return m_studyId; }
    CDcvStudy* GetCurrentStudy() const override { return m_study; }
    SourceList* GetSources() override { return &m_panel->SeriesReferences(); }
    bool WriteStateLine(std::string& out) override { return WriteState(out, 0); }
    void SelectImageIndex(int index) override;
    bool AppendImagesOf(ICellPanel& other) override;
    // A copy of the panel for the page (CImagePanel::CloneToNewPanel); made
    // while a drag from the scout inset runs, it goes without the inset.
    std::unique_ptr<ICellPanel> CloneFor(CGridPage& page) override;
    // Every cell linked to this panel's cell (the chain of left links, then
    // of right links) takes a copy of it in place of its panel, so that the
    // linked cells show this stack continued; returns the copies placed.
    int CloneIntoLinkedCells();
    void OnPanelDragEnded() override { m_panel->SetPipHiddenForDrag(false); }

    // IPanelCell: the left (-1) is the cell this one links to, the right
    // (+1) the cell linking to this one.
    CQVPanel* GetLinkedPanel(int direction) const override;
    // A press in the panel makes its cell the active cell of its protocol.
    void OnPanelPressed() override;
    // The drag strip of a view: the panel goes with the mouse to another cell.
    bool StartPanelDrag(bool copy) override;

    // IPanelContainer: the page; only the in-page maximise is offered here.
    int GetDisplayKind() const override { return 3; }
    bool IsGridPage() const override { return m_page != nullptr; }
    // The monitor of the page's main frame; -1 outside a page.
    int GetMonitorIndex() const override;
    void MaximizePanel(CQVPanel& panel, bool inPage) override;
    void RestorePanel(CQVPanel& panel) override;

private:
    // A cell panel around a panel made already (a copy).
    explicit CImageCellPanel(std::unique_ptr<CImagePanel> panel);

    std::unique_ptr<CImagePanel> m_panel;
    std::string m_studyId;
    CDcvStudy* m_study = nullptr;
    CGridCell* m_cell = nullptr;
    CGridPage* m_page = nullptr;
    // The application was told this panel is the active one.
    bool m_toldActive = false;
    // On its whole monitor, in the application's full-screen window.
    bool m_carried = false;
};

// After series were placed in the active cell: the cells linked to the
// active image panel's cell take copies of it, the document's spine label
// groups come back to every tile on show (the copies' among them), the
// tiles re-check their figure texts and the panel's views are bound again.
// Nothing when the active panel is not a grid cell's image panel.
void SyncLinkedCellPanels();
