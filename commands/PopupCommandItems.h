#pragma once
// Command items of the widget kit's pop-ups: a pop-up (CTQPopUpWindow)
// offers a few commands as check items or plain items, each over a GUI
// action that runs its command on the user-interface thread when the user
// picks it, and may run a command when it closes without a pick.
//
// The caller keeps the entries it gets and deletes them once the pop-up is
// gone; an entry owns its command. Pass 1.0 for the width and height factors.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "commands/Command.h"
#include "commands/CommandItems.h"
#include "commands/SystemItem.h"
#include "widgets/Toolbar.h"

class CDisableGUIItem;
class CTQPopUpWindow;

// Builds an entry's button on the pop-up.
struct SPopUpCommandWidget final : IToolbarWidgetFactory {
    explicit SPopUpCommandWidget(SCommandItem& i) : item(i) {}
    ITQToolbarItem* CreateWidget(ITQToolbar& toolbar) override;
    SCommandItem& item;
};

struct SPopUpCommandEntry {
    explicit SPopUpCommandEntry(Corvane::ICommand* owned) : command(owned) {}
    // The item, the action, the hold (released) and the command, in this order.
    ~SPopUpCommandEntry();
    SPopUpCommandEntry(const SPopUpCommandEntry&) = delete;
    SPopUpCommandEntry& operator=(const SPopUpCommandEntry&) = delete;

    Corvane::ICommand* command;
    std::unique_ptr<CTQGUIAction> action;
    std::unique_ptr<SCommandItem> item;  // a SCommandStateItem for check items
    std::unique_ptr<CDisableGUIItem> hold;
    std::unique_ptr<SPopUpCommandWidget> widget;
};

// A check item: the text of string `stringId` (empty for 0), checked or not.
std::unique_ptr<SPopUpCommandEntry> AddCommandItem(CTQPopUpWindow& popup, int stringId, Corvane::ICommand* command,
                                                   bool checked, float widthFactor, float heightFactor);
// A check item of a text of its own (a name the program made).
std::unique_ptr<SPopUpCommandEntry> AddTextCommandItem(CTQPopUpWindow& popup, const std::string& text,
                                                       Corvane::ICommand* command, bool checked, float widthFactor,
                                                       float heightFactor);
// A plain item over an action of id `actionId` (-1: an automatic one).
std::unique_ptr<SPopUpCommandEntry> AddCommandItemEx(CTQPopUpWindow& popup, int stringId, int32_t actionId,
                                                     Corvane::ICommand* command, float widthFactor, float heightFactor);
// Makes `command` the one the pop-up runs, without an argument, when it
// closes without a pick; null clears it (and returns null).
std::unique_ptr<SPopUpCommandEntry> CreateCommandEntry(CTQPopUpWindow& popup, Corvane::ICommand* command);

// A menu entry's command: logged, never recorded in macros, with an
// automatic number; running it calls back the menu that made it.
class CPopUpEntryCommand final : public Corvane::ICommand {
public:
    CPopUpEntryCommand(std::string name, std::function<void()> callback)
        : ICommand(std::move(name), -1, Corvane::kCommandLogged), m_callback(std::move(callback)) {}
    int Execute(Corvane::ICommandData*) override {
        if (m_callback) m_callback();
        return 0;
    }

private:
    std::function<void()> m_callback;
};
