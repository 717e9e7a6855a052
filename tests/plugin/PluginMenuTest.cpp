// The plug-ins' menus in the command items and the routing of their
// commands: items under the "Extensions" group as named macro commands,
// submenus as plug-in groups in sorted place, one host number per plug-in
// command, rebuilds that neither duplicate nor leave stale groups, commands
// and update requests routed to the plug-in with its own numbers, the
// command-UI handle valid only during its request, the busy questions, and
// popups a plug-in builds with menu handles, walked into the tree whole or
// not at all.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "commands/ViewerCommands.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugin_test;

struct CCommandsFixture {
    CCommandsFixture() {
        registry = std::make_unique<CommandsContainer>();
        SetCommands(registry.get());
        registry->Initialize();
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
    }
    ~CCommandsFixture() {
        manager.Clear();
        registry.reset();
        SetCommands(nullptr);
    }
    std::unique_ptr<CommandsContainer> registry;
    CCommandManager manager;
};

struct CFakeCommandUI final : IPluginCommandUI {
    void Enable(bool on) override { enabled = on ? 1 : 0; }
    void SetCheck(int state) override { check = state; }
    int enabled = -1;
    int check = -1;
};

class PluginMenuTest : public ::testing::Test {
protected:
    PluginMenuTest() {
        CPluginList::SetCurrent(list.get());
        list->MenuTree().SetCommands(&commands.manager, commands.registry.get());
        commands.manager.SetPluginHost(&list->MenuTree());
        list->SetDebugPaths({QV_TEST_PLUGIN_DEBUG});
        list->CreatePluginList();
    }
    ~PluginMenuTest() override {
        list->UnloadAll();
        commands.manager.SetPluginHost(nullptr);
        list.reset();
        CPluginList::SetCurrent(nullptr);
    }
    CPluginDll& Plugin() { return *list->Plugins().front(); }
    int32_t Host(int32_t pluginCommand) {
        for (const SPluginMenuPair& pair : Plugin().m_menuPairs)
            if (pair.pluginCommand == pluginCommand) return pair.hostCommand;
        return -1;
    }
    std::vector<int32_t>& Extensions() { return commands.manager.FindItemGroup(kExtensionsGroup)->m_itemIds; }
    // The plug-in group named `name` among the entries of `entries`, or null.
    SToolbarItemContainer* GroupNamed(const std::vector<int32_t>& entries, const std::string& name) {
        for (int32_t id : entries)
            if (SToolbarItemContainer* group = id > 0 ? commands.manager.FindItemGroup(id) : nullptr;
                group && group->m_name == name)
                return group;
        return nullptr;
    }
    SToolbarItemContainer* ToolsGroup() { return GroupNamed(Extensions(), "Test tools"); }

    CPluginFolder folder;
    CCommandsFixture commands;
    std::unique_ptr<CPluginList> list = std::make_unique<CPluginList>();
};

TEST_F(PluginMenuTest, ItemsAndSubmenusLandInExtensionsAsNamedMacroCommands) {
    ASSERT_EQ(list->Plugins().size(), 1u);
    const int32_t show = Host(1), count = Host(2), enable = Host(3);
    EXPECT_GE(show, 2000000);
    EXPECT_LE(show, 2999999);
    EXPECT_NE(show, count);
    // The items first, then the plug-in group in sorted place before the
    // first separator, then the built-in entries as they were.
    const std::vector<int32_t> builtIn{-1, 945, 10029, 10026, -1, 1335, 3720};
    SToolbarItemContainer* tools = ToolsGroup();
    ASSERT_TRUE(tools);
    // The popup it handed over at its start ends the "Test tools" group.
    SToolbarItemContainer* handed = GroupNamed(tools->m_itemIds, "Handed menu");
    ASSERT_TRUE(handed);
    std::vector<int32_t> expected{show,     Host(4),  Host(5),  Host(10), Host(11), Host(13),
                                  Host(14), Host(15), Host(16), Host(17), Host(18), Host(19),
                                  Host(20), Host(21), Host(22), Host(23), Host(24), Host(25),
                                  Host(26), Host(27), Host(28), Host(29), Host(30), Host(34), tools->m_id};
    expected.insert(expected.end(), builtIn.begin(), builtIn.end());
    EXPECT_EQ(Extensions(), expected);
    EXPECT_EQ(tools->m_kind, kPluginGroupKind);
    EXPECT_EQ(tools->m_description, "Test plug-in (Debug) / Test tools macro menu");
    EXPECT_EQ(tools->m_itemIds,
              (std::vector<int32_t>{count, -1, enable, Host(6), Host(7), Host(8), Host(12), handed->m_id}));

    auto* macro = dynamic_cast<CCM_Macro*>(commands.registry->FindByName("PluginCmd_qv_test_plugin_debug_2"));
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro->GetId(), count);
    EXPECT_EQ(macro->GetData()->m_name, "Test plug-in (Debug) / Count");  // "&" and the shortcut text gone
    ASSERT_EQ(macro->GetData()->Steps().size(), 1u);
    EXPECT_EQ(macro->GetData()->Steps().front().command->GetName(), "PluginAction");
    EXPECT_TRUE(commands.manager.FindAction(count));

    // Built again (the toolbars were read anew): the same entries, once.
    const std::vector<int32_t> before = Extensions();
    list->MenuTree().Rebuild();
    list->MenuTree().Rebuild();
    ASSERT_TRUE(ToolsGroup());
    EXPECT_EQ(Extensions().size(), before.size());
    EXPECT_EQ(std::count(Extensions().begin(), Extensions().end(), show), 1);
    EXPECT_EQ(ToolsGroup()->m_itemIds.size(), 8u);
    EXPECT_EQ(std::vector<int32_t>(ToolsGroup()->m_itemIds.begin(), ToolsGroup()->m_itemIds.end() - 1),
              (std::vector<int32_t>{count, -1, enable, Host(6), Host(7), Host(8), Host(12)}));
    EXPECT_TRUE(GroupNamed(ToolsGroup()->m_itemIds, "Handed menu"));

    // Unloaded: its commands, items and groups go with it.
    const int32_t toolsId = ToolsGroup()->m_id;
    list->UnloadAll();
    EXPECT_FALSE(commands.registry->FindByName("PluginCmd_qv_test_plugin_debug_2"));
    EXPECT_FALSE(commands.manager.FindAction(show));
    EXPECT_FALSE(commands.manager.FindItemGroup(toolsId));
    EXPECT_EQ(Extensions(), builtIn);
    EXPECT_TRUE(list->MenuTree().Containers().empty());
}

TEST_F(PluginMenuTest, MenuPathsFollowTheirRules) {
    const char* id = "qvtest (Debug)";
    const int32_t count = Host(2);
    // The same plug-in command under another path keeps its number.
    QVAddMenu(id, 0, "Plugins\\Elsewhere\\Count again", 2, 0);
    EXPECT_EQ(Host(2), count);
    EXPECT_EQ(Plugin().m_menuPairs.size(), 32u);
    // Unknown plug-ins and null paths change nothing.
    QVAddMenu("nobody", 0, "Plugins\\X", 7, 0);
    QVAddMenu(id, 0, nullptr, 7, 0);
    QVAddMenu(nullptr, 0, "Plugins\\X", 7, 0);
    EXPECT_EQ(Plugin().m_menuPairs.size(), 32u);
    // Another kind gets its own container.
    QVAddMenu(id, 5, "Other\\Item", 8, 0);
    ASSERT_EQ(list->MenuTree().Containers().size(), 2u);
    EXPECT_EQ(list->MenuTree().Containers()[1]->kind, 5);
    EXPECT_EQ(list->MenuTree().Containers()[0]->extra, 7);

    struct SText {
        const char* given;
        const char* shown;
    };
    for (const SText& t : {SText{"&Volume\tCtrl+V", "Volume"}, SText{"A&&B", "AB"}, SText{"\tonly", ""}, SText{"plain", "plain"}})
        EXPECT_EQ(CPluginMenuTree::DisplayText(t.given), t.shown) << t.given;
}

TEST_F(PluginMenuTest, CommandsReachThePluginWithItsOwnNumbers) {
    CPluginDll& plugin = Plugin();
    EXPECT_EQ(list->DispatchCommand(Host(1), 0, nullptr, nullptr), 1);
    EXPECT_EQ(list->DispatchCommand(1999999, 0, nullptr, nullptr), 0);
    EXPECT_EQ(list->DispatchCommand(3000000, 0, nullptr, nullptr), 0);
    EXPECT_EQ(list->DispatchCommand(2999999, 0, nullptr, nullptr), 0) << "a number no plug-in holds";
    // Running the item's macro command runs "PluginAction", routed here.
    SetCommandBody(*commands.registry, kCommandPluginAction, [this](Corvane::ICommandData* data) {
        auto* number = dynamic_cast<Corvane::CCD_Data<int32_t>*>(data);
        return number ? list->DispatchCommand(number->value, 0, nullptr, nullptr) : 0;
    });
    commands.registry->FindByName("PluginCmd_qv_test_plugin_debug_2")->Execute(nullptr);
    SetCommandBody(*commands.registry, kCommandPluginAction, nullptr);

    // Update requests: the plug-in's reply bits, or its own QVEnableCmdUI.
    CFakeCommandUI count, self;
    EXPECT_EQ(list->DispatchCommand(Host(2), -1, &count, nullptr), 1);
    EXPECT_EQ(count.enabled, 1);
    EXPECT_EQ(count.check, 2);
    EXPECT_EQ(list->DispatchCommand(Host(3), -1, &self, nullptr), 1);
    EXPECT_EQ(self.enabled, 1);
    EXPECT_EQ(self.check, -1) << "handled by the plug-in: its state is left alone";
    // A handle kept past its request, or made up, finds nothing.
    QVEnableCmdUI(reinterpret_cast<void*>(uintptr_t(0x51D0000)), 0);
    QVEnableCmdUI(&self, 0);
    EXPECT_EQ(self.enabled, 1);

    // "Delete postprocessing window" in a cell of the plug-in: its close command.
    list->activeCell = [](SPluginCell& cell) {
        cell.pluginId = "qvtest (Debug)";
        return true;
    };
    EXPECT_EQ(list->DispatchCommand(kCommandDeletePluginWindow, 0, nullptr, nullptr), 1);
    list->activeCell = nullptr;
    EXPECT_EQ(list->DispatchCommand(kCommandDeletePluginWindow, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Report(plugin), "initialize;command 1;command 2;update 2;update 3;command 9;");
}

TEST_F(PluginMenuTest, BroadcastsIdleAndBusyQuestions) {
    CPluginDll& plugin = Plugin();
    list->BroadcastRefresh(1);
    list->IdleAll();
    list->NewViewSession("VS1");
    list->CloseViewSession("VS1");
    EXPECT_EQ(Report(plugin), "initialize;notify 60=1;tick;session VS1;end VS1;");
    EXPECT_TRUE(list->CanClose());
    SetBusy(plugin, 1);
    EXPECT_FALSE(list->CanClose());
    SetBusy(plugin, 0);
    EXPECT_TRUE(CPluginList().CanClose()) << "no plug-ins, no cells";
    EXPECT_TRUE(list->CanCloseStudy(nullptr));
}

// The plug-in's text of what its popup hand-over answered at its start.
std::string PopupReport(const CPluginDll& plugin) {
    using TextFn = const char* (*)();
    auto text = reinterpret_cast<TextFn>(dlsym(plugin.Module(), "QVPluginTestPopup"));
    return text ? text() : "(none)";
}

// The node of the first container reached by `path`'s parts; null when none.
const CPluginMenu* NodeAt(const CPluginMenuTree& tree, const std::vector<std::string>& path) {
    if (tree.Containers().empty()) return nullptr;
    const std::vector<std::unique_ptr<CPluginMenu>>* level = &tree.Containers().front()->nodes;
    const CPluginMenu* node = nullptr;
    for (const std::string& part : path) {
        node = nullptr;
        for (const auto& n : *level)
            if (n->kind == 0 && n->text == part) node = n.get();
        if (!node) return nullptr;
        level = &node->children;
    }
    return node;
}

// A node's children as "text=command" ("-" for a separator, "text>" for a submenu).
std::string ChildrenOf(const CPluginMenu* node) {
    if (!node) return "(no node)";
    std::string out;
    for (const auto& child : node->children) {
        if (!out.empty()) out += " ";
        if (child->kind == 1) out += "-";
        else if (!child->children.empty()) out += child->text + ">";
        else out += child->text + "=" + std::to_string(child->pluginCommand);
    }
    return out;
}

// The popup the plug-in built at its start lands under "Test tools" as its
// own group: its item, the separator and its submenu with the submenu's item;
// the plug-in's refused calls (no handle, a destroyed one, an unknown
// plug-in, no path) answered 0, and its popup could not be made a submenu
// of its own submenu.
TEST_F(PluginMenuTest, APopupThePluginHandsOverBecomesItsSubmenu) {
    EXPECT_EQ(PopupReport(Plugin()), "popup handed=1 refused=0 cycle=0 left=-1;");
    EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), {"Plugins", "Test tools", "Handed menu"})), "Handed first=31 - More>");
    EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), {"Plugins", "Test tools", "Handed menu", "More"})),
              "Handed second=32");
    EXPECT_EQ(NodeAt(list->MenuTree(), {"Plugins", "Refused"}), nullptr);
    ASSERT_TRUE(ToolsGroup());
    SToolbarItemContainer* handed = GroupNamed(ToolsGroup()->m_itemIds, "Handed menu");
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->m_description, "Test plug-in (Debug) / Handed menu macro menu");
    SToolbarItemContainer* more = GroupNamed(handed->m_itemIds, "More");
    ASSERT_TRUE(more);
    EXPECT_EQ(handed->m_itemIds, (std::vector<int32_t>{Host(31), -1, more->m_id}));
    EXPECT_EQ(more->m_itemIds, (std::vector<int32_t>{Host(32)}));
    // Its item runs the plug-in's own command.
    EXPECT_EQ(list->DispatchCommand(Host(32), 0, nullptr, nullptr), 1);
    EXPECT_NE(Report(Plugin()).find("command 32;"), std::string::npos) << Report(Plugin());
}

// Popups a plug-in might hand over, walked as its menu: what the tree then
// holds under the path, or nothing at all for one that cannot be read.
TEST_F(PluginMenuTest, AHandedPopupIsWalkedWholeOrNotAtAll) {
    const char* id = "qvtest (Debug)";
    auto item = [](HMENU menu, UINT command, const char* text) { AppendMenu(menu, MF_STRING, command, text); };
    auto sub = [](HMENU menu, HMENU submenu, const char* text) {
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text);
    };
    // A chain of `depth` popups, each the submenu of the one before, the
    // last with one item.
    auto chain = [&](int depth) {
        HMENU top = CreatePopupMenu();
        HMENU at = top;
        for (int level = 1; level < depth; ++level) {
            HMENU next = CreatePopupMenu();
            sub(at, next, "L");
            at = next;
        }
        item(at, 70, "Deep");
        return top;
    };
    struct SCase {
        const char* name;
        std::function<HMENU()> build;
        const char* pluginId;
        int answer;
        const char* shown;  // the children under "Plugins\<name>"
    };
    const std::vector<SCase> cases = {
        {"Flat", [&] {
             HMENU m = CreatePopupMenu();
             item(m, 40, "One");
             AppendMenu(m, MF_SEPARATOR, 0, nullptr);
             item(m, 41, "&Two\tCtrl+2");
             return m;
         }, id, 1, "One=40 - &Two\tCtrl+2=41"},
        {"Nested", [&] {
             HMENU m = CreatePopupMenu(), a = CreatePopupMenu(), b = CreatePopupMenu();
             item(b, 43, "Inner");
             sub(a, b, "B");
             item(a, 42, "Middle");
             sub(m, a, "A");
             return m;
         }, id, 1, "A>"},
        {"Empty", [] { return CreatePopupMenu(); }, id, 1, "(no node)"},
        {"Deepest", [&] { return chain(32); }, id, 1, "L>"},
        {"TooDeep", [&] { return chain(33); }, id, 0, "(no node)"},
        {"SubmenuGone", [&] {
             HMENU m = CreatePopupMenu(), gone = CreatePopupMenu();
             item(m, 44, "Before");
             item(gone, 45, "Lost");
             sub(m, gone, "Gone");
             DestroyMenu(gone);
             return m;
         }, id, 0, "(no node)"},
        {"NoMenu", [] { return HMENU(nullptr); }, id, 0, "(no node)"},
        {"Destroyed", [&] {
             HMENU m = CreatePopupMenu();
             item(m, 46, "Never");
             DestroyMenu(m);
             return m;
         }, id, 0, "(no node)"},
        {"Stranger", [&] {
             HMENU m = CreatePopupMenu();
             item(m, 47, "Theirs");
             return m;
         }, "nobody", 0, "(no node)"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t pairs = Plugin().m_menuPairs.size();
        HMENU menu = c.build();
        const std::string path = std::string("Plugins\\") + c.name;
        EXPECT_EQ(QVAddSubMenuFromHandle(c.pluginId, 0, path.c_str(), menu), c.answer);
        EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), {"Plugins", c.name})), c.shown);
        if (c.answer == 0) {
            EXPECT_EQ(Plugin().m_menuPairs.size(), pairs) << "no command numbers taken";
        }
        DestroyMenu(menu);
    }
    EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), {"Plugins", "Nested", "A"})), "B> Middle=42");
    EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), {"Plugins", "Nested", "A", "B"})), "Inner=43");
    std::vector<std::string> deepest{"Plugins", "Deepest"};
    for (int level = 1; level < 32; ++level) deepest.push_back("L");
    EXPECT_EQ(ChildrenOf(NodeAt(list->MenuTree(), deepest)), "Deep=70");
    // A null path adds nothing either.
    HMENU menu = CreatePopupMenu();
    item(menu, 48, "Pathless");
    EXPECT_EQ(QVAddSubMenuFromHandle(id, 0, nullptr, menu), 0);
    DestroyMenu(menu);
    EXPECT_EQ(HostOf(Plugin(), 48), -1);
}

}  // namespace
