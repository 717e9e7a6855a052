#pragma once
// The list window as a toolbar item, so a command list can place a scrolling
// list inside a toolbar, a dialog or a drop list's pop-up.

#include "widgets/ListWnd.h"
#include "widgets/Toolbar.h"

// What a list item asks of its list (the command layer's list items fill it).
struct SToolListDescription {
    CTQListDataContainer* data = nullptr;  // not owned
    float width = 6.0f;                     // units
    int rows = -1;                          // visible rows; negative: all (at most 40)
    bool framed = true;
    int style = 3;  // CTQListWnd style bits
    int flags = 0;  // CTQListWnd create flags (select first, reselect, descend)
};

class CTQToolListWnd : public CTQListWnd, public ITQToolbarItem {
public:
    static constexpr int kMaxRows = 40;
    explicit CTQToolListWnd(const IToolbarMetrics* metrics) : CTQListWnd(metrics) {}

    bool CreateFromItem(const SToolListDescription& item, ITQToolbar& toolbar);
    int VisibleRows() const { return m_visibleRows; }

    // Moves and resizes the window with its scroll view and back buffer.
    bool SetPlacement(POINT position, SIZE size, int flags) override;
    void RepaintItem() override;
    void Show(bool show) override;
    bool OnClickCompleted() override;

private:
    ITQToolbar* m_toolbar = nullptr;
    int m_visibleRows = 0;
};
