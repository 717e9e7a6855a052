// The layout list: merging defaults and the user's layer, what is written
// back, row order and filter, the edited copy " *" and its end, the picked
// row, the published names and the names refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hanging/HPManager.h"
#include "settings/PropertyManager.h"

namespace {

// The modality list is taken by value and moved into the entry; fields not set here keep the
// defaults of SLayoutEntry. An entry without modalities gets a row under any modality filter,
// which the sorting test relies on.
SLayoutEntry Entry(const std::string& name, const std::string& state = "(5 ())",
                   std::vector<std::string> modalities = {}) {
    SLayoutEntry entry;
    entry.name = name;
    entry.state = state;
    entry.modalities = std::move(modalities);
    return entry;
}

// The order matters, as the tests address Chest as entry 1 and Spine as entry 2. The states are
// lower case and the names capitalised, so a search for a state cannot hit a name.
const char* kDefaults =
    "<HPs><HP><Name>~ Smart Grid</Name><State>smart</State></HP>"
    "<HP><Name>Chest</Name><Modality>CT</Modality><State>chest</State></HP>"
    "<HP><Name>Spine</Name><State>spine</State></HP></HPs>";

TEST(HPManager, TheUsersLayerReplacesOrHidesDefaultsAndOnlyItsPartIsWrittenBack) {
    CHPManager manager;
    manager.ReadDefaults(kDefaults);
    manager.ReadUser(
        "<HPs><HP><Name>Chest</Name><Modality>CT,MR,XX</Modality><State>mine</State></HP>"
        "<HP><Name>Spine</Name><Hidden/></HP><HP><Name>Ghost</Name><Hidden/></HP>"
        "<HP><Name>Own</Name><State>own</State></HP></HPs>");
    manager.RefreshList();
    // Three defaults plus Own make four. Chest and Spine keep the places of their defaults, and
    // Ghost has no default to hide.
    ASSERT_EQ(manager.Entries().size(), 4u) << "a hidden mark of an unknown name adds nothing";
    const SLayoutEntry& chest = manager.Entries()[1];
    EXPECT_EQ(chest.name, "Chest") << "replaced in place";
    EXPECT_EQ(chest.state, "mine");
    EXPECT_FALSE(chest.fromDefaults);
    EXPECT_EQ(chest.modalities, (std::vector<std::string>{"CT", "MR"})) << "unknown modality names are passed over";
    EXPECT_TRUE(manager.Entries()[2].hidden);
    EXPECT_EQ(manager.RowTexts(), (std::vector<std::string>{"~ Smart Grid", "Chest", "Own"}));

    std::string xml;
    ASSERT_TRUE(manager.Write(xml));
    CHPManager again;
    again.ReadDefaults(kDefaults);
    again.ReadUser(xml);
    ASSERT_EQ(again.Entries().size(), 4u);
    EXPECT_EQ(again.Entries()[1].state, "mine");
    EXPECT_TRUE(again.Entries()[2].hidden) << "the hidden mark is written again";
    EXPECT_EQ(xml.find("smart"), std::string::npos) << "defaults shown are not written: " << xml;
    EXPECT_EQ(xml.find("spine"), std::string::npos) << "a hidden default is written as its mark only";

    CHPManager defaultsOnly;
    defaultsOnly.ReadDefaults(kDefaults);
    EXPECT_FALSE(defaultsOnly.Write(xml)) << "nothing of the user's";
}

// The layouts named "#..." leave when a document has finished loading, a
// default's as well as the user's, and leave no hidden mark behind; a "#"
// inside a name does not count, and a selected "#" layout leaves the
// selection empty.
TEST(HPManager, TemporaryLayoutsLeaveWithoutAMarkAndOthersStay) {
    CHPManager manager;
    manager.ReadDefaults("<HPs><HP><Name>~ Smart Grid</Name><State>smart</State></HP>"
                         "<HP><Name>#Default states</Name><State>d</State></HP></HPs>");
    manager.ReadUser("<HPs><HP><Name>#States 1</Name><State>s1</State></HP>"
                     "<HP><Name>Chest #2</Name><State>c</State></HP>"
                     "<HP><Name>#States 2</Name><State>s2</State></HP></HPs>");
    manager.RefreshList();
    ASSERT_EQ(manager.RowTexts().size(), 5u);
    manager.SelectLayoutByName("#States 2");
    ASSERT_NE(manager.GetSelectedLayout(), nullptr);
    // The three are #Default states, #States 1 and #States 2.
    EXPECT_EQ(manager.RemoveTemporaryLayouts(), 3u);
    EXPECT_EQ(manager.RowTexts(), (std::vector<std::string>{"~ Smart Grid", "Chest #2"}));
    EXPECT_EQ(manager.Entries().size(), 2u);
    EXPECT_EQ(manager.GetSelectedLayout(), nullptr);
    std::string xml;
    ASSERT_TRUE(manager.Write(xml));
    // A search for a bare # would hit Chest #2, which stays in the written text, so the prefix is
    // searched together with the name.
    EXPECT_EQ(xml.find('#' + std::string("States")), std::string::npos) << xml;
    EXPECT_EQ(xml.find("Default states"), std::string::npos) << "no hidden mark: " << xml;
    EXPECT_EQ(manager.RemoveTemporaryLayouts(), 0u);
}

TEST(HPManager, RowsAreSortedWithBuiltInsFirstAndFilteredByTheDocumentsModalities) {
    CHPManager manager;
    manager.AddLayout(Entry("b"));
    manager.AddLayout(Entry("~z"));
    manager.AddLayout(Entry("A"));
    // In plain character order ~ comes after the letters, so ~z in front shows that the prefix is
    // ranked before the names are compared.
    EXPECT_EQ(manager.RowTexts(), (std::vector<std::string>{"~z", "A", "b"}));

    manager.AddLayout(Entry("Brain", "x", {"MR"}));
    manager.AddLayout(Entry("Lung", "x", {"CT", "CR"}));
    manager.SetModalityFilter({"CT"});
    // One shared modality is enough: Lung lists CT and CR and passes for CT. The filter takes rows
    // away but not entries, so clearing it brings Brain back.
    EXPECT_EQ(manager.RowTexts(), (std::vector<std::string>{"~z", "A", "b", "Lung"}))
        << "an MR layout has no row, one without modalities has";
    manager.SetModalityFilter({});
    EXPECT_TRUE(manager.IsListed("Brain"));
    EXPECT_FALSE(manager.IsListed(""));

    manager.AddLayout(Entry("Tab\tbed"));
    EXPECT_TRUE(manager.IsListed("Tabbed"));
    EXPECT_EQ(manager.Entries().back().name, "Tabbed") << "the entry keeps the stripped name";
}

TEST(HPManager, AnEditedCopyLivesUntilTheSelectionMovesAwayAndIsNeverWritten) {
    CHPManager manager;
    manager.AddLayout(Entry("Chest", "chest", {"CT"}));
    manager.AddLayout(Entry("Spine", "spine"));
    std::vector<std::string> picked;
    // Picks are collected to tell a choice made in the list from one made through
    // SelectLayoutByName, which must not reach this callback.
    manager.onPick = [&](const std::string& name) { picked.push_back(name); };

    // The result is 0 when the selection was set and not 0 when nothing changed. It does not tell
    // whether the name was found: the unknown name at the end of this test also returns 0, having
    // cleared the selection.
    EXPECT_EQ(manager.SelectLayoutByName("Chest"), 0);
    EXPECT_TRUE(picked.empty()) << "the manager's own selection applies nothing";
    EXPECT_NE(manager.SelectLayoutByName("Chest"), 0) << "already selected";
    // Not a plain getter: with a stored layout selected it adds the copy, carrying over state and
    // modalities, and moves the selection to it. With the copy already selected, the second call
    // adds nothing, so the rows stay Chest, Chest * and Spine.
    manager.GetCurrentLayoutId();
    ASSERT_NE(manager.GetSelectedLayout(), nullptr);
    EXPECT_EQ(manager.GetSelectedLayout()->name, "Chest *");
    EXPECT_EQ(manager.GetSelectedLayout()->state, "chest");
    EXPECT_EQ(manager.GetSelectedLayout()->modalities, std::vector<std::string>{"CT"});
    EXPECT_TRUE(manager.IsListed("Chest *"));
    manager.GetCurrentLayoutId();
    EXPECT_EQ(manager.RowTexts().size(), 3u) << "one copy at most";
    std::string xml;
    ASSERT_TRUE(manager.Write(xml));
    EXPECT_EQ(xml.find("Chest *"), std::string::npos);

    manager.SelectLayoutByName("Chest");
    EXPECT_FALSE(manager.IsListed("Chest *"));
    EXPECT_EQ(manager.Temporary(), nullptr);

    // Busy (a layout being applied): nothing forks or moves.
    manager.BeginBusy();
    // Both calls answer 1 until EndBusy and leave the selection on Chest.
    EXPECT_EQ(manager.GetCurrentLayoutId(), 1);
    EXPECT_EQ(manager.SelectLayoutByName("Spine"), 1);
    manager.EndBusy();
    EXPECT_EQ(manager.GetSelectedLayout()->name, "Chest");

    // The user picks a row in a list window: its layout is applied.
    STQListItemPtr at(&manager.List(), STQListItemPtr::At::Head);
    ASSERT_TRUE(manager.List().FindIf(at, [](const IListData* row) { return row->GetName() == "Spine"; }));
    manager.List().Select(at);
    EXPECT_EQ(picked, std::vector<std::string>{"Spine"});

    EXPECT_EQ(manager.SelectLayoutByName("Nothing"), 0);
    EXPECT_EQ(manager.GetSelectedLayout(), nullptr) << "an unknown name clears the selection";
}

TEST(HPManager, EditRemoveHideAndThePublishedNames) {
    CPropertyManager tree;
    CHPManager manager;
    manager.ReadDefaults(kDefaults);
    manager.AddLayout(Entry("A"));
    // Each layout is written as ;index;name; and the pieces are joined without a gap, hence the
    // double semicolons. A semicolon inside a name would blur these borders, and a;b is refused
    // below.
    EXPECT_EQ(manager.PublishLayoutNames(tree), ";0;~ Smart Grid;;1;Chest;;2;Spine;;3;A;");
    std::u16string published;
    ASSERT_TRUE(tree.GetStringW("Local/HangingProtocol/List", published, false));
    EXPECT_EQ(published, u";0;~ Smart Grid;;1;Chest;;2;Spine;;3;A;");

    struct SCase {
        std::string name;
        bool accepted;
    };
    // The first case renames entry 3, and the refused ones after it must leave that entry as it
    // is, which the checks after the loop confirm. The name chest is refused because it equals
    // Chest when case is ignored.
    for (const SCase& c : {SCase{"New name", true}, SCase{"", false}, SCase{"a;b", false}, SCase{"#temp", false},
                           SCase{"~mine", false}, SCase{"x<y", false}, SCase{"x*", false}, SCase{"chest", false},
                           SCase{std::string(300, 'n'), false}})
        EXPECT_EQ(manager.EditLayout(3, c.name, {"MG"}), c.accepted) << c.name;
    EXPECT_EQ(manager.Entries()[3].name, "New name");
    EXPECT_EQ(manager.Entries()[3].modalities, std::vector<std::string>{"MG"});

    // Hiding keeps the place, so the user's layout is still entry 3 when it is removed below. That
    // one has no default behind it and is erased, taking the count from 4 to 3.
    ASSERT_TRUE(manager.RemoveLayout(1));
    EXPECT_EQ(manager.Entries().size(), 4u) << "a default is hidden, not dropped";
    EXPECT_TRUE(manager.Entries()[1].hidden);
    EXPECT_FALSE(manager.IsListed("Chest"));
    ASSERT_TRUE(manager.SetHidden(1, false));
    EXPECT_TRUE(manager.IsListed("Chest"));
    ASSERT_TRUE(manager.RemoveLayout(3));
    EXPECT_EQ(manager.Entries().size(), 3u);
    EXPECT_FALSE(manager.RemoveLayout(7));
    manager.RemoveAll();
    EXPECT_TRUE(manager.RowTexts().empty());
}

}  // namespace
