/*
 * Turns a widget's request, a command name with labelled ints, into the data object passed to that
 * command, runs it, and switches shortcut tables on and off. Both entry points fetch the
 * application's registry at each call and do nothing while there is none.
 */
#include "commands/CommandWidgetServices.h"

#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"

using namespace Corvane;

namespace {

// Looks for the label first and falls back to the position. For "Y" at index 1, the pairs a=3, b=5
// give 5, and a=3 alone gives 0.
int32_t Argument(const std::vector<std::pair<std::string, int32_t>>& args, const char* label, size_t index) {
    for (const auto& [name, value] : args)
        if (name == label) return value;
    return index < args.size() ? args[index].second : 0;
}

}  // namespace

int CCommandWidgetServices::RunCommand(const std::string& name,
                                       const std::vector<std::pair<std::string, int32_t>>& args) {
    CommandsContainer* registry = GetCommands();
    Corvane::ICommand* command = registry ? registry->FindByName(name) : nullptr;
    if (!command) return -1;
    if (name == "SetGridMode") {
        // Run takes the data and releases it.
        return command->Run(new CCD_Data<SGridModeData>(
            SGridModeData{Argument(args, "X", 0), Argument(args, "Y", 1), Argument(args, "Mode", 2)}));
    }
    if (name == "SetTileMode") {
        return command->Run(new CCD_Data<CSize>(CSize{Argument(args, "cx", 0), Argument(args, "cy", 1)}));
    }
    if (args.empty()) return command->Run(nullptr);
    return command->Run(new CCD_Data<int32_t>(args.front().second));
}

void CCommandWidgetServices::SetShortcutTableActive(int tableId, bool active) {
    CommandsContainer* registry = GetCommands();
    if (!registry) return;
    CShortcutManager& shortcuts = registry->GetShortcuts();
    // Switching off needs the table itself, so an id without a table is ignored there.
    if (active) shortcuts.ActivateTable(tableId);
    else if (SShortcutTable* table = shortcuts.FindTable(tableId)) shortcuts.DeactivateTable(table);
}
