/*
 * Keeps the actions, items, item groups and toolbar definitions behind the menus and toolbars, and
 * turns their layout into XML and back. Each of these kinds lives in an owning list with a map
 * from id to list position beside it, so list and map must change together. RegisterCommandItems
 * fills the manager and ends with the toolbar definitions and the default layout. When a layout is
 * read, OnLayoutElement handles one tag at a time and fills the object on top of the m_current
 * stack. WriteLayout emits the elements in the order that reading relies on.
 */
#include "commands/CommandManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "commands/ReportCommands.h"
#include "commands/ViewerCommands.h"
#include "platform/CodePage.h"
#include "settings/PropertyManager.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

using Corvane::CMacroData;
using Corvane::ICommand;
using Corvane::ICommandData;

namespace {

// Widths beyond this many units are wider than any monitor.
constexpr float kMaxStoredWidth = 512.0f;

// The first 23 values run without a gap from 1 (T) to 23 (TICI), and RegisterLayoutTags pairs them
// with its name table by position. A new tag therefore goes at the end with its own AddTag call;
// putting one in the middle would shift the later names.
enum : int32_t {
    kTagT = 1, kTagVer, kTagTCs, kTagTC, kTagTCN, kTagTCD, kTagTCT, kTagTCId, kTagTCIL, kTagTCID, kTagTCI, kTagTCIN,
    kTagTCIDS, kTagTCIC, kTagTICs, kTagTICL, kTagTIC, kTagTICN, kTagTICD, kTagTICId, kTagTICC, kTagTICIL, kTagTICI,
    kTagTICSEP = 25, kTagTICMN, kTagTICP, kTagTICPC, kTagTICPN, kTagTICPD, kTagTICT
};

// Text that cannot be converted is written as an empty string, so one bad name does not stop the
// rest of the layout from being written.
void WriteWide(IDataWriter& writer, const std::string& text) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) wide.clear();
    writer.WriteWideText(wide);
}

void WriteElementInt(IDataWriter& writer, int32_t tag, int32_t value) {
    writer.BeginElement(tag);
    writer.WriteInt32(value);
    writer.EndElement();
}

void WriteElementWide(IDataWriter& writer, int32_t tag, const std::string& text) {
    writer.BeginElement(tag);
    WriteWide(writer, text);
    writer.EndElement();
}

// The icon is not part of the saved layout, so OnLayoutElement derives it again from the kind. Any
// kind other than 1 and 2, 0 included, gives 1539.
int32_t IconOfKind(int32_t kind) { return kind == 1 ? 1540 : kind == 2 ? 1538 : 1539; }

}  // namespace

CCommandManager::CCommandManager() {
    m_itemMap.reserve(128);
    m_groupMap.reserve(32);
    m_definitionMap.reserve(32);
    m_actionMap.reserve(128);
}

CCommandManager::~CCommandManager() {
    // Only while the registry still lives (it is the application's until it goes).
    if (m_registry && GetCommands() == m_registry) m_registry->GetMacros().SetRegistrar(nullptr);
    // The global pointer is cleared only if it still names this manager; another manager set in
    // the meantime stays in place.
    if (GetCommandManager() == this) SetCommandManager(nullptr);
    Clear();
}

void CCommandManager::SetRegistry(CommandsContainer* registry) {
    m_registry = registry;
    if (m_registry) m_registry->GetMacros().SetRegistrar(this);
}

// Until SetRegistry is given a registry, lookups fall back to the global one, which may be null;
// callers test the result.
ITQCom* CCommandManager::Registry() const { return m_registry ? m_registry : GetCommands(); }

// --- items ------------------------------------------------------------------

void CCommandManager::AddItem(ICommandItem* item) {
    // Takes ownership of the item. If the id is already in use, the map moves on to the new item,
    // while the earlier one stays in m_items, owned but no longer found by id.
    if (!item) return;
    m_items.emplace_back(item);
    m_itemMap[item->GetId()] = std::prev(m_items.end());
}

// Removes the item and the action filed under this id; an id known to neither map is ignored. The
// item goes first because its m_value may point at the action's input data. The list position is
// copied before the map entry that holds it is erased.
void CCommandManager::RemoveItem(int32_t id) {
    if (auto it = m_itemMap.find(id); it != m_itemMap.end()) {
        auto node = it->second;
        m_itemMap.erase(it);
        m_items.erase(node);
    }
    if (auto it = m_actionMap.find(id); it != m_actionMap.end()) {
        auto node = it->second;
        m_actionMap.erase(it);
        m_actions.erase(node);
    }
}

// The pointer is borrowed: it lasts until the item is removed or the manager cleared. An unknown
// id gives null.
ICommandItem* CCommandManager::FindItem(int32_t id) const {
    auto it = m_itemMap.find(id);
    return it == m_itemMap.end() ? nullptr : it->second->get();
}

CTQGUIAction* CCommandManager::FindAction(int32_t id) const {
    auto it = m_actionMap.find(id);
    return it == m_actionMap.end() ? nullptr : it->second->get();
}

// Files the action under the given id, but the item under the id of the action's input data, which
// also picks the item's string-table texts. The item borrows that input data, so the action has to
// outlive it. The returned action stays owned by the manager.
CTQGUIAction* CCommandManager::AddCommandItem(int32_t id, ICommand* command, float width, float height) {
    auto* action = new CTQGUIAction(id, command, 0);
    m_actions.emplace_back(action);
    m_actionMap[id] = std::prev(m_actions.end());
    const int32_t valueId = static_cast<int32_t>(action->GetInputData()->GetId());
    AddItem(new SCommandItem(valueId, width, height, action->GetInputData()));
    return action;
}

// A command the registry does not know still gets its action and item, with a null command behind
// them.
CTQGUIAction* CCommandManager::AddCommandItemById(int32_t id) {
    ITQCom* registry = Registry();
    return AddCommandItem(id, registry ? registry->FindById(id) : nullptr, -1.0f, 1.0f);
}

// The item only borrows the variable's value, and the variable is not put into m_variables here,
// so whoever holds the returned pointer must keep the variable alive as long as the item.
CTQSystemVariable* CCommandManager::AddStateItem(int32_t id, int32_t initial, ICommand* command, float width,
                                                 float height) {
    auto* variable = new CTQSystemVariable(command, id, initial);
    SInputData<int32_t>* value = variable->GetInputData();
    AddItem(new SCommandStateItem(static_cast<int32_t>(value->GetId()), width, height, value));
    return variable;
}

CTQSystemVariable* CCommandManager::AddRadioItem(int32_t id, CTQSystemVariable* group, ICommand* command,
                                                 const std::string& optionName, int32_t optionValue, float width,
                                                 float height) {
    // Pass null for the first option and the returned group for the following ones, so that they
    // share one value. The group starts with the first option's value: if that option has
    // optionValue 3, the group starts at 3 and this option is the one shown as chosen.
    if (!group) group = new CTQSystemVariable(command, id, optionValue);
    std::string label, description;
    LoadItemTexts(id, label, description);
    // The macro runs the group's command with this option's value as its data. It is made without
    // an item because the multi-state item added next takes that place under the same id.
    AddOneStepMacro(id, label, description, optionName, command ? command->GetName() : std::string(),
                    new Corvane::CCD_Data<int32_t>(optionValue), true);
    AddItem(new SCommandMultiStateItem(id, label, description, width, height, group->GetInputData(), optionValue));
    return group;
}

CTQGUIAction* CCommandManager::AddAliasCommand(int32_t id, const std::string& name, const std::string& baseName,
                                               ICommandData* data) {
    std::string label, description;
    LoadItemTexts(id, label, description);
    return AddOneStepMacro(id, label, description, name, baseName, data, false);
}

CTQGUIAction* CCommandManager::AddOneStepMacro(int32_t id, const std::string& label, const std::string& description,
                                               const std::string& name, const std::string& baseName, ICommandData* data,
                                               bool noItem) {
    auto macro = std::make_unique<CMacroData>();
    macro->m_name = label;
    macro->m_description = description;
    ITQCom* registry = Registry();
    // The base command is looked up now, not when the macro runs, so it must be registered before
    // its alias is made. An unknown name gives a step with a null command.
    macro->AddStep(registry ? registry->FindByName(baseName) : nullptr, data);
    // An empty name keeps the macro out of the registry, since it could not be found by name
    // there.
    return AddMacroCommand(name, label, description, std::move(macro), id, !name.empty(), noItem);
}

CTQGUIAction* CCommandManager::AddMacroCommand(const std::string& name, const std::string& label,
                                               const std::string& description, std::unique_ptr<CMacroData> data,
                                               int32_t id, bool addToRegistry, bool noItem) {
    // The label and description replace whatever texts the macro data carried. Null data is
    // accepted and gives an item with empty texts.
    if (data) {
        data->m_name = label;
        data->m_description = description;
    }
    auto* macro = new CCM_Macro(name, id, std::move(data));
    return RegisterCommandItem(macro, id, addToRegistry, noItem);
}

CTQGUIAction* CCommandManager::RegisterCommandItem(CCM_Macro* macro, int32_t id, bool addToRegistry, bool noItem) {
    if (!macro) return nullptr;
    // A negative id asks for the next dynamic one. The id is set on the macro before the registry
    // receives it, so the registry sees the final number.
    if (id < 0) id = m_nextDynamicId++;
    macro->SetId(id);
    if (addToRegistry)
        if (ITQCom* registry = Registry()) registry->AddCommand(macro);
    // Null is also the normal result for a macro registered without an item, so callers cannot
    // read it as a failure.
    if (noItem) return nullptr;
    auto* action = new CTQGUIAction(id, macro, 0);
    m_actions.emplace_back(action);
    m_actionMap[id] = std::prev(m_actions.end());
    const CMacroData* data = macro->GetData();
    AddItem(new SCommandItem(static_cast<int32_t>(action->GetInputData()->GetId()), data ? data->m_name : std::string(),
                             data ? data->m_description : std::string(), -1.0f, 1.0f, action->GetInputData()));
    return action;
}

void CCommandManager::RegisterCommandItems() {
    // Binding the registry here also makes this manager the registrar of its macros, which the
    // fallback in Registry() alone would not do.
    if (!m_registry) SetRegistry(GetCommands());
    RegisterLayoutTags();
    // The calibration menu's items run commands the program gives bodies to.
    if (ITQCom* registry = Registry()) RegisterCalibrationCommands(*registry);
    if (ITQCom* registry = Registry()) RegisterPluginCommands(*registry);
    if (ITQCom* registry = Registry()) RegisterReportFrameCommands(*registry);
    RegisterBuiltInItems();
    // The report frame's commands come after the built-in items.
    for (int32_t id : kReportFrameCommandIds) AddCommandItemById(id);
    // Each row becomes an alias that runs its base command with fixed data: the text if the row
    // has one, otherwise the number. The base names are resolved at once, so this loop has to
    // follow the registration of the commands they name.
    for (const SReportFieldItem& item : kReportFieldItems) {
        Corvane::ICommandData* data = item.text ? static_cast<Corvane::ICommandData*>(new Corvane::CCD_Data<std::string>(item.text))
                                       : new Corvane::CCD_Data<int32_t>(item.value);
        AddAliasCommand(item.id, item.name, item.base, data);
    }
    for (int32_t id : {kCommandCurrentReportFieldJumpToBeginning, kCommandCurrentReportFieldJumpToEnd})
        AddCommandItemById(id);
    // The preset keys' commands exist before a profile binds keys to them.
    if (ITQCom* registry = Registry()) RegisterPresetCommands(*registry);
    BuildToolbarDefinitions();
    SetDefaultLayout();
}

CTQSystemItem* CCommandManager::GetVariable(int32_t id) const {
    auto it = m_variables.find(id);
    return it == m_variables.end() ? nullptr : it->second.get();
}

// The order matters. Each map goes before its list because it holds positions in that list, and
// items go before actions and variables because they may point at their values. The tag table is
// emptied too; ReadLayout and WriteLayoutText fill it again when they find it empty.
void CCommandManager::Clear() {
    m_definitionMap.clear();
    m_definitions.clear();
    m_groupMap.clear();
    m_groups.clear();
    m_itemMap.clear();
    m_items.clear();
    m_actionMap.clear();
    m_actions.clear();
    m_variables.clear();
    m_layoutTags.RemoveAll();
}

// --- menus, toolbars and layout ----------------------------------------------

void CCommandManager::RemoveItemGroup(int32_t id) {
    auto it = m_groupMap.find(id);
    if (it == m_groupMap.end()) return;
    auto node = it->second;
    m_groupMap.erase(it);
    m_groups.erase(node);
    // A group shares its id with the menu item that AddItemGroup made for it, so both go together.
    RemoveItem(id);
}

// Takes ownership of the group and sees that an item with its id exists, so the group can be
// placed inside another one as a sub-menu. An existing menu item is updated in place, which keeps
// pointers to it valid; an item of another type is left as it is.
void CCommandManager::AddItemGroup(SToolbarItemContainer* group) {
    if (!group) return;
    m_groups.emplace_back(group);
    m_groupMap[group->m_id] = std::prev(m_groups.end());
    if (ICommandItem* item = FindItem(group->m_id)) {
        if (auto* menu = dynamic_cast<SCommandMenuItem*>(item)) {
            if (menu->m_name != group->m_name) menu->m_name = group->m_name;
            if (menu->m_description != group->m_description) menu->m_description = group->m_description;
        }
        return;
    }
    AddItem(new SCommandMenuItem(group->m_id, group->m_name, group->m_description));
}

// Takes ownership and returns the definition's id, or -1 for null.
int32_t CCommandManager::AddToolbarDefinition(SToolbarContainer* definition) {
    if (!definition) return -1;
    m_definitions.emplace_back(definition);
    m_definitionMap[definition->m_id] = std::prev(m_definitions.end());
    return definition->m_id;
}

void CCommandManager::AddDefinitionEntry(int32_t definitionId, int32_t groupId, float width) {
    if (SToolbarContainer* definition = FindDefinition(definitionId)) definition->m_entries.push_back({groupId, width});
}

SToolbarItemContainer* CCommandManager::FindItemGroup(int32_t id) const {
    auto it = m_groupMap.find(id);
    return it == m_groupMap.end() ? nullptr : it->second->get();
}

SToolbarContainer* CCommandManager::FindDefinition(int32_t id) const {
    auto it = m_definitionMap.find(id);
    return it == m_definitionMap.end() ? nullptr : it->second->get();
}

void CCommandManager::RemoveAllItemGroups() {
    m_groupMap.clear();
    while (!m_groups.empty()) {
        // The id is read before the group is destroyed, as it is needed to remove the menu item of
        // the same id.
        const int32_t id = m_groups.front()->m_id;
        RemoveItem(id);
        m_groups.pop_front();
    }
}

// Definitions survive with their ids and texts and lose only their entries, while groups are
// destroyed together with their menu items.
void CCommandManager::ClearLayout() {
    for (auto& definition : m_definitions) definition->m_entries.clear();
    RemoveAllItemGroups();
}

void CCommandManager::LoadToolbarLayout(IPropertyManager& settings) {
    std::string text;
    settings.GetXML("Frame/Toolbars", text, true);
    // Without stored text the default layout is set and nothing is cleared here; a caller that
    // needs an empty start clears first, as LoadLayoutFromSettings does.
    if (text.empty()) {
        SetDefaultLayout();
        return;
    }
    ClearLayout();
    ReadLayout(text);
}

// Builds the layout in two passes: first the base text or the default layout, then the user's text
// on top without clearing in between. Definitions the user's text names are replaced, and those it
// does not mention stay as the first pass left them. The listener is told before the groups are
// destroyed, while pointers to them are still valid, and again once the new ones are complete.
void CCommandManager::LoadLayoutFromSettings(IPropertyManager& settings) {
    if (m_layoutListener) m_layoutListener->OnLayoutUnloading();
    ClearLayout();
    LoadToolbarLayout(settings);
    std::string user;
    if (settings.HasUserValues("Frame/Toolbars") && settings.GetXML("Frame/Toolbars", user, false) && !user.empty())
        ReadLayout(user);
    if (m_layoutListener) m_layoutListener->OnLayoutLoaded();
}

void CCommandManager::SaveLayoutToSettings(IPropertyManager& settings) {
    settings.SetXML("Frame/Toolbars", WriteLayoutText(), false);
}

// Clones the given groups and skips null entries. The current groups are destroyed before the
// cloning, so the pointers must not refer to groups this manager owns.
void CCommandManager::ReplaceItemGroups(const std::vector<const SToolbarItemContainer*>& groups) {
    m_groupMap.clear();
    m_groups.clear();  // their menu items stay
    for (const SToolbarItemContainer* group : groups)
        if (group) AddItemGroup(group->Clone().release());
}

// As with the groups, the sources must not be this manager's own definitions, which are gone by
// the time the clones are made.
void CCommandManager::ReplaceToolbarDefinitions(const std::vector<const SToolbarContainer*>& definitions) {
    m_definitionMap.clear();
    m_definitions.clear();
    for (const SToolbarContainer* definition : definitions)
        if (definition) AddToolbarDefinition(definition->Clone().release());
}

int32_t CCommandManager::NewItemGroupId() {
    while (m_groupMap.count(m_nextItemGroupId)) ++m_nextItemGroupId;
    // The counter moves past the id it hands out, so two calls in a row differ even if no group
    // was added between them. With the counter at n and only group n present, the result is n + 1
    // and the counter ends at n + 2.
    return m_nextItemGroupId++;
}

void CCommandManager::RegisterLayoutTags() {
    static const char* const kNames[] = {"T",    "Ver",   "TCs",  "TC",   "TCN",  "TCD",   "TCT",   "TCId",
                                         "TCIL", "TCID",  "TCI",  "TCIN", "TCIDS", "TCIC", "TICs",  "TICL",
                                         "TIC",  "TICN",  "TICD", "TICId", "TICC", "TICIL", "TICI"};
    m_layoutTags.RemoveAll();
    // Index i belongs to tag i + 1: "T" at 0 is tag 1 and "TICI" at 22 is tag 23. Number 24 has no
    // name, so the remaining tags are added one by one.
    for (int32_t i = 0; i < 23; ++i) m_layoutTags.AddTag(i + 1, kNames[i]);
    m_layoutTags.AddTag(kTagTICSEP, "TICSEP");
    m_layoutTags.AddTag(kTagTICMN, "TICMN");
    m_layoutTags.AddTag(kTagTICP, "TICP");
    m_layoutTags.AddTag(kTagTICPN, "TICPN");
    m_layoutTags.AddTag(kTagTICPD, "TICPD");
    m_layoutTags.AddTag(kTagTICPC, "TICPC");
    m_layoutTags.AddTag(kTagTICT, "TICT");
}

// Merges the text into the present layout; callers that want a fresh one call ClearLayout first.
// The stack holds plain pointers to objects under construction, so it is emptied before and after
// the run.
void CCommandManager::ReadLayout(std::string_view xml) {
    if (m_layoutTags.TagCount() == 0) RegisterLayoutTags();
    CXMLDataReader reader(xml);
    m_current.clear();
    reader.ReadElement(this);
    m_current.clear();
}

std::string CCommandManager::WriteLayoutText() {
    if (m_layoutTags.TagCount() == 0) RegisterLayoutTags();
    CXMLDataWriter writer;
    writer.WriteObject(*this);
    return writer.GetText();
}

std::string CCommandManager::ReadWide(IDataReader& reader) {
    std::string text;
    if (!Utf16ToUtf8(reader.ReadWideTextToken(), text)) text.clear();
    return text;
}

// Makes an object the target of the elements nested in the current one. The stack stores only a
// pointer, so the object must live until this returns. A tag that finds a target of another type
// on top gets null from CurrentAs and is skipped.
void CCommandManager::ReadChildren(IDataReader& reader, Current current) {
    m_current.push_back(current);
    reader.ReadChildren(this);
    m_current.pop_back();
}

void CCommandManager::OnLayoutElement(IDataReader& reader, int32_t tag) {
    switch (tag) {
    case kTagT: {
        // The first child is read alone to learn the version, so Ver has to come first, as
        // WriteLayout puts it. If it is absent the version stays 0, and like any number but 2 that
        // leads to the default layout. Plug-in entries are taken out before the content changes
        // and rebuilt afterwards.
        int32_t version = 0;
        m_current.push_back(&version);
        reader.ReadElement(this);
        m_current.pop_back();
        if (m_pluginHost) m_pluginHost->RemovePluginToolbarItems();
        if (version == 2) ReadChildren(reader, &version);
        else SetDefaultLayout();
        if (m_pluginHost) m_pluginHost->Rebuild();
        break;
    }
    case kTagVer:
        if (int32_t* version = CurrentAs<int32_t>()) *version = reader.ReadInt32();
        break;
    case kTagTCs:
    case kTagTICs:
    case kTagTICL:
    case kTagTCIL:
    case kTagTICIL:
        // List tags carry no data of their own, so the current target is pushed again for their
        // children: a TICI inside TICIL still finds the group of the surrounding TIC. A list
        // outside any layout is ignored.
        if (!m_current.empty()) {
            m_current.push_back(m_current.back());
            reader.ReadChildren(this);
            m_current.pop_back();
        }
        break;
    case kTagTC: {
        auto definition = std::make_unique<SToolbarContainer>();
        ReadChildren(reader, definition.get());
        const int32_t id = definition->m_id;
        // These three definitions are of kind 2 whatever the text says. The test waits until the
        // children are read because id and kind come from them, and the icon follows from the
        // final kind: here 1538.
        if (id == 100500 || id == 100501 || id == 100502) definition->m_kind = 2;
        definition->m_iconId = IconOfKind(definition->m_kind);
        // Replacing the pointer inside the list node keeps the definition's place in the order and
        // the map entry valid, but destroys the old object, so pointers to it end here.
        if (auto it = m_definitionMap.find(id); it != m_definitionMap.end()) *it->second = std::move(definition);
        else AddToolbarDefinition(definition.release());
        break;
    }
    case kTagTCId:
        if (auto* d = CurrentAs<SToolbarContainer>()) d->m_id = reader.ReadInt32();
        break;
    case kTagTICId:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_id = reader.ReadInt32();
        break;
    case kTagTCN:
        if (auto* d = CurrentAs<SToolbarContainer>()) d->m_name = ReadWide(reader);
        break;
    case kTagTCD:
        if (auto* d = CurrentAs<SToolbarContainer>()) d->m_description = ReadWide(reader);
        break;
    case kTagTCT:
        if (auto* d = CurrentAs<SToolbarContainer>()) d->m_kind = reader.ReadInt32();
        break;
    case kTagTCID:
        if (auto* d = CurrentAs<SToolbarContainer>()) {
            // The children fill a local entry, so the pointer on the stack does not depend on the
            // vector's storage; the result then overwrites the slot added here. An entry without
            // TCI keeps group -1 and acts as a row break.
            d->m_entries.push_back({-1, -1.0f});
            SContainerData entry{-1, -1.0f};
            ReadChildren(reader, &entry);
            d->m_entries.back() = entry;
        }
        break;
    case kTagTCI:
        if (auto* e = CurrentAs<SContainerData>()) e->groupId = reader.ReadInt32();
        break;
    case kTagTCIDS:
        if (auto* e = CurrentAs<SContainerData>()) {
            const double w = reader.ReadDouble();
            // Not a number, infinite or wider than any monitor: natural width.
            e->width = std::isfinite(w) && w >= -1.0 && w <= kMaxStoredWidth ? static_cast<float>(w) : -1.0f;
            // Widths from -1 up to just below 0 pass the range test, so -0.5 arrives here and
            // becomes -1. A width of 600 was already turned into -1 above, and 12.5 is kept.
            if (e->width < 0) e->width = -1.0f;
        }
        break;
    case kTagTIC: ReadItemGroup(reader); break;
    case kTagTICN:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_name = ReadWide(reader);
        break;
    case kTagTICD:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_description = ReadWide(reader);
        break;
    case kTagTICT:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_kind = reader.ReadInt32();
        break;
    case kTagTICI:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_itemIds.push_back(reader.ReadInt32());
        break;
    case kTagTICSEP:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) g->m_itemIds.push_back(-1);
        break;
    case kTagTICMN:
        if (auto* g = CurrentAs<SToolbarItemContainer>()) {
            ITQCom* registry = Registry();
            // Entries stored by name are turned back into the id the command has now. A name
            // without a command is dropped from the group.
            if (ICommand* command = registry ? registry->FindByName(reader.ReadTextToken()) : nullptr)
                g->m_itemIds.push_back(command->GetId());
        }
        break;
    case kTagTICP: ReadPluginAction(reader); break;
    case kTagTICPC:
        if (auto* a = CurrentAs<SPluginAction>()) a->command = reader.ReadTextToken();
        break;
    case kTagTICPN:
        if (auto* a = CurrentAs<SPluginAction>()) a->label = ReadWide(reader);
        break;
    case kTagTICPD:
        if (auto* a = CurrentAs<SPluginAction>()) a->description = ReadWide(reader);
        break;
    default: break;  // TCIN, TCIC, TICC, tag 24, text, unknown tags
    }
}

void CCommandManager::ReadItemGroup(IDataReader& reader) {
    // Groups live only inside the list of groups of a layout.
    if (m_current.empty()) return;
    auto group = std::make_unique<SToolbarItemContainer>();
    // -1 marks that no TICT was read, which is handled differently from an explicit kind below.
    group->m_kind = -1;
    ReadChildren(reader, group.get());
    // The id is known only after the children are read, so the lookup cannot come earlier.
    auto it = m_groupMap.find(group->m_id);
    // Without a kind, a group with a new id becomes kind 3 and is added as read. For an id that
    // exists, the kind becomes 0, and the code below then changes only the kind of the existing
    // group.
    if (group->m_kind == -1) {
        if (it == m_groupMap.end()) {
            group->m_kind = 3;
            AddItemGroup(group.release());
            return;
        }
        group->m_kind = 0;
    }
    if (it != m_groupMap.end()) {
        // Kinds 0 and 2 keep the existing group's texts and items and drop those just read; other
        // kinds replace the group in its list position. This matches WriteLayout, which saves a
        // kind 2 group without its item list.
        if (group->m_kind != 0 && group->m_kind != 2) *it->second = std::move(group);
        else (*it->second)->m_kind = group->m_kind;
        return;
    }
    AddItemGroup(group.release());
}

void CCommandManager::ReadPluginAction(IDataReader& reader) {
    SToolbarItemContainer* group = CurrentAs<SToolbarItemContainer>();
    if (!group) return;
    SPluginAction action;
    ReadChildren(reader, &action);
    ITQCom* registry = Registry();
    if (!registry || action.command.empty()) return;
    // A command already registered under this name is used as it is, and the label and description
    // from the layout are then ignored.
    ICommand* command = registry->FindByName(action.command);
    if (!command) {
        // A placeholder until the plug-in registers its action: disabled.
        const int32_t id = m_nextPluginActionId++;
        CTQGUIAction* placeholder = AddOneStepMacro(id, action.label, action.description, action.command, "PluginAction",
                                                    new Corvane::CCD_Data<int32_t>(id), false);
        // The registry is asked again, by name and then by id, so that the group stores the id of
        // a command the registry really holds. If neither lookup finds one, the entry is left out.
        command = registry->FindByName(action.command);
        if (placeholder) placeholder->OnDisable();
        if (!command) command = registry->FindById(id);
        if (!command) return;
    }
    group->m_itemIds.push_back(command->GetId());
}

void CCommandManager::WriteLayout(IDataWriter& writer) {
    ITQCom* registry = Registry();
    writer.BeginElement(kTagT);
    WriteElementInt(writer, kTagVer, 2);
    writer.BeginElement(kTagTICs);
    writer.BeginElement(kTagTICL);
    for (const auto& group : m_groups) {
        // Groups of kind 0 and 4 are not saved, so a saved text cannot bring them back by itself.
        if (group->m_kind == 0 || group->m_kind == 4) continue;
        writer.BeginElement(kTagTIC);
        WriteElementInt(writer, kTagTICT, group->m_kind);
        WriteElementInt(writer, kTagTICId, group->m_id);
        WriteElementWide(writer, kTagTICN, group->m_name);
        WriteElementWide(writer, kTagTICD, group->m_description);
        // A kind 2 group goes out without its items; on reading, a group that already has this id
        // keeps its own.
        if (group->m_kind != 2) {
            writer.BeginElement(kTagTICIL);
            for (int32_t id : group->m_itemIds) {
                if (id == -1) {
                    writer.BeginElement(kTagTICSEP);
                    writer.EndElement();
                    continue;
                }
                // Ids with no item behind them are not written, so entries whose item has gone
                // disappear with the next save.
                if (!FindItem(id)) continue;
                // A sub-menu of kind 4 is left out of its parent, since the group itself is not
                // saved and the id would lead nowhere after loading.
                if (id > 0)
                    if (SToolbarItemContainer* sub = FindItemGroup(id); sub && sub->m_kind == 4) continue;
                // The id range decides how an entry is stored: 1000005 is written as a command
                // name (TICMN), 2000003 as a plug-in action (TICP), and 40012 as the plain number
                // (TICI). An id in the first two ranges whose command is not found is dropped.
                if (id >= 1000000 && id <= 1999999) {
                    if (ICommand* command = registry ? registry->FindById(id) : nullptr) {
                        writer.BeginElement(kTagTICMN);
                        writer.WriteText(command->GetName());
                        writer.EndElement();
                    }
                    continue;
                }
                if (id >= 2000000 && id <= 2999999) {
                    // Name, label and description are all written because ReadPluginAction needs
                    // them to build a placeholder if the action is not registered when the layout
                    // is loaded.
                    auto* macro = registry ? dynamic_cast<CCM_Macro*>(registry->FindById(id)) : nullptr;
                    if (macro) {
                        writer.BeginElement(kTagTICP);
                        writer.BeginElement(kTagTICPC);
                        writer.WriteText(macro->GetName());
                        writer.EndElement();
                        WriteElementWide(writer, kTagTICPN, macro->GetData() ? macro->GetData()->m_name : std::string());
                        WriteElementWide(writer, kTagTICPD,
                                         macro->GetData() ? macro->GetData()->m_description : std::string());
                        writer.EndElement();
                    }
                    continue;
                }
                WriteElementInt(writer, kTagTICI, id);
            }
            writer.EndElement();
        }
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
    writer.BeginElement(kTagTCs);
    for (const auto& definition : m_definitions) {
        writer.BeginElement(kTagTC);
        WriteElementInt(writer, kTagTCId, definition->m_id);
        WriteElementWide(writer, kTagTCN, definition->m_name);
        WriteElementWide(writer, kTagTCD, definition->m_description);
        WriteElementInt(writer, kTagTCT, definition->m_kind);
        writer.BeginElement(kTagTCIL);
        for (const SContainerData& entry : definition->m_entries) {
            writer.BeginElement(kTagTCID);
            WriteElementInt(writer, kTagTCI, entry.groupId);
            const SToolbarItemContainer* group = FindItemGroup(entry.groupId);
            // The group's name only makes the text easier to read; reading ignores TCIN and goes
            // by the id in TCI.
            WriteElementWide(writer, kTagTCIN, entry.groupId == -1 ? "New line" : group ? group->m_name : std::string());
            writer.BeginElement(kTagTCIDS);
            writer.WriteDouble(entry.width);
            writer.EndElement();
            writer.EndElement();
        }
        writer.EndElement();
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
}

namespace {
// Not owned: whoever sets a manager keeps it alive, and the manager's destructor takes it out
// again.
std::atomic<CCommandManager*> g_manager{nullptr};
}

CCommandManager* GetCommandManager() { return g_manager.load(); }
void SetCommandManager(CCommandManager* manager) { g_manager.store(manager); }
