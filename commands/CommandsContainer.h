#pragma once
// The command registry: commands by name (a later command hides an earlier
// one of the same name until it is removed) and by number, automatic ids,
// the shortcut manager, the macro list and the command logger. One registry
// exists while the application runs; it is used on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/Command.h"
#include "commands/Macro.h"
#include "commands/Shortcut.h"

class IPropertyManager;

class ITQCom {
public:
    ITQCom();
    virtual ~ITQCom();
    ITQCom(const ITQCom&) = delete;
    ITQCom& operator=(const ITQCom&) = delete;

    // Builds the built-in command table and the logger.
    virtual void Initialize();
    // Clears the shortcut tables, deletes the logger, clears the tag tables.
    virtual void Shutdown();
    virtual void DeleteAll() = 0;
    virtual void AddCommand(Corvane::ICommand* command) = 0;
    virtual void RemoveCommand(Corvane::ICommand* command, bool deleteIt) = 0;
    virtual Corvane::ICommand* FindById(int32_t id) const = 0;
    virtual Corvane::ICommand* FindByName(std::string_view name) const = 0;
    virtual bool HasId(int32_t id) const = 0;
    virtual int32_t NewAutoId() = 0;
    virtual void SaveMacros(IPropertyManager* settings) = 0;
    virtual void LoadMacros(IPropertyManager* settings) = 0;
    virtual void AddMacro(std::string_view name) = 0;
    virtual void RemoveMacro(std::string_view name, bool deleteIt) = 0;
    virtual void ReuseMacroName(std::string_view name) = 0;

    Corvane::ICommandLogger* GetLogger() const { return m_logger.get(); }
    CMacroLogger* GetMacroLogger() const;
    CShortcutManager& GetShortcuts() { return m_shortcuts; }
    // The built-in commands in table order (the frames' menu commands
    // outside the table are found by name here too, not listed).
    const std::vector<Corvane::ICommand*>& BuiltIns() const { return m_builtIns; }
    Corvane::ICommand* BuiltIn(std::string_view name) const;

    // Runs "SetHangingProtocol" / "SetWindowLevelToSelImage" with a name.
    void RunSetHangingProtocol(const std::string& name);
    void RunSetWindowLevelToSelImage(const std::string& name);

    // Receives what "RecordMacro" recorded when recording stops (the macro
    // creator window takes it from here).
    std::function<void(std::unique_ptr<Corvane::CMacroData>)> m_onMacroRecorded;

protected:
    std::unique_ptr<Corvane::ICommandLogger> m_logger;
    CShortcutManager m_shortcuts;
    std::vector<Corvane::ICommand*> m_builtIns;
    // The frames' menu commands outside the table (BuildFrameMenuCommands).
    std::vector<Corvane::ICommand*> m_frameMenuCommands;
};

class CommandsContainer final : public ITQCom {
public:
    CommandsContainer();
    ~CommandsContainer() override;

    void Initialize() override;
    void Shutdown() override { ITQCom::Shutdown(); }
    void DeleteAll() override;
    void AddCommand(Corvane::ICommand* command) override;
    void RemoveCommand(Corvane::ICommand* command, bool deleteIt) override;
    Corvane::ICommand* FindById(int32_t id) const override;
    Corvane::ICommand* FindByName(std::string_view name) const override;
    bool HasId(int32_t id) const override { return m_ids.count(id) != 0; }
    int32_t NewAutoId() override;
    void SaveMacros(IPropertyManager* settings) override;
    void LoadMacros(IPropertyManager* settings) override;
    void AddMacro(std::string_view name) override;
    void RemoveMacro(std::string_view name, bool deleteIt) override;
    void ReuseMacroName(std::string_view name) override;

    CMacroContainer& GetMacros() { return m_macros; }
    size_t CommandCount() const { return m_names.size(); }

private:
    // Keys point into the commands' own names.
    std::unordered_map<std::string_view, Corvane::ICommand*> m_names;
    std::unordered_map<int32_t, Corvane::ICommand*> m_ids;
    CMacroContainer m_macros;
    std::atomic<int32_t> m_autoId{0};
};

// The application's registry (null before it is made and after it is gone).
CommandsContainer* GetCommands();
void SetCommands(CommandsContainer* commands);
