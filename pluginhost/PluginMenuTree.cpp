/*
 * Keeps the plug-ins' menu paths as a tree and turns that tree into commands and toolbar groups of
 * the command manager. AddMenu changes only the tree and the plug-in's number pairs; the groups
 * and commands are made when Rebuild walks the tree through BuildMacroMenus, which calls BuildItem
 * for leaves and itself for submenus. The numbers of new groups are kept in m_createdGroups, so
 * that the next Rebuild, or Clear, can take those groups out again. SetCommands has to come before
 * Rebuild for anything to reach the toolbars.
 */
#include "pluginhost/PluginMenuTree.h"

#include <algorithm>
#include <cstdio>

#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "pluginhost/PluginDll.h"
#include "pluginhost/PluginList.h"

namespace {

// Cuts at each backslash and keeps empty parts: "Tools\Filter\" gives "Tools", "Filter" and "",
// and an empty path gives one empty part.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = path.find('\\', start);
        parts.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

CPluginMenu* FindChild(std::vector<std::unique_ptr<CPluginMenu>>& nodes, const std::string& text) {
    for (auto& node : nodes)
        if (node->text == text) return node.get();
    return nullptr;
}

// Cleans the plug-in's nodes below `node`; true when `node` has no children left.
void CleanNode(CPluginMenu& node, const CPluginDll* plugin) {
    auto& children = node.children;
    // Children are cleaned before their parent is tested, so a submenu emptied by this pass goes
    // in the same pass.
    for (auto it = children.begin(); it != children.end();) {
        CleanNode(**it, plugin);
        if ((*it)->owner == plugin && (*it)->children.empty()) it = children.erase(it);
        else ++it;
    }
}

}  // namespace

CPluginMenuTree::~CPluginMenuTree() { Clear(); }

// Also run by the destructor, so the manager set last must still exist then, or have been replaced
// by null through SetCommands.
void CPluginMenuTree::Clear() {
    RemovePluginToolbarItems();
    m_containers.clear();
}

void CPluginMenuTree::SetCommands(CCommandManager* manager, ITQCom* registry) {
    m_manager = manager;
    m_registry = registry;
}

int32_t CPluginMenuTree::NewNumber() { return m_manager ? m_manager->NewPluginActionId() : m_ownCounter++; }

std::string CPluginMenuTree::DisplayText(const std::string& text) {
    std::string shown;
    for (char c : text) {
        if (c == '\t') break;
        if (c != '&') shown += c;
    }
    return shown;
}

std::string CPluginMenuTree::CommandName(const CPluginDll& plugin, int32_t pluginCommand) {
    const std::string& file = plugin.FileName();
    // Sixteen characters hold the longest result, "_FFFFFFFF" for command -1. Command 26 of
    // "Filter.dll" is named "PluginCmd_Filter_1A", and BuildItem finds stored commands again by
    // this name.
    char hex[16];
    std::snprintf(hex, sizeof hex, "_%X", static_cast<unsigned>(pluginCommand));
    return "PluginCmd_" + file.substr(0, file.find('.')) + hex;
}

void CPluginMenuTree::AddMenu(const char* pluginId, int kind, const char* path, int command, bool separator) {
    CPluginDll* plugin = pluginId ? m_list.FindById(pluginId) : nullptr;
    if (!plugin || !path) return;
    std::vector<std::string> parts = SplitPath(path);
    if (separator && !parts.empty() && parts.back().empty()) parts.pop_back();
    if (parts.empty()) return;
    int32_t host = 0;
    if (!separator) {
        // One plug-in command has one host number, however many paths lead to it: a second AddMenu
        // with command 5 finds the first one's pair and reuses its number.
        auto pair = std::find_if(plugin->m_menuPairs.begin(), plugin->m_menuPairs.end(),
                                 [&](const SPluginMenuPair& p) { return p.pluginCommand == command; });
        if (pair != plugin->m_menuPairs.end()) {
            host = pair->hostCommand;
        } else {
            host = NewNumber();
            plugin->m_menuPairs.push_back({command, host});
        }
    }
    CPluginMenuContainer* container = nullptr;
    for (auto& c : m_containers)
        if (c->kind == kind) {
            container = c.get();
            break;
        }
    if (!container) {
        m_containers.push_back(std::make_unique<CPluginMenuContainer>());
        container = m_containers.back().get();
        container->kind = kind;
        container->extra = kind == 0 ? 7 : 0;
    }
    CPluginMenu* current = FindChild(container->nodes, parts.front());
    if (!current) {
        container->nodes.push_back(std::make_unique<CPluginMenu>());
        current = container->nodes.back().get();
        current->text = parts.front();
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        CPluginMenu* child = FindChild(current->children, parts[i]);
        if (!child) {
            // An item that gets children is a submenu from now on.
            if (current->owner) current->hostCommand = -1;
            current->children.push_back(std::make_unique<CPluginMenu>());
            child = current->children.back().get();
            child->owner = plugin;
            child->parent = current;
            child->text = parts[i];
        }
        current = child;
    }
    if (separator) {
        auto node = std::make_unique<CPluginMenu>();
        node->owner = plugin;
        node->parent = current;
        node->kind = 1;
        current->children.push_back(std::move(node));
        return;
    }
    // Adding the same path again overwrites the node's command. Dropping the children turns a
    // former submenu back into an item, since BuildMacroMenus tells the two apart by their
    // children alone.
    current->owner = plugin;
    current->kind = 0;
    current->hostCommand = host;
    current->pluginCommand = command;
    current->children.clear();
}

void CPluginMenuTree::Rebuild() {
    // Without this the walk below would find the last build's groups by name and add to them, and
    // submenus gone from the tree would keep their groups.
    RemovePluginToolbarItems();
    if (m_containers.empty() || m_containers.front()->nodes.empty()) return;
    SToolbarItemContainer* extensions = m_manager ? m_manager->FindItemGroup(kExtensionsGroup) : nullptr;
    BuildMacroMenus(*m_containers.front()->nodes.front(), extensions, true);
}

int32_t CPluginMenuTree::BuildItem(CPluginMenu& child, const std::string& display) {
    CPluginDll& owner = *child.owner;
    const std::string name = CommandName(owner, child.pluginCommand);
    const std::string label = owner.HumanName() + " / " + display;
    // The step gets the number as it stands at the call, so the data has to be made after
    // child.hostCommand has its final value.
    auto freshData = [&](int32_t host) {
        auto data = std::make_unique<Corvane::CMacroData>();
        data->m_name = label;
        data->m_description = display;
        data->AddStep(m_registry ? m_registry->FindByName("PluginAction") : nullptr, new Corvane::CCD_Data<int32_t>(host));
        return data;
    };
    if (!m_manager || !m_registry) return child.hostCommand;
    if (Corvane::ICommand* existing = m_registry->FindByName(name)) {
        // A command of that name read back from the stored toolbars: the
        // item takes its number, so that the stored buttons run it.
        const int32_t old = child.hostCommand;
        // Say the item was given 70 and the stored command has 52: the item and the plug-in's
        // pairs both change to 52, so the pair still leads to the plug-in's command.
        child.hostCommand = existing->GetId();
        for (SPluginMenuPair& pair : owner.m_menuPairs)
            if (pair.hostCommand == old) pair.hostCommand = child.hostCommand;
        const auto& actions = owner.m_guiActions;
        // A number already in m_guiActions was set up by an earlier build, so a rebuild leaves its
        // macro and its action alone.
        if (std::find(actions.begin(), actions.end(), child.hostCommand) == actions.end()) {
            if (auto* macro = dynamic_cast<CCM_Macro*>(existing)) macro->SetData(freshData(child.hostCommand));
            if (CTQGUIAction* action = m_manager->FindAction(child.hostCommand)) {
                action->OnEnable();  // a stored placeholder waits disabled for its plug-in
                owner.m_guiActions.push_back(child.hostCommand);
            }
        }
        return child.hostCommand;
    }
    if (m_manager->AddMacroCommand(name, label, display, freshData(child.hostCommand), child.hostCommand, true, false))
        owner.m_guiActions.push_back(child.hostCommand);
    return child.hostCommand;
}

void CPluginMenuTree::BuildMacroMenus(CPluginMenu& node, SToolbarItemContainer* container, bool sorted) {
    // It grows with each insertion, so new items keep their tree order in front of what the
    // container held: 70 and 71 put into {50, 60} give {70, 71, 50, 60}.
    size_t next = 0;  // where the next entry of this call goes
    // With a null container this does nothing, so the walk still creates commands when there is no
    // Extensions group. Separators all share -1 and skip the duplicate test, which would admit
    // only one.
    auto insertEntry = [&](int32_t entry) {
        if (!container) return;
        auto& ids = container->m_itemIds;
        // A rebuild finds the plug-in's items where the last one put them.
        if (entry != -1 && std::find(ids.begin(), ids.end(), entry) != ids.end()) return;
        next = std::min(next, ids.size());
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(next), entry);
        ++next;
    };
    for (auto& childPtr : node.children) {
        CPluginMenu& child = *childPtr;
        const std::string display = DisplayText(child.text);
        if (child.children.empty()) {
            if (child.kind == 1) {
                insertEntry(-1);
                continue;
            }
            if (!child.owner) continue;
            insertEntry(BuildItem(child, display));
            continue;
        }
        if (container && m_manager) {
            SToolbarItemContainer* existing = nullptr;
            for (int32_t id : container->m_itemIds)
                if (SToolbarItemContainer* group = id > 0 ? m_manager->FindItemGroup(id) : nullptr;
                    group && group->m_name == display) {
                    existing = group;
                    break;
                }
            if (existing) {
                BuildMacroMenus(child, existing, false);
                continue;
            }
        }
        if (!m_manager) continue;
        // The number is noted before the recursion, so nested groups stand later in
        // m_createdGroups than the group around them.
        auto* group = new SToolbarItemContainer();
        group->m_id = NewNumber();
        group->m_name = display;
        group->m_description = child.owner ? child.owner->HumanName() + " / " + display + " macro menu" : display + " macro menu";
        group->m_kind = kPluginGroupKind;
        m_manager->AddItemGroup(group);
        m_createdGroups.push_back(group->m_id);
        if (container) {
            auto& ids = container->m_itemIds;
            if (sorted) {
                // Keeps the groups in name order before the first separator: "Beta" put among
                // "Alpha", "Gamma" and -1 lands at index 1. Entries that are not groups are passed
                // over.
                size_t at = 0;
                for (; at < ids.size(); ++at) {
                    if (ids[at] == -1) break;
                    SToolbarItemContainer* other = ids[at] > 0 ? m_manager->FindItemGroup(ids[at]) : nullptr;
                    if (other && other->m_name > display) break;
                }
                ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), group->m_id);
                // An insertion in front of this position moves the entries placed so far, so it
                // has to move with them.
                if (at < next) ++next;
            } else {
                next = std::min(next, ids.size());
                ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(next), group->m_id);
                ++next;
            }
        }
        BuildMacroMenus(child, group, false);
    }
}

void CPluginMenuTree::RemovePluginToolbarItems() {
    if (!m_manager) {
        m_createdGroups.clear();
        return;
    }
    if (!m_createdGroups.empty())
        if (SToolbarItemContainer* extensions = m_manager->FindItemGroup(kExtensionsGroup)) {
            auto& ids = extensions->m_itemIds;
            // The entries go before the groups do, because the kind that marks them can be read
            // only while the manager still finds the group.
            ids.erase(std::remove_if(ids.begin(), ids.end(),
                                     [&](int32_t id) {
                                         SToolbarItemContainer* group = id > 0 ? m_manager->FindItemGroup(id) : nullptr;
                                         return group && group->m_kind == kPluginGroupKind;
                                     }),
                      ids.end());
        }
    // Working from the back removes nested groups before the groups that hold them.
    while (!m_createdGroups.empty()) {
        const int32_t id = m_createdGroups.back();
        m_createdGroups.pop_back();
        m_manager->RemoveItemGroup(id);
    }
}

void CPluginMenuTree::RemovePluginNodes(const CPluginDll* plugin) {
    for (auto c = m_containers.begin(); c != m_containers.end();) {
        auto& nodes = (*c)->nodes;
        for (auto n = nodes.begin(); n != nodes.end();) {
            CleanNode(**n, plugin);
            if ((*n)->children.empty()) n = nodes.erase(n);
            else ++n;
        }
        if (nodes.empty()) c = m_containers.erase(c);
        else ++c;
    }
}
