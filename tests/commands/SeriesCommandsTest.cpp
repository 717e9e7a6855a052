// The series commands pick an operation of the study model and its argument;
// "SetSeriesOrder" keeps the order the radio items show and hands the series
// the sort kind of that order, only on a change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/SeriesCommands.h"
#include "commands/SystemItem.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

struct CFakeSeries final : ISeriesCommandServices {
    void RunSeriesOperation(ESeriesOperation operation) override { operations.push_back(operation); }
    void OrderActiveSeries(int sortKind) override { kinds.push_back(sortKind); }
    std::vector<ESeriesOperation> operations;
    std::vector<int> kinds;
};

struct CSeriesFixture : CRegistryFixture {
    CSeriesFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
        InstallSeriesCommands(*registry, &manager, &series);
    }
    ~CSeriesFixture() {
        InstallSeriesCommands(*registry, nullptr, nullptr);
        manager.Clear();
    }
    int Run(const char* name, ICommandData* data = nullptr) {
        ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        return command ? command->Run(data) : -99;
    }
    int32_t Order() {
        CTQSystemItem* variable = manager.GetVariable(kSeriesOrderList);
        EXPECT_NE(variable, nullptr);
        return variable ? variable->GetValue() : -99;
    }
    CCommandManager manager;
    CFakeSeries series;
};

TEST(SeriesCommands, EachCommandRunsItsOperationOnceAndReturnsZero) {
    const struct {
        const char* name;
        ESeriesOperation operation;
    } rows[] = {
        {"SeriesSplit", ESeriesOperation::kSplit},
        {"SeriesSplitAll", ESeriesOperation::kSplitAll},
        {"SeriesSort", ESeriesOperation::kSort},
        {"SeriesSortAll", ESeriesOperation::kSortAll},
        {"SeriesInvert", ESeriesOperation::kInvert},
        {"SeriesCut", ESeriesOperation::kCut},
        {"SeriesJoinForward", ESeriesOperation::kJoinForward},
        {"SeriesJoinBackward", ESeriesOperation::kJoinBackward},
        {"SeriesFindLocalizer", ESeriesOperation::kFindLocalizer},
        {"SeriesFindAllLocalizer", ESeriesOperation::kFindAllLocalizers},
    };
    CSeriesFixture f;
    for (const auto& row : rows) {
        f.series.operations.clear();
        EXPECT_EQ(f.Run(row.name), 0) << row.name;
        ASSERT_EQ(f.series.operations.size(), 1u) << row.name;
        EXPECT_EQ(f.series.operations.front(), row.operation) << row.name;
        EXPECT_TRUE(f.series.kinds.empty()) << row.name;
    }
}

TEST(SeriesCommands, SortKindsOfTheSeriesOrders) {
    const int kinds[][2] = {{0, 7}, {1, 2}, {2, 3}, {3, 1}, {4, 4}, {5, 0}, {6, 5}, {7, 7}, {9, 7}, {-1, 7}, {1 << 30, 7}};
    for (const auto& row : kinds) EXPECT_EQ(SeriesOrderSortKind(row[0]), row[1]) << row[0];
}

TEST(SeriesCommands, SetSeriesOrderStoresTheOrderAndActsOnlyOnAChange) {
    CSeriesFixture f;
    EXPECT_EQ(f.Order(), 0);
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(0)), 0);
    EXPECT_TRUE(f.series.kinds.empty()) << "the present order does nothing";
    // Anterior to posterior: sort kind 1, and the item shows it.
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(3)), 0);
    EXPECT_EQ(f.series.kinds, (std::vector<int>{1}));
    EXPECT_EQ(f.Order(), 3);
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(3)), 0);
    EXPECT_EQ(f.series.kinds, (std::vector<int>{1})) << "a repeat does nothing";
    // An order outside the items is the modality's own order, as 0 is, and
    // the items show it so: a 0 after it does nothing.
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(9)), 0);
    EXPECT_EQ(f.Order(), 0);
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(0)), 0);
    EXPECT_EQ(f.series.kinds, (std::vector<int>{1, 7}));
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(-2147483647 - 1)), 0);
    EXPECT_EQ(f.Order(), 0);
    EXPECT_EQ(f.series.kinds, (std::vector<int>{1, 7, 7}));
    // Without an argument record nothing happens.
    EXPECT_EQ(f.Run("SetSeriesOrder"), 0);
    EXPECT_EQ(f.series.kinds.size(), 3u);
    // The radio item runs the command with its value.
    EXPECT_EQ(f.Run("SetSeriesOrder", new CCD_Data<int32_t>(5)), 0);
    EXPECT_EQ(f.series.kinds.back(), 0) << "head to foot";
}

TEST(SeriesCommands, UninstalledTheyDoNothing) {
    CRegistryFixture f;
    CFakeSeries series;
    InstallSeriesCommands(*f.registry, nullptr, &series);
    EXPECT_EQ(f.registry->FindByName("SetSeriesOrder")->Run(new CCD_Data<int32_t>(2)), 0);
    EXPECT_EQ(series.kinds, (std::vector<int>{3})) << "without the variable every order is handed on";
    InstallSeriesCommands(*f.registry, nullptr, nullptr);
    EXPECT_EQ(f.registry->FindByName("SeriesCut")->Run(nullptr), 0);
    EXPECT_EQ(f.registry->FindByName("SetSeriesOrder")->Run(new CCD_Data<int32_t>(4)), 0);
    EXPECT_TRUE(series.operations.empty());
    EXPECT_EQ(series.kinds.size(), 1u);
    EXPECT_FALSE(f.BuiltIn("SeriesCut")->HasBody());
}

}  // namespace

TEST(SeriesCommands, TheOrderItemsFollowTheSortKindOfTheCurrentSeries) {
    // Every kind the orders give shows as its order, and back again.
    for (int order = 1; order <= 6; ++order) EXPECT_EQ(SeriesOrderOfSortKind(SeriesOrderSortKind(order)), order);
    const struct {
        int kind, order;
        std::vector<int> sorted;  // what the series is sorted by
    } rows[] = {
        {0, 5, {}}, {1, 3, {}}, {2, 1, {}}, {3, 2, {}}, {4, 4, {}}, {5, 6, {}},
        // The modality's own order shows as "Default".
        {7, 0, {}},
        // A kind no item shows: "Default", and the series takes kind 7.
        {6, 0, {7}}, {-3, 0, {7}},
    };
    for (const auto& row : rows) {
        CSeriesFixture f;
        // A value other than the one asked for is shown first.
        f.manager.GetVariable(kSeriesOrderList)->SetValue(row.order == 2 ? 3 : 2);
        FollowSeriesOrder(&f.manager, &f.series, row.kind);
        EXPECT_EQ(f.Order(), row.order) << row.kind;
        EXPECT_EQ(f.series.kinds, row.sorted) << row.kind;
        // Shown already: nothing more.
        f.series.kinds.clear();
        FollowSeriesOrder(&f.manager, &f.series, row.kind);
        EXPECT_TRUE(f.series.kinds.empty()) << row.kind;
        EXPECT_TRUE(f.series.operations.empty()) << row.kind;
    }
    FollowSeriesOrder(nullptr, nullptr, 1);  // no items: nothing, no crash
}
