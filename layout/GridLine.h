#pragma once
// Grid lines: the movable lines that cut a page into cells. A line's position
// is a fraction of the page across it (0 left or top border, 1 right or
// bottom border); pixels follow from it whenever the page is laid out, so a
// page keeps its proportions when its window changes size. A line keeps the
// cells on both of its sides and deletes itself through its page when the
// last cell leaves it.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Types.h"
#include "settings/DataStream.h"

class CGridLine;
class CPageEditItem;

// Sides and directions of the layout.
enum : int { kSideLeft = 0, kSideRight = 1, kSideTop = 2, kSideBottom = 3 };

// Anything that can lie beside a line: a cell, or the page itself as the
// outer neighbour of its four border lines.
class IGridCell {
public:
    virtual ~IGridCell() = default;
    virtual CGridLine* LeftLine() const = 0;
    virtual CGridLine* RightLine() const = 0;
    virtual CGridLine* TopLine() const = 0;
    virtual CGridLine* BottomLine() const = 0;
    virtual bool IsOuter() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Invalidate() = 0;
    virtual void ResolveLink() = 0;
    virtual void ApplyDeferredContent(bool keepCompatible) = 0;
    // Moves the cell's side (kSideLeft ...) to another line; the page ignores it.
    virtual void SetSideLine(int side, CGridLine* line) = 0;
};

// The page as its lines and cells see it.
class IPageLayout {
public:
    virtual int GetSpacing() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Minimum cell sizes as fractions of the client size.
    virtual double GetMinCellWidth() const = 0;
    virtual double GetMinCellHeight() const = 0;
    // Takes the new line over and files it by its kind.
    virtual void AddLine(std::unique_ptr<CGridLine> line) = 0;
    // Removes the line from every list and deletes it.
    virtual void RemoveLine(CGridLine* line) = 0;
    virtual void RectClientToScreen(RECT& rect) const = 0;
    virtual void PointClientToScreen(POINT& point) const = 0;
    // A new cell between four lines with the next free ID, filed in the page.
    virtual IGridCell* NewCell(CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom) = 0;

protected:
    ~IPageLayout() = default;
};

// One element of a line's chain: the line and its depth from the start line.
struct SChainLink {
    CGridLine* line;
    int depth;
    bool qualifies;
};
using LineChain = std::vector<SChainLink>;

// The chains of a dragged line, built when the drag starts.
struct SDragChains {
    LineChain before;
    LineChain after;
    double start = 0.0;
};

class CGridLine : public IDataReaderCallback, public IDataWriterCallback {
public:
    virtual ~CGridLine();
    CGridLine(const CGridLine&) = delete;
    CGridLine& operator=(const CGridLine&) = delete;

    // Creates a line and files it with its page; the page owns it.
    static CGridLine* Create(IPageLayout* page, bool horizontal, double position, bool locked);

    // Tag form (ID, L, P).
    ITagLookUpTableBase* GetTable(int which) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    virtual bool IsHorizontal() const = 0;
    // The page's size in pixels across the line and along it.
    virtual int GetExtent() const = 0;
    virtual int GetLength() const = 0;
    // The page's minimum cell size across the line, as a fraction.
    virtual double GetMinCellSize() const = 0;
    // A cell's lines at the two ends of this line's direction.
    virtual CGridLine* StartLineOf(const IGridCell* cell) const = 0;
    virtual CGridLine* EndLineOf(const IGridCell* cell) const = 0;
    // A cell's lines parallel to this line.
    virtual CGridLine* NearLineOf(const IGridCell* cell) const = 0;
    virtual CGridLine* FarLineOf(const IGridCell* cell) const = 0;
    // The line as a zero-thickness rectangle in page pixels (or screen pixels).
    virtual RECT GetRect(bool toScreen) const = 0;

    // The cell at a point given as fractions, walking from this line.
    IGridCell* HitTest(double x, double y);
    // Adds a row or column of new cells between this line and a new line at
    // position on one side (true: after); returns the new line.
    CGridLine* InsertParallel(bool after, double position);

    double GetPosition() const { return m_position; }
    // Invalidates the cells on both sides when the position changes.
    void SetPosition(double position);
    int GetPixel() const { return static_cast<int>(GetExtent() * m_position + 0.5); }
    bool IsLocked() const { return m_locked; }
    void SetLocked(bool locked) { m_locked = locked; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    IPageLayout* GetPage() const { return m_page; }

    const std::vector<IGridCell*>& CellsBefore() const { return m_before; }
    const std::vector<IGridCell*>& CellsAfter() const { return m_after; }
    void AddCell(bool after, IGridCell* cell);
    // The line deletes itself when both lists are empty afterwards.
    void RemoveCell(bool after, IGridCell* cell);

    IGridCell* FindCell(bool after, const CGridLine* start, const CGridLine* end) const;
    // The line's span over the cells before it (2.0 and -1.0 without cells).
    double MinStart() const;
    double MaxEnd() const;

    // First empty cell on one side, row by row from this line.
    IGridCell* FindEmptyCell(bool after) const;
    LineChain BuildChain(bool after);
    // A new row or column next to this line; the result is the new line.
    CGridLine* InsertLine(bool after);
    SDragChains BuildDragChains();
    void MoveTo(double x, SDragChains& chains);

    // Edit items of layout edit mode, made on first use.
    CPageEditItem* GetInsertItem() const { return m_insertItem.get(); }
    CPageEditItem* GetLockItem() const { return m_lockItem.get(); }
    void SetInsertItem(std::unique_ptr<CPageEditItem> item);
    void SetLockItem(std::unique_ptr<CPageEditItem> item);

protected:
    CGridLine(IPageLayout* page, double position, bool locked);

private:
    IGridCell* FindEmptyCellAt(bool after, int depth) const;

    double m_position;
    bool m_locked;
    std::vector<IGridCell*> m_before;
    std::vector<IGridCell*> m_after;
    IPageLayout* m_page;
    std::unique_ptr<CPageEditItem> m_insertItem;
    std::unique_ptr<CPageEditItem> m_lockItem;
    int32_t m_id = -1;
};

class CGridHorLine final : public CGridLine {
public:
    CGridHorLine(IPageLayout* page, double position, bool locked) : CGridLine(page, position, locked) {}
    bool IsHorizontal() const override { return true; }
    int GetExtent() const override { return GetPage()->GetHeight(); }
    int GetLength() const override { return GetPage()->GetWidth(); }
    double GetMinCellSize() const override { return GetPage()->GetMinCellHeight(); }
    CGridLine* StartLineOf(const IGridCell* cell) const override { return cell->LeftLine(); }
    CGridLine* EndLineOf(const IGridCell* cell) const override { return cell->RightLine(); }
    CGridLine* NearLineOf(const IGridCell* cell) const override { return cell->TopLine(); }
    CGridLine* FarLineOf(const IGridCell* cell) const override { return cell->BottomLine(); }
    RECT GetRect(bool toScreen) const override;
};

class CGridVerLine final : public CGridLine {
public:
    CGridVerLine(IPageLayout* page, double position, bool locked) : CGridLine(page, position, locked) {}
    bool IsHorizontal() const override { return false; }
    int GetExtent() const override { return GetPage()->GetWidth(); }
    int GetLength() const override { return GetPage()->GetHeight(); }
    double GetMinCellSize() const override { return GetPage()->GetMinCellWidth(); }
    CGridLine* StartLineOf(const IGridCell* cell) const override { return cell->TopLine(); }
    CGridLine* EndLineOf(const IGridCell* cell) const override { return cell->BottomLine(); }
    CGridLine* NearLineOf(const IGridCell* cell) const override { return cell->LeftLine(); }
    CGridLine* FarLineOf(const IGridCell* cell) const override { return cell->RightLine(); }
    RECT GetRect(bool toScreen) const override;
};

// Pixel coordinate of a position on an extent: int(extent x position + 0.5).
inline int PositionToPixel(int extent, double position) { return static_cast<int>(extent * position + 0.5); }
