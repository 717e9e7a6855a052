/*
 * Exercises the two-level list model together with the iterators that point into it. The container
 * knows its live iterators and its own selection, and adjusts their indexes and depth when rows
 * are removed, inserted, replaced or moved. A change counter and the selection are observable
 * values, so holders attached to the model show which operations announce themselves. Rows are
 * handed to the model as raw pointers it then owns; Remove and Replace hand the old row back, and
 * the caller deletes it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/ListDataContainer.h"

namespace {

IListData* Leaf(const std::string& name) { return new SSimpleStringListData(name); }

SCommandGroupListData* Group(const std::string& name, std::initializer_list<const char*> children) {
    // The final true makes the row own its description item, which is deleted along with it.
    auto* group = new SCommandGroupListData(new CDescriptionInfo(-1, name, name, 1, 1, 0), true);
    for (const char* child : children) group->AddChild(std::unique_ptr<IListData>(Leaf(child)));
    return group;
}

std::string NameAt(const STQListItemPtr& it) { return it.IsValid() ? it.Item()->GetName() : "<end>"; }

struct CCounter : IInputDataCallback {
    int told = 0;
    void OnInputDataChanged(uint32_t) override { ++told; }
};

// An iterator on the top item of that name.
std::unique_ptr<STQListItemPtr> At(CTQListDataContainer& model, const std::string& name, bool descend = false) {
    auto it = model.NewItemPtrAtHead();
    // The search result is not checked, so callers must name a row that exists; nested rows are
    // found only with descend set.
    it->FindIf([&](const IListData* d) { return d->GetName() == name; }, descend);
    return it;
}

}  // namespace

TEST(ListDataContainer, RemovingCorrectsEveryLiveIterator) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Leaf("a"));
    model.AddItem(Leaf("b"));
    model.AddItem(Leaf("c"));
    auto onA = At(model, "a");
    auto onC = At(model, "c");
    model.Select(*onA);
    // The iterator passed in is itself corrected: it now stands on b, which moved into index 0,
    // and c goes from index 2 to 1.
    delete model.Remove(*onA);
    EXPECT_EQ(NameAt(*onA), "b");
    EXPECT_EQ(onA->m_index, 0);
    EXPECT_EQ(NameAt(*onC), "c");
    EXPECT_EQ(onC->m_index, 1);
    EXPECT_EQ(NameAt(model.SelectionRef()), "b");
    // Removing the only item resets everything to the end, the selection too.
    delete model.Remove(*onC);
    delete model.Remove(*onA);
    EXPECT_EQ(model.Count(), 0u);
    EXPECT_FALSE(onA->IsValid());
    EXPECT_EQ(onA->m_index, -1);
    EXPECT_EQ(model.SelectionRef().m_index, -1);
    EXPECT_TRUE(model.SelectionRef().IsTopAtEnd());
}

TEST(ListDataContainer, RemovingTheOnlyChildLeavesIteratorsOnTheGroup) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Leaf("a"));
    model.AddItem(Group("g", {"child"}));
    auto onChild = At(model, "child", true);
    ASSERT_EQ(onChild->Depth(), 2);
    // A copied iterator is tracked like the one it came from, so the removal below has to move
    // both.
    auto copy = std::make_unique<STQListItemPtr>(*onChild);
    // The group has no other child to stand on, so both iterators drop a level, from depth 2 to 1,
    // and end on the group.
    delete model.Remove(*onChild);
    EXPECT_EQ(onChild->Depth(), 1);
    EXPECT_EQ(NameAt(*onChild), "g");
    EXPECT_EQ(NameAt(*copy), "g");
}

TEST(ListDataContainer, InsertingShiftsLaterIteratorsAndLeavesAncestorsAlone) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Leaf("a"));
    model.AddItem(Group("g", {"x", "y", "z"}));
    auto onZ = At(model, "z", true);
    auto onG = At(model, "g");
    auto insertAt = At(model, "z", true);
    // Rows count from 0 through the tree: index 1 at the top, plus child index 2, plus 1 for the
    // group's own row, gives 4 (a, g, x, y, z).
    EXPECT_EQ(onZ->RowNumber(), 1 + 2 + 1);
    // The new row takes child index 2 and pushes z to 3. The iterator used as the insert position
    // follows z too, and the one on the group keeps index 1, because only the child level changed.
    model.InsertBefore(*insertAt, Leaf("new"));
    EXPECT_EQ(NameAt(*onZ), "z");
    EXPECT_EQ(onZ->InnermostIndex(), 3);
    EXPECT_EQ(NameAt(*insertAt), "z");
    EXPECT_EQ(NameAt(*onG), "g");
    EXPECT_EQ(onG->m_index, 1);
    // Replacing the group drops the lower levels of iterators inside it.
    IListData* old = model.Replace(*onG, Leaf("h"));
    // The replaced group comes back to the caller with its children, so it can be deleted once no
    // iterator points into it.
    delete old;
    EXPECT_EQ(onZ->Depth(), 1);
    EXPECT_EQ(NameAt(*onZ), "h");
}

TEST(ListDataContainer, InsertAfterAppendsOrEntersAnOpenGroup) {
    CTQListDataContainer model(10, 11);
    CCounter counter;
    SDataInputHolder<int32_t> holder(&counter);
    model.AttachHolders(&holder, nullptr);
    model.AddItem(Group("g", {"x"}));
    model.AddItem(Group("last", {"y"}));
    auto onG = At(model, "g");
    (*onG->m_position)->m_flags |= IListData::kOpen;
    // After an open group means directly below it on screen, which is the place of its first
    // child.
    model.InsertAfter(*onG, Leaf("first child"));
    auto* g = static_cast<SCommandGroupListData*>(*onG->m_position);
    EXPECT_EQ(g->m_children.front()->GetName(), "first child");
    auto onLast = At(model, "last");
    (*onLast->m_position)->m_flags |= IListData::kOpen;
    // The last top row is the exception: though this group is open, the new row goes to the end of
    // the top level.
    model.InsertAfter(*onLast, Leaf("appended"));
    EXPECT_EQ(model.Items().back()->GetName(), "appended");
    // The two insertions are counted; AddItem announces nothing.
    EXPECT_EQ(counter.told, 2);
}

TEST(ListDataContainer, MoveItemExchangesAndTheSelectionFollows) {
    CTQListDataContainer model(10, 11);
    CCounter counter;
    SDataInputHolder<int32_t> holder(&counter);
    model.AttachHolders(&holder, nullptr);
    for (const char* n : {"a", "b", "c"}) model.AddItem(Leaf(n));
    auto onB = At(model, "b");
    model.Select(*onB);
    // Exchanges b with c, giving a, c, b. The selection keeps its row, not its place, so its index
    // goes from 1 to 2.
    model.MoveItem(*onB, +1);
    EXPECT_EQ(NameAt(model.SelectionRef()), "b");
    EXPECT_EQ(model.SelectionRef().m_index, 2);
    EXPECT_EQ(counter.told, 1);
    auto last = model.NewItemPtrAtLast();
    model.MoveItem(*last, +1);
    auto first = model.NewItemPtrAtFirst();
    model.MoveItem(*first, -1);
    model.MoveItem(*first, 0);
    EXPECT_EQ(counter.told, 1);  // edges change and announce nothing
}

TEST(ListDataContainer, SelectionOpensItsPathAndClosesThePreviousOne) {
    CTQListDataContainer model(10, 11);
    model.AddItem(Group("g", {"x", "y"}));
    model.AddItem(Leaf("leaf"));
    CCounter selections;
    SDataInputHolder<STQListItemPtr> holder(&selections);
    model.AttachHolders(nullptr, &holder);
    auto onY = At(model, "y", true);
    // Opens the group on the way to y and also flags y itself, although it is a leaf.
    model.Select(*onY);
    IListData* g = model.Items().front();
    IListData* y = onY->Item();
    EXPECT_TRUE(g->m_flags & IListData::kOpen);
    EXPECT_TRUE(y->m_flags & IListData::kOpen);
    EXPECT_EQ(selections.told, 1);
    model.Select(*onY);  // the same position tells nobody
    EXPECT_EQ(selections.told, 1);
    // Visible rows with descend: g, x, y, leaf.
    auto walk = model.NewItemPtrAtFirst();
    std::vector<std::string> rows{NameAt(*walk)};
    while (walk->MoveNext(true)) rows.push_back(NameAt(*walk));
    EXPECT_EQ(rows, (std::vector<std::string>{"g", "x", "y", "leaf"}));
    EXPECT_EQ(onY->VisibleCount(), 4);
    // Selecting a row outside the group takes the open flag off the whole earlier path, group and
    // child.
    model.Select(*At(model, "leaf"));
    EXPECT_FALSE(g->m_flags & IListData::kOpen);
    EXPECT_FALSE(y->m_flags & IListData::kOpen);
    // A selection set through a holder opens its path as well.
    holder.Set(*onY);
    EXPECT_TRUE(g->m_flags & IListData::kOpen);
}

TEST(ListDataContainer, SortFindAndWalk) {
    CTQListDataContainer model(10, 11);
    for (const char* n : {"beta", "Alpha", "alpha"}) model.AddItem(Leaf(n));
    model.AddItem(Group("closed", {"inner"}));
    auto onBeta = At(model, "beta");
    model.Sort(true);
    std::vector<std::string> names;
    model.ForEach([&](const IListData* d) { names.push_back(d->GetName()); });
    // Alpha stays before alpha because they are equal without regard to case and keep the order
    // they were added in. The walk enters the group although it is not open.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "closed", "inner"}));
    EXPECT_EQ(NameAt(*onBeta), "beta");  // the row stays; its index is stale until re-found
    auto it = model.NewItemPtrAtHead();
    EXPECT_FALSE(model.FindIf(*it, [](const IListData* d) { return d->GetName() == "inner"; }));
    EXPECT_TRUE(it->FindIf([](const IListData* d) { return d->GetName() == "inner"; }, true));
    // Top index 3, child index 0 and 1 for the group's own row: the fifth row, number 4.
    EXPECT_EQ(it->RowNumber(), 3 + 0 + 1);
    EXPECT_EQ(it->ChildCountSum(), 1);
    // False does not mean the iterator stood still: it has moved from the child to its group.
    EXPECT_TRUE(it->MovePrev(true) == false);  // up from a first child to its group
    EXPECT_EQ(NameAt(*it), "closed");
}

TEST(ListDataContainer, IteratorsOutliveTheirContainer) {
    std::unique_ptr<STQListItemPtr> survivor;
    {
        CTQListDataContainer model(10, 11);
        model.AddItem(Group("g", {"x"}));
        survivor = At(model, "x", true);
        // Iterators are invalidated but stay attached to the container, which can be filled again.
        model.RemoveAll(true);
        EXPECT_FALSE(survivor->IsValid());
        model.AddItem(Leaf("again"));
    }
    // The container clears the owner of iterators that outlive it, so destroying the survivor
    // afterwards does not reach back into a dead object.
    EXPECT_EQ(survivor->m_owner, nullptr);
    survivor.reset();
}
