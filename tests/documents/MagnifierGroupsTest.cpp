// Magnifier groups: masters chosen and changed, members re-placed, groups
// closed, families sized, a panel's factor set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "documents/MagnifierGroups.h"

namespace {

struct CFakeMagnifier : IMagnifier {
    IMagnifier* master = this;
    bool hidden = false;
    bool shown = true;  // what a resize answers
    std::vector<std::pair<int, int>> placed;
    std::vector<std::pair<double, double>> resized;
    int shownAgain = 0;
    double factor = 3.0;
    double Factor() const override { return factor; }
    void SetFactor(double f) override { factor = f; }
    bool ResizeInUnits(double width, double height) override {
        resized.emplace_back(width, height);
        return shown;
    }
    void ShowAgain() override { ++shownAgain; }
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

struct CFakeOutlet final : ICollaborationOutlet {
    std::vector<double> sent;
    void SendViewRegion(CTileView&, bool, const RECT&) override {}
    void SendMagnifierZoom(double f) override { sent.push_back(f); }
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

// The user sizes one glass of a family (its size in units): every other
// member over a panel takes those units, the sized one keeps its own size,
// another family is left alone; the active glass is shown again once when
// a member that took the size is shown, never when none is or none is active.
TEST(MagnifierGroups, ResizingOneGlassSizesTheRestOfItsFamilyAndShowsTheActiveOneAgain) {
    struct SCase {
        const char* name;
        int sized;            // 0 the master, 1 a follower
        bool followersShown;  // what the followers' resizes answer
        int active;           // -1 none, 0 the master, 3 the other family's glass
        int shownAgain;       // on the active glass
        bool result;
    } cases[] = {
        {"the master sized, its followers shown", 0, true, 0, 1, true},
        {"a follower sized, the master active", 1, true, 0, 1, true},
        {"the followers hidden", 0, false, 0, 0, false},
        {"no active glass", 0, true, -1, 0, true},
        {"the other family's glass active", 1, true, 3, 1, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeMagnifier master, follower, third, other;
        follower.master = third.master = &master;
        follower.shown = third.shown = c.followersShown;
        master.shown = c.followersShown;
        CFakePanels panels;
        // Panel 0 holds the master and the other family's glass; the other
        // panels one follower each, and a panel without any.
        panels.panels = {{&other, &master}, {&follower}, {}, {&third}};
        CMagnifierGroups groups(panels);
        groups.AddGroup(&master);
        groups.AddGroup(&other);
        CFakeMagnifier* glasses[] = {&master, &follower, &third, &other};
        groups.active = c.active < 0 ? nullptr : glasses[c.active];
        IMagnifier* sized = c.sized == 0 ? static_cast<IMagnifier*>(&master) : &follower;

        EXPECT_EQ(groups.ResizeMagnifierFamily(7.25, 4.5, sized), c.result);
        const std::vector<std::pair<double, double>> units{{7.25, 4.5}};
        EXPECT_EQ(master.resized, c.sized == 0 ? decltype(units){} : units);
        EXPECT_EQ(follower.resized, c.sized == 1 ? decltype(units){} : units);
        EXPECT_EQ(third.resized, units);
        EXPECT_TRUE(other.resized.empty()) << "another family";
        for (CFakeMagnifier* glass : glasses)
            EXPECT_EQ(glass->shownAgain, glass == groups.active ? c.shownAgain : 0);
    }
    CFakePanels none;
    CMagnifierGroups empty(none);
    EXPECT_FALSE(empty.ResizeMagnifierFamily(1, 1, nullptr));
}

// The options' field and a peer set a factor for a panel: its first glass
// takes it within 1 ... 20 (not-a-number and anything from 20 up give 20);
// only when that glass is the active one are the peers told, and then of the
// active glass's factor.
TEST(MagnifierGroups, APanelsFactorGoesToItsFirstGlassAndToThePeersWhenThatOneIsActive) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct SCase {
        const char* name;
        double factor;
        double taken;
        bool firstActive;  // else the other panel's glass is active
        bool outlet;       // a shared reading runs
    } cases[] = {
        {"within the range", 5.5, 5.5, true, true},
        {"below 1", 0.25, 1.0, true, true},
        {"exactly 20", 20.0, 20.0, true, true},
        {"above 20", 64.0, 20.0, true, true},
        {"not a number", nan, 20.0, true, true},
        {"infinite", inf, 20.0, true, true},
        {"minus infinity", -inf, 1.0, true, true},
        {"the glass not active", 7.0, 7.0, false, true},
        {"no shared reading", 7.0, 7.0, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeMagnifier first, second, elsewhere;
        CFakePanels panels;
        panels.panels = {{&elsewhere}, {}, {&first, &second}};
        CMagnifierGroups groups(panels);
        groups.active = c.firstActive ? &first : &elsewhere;
        CFakeOutlet outlet;
        EXPECT_EQ(groups.SetFactorForPanel(c.factor, 2, c.outlet ? &outlet : nullptr), &first);
        EXPECT_EQ(first.factor, c.taken);
        EXPECT_EQ(second.factor, 3.0) << "only the panel's first glass";
        EXPECT_EQ(elsewhere.factor, 3.0) << "another panel's glass";
        const std::vector<double> told = c.firstActive && c.outlet ? std::vector<double>{c.taken} : std::vector<double>{};
        EXPECT_EQ(outlet.sent, told);
    }
    CFakeMagnifier lone;
    CFakePanels panels;
    panels.panels = {{&lone}, {}};
    CMagnifierGroups groups(panels);
    CFakeOutlet outlet;
    EXPECT_EQ(groups.SetFactorForPanel(4.0, 1, &outlet), nullptr) << "a panel without a glass";
    EXPECT_EQ(groups.SetFactorForPanel(4.0, 2, &outlet), nullptr) << "no such panel";
    EXPECT_EQ(groups.SetFactorForPanel(4.0, -1, &outlet), nullptr);
    EXPECT_EQ(lone.factor, 3.0);
    EXPECT_TRUE(outlet.sent.empty());
}
