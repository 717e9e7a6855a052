// The running viewer's Help menu and the mammogram's keys and scale: Help >
// About opens the about box over the master frame with the product and its
// version, and its Ok button ends it; the profile's Ctrl+Shift+Right steps
// the active mammogram round the four corners of its view; "ShowScaleRight"
// draws the scale along the mammogram's right edge.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/AboutBox.h"
#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "commands/ReadingCommands.h"
#include "commands/Shortcut.h"
#include "dicom/DcvImage.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"

namespace help_and_mammo_keys {

using namespace program_test;

class HelpAndMammoKeysProgramTest : public ArchiveProgramTest {};

int RunCommand(CProgram& program, const char* name, Corvane::ICommandData* data = nullptr) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    return command != nullptr ? command->Run(data) : -1;
}

// The sample's mammogram hung in the active cell with its pixels in, the
// corner texts and letters off; null with a failure noted.
CTileView* ShownMammogram(CProgram& program) {
    CImagePanel* panel = ActivateMammogramPanel(program);
    if (panel == nullptr || panel->GetFirstView() == nullptr) return nullptr;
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

// --- Help > About ---

void CheckAboutBox(CProgram& program, bool& checked) {
    const HWND master = program.Frames().MasterFrameWindow();
    ASSERT_NE(master, nullptr);
    CHeadlessHand hand(program);
    CTQMenu* help = toolbars_walk::MenuOfGroup(master, 11007);
    ASSERT_NE(help, nullptr) << "the main menu's Help";
    toolbars_walk::Click(hand, toolbars_walk::Centre(help->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(help->IsOpen() && help->GetMenuBody()) << "Help opens";
    CTQButton* about = toolbars_walk::ButtonOfItem(help->GetMenuBody()->GetSafeHwnd(), 1336);
    ASSERT_NE(about, nullptr) << "Help > About";

    // The box runs its own loop; these steps run inside it, each after the
    // input the one before injected.
    CModalSteps steps;
    bool seen = false, ended = false;
    std::string title, text;
    RECT onScreen{}, frame{};
    int looks = 0;
    std::function<void()> look = [&] {
        const std::vector<CTQAboutBox*> boxes = toolbars_walk::Shown<CTQAboutBox>();
        if (boxes.empty()) {
            // Not open yet: after the messages queued before it.
            if (++looks < 100) steps.Then(look);
            return;
        }
        seen = true;
        CTQAboutBox& box = *boxes.front();
        title = box.GetTitle();
        text = box.GetText();
        GetWindowRect(box.GetSafeHwnd(), &onScreen);
        GetWindowRect(master, &frame);
        EXPECT_EQ(GetWindow(box.GetSafeHwnd(), GW_OWNER), master) << "owned by the master frame";
        EXPECT_EQ(box.ButtonIds(), (std::vector<int>{kMbIdOk}));
        toolbars_walk::RedrawAll();
        EXPECT_TRUE(MatchesScreenReference(onScreen, "about-box", 1));
        HWND ok = nullptr;
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Ok")
                if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) ok = window->GetSafeHwnd();
        ASSERT_NE(ok, nullptr) << "its Ok button";
        const POINT at = toolbars_walk::Centre(ok);
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    };
    // The release queued before the first step: the queue keeps the order
    // things arrive in, so the step comes after the click's own work.
    hand.Move(toolbars_walk::Centre(about->GetSafeHwnd()));
    hand.Button(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    steps.Then(look);
    InputsDrain(program);
    ended = toolbars_walk::Shown<CTQAboutBox>().empty();
    ASSERT_TRUE(seen) << "the about box opened";
    EXPECT_TRUE(ended) << "Ok ended it";
    EXPECT_EQ(title, "About " + CQVApp::GetProductTitle());
    EXPECT_NE(text.find(CQVApp::GetProductTitle() + "\n" + program.App().GetVersionText()), std::string::npos) << text;
    // Over its frame.
    EXPECT_GE(onScreen.left, frame.left);
    EXPECT_LE(onScreen.right, frame.right);
    EXPECT_GE(onScreen.top, frame.top);
    EXPECT_LE(onScreen.bottom, frame.bottom);
    checked = true;
}

TEST_F(HelpAndMammoKeysProgramTest, HelpAboutShowsTheAboutBoxOverTheMasterFrameAndOkEndsIt) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CheckAboutBox(program, checked);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("about.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// --- The snap progression key ---

void PressSnapKey(CProgram& program) {
    InjectKey(VK_CONTROL, true);
    InjectKey(VK_SHIFT, true);
    InjectKey(VK_RIGHT, true);
    InjectKey(VK_RIGHT, false);
    InjectKey(VK_SHIFT, false);
    InjectKey(VK_CONTROL, false);
    InputsDrain(program);
}

void CheckSnapKey(CProgram& program, bool& checked) {
    // The profile binds the key to the command, with no argument.
    CShortcutManager& keys = program.App().Commands()->GetShortcuts();
    const SShortcutTable* base = keys.FindTable(1);
    ASSERT_NE(base, nullptr);
    CTileView* shown = ShownMammogram(program);
    ASSERT_NE(shown, nullptr);
    CTileView& view = *shown;
    CTileImg& tile = *view.GetTile();
    // A press on the mammogram gives its view the keys.
    CHeadlessHand hand(program);
    toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
    InputsDrain(program);
    const int region = tile.GetFitRegion();
    std::vector<int> positions{tile.GetAlignmentPosition()};
    std::vector<std::unique_ptr<tile_pixels::SViewPixels>> pictures;
    for (int press = 0; press < 5; ++press) {
        PressSnapKey(program);
        positions.push_back(tile.GetAlignmentPosition());
        pictures.push_back(PaintedView(view));
        SaveScreenPng("snap_key_" + std::to_string(press + 1) + ".png");
    }
    std::string walk;
    for (int p : positions) walk += " " + std::to_string(p);
    SCOPED_TRACE("positions:" + walk);
    // Forwards round the corners: each press the next corner of the table,
    // the first from wherever the view was.
    for (size_t i = 1; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i], NextSnapPosition(0, positions[i - 1], false))
            << "press " << i << " from " << positions[i - 1];
        EXPECT_TRUE(positions[i] == 1 || positions[i] == 3 || positions[i] == 5 || positions[i] == 7) << positions[i];
    }
    EXPECT_EQ(positions[5], positions[1]) << "four presses come round";
    EXPECT_EQ(tile.GetFitRegion(), region) << "the fit region stays";
    // The view shows the image's corners: the fifth press shows what the
    // first did, and the breast's side (right) differs from its opposite.
    EXPECT_EQ(ChangedSamples(*pictures[4], *pictures[0]), 0) << "the same corner, the same picture";
    int differing = 0;
    for (size_t i = 1; i < 4; ++i) differing += ChangedSamples(*pictures[i], *pictures[i - 1]) > 50;
    EXPECT_GE(differing, 2) << "the corners show different parts of the image";
    checked = true;
}

TEST_F(HelpAndMammoKeysProgramTest, CtrlShiftRightStepsTheMammogramRoundTheCornersOfItsView) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CheckSnapKey(program, checked);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("snapkey.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// --- The scale on the right ---

void CheckScaleRight(CProgram& program, bool& checked) {
    CTileView* shown = ShownMammogram(program);
    ASSERT_NE(shown, nullptr);
    CTileView& view = *shown;
    CTileImg& tile = *view.GetTile();
    EXPECT_EQ(RunCommand(program, "ShowScaleNo"), 0);
    InputsDrain(program);
    const auto without = PaintedView(view);
    EXPECT_EQ(RunCommand(program, "ShowScaleRight"), 0);
    InputsDrain(program);
    const auto with = PaintedView(view);
    SaveScreenPng("mammography_scale_right.png");
    // Where the pixels changed: all in the right part of the view.
    const int w = with->screen.right - with->screen.left, h = with->screen.bottom - with->screen.top;
    ASSERT_EQ(w, tile.m_sizeView.cx);
    int right = 0, left = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (tile_pixels::MaxChannelDifference(with->Shown(x, y), without->Shown(x, y)) <= 24) continue;
            (x >= w * 3 / 4 ? right : left) += 1;
        }
    EXPECT_GT(right, 40) << "the scale shows along the right edge";
    EXPECT_EQ(left, 0) << "and nowhere else";
    // Off again: the picture from before.
    EXPECT_EQ(RunCommand(program, "ShowScaleNo"), 0);
    InputsDrain(program);
    EXPECT_EQ(ChangedSamples(*PaintedView(view), *without), 0);
    checked = true;
}

TEST_F(HelpAndMammoKeysProgramTest, ShowScaleRightDrawsTheScaleAlongTheMammogramsRightEdge) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CheckScaleRight(program, checked);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("scale.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace help_and_mammo_keys
