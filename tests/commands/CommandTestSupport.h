#pragma once
// A registry with the built-in commands, installed as the application's for
// the life of a test.

#include <memory>
#include <string>
#include <vector>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"

struct CRegistryFixture {
    explicit CRegistryFixture(bool initialize = true) {
        registry = std::make_unique<CommandsContainer>();
        SetCommands(registry.get());
        if (initialize) {
            registry->Initialize();
            registry->GetMacroLogger()->m_sink = [this](const std::string& line) { log.push_back(line); };
        }
    }
    ~CRegistryFixture() {
        registry.reset();
        SetCommands(nullptr);
    }
    CBuiltInCommand* BuiltIn(const char* name) { return dynamic_cast<CBuiltInCommand*>(registry->FindByName(name)); }

    std::unique_ptr<CommandsContainer> registry;
    std::vector<std::string> log;
};

// A command that counts its runs and remembers the last int argument.
class CCountingCommand final : public Corvane::ICommand {
public:
    CCountingCommand(std::string name, int32_t id, uint32_t flags = 3) : ICommand(std::move(name), id, flags) {}
    int Execute(Corvane::ICommandData* data) override {
        ++runs;
        if (auto* v = dynamic_cast<Corvane::CCD_Data<int32_t>*>(data)) last = v->value;
        return 7;
    }
    int runs = 0;
    int32_t last = -12345;
};
