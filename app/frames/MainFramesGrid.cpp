// The virtual monitor grid: one large screen split into columns × rows
// monitors, each with a main frame of its own.

#include <algorithm>

#include "app/frames/MainFrames.h"
#include "platform/Window.h"

// Cuts the area into cells in row-major order, top row first, with columns and rows raised to at
// least 1. The division drops the remainder, so the last column and row end at the area's own
// edge: 1000 pixels from 0 in 3 columns give 0-333, 333-666 and 666-1000.
std::vector<RECT> GridCells(const RECT& area, int columns, int rows) {
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    const int width = columns > 1 ? area.Width() / columns : area.Width();
    const int height = rows > 1 ? area.Height() / rows : area.Height();
    std::vector<RECT> cells;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            RECT r;
            r.left = column == 0 ? area.left : area.left + column * width;
            r.right = column == columns - 1 ? area.right : area.left + (column + 1) * width;
            r.top = row == 0 ? area.top : area.top + row * height;
            r.bottom = row == rows - 1 ? area.bottom : area.top + (row + 1) * height;
            cells.push_back(r);
        }
    return cells;
}

// The order matters: ArrangeVirtualMonitors lays out whatever records the removal or addition has
// left.
void CMainFrames::ApplyVirtualGrid(int columns, int rows) {
    columns = std::clamp(columns, 1, kMaxMonitors);
    rows = std::max(1, rows);
    // columns is at most kMaxMonitors here, so the quotient is at least 1. With a limit of 8, 3 ×
    // 4 would become 3 × 2.
    if (columns * rows > kMaxMonitors) rows = kMaxMonitors / columns;
    const int cells = columns * rows;
    const int current = static_cast<int>(m_records.size());
    if (cells < current) RemoveVirtualMonitors(columns, rows);
    else if (cells > current) AddVirtualMonitors(columns, rows);
    ArrangeVirtualMonitors(columns, rows);
    // At run time the new cells get their frames at once.
    if (m_masterFrame) {
        // Comes before the loop, which hands record->number to CreateMainFrame.
        Renumber();
        for (const auto& record : m_records)
            if (!record->frame) CreateMainFrame(*record, record->number, false);
        m_hooks->FramesChanged();
    }
}

// Takes records off the back until the grid's count is left, at least one. It stops with a message
// at a record that holds the master frame or a master monitor, so more records than cells can
// remain.
void CMainFrames::RemoveVirtualMonitors(int columns, int rows) {
    const size_t cells = static_cast<size_t>(std::max(1, columns * rows));
    while (m_records.size() > cells) {
        CMainFrmInfo& last = *m_records.back();
        if ((last.frame && last.frame == m_masterFrame) || (last.monitor && last.monitor->master)) {
            m_hooks->ShowMessage(kCannotDeleteMasterFrame, kCannotDeleteMasterFrameText);
            return;
        }
        DestroyMainFrame(last, true);
        // Kept in a local because pop_back ends the record that last refers to; the monitor is
        // then found in m_monitors by this address.
        CMonitorInfo* monitor = last.monitor;
        m_records.pop_back();
        auto at = std::find_if(m_monitors.begin(), m_monitors.end(), [monitor](const auto& m) { return m.get() == monitor; });
        if (at != m_monitors.end()) m_monitors.erase(at);
        m_monitorCount = std::min(m_monitorCount, static_cast<int>(m_monitors.size()));
    }
}

void CMainFrames::AddVirtualMonitors(int columns, int rows) {
    if (m_monitors.empty()) return;
    const int cells = std::min(columns * rows, kMaxMonitors);
    // While no grid is on, the first monitor still has the whole screen's rectangles. Once
    // arranged it holds just its own cell, so they are saved now.
    if (!m_gridOn) {
        m_screenRect = m_monitors.front()->rcMonitor;
        m_screenWork = m_monitors.front()->rcWork;
    }
    for (int index = static_cast<int>(m_monitors.size()); index < cells; ++index) {
        const CMonitorInfo& first = *m_monitors.front();
        auto copy = std::make_unique<CMonitorInfo>();
        copy->hMonitor = first.hMonitor;
        copy->rcMonitor = m_screenRect;
        copy->rcWork = m_screenWork;
        copy->primary = false;
        copy->dpiX = first.dpiX, copy->dpiY = first.dpiY;
        copy->rawDpiX = first.rawDpiX, copy->rawDpiY = first.rawDpiY;
        copy->effectiveDpiX = first.effectiveDpiX, copy->effectiveDpiY = first.effectiveDpiY;
        // Taken before the move leaves copy empty; moving a unique_ptr does not move the object it
        // owns.
        CMonitorInfo& added = *copy;
        AddMonitor(std::move(copy));
        added.master = 0;
        added.disabled = 0;
        MakeMetrics(added, added.dpiX);
    }
}

void CMainFrames::ArrangeVirtualMonitors(int columns, int rows) {
    if (m_monitors.empty()) return;
    if (!m_gridOn) {
        m_screenRect = m_monitors.front()->rcMonitor;
        m_screenWork = m_monitors.front()->rcWork;
    }
    // A removal stopped at the master leaves more records than cells. One row with a column per
    // record then replaces the request, so 3 records asked into 2 × 1 become 3 × 1.
    if (columns * rows < static_cast<int>(m_records.size())) {
        columns = static_cast<int>(m_records.size());
        rows = 1;
    }
    const int cells = columns * rows;
    const std::vector<RECT> grid = GridCells(m_screenWork, columns, rows);
    for (const RECT& cell : grid) {
        // Zero means that no size is recorded yet. The minimum is kept across calls, so a later,
        // coarser grid does not raise it.
        if (cell.Width() > 0 && (m_smallestCellWidth == 0 || cell.Width() < m_smallestCellWidth))
            m_smallestCellWidth = cell.Width();
        if (cell.Height() > 0 && (m_smallestCellHeight == 0 || cell.Height() < m_smallestCellHeight))
            m_smallestCellHeight = cell.Height();
    }
    for (size_t i = 0; i < m_records.size() && i < grid.size(); ++i) {
        CMainFrmInfo& record = *m_records[i];
        // One cell, the screen again: the monitor gets its own rectangles back.
        const RECT cellRect = cells > 1 ? grid[i] : m_screenRect;
        const RECT cellWork = cells > 1 ? grid[i] : m_screenWork;
        record.monitorRect = cellRect;
        record.workRect = cellWork;
        // The cell is the monitor for every look-up by point or rectangle.
        if (record.monitor) {
            record.monitor->rcMonitor = cellRect;
            record.monitor->rcWork = cellWork;
        }
        if (record.frame) {
            SetWindowPos(record.frame, nullptr, cellWork.left, cellWork.top, cellWork.Width(), cellWork.Height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(record.frame, SW_RESTORE);
            m_factory.FramePlaced(record.frame, cellWork, record.monitor ? record.monitor->dpiX : 96,
                                  record.monitor ? record.monitor->metrics.get() : nullptr);
        }
    }
    // Set after the layout, since the test at the top needs the previous state to know whether the
    // first monitor still spans the screen.
    m_gridOn = cells > 1;
    m_gridColumns = columns;
    m_gridRows = rows;
    m_monitorCount = std::min(cells, static_cast<int>(m_monitors.size()));
}
