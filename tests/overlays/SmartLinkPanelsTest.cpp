// A smart link over real panels whose images carry no geometry: they follow
// by image number, keeping the index difference they had when they joined,
// clamped to their own stacks; view operations reach the members, mirrored
// where the members' mirror flags differ; a panel that leaves is unmarked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "overlays/SmartLinks.h"
#include "tests/viewport/PanelTestSupport.h"

using namespace paneltest;

namespace {

// A second panel beside the world's, over `count` images of its own.
struct SSecondPanel {
    SSecondPanel(PanelWorld& world, int count) {
        for (int i = 0; i < count; ++i) {
            stack.push_back(MakeImage(SImageShape(16, 16)));
            AttachPattern(*stack.back(), 16, 16, [i](int, int) { return StackValue(i); });
        }
        panel = std::make_unique<CImagePanel>();
        panel->m_pMetrics = &world.metrics;
        panel->m_nDisplayState = 3;
        panel->Create(nullptr, RECT{560, 40, 860, 340});
        for (auto& image : stack) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(image.get(), panel.get());
            panel->AddTile(std::move(tile));
        }
        panel->m_bIsStack = 1;
    }
    std::vector<TestImage> stack;
    std::unique_ptr<CImagePanel> panel;
};

TEST(SmartLinkPanels, SeriesWithoutGeometryFollowByIndexAndRepeatViewOperations) {
    PanelWorld world(12);
    SSecondPanel second(world, 8);
    CImagePanel& a = *world.panel;
    CImagePanel& b = *second.panel;
    SSmartLinkServices services;
    services.pagePanels = [&] { return std::vector<CImagePanel*>{&a, &b}; };
    CSmartLinkList list(services);
    EXPECT_FALSE(CSmartLinkList::IsAutoLinkable(a)) << "no positions: no automatic link";

    b.ScrollToImage(3, true, 0, false);
    world.panelHost.makeLink = [&](CImagePanel&) { return list.CreateLink(); };
    ASSERT_TRUE(LinkPanels(a, b));
    auto* link = dynamic_cast<CSmartLink*>(a.GetSmartLink());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(b.GetSmartLink(), link);
    ASSERT_NE(link->FindSeries(b), nullptr);
    EXPECT_TRUE(link->FindSeries(b)->inPhase);
    EXPECT_FALSE(link->FindSeries(b)->inCoordinates);
    EXPECT_EQ(link->FindSeries(b)->phaseOffset, -3) << "A at 0, B at 3 when it joined";
    EXPECT_EQ(a.m_chSmartLinkMark, 'n');

    // Paging either one moves the other by as many images, within its stack.
    const struct {
        CImagePanel* from;
        int to, a, b;
    } steps[] = {{&a, 2, 2, 5}, {&a, 6, 6, 7}, {&b, 1, 0, 1}, {&b, 6, 3, 6}, {&a, 11, 11, 7}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.to);
        step.from->ScrollToImage(step.to, true, 0, false);
        EXPECT_EQ(a.m_nStackIndex, step.a);
        EXPECT_EQ(b.m_nStackIndex, step.b);
    }

    // A view operation on A reaches B; mirror-linked, B turns the other way.
    const int before = b.GetTiles().front()->GetOrientation();
    a.RotateRight(true, false, false);
    EXPECT_EQ(b.GetTiles().front()->GetOrientation(), CImagePanel::StepOrientation(CImagePanel::kRotateRight, before));
    b.m_nMirrorLink = 1;
    link->Refresh();
    EXPECT_EQ(b.m_chSmartLinkMark, 'm');
    const int turned = b.GetTiles().front()->GetOrientation();
    a.RotateRight(true, false, false);
    EXPECT_EQ(b.GetTiles().front()->GetOrientation(), CImagePanel::StepOrientation(CImagePanel::kRotateLeft, turned));

    // The layout text names both members, in the phase group.
    a.m_nSmartLinkId = b.m_nSmartLinkId = -1;
    list.RenumberPanels();
    EXPECT_EQ(a.m_nSmartLinkId, 0);
    EXPECT_EQ(b.m_nSmartLinkId, 1);
    EXPECT_EQ(list.WriteLayoutText(), "1 0 0 2 0 0" "1" "0 " "1 0" "1" "-3 " "0 0 ");

    // Leaving: the panel is unmarked and no longer follows.
    b.SetSmartLink(nullptr);
    EXPECT_EQ(b.m_chSmartLinkMark, ' ');
    EXPECT_EQ(b.m_nMirrorLink, 0);
    EXPECT_EQ(link->MemberCount(), 1u);
    a.ScrollToImage(4, true, 0, false);
    EXPECT_EQ(b.m_nStackIndex, 7);
    list.DeleteLinkAt(-1);
    EXPECT_EQ(a.GetSmartLink(), nullptr);
    world.panelHost.makeLink = nullptr;
}

}  // namespace
