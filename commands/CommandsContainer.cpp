/*
 * Keeps commands findable by name and by number, and deletes them in DeleteAll or, on request, in
 * RemoveCommand. Commands sharing a name form a chain through their hidden pointers, with the name
 * map holding the front one. Initialize fills the built-in lists and makes the logger; DeleteAll
 * empties the macro list and runs Shutdown before any command is deleted.
 */
#include "commands/CommandsContainer.h"

#include <algorithm>
#include <cstdlib>

#include "commands/BuiltInCommands.h"
#include "settings/PropertyManager.h"

using Corvane::ICommand;

namespace {
std::atomic<CommandsContainer*> g_commands{nullptr};
}

CommandsContainer* GetCommands() { return g_commands.load(); }
void SetCommands(CommandsContainer* commands) { g_commands.store(commands); }

ITQCom::ITQCom() : m_shortcuts(this) {}

ITQCom::~ITQCom() = default;

void ITQCom::Initialize() {
    ShortcutManagerTags();
    ShortcutTableTags();
    ShortcutBindingTags();
    ShortcutKeyTags();
    ShortcutXKeyTags();
    m_builtIns = BuildBuiltInCommands(*this);
    m_frameMenuCommands = BuildFrameMenuCommands(*this);
    m_logger = std::make_unique<CMacroLogger>();
}

void ITQCom::Shutdown() {
    m_shortcuts.Clear();
    m_logger.reset();
}

// Null before Initialize and after Shutdown, when there is no logger.
CMacroLogger* ITQCom::GetMacroLogger() const { return dynamic_cast<CMacroLogger*>(m_logger.get()); }

// Searches the built-in lists and not the name map, so a later command that hides a built-in name
// does not change the result.
ICommand* ITQCom::BuiltIn(std::string_view name) const {
    for (ICommand* command : m_builtIns)
        if (command->GetName() == name) return command;
    for (ICommand* command : m_frameMenuCommands)
        if (command->GetName() == name) return command;
    return nullptr;
}

void ITQCom::RunSetHangingProtocol(const std::string& name) {
    if (ICommand* command = BuiltIn("SetHangingProtocol")) command->Run(new Corvane::CCD_Data<std::string>(name));
}

void ITQCom::RunSetWindowLevelToSelImage(const std::string& name) {
    if (ICommand* command = BuiltIn("SetWindowLevelToSelImage")) command->Run(new Corvane::CCD_Data<std::string>(name));
}

CommandsContainer::CommandsContainer() : m_macros(*this) {
    m_names.reserve(17);
    m_ids.reserve(17);
}

CommandsContainer::~CommandsContainer() {
    m_macros.RemoveAll();
    DeleteAll();
    // A registry that is not the application's current one leaves the global pointer alone.
    if (GetCommands() == this) SetCommands(nullptr);
}

void CommandsContainer::Initialize() {
    m_names.reserve(128);
    ITQCom::Initialize();
}

void CommandsContainer::DeleteAll() {
    // The macro list lets go of its macros first; it must not keep them
    // once they are deleted below.
    m_macros.RemoveAll();
    Shutdown();
    std::vector<ICommand*> all;
    for (auto& [name, command] : m_names)
        if (command) all.push_back(command);
    // The name keys are views into the commands, so the map is emptied while they still exist.
    m_names.clear();
    m_ids.clear();
    m_builtIns.clear();
    // Macros first: their steps use the others.
    std::stable_partition(all.begin(), all.end(), [](ICommand* c) { return dynamic_cast<CCM_Macro*>(c) != nullptr; });
    for (ICommand* command : all) delete command;
}

void CommandsContainer::AddCommand(ICommand* command) {
    if (!command) return;
    auto it = m_names.find(command->GetName());
    if (it != m_names.end()) {
        // Adding the front command again must change nothing: it would otherwise hide itself, and
        // the chain walk in RemoveCommand could run in a circle.
        if (it->second == command) return;
        command->SetHidden(it->second);
        // The entry is replaced, not assigned to: assignment would keep a key that views the name
        // of the command now hidden, which may be deleted first.
        m_names.erase(it);
    }
    m_names.emplace(std::string_view(command->GetName()), command);
    m_ids[command->GetId()] = command;
}

// Takes a command out of its chain wherever it stands. If C hides B and B hides A, removing C
// brings B back under the name, while removing B leaves C hiding A.
void CommandsContainer::RemoveCommand(ICommand* command, bool deleteIt) {
    if (!command) return;
    auto it = m_names.find(command->GetName());
    if (it != m_names.end()) {
        if (it->second == command) {
            // Erased before the command can be deleted, since the key views its name.
            m_names.erase(it);
            if (ICommand* hidden = command->GetHidden()) m_names.emplace(std::string_view(hidden->GetName()), hidden);
        } else {
            for (ICommand* c = it->second; c; c = c->GetHidden())
                if (c->GetHidden() == command) {
                    c->SetHidden(command->GetHidden());
                    break;
                }
        }
        command->SetHidden(nullptr);
        m_ids.erase(command->GetId());
    }
    auto builtIn = std::find(m_builtIns.begin(), m_builtIns.end(), command);
    if (builtIn != m_builtIns.end()) m_builtIns.erase(builtIn);
    if (deleteIt) delete command;
}

ICommand* CommandsContainer::FindById(int32_t id) const {
    auto it = m_ids.find(id);
    return it == m_ids.end() ? nullptr : it->second;
}

ICommand* CommandsContainer::FindByName(std::string_view name) const {
    auto it = m_names.find(name);
    return it == m_names.end() ? nullptr : it->second;
}

int32_t CommandsContainer::NewAutoId() {
    // The top bit is set, so every automatic id is negative; the first is 0x80000001, or
    // -2147483647.
    return static_cast<int32_t>(static_cast<uint32_t>(m_autoId.fetch_add(1) + 1) | 0x80000000u);
}

void CommandsContainer::SaveMacros(IPropertyManager* settings) { m_macros.Save(settings); }
void CommandsContainer::LoadMacros(IPropertyManager* settings) { m_macros.Load(settings); }

void CommandsContainer::AddMacro(std::string_view name) {
    if (auto* macro = dynamic_cast<CCM_Macro*>(FindByName(name))) m_macros.Add(macro);
}

void CommandsContainer::RemoveMacro(std::string_view name, bool deleteIt) {
    auto* macro = dynamic_cast<CCM_Macro*>(FindByName(name));
    if (macro && m_macros.Contains(macro)) m_macros.Remove(macro, deleteIt);
}

// Closes the gap a freed macro name leaves by giving that name to the last macro of the unbroken
// run after it. For "ID3" with "ID4" and "ID5" present, the search stops at 6 and "ID5" becomes
// "ID3". Names without "ID" at their last D are left alone, and so is a name with no follower.
void CommandsContainer::ReuseMacroName(std::string_view name) {
    const size_t d = name.rfind('D');
    if (d == std::string_view::npos || d == 0 || name[d - 1] != 'I') return;
    const std::string base(name.substr(0, d + 1));
    int64_t n = 0;
    for (size_t i = d + 1; i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 1000000000; ++i)
        n = n * 10 + (name[i] - '0');
    int64_t k = n + 1;
    while (FindByName(base + std::to_string(k))) ++k;
    const int64_t last = k - 1;
    if (last == n) return;
    auto* macro = dynamic_cast<CCM_Macro*>(FindByName(base + std::to_string(last)));
    if (!macro) return;
    const std::string freed(name);
    // The name map views the macro's own name, so the name may change only while the macro is out
    // of the map. It comes back under its old number.
    RemoveMacro(macro->GetName(), false);
    macro->SetName(freed);
    m_macros.Register(macro, macro->GetId());
    AddMacro(freed);
}
