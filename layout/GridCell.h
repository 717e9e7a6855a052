#pragma once
// CGridCell: one rectangle of a page between four grid lines. It owns a
// default panel and may host a content panel (an image panel, a plug-in
// container, a report page), draws the coloured frame in the spacing around
// it, and may be linked one-to-one with another cell.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "layout/CellPanel.h"
#include "layout/GridLine.h"
#include "platform/Gdi.h"

class CDefaultCellPanel;
class CGridPage;
class CImagePanel;
class CPageEditItem;

class CGridCell final : public IGridCell, public IDataReaderCallback, public IDataWriterCallback {
public:
    // id -1: the page gives the last cell's ID + 1 and files the cell.
    CGridCell(CGridPage* page, CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom, int32_t id);
    ~CGridCell() override;
    CGridCell(const CGridCell&) = delete;
    CGridCell& operator=(const CGridCell&) = delete;

    CGridLine* LeftLine() const override { return m_left; }
    CGridLine* RightLine() const override { return m_right; }
    CGridLine* TopLine() const override { return m_top; }
    CGridLine* BottomLine() const override { return m_bottom; }
    bool IsOuter() const override { return false; }
    bool IsEmpty() const override { return m_content == nullptr; }
    void Invalidate() override { m_needsLayout = true; }
    // Links the cell to the cell whose ID the stored link reference names.
    void ResolveLink() override;
    void ApplyDeferredContent(bool keepCompatible) override;
    void SetSideLine(int side, CGridLine* line) override;

    // Tag form (ID, LID, RID, TID, BID, LCID, PD).
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    void SetLeftLine(CGridLine* line) { SetSideLine(kSideLeft, line); }
    void SetRightLine(CGridLine* line) { SetSideLine(kSideRight, line); }
    void SetTopLine(CGridLine* line) { SetSideLine(kSideTop, line); }
    void SetBottomLine(CGridLine* line) { SetSideLine(kSideBottom, line); }

    // Page pixels from the four lines; the panel's place is inset by the spacing.
    RECT GetRect() const;
    RECT GetPanelRect() const;

    // Direction 0-3 and fraction; true when the new cell was made.
    bool Split(int direction, double fraction);
    // Side 0-3; true when the neighbour on that side was merged in.
    bool Merge(int side);
    // The neighbour across a side with the same two cross lines (the page for
    // a cell spanning the page), or none.
    IGridCell* FindMergeNeighbour(int side) const;

    // Places the shown panel and clears needs-layout.
    void Layout();
    bool NeedsLayout() const { return m_needsLayout; }
    // Puts a content panel in (none: back to the default panel); returns the
    // replaced panel for the caller to destroy or reuse.
    std::unique_ptr<ICellPanel> SetPanel(std::unique_ptr<ICellPanel> panel);
    // With autolink on load, the cell's image panel joins a link that
    // matches it (as a panel does when it is placed, or its stack grew).
    void AutoLinkContent();
    bool ShowDefaultPanel(bool on);
    void Activate(bool throughOwner);
    // The content just put in becomes the active panel: an active cell is
    // activated again, so that it replaces the panel before as the active one.
    void ActivateNewContent();
    void ClearContent();
    void InvalidateFrame();
    void DrawFrame(HDC hdc);
    // A plug-in cell: true when its content is a plug-in container.
    bool HoldsPluginCell() const;
    // A plug-in cell's plug-in takes the image panel (a dragged one, or one
    // made for a dropped thumbnail) when it accepts the panel's series;
    // false for any other cell or a refusal. The panel stays the caller's.
    bool OfferImagePanel(CImagePanel& panel);
    // Creates content from a kind and a state text through the page's factory.
    bool CreateContent(std::string_view kind, std::string_view state, bool keepCompatible,
                       const SourceList* sources = nullptr);

    ICellPanel* GetContent() const { return m_content.get(); }
    CDefaultCellPanel* GetDefaultPanel() const { return m_default.get(); }
    ICellPanel* GetShownPanel() const { return m_shown; }
    CGridPage* GetPage() const { return m_page; }

    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    bool IsActive() const { return m_active; }
    // Clears the mark without activating anything (the protocol's active-cell change).
    void SetActiveMark(bool active);

    CGridCell* GetLinkedCell() const { return m_linked; }
    CGridCell* GetLinkedFrom() const { return m_linkedFrom; }
    void LinkTo(CGridCell* other);
    void Unlink();
    int32_t GetLinkReference() const { return m_linkReference; }

    const std::string& GetKindText() const { return m_kindText; }
    const std::string& GetStateText() const { return m_stateText; }
    void SetDeferredContent(std::string kind, std::string state) {
        m_kindText = std::move(kind);
        m_stateText = std::move(state);
    }
    void ClearStateText() { m_stateText.clear(); }

    // The inner ring: the study's list colour or "SplitLineCol"; the outer
    // ring: "ImageSelCol" when active, else the inner colour at half intensity.
    COLORREF GetFrameColor() const;
    COLORREF GetOuterFrameColor() const;

    // Edit items of layout edit mode: split towards side 0-3, merge with side 0-3.
    CPageEditItem* GetSplitItem(int side) const { return m_editItems[static_cast<size_t>(side)].get(); }
    CPageEditItem* GetMergeItem(int side) const { return m_editItems[static_cast<size_t>(side) + 4].get(); }
    void SetEditItem(size_t slot, std::unique_ptr<CPageEditItem> item);
    void ShowEditItems();
    void HideEditItems();

private:
    void LayoutPanel(ICellPanel* panel);
    void AfterStructureChange();
    void UnlinkChain();

    CGridPage* m_page;
    CGridLine* m_left;
    CGridLine* m_right;
    CGridLine* m_top;
    CGridLine* m_bottom;
    std::unique_ptr<ICellPanel> m_content;
    std::unique_ptr<CDefaultCellPanel> m_default;
    ICellPanel* m_shown = nullptr;
    bool m_active = false;
    bool m_needsLayout = true;
    int32_t m_id = 0;
    CGridCell* m_linked = nullptr;
    CGridCell* m_linkedFrom = nullptr;
    std::array<std::unique_ptr<CPageEditItem>, 8> m_editItems;
    std::string m_kindText;
    std::string m_stateText;
    int32_t m_linkReference = -1;
};
