#pragma once
// The common base of every toolbar window: a window object that is an
// ITQToolbar and owns its item widgets.

#include <vector>

#include "platform/WindowObject.h"
#include "widgets/Toolbar.h"

class CTQBaseToolbar : public CWindowObject, public ITQToolbar {
public:
    explicit CTQBaseToolbar(ITQToolbarContainer* container) : ITQToolbar(container) {}
    // Destroys the window, then deletes the items.
    ~CTQBaseToolbar() override;

    HWND GetWnd() override { return GetSafeHwnd(); }
    // Lets the description build its widget here and keeps it; null: none.
    ITQToolbarItem* AddItem(IToolbarWidgetFactory* item) override;
    // Negative ids add null (a separator where the toolbar draws them); others
    // are looked up (GetToolbarItemLookup), and ids without an item skipped.
    void AddItems(const std::vector<int32_t>& ids) override;
    void RemoveAllItems();
    const std::vector<ITQToolbarItem*>& Items() const { return m_items; }

protected:
    std::vector<ITQToolbarItem*> m_items;  // owned
};
