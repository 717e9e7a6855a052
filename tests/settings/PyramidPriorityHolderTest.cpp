/*
 * Checks how a holder ranks and hands out entries of different pyramid levels. Its priority is its
 * own value plus that of its parents, and an entry gains a bonus the closer its level is to the
 * target. Entries are kept sorted by level with one of them current; AddEntry walks from the
 * current one to find the place, and TakeCurrent removes it and makes a neighbour current.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "settings/PyramidPriorityHolder.h"

namespace {

// Each entry remembers the order it was added in.
struct STaggedData : SPriorityData {
    STaggedData(int32_t level, int tag) : SPriorityData(level), tag(tag) {}
    int tag;
};

// The cast is unchecked: it relies on these tests adding nothing but STaggedData, and on a
// non-null pointer.
int TagOf(const std::unique_ptr<SPriorityData>& data) { return static_cast<const STaggedData&>(*data).tag; }

TEST(PyramidPriorityHolder, PriorityIsTheParentsPlusTheClosenessBonus) {
    CBasePriorityHolder page(nullptr, 1000);
    CBasePriorityHolder virtualPage(&page, 200);
    CPyramidPriorityHolder tile(&virtualPage, 30, 3, 100, 2);
    // 1000 + 200 + 30, added up along the chain of parents.
    EXPECT_EQ(tile.GetPriority(), 1230);
    // The bonus of 100 shrinks evenly over the window of 2 levels, upward and downward alike: one
    // level from target 3 leaves 50, two levels leave 0, and farther away it does not turn
    // negative.
    const std::pair<int32_t, int32_t> levels[] = {{3, 100}, {4, 50}, {2, 50}, {5, 0}, {6, 0}, {0, 0}};
    for (auto [level, bonus] : levels) EXPECT_EQ(tile.EntryPriority(level), 1230 + bonus) << level;
    // An empty holder reports 0, not its own 1230.
    EXPECT_EQ(tile.GetLowestPriority(), 0);
    EXPECT_EQ(tile.GetCurrentPriority(), 0);
    EXPECT_EQ(tile.TakeCurrent(), nullptr);

    CPyramidPriorityHolder zeroWindow(nullptr, 0, 3, 100, 0);  // taken as 1
    EXPECT_EQ(zeroWindow.EntryPriority(3), 100);
    EXPECT_EQ(zeroWindow.EntryPriority(4), 0);
}

TEST(PyramidPriorityHolder, EntriesStaySortedAndEqualLevelsLandByTheWalkDirection) {
    CPyramidPriorityHolder tile(nullptr, 0, 3, 100, 2);
    int tag = 0;
    for (int32_t level : {3, 6, 0, 5, 1, 4, 2, 6, 0})
        tile.AddEntry(std::make_unique<STaggedData>(level, tag++));
    EXPECT_EQ(tile.Levels(), (std::list<int32_t>{0, 0, 1, 2, 3, 4, 5, 6, 6}));
    EXPECT_EQ(tile.CurrentLevel(), 3);
    EXPECT_EQ(tile.GetCurrentPriority(), 100);
    EXPECT_EQ(tile.GetLowestPriority(), 0);

    // From the current level 3: a 6 walks toward the tail and lands before the
    // 6 already there; a 0 walks toward the head and lands after the 0s.
    CPyramidPriorityHolder order(nullptr, 0, 3, 100, 2);
    order.AddEntry(std::make_unique<STaggedData>(3, 0));
    order.AddEntry(std::make_unique<STaggedData>(6, 1));
    order.AddEntry(std::make_unique<STaggedData>(0, 2));
    order.AddEntry(std::make_unique<STaggedData>(6, 3));
    order.AddEntry(std::make_unique<STaggedData>(0, 4));
    order.AddEntry(std::make_unique<STaggedData>(3, 5));  // equal to current: toward the head, after it
    std::vector<int> tags;
    for (const auto& entry : order.GetEntries()) tags.push_back(TagOf(entry));
    // By level these are 0, 0, 3, 3, 6, 6: a later 0 or 3 stands behind its equal, a later 6 in
    // front of it.
    EXPECT_EQ(tags, (std::vector<int>{2, 4, 0, 5, 3, 1}));
    // The second 3 did not take over as current, so the first one is handed out.
    EXPECT_EQ(TagOf(order.TakeCurrent()), 0);
    while (order.HasEntries()) order.TakeCurrent();
    EXPECT_EQ(order.CurrentLevel(), -1);
}

TEST(PyramidPriorityHolder, ServesTheTargetFirstThenMovesOutward) {
    CPyramidPriorityHolder tile(nullptr, 0, 3, 100, 3);
    for (int32_t level = 0; level <= 6; ++level) tile.AddEntry(std::make_unique<STaggedData>(level, level));
    EXPECT_EQ(tile.CurrentLevel(), 3);  // the closest entry became current
    std::vector<int32_t> served;
    while (tile.HasEntries()) served.push_back(tile.TakeCurrent()->level);
    // After the target the current entry moves toward the tail, and turns to the lower levels when
    // the tail is used up. So 5 and 6 are served before 2, although 2 is closer to the target.
    EXPECT_EQ(served, (std::vector<int32_t>{3, 4, 5, 6, 2, 1, 0}));
}

TEST(PyramidPriorityHolder, TakingTheOnlyEntryEmptiesTheHolder) {
    CPyramidPriorityHolder tile(nullptr, 5, 0, 10, 1);
    tile.AddEntry(std::make_unique<STaggedData>(2, 9));
    tile.AddEntry(nullptr);  // ignored
    // Level 2 lies outside the window of 1 around target 0 and earns no bonus, but as the only
    // entry it is current all the same.
    auto only = tile.TakeCurrent();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(TagOf(only), 9);
    EXPECT_FALSE(tile.HasEntries());
    EXPECT_EQ(tile.CurrentLevel(), -1);
    EXPECT_EQ(tile.GetLowestPriority(), 0);
    // An emptied holder can be filled again, and the first new entry becomes current.
    tile.AddEntry(std::make_unique<STaggedData>(1, 1));
    EXPECT_EQ(tile.CurrentLevel(), 1);
}

}  // namespace
