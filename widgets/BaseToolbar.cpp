/*
 * Collects the widgets a toolbar builds from item descriptions and deletes them together with the
 * toolbar.
 */
#include "widgets/BaseToolbar.h"

CTQBaseToolbar::~CTQBaseToolbar() {
    DestroyWindow();
    RemoveAllItems();
}

ITQToolbarItem* CTQBaseToolbar::AddItem(IToolbarWidgetFactory* item) {
    if (!item) return nullptr;
    ITQToolbarItem* widget = item->CreateWidget(*this);
    if (widget) m_items.push_back(widget);
    return widget;
}

void CTQBaseToolbar::AddItems(const std::vector<int32_t>& ids) {
    IToolbarItemLookup* lookup = GetToolbarItemLookup();
    for (int32_t id : ids) {
        if (id < 0) {
            AddItem(nullptr);
            continue;
        }
        if (IToolbarWidgetFactory* item = lookup ? lookup->FindToolbarItem(id) : nullptr) AddItem(item);
    }
}

void CTQBaseToolbar::RemoveAllItems() {
    std::vector<ITQToolbarItem*> items;
    // The member list is emptied before the deletes, so code run by an item's destructor finds no
    // deleted item in it.
    items.swap(m_items);
    for (ITQToolbarItem* item : items) delete item;
}
