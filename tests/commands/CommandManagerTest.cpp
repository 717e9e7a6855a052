/*
 * Tests the command manager with the full set of built-in items registered: their order, the alias
 * and radio commands they add to the registry, the numbers given to dynamic items, and the toolbar
 * layout with its text form. Registry, manager and items work on the same commands and values, so
 * running a command shows up in items, and the reverse. The layout tests write the text, change
 * groups or feed in new text, and compare what the manager then holds. The last test loads the
 * default profile through the property manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Resources.h"
#include "commands/CommandManager.h"
#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The built-in items in their creation order (kind letter, id).
const char kCreationOrder[] = "D 1238, D 1249, D 1573, R 947, R 943, R 995, R 987, R 994, R 993, R 950, R 944, R 945, R 1399, R 1397, R 1396, R 1400, R 1395, R 1398, L 948, P 1698, P 1699, P 1700, P 1701, P 1702, P 1703, P 1704, P 1705, P 1706, P 998, P 959, P 975, P 974, P 952, P 978, P 1253, P 1696, P 1254, P 1697, P 1255, P 1258, P 42730, P 42731, P 42732, P 42733, P 42734, P 42729, P 1257, P 1256, P 973, P 985, P 1252, P 1241, P 1242, P 1243, P 1244, P 1245, P 1246, P 1247, P 1248, P 1576, R 941, R 988, R 961, R 965, R 996, R 958, R 1251, L 1315, P 1250, P 42711, A 42713, A 42714, A 42715, A 42716, A 42717, A 42718, A 42719, A 42720, P 1689, P 962, P 953, P 982, P 981, P 970, P 955, P 954, P 942, P 960, S 1334, V 20003, S 963, S 1212, A 1381, S 1237, A 1568, S 1528, P 1259, P 1261, P 1260, S 1219, S 1512, S 1513, R 1503, R 1504, R 1505, R 1506, L 1508, N 1313, N 1314, A 1268, A 1269, A 1270, A 1271, A 1272, A 1273, A 1274, A 1275, A 1276, A 1280, A 1281, A 1384, A 1282, A 1385, A 1386, A 1387, A 1283, A 1284, A 1388, A 1285, A 1389, A 1390, A 1391, A 1286, A 1309, A 1310, A 1311, A 1312, A 1213, A 1218, A 1215, A 1533, A 1304, A 1306, A 1717, A 1534, A 1307, A 1302, A 1303, A 1536, A 1535, N 1318, P 1319, P 1320, P 1321, P 1322, P 1324, P 1323, P 1325, P 1326, P 1327, P 1328, N 1339, N 1340, P 1329, P 1330, P 1331, P 1332, P 1333, P 1375, S 1547, A 1555, S 1548, A 1556, P 1549, P 1557, P 42695, V 20004, T 20005, M 42664, A 1629, A 1377, A 1378, P 1335, P 1336, P 1337, P 1341, P 1342, S 1427, A 1428, P 1429, S 1344, A 1348, S 1349, A 1350, P 42724, S 1345, S 1346, S 1347, S 966, A 1392, S 1598, A 1599, S 1600, A 1601, S 1602, A 1603, S 1707, A 1708, S 1709, A 1710, P 1364, P 1365, P 1366, A 1370, A 1371, A 1372, A 1288, A 1289, A 1290, A 1291, A 1292, A 1293, A 1294, A 1295, A 1296, A 1297, A 1299, A 1298, P 1418, P 1419, P 1420, P 1421, P 1379, P 1380, P 1648, P 1649, P 1650, P 1651, R 1352, R 1353, R 1354, L 1509, R 1355, R 1356, R 1357, L 1510, S 1403, A 1404, A 1410, A 1411, A 1412, A 1413, P 1414, S 1715, A 1716, S 951, A 1501, S 964, A 1497, S 980, A 1498, S 977, A 1499, S 976, A 1500, S 972, A 1502, R 1594, R 1595, R 1596, L 1511, R 1515, R 1516, R 1517, R 1518, R 1519, R 1520, R 1521, R 1522, R 1523, L 1514, R 1525, R 1526, R 1527, L 1524, O 986, S 1361, N 1220, N 1612, N 1221, N 1405, O 999, R 1682, R 1683, R 1684, R 1685, R 1686, R 1687, R 1688, L 1681, U 11101, U 11103, U 11104, U 11105, U 11106, U 11107, V 20001, V 20002";

// The registry is set before the items are registered, because registration also adds commands to
// it.
struct CManagerFixture : CRegistryFixture {
    CManagerFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
    }
    // The destructor body runs before the members and the base go, so the items are released while
    // the registry still exists.
    ~CManagerFixture() { manager.Clear(); }
    CCommandManager manager;
};

// Reads pairs of kind letter and number and keeps the number. The second word of a pair still has
// its comma, as in "1238,"; std::stoi stops there and gives 1238.
std::vector<int32_t> CreationOrderIds() {
    std::vector<int32_t> ids;
    std::istringstream in(kCreationOrder);
    std::string kind, id;
    while (in >> kind >> id) ids.push_back(std::stoi(id));
    return ids;
}

}  // namespace

TEST(CommandManager, BuiltInItemsComeInTheirOrder) {
    CManagerFixture f;
    const std::vector<int32_t> expected = CreationOrderIds();
    ASSERT_EQ(expected.size(), 308u);
    std::vector<int32_t> ids;
    for (const auto& item : f.manager.Items()) ids.push_back(item->GetId());
    // The manager may hold more items than the list, so just the first 308 are compared and items
    // registered after them do not matter.
    ASSERT_GE(ids.size(), 308u);
    ids.resize(308);
    EXPECT_EQ(ids, expected);
    // 54 radio options and 92 aliases are new commands in the registry.
    EXPECT_EQ(f.registry->FindByName("AnnotationRuler")->GetId(), 943);
    EXPECT_EQ(f.registry->FindByName("SetZoom1x3")->GetId(), 1388);
    // This id has no entry in the string table, yet the item exists, with empty texts.
    EXPECT_EQ(f.manager.FindItem(42729)->GetName(), "");
    EXPECT_EQ(f.manager.FindItem(42729)->GetDescription(), "");
    EXPECT_EQ(f.manager.FindItem(1698)->GetDescription(), "Toggle measure angle annotation mode");
}

// An alias is a command without arguments that runs another command with a stored one. The
// replaced body of the base command shows what it receives.
TEST(CommandManager, AliasRunsItsBaseWithTheSameArgumentEveryTime) {
    CManagerFixture f;
    f.registry->GetLogger()->SetLogMode(1);
    std::vector<ICommandData*> seen;
    f.BuiltIn("SetZoom")->SetBody([&](ICommandData* d) {
        seen.push_back(d);
        return 0;
    });
    ICommand* alias = f.registry->FindByName("SetZoom1x3");
    alias->Run(nullptr);
    alias->Run(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    // Both runs pass the same object, so the base command must not free or use up the argument an
    // alias gives it.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(f.log[0], "Cmd:SetZoom1x3();");
    // The base command is logged after its alias, indented by a tab to show that it ran inside it.
    EXPECT_EQ(f.log[1], "Cmd:\tSetZoom( 0.333330);");
    int32_t mirror = 0;
    f.BuiltIn("SetMirrorLink")->SetBody([&](ICommandData* d) {
        mirror = static_cast<CCD_Data<int32_t>*>(d)->value;
        return 0;
    });
    f.registry->FindByName("ToggleMirrorLink")->Run(nullptr);
    // The toggle alias passes -1 as its stored argument, which the replaced body sees unchanged.
    EXPECT_EQ(mirror, -1);
    // Removing the item of an alias removes item and action; the command stays.
    const size_t actions = f.manager.ActionCount();
    // The registry and the manager have separate lifetimes for an alias: code that holds the
    // command can go on using it after its menu item is gone.
    f.manager.RemoveItem(1348);
    EXPECT_EQ(f.manager.FindItem(1348), nullptr);
    EXPECT_EQ(f.manager.ActionCount(), actions - 1);
    EXPECT_NE(f.registry->FindByName("ToggleMirrorLink"), nullptr);
}

// A radio group is a set of commands that write one shared value, plus a state list that shows the
// current option. The group's variable and its list are found under the same id.
TEST(CommandManager, RadioGroupsAndTheirOptionLists) {
    CManagerFixture f;
    int32_t mode = 0;
    f.BuiltIn("SetAnnotationMode")->SetBody([&](ICommandData* d) {
        mode = static_cast<CCD_Data<int32_t>*>(d)->value;
        return 0;
    });
    // The option takes no argument; the value 2 that reaches the base command belongs to the
    // option itself.
    f.registry->FindByName("AnnotationRuler")->Run(nullptr);
    EXPECT_EQ(mode, 2);
    auto* annotations = dynamic_cast<SCommandStateListItem*>(f.manager.FindItem(948));
    ASSERT_NE(annotations, nullptr);
    // Fifteen radio options are created before item 948, but its list offers nine, so the list is
    // not simply what came before it.
    EXPECT_EQ(annotations->StateIds().size(), 9u);
    auto* scale = dynamic_cast<SCommandStateListItem*>(f.manager.FindItem(1514));
    // The list has an order of its own: 1520 is third here, although it was created after 1517,
    // 1518 and 1519.
    EXPECT_EQ(scale->StateIds(), (std::vector<int32_t>{1515, 1516, 1520, 1517, 1522, 1518, 1523, 1519, 1521}));
    // The cursor group starts at its first option's value; the list follows the value.
    CTQSystemItem* cursors = f.manager.GetVariable(1315);
    ASSERT_NE(cursors, nullptr);
    EXPECT_EQ(cursors->GetSharedValue(), 1);
    auto* list = dynamic_cast<SCommandStateListItem*>(f.manager.FindItem(1315));
    // With the value at 1 the first option, 941, is selected without anything having been run.
    EXPECT_EQ(list->m_selectedStateId, 941);
    // Setting the variable is enough to move the list to option 988; the list takes over its name
    // but keeps the id 1315.
    cursors->SetValue(2);
    EXPECT_EQ(list->m_selectedStateId, 988);
    EXPECT_EQ(list->GetName(), "Zoom");
    EXPECT_EQ(list->GetId(), 1315);
    // Written start values.
    EXPECT_EQ(f.manager.GetVariable(1511)->GetSharedValue(), 2);
    EXPECT_EQ(f.manager.GetVariable(1508)->GetSharedValue(), 1);
    EXPECT_EQ(f.manager.GetVariable(1361)->GetValue(), 1);
}

// Covers items whose value is a number, then the numbering of items registered without an id, then
// the item that mirrors macro recording.
TEST(CommandManager, NumberItemsAndDynamicIds) {
    CManagerFixture f;
    auto* window = dynamic_cast<SCommandValueItem*>(f.manager.FindItem(20001));
    auto* level = dynamic_cast<SCommandValueItem*>(f.manager.FindItem(20002));
    ASSERT_TRUE(window && level);
    // The window value starts as NaN, which equals nothing, not even itself, so it needs
    // std::isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(window->m_value.GetValue()));
    EXPECT_EQ(window->m_noValueText, "LUT");
    window->m_value.SetValue(4000, nullptr);  // a CT bone window
    level->m_value.SetValue(-600, nullptr);   // a CT lung level
    // Both values must come back exactly; a narrower range in the items would clamp them.
    EXPECT_EQ(window->m_value.GetValue(), 4000);
    EXPECT_EQ(level->m_value.GetValue(), -600);
    auto* time = dynamic_cast<SCommandTimeItem*>(f.manager.FindItem(20005));
    EXPECT_EQ(time->m_format, "%d:%02d:%02d");
    EXPECT_EQ(time->m_value.SmallStep(), 1000.0);
    auto* a = new CCM_Macro("M1", -1, std::make_unique<CMacroData>());
    auto* b = new CCM_Macro("M2", -1, std::make_unique<CMacroData>());
    // An id of -1 asks the manager to choose one. Macros are numbered upwards from 1000000 in the
    // order of registration.
    f.manager.RegisterCommandItem(a, -1, true, false);
    f.manager.RegisterCommandItem(b, -1, true, false);
    EXPECT_EQ(a->GetId(), 1000000);
    EXPECT_EQ(b->GetId(), 1000001);
    // The recording item of "RecordMacro" belongs to the logger and follows recording.
    CTQSystemItem* recording = f.registry->GetMacroLogger()->GetRecordingItem();
    // The item must exist before its value is read below.
    ASSERT_NE(recording, nullptr);
    f.registry->FindByName("RecordMacro")->Run(new CCD_Data<int32_t>(1));
    // The item follows the command: 1 while recording, 0 after it has stopped.
    EXPECT_EQ(recording->GetValue(), 1);
    f.registry->FindByName("RecordMacro")->Run(new CCD_Data<int32_t>(0));
    EXPECT_EQ(recording->GetValue(), 0);
}

TEST(CommandManager, BuiltInLayoutIsWrittenWithoutItsGroups) {
    CManagerFixture f;
    const std::string text = f.manager.WriteLayoutText();
    // With a start position of 0, rfind can match just at the beginning, so this is a prefix test.
    // The item group list is empty because unchanged built-in groups are not written.
    EXPECT_EQ(text.rfind("<T><Ver>2</Ver><TICs><TICL></TICL></TICs><TCs><TC><TCId>100000</TCId>", 0), 0u) << text;
    size_t definitions = 0;
    // The pattern includes the closing bracket, so <TCs> and <TCId> are not counted. Searching on
    // from p + 1 avoids finding the same tag again.
    for (size_t p = text.find("<TC>"); p != std::string::npos; p = text.find("<TC>", p + 1)) ++definitions;
    EXPECT_EQ(definitions, 12u);
    // A line break in a toolbar definition is an entry with group id -1 and width -1, written with
    // a fixed name.
    EXPECT_NE(text.find("<TCID><TCI>-1</TCI><TCIN>New line</TCIN><TCIDS>-1.000000</TCIDS></TCID>"), std::string::npos);
    // A deleted built-in group is written without its items.
    f.manager.FindItemGroup(10004)->m_kind = 2;
    const std::string deleted = f.manager.WriteLayoutText();
    // The tag list closes right after the description, so the deletion is stored as kind 2 and no
    // items.
    EXPECT_NE(deleted.find("<TIC><TICT>2</TICT><TICId>10004</TICId><TICN>Orientation Toolbar</TICN>"
                           "<TICD>Orientation Toolbar</TICD></TIC>"),
              std::string::npos);
}

// Feeds in one layout with missing, odd and misplaced parts, and checks what each becomes. Bad
// parts are dropped or replaced one by one; they do not make the whole layout fail.
TEST(CommandManager, LayoutReadingRules) {
    CManagerFixture f;
    CCommandManager& m = f.manager;
    m.ReadLayout("<T><Ver>2</Ver><TCs><TC><TCId>100501</TCId><TCT>0</TCT><TCIL><TCID><TCI>10002</TCI>"
                 "<TCIDS>nan</TCIDS></TCID><TCID><TCI>10004</TCI><TCIDS>1e30</TCIDS></TCID><TCID><TCIDS>2.5</TCIDS>"
                 "</TCID><TCI>7</TCI></TCIL></TC></TCs><TICs><TICL><TIC><TICId>500</TICId><TICI>941</TICI></TIC>"
                 "<TIC><TICId>10002</TICId><TICN>Renamed</TICN></TIC>"
                 "<TIC><TICT>1</TICT><TICId>10004</TICId><TICN>Mine</TICN><TICIL><TICI>962</TICI><TICSEP/>"
                 "<TICMN>NoSuchMacro</TICMN><TICMN>SetZoom1x3</TICMN></TICIL></TIC></TICL></TICs>"
                 "<TICI>5</TICI><TCI>9</TCI></T>");
    SToolbarContainer* popup = m.FindDefinition(100501);
    // The text gives kind 0 and no icon, yet the definition ends up with kind 2 and icon 1538.
    EXPECT_EQ(popup->m_kind, 2);
    EXPECT_EQ(popup->m_iconId, 1538);
    // There are three complete entries; the loose <TCI> after them, outside a <TCID>, adds none.
    ASSERT_EQ(popup->m_entries.size(), 3u);
    EXPECT_EQ(popup->m_entries[0].width, -1.0f);  // not a number
    EXPECT_EQ(popup->m_entries[1].width, -1.0f);  // wider than any monitor
    EXPECT_EQ(popup->m_entries[2].width, 2.5f);
    // An entry without a group id counts as a line break, but keeps the width that was given.
    EXPECT_EQ(popup->m_entries[2].groupId, -1);
    // A group that is not built in and states no kind gets 3, the kind of a user's own group.
    EXPECT_EQ(m.FindItemGroup(500)->m_kind, 3);
    EXPECT_EQ(m.FindItemGroup(10002)->m_kind, 0);
    // A built-in group that states no kind stays as it was, so the name in the text is ignored;
    // group 10004 below states kind 1 and is changed.
    EXPECT_EQ(m.FindItemGroup(10002)->m_name, "Standard Toolbar");
    SToolbarItemContainer* mine = m.FindItemGroup(10004);
    EXPECT_EQ(mine->m_kind, 1);
    // The separator becomes -1, the unknown macro name is left out, and SetZoom1x3 is resolved by
    // name to its id, 1388.
    EXPECT_EQ(mine->m_itemIds, (std::vector<int32_t>{962, -1, 1388}));
    EXPECT_EQ(m.FindItem(10004)->GetName(), "Orientation Toolbar");  // the menu item keeps its texts
    // An older layout is not used.
    m.ReadLayout("<T><Ver>1</Ver><TICs><TICL><TIC><TICId>600</TICId></TIC></TICL></TICs></T>");
    EXPECT_EQ(m.FindItemGroup(600), nullptr);
    // Group 500 came from the previous text. It is gone even though the new text is refused,
    // because reading first goes back to the built-in layout.
    EXPECT_EQ(m.FindItemGroup(500), nullptr);
    EXPECT_EQ(m.FindItemGroup(10004)->m_kind, 0);
}

// Writes a layout with a user's group, resets, reads it back and writes it again. Equal text shows
// that nothing is lost or reordered on the way.
TEST(CommandManager, LayoutWithUserGroupsReadsBackByteForByte) {
    CManagerFixture f;
    CCommandManager& m = f.manager;
    auto* macro = new CCM_Macro("MyMacro", -1, std::make_unique<CMacroData>());
    // The macro must be registered first, since it gets the id used in the group below at this
    // point.
    m.RegisterCommandItem(macro, -1, true, false);
    auto* group = new SToolbarItemContainer();
    group->m_id = m.NewItemGroupId();
    group->m_kind = 3;
    group->m_name = "\xCE\x95\xCF\x81\xCE\xB3\xCE\xB1\xCE\xBB\xCE\xB5\xCE\xAF\xCE\xB1 \xE9\x81\x93\xE5\x85\xB7";
    // The list mixes a built-in item, a separator, a macro and an id that belongs to no item.
    group->m_itemIds = {941, -1, macro->GetId(), 424242};
    m.AddItemGroup(group);
    // The width 3.5 is exact in binary and in six decimals, so it cannot change between writing
    // and reading.
    m.AddDefinitionEntry(101001, group->m_id, 3.5f);
    const std::string first = m.WriteLayoutText();
    // A macro is stored by name, because its number depends on the order of registration and could
    // mean another macro later.
    EXPECT_NE(first.find("<TICMN>MyMacro</TICMN>"), std::string::npos);
    EXPECT_EQ(first.find("424242"), std::string::npos);  // no item: not written
    // Without this reset the group would still be there, and the comparison could pass even if
    // reading did nothing.
    m.SetDefaultLayout();
    m.ReadLayout(first);
    EXPECT_EQ(m.WriteLayoutText(), first);
}

TEST(CommandManager, PluginActionsGetDisabledPlaceholders) {
    CManagerFixture f;
    f.manager.ReadLayout("<T><Ver>2</Ver><TICs><TICL><TIC><TICT>3</TICT><TICId>700</TICId><TICIL><TICP>"
                         "<TICPC>PluginX.Do</TICPC><TICPN>Do it</TICPN><TICPD>Does it</TICPD></TICP></TICIL></TIC>"
                         "</TICL></TICs></T>");
    ICommand* placeholder = f.registry->FindByName("PluginX.Do");
    ASSERT_NE(placeholder, nullptr);
    // Placeholders are numbered from 2000000, apart from the macros, which start at 1000000.
    EXPECT_EQ(placeholder->GetId(), 2000000);
    EXPECT_EQ(f.manager.FindItemGroup(700)->m_itemIds, std::vector<int32_t>{2000000});
    // A negative value marks the action as disabled, so its button shows but cannot be used.
    EXPECT_LT(f.manager.FindAction(2000000)->GetValue(), 0);
    const std::string text = f.manager.WriteLayoutText();
    // Command, name and description are all written back, so the entry survives a save made while
    // it is just a placeholder.
    EXPECT_NE(text.find("<TICP><TICPC>PluginX.Do</TICPC><TICPN>Do it</TICPN><TICPD>Does it</TICPD></TICP>"),
              std::string::npos);
}

// Ids 0 and 1 are taken by groups, so 2 is the first free one. The second call gives 3 although no
// group with id 2 was added: an id counts as used once it is handed out.
TEST(CommandManager, NewItemGroupIdSkipsIdsInUse) {
    CManagerFixture f;
    for (int32_t id : {0, 1}) {
        auto* g = new SToolbarItemContainer();
        g->m_id = id;
        f.manager.AddItemGroup(g);
    }
    EXPECT_EQ(f.manager.NewItemGroupId(), 2);
    EXPECT_EQ(f.manager.NewItemGroupId(), 3);
}

TEST(CommandManager, DefaultProfileCarriesTheVersionTwoLayout) {
    CManagerFixture f;
    CPropertyManager settings;
    settings.Create("Frame", kPropSection);
    settings.Create("Settings", kPropSection);
    // The checks below all rest on the profile, so a failed load ends the test.
    ASSERT_EQ(settings.LoadDefaults(DefaultProfileResource()), 0);
    f.manager.LoadLayoutFromSettings(settings);
    EXPECT_EQ(f.manager.ItemGroups().size(), 41u);
    // Kind 0 is an unchanged built-in group; any other kind here would make the defaults look like
    // a user's changes.
    for (const auto& group : f.manager.ItemGroups()) EXPECT_EQ(group->m_kind, 0);
    // The Tools menu's Calibration menu has its two items.
    ASSERT_NE(f.manager.FindItemGroup(10022), nullptr);
    EXPECT_EQ(f.manager.FindItemGroup(10022)->m_itemIds, (std::vector<int32_t>{1341, 1342}));
    // The id 0 is a valid group id, so it must not be taken to mean "none"; -1 has that role.
    EXPECT_EQ(f.manager.FindItemGroup(0)->m_name, "Annotation Tools");
    // Its Speech Recognition menu holds the engine's entries in the engine
    // menu's order, and ends the Tools menu.
    ASSERT_NE(f.manager.FindItemGroup(10034), nullptr);
    EXPECT_EQ(f.manager.FindItemGroup(10034)->m_name, "Speech Recognition");
    std::vector<int32_t> speech;
    // Just the ids 33410 to 33422 are kept, so separators and other entries of the menu do not
    // affect the comparison of the thirteen in order.
    for (int32_t id : f.manager.FindItemGroup(10034)->m_itemIds)
        if (id >= 33410 && id <= 33422) speech.push_back(id);
    EXPECT_EQ(speech, (std::vector<int32_t>{33413, 33416, 33414, 33417, 33418, 33422, 33412, 33411, 33419, 33410,
                                            33415, 33421, 33420}));
    ASSERT_NE(f.manager.FindItemGroup(11004), nullptr);
    EXPECT_EQ(f.manager.FindItemGroup(11004)->m_itemIds.back(), 10034);
    const SToolbarContainer* top = f.manager.FindDefinition(101000);
    std::vector<int32_t> entries;
    // Only the group ids are compared, not the widths. Each -1 starts a new row, so two of them
    // make three rows.
    for (const auto& e : top->m_entries) entries.push_back(e.groupId);
    // Three rows: the menus with Standard and Mammo; Window/Level with
    // Orientation; Hanging Protocol with the annotation tools and Toolbox.
    EXPECT_EQ(entries, (std::vector<int32_t>{10006, 10002, 10024, -1, 10007, 10004, -1, 10012, 0, 10009}));
    // The report frame: its Report menu with the Report fields menu, the
    // Audio and Report fields toolbars, the Standard toolbar; Report Tools
    // ends with the Spell checker and Select all, then Print and "Send and
    // print", each an item of the command manager.
    const SToolbarContainer* report = f.manager.FindDefinition(102000);
    ASSERT_NE(report, nullptr);
    // The vector is used again and would otherwise still hold the main window's entries.
    entries.clear();
    for (const auto& e : report->m_entries) entries.push_back(e.groupId);
    EXPECT_EQ(entries, (std::vector<int32_t>{10008, 10010, 11108, 10002}));
    ASSERT_NE(f.manager.FindItemGroup(10008), nullptr);
    EXPECT_EQ(f.manager.FindItemGroup(10008)->m_itemIds.back(), 11108);
    ASSERT_NE(f.manager.FindItemGroup(11106), nullptr);
    const std::vector<int32_t>& tools = f.manager.FindItemGroup(11106)->m_itemIds;
    // At least five ids are needed, because tools.end() - 5 below would otherwise point before the
    // beginning.
    ASSERT_GE(tools.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(tools.end() - 5, tools.end()), (std::vector<int32_t>{2000, 32962, -1, 33061, 33062}));
    // A group can list an id that has no item, so the items are looked up separately from the
    // order.
    for (int32_t id : {2000, 32962, 33061, 33062}) EXPECT_NE(f.manager.FindItem(id), nullptr) << "the item " << id;
    ASSERT_NE(f.manager.FindItemGroup(11108), nullptr);
    EXPECT_EQ(f.manager.FindItemGroup(11108)->m_name, "Report fields");
    // Negative ids are separators and have no item to find, so the loop passes over them.
    for (int32_t id : f.manager.FindItemGroup(11108)->m_itemIds)
        if (id >= 0) {
            EXPECT_NE(f.manager.FindItem(id), nullptr) << "the Report fields item " << id;
        }
    // The user's layout is read on top and saved back unchanged.
    f.manager.FindItemGroup(10010)->m_kind = 2;
    f.manager.SaveLayoutToSettings(settings);
    // Taken before loading, so that the text compared at the end comes from the state that was
    // saved.
    const std::string saved = f.manager.WriteLayoutText();
    f.manager.LoadLayoutFromSettings(settings);
    EXPECT_EQ(f.manager.FindItemGroup(10010)->m_kind, 2);
    EXPECT_EQ(f.manager.WriteLayoutText(), saved);
}
