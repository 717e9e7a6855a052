// The common stack order of linked panels: a new link takes the first
// panel's natural order; a panel of another order that joins fixes it, and
// joins as it is (automatic linking sorts it by the link's order); turning a
// member's order over turns every member's. Stacks without positions have no
// order and take the link's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlays/SmartLinks.h"
#include "tests/viewport/PanelTestSupport.h"

namespace smartlink_order {

using namespace paneltest;

enum class EAxis { kAxial, kCoronal, kNone };

// A panel beside the world's over slices at 2 mm steps: `at[i]` is the step
// of tile i, along z (axial), along y (coronal), or with no position.
struct SStack {
    SStack(PanelWorld& world, const std::vector<int>& at, EAxis axis, int left) {
        for (int step : at) {
            SImageShape shape(8, 8, 1.0, 1.0);
            shape.name = std::to_string(step);
            shape.placed = axis != EAxis::kNone;
            shape.frameOfReference = "1.2.826.0.1.3680043.10.1217.62.7";
            if (axis == EAxis::kAxial) shape.position = {0.0, 0.0, 2.0 * step};
            if (axis == EAxis::kCoronal) {
                shape.orientation = {1, 0, 0, 0, 0, -1};
                shape.position = {0.0, 2.0 * step, 0.0};
            }
            images.push_back(MakeImage(shape));
        }
        panel = std::make_unique<CImagePanel>();
        panel->m_pMetrics = &world.metrics;
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, RECT{left, 40, left + 200, 240});
        for (auto& image : images) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), panel.get());
            panel->AddTile(std::move(tile));
        }
        panel->m_bIsStack = 1;
        panel->SetTileMode(1, 1, 0, true, false);
        panel->ScrollToImage(0, true, 0, true);
        Drain();
    }
    ~SStack() {
        if (panel) panel->SetSmartLink(nullptr);
    }
    // The slices' steps in tile order.
    std::string Order() const {
        std::string text;
        for (const CTileImg* tile : panel->GetTiles()) text += (text.empty() ? "" : " ") + tile->GetImage()->GetObjectName();
        return text;
    }
    // The image the first view shows.
    std::string Shown() const {
        const CTileImg* tile = panel->GetFirstViewTile();
        return tile != nullptr ? tile->GetImage()->GetObjectName() : "no view";
    }
    std::vector<TestImage> images;
    std::unique_ptr<CImagePanel> panel;
};

const std::vector<int> kRising = {0, 1, 2, 3, 4, 5}, kFalling = {5, 4, 3, 2, 1, 0}, kTwoRuns = {3, 4, 5, 0, 1, 2};
constexpr const char* kRisingText = "0 1 2 3 4 5";
constexpr const char* kFallingText = "5 4 3 2 1 0";

struct SLinkWorld {
    SLinkWorld() : list(Services()) {
        world.panelHost.makeLink = [this](CImagePanel&) { return list.CreateLink(); };
    }
    SSmartLinkServices Services() {
        SSmartLinkServices services;
        services.pagePanels = [this] { return page; };
        return services;
    }
    PanelWorld world{2};
    std::vector<CImagePanel*> page;
    CSmartLinkList list;
};

CSmartLink* LinkOf(const SStack& stack) { return dynamic_cast<CSmartLink*>(stack.panel->GetSmartLink()); }

TEST(SmartLinkOrder, ANewLinkTakesTheFirstPanelsNaturalOrderAndAnotherOrderFixesIt) {
    const struct {
        const char* name;
        std::vector<int> a;
        EAxis axisB;
        std::vector<int> b;
        const char* orderA;  // after linking
        const char* orderB;
        int key;
        bool fixed;
    } cases[] = {
        {"B falling fixes A's order", kRising, EAxis::kAxial, kFalling, kRisingText, kFallingText, 5, true},
        {"B rising like A: nothing moves", kRising, EAxis::kAxial, kRising, kRisingText, kRisingText, 5, false},
        {"A's two runs take A's natural order first", kTwoRuns, EAxis::kAxial, kRising, kRisingText, kRisingText, 5,
         false},
        {"A's runs set straight; B falling fixes it", kTwoRuns, EAxis::kAxial, kFalling, kRisingText, kFallingText, 5,
         true},
        {"B along another axis fixes A's order", kRising, EAxis::kCoronal, kFalling, kRisingText, kFallingText, 5,
         true},
        {"B without positions fixes A's order", kFalling, EAxis::kNone, kRising, kFallingText, kRisingText, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SLinkWorld w;
        SStack a(w.world, c.a, EAxis::kAxial, 40), b(w.world, c.b, c.axisB, 300);
        w.page = {a.panel.get(), b.panel.get()};
        a.panel->ScrollToImage(2, true, 0, false);
        const std::string shown = a.Shown();
        ASSERT_TRUE(LinkPanels(*a.panel, *b.panel));
        CSmartLink* link = LinkOf(a);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(LinkOf(b), link);
        EXPECT_EQ(a.Order(), c.orderA);
        EXPECT_EQ(b.Order(), c.orderB);
        EXPECT_EQ(link->GetOrderKey(), c.key);
        EXPECT_EQ(link->IsOrderFixed(), c.fixed);
        EXPECT_EQ(a.Shown(), shown) << "A still shows the image it showed";
    }
}

TEST(SmartLinkOrder, AFixedOrderStaysAsPanelsJoinAndTurnsOverForEveryMember) {
    SLinkWorld w;
    SStack a(w.world, kRising, EAxis::kAxial, 40), b(w.world, kFalling, EAxis::kAxial, 260),
        c(w.world, kRising, EAxis::kAxial, 480), d(w.world, kFalling, EAxis::kAxial, 700);
    w.page = {a.panel.get(), b.panel.get(), c.panel.get(), d.panel.get()};
    ASSERT_TRUE(LinkPanels(*a.panel, *b.panel));
    CSmartLink* link = LinkOf(a);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->IsOrderFixed());
    // C joins A's link (C dropped on A, then A dropped on D): the order is
    // fixed, so the joining panels keep theirs.
    ASSERT_TRUE(LinkPanels(*c.panel, *a.panel));
    ASSERT_TRUE(LinkPanels(*a.panel, *d.panel));
    EXPECT_EQ(LinkOf(c), link);
    EXPECT_EQ(LinkOf(d), link);
    EXPECT_EQ(c.Order(), kRisingText);
    EXPECT_EQ(d.Order(), kFallingText);
    EXPECT_EQ(link->GetOrderKey(), 5);

    // The user turns B's order over: every member takes the opposite key.
    b.panel->ScrollToImage(4, true, 0, false);
    const std::string shownB = b.Shown();
    b.panel->ToggleSeriesOrder();
    EXPECT_EQ(link->GetOrderKey(), 0);
    for (const SStack* s : {&a, &b, &c, &d}) EXPECT_EQ(s->Order(), kFallingText);
    EXPECT_EQ(b.Shown(), shownB) << "the turned panel keeps its image";
    b.panel->ToggleSeriesOrder();
    for (const SStack* s : {&a, &b, &c, &d}) EXPECT_EQ(s->Order(), kRisingText);
    EXPECT_EQ(link->GetOrderKey(), 5);
}

TEST(SmartLinkOrder, ALinkWithoutOrderIgnoresTheTurnAndAnUnlinkedPanelTurnsByItsOwnKey) {
    SLinkWorld w;
    // Two stacks without positions: the link has no order to turn.
    SStack a(w.world, kRising, EAxis::kNone, 40), b(w.world, kFalling, EAxis::kNone, 300);
    ASSERT_TRUE(LinkPanels(*a.panel, *b.panel));
    ASSERT_NE(LinkOf(a), nullptr);
    EXPECT_EQ(LinkOf(a)->GetOrderKey(), 7);
    a.panel->ToggleSeriesOrder();
    EXPECT_EQ(LinkOf(a)->GetOrderKey(), 7);
    EXPECT_FALSE(LinkOf(a)->IsOrderFixed());
    EXPECT_EQ(a.Order(), kRisingText);
    EXPECT_EQ(b.Order(), kFallingText);

    // Unlinked: the tiles take the opposite of their own key (key 7 when
    // they have none, which keeps them as they are).
    const struct {
        const char* name;
        EAxis axis;
        std::vector<int> at;
        int keyBefore, keyAfter;
        const char* order;
    } cases[] = {
        {"y rising (4) to y falling (1)", EAxis::kCoronal, kRising, 4, 1, kFallingText},
        {"y falling (1) to y rising (4)", EAxis::kCoronal, kFalling, 1, 4, kRisingText},
        {"z rising (5) to z falling (0)", EAxis::kAxial, kRising, 5, 0, kFallingText},
        {"no positions stay", EAxis::kNone, kRising, 7, 7, kRisingText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SStack s(w.world, c.at, c.axis, 560);
        EXPECT_EQ(s.panel->GetStackOrderKey(), c.keyBefore);
        s.panel->ToggleSeriesOrder();
        EXPECT_EQ(s.Order(), c.order);
        EXPECT_EQ(s.panel->GetStackOrderKey(), c.keyAfter);
    }
}

TEST(SmartLinkOrder, ASharedKeyStaysAndNoneTakesTheStacksOwn) {
    SLinkWorld w;
    SStack rising(w.world, kRising, EAxis::kAxial, 40), none(w.world, kRising, EAxis::kNone, 300);
    const struct {
        const SStack* stack;
        int given, fitted;
    } cases[] = {
        {&rising, 7, 5},  // no key yet: the stack's own
        {&rising, 0, 0},  // a shared key stays, along any axis
        {&rising, 5, 5},
        {&rising, 4, 4},
        {&rising, 9, 5},  // not a key: the stack's own
        {&none, 3, 3},
        {&none, 7, 7},    // no order on either side
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stack->panel->ReconcileStackOrderKey(c.given), c.fitted) << c.given << " on " << c.stack->Order();
}

TEST(SmartLinkOrder, AutomaticLinkingSortsEveryNewMemberByTheLinksOrder) {
    SLinkWorld w;
    SStack a(w.world, kRising, EAxis::kAxial, 40), b(w.world, kFalling, EAxis::kAxial, 300),
        c(w.world, kRising, EAxis::kAxial, 560);
    w.page = {a.panel.get(), b.panel.get(), c.panel.get()};
    ASSERT_TRUE(CSmartLinkList::IsAutoLinkable(*a.panel));
    ASSERT_TRUE(CSmartLinkList::IsAutoLinkable(*b.panel));
    w.list.RebuildAll();
    CSmartLink* link = LinkOf(a);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(LinkOf(b), link);
    EXPECT_EQ(LinkOf(c), link);
    // A gave the order, B's other one fixed it; B is sorted by it.
    EXPECT_EQ(link->GetOrderKey(), 5);
    EXPECT_TRUE(link->IsOrderFixed());
    for (const SStack* s : {&a, &b, &c}) EXPECT_EQ(s->Order(), kRisingText);
}

}  // namespace smartlink_order
