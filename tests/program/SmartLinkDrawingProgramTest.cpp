// While the user zooms one panel by a drag, or changes its window by a right
// drag, the panel draws without its overlays, and so does every panel linked
// to it: in the running viewer the sample's CT and another panel of its page
// are linked with the link tool, and during a zoom or window drag of the CT
// the other panel's overlays are off (its screen loses the corner texts); at
// the release, or when the drag loses the capture, they come back on both.
// Unlinked, a drag of the CT leaves the other panel's overlays on. A
// partner's frame commands 33439 and 5258 turn the link's magic-glass link
// over.
#include <algorithm>
#include <string>
#include <vector>

#include "app/program/ProgramSmartLinks.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "layout/VirtualHP.h"
#include "overlays/SmartLinks.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SmartLink.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace smartlink_drawing {

using namespace program_test;

class SmartLinkDrawingProgramTest : public ArchiveProgramTest {};

POINT CentreOf(CImagePanel& panel) {
    RECT r{};
    GetWindowRect(panel.GetFirstView()->GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Another image panel of the CT's page whose view is on the screen, or null.
CImagePanel* OtherShownPanel(CImagePanel& ct) {
    CVirtualHP* page = CProgramSmartLinks::PageOf(ct);
    if (page == nullptr) return nullptr;
    for (CImagePanel* panel : ImagePanelsOfPage(*page))
        if (panel != &ct && panel->GetFirstView() != nullptr && panel->GetFirstViewTile() != nullptr &&
            IsWindowVisible(panel->GetFirstView()->GetSafeHwnd()) && panel->m_nDisplayState == 3)
            return panel;
    return nullptr;
}

void RunByName(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    ASSERT_NE(command, nullptr) << name;
    command->Run(nullptr);
    DrainQueue();
}

// The link tool: the CT dropped on the other panel; false (a failure
// noted) unless both share a link then.
bool LinkByTool(CProgram& program, CImagePanel& ct, CImagePanel& other) {
    RunByName(program, "ModeLink");
    InjectDrag(VK_LBUTTON, CentreOf(ct), CentreOf(other), 4);
    RunByName(program, "ModeDefault");
    EXPECT_NE(ct.GetSmartLink(), nullptr);
    EXPECT_EQ(other.GetSmartLink(), ct.GetSmartLink());
    return ct.GetSmartLink() != nullptr && other.GetSmartLink() == ct.GetSmartLink();
}

struct SDuringDrag {
    bool ctOverlays = true, otherOverlays = true;
    std::unique_ptr<tile_pixels::SViewPixels> other;
};

// A zoom drag up on the CT (the zoom tool chosen): what the two panels show
// while the button is held, before the release.
SDuringDrag ZoomDrag(CProgram& program, CImagePanel& ct, CImagePanel& other, int unit) {
    RunByName(program, "ModeZoom");
    const POINT press = CentreOf(ct);
    InjectMouseMove(press);
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    for (int i = 1; i <= 4; ++i) {
        InjectMouseMove(POINT{press.x, press.y - i * unit / 2});
        DrainQueue();
    }
    SDuringDrag during;
    during.ctOverlays = ct.m_bOverlaysAllowed && ct.m_bOverlaysVisible;
    during.otherOverlays = other.m_bOverlaysAllowed && other.m_bOverlaysVisible;
    during.other = PaintedView(*other.GetFirstView());
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
    RunByName(program, "ModeDefault");
    return during;
}

// A right drag to the right over the CT (no tool chosen): what the two
// panels show while the button is held. With `loseCapture` another window
// takes the capture before the button is let go.
struct SDuringWindowDrag : SDuringDrag {
    double widthBefore = 0, widthDuring = 0;
    std::unique_ptr<tile_pixels::SViewPixels> ctBefore, ct;
    bool ctOverlaysAfterLoss = false, otherOverlaysAfterLoss = false;
};
SDuringWindowDrag WindowDrag(CImagePanel& ct, CImagePanel& other, int unit, bool loseCapture) {
    SDuringWindowDrag during;
    CTileImg* tile = ct.GetFirstViewTile();
    during.widthBefore = tile->GetLight().width;
    during.ctBefore = PaintedView(*ct.GetFirstView());
    const POINT press = CentreOf(ct);
    InjectMouseMove(press);
    InjectMouseButton(VK_RBUTTON, true);
    DrainQueue();
    for (int i = 1; i <= 4; ++i) {
        InjectMouseMove(POINT{press.x + i * unit, press.y});
        DrainQueue();
    }
    during.widthDuring = tile->GetLight().width;
    during.ctOverlays = ct.m_bOverlaysAllowed && ct.m_bOverlaysVisible;
    during.otherOverlays = other.m_bOverlaysAllowed && other.m_bOverlaysVisible;
    during.ct = PaintedView(*ct.GetFirstView());
    during.other = PaintedView(*other.GetFirstView());
    if (loseCapture) {
        ReleaseCapture();
        DrainQueue();
        during.ctOverlaysAfterLoss = ct.m_bOverlaysAllowed && ct.m_bOverlaysVisible;
        during.otherOverlaysAfterLoss = other.m_bOverlaysAllowed && other.m_bOverlaysVisible;
        // The button comes up unseen: its release is not a click.
        ResetInput();
    } else {
        InjectMouseButton(VK_RBUTTON, false);
    }
    DrainQueue();
    return during;
}

// The pixels (every second one) where `withTexts` and `withoutTexts`
// differ, and how many of them `during` shows as `withoutTexts` does.
struct TextPixels {
    int text = 0, imageDuringDrag = 0;
};
TextPixels CompareTextPixels(const tile_pixels::SViewPixels& during, const tile_pixels::SViewPixels& withTexts,
                             const tile_pixels::SViewPixels& withoutTexts) {
    TextPixels out;
    const auto width = [](const tile_pixels::SViewPixels& p) { return p.screen.right - p.screen.left; };
    const auto height = [](const tile_pixels::SViewPixels& p) { return p.screen.bottom - p.screen.top; };
    const int w = std::min({width(during), width(withTexts), width(withoutTexts)});
    const int h = std::min({height(during), height(withTexts), height(withoutTexts)});
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            if (tile_pixels::MaxChannelDifference(withTexts.Shown(x, y), withoutTexts.Shown(x, y)) <= 8) continue;
            ++out.text;
            if (tile_pixels::MaxChannelDifference(during.Shown(x, y), withoutTexts.Shown(x, y)) <= 8) ++out.imageDuringDrag;
        }
    return out;
}

// On the screen: the member's corner texts (where its picture after the
// drag differs from the same picture with the texts turned off) were not
// drawn during the drag, which showed the image there, and the drag
// changed the member's screen.
void ExpectTheMembersTextsWereOffDuringTheDrag(CProgram& program, CImagePanel& member,
                                               const tile_pixels::SViewPixels& before,
                                               const tile_pixels::SViewPixels& during) {
    const auto after = PaintedView(*member.GetFirstView());
    RunByName(program, "ToggleShowImageInfo");
    const auto noTexts = PaintedView(*member.GetFirstView());
    RunByName(program, "ToggleShowImageInfo");
    const TextPixels pixels = CompareTextPixels(during, *after, *noTexts);
    EXPECT_GT(pixels.text, 20) << "the member shows corner texts after the drag";
    EXPECT_GE(pixels.imageDuringDrag * 10, pixels.text * 9)
        << pixels.imageDuringDrag << " of " << pixels.text << " text pixels showed the image during the drag";
    EXPECT_GT(ChangedSamples(before, during), 20) << "the drag changed the member's screen";
}

}  // namespace smartlink_drawing

using namespace smartlink_drawing;

TEST_F(SmartLinkDrawingProgramTest, AZoomDragTakesTheOverlaysOffEveryLinkedPanelUntilTheRelease) {
    CheckWhenLoaded("shown.qvs", [](CProgram& program, int& checked) {
        CImagePanel* ct = ActivateHungCtPanel(program);
        if (ct == nullptr) return;
        CImagePanel* other = OtherShownPanel(*ct);
        ASSERT_NE(other, nullptr) << "the CT's page shows another image panel";
        ASSERT_EQ(ct->GetSmartLink(), nullptr);
        const int unit = ct->m_pMetrics ? ct->m_pMetrics->Scale(1.0f) : 32;

        // Unlinked: the other panel keeps its overlays through the drag.
        const SDuringDrag alone = ZoomDrag(program, *ct, *other, unit);
        EXPECT_FALSE(alone.ctOverlays) << "the dragged panel draws without its overlays";
        EXPECT_TRUE(alone.otherOverlays);
        EXPECT_TRUE(ct->m_bOverlaysVisible && ct->m_bOverlaysAllowed) << "back at the release";

        // The link tool: the CT dropped on the other panel.
        if (!LinkByTool(program, *ct, *other)) return;
        const auto linkedBefore = PaintedView(*other->GetFirstView());

        const SDuringDrag linked = ZoomDrag(program, *ct, *other, unit);
        EXPECT_FALSE(linked.ctOverlays);
        EXPECT_FALSE(linked.otherOverlays) << "the linked panel draws without its overlays too";
        EXPECT_TRUE(other->m_bOverlaysVisible) << "and has them again after the release";
        EXPECT_TRUE(ct->m_bOverlaysVisible && ct->m_bOverlaysAllowed);
        ExpectTheMembersTextsWereOffDuringTheDrag(program, *other, *linkedBefore, *linked.other);
        ct->SetSmartLink(nullptr);
        DrainQueue();
        checked = 1;
    });
}

TEST_F(SmartLinkDrawingProgramTest, AWindowDragTakesTheOverlaysOffEveryLinkedPanelUntilItEnds) {
    CheckWhenLoaded("shown.qvs", [](CProgram& program, int& checked) {
        CImagePanel* ct = ActivateHungCtPanel(program);
        if (ct == nullptr) return;
        CImagePanel* other = OtherShownPanel(*ct);
        ASSERT_NE(other, nullptr) << "the CT's page shows another image panel";
        ASSERT_EQ(ct->GetSmartLink(), nullptr);
        const int unit = ct->m_pMetrics ? ct->m_pMetrics->Scale(1.0f) : 32;

        // Unlinked: only the dragged panel goes without its overlays.
        const SDuringWindowDrag alone = WindowDrag(*ct, *other, unit, false);
        EXPECT_GT(alone.widthDuring, alone.widthBefore) << "the drag to the right widened the CT's window";
        EXPECT_FALSE(alone.ctOverlays) << "the dragged panel draws without its overlays";
        EXPECT_TRUE(alone.otherOverlays);
        EXPECT_TRUE(ct->m_bOverlaysVisible && ct->m_bOverlaysAllowed) << "back at the release";

        if (!LinkByTool(program, *ct, *other)) return;
        ActivateHungCtPanel(program);
        for (const bool loseCapture : {false, true}) {
            SCOPED_TRACE(loseCapture ? "the capture lost" : "released");
            const auto linkedBefore = PaintedView(*other->GetFirstView());
            const SDuringWindowDrag linked = WindowDrag(*ct, *other, unit, loseCapture);
            EXPECT_GT(linked.widthDuring, linked.widthBefore) << "the dragged panel's window changed";
            EXPECT_GT(ChangedSamples(*linked.ctBefore, *linked.ct), 20) << "and its screen with it";
            EXPECT_FALSE(linked.ctOverlays);
            EXPECT_FALSE(linked.otherOverlays) << "the linked panel draws without its overlays too";
            if (loseCapture) {
                EXPECT_TRUE(linked.ctOverlaysAfterLoss) << "back as soon as the capture is lost";
                EXPECT_TRUE(linked.otherOverlaysAfterLoss);
            }
            EXPECT_TRUE(ct->m_bOverlaysVisible && ct->m_bOverlaysAllowed);
            EXPECT_TRUE(other->m_bOverlaysVisible && other->m_bOverlaysAllowed);
            ExpectTheMembersTextsWereOffDuringTheDrag(program, *other, *linkedBefore, *linked.other);
        }
        ct->SetSmartLink(nullptr);
        DrainQueue();
        checked = 1;
    });
}

TEST_F(SmartLinkDrawingProgramTest, APartnersFrameCommandsTurnTheLinksMagicGlassLinkOver) {
    CheckWhenLoaded("shown.qvs", [](CProgram& program, int& checked) {
        CImagePanel* ct = ActivateHungCtPanel(program);
        if (ct == nullptr) return;
        CImagePanel* other = OtherShownPanel(*ct);
        ASSERT_NE(other, nullptr) << "the CT's page shows another image panel";
        if (!LinkByTool(program, *ct, *other)) return;
        ActivateHungCtPanel(program);
        ISmartLink* link = ct->GetSmartLink();
        ASSERT_FALSE(link->IsMagicGlassLink());
        CTQSystemItem* toggle = program.App().CommandManager()->GetVariable(1349);
        ASSERT_NE(toggle, nullptr);
        for (uint32_t id : {33439u, 5258u, 5258u, 33439u}) {
            SCOPED_TRACE(id);
            const bool before = link->IsMagicGlassLink();
            program.App().HandleExternalCommand("{masterfrm " + std::to_string(id) + "}");
            DrainQueue();
            EXPECT_EQ(link->IsMagicGlassLink(), !before);
            EXPECT_EQ(toggle->GetValue(), link->IsMagicGlassLink() ? 1 : 0) << "the menu's toggle shows it";
        }
        ct->SetSmartLink(nullptr);
        DrainQueue();
        checked = 1;
    });
}
