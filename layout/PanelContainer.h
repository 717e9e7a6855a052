#pragma once
// CPanelContainer: the scrolling view every container of panels derives
// from (grid pages, card containers). It keeps the scroll sizes set at its
// initial update; scrolling itself is left to the derived views.
#include "platform/WindowObject.h"

class CPanelContainer : public CWindowObject {
public:
    // The initial update: a total scroll size of 16 x 16 pixels.
    void OnInitialUpdate() { SetScrollSizes(SIZE{16, 16}); }
    void SetScrollSizes(SIZE total) { m_scrollTotal = total; }
    SIZE GetTotalSize() const { return m_scrollTotal; }

private:
    SIZE m_scrollTotal{};
};
