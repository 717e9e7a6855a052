#pragma once
// Named commands and their registry. Every user action is a command object;
// menus, toolbar items, shortcuts, macros, step text and partner programs
// find it by name or number in the one registry and call Run, which refuses a
// held command (-1) and brackets the execution with the command logger.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/CommandData.h"
#include "settings/DisableGUI.h"

namespace Corvane {

class CMacroData;
class ICommandShortcut;

// Flag bits of commands.
enum : uint32_t {
    kCommandRecordable = 0x1,     // an outermost run while recording adds a macro step
    kCommandLogged = 0x2,         // every run writes a "Cmd:" line while logging is on
    kCommandReplaceRepeat = 0x8,  // a repeated run replaces the last recorded step
    kCommandRecordableLogged = 0x3,
};

class ICommand {
public:
    // id -1 takes the registry's next automatic id.
    ICommand(std::string name, int32_t id, uint32_t flags);
    ICommand(const ICommand&) = delete;
    ICommand& operator=(const ICommand&) = delete;
    // Deletes the shortcuts (each leaves its table), the labels and the
    // disable group (whose listeners are told).
    virtual ~ICommand();

    virtual int Execute(ICommandData* data) = 0;
    // The argument object with default values, or null for a command without.
    virtual ICommandData* NewData() { return nullptr; }
    // NewData, then the parser on every label in order.
    virtual ICommandData* CreateDataWithLabels(IDataParser* parser);

    // The one way to execute a command: -1 while the disable group is held.
    // The data is held by a counted reference during the run.
    int Run(ICommandData* data);

    void AddDataLabel(std::unique_ptr<SDataLabel> label);
    void AddShortcut(ICommandShortcut* shortcut);
    void RemoveShortcut(ICommandShortcut* shortcut);
    void ConvertLabels(IDataConverter* converter, ICommandData* data) const;

    const std::string& GetName() const { return m_name; }
    // Only while the command is out of the registry.
    void SetName(std::string name) { m_name = std::move(name); }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    uint32_t GetFlags() const { return m_flags; }
    CDisableGUI& GetDisableGroup() { return m_disable; }
    int32_t GetDisableCount() const { return m_disable.GetHoldCount(); }
    const std::vector<std::unique_ptr<SDataLabel>>& GetLabels() const { return m_labels; }
    const std::vector<ICommandShortcut*>& GetShortcuts() const { return m_shortcuts; }
    ICommand* GetHidden() const { return m_hidden; }

private:
    ICommand* m_hidden = nullptr;
    std::string m_name;
    int32_t m_id;
    uint32_t m_flags;
    CDisableGUI m_disable;
    std::vector<std::unique_ptr<SDataLabel>> m_labels;
    std::vector<ICommandShortcut*> m_shortcuts;

public:
    // Registry bookkeeping.
    void SetHidden(ICommand* hidden) { m_hidden = hidden; }
};

class ICommandLogger {
public:
    virtual ~ICommandLogger() = default;
    virtual void OnCommandBegin(ICommand* command, ICommandData* data) = 0;
    virtual void OnCommandEnd() = 0;
    virtual void StartRecording() = 0;
    virtual std::unique_ptr<CMacroData> StopRecording() = 0;
    virtual void SetLogMode(int mode) = 0;
    virtual int GetLogMode() const = 0;
};

}  // namespace Corvane
