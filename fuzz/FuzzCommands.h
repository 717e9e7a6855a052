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
