/*
 * Checks the rows the list model is built from, and how the model tells its holders. Leaf rows
 * answer from fixed values, command rows from a description item that they own only when the
 * constructor is told so, and groups own their children. An item that counts its own destruction
 * makes that ownership visible. The last test releases the hold flags of the model's two
 * observable values and looks at who is called back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/ListData.h"
#include "settings/ListDataContainer.h"

namespace {

// A command item that reports its deletion.
class CTrackedItem : public CDescriptionInfo {
public:
    CTrackedItem(std::string name, int* deleted) : CDescriptionInfo(7, std::move(name), "desc", 2.0f, 3.0f, -1), m_deleted(deleted) {}
    ~CTrackedItem() override { ++*m_deleted; }

private:
    // Points to a counter of the test, which must outlive the item because the destructor writes
    // to it.
    int* m_deleted;
};

// Reads only the direct children, so a nested group has to be asked separately.
std::vector<std::string> Names(const IListData& row) {
    std::vector<std::string> names;
    for (auto it = row.ChildrenBegin(); it != row.ChildrenEnd(); ++it) names.push_back((*it)->GetName());
    return names;
}

TEST(ListData, LeafRowsAnswerTheirFixedValues) {
    SConstListDataWData row("Text", 0x1234);
    const IListData& asRow = row;
    EXPECT_EQ(asRow.GetName(), "Text");
    EXPECT_EQ(asRow.GetDescription(), "Text");
    EXPECT_EQ(asRow.GetId(), -1);
    EXPECT_EQ(asRow.GetIconId(), 0);
    EXPECT_EQ(asRow.GetWidth(), -1.0f);
    EXPECT_EQ(asRow.GetHeight(), 1.0f);
    EXPECT_EQ(asRow.GetChildren(), nullptr);
    EXPECT_EQ(asRow.ChildrenBegin(), asRow.ChildrenEnd());
    EXPECT_EQ(asRow.GetChildCount(), 0);
    EXPECT_EQ(asRow.m_flags, 0);
    EXPECT_EQ(row.m_data, 0x1234u);

    CDescriptionInfo info(-1, "Name", "Description", 1.0f, 1.0f, 1221);
    EXPECT_EQ(info.GetIconId(), 1221);
    EXPECT_EQ(info.GetDescription(), "Description");
}

TEST(ListData, CommandRowsAnswerFromTheirItemAndOwnItOnlyWhenTold) {
    int deleted = 0;
    CTrackedItem kept("Kept", &deleted);
    {
        SCommandListData borrowed(&kept, false);
        EXPECT_EQ(borrowed.GetName(), "Kept");
        EXPECT_EQ(borrowed.GetId(), 7);
        EXPECT_EQ(borrowed.GetWidth(), 2.0f);
        // The icon passed to the row wins over the item's own icon, which is -1.
        SCommandListDataWImg withIcon(new CTrackedItem("Owned", &deleted), true, 55);
        EXPECT_EQ(withIcon.GetIconId(), 55);
        SCommandGroupListDataWImg group(new CTrackedItem("Group", &deleted), true);
        EXPECT_EQ(group.GetIconId(), 998);
        EXPECT_EQ(group.m_flags, 4);
        SCommandGroupListDataWType typed(&kept, false, 3);
        EXPECT_EQ(typed.GetIconId(), -1);
        EXPECT_EQ(typed.m_type, 3);
    }
    // At the end of the block the owned items "Owned" and "Group" are destroyed; the two rows that
    // borrowed "Kept" leave it alone.
    EXPECT_EQ(deleted, 2);  // the owned ones; "Kept" is alive
    EXPECT_EQ(kept.GetName(), "Kept");
}

TEST(ListData, GroupsSortStablyWithoutRegardToCaseThroughTheWholeTree) {
    int deleted = 0;
    auto root = std::make_unique<SCommandGroupListData>(new CTrackedItem("root", &deleted), true);
    root->AddChild(std::make_unique<SSimpleStringListData>("b"));
    root->AddChild(std::make_unique<SSimpleStringListData>("A"));
    auto sub = std::make_unique<SCommandGroupListData>(new CTrackedItem("a", &deleted), true);
    sub->AddChild(std::make_unique<SSimpleStringListData>("\xC3\xA9t\xC3\xA9"));  // "été"
    sub->AddChild(std::make_unique<SSimpleStringListData>("\xC3\x89T\xC3\x89 2"));  // "ÉTÉ 2"
    sub->AddChild(std::make_unique<SSimpleStringListData>("Zebra"));
    sub->AddChild(std::make_unique<SSimpleStringListData>("apple"));
    // Kept as a plain pointer because the next line moves ownership into the root; it stays valid
    // only while the root lives.
    IListData* subRow = sub.get();
    root->AddChild(std::move(sub));
    root->AddChild(nullptr);  // ignored
    EXPECT_EQ(root->GetChildCount(), 3);
    root->SortChildren();
    // "A" and "a" are equal here, so they keep the order they were added in.
    EXPECT_EQ(Names(*root), (std::vector<std::string>{"A", "a", "b"}));
    // Accented letters are compared without regard to case too: the first two words match, so the
    // shorter name comes first. Both sort after "Zebra".
    EXPECT_EQ(Names(*subRow), (std::vector<std::string>{"apple", "Zebra", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 2"}));
    root.reset();
    EXPECT_EQ(deleted, 2);  // the group deleted its child group, which deleted its item
    EXPECT_TRUE(NameLessNoCase("abc", "ABD"));
    // Names equal but for case are not less than each other, as a sort's comparison requires.
    EXPECT_FALSE(NameLessNoCase("ABC", "abc"));
}

struct CHolder : IInputDataCallback {
    void OnInputDataChanged(uint32_t id) override { ids.push_back(id); }
    std::vector<uint32_t> ids;
};

TEST(ListData, NotifyValueHoldersClearsFlagsAndSkipsTheModelsOwnHolder) {
    // As with any such value, the top bit is dropped from the id, so the selection reports itself
    // as 2.
    CTQListDataContainer model(1, 0x80000002);
    CHolder other, third;
    SDataInputHolder<int32_t> counterHolder(&other);
    SDataInputHolder<STQListItemPtr> selectionHolder(&third);
    model.AttachHolders(&counterHolder, &selectionHolder);
    model.ChangeCounter().SetHold(true);
    model.Selection().SetHold(true);
    // With false the hold flags are cleared and no holder is called.
    model.NotifyValueHolders(false);
    EXPECT_FALSE(model.ChangeCounter().IsHeld());
    EXPECT_FALSE(model.Selection().IsHeld());
    EXPECT_TRUE(other.ids.empty() && third.ids.empty());
    model.ChangeCounter().SetHold(true);
    // Both holders are told, although only the counter was held and neither value has changed.
    model.NotifyValueHolders(true);
    EXPECT_FALSE(model.ChangeCounter().IsHeld());
    EXPECT_EQ(other.ids, std::vector<uint32_t>{1});
    EXPECT_EQ(third.ids, std::vector<uint32_t>{2});
    selectionHolder.SetSource(nullptr);
    model.NotifyValueHolders(true);  // a holder without source is not told
    EXPECT_EQ(other.ids.size(), 2u);
    EXPECT_EQ(third.ids.size(), 1u);
}

}  // namespace
