#pragma once
// A registry with the built-in command table, made fresh for each input so
// that no input changes what the next one sees.

#include <memory>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"

struct CFuzzCommands {
    explicit CFuzzCommands(bool withItems) {
        SetCommands(&registry);
        registry.Initialize();
        registry.GetMacroLogger()->m_sink = [](const std::string&) {};
        registry.GetMacros().m_log = [](const std::string&) {};
        if (withItems) {
            manager.SetRegistry(&registry);
            manager.RegisterCommandItems();
        }
    }
    ~CFuzzCommands() {
        manager.Clear();
        SetCommands(nullptr);
    }
    CommandsContainer registry;
    CCommandManager manager;
};

// The same, kept across inputs and made afresh every few hundred of them, so
// that commands an input adds (placeholders, macros) cannot pile up without
// bound while the fuzzer keeps its speed.
inline CFuzzCommands& ReusedFuzzCommands(bool withItems) {
    static std::unique_ptr<CFuzzCommands> commands;
    static int uses = 0;
    if (!commands || ++uses % 256 == 0) {
        commands.reset();
        commands = std::make_unique<CFuzzCommands>(withItems);
    }
    return *commands;
}
