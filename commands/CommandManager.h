#pragma once
// The one place where every command item lives: the items of the built-in
// commands, the commands that exist only as user-interface choices (radio
// options, fixed-argument aliases), macro and plug-in items, and the menus and
// toolbars that arrange them (item groups and toolbar definitions) with their
// stored layout ("Frame/Toolbars"). User-interface thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "commands/CommandItems.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "commands/SystemItem.h"
#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"

class IPropertyManager;

// What the manager asks of the plug-in host while a layout is read.
class IPluginMenuHost {
public:
    // Takes the plug-in groups (kind 4) out of the "Extensions" group.
    virtual void RemovePluginToolbarItems() = 0;
    // Builds the plug-in menus again.
    virtual void Rebuild() = 0;

protected:
    ~IPluginMenuHost() = default;
};

// Told around a reload of the stored layout: the menus and toolbars built
// from the items that are about to go must go first (their widgets hold the
// items), and are built again from the new layout afterwards.
class ICommandLayoutListener {
public:
    virtual void OnLayoutUnloading() = 0;
    virtual void OnLayoutLoaded() = 0;

protected:
    ~ICommandLayoutListener() = default;
};

class CCommandManager final : public IDataReaderCallback, public IDataWriterCallback, public IMacroItemRegistrar {
public:
    CCommandManager();
    ~CCommandManager();
    CCommandManager(const CCommandManager&) = delete;
    CCommandManager& operator=(const CCommandManager&) = delete;

    // The registry the items run through (the application's by default).
    void SetRegistry(CommandsContainer* registry);
    void SetPluginHost(IPluginMenuHost* host) { m_pluginHost = host; }
    void SetLayoutListener(ICommandLayoutListener* listener) { m_layoutListener = listener; }
    ICommandLayoutListener* GetLayoutListener() const { return m_layoutListener; }

    // Items.
    void AddItem(ICommandItem* item);
    void RemoveItem(int32_t id);
    ICommandItem* FindItem(int32_t id) const;
    CTQGUIAction* FindAction(int32_t id) const;
    CTQGUIAction* AddCommandItem(int32_t id, Corvane::ICommand* command, float width, float height);
    CTQGUIAction* AddCommandItemById(int32_t id);
    CTQSystemVariable* AddStateItem(int32_t id, int32_t initial, Corvane::ICommand* command, float width, float height);
    CTQSystemVariable* AddRadioItem(int32_t id, CTQSystemVariable* group, Corvane::ICommand* command,
                                    const std::string& optionName, int32_t optionValue, float width, float height);
    CTQGUIAction* AddAliasCommand(int32_t id, const std::string& name, const std::string& baseName,
                                  Corvane::ICommandData* data);
    CTQGUIAction* AddOneStepMacro(int32_t id, const std::string& label, const std::string& description,
                                  const std::string& name, const std::string& baseName, Corvane::ICommandData* data,
                                  bool noItem);
    CTQGUIAction* AddMacroCommand(const std::string& name, const std::string& label, const std::string& description,
                                  std::unique_ptr<Corvane::CMacroData> data, int32_t id, bool addToRegistry, bool noItem);
    CTQGUIAction* RegisterCommandItem(CCM_Macro* macro, int32_t id, bool addToRegistry, bool noItem);
    // Start-up: the layout tags, every built-in item, the toolbar definitions
    // and the default layout.
    void RegisterCommandItems();
    void RegisterBuiltInItems();
    // Deletes every definition, group, item, action and variable.
    void Clear();

    void RegisterMacroItem(CCM_Macro* macro, int32_t id) override { RegisterCommandItem(macro, id, true, false); }
    void RemoveMacroItem(int32_t id) override { RemoveItem(id); }

    // The shared setting variables made for the built-in items, by item id
    // (option lists by their list id); the application takes them from here.
    CTQSystemItem* GetVariable(int32_t id) const;

    // Menus, toolbars and their stored layout.
    void AddItemGroup(SToolbarItemContainer* group);
    // Takes one group and its item out (nothing when there is none).
    void RemoveItemGroup(int32_t id);
    int32_t AddToolbarDefinition(SToolbarContainer* definition);
    void AddDefinitionEntry(int32_t definitionId, int32_t groupId, float width);
    void RemoveAllItemGroups();
    void ClearLayout();
    void BuildToolbarDefinitions();
    void BuildItemGroups();
    void SetDefaultLayout();
    // The default layer's "Frame/Toolbars", or the built-in layout.
    void LoadToolbarLayout(IPropertyManager& settings);
    // As a profile load does: the default layout, then the user's on top.
    void LoadLayoutFromSettings(IPropertyManager& settings);
    void SaveLayoutToSettings(IPropertyManager& settings);
    void ReplaceItemGroups(const std::vector<const SToolbarItemContainer*>& groups);
    void ReplaceToolbarDefinitions(const std::vector<const SToolbarContainer*>& definitions);
    int32_t NewItemGroupId();
    // The one counter of the plug-ins' command numbers and groups, which the
    // stored layout's plug-in placeholders take theirs from as well.
    int32_t NewPluginActionId() { return m_nextPluginActionId++; }
    void RegisterLayoutTags();
    SStringTagLookUpTable& GetTagTable() { return m_layoutTags; }
    // Reads one layout document (its root element).
    void ReadLayout(std::string_view xml);
    std::string WriteLayoutText();

    SToolbarItemContainer* FindItemGroup(int32_t id) const;
    SToolbarContainer* FindDefinition(int32_t id) const;
    const std::list<std::unique_ptr<ICommandItem>>& Items() const { return m_items; }
    const std::list<std::unique_ptr<SToolbarItemContainer>>& ItemGroups() const { return m_groups; }
    const std::list<std::unique_ptr<SToolbarContainer>>& Definitions() const { return m_definitions; }
    size_t ActionCount() const { return m_actions.size(); }

    ITagLookUpTableBase* GetTable(int) override { return &m_layoutTags; }
    void OnElement(IDataReader& reader, int32_t tag) override { OnLayoutElement(reader, tag); }
    void Write(IDataWriter& writer) override { WriteLayout(writer); }
    void OnLayoutElement(IDataReader& reader, int32_t tag);
    void WriteLayout(IDataWriter& writer);

    float m_baseSize = 32.0f;
    float m_overlayIconFactor = 0.75f;
    float m_fontFactor = 0.48f;

private:
    struct SPluginAction {
        std::string command, label, description;
    };
    using Current = std::variant<int32_t*, SToolbarContainer*, SToolbarItemContainer*, SContainerData*, SPluginAction*>;
    template <class T>
    T* CurrentAs() const {
        if (m_current.empty()) return nullptr;
        auto* p = std::get_if<T*>(&m_current.back());
        return p ? *p : nullptr;
    }
    void ReadChildren(IDataReader& reader, Current current);
    void ReadItemGroup(IDataReader& reader);
    void ReadPluginAction(IDataReader& reader);
    std::string ReadWide(IDataReader& reader);
    ITQCom* Registry() const;

    CommandsContainer* m_registry = nullptr;
    IPluginMenuHost* m_pluginHost = nullptr;
    ICommandLayoutListener* m_layoutListener = nullptr;
    std::list<std::unique_ptr<ICommandItem>> m_items;
    std::unordered_map<int32_t, std::list<std::unique_ptr<ICommandItem>>::iterator> m_itemMap;
    std::list<std::unique_ptr<SToolbarItemContainer>> m_groups;
    std::unordered_map<int32_t, std::list<std::unique_ptr<SToolbarItemContainer>>::iterator> m_groupMap;
    std::list<std::unique_ptr<SToolbarContainer>> m_definitions;
    std::unordered_map<int32_t, std::list<std::unique_ptr<SToolbarContainer>>::iterator> m_definitionMap;
    std::list<std::unique_ptr<CTQGUIAction>> m_actions;
    std::unordered_map<int32_t, std::list<std::unique_ptr<CTQGUIAction>>::iterator> m_actionMap;
    std::map<int32_t, std::unique_ptr<CTQSystemItem>> m_variables;
    int32_t m_nextItemGroupId = 0;
    int32_t m_nextDynamicId = 1000000;
    int32_t m_nextPluginActionId = 2000000;
    SStringTagLookUpTable m_layoutTags;
    std::vector<Current> m_current;
};

// The application's command manager (null until it is set).
CCommandManager* GetCommandManager();
void SetCommandManager(CCommandManager* manager);
