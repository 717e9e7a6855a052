#include <gtest/gtest.h>

#include <memory>

#include "settings/ConnectionRegiser.h"

namespace {

struct Figure : CConnectionRegiser<Figure> {
    int value = 7;
};

TEST(ConnectionRegiser, DeletingTargetLeavesEveryItemConnectedToNothing) {
    auto figure = std::make_unique<Figure>();
    CConnectionItem<Figure> tileA(figure.get()), tileB(figure.get());
    ASSERT_EQ(tileA.Get(), figure.get());
    EXPECT_EQ(tileB.Get()->value, 7);
    EXPECT_EQ(figure->ConnectedCount(), 2u);

    figure.reset();
    EXPECT_EQ(tileA.Get(), nullptr);
    EXPECT_EQ(tileB.Get(), nullptr);
    tileA.Connect(nullptr);  // nothing left to leave
    EXPECT_EQ(tileA.Get(), nullptr);
}

TEST(ConnectionRegiser, ConnectMovesTheEntryBetweenRegisters) {
    Figure first, second;
    CConnectionItem<Figure> item(&first);
    item.Connect(&first);  // already there: no second entry
    EXPECT_EQ(first.ConnectedCount(), 1u);

    item.Connect(&second);
    EXPECT_EQ(first.ConnectedCount(), 0u);
    EXPECT_EQ(second.ConnectedCount(), 1u);
    EXPECT_EQ(item.Get(), &second);

    item.Connect(nullptr);
    EXPECT_EQ(second.ConnectedCount(), 0u);
    EXPECT_EQ(item.Get(), nullptr);
}

// An item destroyed before its target must leave the list; otherwise the
// target's destructor would write into freed memory (ASan catches it).
TEST(ConnectionRegiser, ItemDestroyedFirstLeavesItsRegister) {
    Figure figure;
    CConnectionItem<Figure> keep(&figure);
    {
        CConnectionItem<Figure> gone(&figure);
        EXPECT_EQ(figure.ConnectedCount(), 2u);
    }
    EXPECT_EQ(figure.ConnectedCount(), 1u);
    EXPECT_EQ(keep.Get(), &figure);
}

}  // namespace
