/*
 * Tests the items that present commands in menus and toolbars: where their texts and icons come
 * from, how they follow a shared value, and how toolbar groups and definitions are copied. Items
 * that share one SInputData react to its SetValue() call, so the tests change the value and then
 * read the item. A state list finds its states through the command manager, which must know them
 * first.
 */
#include <gtest/gtest.h>

#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "tests/commands/CommandTestSupport.h"

TEST(CommandItems, TextsComeFromTheStringTable) {
    struct Case {
        int32_t id;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {1698, "Toggle measure angle", "Toggle measure angle annotation mode"},  // label, tab, description
        {1241, "Fit to window", "Fit to window"},                                  // no tab: both the same
        {42729, "", ""},                                                           // no entry
        {42599, "Base", "Base"},
    };
    for (const Case& c : cases) {
        // A string table entry is split at its tab into name and description, and the item's id
        // doubles as its icon id.
        SCommandBaseItem item(c.id, -1.0f, 1.0f);
        EXPECT_EQ(item.GetName(), c.name) << c.id;
        EXPECT_EQ(item.GetDescription(), c.description) << c.id;
        EXPECT_EQ(item.GetIconId(), c.id);
    }
    // With two string ids the first gives the name and the second the description; the item then
    // has no id of its own, hence -1.
    SCommandBaseItem byIds(42658, 42659, 3.0f, 1.0f);
    EXPECT_EQ(byIds.GetName(), "Playback speed:");
    EXPECT_EQ(byIds.GetDescription(), "Set audio playback speed");
    EXPECT_EQ(byIds.GetId(), -1);
    // The top bit is dropped from the id: 0x80000005 becomes 5, for the item and for its value
    // alike.
    SCommandSimpleItem simple(static_cast<int32_t>(0x80000005u), 1.0f, 1.0f);
    EXPECT_EQ(simple.GetId(), 5);
    EXPECT_EQ(simple.m_value->GetId(), 5u);
}

TEST(CommandItems, StateListFollowsItsValueAndMultiImageItsIcons) {
    CRegistryFixture f;
    CCommandManager manager;
    manager.SetRegistry(f.registry.get());
    // The start value 9 belongs to neither state, so the list begins with nothing selected and
    // shows its own name.
    SInputData<int32_t> value(77, 9);
    manager.AddItem(new SCommandMultiStateItem(501, "One", "first", 1, 1, &value, 1));
    manager.AddItem(new SCommandMultiStateItem(502, "Two", "second", 1, 1, &value, 2));
    auto* list = new SCommandStateListItem(500, "List", "the list", 1, 1, &value, manager);
    manager.AddItem(list);
    // States are named by id and looked up in the manager, so items 501 and 502 were added before
    // this.
    list->AddState(501);
    list->AddState(502);
    list->AddState(999);  // no such item: ignored
    EXPECT_EQ(list->GetName(), "List");  // 9 matches no state
    EXPECT_EQ(list->m_selectedStateId, -1);
    // The value 2 selects item 502. The list borrows its name and icon but keeps its own id, 500.
    value.SetValue(2, nullptr);
    EXPECT_EQ(list->GetName(), "Two");
    EXPECT_EQ(list->GetIconId(), 502);
    EXPECT_EQ(list->GetId(), 500);

    SInputData<int32_t> strength(78, 0);
    SCommandMultiImageItem image(600, "Strength", "", 1, 1, &strength);
    image.AddImage(11);
    image.AddImage(12);
    EXPECT_EQ(image.GetIconId(), 11);
    strength.SetValue(1, nullptr);
    EXPECT_EQ(image.GetIconId(), 12);
    // ~1 is -2, and the icon stays that of the value 1. The value 2 below lies beyond the two
    // images and still shows the second.
    strength.SetValue(~1, nullptr);
    EXPECT_EQ(image.GetIconId(), 12);
    strength.SetValue(2, nullptr);
    EXPECT_EQ(image.GetIconId(), 12);
    strength.SetValue(0, nullptr);
    EXPECT_EQ(image.GetIconId(), 11);
    // The value is declared after the manager and so is destroyed before it; clearing here
    // releases the items that point to the value while it still exists.
    manager.Clear();
}

TEST(CommandItems, GroupsAndDefinitionsCloneWholly) {
    SToolbarItemContainer group;
    group.m_id = 7;
    group.m_name = "G";
    group.m_itemIds = {1, -1, 2};
    group.m_kind = 3;
    auto copy = group.Clone();
    EXPECT_EQ(copy->m_itemIds, group.m_itemIds);
    // A group has no separate icon and reports its id, while the definition below carries an icon
    // id of its own.
    EXPECT_EQ(copy->GetIconId(), 7);
    SToolbarContainer definition;
    definition.m_id = 101000;
    definition.m_iconId = 1539;
    definition.m_entries = {{10006, -1.0f}, {-1, -1.0f}};
    auto d = definition.Clone();
    EXPECT_EQ(d->m_entries.size(), 2u);
    EXPECT_EQ(d->GetIconId(), 1539);
    EXPECT_EQ(d->m_setting, 1);
}
