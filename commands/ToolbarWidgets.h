#pragma once
// The command layer's side of the widget kit: it finds the command item of
// an id and builds its widget on a toolbar, tells a menu button the items of
// its group, and fills a toolbar container with the rows stored for its
// definition. Install it with SetToolbarItemLookup and SetToolbarRowsBuilder.

#include <map>
#include <memory>

#include "widgets/Toolbar.h"

class CCommandManager;
class ICommandItem;
struct SCommandItem;

// The button of a plain or state command item on a toolbar (a state item
// shows its check), bound to the item's value; null when it cannot be made.
ITQToolbarItem* CreateCommandButton(SCommandItem& item, ITQToolbar& toolbar);

class CToolbarWidgets final : public IToolbarItemLookup, public IToolbarRowsBuilder {
public:
    explicit CToolbarWidgets(CCommandManager& manager);
    ~CToolbarWidgets();

    // The widget builder of an item (null for an unknown id).
    IToolbarWidgetFactory* FindToolbarItem(int32_t id) override;
    bool FindItemGroup(int32_t id, std::vector<int32_t>* ids) override;
    // One toolbar per group of the definition, a row break starting a new row.
    void BuildToolbarRows(int containerId, ITQToolbarContainer& container) override;
    // Forgets the builders: call when the command manager's items change.
    void Reset();

private:
    struct SFactory;
    CCommandManager& m_manager;
    std::map<int32_t, std::unique_ptr<SFactory>> m_factories;
};
