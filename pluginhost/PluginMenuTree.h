#pragma once
// The plug-ins' menu entries as one tree, and its form in the command items:
// each item becomes a named macro command ("PluginCmd_<file>_<command>")
// whose one step is "PluginAction" with the item's host command number, and
// each submenu a plug-in group (kind 4); the children of the first top-level
// node land in the "Extensions" group (11012). Host command numbers and the
// groups' numbers come from the command manager's one plug-in counter.
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"

class CPluginDll;
class CPluginList;
class ITQCom;
struct SToolbarItemContainer;

struct CPluginMenu {
    CPluginDll* owner = nullptr;  // none for top-level nodes
    CPluginMenu* parent = nullptr;
    int kind = 0;  // 0 item or submenu, 1 separator
    int32_t hostCommand = -1;
    int32_t pluginCommand = -1;
    std::string text;
    std::vector<std::unique_ptr<CPluginMenu>> children;
};

struct CPluginMenuContainer {
    int32_t kind = 0;
    int32_t extra = 0;  // 7 for kind 0
    std::vector<std::unique_ptr<CPluginMenu>> nodes;
};

inline constexpr int32_t kExtensionsGroup = 11012;
inline constexpr int32_t kPluginGroupKind = 4;

class CPluginMenuTree final : public IPluginMenuHost {
public:
    explicit CPluginMenuTree(CPluginList& list) : m_list(list) {}
    ~CPluginMenuTree();
    CPluginMenuTree(const CPluginMenuTree&) = delete;
    CPluginMenuTree& operator=(const CPluginMenuTree&) = delete;

    void SetCommands(CCommandManager* manager, ITQCom* registry);
    CCommandManager* Manager() const { return m_manager; }
    ITQCom* Registry() const { return m_registry; }

    void AddMenu(const char* pluginId, int kind, const char* path, int command, bool separator);
    void Rebuild() override;
    void RemovePluginToolbarItems() override;
    // The plug-in's nodes go; nodes and containers left empty with them.
    void RemovePluginNodes(const CPluginDll* plugin);

    // A new number from the command manager's plug-in counter.
    int32_t NewNumber();
    const std::vector<std::unique_ptr<CPluginMenuContainer>>& Containers() const { return m_containers; }
    // The text shown for a node: without "&", cut at the first tab.
    static std::string DisplayText(const std::string& text);
    // "PluginCmd_" + the file name up to its first "." + "_%X".
    static std::string CommandName(const CPluginDll& plugin, int32_t pluginCommand);

private:
    void BuildMacroMenus(CPluginMenu& node, SToolbarItemContainer* container, bool sorted);
    int32_t BuildItem(CPluginMenu& child, const std::string& display);
    void Clear();

    CPluginList& m_list;
    CCommandManager* m_manager = nullptr;
    ITQCom* m_registry = nullptr;
    std::vector<std::unique_ptr<CPluginMenuContainer>> m_containers;
    std::vector<int32_t> m_createdGroups;
    int32_t m_ownCounter = 2000000;  // without a command manager (tests of the tree alone)
};
