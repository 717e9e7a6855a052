#pragma once
// The rows × columns pickers: a drop-down grid of up to 8 × 8 cells. Moving
// over the cell in column c, row r lights the block of c × r cells from the
// top-left corner and tips "cxr layout"; a click hands (c, r) to the
// subclass, which applies it to the viewer's grid, a tile, a page in layout
// edit mode or a print layout.

#include <array>
#include <memory>
#include <string>

#include "settings/InputData.h"
#include "settings/ListData.h"
#include "widgets/FloatingToolbar.h"

// One picker cell: an on/off item whose own value its state button shows.
class CTilePageCommand : public IDescriptionInfo, public IToolbarWidgetFactory {
public:
    CTilePageCommand(int columnIndex, int rowIndex, int stringId);
    std::string GetName() const override { return m_text; }
    std::string GetDescription() const override { return m_text; }
    int32_t GetId() const override { return static_cast<int32_t>(m_value.GetId()); }
    int32_t GetIconId() const override { return m_stringId; }
    float GetWidth() const override { return 1.0f; }
    float GetHeight() const override { return 1.0f; }
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override;

    SInputData<int32_t>& Value() { return m_value; }
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }

private:
    SInputData<int32_t> m_value;
    int m_columns, m_rows;
    int m_stringId;
    std::string m_text;
};

class CTQTileLayoutToolbar : public CTQSDFloatingToolbar {
public:
    static constexpr int kMaxCells = 8;
    static constexpr int kCellStringId = 1236;  // "%dx%d layout"

    explicit CTQTileLayoutToolbar(IToolbarMetrics* metrics);
    ~CTQTileLayoutToolbar() override;

    // size.cx columns, size.cy rows (at most 8 each); alignment as the
    // floating toolbars'. The caller shows it without activation.
    bool Create(HWND parent, SIZE size, POINT screen, int alignment, bool registerWithFrame);
    // The pick; may delete the picker before it returns.
    virtual void OnLayoutPicked(int columns, int rows) = 0;
    virtual int GetCellStringId(int /*column*/, int /*row*/) const { return kCellStringId; }

    int GetRows() const { return m_rows; }
    int GetColumns() const { return m_columns; }
    CTilePageCommand* Cell(int row, int column) const { return m_cells[row][column].get(); }
    int LitCellCount() const;

    void HideTipNow() override;
    bool HandleItemClick(ITQToolbarItem* item) override;
    void OnItemHover(const IDescriptionInfo* item, bool useDescription) override;

private:
    void Light(int columns, int rows);

    int m_rows = 0, m_columns = 0;
    std::array<std::array<std::unique_ptr<CTilePageCommand>, kMaxCells>, kMaxCells> m_cells;
};

// The viewer's grid: "SetGridMode" with X = columns, Y = rows, Mode = 0.
class CTQGridLayout : public CTQTileLayoutToolbar {
public:
    using CTQTileLayoutToolbar::CTQTileLayoutToolbar;
    void OnLayoutPicked(int columns, int rows) override;
};

// The tiles of one image panel: "SetTileMode" with (columns, rows).
class CTQTileLayout : public CTQTileLayoutToolbar {
public:
    using CTQTileLayoutToolbar::CTQTileLayoutToolbar;
    void OnLayoutPicked(int columns, int rows) override;
};

// A grid page in layout edit mode (the layout subsystem implements it).
class IGridPageLayoutEdit {
public:
    // Leaving edit mode deletes the page's picker.
    virtual void EndEditMode(bool apply) = 0;
    virtual void SetGrid(int columns, int rows) = 0;
    virtual void BeginEditMode(bool fromUser) = 0;

protected:
    ~IGridPageLayoutEdit() = default;
};

class CTQPageGridLayout : public CTQTileLayoutToolbar {
public:
    CTQPageGridLayout(IToolbarMetrics* metrics, IGridPageLayoutEdit* page) : CTQTileLayoutToolbar(metrics), m_page(page) {}
    void OnLayoutPicked(int columns, int rows) override;

private:
    IGridPageLayoutEdit* m_page;  // not owned
};

// The print settings tab (the printing subsystem implements it).
class IPrintLayoutTab {
public:
    virtual void SetRowsAndColumns(int rows, int columns) = 0;

protected:
    ~IPrintLayoutTab() = default;
};

class CTQPrintPreviewLayout : public CTQTileLayoutToolbar {
public:
    CTQPrintPreviewLayout(IToolbarMetrics* metrics, IPrintLayoutTab* tab) : CTQTileLayoutToolbar(metrics), m_tab(tab) {}
    void OnLayoutPicked(int columns, int rows) override;

private:
    IPrintLayoutTab* m_tab;  // not owned
};
