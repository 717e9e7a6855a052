/*
 * Checks ownership and lifetime among toolbars, the buttons they build, the containers that hold
 * them and the hosts that show their tips. The fixture sets up what they share: colours, an icon
 * manager built on them, and a lookup that turns item ids into button descriptions. The tests then
 * destroy a toolbar or empty a container and look at what is left of windows, holders and
 * pointers. Walks over container rows, nested updates and the passing on of metrics are covered as
 * well.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"

using namespace qvtest;

namespace {

// Item descriptions that build buttons, found by id.


class BaseToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetToolbarItemLookup(&m_items);
    }
    // The lookup and the icon manager were given addresses of fixture members, so both are undone
    // here, while those members still exist.
    void TearDown() override {
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
    }
    ColorSet m_colors;
    // Declared after m_colors because members are built in order of declaration and this one takes
    // the address of the colours.
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CTestItemLookup<CTestPlainButton> m_items;
};

TEST_F(BaseToolbarTest, AddItemsBuildsWidgetsOfKnownIdsAndTheToolbarOwnsThem) {
    m_items.items[5] = std::make_unique<CTestPlainButton>(5);
    HWND buttonWindow = nullptr;
    {
        // The inner block ends the toolbar's life before the test does; the button's window handle
        // is kept outside it for the check afterwards.
        CTestToolbar toolbar(&m_metrics, kShowIcon);
        toolbar.AddItems({5, -1, 7});  // 7 has no item; the base toolbar adds no separator
        ASSERT_EQ(toolbar.Items().size(), 1u);
        auto* button = dynamic_cast<CTQButton*>(toolbar.Items()[0]);
        ASSERT_NE(button, nullptr);
        buttonWindow = button->GetSafeHwnd();
        EXPECT_EQ(GetParent(buttonWindow), toolbar.GetSafeHwnd());
        EXPECT_EQ(toolbar.AddItem(nullptr), nullptr);
        EXPECT_EQ(m_items.items[5]->value.HolderCount(), 1u);
    }
    // The toolbar's window and its items are gone, the value keeps no holder.
    EXPECT_FALSE(IsWindow(buttonWindow));
    // The item outlives its button, so a holder left behind here would refer to a destroyed
    // widget.
    EXPECT_EQ(m_items.items[5]->value.HolderCount(), 0u);
}

TEST_F(BaseToolbarTest, ATippingHostForgetsADestroyedToolbar) {
    IToolbarTipping host;
    auto* toolbar = new CTestToolbar(&m_metrics, kShowIcon);
    host.SetTippingToolbar(toolbar);
    host.EnableTips(true);  // at 0 the count stays 0
    EXPECT_EQ(host.GetSuppressionCount(), 0);
    EXPECT_EQ(host.GetTippingToolbar(), toolbar);
    // The host holds a plain pointer, so the toolbar's destruction has to clear it or the host
    // would keep a dangling one.
    delete toolbar;
    EXPECT_EQ(host.GetTippingToolbar(), nullptr);
    // Each false adds one to the suppression count and each true takes one off; tips may show only
    // at 0.
    host.EnableTips(false);
    EXPECT_EQ(host.GetSuppressionCount(), 1);
    EXPECT_FALSE(host.CanShowTips());
    host.EnableTips(true);
    EXPECT_TRUE(host.CanShowTips());

    // Suppressing ends the showing tip and forgets the toolbar.
    CTestToolbar showing(&m_metrics, kShowIcon);
    host.SetTippingToolbar(&showing);
    host.EnableTips(false);
    EXPECT_EQ(showing.hoverEnds, 1);
    EXPECT_EQ(host.GetTippingToolbar(), nullptr);
    host.EnableTips(true);
    host.SetTippingToolbar(&showing);
    host.ReleaseTippingToolbar(nullptr);  // another toolbar: kept
    EXPECT_EQ(host.GetTippingToolbar(), &showing);
    host.ReleaseTippingToolbar(&showing);
    EXPECT_EQ(host.GetTippingToolbar(), nullptr);
    // A switch apart from the count: the calls above have brought the count back to 0, yet tips
    // stay off.
    host.SetTipsEnabled(0);
    EXPECT_FALSE(host.CanShowTips());
}

TEST_F(BaseToolbarTest, ContainerPositionsFollowRows) {
    CTestContainer container;
    container.SetMetrics(&m_metrics);
    // Rows: [a b c] [d] [e f]
    std::vector<ITQToolbar*> t;
    // A 1 starts a new row and a 0 continues the current one, so the indices fall into rows 0-2, 3
    // and 4-5.
    const int rowStarts[] = {1, 0, 0, 1, 1, 0};
    for (int start : rowStarts) {
        t.push_back(new CTestToolbar(&m_metrics, kShowIcon, kToolbarPlain, &container));
        container.AddToolbar(t.back(), start, -1);
    }
    auto at = [&](int i) { return container.FindToolbar(t[static_cast<size_t>(i)]); };
    // Steps within a row stop at its ends: index 2 has no next although 3 follows it. Steps
    // between rows land on the first or last toolbar of the neighbouring row, so from 5 the
    // previous row's last is 3.
    const struct {
        int from, relation, to;  // -1: none
    } cases[] = {
        {2, ITQToolbarContainer::kFirst, 0},         {2, ITQToolbarContainer::kLast, 5},
        {2, ITQToolbarContainer::kRowFirst, 0},      {0, ITQToolbarContainer::kRowLast, 2},
        {3, ITQToolbarContainer::kRowLast, 3},       {1, ITQToolbarContainer::kNextInRow, 2},
        {2, ITQToolbarContainer::kNextInRow, -1},    {5, ITQToolbarContainer::kNextInRow, -1},
        {1, ITQToolbarContainer::kPreviousInRow, 0}, {3, ITQToolbarContainer::kPreviousInRow, -1},
        {0, ITQToolbarContainer::kPreviousInRow, -1}, {1, ITQToolbarContainer::kNextRowFirst, 3},
        {4, ITQToolbarContainer::kNextRowFirst, -1}, {5, ITQToolbarContainer::kPreviousRowLast, 3},
        {3, ITQToolbarContainer::kPreviousRowLast, 2}, {1, ITQToolbarContainer::kPreviousRowLast, -1},
    };
    for (auto c : cases) {
        ITQToolbarContainer::Position want = c.to < 0 ? nullptr : at(c.to);
        EXPECT_EQ(container.GetPosition(at(c.from), c.relation), want) << c.from << " relation " << c.relation;
    }
    EXPECT_EQ(container.GetToolbarAt(at(4)), t[4]);
    // Inserting at an index puts the record there.
    auto* inserted = new CTestToolbar(&m_metrics, kShowIcon, kToolbarPlain, &container);
    // Row start 0 and index 1 place the new toolbar between the first two, making the first row
    // four long.
    container.AddToolbar(inserted, 0, 1);
    EXPECT_EQ(container.GetPosition(at(0), ITQToolbarContainer::kNextInRow), container.FindToolbar(inserted));

    // Update brackets never go below 0.
    EXPECT_FALSE(container.EndUpdate());
    EXPECT_EQ(container.GetUpdateCount(), 0);
    container.BeginUpdate();
    EXPECT_TRUE(container.IsRedrawDeferred());
    EXPECT_TRUE(container.EndUpdate());
    EXPECT_FALSE(container.IsRedrawDeferred());

    // Saved before the removal, so that the check does not have to go through the toolbar
    // afterwards.
    HWND first = t[0]->GetWnd();
    container.RemoveAllToolbars();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(container.GetPosition(nullptr, ITQToolbarContainer::kFirst), nullptr);
}

TEST_F(BaseToolbarTest, NewMetricsReachEveryToolbar) {
    CTestContainer container;
    container.SetMetrics(&m_metrics);
    auto* toolbar = new CTestToolbar(nullptr, kShowIcon, kToolbarPlain, &container);
    EXPECT_EQ(toolbar->GetMetrics(), &m_metrics);  // taken from the container
    container.AddToolbar(toolbar, 1, -1);
    CToolbarMetrics wide(&m_colors, 48, 4, 0.75f, 0.48f);
    // The toolbar is already in the container and must be handed the new pointer; the null that
    // follows must not replace it.
    container.SetMetrics(&wide);
    EXPECT_EQ(toolbar->GetMetrics(), &wide);
    container.SetMetrics(nullptr);  // ignored
    EXPECT_EQ(toolbar->GetMetrics(), &wide);
}

}  // namespace
