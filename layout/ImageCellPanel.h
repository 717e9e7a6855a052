#pragma once
// CImageCellPanel: a grid cell's image panel. It owns the viewport's image
// panel window and adds what a cell needs of it: the cell and page it lies
// in, the linked cells' panels, maximising over its page, activation, and
// the state text that recreates it. CImageCellPanelFactory makes these
// panels from image state texts, finding the images through a small source
// interface the image document answers.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/CellPanel.h"
#include "viewport/ImagePanel.h"

class CDcvImage;
class CDcvStudy;

// The images of one series of a study, in stack order; study may be null.
struct SCellImages {
    CDcvStudy* study = nullptr;
    std::vector<CDcvImage*> images;
};

// Finds the images an image state text names. The images must outlive the
// panels bound to them.
class ICellImageSource {
public:
    // False when the study or series is unknown.
    virtual bool FindSeries(std::string_view studyId, int series, SCellImages& out) = 0;

protected:
    ~ICellImageSource() = default;
};

// What an image state text holds: text field study ID, then int fields
// series index, first stack index, tile columns and tile rows.
struct SImageCellState {
    std::string studyId;
    int32_t series = 0;
    int32_t stackIndex = 0;
    int32_t columns = 1;
    int32_t rows = 1;
    // False for a malformed text or a field out of range.
    bool Read(std::string_view text);
    void Write(std::string& out) const;
};

class CImageCellPanel final : public ICellPanel, public IPanelCell, public IPanelContainer {
public:
    CImageCellPanel();
    ~CImageCellPanel() override;
    CImageCellPanel(const CImageCellPanel&) = delete;
    CImageCellPanel& operator=(const CImageCellPanel&) = delete;

    // A hidden child of the page bound to the images, showing them from the
    // state's stack index in its tile grid. False when the window or the tile
    // mode fails.
    bool Create(CGridPage& page, const SImageCellState& state, const SCellImages& images);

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
    std::string GetStudyId() const override { return m_state.studyId; }
    CDcvStudy* GetCurrentStudy() const override { return m_study; }
    SourceList* GetSources() override { return &m_sources; }
    bool WriteStateLine(std::string& out) override { return WriteState(out, 0); }
    void SelectImageIndex(int index) override;

    // IPanelCell: the left (-1) is the cell this one links to, the right
    // (+1) the cell linking to this one.
    CQVPanel* GetLinkedPanel(int direction) const override;
    // A press in the panel makes its cell the active cell of its protocol.
    void OnPanelPressed() override;
    // The drag strip of a view: the panel goes with the mouse to another cell.
    void StartPanelDrag() override;

    // IPanelContainer: the page; only the in-page maximise is offered here.
    int GetDisplayKind() const override { return 3; }
    bool IsGridPage() const override { return m_page != nullptr; }
    void MaximizePanel(CQVPanel& panel, bool inPage) override;
    void RestorePanel(CQVPanel& panel) override;

private:
    std::unique_ptr<CImagePanel> m_panel;
    SImageCellState m_state;
    CDcvStudy* m_study = nullptr;
    SourceList m_sources;
    CGridCell* m_cell = nullptr;
    CGridPage* m_page = nullptr;
    // The application was told this panel is the active one.
    bool m_toldActive = false;
    // On its whole monitor, in the application's full-screen window.
    bool m_carried = false;
};

// Kinds "image" (an image cell panel through the source) and "base" (the
// cell's plain panel); anything else, or an image state whose series the
// source does not know, makes nothing.
class CImageCellPanelFactory final : public ICellPanelFactory {
public:
    explicit CImageCellPanelFactory(ICellImageSource& source) : m_source(source) {}
    std::unique_ptr<ICellPanel> MakePanel(CGridPage& page, std::string_view kind, std::string_view state,
                                          const SourceList* sources) override;

private:
    ICellImageSource& m_source;
};
