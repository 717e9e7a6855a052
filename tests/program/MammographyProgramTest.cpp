// The mammography tools of the Mammo menu in the running viewer: the skin
// line drawn along the sample mammogram's breast outline and hidden again,
// the breast image inverted inside the breast only, and the snap pop-up
// whose nine positions snap the image.

#include <algorithm>
#include <cmath>
#include <string>

#include "annotations/AnnBezier.h"
#include "annotations/AnnotationSet.h"
#include "app/program/Program.h"
#include "app/program/ReadingCommandHosts.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/MammographyModule.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/FloatingToolbar.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarRow.h"

namespace mammography_program {

using namespace program_test;

class MammographyProgramTest : public ArchiveProgramTest {};

int RunCommand(CProgram& program, const char* name, Corvane::ICommandData* data = nullptr) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    return command != nullptr ? command->Run(data) : -1;
}

int Grey(uint32_t rgb) { return static_cast<int>(((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3); }

// The sample's mammogram hung, its cell active and its pixels in, with the
// corner texts and letters off (the screen is the image and what is drawn
// over it); null with a failure noted.
CTileView* ShownMammogram(CProgram& program) {
    CImagePanel* panel = ActivateMammogramPanel(program);
    if (panel == nullptr) return nullptr;
    CTileView& view = *panel->GetFirstView();
    CTileImg* tile = view.GetTile();
    const bool ready =
        tile != nullptr && InputsPumpUntil(program, [&] { return tile->IsImageComplete() && tile->GetPixelImage(); });
    EXPECT_TRUE(ready) << "the mammogram's pixels";
    if (!ready) return nullptr;
    EXPECT_EQ(RunCommand(program, "SetShowImageInfo", new Corvane::CCD_Data<int32_t>(0)), 0);
    EXPECT_EQ(RunCommand(program, "SetOrientationInfo", new Corvane::CCD_Data<int32_t>(0)), 0);
    InputsDrain(program);
    return &view;
}

// Tools ▸ Mammo ▸ the item, clicked as the user does.
void ClickMammoMenuItem(CProgram& program, CTileView& view, int32_t id) {
    CHeadlessHand hand(program);
    CTQMenu* tools = toolbars_walk::MenuOfGroup(GetAncestor(view.GetSafeHwnd(), GA_ROOT), 11004);
    ASSERT_NE(tools, nullptr) << "the Tools menu";
    toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(tools->IsOpen() && tools->GetMenuBody());
    CTQMenu* mammo = toolbars_walk::MenuOfGroup(tools->GetMenuBody()->GetSafeHwnd(), 10029);
    ASSERT_NE(mammo, nullptr) << "Tools > Mammo";
    toolbars_walk::Click(hand, toolbars_walk::Centre(mammo->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(mammo->IsOpen() && mammo->GetMenuBody());
    CTQButton* item = toolbars_walk::ButtonOfItem(mammo->GetMenuBody()->GetSafeHwnd(), id);
    ASSERT_NE(item, nullptr) << "item " << id << " in the Mammo menu";
    toolbars_walk::Click(hand, toolbars_walk::Centre(item->GetSafeHwnd()), VK_LBUTTON);
    InputsDrain(program);
}

// How many drawn points of the skin line's curves lie inside the view, and
// at how many the screen shows the white line (or beside it: it is a pixel wide).
void WhiteAlongTheLine(CAnnotationSet& set, const CAnnotationGroup& group, const CTileImg& tile,
                       const tile_pixels::SViewPixels& shown, int& onLine, int& white) {
    for (const CAnnotation* member : group.m_members) {
        const auto* line = dynamic_cast<const CAnnBezierLine*>(member);
        ASSERT_NE(line, nullptr);
        for (auto [x, y] : line->Samples()) {
            set.ImageToScreenF(x, y);
            const int vx = static_cast<int>(std::lround(x)), vy = static_cast<int>(std::lround(y));
            if (vx < 1 || vy < 1 || vx + 1 >= tile.m_sizeView.cx || vy + 1 >= tile.m_sizeView.cy) continue;
            ++onLine;
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx) {
                    // Drawn smoothed: the line's pixel is near white, not always exactly.
                    const uint32_t c = shown.Shown(vx + dx, vy + dy);
                    hit = (c >> 16 & 0xFF) >= 0xD0 && (c >> 8 & 0xFF) >= 0xD0 && (c & 0xFF) >= 0xD0;
                }
            white += hit;
        }
    }
}

// The skin-line group of a set, or null.
const CAnnotationGroup* SkinLineGroup(const CAnnotationSet& set) {
    for (const auto& g : set.Groups())
        if (g->GetKind() == CAnnotationSet::kSkinLineGroupKind) return g.get();
    return nullptr;
}

void CheckSkinLineAndInversion(CProgram& program, bool& checked) {
    CTileView* shown = ShownMammogram(program);
    ASSERT_NE(shown, nullptr);
    CTileView& view = *shown;
    CTileImg& tile = *view.GetTile();
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetSkinLineVisibility(), -1);
    const auto before = PaintedView(view);

    // "Skin line" on: one Bezier line per segment the image detected, drawn
    // in the skin-line colour (white) along the breast's edge.
    ClickMammoMenuItem(program, view, 1372);
    ASSERT_EQ(set->GetSkinLineVisibility(), 1);
    const std::vector<SQVSkinLinePatch> segments = tile.GetImage()->GetSkinLinePatches();
    ASSERT_FALSE(segments.empty());
    const CAnnotationGroup* group = SkinLineGroup(*set);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), "MammoSkinLine");
    EXPECT_EQ(group->m_members.size(), segments.size());
    EXPECT_FALSE(tile.Icons().IsVisible(CTileImg::kIconSkinLine));
    const auto lined = PaintedView(view);
    SaveScreenPng("mammography_skin_line.png");
    int onLine = 0, white = 0;
    WhiteAlongTheLine(*set, *group, tile, *lined, onLine, white);
    ASSERT_GT(onLine, 20);
    EXPECT_GT(white, onLine * 3 / 4) << "the white line lies on the curves";
    EXPECT_GT(ChangedSamples(*lined, *before), 0);

    // Off again: the group stays, hidden; the picture is the one from before.
    ClickMammoMenuItem(program, view, 1372);
    EXPECT_EQ(set->GetSkinLineVisibility(), 0);
    const auto hidden = PaintedView(view);
    EXPECT_LT(ChangedSamples(*hidden, *before), (tile.m_sizeView.cx / 4) * (tile.m_sizeView.cy / 4) / 50);

    // "Invert breast image": inside the breast the picture is inverted, the
    // background outside it stays.
    EXPECT_FALSE(tile.IsAnatomyInverted());
    ClickMammoMenuItem(program, view, 1371);
    EXPECT_TRUE(tile.IsAnatomyInverted());
    const auto inverted = PaintedView(view);
    SaveScreenPng("mammography_inverted.png");
    int tissue = 0, flipped = 0, background = 0, kept = 0;
    for (int y = 0; y < tile.m_sizeView.cy; y += 4)
        for (int x = 0; x < tile.m_sizeView.cx; x += 4) {
            const int was = Grey(hidden->Shown(x, y)), now = Grey(inverted->Shown(x, y));
            if (was > 40 && was < 215) {
                ++tissue;
                flipped += std::abs(now - (255 - was)) <= 24;
            } else if (was < 8) {
                ++background;
                kept += std::abs(now - was) <= 2;
            }
        }
    ASSERT_GT(tissue, 100);
    ASSERT_GT(background, 100);
    EXPECT_GT(flipped, tissue * 8 / 10) << "the breast shows inverted";
    EXPECT_GT(kept, background * 8 / 10) << "the background outside the breast stays black";
    // Once more: an inverted tile is not inverted again by "on".
    EXPECT_EQ(RunCommand(program, "SetInvertAnatomy", new Corvane::CCD_Data<int32_t>(1)), 0);
    EXPECT_TRUE(tile.IsAnatomyInverted());
    ClickMammoMenuItem(program, view, 1371);
    EXPECT_FALSE(tile.IsAnatomyInverted());
    const auto back = PaintedView(view);
    SaveScreenPng("mammography_inverted_off.png");
    const int samples = (tile.m_sizeView.cx / 4) * (tile.m_sizeView.cy / 4);
    EXPECT_LT(ChangedSamples(*back, *hidden), samples / 50) << "the picture from before";
    checked = true;
}

TEST_F(MammographyProgramTest, TheSkinLineAndTheInvertedBreastImageShowOnTheMammogram) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The mammography tools need the archive's mammography module.
        if (!ListPluginsAndWait(program, Archive())) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        CheckSkinLineAndInversion(program, checked);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

void CheckSnapPopUp(CProgram& program, bool& checked) {
    CTileView* shown = ShownMammogram(program);
    ASSERT_NE(shown, nullptr);
    CTileView& view = *shown;
    CTileImg& tile = *view.GetTile();
    CProgramReadingCommands* reading = program.ReadingCommands();
    ASSERT_NE(reading, nullptr);
    // The Mammo toolbar's "Snap to anatomy", clicked: at this width the
    // toolbar's items stand behind its "More" button, which shows them as a
    // strip.
    const HWND frame = GetAncestor(view.GetSafeHwnd(), GA_ROOT);
    CTQButton* snap = nullptr;
    CTQToolbar* mammo = nullptr;
    EnumChildWindows(frame, [&](HWND child) {
        auto* bar = dynamic_cast<CTQToolbar*>(CWindowObject::FromHandle(child));
        if (bar == nullptr || !IsWindowVisible(child)) return TRUE;
        const std::vector<int32_t>& hidden = bar->GetOverflowIds();
        if (CTQButton* shown = toolbars_walk::ButtonOfItem(child, 1366)) snap = shown;
        else if (std::find(hidden.begin(), hidden.end(), 1366) != hidden.end()) mammo = bar;
        return snap != nullptr || mammo != nullptr ? FALSE : TRUE;
    });
    CHeadlessHand hand(program);
    if (snap == nullptr) {
        ASSERT_NE(mammo, nullptr) << "the Mammo toolbar holds the button, shown or behind its More button";
        CTQMenu* more = dynamic_cast<CTQMenu*>(mammo->GetOverflowButton());
        ASSERT_TRUE(more != nullptr && IsWindowVisible(more->GetSafeHwnd())) << "its More button shows";
        EXPECT_EQ(mammo->GetOverflowLabel(), "More Mammo toolbar");
        toolbars_walk::Click(hand, toolbars_walk::Centre(more->GetSafeHwnd()), VK_LBUTTON);
        InputsDrain(program);
        ASSERT_TRUE(more->IsOpen() && more->GetMenuBody());
        toolbars_walk::RedrawAll();
        SaveScreenPng("mammography_toolbar_more.png");
        snap = toolbars_walk::ButtonOfItem(more->GetMenuBody()->GetSafeHwnd(), 1366);
    }
    ASSERT_NE(snap, nullptr) << "Snap to anatomy";
    toolbars_walk::Click(hand, toolbars_walk::Centre(snap->GetSafeHwnd()), VK_LBUTTON);
    InputsDrain(program);
    CTQSDFloatingToolbar* popup = reading->SnapMatrix();
    ASSERT_NE(popup, nullptr) << "the pop-up opened";
    EXPECT_TRUE(IsWindowVisible(popup->GetSafeHwnd()));
    // Nine buttons, three rows of three, laid out as their positions lie.
    const int32_t rows[3][3] = {{1296, 1289, 1290}, {1295, 1297, 1291}, {1294, 1293, 1292}};
    RECT cells[3][3]{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            CTQButton* button = toolbars_walk::ButtonOfItem(popup->GetSafeHwnd(), rows[r][c]);
            ASSERT_NE(button, nullptr) << rows[r][c];
            GetWindowRect(button->GetSafeHwnd(), &cells[r][c]);
        }
    EXPECT_EQ(toolbars_walk::ButtonsIn(popup->GetSafeHwnd()).size(), 9u);
    // Each row starts at the left edge, a row below the one before.
    for (int r = 0; r < 3; ++r) {
        for (int c = 1; c < 3; ++c) {
            EXPECT_EQ(cells[r][c].top, cells[r][0].top);
            EXPECT_GE(cells[r][c].left, cells[r][c - 1].right);
        }
        if (r > 0) {
            EXPECT_EQ(cells[r][0].left, cells[0][0].left);
            EXPECT_GE(cells[r][0].top, cells[r - 1][0].bottom);
        }
    }
    toolbars_walk::RedrawAll();
    {
        RECT r{};
        GetWindowRect(popup->GetSafeHwnd(), &r);
        EXPECT_TRUE(MatchesScreenReference(r, "snap-matrix", 1));
    }
    // The same pop-up by the image command.
    EXPECT_EQ(RunCommand(program, "ShowImageSnapMatrix"), 0);
    popup = reading->SnapMatrix();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(toolbars_walk::ButtonsIn(popup->GetSafeHwnd()).size(), 9u);

    // A click on "Snap to bottom right" snaps the image there (its detected
    // region's corner in the view's corner) and closes the pop-up.
    const auto before = PaintedView(view);
    CTQButton* corner = toolbars_walk::ButtonOfItem(popup->GetSafeHwnd(), 1292);
    ASSERT_NE(corner, nullptr);
    toolbars_walk::Click(hand, toolbars_walk::Centre(corner->GetSafeHwnd()), VK_LBUTTON);
    InputsDrain(program);
    EXPECT_EQ(reading->SnapMatrix(), nullptr) << "closed by the pick";
    EXPECT_EQ(tile.GetAlignmentPosition(), 3);
    EXPECT_EQ(tile.GetFitRegion(), 2);
    const auto after = PaintedView(view);
    EXPECT_GT(ChangedSamples(*after, *before), 100);
    checked = true;
}

TEST_F(MammographyProgramTest, TheSnapPopUpOffersTheNinePositionsAndAPickSnapsTheMammogram) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The mammography tools need the archive's mammography module.
        if (!ListPluginsAndWait(program, Archive())) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        CheckSnapPopUp(program, checked);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("shown.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The skin line asked for while the mammogram's pixels are still on their
// way (the archive holds every frame): icon 4 says it is pending; once the
// frames come, the line is drawn without a further step.
TEST_F(MammographyProgramTest, ASkinLineAskedForDuringTheDownloadPendsThenShowsWhenThePixelsArrive) {
    Archive().SetHeadersOnly(true);
    Archive().HoldReplies("/cases/frame.jsp");
    SReleaseHeldAtEnd release{Archive()};
    bool checked = false;
    SViewerHooks hooks;
    // The frames held back keep the transfers busy, so the mammography
    // module comes with the user's profile at the sign-in, before them.
    const std::string launch = LaunchFile("pending.qvs");
    hooks.atStart = [&](CProgram& program) {
        Archive().SetUserProfile("<config>" + program.App().Settings().SaveProfile() + "<plugins>" +
                                 kMammographyModuleList + "</plugins></config>");
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (!program.App().CommandGroups().features.mammography) {
            ADD_FAILURE() << "the profile's plug-in list names the mammography module";
            return true;
        }
        CImagePanel* panel = ActivateMammogramPanel(program);
        if (panel == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        CTileImg* tile = view.GetTile();
        if (tile == nullptr || tile->IsImageComplete()) {
            ADD_FAILURE() << "the mammogram's pixels are held back";
            return true;
        }
        EXPECT_EQ(RunCommand(program, "SetShowImageInfo", new Corvane::CCD_Data<int32_t>(0)), 0);
        ClickMammoMenuItem(program, view, 1372);
        EXPECT_TRUE(tile->HasProcessingRequest(SImageProcessingData::kSkinLine));
        EXPECT_TRUE(tile->Icons().IsVisible(CTileImg::kIconSkinLine));
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconSkinLine).Highlight(), 3);
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconSkinLine).text, "Skin line processing pending");
        // Asked again while it waits: still one request.
        EXPECT_EQ(RunCommand(program, "SetSkinline", new Corvane::CCD_Data<int32_t>(1)), 0);
        PaintAll();
        SaveScreenPng("mammography_skin_line_pending.png");
        // (A tile without any pixels yet paints nothing, its icons neither:
        // the pending state is the icon's own.)
        auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
        if (set == nullptr) {
            ADD_FAILURE() << "the tile has its annotation set";
            return true;
        }
        EXPECT_EQ(set->GetSkinLineVisibility(), -1);

        Archive().ReleaseHeld();
        const bool drawn = InputsPumpUntil(program, [&] { return set->GetSkinLineVisibility() == 1; });
        EXPECT_TRUE(drawn) << "the skin line came with the pixels";
        if (!drawn) return true;
        EXPECT_FALSE(tile->HasProcessingRequest(SImageProcessingData::kSkinLine));
        EXPECT_FALSE(tile->Icons().IsVisible(CTileImg::kIconSkinLine));
        const CAnnotationGroup* group = SkinLineGroup(*set);
        EXPECT_TRUE(group != nullptr && group->m_members.size() == tile->GetImage()->GetSkinLinePatches().size());
        EXPECT_TRUE(group != nullptr && !group->m_members.empty());
        if (group == nullptr) return true;
        const auto lined = PaintedView(view);
        SaveScreenPng("mammography_skin_line_arrived.png");
        int onLine = 0, white = 0;
        WhiteAlongTheLine(*set, *group, *tile, *lined, onLine, white);
        EXPECT_GT(onLine, 20);
        EXPECT_GT(white, onLine * 3 / 4);
        checked = true;
        ResetInput();
        return true;
    };
    SProgramOptions byHttp;
    byHttp.streaming = 0;
    const SViewerRun run = RunViewer({}, EUntil::Loaded, byHttp, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace mammography_program
