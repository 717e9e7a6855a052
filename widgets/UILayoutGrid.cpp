/*
 * Divides an area in units into nested cells and finds where a cell lies. Adding a track only
 * marks the grid dirty; the next GetSubGrid, Measure or GetCellArea rebuilds the cell matrix and
 * the totals. Measure carries the needs of sub-grids up into the minimums, while GetCellArea hands
 * room down from a cursor. FollowPath repeats that step along a path, so Measure has to run first
 * for those needs to count.
 */
#include "widgets/UILayoutGrid.h"

#include <algorithm>

int SUILayoutGrid::AddRow(float size, float weight, float minimum) {
    m_rows.push_back(STrack{weight, size, minimum});
    m_dirty = true;
    return static_cast<int>(m_rows.size()) - 1;
}

int SUILayoutGrid::AddColumn(float size, float weight, float minimum) {
    m_columns.push_back(STrack{weight, size, minimum});
    m_dirty = true;
    return static_cast<int>(m_columns.size()) - 1;
}

void SUILayoutGrid::Rebuild() {
    // An axis without tracks gets one proportional track, so an undivided grid is a single cell.
    // It stays as track 0: an AddColumn after that returns 1.
    if (m_columns.empty()) m_columns.push_back(STrack{1, 1, 0});
    if (m_rows.empty()) m_rows.push_back(STrack{1, 1, 0});
    // Sub-grids keep their cells when tracks are appended.
    const int columns = static_cast<int>(m_columns.size()), rows = static_cast<int>(m_rows.size());
    std::vector<std::unique_ptr<SUILayoutGrid>> cells(static_cast<size_t>(columns) * rows);
    // The old index is split by the old column count and joined by the new: when 2 columns become
    // 3, index 3 (column 1, row 1) moves to 4. The count is 0 before the first build and must not
    // reach the modulo. Only pointers move, so sub-grids keep their addresses.
    for (size_t i = 0; i < m_cells.size() && m_cellColumns > 0; ++i) {
        const int c = static_cast<int>(i) % m_cellColumns, r = static_cast<int>(i) / m_cellColumns;
        if (c < columns && r < rows) cells[static_cast<size_t>(r) * columns + c] = std::move(m_cells[i]);
    }
    m_cells = std::move(cells);
    m_cellColumns = columns;
    ComputeTotals();
    m_dirty = false;
}

void SUILayoutGrid::ComputeTotals() {
    const std::vector<STrack>* tracks[2] = {&m_columns, &m_rows};
    for (int axis = 0; axis < 2; ++axis) {
        SAxis& a = m_axis[axis];
        a.total = a.fixedSum = a.weightSum = 0;
        for (const STrack& t : *tracks[axis]) {
            if (t.Proportional()) {
                a.weightSum += t.size;
                a.total += t.minimum;
            } else {
                a.fixedSum += t.size;
                a.total += t.size;
            }
        }
    }
}

// Needs a rebuilt matrix, since the row bound comes from the tracks; callers rebuild first.
SUILayoutGrid* SUILayoutGrid::Cell(int column, int row) const {
    if (column < 0 || row < 0 || column >= m_cellColumns || row >= static_cast<int>(m_rows.size())) return nullptr;
    return m_cells[static_cast<size_t>(row) * m_cellColumns + column].get();
}

SUILayoutGrid* SUILayoutGrid::GetSubGrid(int column, int row) {
    if (m_dirty) Rebuild();
    if (column < 0 || row < 0 || column >= m_cellColumns || row >= static_cast<int>(m_rows.size())) return nullptr;
    auto& cell = m_cells[static_cast<size_t>(row) * m_cellColumns + column];
    if (!cell) {
        cell = std::make_unique<SUILayoutGrid>();
        cell->m_parent = this;
        cell->m_parentColumn = column;
        cell->m_parentRow = row;
        cell->m_axis[0].flexible = m_columns[static_cast<size_t>(column)].Proportional();
        cell->m_axis[1].flexible = m_rows[static_cast<size_t>(row)].Proportional();
    }
    return cell.get();
}

std::unique_ptr<SUICellPath> SUILayoutGrid::GetCellPath(int column, int row) const {
    auto path = std::make_unique<SUICellPath>();
    path->column = column;
    path->row = row;
    // Climbs to the root, putting each parent's step in front: cell (1, 0) of a grid in the root's
    // cell (2, 3) gives (2, 3), then (1, 0).
    for (const SUILayoutGrid* grid = this; grid->m_parent; grid = grid->m_parent) {
        auto step = std::make_unique<SUICellPath>();
        step->column = grid->m_parentColumn;
        step->row = grid->m_parentRow;
        step->next = std::move(path);
        path = std::move(step);
    }
    return path;
}

void SUILayoutGrid::Measure(bool force) {
    if (m_dirty || force) Rebuild();
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r)
        for (int c = 0; c < m_cellColumns; ++c) {
            SUILayoutGrid* sub = Cell(c, r);
            if (!sub) continue;
            sub->Measure(force);
            STrack& row = m_rows[static_cast<size_t>(r)];
            STrack& column = m_columns[static_cast<size_t>(c)];
            row.minimum = std::max(row.minimum, sub->m_axis[1].total);
            column.minimum = std::max(column.minimum, sub->m_axis[0].total);
        }
    // The minimums may have grown since Rebuild, and a parent reads these totals next.
    ComputeTotals();
}

SUILayoutGrid::SCursor SUILayoutGrid::GetCellArea(const SCursor& cursor, int column, int row) {
    SUILayoutGrid* grid = cursor.grid;
    SCursor out;
    if (!grid) return out;
    if (grid->m_dirty) grid->Rebuild();
    if (column < 0 || row < 0 || column >= static_cast<int>(grid->m_columns.size()) ||
        row >= static_cast<int>(grid->m_rows.size()))
        return out;
    // With total 5, fixed sum 2 and weight sum 1, an extent of 10 gives 8; an extent of 4 gives 3,
    // because the total is the least room shared out.
    auto stretch = [](const SAxis& a, float extent) {
        if (!a.flexible || a.weightSum <= 0) return 1.0f;
        return (std::max(a.total, extent) - a.fixedSum) / a.weightSum;
    };
    const float stretchX = stretch(grid->m_axis[0], cursor.width), stretchY = stretch(grid->m_axis[1], cursor.height);
    auto sizeOf = [](const STrack& t, float s) { return t.Proportional() ? t.weight * t.size * s : t.size; };
    float x = cursor.x, y = cursor.y;
    for (int c = 0; c < column; ++c) x += sizeOf(grid->m_columns[static_cast<size_t>(c)], stretchX);
    for (int r = 0; r < row; ++r) y += sizeOf(grid->m_rows[static_cast<size_t>(r)], stretchY);
    out.x = x;
    out.y = y;
    out.width = sizeOf(grid->m_columns[static_cast<size_t>(column)], stretchX);
    out.height = sizeOf(grid->m_rows[static_cast<size_t>(row)], stretchY);
    out.grid = grid->Cell(column, row);
    return out;
}

SUILayoutGrid::SCursor SUILayoutGrid::FollowPath(const SCursor& root, const SUICellPath* path) {
    SCursor cursor = root;
    for (const SUICellPath* step = path; step; step = step->next.get()) {
        // A step outside the grid gave an empty cursor, a cell without a sub-grid its own area;
        // neither has a grid, so the walk ends.
        if (!cursor.grid) break;
        cursor = GetCellArea(cursor, step->column, step->row);
    }
    return cursor;
}

// Destroys the sub-grids, so pointers from GetSubGrid are invalid afterwards.
void SUILayoutGrid::Clear() {
    m_cells.clear();
    m_rows.clear();
    m_columns.clear();
    m_cellColumns = 0;
    m_axis[0] = SAxis{};
    m_axis[1] = SAxis{};
    m_dirty = true;
}
