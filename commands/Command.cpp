/*
 * Gives commands their numbering, argument building, guarded execution and ownership of labels and
 * shortcuts. A caller gets an argument object from CreateDataWithLabels, or supplies its own, and
 * hands it to Run, which calls Execute. The stored labels drive text conversion both ways, in the
 * order they were added.
 */
#include "commands/Command.h"

#include <algorithm>

#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"

namespace Corvane {
namespace {
// Used only when a command is made without a registry (tools, tests).
std::atomic<int32_t> g_fallbackAutoId{0};
}  // namespace

ICommand::ICommand(std::string name, int32_t id, uint32_t flags) : m_name(std::move(name)), m_id(id), m_flags(flags) {
    if (m_id == -1) {
        CommandsContainer* registry = GetCommands();
        // Without a registry the number comes from the counter with the top bit set: the first
        // such id is 0x80000001, negative as an int32.
        m_id = registry ? registry->NewAutoId()
                        : static_cast<int32_t>(static_cast<uint32_t>(g_fallbackAutoId.fetch_add(1) + 1) | 0x80000000u);
    }
}

ICommand::~ICommand() {
    // Emptied before the deletes, so a RemoveShortcut call made meanwhile finds nothing and cannot
    // upset the loop.
    const std::vector<ICommandShortcut*> shortcuts = std::move(m_shortcuts);
    m_shortcuts.clear();
    for (ICommandShortcut* shortcut : shortcuts) {
        shortcut->ForgetCommand();
        delete shortcut;
    }
}

ICommandData* ICommand::CreateDataWithLabels(IDataParser* parser) {
    ICommandData* data = NewData();
    if (parser)
        for (const auto& label : m_labels) parser->Parse(*label, data);
    return data;
}

int ICommand::Run(ICommandData* data) {
    // Taken before the hold check, so a refused run also frees an object nobody else holds.
    const CommandDataPtr hold(data);  // alive until the run is over; freed when nobody else holds it
    if (GetDisableCount() > 0) return -1;
    CommandsContainer* registry = GetCommands();
    ICommandLogger* logger = registry ? registry->GetLogger() : nullptr;
    if (logger) logger->OnCommandBegin(this, data);
    const int result = Execute(data);
    if (logger) logger->OnCommandEnd();
    return result;
}

void ICommand::AddDataLabel(std::unique_ptr<SDataLabel> label) {
    if (!label) return;
    label->index = static_cast<int32_t>(m_labels.size()) + 1;
    m_labels.push_back(std::move(label));
}

void ICommand::AddShortcut(ICommandShortcut* shortcut) {
    if (shortcut) m_shortcuts.push_back(shortcut);
}

void ICommand::RemoveShortcut(ICommandShortcut* shortcut) {
    // An unknown pointer is ignored; a known one is dropped from the list but not deleted.
    auto it = std::find(m_shortcuts.begin(), m_shortcuts.end(), shortcut);
    if (it != m_shortcuts.end()) m_shortcuts.erase(it);
}

void ICommand::ConvertLabels(IDataConverter* converter, ICommandData* data) const {
    if (!converter) return;
    for (const auto& label : m_labels) converter->Convert(*label, data);
}

}  // namespace Corvane
