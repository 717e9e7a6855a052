// The built-in command items, toolbar definitions, item groups and the
// built-in default layout.

#include <cmath>
#include <limits>

#include "commands/CommandManager.h"

using Corvane::ICommand;
using Corvane::ICommandData;

namespace {

// Tells which columns of an alias row hold its argument: a for an int, a and b for a size, d for a
// double.
enum EArg { kArgNone, kArgInt, kArgSize, kArgDouble };

// One row layout serves every kind of item, so the meaning of a column depends on kind. In an 'R'
// row, for example, a is an index into the radio groups and b an option value, while in an alias
// row both can be parts of a size.
struct SItemRow {
    char kind;
    int32_t id;
    const char* name;  // command, option or alias name
    const char* base;  // base command (aliases), group command (radio options and lists)
    EArg arg;
    int32_t a;  // int argument / size cx / radio group index
    int32_t b;  // size cy / option value
    double d;   // double argument
    float width;
    int32_t start;  // start value of on/off items; 1: command found by id
};

// The listId is the key under which the group's variable is stored, and members are added to the
// list item in the order given. The value counts only when writeValue is set.
struct SRadioGroup {
    int32_t listId;
    std::vector<int32_t> members;
    bool writeValue;
    int32_t value;
};

#include "commands/BuiltInItemTable.inc"

// A group names its items by id alone, so it can be set up without holding any item object.
struct SGroupRow {
    int32_t id;
    const char* name;
    const char* description;
    std::vector<int32_t> items;
};

#include "commands/BuiltInGroupTable.inc"

// A kind of 2 marks a pop up menu and selects a different icon in BuildToolbarDefinitions.
struct SDefinitionRow {
    int32_t id;
    int32_t kind;
    const char* name;
    const char* description;
};

// The default layout refers to these ids, so changing one here means changing it in
// kDefaultEntries too.
constexpr SDefinitionRow kDefinitions[] = {
    {100000, 0, "Context menu", "Main context menu"},
    {100500, 2, "Context pop up menu", "Main context pop up menu"},
    {100001, 0, "Report menu", "Report context menu"},
    {100501, 2, "Report pop up menu", "Report pop up menu"},
    {100002, 0, "Patient folder menu", "Patient folder context menu"},
    {100502, 2, "Patient folder pop up menu", "Patient folder pop up menu"},
    {101000, 0, "Toolbar Top", "Main frame toolbar top"},
    {101001, 0, "Toolbar Bottom", "Main frame toolbar bottom"},
    {102000, 0, "Report Top", "Report frame toolbar top"},
    {102001, 0, "Report Bottom", "Report toolbar bottom"},
    {103000, 0, "Patient Folder Top", "Patient Folder toolbar top"},
    {103001, 0, "Patient Folder Bottom", "Patient Folder toolbar bottom"},
};

// The row break -1 is stored among the group ids and goes to AddDefinitionEntry like any other
// entry.
struct SDefaultEntries {
    int32_t definition;
    std::vector<int32_t> groups;  // -1: a row break
};

// Definitions missing from this list, such as 101001 and 103000, get no entries from the default
// layout.
const SDefaultEntries kDefaultEntries[] = {
    {100000, {10025, -1, 10006}},
    {100500, {-1}},
    {100001, {10002, -1, 10008, -1}},
    {100002, {10002, -1, 10006, -1}},
    {101000, {10006, 10007, 10012, -1, 10002, 10015, 10004, 10024}},
    {102000, {10008, 10002}},
};

// LoadItemTexts delivers name and description together; this and the next function each keep one,
// so an item that needs both loads its texts twice.
std::string Text(int32_t id) {
    std::string name, description;
    LoadItemTexts(id, name, description);
    return name;
}
std::string Description(int32_t id) {
    std::string name, description;
    LoadItemTexts(id, name, description);
    return description;
}

// The zoom factors are single-precision numbers.
double SingleWidened(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

// Walks the item table once, in row order. Commands are looked up while the items are made, so
// they must be in the registry before this call; without a registry nothing is added. Order within
// the table counts as well: the 'R' rows of a radio group have to come before its 'L' row.
void CCommandManager::RegisterBuiltInItems() {
    ITQCom* registry = Registry();
    if (!registry) return;
    // One slot per radio group, null until the group's first 'R' row has created the shared
    // variable. These are plain pointers; the lasting hold is in m_variables.
    std::vector<CTQSystemVariable*> groups(std::size(kRadioGroups), nullptr);
    for (const SItemRow& row : kItemRows) {
        switch (row.kind) {
        case 'D': {
            auto* item = new SCommandDropListItem(row.id, Text(row.id), Description(row.id), row.id == 1249 ? 4.0f : 5.0f,
                                                  1.0f, nullptr);
            item->m_framed = false;
            item->m_visibleRows = 15;
            item->m_listSetting = 1;
            item->m_style = 0;
            item->m_popupWidth = 7.0f;
            item->m_dropSetting = 2;
            AddItem(item);
            break;
        }
        case 'R': {
            // The column a indexes both groups and kRadioGroups, so it must be a valid position in
            // that table.
            const size_t g = static_cast<size_t>(row.a);
            CTQSystemVariable* group = groups[g];
            // For the first option of a group the variable passed in is null and the one returned
            // is kept. Later options pass the kept variable, which joins them to the same group,
            // and their return value is not used.
            CTQSystemVariable* made = AddRadioItem(row.id, group, registry->FindByName(row.base), row.name, row.b,
                                                   row.width, 1.0f);
            if (!group) {
                groups[g] = made;
                // Stored once per group, under the id of its list and not under the id of the
                // option that happened to come first.
                m_variables[kRadioGroups[g].listId].reset(made);
            }
            break;
        }
        case 'L': {
            const SRadioGroup& def = kRadioGroups[static_cast<size_t>(row.a)];
            CTQSystemVariable* group = groups[static_cast<size_t>(row.a)];
            // No option of this group has been made yet, so there is no variable to build the list
            // on and the row is left out.
            if (!group) break;
            // The list is given the input data of the group's own variable, which is why the group
            // must exist first.
            auto* list = new SCommandStateListItem(row.id, Text(row.id), Description(row.id), 1.0f, 1.0f,
                                                   group->GetInputData(), *this);
            for (int32_t member : def.members) list->AddState(member);
            AddItem(list);
            // Done after all states have been added, and only for groups that ask for it; the
            // others keep the value their variable already has.
            if (def.writeValue) group->SetValue(def.value);
            break;
        }
        case 'P': AddCommandItemById(row.id); break;
        case 'A': {
            // Stays null for kArgNone, so an alias without an argument passes no data record at
            // all.
            ICommandData* data = nullptr;
            // Doubles go through single precision first: 1/3 is passed as about 0.33333334. Code
            // that compares such a factor with a double computed at full precision will find them
            // unequal.
            if (row.arg == kArgInt) data = new Corvane::CCD_Data<int32_t>(row.a);
            else if (row.arg == kArgSize) data = new Corvane::CCD_Data<Corvane::CSize>(Corvane::CSize{row.a, row.b});
            else if (row.arg == kArgDouble) data = new Corvane::CCD_Data<double>(SingleWidened(row.d));
            AddAliasCommand(row.id, row.name, row.base, data);
            break;
        }
        case 'S': {
            // An empty name means that the command is found by the row's own id. The name is read
            // without a null test, so an 'S' row must give at least an empty string.
            ICommand* command = row.name[0] ? registry->FindByName(row.name) : registry->FindById(row.id);
            CTQSystemVariable* variable = AddStateItem(row.id, row.start, command, row.width, 1.0f);
            // Item 963 goes to the macro logger when there is one. Without a logger it is stored
            // in m_variables like any other state item, so the variable has one owner in either
            // case.
            CMacroLogger* logger = row.id == 963 ? registry->GetMacroLogger() : nullptr;
            if (logger) logger->SetRecordingItem(std::unique_ptr<CTQSystemItem>(variable));
            else m_variables[row.id].reset(variable);
            break;
        }
        case 'N': AddCommandItem(row.id, registry->FindByName(row.name), row.width, 1.0f); break;
        case 'V': {
            // Items 20001 and 20002 pass NaN where the other two value items pass 1.0. NaN is
            // unequal even to itself, so it has to be detected with std::isnan and not with ==.
            const double noValue = std::numeric_limits<double>::quiet_NaN();
            // The last branch takes every other id, so a new 'V' row without a branch of its own
            // would create a second item 20002.
            if (row.id == 20003) {
                AddItem(new SCommandValueItem(20003, Text(1652), Description(1652), 3.0f, 1.0f, 1.0, 0.5, 60.0, 0, 0, 0,
                                              "%.3f", "NaN"));
            } else if (row.id == 20004) {
                AddItem(new SCommandValueItem(20004, Text(42658), Text(42659), 3.0f, 1.0f, 1.0, 0.5, 2.0, 0, 0, 0, "%.3f",
                                              "NaN"));
            } else if (row.id == 20001) {
                // CT windows reach thousands; a 32-bit image may need more.
                AddItem(new SCommandValueItem(20001, "W:", "Window value", 2.2f, 1.0f, noValue, 0.0, 4294967296.0, 0, 1.0,
                                              10.0, "%.0f", "LUT"));
            } else {
                // Levels are negative below water on CT.
                AddItem(new SCommandValueItem(20002, "L:", "Level value", 2.2f, 1.0f, noValue, -2147483648.0,
                                              4294967296.0, 0, 1.0, 10.0, "%.0f", "LUT"));
            }
            break;
        }
        // The row's id and width are ignored: there is one fixed time item, whatever the row says.
        case 'T': AddItem(new SCommandTimeItem(Text(42660), Text(42661), 5.0f, 1.0f, 0, 0, 0, "No Audio")); break;
        case 'M': {
            auto* item = new SCommandStaticMultiImageItem(42664, Text(42662), Text(42663), 1.0f, 1.0f, nullptr);
            // Both ends are included, so the item gets eight images, added in ascending order.
            for (int32_t icon = 1632; icon <= 1639; ++icon) item->AddImage(icon);
            AddItem(item);
            break;
        }
        case 'O': AddItem(new SCommandSimpleItem(row.id, row.id == 999 ? 0.5f : 1.0f, 1.0f)); break;
        case 'U': {
            static const std::pair<int32_t, const char*> kMenus[] = {{11101, "Report panel"}, {11103, "Edit"},
                                                                     {11104, "Images"},       {11105, "Audio"},
                                                                     {11106, "Report"},       {11107, "Template"}};
            // An id that is not in kMenus, 11102 for instance, adds nothing and raises no error. A
            // new menu needs an entry there as well as a table row.
            for (const auto& [id, name] : kMenus)
                if (id == row.id) AddItem(new SCommandMenuItem(id, name, std::string(name) + " menu desc"));
            break;
        }
        default: break;
        }
    }
}

// Both containers are emptied first, so a repeated call rebuilds the definitions instead of
// doubling them. Only the definitions are created here; their contents come from SetDefaultLayout.
void CCommandManager::BuildToolbarDefinitions() {
    m_definitionMap.clear();
    m_definitions.clear();
    for (const SDefinitionRow& row : kDefinitions) {
        auto* definition = new SToolbarContainer();
        definition->m_id = row.id;
        definition->m_name = row.name;
        definition->m_description = row.description;
        definition->m_kind = row.kind;
        definition->m_iconId = row.kind == 2 ? 1538 : 1539;
        AddToolbarDefinition(definition);
    }
}

// Starts from an empty set because SetDefaultLayout calls it every time, and groups from an
// earlier call would otherwise remain.
void CCommandManager::BuildItemGroups() {
    RemoveAllItemGroups();
    for (const SGroupRow& row : kBuiltInGroups) {
        auto* group = new SToolbarItemContainer();
        group->m_id = row.id;
        group->m_name = row.name;
        group->m_description = row.description;
        group->m_itemIds = row.items;
        group->m_kind = 0;
        AddItemGroup(group);
        // The plug-in host rebuilds right after group 10026 has been added, not before and not at
        // the end of the loop. Any group later in the table does not exist yet at that moment.
        if (row.id == 10026 && m_pluginHost) m_pluginHost->Rebuild();
    }
}

// Clears the old layout, rebuilds the groups and only then adds the entries that refer to them by
// id. The toolbar definitions are not built here, so BuildToolbarDefinitions has to be called
// separately.
void CCommandManager::SetDefaultLayout() {
    ClearLayout();
    BuildItemGroups();
    // Entries are added in the order listed, which sets their order in the toolbar data.
    // Definition 100000 leads to three calls, with 10025, -1 and 10006.
    for (const SDefaultEntries& entries : kDefaultEntries)
        for (int32_t group : entries.groups) AddDefinitionEntry(entries.definition, group, -1.0f);
}
