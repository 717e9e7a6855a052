/*
 * Finds the command item behind an id and builds the widget that shows it on a toolbar.
 * FindToolbarItem keeps one factory per id in a map, and the factory's CreateWidget tests the
 * item's dynamic type to choose the widget class. The widgets work on the item's own values or on
 * adapters held by the factory, so items and factories have to stay alive while they are in use.
 * BuildToolbarRows works one level higher: it walks a stored definition, creates a toolbar for
 * each group and hands it to the container. Reset drops the whole cache when the items change.
 */
#include "commands/ToolbarWidgets.h"

#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "settings/InputData.h"
#include "widgets/Button.h"
#include "widgets/ButtonList.h"
#include "widgets/DescriptionAdapter.h"
#include "widgets/Label.h"
#include "widgets/Menu.h"
#include "widgets/NumericInputItem.h"
#include "widgets/MultiImageButton.h"
#include "widgets/StateButton.h"
#include "widgets/ToolListWnd.h"
#include "widgets/ToolbarTextInput.h"
#include "widgets/ToolbarRow.h"

namespace {

// A state-list item as the button list reads it.
class CStateListAdapter final : public CDescriptionAdapter<IButtonListItem, SCommandStateListItem> {
public:
    using CDescriptionAdapter::CDescriptionAdapter;
    // Hands out the item's own value pointer rather than a copy, so the button list and the
    // command work on the same state.
    SInputData<int32_t>* GetValue() override { return m_item.m_value; }
    std::vector<int32_t> GetChoiceIds() const override { return m_item.StateIds(); }
    std::string GetCurrentLabel() const override { return m_item.GetName(); }
    int32_t GetStateValue() const override { return m_item.m_stateValue; }
    int GetDisplayFlags() const override { return m_item.m_listDisplay1; }
};

// Passes a drop-list item on to the drop list widget. CreateWidget refuses an item without a list
// before it makes this adapter.
class CDropListAdapter final : public CDescriptionAdapter<IDropListItem, SCommandDropListItem> {
public:
    using CDescriptionAdapter::CDescriptionAdapter;
    CTQListDataContainer* GetListData() override { return m_item.m_list; }
    float GetPopupWidth() const override { return m_item.m_popupWidth; }
    int GetVisibleRows() const override { return m_item.m_visibleRows; }
};

// A number or time item as the number input item reads it.
class CValueItemAdapter final : public CDescriptionAdapter<INumericInputItem, SCommandValueItem> {
public:
    using CDescriptionAdapter::CDescriptionAdapter;
    // Here the value is a member of the item itself, so the pointer is valid only as long as the
    // item exists.
    SNumericInputData* GetNumericValue() override { return &m_item.m_value; }
    std::string GetDisplayFormat() const override { return m_item.m_format; }
    std::string GetNoValueText() const override { return m_item.m_noValueText; }
};

// Passes ownership to the caller as a raw pointer when creation succeeded; otherwise the widget is
// destroyed with the parameter and the caller gets null. Callers compute `ok` in a statement of
// its own, because function arguments have no fixed evaluation order and the pointer could already
// be moved from when Create runs.
template <class T>
T* Made(std::unique_ptr<T> widget, bool ok) {
    return ok ? widget.release() : nullptr;
}

}  // namespace

// The cached builder of one item. It does not own the item, but it owns the adapters, so a second
// toolbar showing the same item reuses the adapter made for the first.
struct CToolbarWidgets::SFactory final : IToolbarWidgetFactory {
    SFactory(ICommandItem* i, CCommandManager& m) : item(i), manager(m) {}
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override;
    ICommandItem* item;
    CCommandManager& manager;
    // Made on first use; the item's kind decides which of the three is filled, and the others stay
    // null.
    std::unique_ptr<CStateListAdapter> stateList;
    std::unique_ptr<CDropListAdapter> dropList;
    std::unique_ptr<CValueItemAdapter> valueItem;
};

// Returns a new widget owned by the caller, or null when the item has no usable list, its kind is
// not handled or Create fails. A new derived item kind needs its test above that of its base, or
// the base branch takes it first.
ITQToolbarItem* CToolbarWidgets::SFactory::CreateWidget(ITQToolbar& toolbar) {
    const bool menuStyle = toolbar.m_itemKind == kToolbarMenuStyle;
    // Most derived kinds first: each is also one of the kinds below it.
    if (auto* drop = dynamic_cast<SCommandDropListItem*>(item)) {
        // Returns at once instead of falling through, so a drop-list item without data does not
        // end up as a simpler widget further down.
        if (!drop->m_list) return nullptr;
        if (!dropList) dropList = std::make_unique<CDropListAdapter>(*drop);
        auto widget = std::make_unique<CTQDropList>();
        const bool ok = widget->Create(*dropList, toolbar);
        return Made(std::move(widget), ok);
    }
    if (auto* list = dynamic_cast<SCommandListItem*>(item)) {
        if (!list->m_list) return nullptr;
        SToolListDescription d;
        d.data = list->m_list;
        d.width = list->GetWidth();
        d.rows = list->m_visibleRows;
        d.framed = list->m_framed;
        d.style = list->m_style;
        // Only the lowest three bits go to the widget: a setting of 13 (binary 1101) gives 5
        // (binary 101).
        d.flags = list->m_listSetting & 7;
        auto widget = std::make_unique<CTQToolListWnd>(toolbar.GetMetrics());
        const bool ok = widget->CreateFromItem(d, toolbar);
        return Made(std::move(widget), ok);
    }
    if (auto* dyn = dynamic_cast<SDynTextItem*>(item)) {
        auto widget = std::make_unique<CTQDynamicLabel>();
        widget->Bind(dyn->m_source);
        SLabelStyle style{dyn->m_horizontalAlign, dyn->m_verticalAlign, dyn->m_wrap, dyn->m_bold, dyn->m_small};
        const bool ok = widget->Create(*dyn, style, toolbar, -1.0f, 1.0f);
        return Made(std::move(widget), ok);
    }
    if (auto* text = dynamic_cast<SInputTextItem*>(item)) {
        SToolbarTextInputDescription d;
        d.item = text;
        d.value = text->m_value;
        d.hint = text->m_hint;
        d.disabledText = text->m_disabledText;
        d.forbidden = text->m_forbidden;
        d.password = text->m_password != 0;
        // Enter runs the item's command with 1, changed text or not. The
        // command belongs to the values' user-interface thread: Enter in a
        // toolbar of another thread's window (the patient folder's) hands
        // it over, after the text's own change.
        if (Corvane::ICommand* command = text->m_enterCommand)
            d.onEnter = [command] {
                IInputDataThreadBridge* bridge = GetInputDataThreadBridge();
                if (bridge && !bridge->IsUIThread()) {
                    // The argument record is created inside the posted function, so it comes into
                    // being on the thread that runs the command. The command pointer is captured
                    // by value and must still be valid when the posted call runs.
                    bridge->PostToUIThread([command] { command->Run(new Corvane::CCD_Data<int32_t>(1)); });
                    return;
                }
                command->Run(new Corvane::CCD_Data<int32_t>(1));
            };
        auto widget = std::make_unique<CTQToolbarTextInput>();
        const bool ok = widget->Create(d, toolbar);
        return Made(std::move(widget), ok);
    }
    if (auto* label = dynamic_cast<SLabelItem*>(item)) {
        auto widget = std::make_unique<CTQLabel>();
        SLabelStyle style{label->m_horizontalAlign, label->m_verticalAlign, label->m_wrap, label->m_bold, label->m_small};
        const bool ok = widget->Create(*label, style, toolbar, -1.0f, 1.0f);
        return Made(std::move(widget), ok);
    }
    if (auto* menu = dynamic_cast<SCommandMenuItem*>(item)) {
        auto widget = std::make_unique<CTQMenu>();
        const bool ok = widget->Create(*menu, menu->m_value, toolbar, EButtonItemKind::Menu);
        return Made(std::move(widget), ok);
    }
    if (auto* stateList = dynamic_cast<SCommandStateListItem*>(item)) {
        if (menuStyle) {
            // In a menu the options open as a submenu.
            auto widget = std::make_unique<CTQMenu>();
            widget->SetItemList(&stateList->StateIds());
            // The callback asks the item for its name each time it is called, so the menu text can
            // follow the state instead of staying as it was at creation.
            const bool ok = widget->Create(*stateList, stateList->m_value, toolbar, EButtonItemKind::StateList,
                                           [stateList] { return stateList->GetName(); });
            return Made(std::move(widget), ok);
        }
        // `this->` is needed because the local variable of the same name hides the factory's
        // adapter.
        if (!this->stateList) this->stateList = std::make_unique<CStateListAdapter>(*stateList);
        auto widget = std::make_unique<CTQButtonList>();
        const bool ok = widget->Create(*this->stateList, toolbar);
        return Made(std::move(widget), ok);
    }
    if (auto* multi = dynamic_cast<SCommandMultiImageItem*>(item)) {
        auto widget = std::make_unique<CTQMultiImageButton>();
        const bool ok = widget->Create(*multi, multi->m_value, toolbar, EButtonItemKind::State);
        if (ok) {
            // The picture and the pressed look of the value it starts with.
            widget->UpdateIcon();
            widget->CancelPress();
        }
        return Made(std::move(widget), ok);
    }
    if (auto* multi = dynamic_cast<SCommandMultiStateItem*>(item)) {
        auto widget = std::make_unique<CTQGivenStateButton>(multi->m_stateValue);
        const bool ok = widget->Create(*multi, multi->m_value, toolbar, EButtonItemKind::State);
        return Made(std::move(widget), ok);
    }
    if (auto* hover = dynamic_cast<SCommandHoverItem*>(item)) {
        auto widget = std::make_unique<CTQHoverButton>();
        const bool ok = widget->Create(*hover, hover->m_value, toolbar);
        return Made(std::move(widget), ok);
    }
    if (auto* value = dynamic_cast<SCommandValueItem*>(item)) {
        // Time items are value items of their own kind: hours, minutes, seconds.
        const bool time = dynamic_cast<SCommandTimeItem*>(item) != nullptr;
        if (!valueItem) valueItem = std::make_unique<CValueItemAdapter>(*value);
        auto widget = std::make_unique<CTQToolbarNumericInput>();
        const bool ok = widget->Create(*valueItem, toolbar, time);
        return Made(std::move(widget), ok);
    }
    if (auto* plain = dynamic_cast<SCommandItem*>(item)) return CreateCommandButton(*plain, toolbar);
    return nullptr;
}

// Tells only state items from the rest. CreateWidget comes here last, after the richer kinds have
// been taken out; a direct caller passing one of those gets an ordinary button.
ITQToolbarItem* CreateCommandButton(SCommandItem& item, ITQToolbar& toolbar) {
    if (dynamic_cast<SCommandStateItem*>(&item)) {
        auto widget = std::make_unique<CTQStateButton>();
        const bool ok = widget->Create(item, item.m_value, toolbar, EButtonItemKind::State);
        return Made(std::move(widget), ok);
    }
    auto widget = std::make_unique<CTQButton>();
    const bool ok = widget->Create(item, item.m_value, toolbar);
    return Made(std::move(widget), ok);
}

CToolbarWidgets::CToolbarWidgets(CCommandManager& manager) : m_manager(manager) {}
CToolbarWidgets::~CToolbarWidgets() = default;

// Destroys the factories with their adapters, so a pointer obtained from FindToolbarItem must not
// be kept across this call.
void CToolbarWidgets::Reset() { m_factories.clear(); }

IToolbarWidgetFactory* CToolbarWidgets::FindToolbarItem(int32_t id) {
    auto it = m_factories.find(id);
    // A cached factory counts only while the manager still returns the same item object for the
    // id. If the item was replaced, the code below overwrites the slot, which destroys the old
    // factory.
    if (it != m_factories.end() && it->second->item == m_manager.FindItem(id)) return it->second.get();
    ICommandItem* item = m_manager.FindItem(id);
    if (!item) return nullptr;
    auto& slot = m_factories[id];
    slot = std::make_unique<SFactory>(item, m_manager);
    return slot.get();
}

// Copies the group's item ids into `ids`; for an unknown group it returns false and leaves the
// vector untouched.
bool CToolbarWidgets::FindItemGroup(int32_t id, std::vector<int32_t>* ids) {
    const SToolbarItemContainer* group = m_manager.FindItemGroup(id);
    if (!group) return false;
    *ids = group->m_itemIds;
    return true;
}

void CToolbarWidgets::BuildToolbarRows(int containerId, ITQToolbarContainer& container) {
    const SToolbarContainer* definition = m_manager.FindDefinition(containerId);
    if (!definition) return;
    // Starts at 1 so that the first toolbar opens a row. For the entries 10, -1, 11, 12 the
    // toolbars get 1 for group 10, 1 for 11 and 0 for 12; several -1 entries in succession make
    // just one break.
    int rowStart = 1;
    int index = 0;
    for (const SContainerData& entry : definition->m_entries) {
        // Counts breaks and skipped groups too, so the index passed to Create is the position in
        // m_entries: in the example above, group 11 has index 2.
        const int entryIndex = index++;
        if (entry.groupId == -1) {
            rowStart = 1;
            continue;
        }
        const SToolbarItemContainer* group = m_manager.FindItemGroup(entry.groupId);
        if (!group) continue;
        auto toolbar = std::make_unique<CTQToolbar>(&container);
        // CreateWidget reads this kind to choose between a submenu and a button list, so it has to
        // be set before the items are built.
        if (group->m_kind == kToolbarMenuStyle) toolbar->m_itemKind = kToolbarMenuStyle;
        // A toolbar that fails is freed here and rowStart keeps its value, so a pending row break
        // passes to the next group that succeeds.
        if (!toolbar->Create(group, group->m_itemIds, entry.width, containerId, entryIndex)) continue;
        container.AddToolbar(toolbar.release(), rowStart, -1);
        rowStart = 0;
    }
}
