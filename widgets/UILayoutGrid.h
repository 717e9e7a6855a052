#pragma once
// The nested grid that dialogs lay their controls out in: rows and columns
// of tracks, each fixed (its size in units) or proportional (a weight > 0:
// it shares what the fixed tracks leave, in proportion to its size), with a
// minimum that a sub-grid in one of its cells raises to what it needs. A
// cell may hold a sub-grid; a path of (column, row) steps names a cell at
// any depth.

#include <memory>
#include <vector>

struct SUICellPath {
    int column = 0;
    int row = 0;
    std::unique_ptr<SUICellPath> next;  // null at the last step
};

class SUILayoutGrid {
public:
    struct STrack {
        float weight = 0;  // > 0: proportional
        float size = 0;    // units
        float minimum = 0;
        bool Proportional() const { return weight > 0; }
    };
    // Per axis: fixed sizes plus proportional minimums, the fixed sum, the
    // proportional tracks' sizes summed, and whether the axis stretches to
    // the room it is given.
    struct SAxis {
        float total = 0, fixedSum = 0, weightSum = 0;
        bool flexible = true;
    };
    // Where a cell lies (units) and the grid that divides it further.
    struct SCursor {
        SUILayoutGrid* grid = nullptr;
        float x = 0, y = 0, width = 0, height = 0;
    };

    SUILayoutGrid() = default;
    SUILayoutGrid(const SUILayoutGrid&) = delete;
    SUILayoutGrid& operator=(const SUILayoutGrid&) = delete;

    // Appends a track; the new track's index.
    int AddRow(float size, float weight, float minimum);
    int AddColumn(float size, float weight, float minimum);
    // The cell's sub-grid, made when missing: it stretches along the axes on
    // which its cell's track is proportional. Null outside the grid.
    SUILayoutGrid* GetSubGrid(int column, int row);
    // The path from the root to this grid's cell.
    std::unique_ptr<SUICellPath> GetCellPath(int column, int row) const;
    // Minimums grow to what the sub-grids need (never shrink); totals anew.
    void Measure(bool force);
    // The area of a cell of the cursor's grid inside the cursor's area.
    static SCursor GetCellArea(const SCursor& cursor, int column, int row);
    // The area of the cell a path names, from the root cursor; a step
    // outside its grid ends the walk there.
    static SCursor FollowPath(const SCursor& root, const SUICellPath* path);
    void Clear();

    const SAxis& ColumnAxis() const { return m_axis[0]; }
    const SAxis& RowAxis() const { return m_axis[1]; }
    const std::vector<STrack>& Columns() const { return m_columns; }
    const std::vector<STrack>& Rows() const { return m_rows; }

private:
    void Rebuild();
    void ComputeTotals();
    SUILayoutGrid* Cell(int column, int row) const;

    SUILayoutGrid* m_parent = nullptr;
    int m_parentColumn = 0, m_parentRow = 0;
    std::vector<STrack> m_rows, m_columns;
    int m_cellColumns = 0;  // the column count the cell matrix was made for
    std::vector<std::unique_ptr<SUILayoutGrid>> m_cells;  // row by row
    bool m_dirty = true;
    SAxis m_axis[2];  // columns, rows
};
