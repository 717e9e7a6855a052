// The program end to end with key images of the report: the reader opens
// the fixture archive's study and runs "CreateKeyImage" on the current
// tile. The tile's display state becomes a figure of the study's report, and
// the tile's report icon shows it "as displayed". A new window makes the
// icon plain "attached"; the stored window makes it "as displayed" again,
// and a click on the icon asks whether to take the image off the report and,
// with Yes, does. A presentation state made here with "CreatePS" and shown
// on the tile takes the ruler the reader then draws on it.

#include <algorithm>
#include <cstdlib>

#include "app/program/ViewerInputs.h"
#include "annotations/AnnotationSet.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SampleArchiveSuite.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace report_figure_program {

using namespace program_test;

// The archive is started once for the suite and stays up between the tests, while each test starts
// a viewer of its own with RunViewer. What a test needs from the viewer must therefore be set up
// in its own hooks.
class ReportFigureProgramTest : public SampleArchiveSuite<ReportFigureProgramTest> {
public:
    static void SetUpTestSuite() { StartArchive("/tmp/qvkeyimageXXXXXX"); }
    static void TearDownTestSuite() { StopArchive(); }
};

// Walks from the tile's image to its group and on to the study. The cast gives null for a missing
// group or one of another type, so null means no DICOM group, no study or no report state; callers
// must check for it. The tile must hold an image, as GetImage() is used unchecked.
CPSData* ReportOf(CTileImg& tile) {
    auto* group = dynamic_cast<CDcvGroup*>(tile.GetImage()->GetGroup());
    return group != nullptr && group->study != nullptr ? group->study->FindReportPresentationState() : nullptr;
}

// How many of the icon's points differ between two paintings of the view.
int Differing(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b, const RECT& icon) {
    // Right and bottom are left out, as usual for a RECT: an icon from 10 to 26 both ways compares
    // 16 x 16 points, so the count is at most 256. An empty rectangle gives 0, which fails the
    // callers' checks for a drawn icon. Both paintings must be of the same view, since the same x
    // and y are read in each.
    int n = 0;
    for (int y = icon.top; y < icon.bottom; ++y)
        for (int x = icon.left; x < icon.right; ++x) n += a.Shown(x, y) != b.Shown(x, y);
    return n;
}

struct SIconSeen {
    bool visible = false;
    // Starts at a value the tests never expect; they look for 0 (as displayed) and 1 (attached,
    // display changed). A reading that was never taken cannot pass for either.
    int state = -2;
    std::string text;
};

SIconSeen ReportIcon(CTileImg& tile) {
    // Brings the icons up to date with the tile first, so the reading does not depend on whether
    // the tile has been painted since the last change. The values are copied out because the tests
    // compare readings from several moments of the same icon.
    tile.UpdateStatusIcons();
    SIconSeen seen;
    seen.visible = tile.Icons().IsVisible(CTileImg::kIconReport);
    seen.state = tile.Icons().Icon(CTileImg::kIconReport).state;
    seen.text = tile.Icons().Icon(CTileImg::kIconReport).text;
    return seen;
}

}  // namespace report_figure_program

using namespace report_figure_program;

// The hook only gathers what it sees, and the checks follow once the viewer has ended. Start
// values such as -1 are results no check accepts, so a hook that returns early shows up as a
// failed check instead of passing unnoticed.
TEST_F(ReportFigureProgramTest, CreateKeyImageAttachesTheTileAndTheReportIconTakesItOff) {
    int made = -1, figures = -1, references = -1, figuresAfter = -1, referencesAfter = -1;
    SIconSeen before, stored, changed, again, removed;
    int iconPixelsStored = 0, iconPixelsChanged = 0;
    bool linked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        // EXPECT records a failure but goes on, and ASSERT cannot be used in a lambda that returns
        // a value. The explicit return is what keeps the null pointers below from being used.
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = inputs->CurrentTile();
        // The command works on the current tile while the paintings come from the view. Both must
        // be the same tile, or the icon's state and its pixels would be compared for different
        // images.
        EXPECT_TRUE(view && tile && view->GetTile() == tile);
        if (!view || !tile || view->GetTile() != tile) return true;
        before = ReportIcon(*tile);
        const auto shownBefore = PaintedView(*view);

        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreateKeyImage");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        made = command->Run(nullptr);
        InputsDrain(program);
        CPSData* report = ReportOf(*tile);
        // A study without a report state counts as 0 figures, which the later check for 1 rejects.
        figures = report != nullptr ? static_cast<int>(report->FigureCount()) : 0;
        references = tile->GetImage()->GetReportReferences();
        linked = report != nullptr && tile->GetLinkedFigurePS() == report;
        stored = ReportIcon(*tile);
        // Copied by value and used again for the changed window below, so both pixel counts cover
        // the same area.
        const RECT icon = tile->Icons().Icon(CTileImg::kIconReport).drawn;
        const auto shownStored = PaintedView(*view);
        iconPixelsStored = Differing(*shownBefore, *shownStored, icon);
        SaveWindowPng(view->GetSafeHwnd(), "program_key_image_attached.png");
        // Pictures are written only when QV_TEST_PICTURES is set, into the directory it names; no
        // check depends on them.
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            shownStored->shown->SavePng(std::string(pictures) + "/program_key_image_attached.png");

        // The user types another window: the tile no longer shows the figure.
        SNumericInputData* window = inputs->GetWindowValueData();
        EXPECT_NE(window, nullptr);
        if (!window) return true;
        // Read before the change, so that exactly this width can be set again later. Only the
        // width moves: a stored 400 becomes 700, and that alone must make the icon drop "as
        // displayed".
        const double storedWidth = tile->GetLight().width;
        window->SetValue(storedWidth + 300, nullptr);
        InputsDrain(program);
        changed = ReportIcon(*tile);
        const auto shownChanged = PaintedView(*view);
        // Compared with the stored painting, not the first one: the icon is visible in both, so
        // the count shows its picture changing, not its appearing.
        iconPixelsChanged = Differing(*shownStored, *shownChanged, icon);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            shownChanged->shown->SavePng(std::string(pictures) + "/program_key_image_changed.png");

        // Back to the stored window: as displayed again; a click on the icon
        // asks, and the first button (Yes) takes the image off the report.
        window->SetValue(storedWidth, nullptr);
        InputsDrain(program);
        again = ReportIcon(*tile);
        // The rectangle is in the view's client coordinates and the injected mouse takes screen
        // coordinates, hence the conversion after taking the centre. With left 10 and right 26 the
        // click falls at x = 18 in the view.
        const RECT drawn = tile->Icons().Icon(CTileImg::kIconReport).drawn;
        POINT click{(drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2};
        ClientToScreen(view->GetSafeHwnd(), &click);
        InjectMouseMove(click);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        // The injected click is handled by the message loop, which also has to bring up the
        // question and take its answer. Reading the counts straight after the click would still
        // find the image attached.
        InputsPumpUntil(program, [&] { return tile->GetImage()->GetReportReferences() == 0; });
        // Here a missing report gives -1, not 0 as above, because 0 is the expected result and a
        // report that was never made must not look like an emptied one.
        figuresAfter = report != nullptr ? static_cast<int>(report->FigureCount()) : -1;
        referencesAfter = tile->GetImage()->GetReportReferences();
        removed = ReportIcon(*tile);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("keyimage.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(before.visible) << "nothing attached yet";
    ASSERT_EQ(made, 1) << run.AllMessages();
    EXPECT_EQ(figures, 1);
    EXPECT_EQ(references, 1);
    EXPECT_TRUE(linked);
    EXPECT_TRUE(stored.visible);
    EXPECT_EQ(stored.state, 0);
    EXPECT_EQ(stored.text, "Image attached to report, as displayed");
    EXPECT_GT(iconPixelsStored, 20) << "the icon is drawn";
    EXPECT_TRUE(changed.visible);
    EXPECT_EQ(changed.state, 1);
    EXPECT_EQ(changed.text, "Image attached to report");
    EXPECT_GT(iconPixelsChanged, 0) << "the icon's other picture";
    EXPECT_EQ(again.state, 0);
    // The question, answered Yes.
    ASSERT_EQ(run.boxes.size(), 1u) << run.AllMessages();
    // Exactly one box also shows that attaching the image and changing the window asked nothing;
    // only the click on the icon did.
    EXPECT_EQ(run.boxes[0], "This image is attached to the report.\nDo you want to remove it?");
    EXPECT_EQ(figuresAfter, 0);
    EXPECT_EQ(referencesAfter, 0);
    EXPECT_FALSE(removed.visible);
}

// Makes a presentation state, shows it on the tile, then draws a ruler by mouse. The ruler must
// end up among the annotations of the state's figure and not among the tile's own, and the figure
// must stay the same object throughout.
TEST_F(ReportFigureProgramTest, ARulerDrawnOnATileOfAStateMadeHereGoesIntoTheStatesFigure) {
    int made = -1, modified = -1, own = -1, grouped = -1, coloured = 0;
    bool linked = false, same = false;
    size_t figures = 0;
    std::string lines;
    SViewerHooks hooks;
    // The creator window, answered "OK" with its stored label.
    hooks.onDialog = [](CProgram& program, CTQFloatingWindow& dialog) { AnswerDialog(program, dialog, {}, "OK"); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = inputs->CurrentTile();
        CDcvStudy* study = tile != nullptr ? tile->GetStudy() : nullptr;
        EXPECT_TRUE(view && study && view->GetTile() == tile);
        if (!view || !study || view->GetTile() != tile) return true;
        // A copy of the list, taken before the command runs. The new state is found below as the
        // one entry that is not in it, so the study may already hold other states.
        const std::vector<CPSData*> before = study->PresentationStates();
        made = program.App().Commands()->BuiltIn("CreatePS")->Run(nullptr);
        InputsDrain(program);
        CPSData* state = nullptr;
        for (CPSData* s : study->PresentationStates())
            if (std::find(before.begin(), before.end(), s) == before.end()) state = s;
        if (state == nullptr) return true;
        // Shown on the panel as a linked cell or a stored layout shows it.
        panel->PlayActions("ApplyPSData " + state->GetSOPInstanceUID() + " 1\n", false);
        InputsDrain(program);
        IPSFigure* figure = tile->GetLinkedFigure();
        linked = figure != nullptr && figure->GetPresentationState() == state;
        // Without the link the ruler would be drawn on a tile that does not show the state, and
        // nothing below would mean anything. The check after the run reports the missing link.
        if (!linked) return true;

        // The reader draws a ruler across the slice.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        // The points are mapped through the tile's orientation, so on a turned image the drag need
        // not be horizontal. That is why the sampling below interpolates y as well as x.
        const POINT from = tile->MapPointByOrientation(POINT{60, 120});
        const POINT to = tile->MapPointByOrientation(POINT{200, 120});
        annotation_program::InjectDrag(*view, from, to);
        InputsDrain(program);
        // Compares the pointers: a new figure with equal content would fail here.
        same = tile->GetLinkedFigure() == figure;
        figures = state->FigureCount();
        lines = figure->GetFigureAnnotationLines();
        modified = tile->GetModifiedState();
        // If the tile's annotations are of another type, own and grouped stay -1 and both checks
        // fail, where a default of 0 would let the first one pass.
        if (auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations())) {
            own = static_cast<int>(set->Own().size());
            grouped = 0;
            for (const auto& group : set->Groups()) grouped += static_cast<int>(group->m_members.size());
        }
        // The ruler is drawn in colour along its line.
        const auto shown = PaintedView(*view);
        // Samples nine inner points at tenths of the line and leaves out both ends. If the mapping
        // leaves the points as they are, x runs from 74 (i = 1) to 186 (i = 9) at y = 120.
        for (int i = 1; i < 10; ++i) {
            const int x = from.x + (to.x - from.x) * i / 10, y = from.y + (to.y - from.y) * i / 10;
            bool hit = false;
            // Looks up to two rows above and below, so a line drawn slightly off the computed
            // point still counts. The search stops at the first hit, and a point adds at most 1.
            for (int dy = -2; dy <= 2 && !hit; ++dy) {
                const uint32_t c = shown->Shown(x, y + dy);
                // A grey pixel has three equal channels, so any difference means colour: 0x808080
                // is no hit, 0xFFFF00 is one. The test does not depend on which colour the ruler
                // has.
                hit = ((c >> 16) & 0xFF) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF);
            }
            coloured += hit;
        }
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            shown->shown->SavePng(std::string(pictures) + "/program_state_ruler.png");
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("stateruler.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(made, 1) << run.AllMessages();
    ASSERT_TRUE(linked) << "the state made here is shown on the tile";
    EXPECT_TRUE(same) << "the tile still shows the state's figure";
    // A second figure here would mean that the drawing was stored beside the state's figure
    // instead of in it.
    EXPECT_EQ(figures, 1u) << "the same figure took the tile's state";
    EXPECT_NE(lines.find("ruler"), std::string::npos) << lines;
    EXPECT_EQ(own, 0);
    EXPECT_EQ(grouped, 1) << "the ruler shows as the state's";
    EXPECT_EQ(modified, 2);
    // Out of nine sampled points, one may miss.
    EXPECT_GE(coloured, 8);
}

// "ModeAttach" from its menu item, then a click on the tile: the tile's
// display becomes a figure of the report and its report icon is drawn; the
// tool stays chosen ("Settings/KeepCursor"); a second click on the tile,
// which still shows the figure, asks and takes it off again.
TEST_F(ReportFigureProgramTest, TheAttachToolPutsTheClickedTileOnTheReportAndTakesItOff) {
    int toolMode = -1, toolModeAfter = -1, figures = -1, references = -1, referencesAfter = -1, iconPixels = 0;
    SIconSeen before, attached, removed;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        if (!panel || !inputs) return true;
        InputsActivate(program, *panel);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        // Taken from the view itself, because this test clicks on the view and does not run a
        // command on the current tile.
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        EXPECT_NE(tile, nullptr);
        if (tile == nullptr) return true;
        before = ReportIcon(*tile);
        const auto shownBefore = PaintedView(*view);
        Corvane::ICommand* tool = program.App().Commands()->FindByName("ModeAttach");
        EXPECT_NE(tool, nullptr);
        if (tool == nullptr) return true;
        tool->Run(nullptr);
        InputsDrain(program);
        // Read from the panel host after the queue is drained. It is read again after the first
        // click, to show that using the tool did not drop it.
        toolMode = ImagePanelHostOrDefault().GetMouseToolMode();
        RECT client{};
        GetClientRect(view->GetSafeHwnd(), &client);
        const POINT middle{client.right / 2, client.bottom / 2};
        // The queue is drained between press and release, so the view has dealt with the press
        // before the release is injected.
        const auto click = [&](int shift) {
            // The second click lies apart from the first: no double click.
            InjectMouseMove(annotation_program::OnScreen(*view, POINT{middle.x + shift, middle.y}));
            InjectMouseButton(VK_LBUTTON, true);
            InputsDrain(program);
            InjectMouseButton(VK_LBUTTON, false);
            InputsDrain(program);
        };
        click(0);
        // Looked up only after the click, as the report state may not exist before something is
        // attached.
        CPSData* report = ReportOf(*tile);
        figures = report != nullptr ? static_cast<int>(report->FigureCount()) : 0;
        references = tile->GetImage()->GetReportReferences();
        attached = ReportIcon(*tile);
        toolModeAfter = ImagePanelHostOrDefault().GetMouseToolMode();
        const auto shownAttached = PaintedView(*view);
        iconPixels = Differing(*shownBefore, *shownAttached, tile->Icons().Icon(CTileImg::kIconReport).drawn);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            shownAttached->shown->SavePng(std::string(pictures) + "/program_attach_tool.png");
        click(20);
        // The second click brings up the question, so the removal can come later than the click's
        // own draining; the wait ends when the image has no report reference left.
        InputsPumpUntil(program, [&] { return tile->GetImage()->GetReportReferences() == 0; });
        referencesAfter = tile->GetImage()->GetReportReferences();
        removed = ReportIcon(*tile);
        // The tool would otherwise stay chosen, as the check on toolModeAfter shows.
        ImagePanelHostOrDefault().SetMouseToolMode(0);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("attachtool.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(before.visible);
    EXPECT_EQ(toolMode, 2) << "the attach tool";
    EXPECT_EQ(figures, 1) << run.AllMessages();
    EXPECT_EQ(references, 1);
    EXPECT_TRUE(attached.visible);
    EXPECT_EQ(attached.text, "Image attached to report, as displayed");
    EXPECT_GT(iconPixels, 20) << "the report icon is drawn";
    EXPECT_EQ(toolModeAfter, 2) << "KeepCursor keeps the tool";
    // One box for two clicks: the first attached the image without asking, and only the second
    // raised the question.
    ASSERT_EQ(run.boxes.size(), 1u) << run.AllMessages();
    EXPECT_EQ(run.boxes[0], "This image is attached to the report.\nDo you want to remove it?");
    EXPECT_EQ(referencesAfter, 0);
    EXPECT_FALSE(removed.visible);
}
