#pragma once
// The cursor outlet's view of the program: the grid whose pages the
// session's pointers are drawn over, and the small-icon size of a monitor
// (half a toolbar unit: 16 pixels at 100 percent).

#include <functional>

#include "collaboration/CursorOutlet.h"
#include "layout/GridHost.h"

class CProgramCursorOutletHost final : public ICursorOutletHost {
public:
    CProgramCursorOutletHost(CGridCollection& grid, const IGridHost& gridHost) : m_grid(grid), m_gridHost(gridHost) {}
    CGridCollection* Grid() override { return &m_grid; }
    SIZE SmallIconSize(HWND window) override {
        const int side = m_gridHost.GetToolbarUnit(window) / 2;
        return SIZE{side, side};
    }

private:
    CGridCollection& m_grid;
    const IGridHost& m_gridHost;
};
