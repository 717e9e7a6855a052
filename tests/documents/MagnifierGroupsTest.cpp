// Magnifier groups: masters chosen and changed, members re-placed, groups closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "documents/MagnifierGroups.h"

namespace {

struct CFakeMagnifier : IMagnifier {
    IMagnifier* master = this;
    bool hidden = false;
    std::vector<std::pair<int, int>> placed;
    IMagnifier* Master() const override { return master; }
    void SetMaster(IMagnifier* m) override { master = m; }
    void Hide() override { hidden = true; }
    void Place(int x, int y, IMagnifier* m) override {
        placed.emplace_back(x, y);
        master = m;
    }
};

struct CFakePanels : IMagnifierPanels {
    std::vector<std::vector<IMagnifier*>> panels;
    std::vector<IMagnifier*> deleted;
    int PanelCount() override { return static_cast<int>(panels.size()); }
    std::vector<IMagnifier*> Magnifiers(int panel) override { return panels[panel]; }
    void Delete(IMagnifier* m) override {
        for (auto& p : panels) std::erase(p, m);
        deleted.push_back(m);
    }
};

}  // namespace

TEST(MagnifierGroups, MasterMovesWithThePressAndTheDestroyedMaster) {
    CFakeMagnifier a, b, c;
    b.master = c.master = &a;
    CFakePanels panels;
    panels.panels = {{&a}, {&b}, {&c}};
    CMagnifierGroups groups(panels);
    groups.AddGroup(&a);

    groups.MakeMagnifierMaster(&b);
    EXPECT_EQ(groups.Masters(), std::vector<IMagnifier*>{&b});
    EXPECT_EQ(a.master, &b);
    EXPECT_EQ(c.master, &b);
    groups.MakeMagnifierMaster(&b);
    EXPECT_EQ(groups.Masters(), std::vector<IMagnifier*>{&b}) << "pressing the master again changes nothing";

    groups.OnMagnifierDestroyed(&b);
    EXPECT_EQ(groups.Masters(), std::vector<IMagnifier*>{&a}) << "the first other member becomes master";
    EXPECT_EQ(c.master, &a);

    groups.SyncGroupMembers(&a);
    EXPECT_TRUE(a.placed.empty());
    EXPECT_EQ(c.placed, (std::vector<std::pair<int, int>>{{-100, -100}}));
}

TEST(MagnifierGroups, ClosingAGroupTakesEveryMemberAndTheActiveMagnifier) {
    CFakeMagnifier a, b, other;
    b.master = &a;
    CFakePanels panels;
    panels.panels = {{&a, &other}, {&b}};
    CMagnifierGroups groups(panels);
    groups.AddGroup(&a);
    groups.AddGroup(&other);
    groups.active = &b;
    groups.CloseOwnedItems(&a);
    EXPECT_EQ(groups.active, nullptr);
    EXPECT_TRUE(a.hidden && b.hidden);
    EXPECT_FALSE(other.hidden);
    EXPECT_EQ(groups.Masters(), std::vector<IMagnifier*>{&other});

    // The only member of a group is its master: destroying it empties the list.
    groups.OnMagnifierDestroyed(&other);
    groups.DestroyMagnifier(&other);
    EXPECT_TRUE(groups.Masters().empty());
    EXPECT_TRUE(other.hidden);
    groups.DestroyMagnifier(nullptr);
}
