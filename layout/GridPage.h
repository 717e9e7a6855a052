#pragma once
// CGridPage: one screen page of the layout, a child window of a grid view cut
// into cells by grid lines. It owns its lines and cells, lays out and frames
// the cell panels, lets the user drag lines, stores itself as a tag stream
// and as a compact text, and hosts layout edit mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/GridCell.h"
#include "layout/GridLine.h"
#include "layout/GridView.h"
#include "layout/PanelContainer.h"

class CGridCollection;
class CPageEditItem;
class CPageEditToolbar;
class CPagePickerTarget;
class CTQPageGridLayout;
class CVirtualHP;

// How a page text is applied.
struct SPageApplyOptions {
    // Match the text's cells with the page's own instead of rebuilding it.
    bool update = false;
    // Keep content that already shows the same study.
    bool keepCompatible = false;
};

class CGridPage final : public CPanelContainer,
                        public IPageLayout,
                        public IGridCell,
                        public IDataReaderCallback,
                        public IDataWriterCallback {
public:
    CGridPage();
    ~CGridPage() override;

    // A child window of the record's view in the record's rectangle; with show
    // the view is asked to show the page. False when the window is missing.
    bool Create(const SGridViewRecord& record, CGridCollection* collection, CVirtualHP* protocol, int index,
                bool show);

    // IPageLayout
    int GetSpacing() const override { return m_spacing; }
    int GetWidth() const override;
    int GetHeight() const override;
    double GetMinCellWidth() const override;
    double GetMinCellHeight() const override;
    void AddLine(std::unique_ptr<CGridLine> line) override;
    void RemoveLine(CGridLine* line) override;
    void RectClientToScreen(RECT& rect) const override;
    void PointClientToScreen(POINT& point) const override;
    IGridCell* NewCell(CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom) override;

    // IGridCell: the page is the outer neighbour of its border lines.
    CGridLine* LeftLine() const override { return m_leftBorder; }
    CGridLine* RightLine() const override { return m_rightBorder; }
    CGridLine* TopLine() const override { return m_topBorder; }
    CGridLine* BottomLine() const override { return m_bottomBorder; }
    bool IsOuter() const override { return true; }
    bool IsEmpty() const override { return false; }
    void Invalidate() override {}
    void ResolveLink() override {}
    void ApplyDeferredContent(bool) override {}
    void SetSideLine(int, CGridLine*) override {}

    // Tag form.
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // A regular grid; cell IDs run row by row from the top left.
    bool SetGrid(int columns, int rows);
    void ClearPage();
    // Copies another page through the binary tag stream.
    bool CopyFrom(CGridPage* other);
    // The compact text form.
    void WriteText(std::string& text, int mode);
    bool ApplyText(std::string_view text, const SPageApplyOptions* options = nullptr);
    // Page commands: the trailing records of the text form.
    void ApplyPageCommands(std::string_view commands);

    void ForEachCell(const std::function<void(CGridCell&)>& fn);
    void* FindInCells(const std::function<void*(CGridCell&)>& fn);
    // First cell in list order whose bounds (inclusive) hold the point.
    CGridCell* CellAtPoint(int x, int y) const;
    CGridCell* CellAtFraction(double x, double y) const;
    CGridCell* FindCellById(int32_t id) const;
    std::string GetLinkText() const;
    std::string GetImagePanelMarks() const;
    void Renumber();
    void LayoutAll();
    void LayoutChanged();
    // Synchronous repaint unless a redraw batch holds a main frame's windows.
    void UpdateNow();

    void AttachToView(IGridView* view);
    IGridView* GetView() const { return m_view; }
    // Edge bits of the cell under a client point: 1 left, 2 right, 4 top, 8 bottom.
    int HitTestEdges(POINT client, CGridCell** cellOut = nullptr) const;
    int GetEdgeTolerance() const;
    // A button press near a cell edge (client point) starts a line drag;
    // panels offer their presses here first. True when the page took it.
    bool OfferLButtonDown(POINT client);

    // Panel container operations.
    int ReleasePanel(ICellPanel* panel);
    // May a dragged panel drop at a screen point: -1 anywhere on a cell, or
    // over an image panel -1 inside the circle around its centre and 1-4 for
    // the quadrant (top-left, top-right, bottom-left, bottom-right) outside
    // it; 0 outside every cell. A plug-in cell takes an image panel only
    // when its plug-in accepts the panel's series (0: refused).
    int QueryDrop(POINT screen, ICellPanel* dragged) const;
    // The grid panel under a screen point on any page or full-screen window:
    // the panel whose window is under the point, else the shown panel of the
    // page cell under it; null over other windows, and while the application
    // blocks the search.
    static ICellPanel* PanelUnderPoint(POINT screen);
    // Puts a panel into the cell under a screen point; the replaced content
    // comes back. When nothing takes it (0) the caller keeps the panel.
    int DropPanel(POINT screen, std::unique_ptr<ICellPanel>&& panel, std::unique_ptr<ICellPanel>& replaced);

    // Layout edit mode.
    void BeginEditMode(bool setFlag);
    void EndEditMode(bool clearFlag);
    bool IsEditMode() const { return m_editMode; }
    void ShowEditToolbars();
    void HideEditToolbars();
    CGridCell* GetHoveredCell() const { return m_hovered; }
    // The hover step of timer 1000.
    void TrackHover();
    // The grid picker of a one-cell page, or null.
    CTQPageGridLayout* GetPageToolbar() const { return m_pageToolbar.get(); }
    // Destroys an edit toolbar of the page whose last item was released.
    void DropEditToolbar(CPageEditToolbar* toolbar);
    const std::vector<std::unique_ptr<CPageEditToolbar>>& GetLineToolbars() const { return m_lineToolbars; }
    // The toolbars of the hovered cell.
    std::vector<std::unique_ptr<CPageEditToolbar>>& CellToolbars() { return m_cellToolbars; }
    // Edit toolbars show only on a page inside a main frame.
    bool CanShowEditTools() const;
    // The grid picker's limits on a one-cell page: columns and rows.
    SIZE GetGridPickerLimits() const;

    const std::vector<CGridLine*>& VerticalLines() const { return m_vertical; }
    const std::vector<CGridLine*>& HorizontalLines() const { return m_horizontal; }
    const std::vector<std::unique_ptr<CGridCell>>& Cells() const { return m_cells; }
    size_t LineCount() const { return m_lines.size(); }
    CGridLine* FindLine(bool horizontal, int32_t id) const;

    CGridCollection* GetCollection() const { return m_collection; }
    CVirtualHP* GetVirtualHP() const { return m_protocol; }
    void SetVirtualHP(CVirtualHP* protocol) { m_protocol = protocol; }
    ICellPanelFactory* GetFactory() const { return m_factory; }
    void SetFactory(ICellPanelFactory* factory) { m_factory = factory; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    bool IsDeferringContent() const { return m_deferContent; }
    void SetDeferContent(bool defer) { m_deferContent = defer; }
    CGridCell* GetDetachedCell() const { return m_detached; }
    void SetDetachedCell(CGridCell* cell) { m_detached = cell; }
    CGridCell* GetMaximizedCell() const { return m_maximized; }
    void SetMaximizedCell(CGridCell* cell) { m_maximized = cell; }
    bool IsDragging() const { return m_dragV || m_dragH; }
    // A cell leaves the page (its destructor): hovered, detached and
    // maximised marks are dropped.
    void ForgetCell(CGridCell* cell);
    // Takes the cell out of the list and deletes it.
    void DeleteCell(CGridCell* cell);
    void FileCell(std::unique_ptr<CGridCell> cell);
    int32_t NextCellId() const;
    // True while the layout-hold count of the collection is above 0.
    bool IsLayoutHeld() const;
    // Check of a page read from outside: positions in range, inner lines
    // inside, every cell between its lines and none inverted.
    bool IsSound() const;
    // Lines a tag-form read left without cells.
    void DropUnusedLines();

protected:
    bool OnCreate(const CREATESTRUCT& cs) override;
    void OnPaint(HDC hdc, const PAINTSTRUCT& ps) override;
    bool OnEraseBkgnd(HDC) override { return true; }
    void OnLButtonDown(WPARAM keys, POINT pt) override;
    void OnMouseMove(WPARAM keys, POINT pt) override;
    void OnLButtonUp(WPARAM keys, POINT pt) override;
    // Double clicks and right or middle presses on the spacing count only
    // while this viewer has control of a session; the presses also bring
    // the page's frame forward.
    void OnLButtonDblClk(WPARAM keys, POINT pt) override;
    void OnRButtonDblClk(WPARAM keys, POINT pt) override;
    void OnMButtonDblClk(WPARAM keys, POINT pt) override;
    void OnRButtonDown(WPARAM keys, POINT pt) override;
    void OnMButtonDown(WPARAM keys, POINT pt) override;
    void OnCaptureChanged(HWND) override;
    bool OnSetCursor(HWND hwnd, UINT hit, UINT msg) override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

private:
    void OnOtherPress(bool activateFrame);
    void MakeBorders();
    void EndDrag(POINT pt, bool reapply);
    void ShowChainPanels(const SDragChains& chains, bool showDefault);
    bool ApplyTextBody(std::string_view text, const SPageApplyOptions& options);
    void BuildLineToolbars();
    void ShowHoveredTools();
    void DropHoveredTools();
    void ReadFrameElement(IDataReader& reader, int32_t tag);

    std::vector<CGridLine*> m_vertical;
    std::vector<CGridLine*> m_horizontal;
    std::vector<std::unique_ptr<CGridLine>> m_lines;
    std::vector<std::unique_ptr<CGridCell>> m_cells;
    CGridLine* m_leftBorder = nullptr;
    CGridLine* m_rightBorder = nullptr;
    CGridLine* m_topBorder = nullptr;
    CGridLine* m_bottomBorder = nullptr;
    CGridCollection* m_collection = nullptr;
    CVirtualHP* m_protocol = nullptr;
    IGridView* m_view = nullptr;
    IGridView* m_firstView = nullptr;
    bool m_editMode = false;
    CGridCell* m_hovered = nullptr;
    std::unique_ptr<CPagePickerTarget> m_pickerTarget;
    std::unique_ptr<CTQPageGridLayout> m_pageToolbar;
    std::vector<std::unique_ptr<CPageEditToolbar>> m_lineToolbars;
    std::vector<std::unique_ptr<CPageEditToolbar>> m_cellToolbars;
    CGridCell* m_detached = nullptr;
    CGridCell* m_maximized = nullptr;
    CGridLine* m_dragV = nullptr;
    CGridLine* m_dragH = nullptr;
    SDragChains m_chainsV;
    SDragChains m_chainsH;
    POINT m_downPoint{};
    bool m_attachedOnce = false;
    bool m_destroying = false;
    ICellPanelFactory* m_factory = nullptr;
    int m_index = -1;
    bool m_deferContent = false;
    int m_minPanelSize = 180;
    int m_spacing = 2;
    bool m_readingTags = false;
};

inline constexpr UINT_PTR kPageHoverTimer = 1000;
