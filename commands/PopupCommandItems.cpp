/*
 * Builds popup menu entries, each bundling a command with the action, item and widget that present
 * it. The Add functions differ only in label source, action id and check state, and meet in
 * AddEntry. The caller receives the entry and must keep it while the popup can use it, because the
 * popup is given only raw pointers.
 */
#include "commands/PopupCommandItems.h"

#include <string>

#include "StringTable.h"
#include "commands/Command.h"
#include "commands/ToolbarWidgets.h"
#include "settings/DisableGUI.h"
#include "widgets/Popup.h"

namespace {

// Each part is built on the one before: the item uses the action's input value and its id, and the
// widget refers to the item. `initial` becomes the state the action starts with, and `check`
// selects the item type that shows a state.
std::unique_ptr<SPopUpCommandEntry> AddEntry(CTQPopUpWindow& popup, const std::string& text, int32_t actionId,
                                             int32_t initial, bool check, Corvane::ICommand* command, float width,
                                             float height) {
    auto entry = std::make_unique<SPopUpCommandEntry>(command);
    entry->action = std::make_unique<CTQGUIAction>(actionId, command, initial);
    SInputData<int32_t>* value = entry->action->GetInputData();
    const auto id = static_cast<int32_t>(value->GetId());
    if (check) entry->item = std::make_unique<SCommandStateItem>(id, text, text, width, height, value);
    else entry->item = std::make_unique<SCommandItem>(id, text, text, width, height, value);
    entry->widget = std::make_unique<SPopUpCommandWidget>(*entry->item);
    popup.AddItem(entry->widget.get());
    return entry;
}

std::string StringText(int stringId) {
    return stringId != 0 ? std::string(LoadStringText(stringId)) : std::string();
}

}  // namespace

ITQToolbarItem* SPopUpCommandWidget::CreateWidget(ITQToolbar& toolbar) { return CreateCommandButton(item, toolbar); }

// Tears down in reverse order of use, so no part outlives what it points to. The entry owns the
// command and deletes it last, after the action built on it.
SPopUpCommandEntry::~SPopUpCommandEntry() {
    widget.reset();
    item.reset();
    action.reset();
    hold.reset();
    delete command;
}

std::unique_ptr<SPopUpCommandEntry> AddCommandItem(CTQPopUpWindow& popup, int stringId, Corvane::ICommand* command,
                                                   bool checked, float widthFactor, float heightFactor) {
    return AddEntry(popup, StringText(stringId), -1, checked ? 1 : 0, true, command, widthFactor, heightFactor);
}

std::unique_ptr<SPopUpCommandEntry> AddTextCommandItem(CTQPopUpWindow& popup, const std::string& text,
                                                       Corvane::ICommand* command, bool checked, float widthFactor,
                                                       float heightFactor) {
    return AddEntry(popup, text, -1, checked ? 1 : 0, true, command, widthFactor, heightFactor);
}

std::unique_ptr<SPopUpCommandEntry> AddCommandItemEx(CTQPopUpWindow& popup, int stringId, int32_t actionId,
                                                     Corvane::ICommand* command, float widthFactor, float heightFactor) {
    return AddEntry(popup, StringText(stringId), actionId, 0, false, command, widthFactor, heightFactor);
}

// Makes an entry with an action but no item or widget, so no row is added to the popup. The close
// command captures the raw pointer the entry owns, so the entry must live until the popup has
// closed or the close command is cleared. A null command clears it and returns null.
std::unique_ptr<SPopUpCommandEntry> CreateCommandEntry(CTQPopUpWindow& popup, Corvane::ICommand* command) {
    if (!command) {
        popup.SetCloseCommand(nullptr);
        return nullptr;
    }
    // A pick clears the close command before the item's command runs.
    popup.SetCloseCommand([command] { command->Run(nullptr); });
    auto entry = std::make_unique<SPopUpCommandEntry>(command);
    entry->action = std::make_unique<CTQGUIAction>(-1, command, 0);
    return entry;
}
