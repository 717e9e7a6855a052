#pragma once
// IGridView: the grid view of a main frame as the layout grid sees it. The
// view shows one page at a time, sized to its client area; frames implement
// it, tests host a double in a top-level window per virtual monitor.
#include "platform/Types.h"

class CGridPage;
class ICellPanelFactory;

class IGridView {
public:
    virtual HWND GetHwnd() const = 0;
    virtual CGridPage* GetShownPage() const = 0;
    // The page the view shows from now on (none: no page); the view places it
    // over its client area. Called by CGridPage::AttachToView.
    virtual void SetShownPage(CGridPage* page) = 0;
    // The collection's way to put a page on the view (none: no page): the
    // page shown before is detached, then the new one attached. Nothing when
    // the page is the one shown.
    virtual void ShowPage(CGridPage* page);
    virtual void Refresh() {}
    virtual bool IsVisible() const = 0;

protected:
    ~IGridView() = default;
};

// One grid view as the collection keeps it: every page made for the view
// takes its minimum panel size, spacing and panel factory.
struct SGridViewRecord {
    int monitorIndex = 0;
    IGridView* view = nullptr;
    RECT client{};
    int minPanelSize = 180;
    int spacing = 2;
    ICellPanelFactory* factory = nullptr;
};
