/*
 * Builds a grid of cell buttons, lights a block of them under the pointer and turns a click into a
 * column and row count. Create makes the cells row by row, and HandleItemClick relies on that
 * order to find a cell again from its item. Hovering and hiding the tip change the cells' values,
 * which their buttons show. The subclasses carry out the pick and may end the picker's life in
 * doing so, so nothing may touch the picker after OnLayoutPicked.
 */
#include "widgets/LayoutPicker.h"

#include <algorithm>

#include "StringTable.h"
#include "widgets/StateButton.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarTip.h"
#include "widgets/WidgetServices.h"

namespace {

// The format string filled with columns and rows; only %d conversions are
// taken, so a string table text cannot misuse the arguments.
std::string FormatCell(std::string_view format, int columns, int rows) {
    std::string out;
    int next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            // For 3 columns and 2 rows "%dx%d layout" gives "3x2 layout"; a third %d would give 0.
            out += std::to_string(next == 0 ? columns : next == 1 ? rows : 0);
            ++next;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

// The indices count from 0, the stored columns and rows from 1. Clearing the top bit keeps the id
// non-negative when GetId casts it.
CTilePageCommand::CTilePageCommand(int columnIndex, int rowIndex, int stringId)
    : m_value(static_cast<uint32_t>(stringId) & 0x7FFFFFFF, 0),
      m_columns(columnIndex + 1),
      m_rows(rowIndex + 1),
      m_stringId(stringId),
      m_text(FormatCell(LoadStringText(stringId), columnIndex + 1, rowIndex + 1)) {}

ITQToolbarItem* CTilePageCommand::CreateWidget(ITQToolbar& toolbar) {
    auto button = std::make_unique<CTQStateButton>();
    if (!button->Create(*this, &m_value, toolbar)) return nullptr;
    return button.release();
}

CTQTileLayoutToolbar::CTQTileLayoutToolbar(IToolbarMetrics* metrics) : CTQSDFloatingToolbar(metrics) {
    m_itemGap = 0;
    m_tipsEnabled = true;
}

// HideTipNow may switch the cells off through Light, so it runs while they still exist.
CTQTileLayoutToolbar::~CTQTileLayoutToolbar() {
    // The buttons go first: their holders leave the cells' values.
    HideTipNow();
    m_tip.reset();
    DestroyWindow();
    RemoveAllItems();
    for (auto& row : m_cells)
        for (auto& cell : row) cell.reset();
    Unregister();
}

bool CTQTileLayoutToolbar::Create(HWND parent, SIZE size, POINT p, int alignment, bool registerWithFrame) {
    if (!CTQSDFloatingToolbar::Create(parent, {p.x, p.y, p.x, p.y}, alignment, registerWithFrame)) return false;
    m_rows = std::min(static_cast<int>(size.cy), kMaxCells);
    m_columns = std::min(static_cast<int>(size.cx), kMaxCells);
    // No rows still counts as success and leaves an empty picker.
    if (m_rows < 1) return true;
    for (int i = 0; i < m_rows; ++i) {
        for (int j = 0; j < m_columns; ++j) {
            m_cells[i][j] = std::make_unique<CTilePageCommand>(j, i, GetCellStringId(j, i));
            AddItem(m_cells[i][j].get());
        }
        if (i + 1 < m_rows) NewItemRow();
    }
    return true;
}

// Light(3, 2) sets the first 3 cells of the first 2 rows to 1 and the rest to 0; Light(0, 0) turns
// the block off.
void CTQTileLayoutToolbar::Light(int columns, int rows) {
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_columns; ++j)
            if (m_cells[i][j]) m_cells[i][j]->Value().Set(i < rows && j < columns ? 1 : 0);
}

int CTQTileLayoutToolbar::LitCellCount() const {
    int n = 0;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_columns; ++j)
            if (m_cells[i][j] && m_cells[i][j]->Value().Get() == 1) ++n;
    return n;
}

void CTQTileLayoutToolbar::OnItemHover(const IDescriptionInfo* item, bool) {
    CTQSDFloatingToolbar::OnItemHover(item, false);
    // Other items, or none, leave the lit block as it is.
    if (auto* cell = dynamic_cast<const CTilePageCommand*>(item)) Light(cell->Columns(), cell->Rows());
}

void CTQTileLayoutToolbar::HideTipNow() {
    CTQSDFloatingToolbar::HideTipNow();
    if (m_tipCount == 0) Light(0, 0);
}

bool CTQTileLayoutToolbar::HandleItemClick(ITQToolbarItem* item) {
    // The cells were added row by row: the item's place names its cell.
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end() || m_columns < 1) return true;
    const size_t index = static_cast<size_t>(it - m_items.begin());
    // With 8 columns, index 10 is row 1, column 2, which is picked as 3 columns by 2 rows.
    const int row = static_cast<int>(index) / m_columns, column = static_cast<int>(index) % m_columns;
    if (row >= m_rows || !m_cells[row][column]) return true;
    OnLayoutPicked(m_cells[row][column]->Columns(), m_cells[row][column]->Rows());  // may delete this
    return true;
}

void CTQGridLayout::OnLayoutPicked(int columns, int rows) {
    // Needs a picker made with new; after the delete just the by-value arguments are used.
    delete this;
    WidgetServices().RunCommand("SetGridMode", {{"X", columns}, {"Y", rows}, {"Mode", 0}});
}

void CTQTileLayout::OnLayoutPicked(int columns, int rows) {
    delete this;
    WidgetServices().RunCommand("SetTileMode", {{"cx", columns}, {"cy", rows}});
}

void CTQPageGridLayout::OnLayoutPicked(int columns, int rows) {
    // The page pointer is copied out because EndEditMode deletes the object that holds it.
    IGridPageLayoutEdit* page = m_page;
    if (!page) return;
    page->EndEditMode(false);  // deletes this picker
    page->SetGrid(columns, rows);
    page->BeginEditMode(false);
}

void CTQPrintPreviewLayout::OnLayoutPicked(int columns, int rows) {
    if (m_tab) m_tab->SetRowsAndColumns(rows, columns);
    // Deleted last, since m_tab is read from this object.
    delete this;
}
