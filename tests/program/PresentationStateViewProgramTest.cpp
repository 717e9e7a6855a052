// The program end to end with a presentation state from the archive: the
// study of the fixture archive carries a grayscale presentation state of
// one CT slice (the lung window, a quarter turn clockwise, a circle round
// the nodule and its label). The reader opens the study and goes to that
// slice; its presentation-state icon shows, a click opens the selector and
// a click on the state's entry shows the slice as the state does: the
// pixels are the image's in the state's window and turn, and the circle is
// drawn round the nodule. Replayed action lines take it off and put it on.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "annotations/AnnotatedPresentationState.h"
#include "app/frames/MainFrames.h"
#include "app/program/ShellFrames.h"
#include "app/program/ViewportHosts.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureData.h"
#include "commands/Macro.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "imaging/DicomImage.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SampleArchiveSuite.h"
#include "viewport/ImagePanelPSSelector.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace ps_view_program {

using namespace program_test;
namespace fs = std::filesystem;

// The referenced slice and the state's values (tools/make_sample_study.cpp).
constexpr const char* kSliceSuffix = ".3.1.20";
constexpr double kCentre = -600, kWidth = 1500;
constexpr double kCircleX = 78, kCircleY = 114.666664, kRadius = 6.666664;

// The state's file turned a quarter clockwise.
void TurnQuarter(const fs::path& state) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(state.c_str()).good());
    ASSERT_TRUE(file.getDataset()->putAndInsertUint16(DCM_ImageRotation, 90).good());
    ASSERT_TRUE(file.saveFile(state.c_str(), EXS_LittleEndianExplicit).good());
}

class PresentationStateViewProgramTest : public SampleArchiveSuite<PresentationStateViewProgramTest> {
public:
    // The sample study with its presentation state turned a quarter clockwise.
    static void SetUpTestSuite() {
        StartArchive("/tmp/qvpsviewXXXXXX",
                     [](const fs::path& folder) { TurnQuarter(folder / "DICOM" / "PR" / "PR0001"); });
    }
    static void TearDownTestSuite() { StopArchive(); }
};

// The grey a linear window gives a modality value.
int Windowed(double value, double centre, double width) {
    const double y = ((value - (centre - 0.5)) / (width - 1) + 0.5) * 255.0;
    return static_cast<int>(std::lround(std::clamp(y, 0.0, 255.0)));
}

struct SChecked {
    int flat = 0, matching = 0;  // slice points of even surroundings, and those shown as the state shows them
    int ring = 0, coloured = 0;  // points of the circle, and those drawn in colour
};

// Where the view shows image points, and what it shows there.
SChecked CheckView(CTileImg& tile, const tile_pixels::SViewPixels& px, double centre, double width) {
    SChecked out;
    CDicomImage* pixels = tile.GetPixelImage();
    CDcvImage* image = tile.GetImage();
    if (pixels == nullptr || image == nullptr) return out;
    CPixelPin pin(*pixels);
    const int w = image->GetColumns(), h = image->GetRows();
    auto raw = [&](int x, int y) { return pixels->GetPixelValue(POINT{x, y}); };
    for (int y = 8; y < h - 8; y += 9)
        for (int x = 8; x < w - 8; x += 9) {
            // Away from the circle and its label, where the slice is even.
            if (std::hypot(x - kCircleX, y - kCircleY) < kRadius + 12 || (x > 70 && x < 160 && y > 60 && y < 125))
                continue;
            // Where the slice changes little, so that the resampled view
            // shows the pixel's value within the values around it.
            double lo = 1e9, hi = -1e9;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double value = image->ToModalityValue(raw(x + dx, y + dy));
                    lo = std::min(lo, value), hi = std::max(hi, value);
                }
            if (hi - lo > 40) continue;
            ++out.flat;
            const POINT v = tile.MapPointByOrientation(POINT{x, y});
            const double zoom = tile.m_dDisplayFactorX;
            const int vx = v.x + static_cast<int>(zoom / 2), vy = v.y + static_cast<int>(zoom / 2);
            const int shown = static_cast<int>(px.Shown(vx, vy) & 0xFF);
            out.matching += shown >= Windowed(lo, centre, width) - 2 && shown <= Windowed(hi, centre, width) + 2;
        }
    for (int i = 0; i < 16; ++i) {
        const double a = i * 3.14159265358979 / 8;
        const POINT p{static_cast<int>(kCircleX + kRadius * std::cos(a)), static_cast<int>(kCircleY + kRadius * std::sin(a))};
        const POINT v = tile.MapPointByOrientation(p);
        ++out.ring;
        bool coloured = false;
        const int reach = static_cast<int>(tile.m_dDisplayFactorX) + 2;
        for (int dy = -reach; dy <= reach && !coloured; ++dy)
            for (int dx = -reach; dx <= reach && !coloured; ++dx) {
                const uint32_t c = px.Shown(v.x + dx, v.y + dy);
                coloured = ((c >> 16) & 0xFF) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF);
            }
        out.coloured += coloured;
    }
    return out;
}

}  // namespace ps_view_program

using namespace ps_view_program;

TEST_F(PresentationStateViewProgramTest, TheTilesIconAppliesTheArchivesStateToThePanel) {
    bool iconShown = false, selectorOpened = false, linked = false, unlinkedByLine = false, relinked = false;
    bool dragHeld = false, dragEnded = false;
    int orientation = -1, entries = 0;
    double width = 0, centre = 0;
    SChecked before, after;
    std::string label;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        // The slice the state shows.
        int64_t index = -1, at = 0;
        for (CTileImg* t : panel->GetTiles()) {
            if (t->GetImage() != nullptr && t->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix)) index = at;
            ++at;
        }
        EXPECT_GE(index, 0);
        if (index < 0) return true;
        panel->ShowImageAt(index, true, false, true);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        EXPECT_TRUE(tile != nullptr && tile->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix));
        if (tile == nullptr) return true;
        const auto shownBefore = PaintedView(*view);
        before = CheckView(*tile, *shownBefore, kCentre, kWidth);

        tile->UpdateStatusIcons();
        iconShown = tile->Icons().IsVisible(CTileImg::kIconPresentationState);
        EXPECT_TRUE(iconShown) << "figures " << tile->GetPresentationFigures().size() << ", display state "
                               << panel->m_nDisplayState << ", first view " << (panel->GetFirstViewTile() == tile);
        if (!iconShown) return true;
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPresentationState).text, "Presentation state(s) available");
        const RECT icon = tile->Icons().Icon(CTileImg::kIconPresentationState).drawn;
        POINT click{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
        ClientToScreen(view->GetSafeHwnd(), &click);
        InputsClickAt(click);
        InputsDrain(program);
        std::vector<CPresentationStateSelector*> open = CPresentationStateSelector::Live();
        selectorOpened = open.size() == 1 && open[0]->Popup() != nullptr;
        if (!selectorOpened) return true;
        CTQPopUpWindow* popup = open[0]->Popup();
        SaveWindowPng(popup->GetSafeHwnd(), "program_presentation_state_selector.png");
        entries = static_cast<int>(popup->Items().size());
        // The items: "No Presentation State", the state, the three overlay switches.
        EXPECT_EQ(entries, 5);
        if (entries < 2) return true;
        label = open[0]->Entries()[2].text;
        InputsClickAt(InputsWindowCentre(dynamic_cast<CWindowObject*>(popup->Items()[1])->GetSafeHwnd()));
        InputsDrain(program);
        CPresentationStateSelector::DeleteRetired();

        tile = view->GetTile();
        CPSData* state = tile->GetLinkedFigurePS();
        linked = state != nullptr;
        orientation = tile->GetOrientation();
        width = tile->GetLight().width;
        centre = tile->GetLight().centre;
        const auto shownAfter = PaintedView(*view);
        after = CheckView(*tile, *shownAfter, kCentre, kWidth);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            shownAfter->shown->SavePng(std::string(pictures) + "/program_presentation_state_applied.png");
        tile->UpdateStatusIcons();
        EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPresentationState).text, "Presentation state(s) fully applied");
        if (!state) return true;

        // The lines the panel wrote, replayed as a linked cell or a layout
        // would; the first while the user holds a drag in the view, which
        // ends with the state's annotations.
        // The zoom tool's drag holds the mouse from the press on.
        Corvane::ICommand* zoom = program.App().Commands()->FindByName("ModeZoom");
        Corvane::ICommand* plain = program.App().Commands()->FindByName("ModeDefault");
        EXPECT_TRUE(zoom != nullptr && plain != nullptr);
        if (zoom == nullptr || plain == nullptr) return true;
        zoom->Run(nullptr);
        InputsDrain(program);
        const POINT press = InputsWindowCentre(view->GetSafeHwnd());
        InjectMouseMove(press);
        InjectMouseButton(VK_LBUTTON, true);
        InputsDrain(program);
        for (int step = 1; step <= 4; ++step) {
            InjectMouseMove(POINT{press.x + 8 * step, press.y + 5 * step});
            InputsDrain(program);
        }
        dragHeld = view->Trackers().GetCaptured() != nullptr;
        panel->PlayActions("DeletePSOverlays 1\n", false);
        dragEnded = view->Trackers().GetCaptured() == nullptr && GetCapture() != view->GetSafeHwnd();
        InjectMouseButton(VK_LBUTTON, false);
        InputsDrain(program);
        plain->Run(nullptr);
        InputsDrain(program);
        unlinkedByLine = view->GetTile()->GetLinkedFigure() == nullptr;
        panel->PlayActions("ApplyPSData " + state->GetSOPInstanceUID() + " 1\n", false);
        relinked = view->GetTile()->GetLinkedFigurePS() == state;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("psview.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(iconShown) << "the slice's presentation-state icon";
    ASSERT_TRUE(selectorOpened) << "a click on the icon opens the selector";
    EXPECT_FALSE(label.empty()) << "the state is listed by its label";
    ASSERT_TRUE(linked) << "the chosen state is applied to the tile";
    EXPECT_EQ(orientation, 1) << "a quarter turn clockwise";
    EXPECT_DOUBLE_EQ(width, kWidth);
    EXPECT_DOUBLE_EQ(centre, kCentre);
    // Before, the slice showed in its own window and orientation; after, as the state shows it.
    EXPECT_GT(after.flat, 50);
    EXPECT_LT(before.matching, before.flat / 2) << before.matching << " of " << before.flat;
    // The orientation letters over the image's edges cover a few points.
    EXPECT_GE(after.matching, after.flat * 98 / 100) << after.matching << " of " << after.flat;
    EXPECT_EQ(before.coloured, 0);
    EXPECT_GE(after.coloured, after.ring * 3 / 4) << "the circle round the nodule";
    EXPECT_TRUE(dragHeld) << "a press in the view starts a drag";
    EXPECT_TRUE(dragEnded) << "dropping the state ends the drag and gives up the mouse";
    EXPECT_TRUE(unlinkedByLine);
    EXPECT_TRUE(relinked);
}

namespace ps_view_program {

// The same archive with the state's file first in the study's reply, so that
// the state arrives before every image it refers to.
class PresentationStateFirstProgramTest : public SampleArchiveSuite<PresentationStateFirstProgramTest> {
public:
    static void SetUpTestSuite() {
        StartArchive("/tmp/qvpsfirstXXXXXX", [](const fs::path& folder) {
            const fs::path state = folder / "DICOM" / "A0" / "PR0001";
            fs::create_directories(state.parent_path());
            fs::rename(folder / "DICOM" / "PR" / "PR0001", state);
            TurnQuarter(state);
        });
    }
    static void TearDownTestSuite() { StopArchive(); }
};

}  // namespace ps_view_program

TEST_F(PresentationStateFirstProgramTest, AStateThatCameBeforeItsImagesShowsThemOnceTheStudyIsIn) {
    bool complete = false, linked = false;
    int groupImages = -1, orientation = -1;
    std::string groupImage, label;
    SChecked after;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CPSData* state = nullptr;
        CDcvStudy* study = nullptr;
        for (CDcvStudy* s : document.Studies())
            for (CPSData* p : s->PresentationStates())
                if (!p->isCAD && p->kind != CPSData::kReportKeyImages) state = p, study = s;
        EXPECT_NE(state, nullptr) << "the state is the study's";
        if (state == nullptr) return true;
        complete = state->IsComplete();
        label = state->label;
        for (CDcvGroup* group : study->Groups())
            if (group->IsVirtual() && group->label == state->label) {
                groupImages = group->GetImageCount();
                if (groupImages > 0) groupImage = group->GetImage(0)->GetSopInstanceUid();
            }

        // And the state shows on the slice as it says.
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        int64_t index = -1, at = 0;
        for (CTileImg* t : panel->GetTiles()) {
            if (t->GetImage() != nullptr && t->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix)) index = at;
            ++at;
        }
        if (index < 0) return true;
        panel->ShowImageAt(index, true, false, true);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr) return true;
        CPresentationStateSelector* selector = InputsOpenPSSelector(program, *view);
        if (selector == nullptr || selector->Popup()->Items().size() < 2) return true;
        InputsClickAt(InputsWindowCentre(dynamic_cast<CWindowObject*>(selector->Popup()->Items()[1])->GetSafeHwnd()));
        InputsDrain(program);
        CPresentationStateSelector::DeleteRetired();
        tile = view->GetTile();
        linked = tile->GetLinkedFigurePS() == state;
        orientation = tile->GetOrientation();
        after = CheckView(*tile, *PaintedView(*view), kCentre, kWidth);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("psfirst.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(complete) << "read again, the state finds every image it names";
    EXPECT_EQ(label.rfind("#001 ", 0), 0u) << label;
    EXPECT_EQ(groupImages, 1) << "its group shows the slice";
    EXPECT_TRUE(groupImage.ends_with(kSliceSuffix)) << groupImage;
    EXPECT_TRUE(linked) << "the icon's choice applies the state";
    EXPECT_EQ(orientation, 1);
    EXPECT_GT(after.flat, 50);
    EXPECT_GE(after.matching, after.flat * 98 / 100) << after.matching << " of " << after.flat;
    EXPECT_GE(after.coloured, after.ring * 3 / 4);
}

namespace ps_view_program {

// A state of our own for the slice: a ruler across its lower part.
constexpr const char* kRulerLine = "ruler_x 1 00ffff 40 200 0 1 0 0 0 0 0 | 200 200 12.5+mm 1 0 0 0\n";

// How many points along an image segment the view draws in colour.
int ColouredAlong(CTileImg& tile, const tile_pixels::SViewPixels& px, POINT from, POINT to) {
    int coloured = 0;
    for (int i = 0; i <= 16; ++i) {
        const POINT p{from.x + (to.x - from.x) * i / 16, from.y + (to.y - from.y) * i / 16};
        const POINT v = tile.MapPointByOrientation(p);
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                const uint32_t c = px.Shown(v.x + dx, v.y + dy);
                found = ((c >> 16) & 0xFF) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF);
            }
        coloured += found;
    }
    return coloured;
}

int CircleColoured(CTileImg& tile, const tile_pixels::SViewPixels& px) {
    return CheckView(tile, px, kCentre, kWidth).coloured;
}

// The shown states' objects of the tile (every group of kind 2).
std::vector<CAnnotation*> StateObjects(CTileImg& tile) {
    std::vector<CAnnotation*> out;
    if (auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations()))
        for (const auto& group : set->Groups())
            if (group->GetKind() == 2) out.insert(out.end(), group->m_members.begin(), group->m_members.end());
    return out;
}

// Clicks the selector's entry (the pop-up lists no separators).
bool ChooseEntry(CProgram& program, CPresentationStateSelector& selector,
                 const std::function<bool(const CPresentationStateSelector::SEntry&)>& which) {
    size_t item = 0;
    for (const CPresentationStateSelector::SEntry& entry : selector.Entries()) {
        if (entry.kind == CPresentationStateSelector::SEntry::kSeparator) continue;
        if (which(entry)) {
            if (item >= selector.Popup()->Items().size()) return false;
            InputsClickAt(InputsWindowCentre(dynamic_cast<CWindowObject*>(selector.Popup()->Items()[item])->GetSafeHwnd()));
            InputsDrain(program);
            CPresentationStateSelector::DeleteRetired();
            return true;
        }
        ++item;
    }
    return false;
}

// A left-button drag in the view between two image points.
void DragInView(CProgram& program, CTileView& view, CTileImg& tile, POINT from, POINT to) {
    auto screen = [&](POINT image) {
        POINT v = tile.MapPointByOrientation(image);
        ClientToScreen(view.GetSafeHwnd(), &v);
        return v;
    };
    const POINT a = screen(from), b = screen(to);
    InjectMouseMove(a);
    InputsDrain(program);
    InjectMouseButton(VK_LBUTTON, true);
    for (int i = 1; i <= 4; ++i) InjectMouseMove(POINT{a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
    // The pointer leaves the ruler, which then shows in its own colour again.
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    InjectMouseMove(POINT{r.left + 3, r.bottom - 3});
    InputsDrain(program);
}

}  // namespace ps_view_program

// A state chosen in the selector shows its annotations locked: a drag on
// its ruler moves nothing. "Show all PS overlays" puts the image's other
// state (the archive's circle) beside it, "Show PS overlays" only the
// chosen one. The same states stacked by "StackSeries( 19);" (the
// thumbnails' way, which records no line) leave the ruler free: the drag
// carries it down.
TEST_F(PresentationStateViewProgramTest, ChosenStatesAreLockedShowAllAddsTheOthersAndStackedOnesAreFree) {
    struct SShown {
        bool ruler = false, circle = false;
    };
    struct SStep {
        const char* what;
        SShown expected;
        SShown seen;
        bool done = false;
    };
    std::vector<SStep> steps = {{"chosen: the ruler alone", {true, false}, {}},
                                {"show all: the circle beside it", {true, true}, {}},
                                {"show the state's: the ruler alone", {true, false}, {}}};
    bool lockedStayed = false, lockedReadOnly = false, stackedFree = false, stackedMoved = false, stackNamesStudy = false;
    POINT lockedAfter{}, freeAfter{}, moved{};
    int colouredAtEnd = -1, colouredBefore = -1;
    std::string stopped = "never ran";
    auto Stop = [&](const char* where) {
        stopped = where;
        return true;
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        if (panel == nullptr) return Stop("step 1");
        InputsActivate(program, *panel);
        int64_t index = -1, at = 0;
        for (CTileImg* t : panel->GetTiles()) {
            if (t->GetImage() != nullptr && t->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix)) index = at;
            ++at;
        }
        if (index < 0) return Stop("step 2");
        panel->ShowImageAt(index, true, false, true);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr) return Stop("step 3");
        CDcvImage* slice = tile->GetImage();
        CDcvStudy* study = tile->GetStudy();
        if (study == nullptr) return Stop("step 4");
        // The reader's own state of the slice, as the state command makes one.
        auto* figure = new CFigureData(slice);
        figure->annotationLines = {kRulerLine};
        auto* mine = new CAnnotatedPSData(study, "MINE");
        mine->AddFigure(figure);
        study->AddPresentationState(mine);

        auto openSelector = [&] { return InputsOpenPSSelector(program, *view); };
        auto look = [&](SStep& step) {
            tile = view->GetTile();
            const auto px = PaintedView(*view);
            step.seen.ruler = ColouredAlong(*tile, *px, POINT{60, 200}, POINT{180, 200}) >= 14;
            step.seen.circle = CircleColoured(*tile, *px) >= 12;
            step.done = true;
        };
        // Chosen in the selector.
        CPresentationStateSelector* selector = openSelector();
        if (selector == nullptr) return Stop("step 5");
        if (!ChooseEntry(program, *selector, [&](const auto& e) { return e.figure == figure; })) return Stop("step 6");
        tile = view->GetTile();
        if (tile->GetLinkedFigure() != figure) return Stop("step 7");
        look(steps[0]);
        std::vector<CAnnotation*> objects = StateObjects(*tile);
        if (objects.size() != 1) return Stop("step 8");
        lockedReadOnly = objects[0]->IsReadOnly();
        const POINT start = objects[0]->GetPoint1();
        DragInView(program, *view, *tile, POINT{120, 200}, POINT{120, 230});
        lockedAfter = StateObjects(*view->GetTile()).empty() ? POINT{} : StateObjects(*view->GetTile())[0]->GetPoint1();
        lockedStayed = lockedAfter.x == start.x && lockedAfter.y == start.y;

        // The overlay switches.
        for (const auto& [step, mode] : {std::pair{1, 2}, {2, -1}}) {
            selector = openSelector();
            if (selector == nullptr) return Stop("step 9");
            const int wanted = mode;
            if (!ChooseEntry(program, *selector, [&](const auto& e) {
                    return e.kind == CPresentationStateSelector::SEntry::kOverlayMode && e.mode == wanted;
                }))
                return Stop("step 10");
            look(steps[static_cast<size_t>(step)]);
        }

        // Stacked the thumbnails' way: free.
        Corvane::CMacroData macro;
        macro.ParseText("StackSeries( 19);", program.App().Commands());
        for (const Corvane::SCommandData& step : macro.Steps())
            if (step.command) step.command->Run(step.data.Get());
        InputsDrain(program);
        CImagePanel* stacked = nullptr;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content != nullptr && cell.IsActive()) stacked = &content->Panel();
        });
        if (stacked == nullptr || stacked->GetFirstView() == nullptr) return Stop("step 11");
        view = stacked->GetFirstView();
        UpdateWindow(view->GetSafeHwnd());
        tile = view->GetTile();
        if (tile == nullptr || tile->GetLinkedFigure() != figure) return Stop("step 12");
        // The stack names the study it was gathered from and its first series.
        const SourceList& references = stacked->SeriesReferences();
        stackNamesStudy = stacked->GetStackMode() == 19 && references.size() == 1 && references[0].study == study &&
                          references[0].series == slice->GetGroup() && references[0].index >= 0;
        objects = StateObjects(*tile);
        if (objects.size() != 1) return Stop("step 13");
        stackedFree = !objects[0]->IsReadOnly();
        (void)PaintedView(*view);
        const POINT before = objects[0]->GetPoint1();
        DragInView(program, *view, *tile, POINT{120, 200}, POINT{120, 230});
        tile = view->GetTile();
        objects = StateObjects(*tile);
        if (objects.size() != 1) return Stop("step 14");
        freeAfter = objects[0]->GetPoint1();
        const auto px = PaintedView(*view);
        // The press took the ruler's first point (kept from its origin at
        // 40, 200): the drawn line now starts where the drag let go, and the
        // written line across the slice is drawn no more.
        moved = POINT{freeAfter.x - before.x, freeAfter.y - before.y};
        const POINT end{40 + freeAfter.x, 200 + freeAfter.y};
        colouredAtEnd = ColouredAlong(*tile, *px, end, end);
        colouredBefore = ColouredAlong(*tile, *px, POINT{60, 200}, POINT{180, 200});
        stackedMoved = moved.y > 15 && std::abs(end.x - 120) <= 3 && std::abs(end.y - 230) <= 3 &&
                       colouredAtEnd == 17 && colouredBefore < 14;
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            px->shown->SavePng(std::string(pictures) + "/program_presentation_state_moved.png");
        ResetInput();
        return Stop("");
    };
    const SViewerRun run = RunViewer({LaunchFile("pslock.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(stopped, "") << "where the walk stopped";
    for (const SStep& step : steps) {
        ASSERT_TRUE(step.done) << step.what;
        EXPECT_EQ(step.seen.ruler, step.expected.ruler) << step.what;
        EXPECT_EQ(step.seen.circle, step.expected.circle) << step.what;
    }
    EXPECT_TRUE(lockedReadOnly) << "the selector's choice locks the state's ruler";
    EXPECT_TRUE(lockedStayed) << "a drag on a locked ruler moves nothing: " << lockedAfter.x << "," << lockedAfter.y;
    EXPECT_TRUE(stackedFree) << "stacked without a line, the ruler is free";
    EXPECT_TRUE(stackedMoved) << "the drag carried the free ruler by " << moved.x << "," << moved.y << " to "
                              << freeAfter.x << "," << freeAfter.y << "; drawn at its end " << colouredAtEnd
                              << ", along the old line " << colouredBefore;
    EXPECT_TRUE(stackNamesStudy) << "the stacked panel's references name the study";
}

// The session's "Show all PS overlays" reaches the tiles of a panel as it is
// made: the reader's state stacked by "StackSeries( 19);" shows its ruler
// alone while the default is off, and the archive's circle beside it once
// the default is on (as the preferences would set it).
TEST_F(PresentationStateViewProgramTest, TheSessionsShowAllReachesTheTilesOfANewPanel) {
    struct SLook {
        bool made = false, flag = false, ruler = false, circle = false;
    } looks[2];
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        CDcvImage* slice = nullptr;
        for (CTileImg* t : panel->GetTiles())
            if (t->GetImage() != nullptr && t->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix)) slice = t->GetImage();
        CDcvStudy* study = slice != nullptr ? panel->GetTiles().front()->GetStudy() : nullptr;
        if (study == nullptr) return true;
        auto* figure = new CFigureData(slice);
        figure->annotationLines = {kRulerLine};
        auto* mine = new CAnnotatedPSData(study, "MINE");
        mine->AddFigure(figure);
        study->AddPresentationState(mine);
        for (int pass = 0; pass < 2; ++pass) {
            program.TileHost()->showAllPSOverlays = pass == 1;
            Corvane::CMacroData macro;
            macro.ParseText("StackSeries( 19);", program.App().Commands());
            for (const Corvane::SCommandData& step : macro.Steps())
                if (step.command) step.command->Run(step.data.Get());
            InputsDrain(program);
            CImagePanel* stacked = nullptr;
            program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                if (content != nullptr && cell.IsActive()) stacked = &content->Panel();
            });
            CTileView* view = stacked != nullptr ? stacked->GetFirstView() : nullptr;
            CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
            if (tile == nullptr || tile->GetLinkedFigure() != figure) break;
            SLook& look = looks[pass];
            look.made = true;
            look.flag = tile->m_bShowAllPSOverlays;
            const auto px = PaintedView(*view);
            look.ruler = ColouredAlong(*tile, *px, POINT{60, 200}, POINT{180, 200}) >= 14;
            look.circle = CircleColoured(*tile, *px) >= 12;
            if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
                px->shown->SavePng(std::string(pictures) + "/program_session_show_all_" + std::to_string(pass) + ".png");
        }
        program.TileHost()->showAllPSOverlays = false;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("psall.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(looks[pass].made) << "pass " << pass << ": the stacked panel shows the reader's state";
        EXPECT_EQ(looks[pass].flag, pass == 1) << pass;
        EXPECT_TRUE(looks[pass].ruler) << pass;
        EXPECT_EQ(looks[pass].circle, pass == 1) << pass << ": the archive's state beside it";
    }
}

// A state group replayed ("ApplyPSGroup", as a linked cell or a stored
// layout sends it) gives its figure a fresh tile that takes its life size on
// the panel's monitor: the reader's true-size figure of the slice, stacked
// while the monitor's pitch is unknown, shows at the default zoom; with the
// monitor calibrated the replayed group shows it at true size.
TEST_F(PresentationStateViewProgramTest, AReplayedStateGroupShowsATrueSizeFigureAtTrueSize) {
    double spacing = 0, before = 0, after = 0;
    int flags = 0, differing = -1;
    bool replaced = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        CDcvImage* slice = nullptr;
        for (CTileImg* t : panel->GetTiles())
            if (t->GetImage() != nullptr && t->GetImage()->GetSopInstanceUid().ends_with(kSliceSuffix)) slice = t->GetImage();
        CDcvStudy* study = slice != nullptr ? panel->GetTiles().front()->GetStudy() : nullptr;
        if (study == nullptr || !slice->HasPixelSpacing()) return true;
        spacing = slice->GetPixelSpacingX();
        auto* figure = new CFigureData(slice);
        figure->zoomMode = CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated;
        figure->zoomX = figure->zoomY = 1.0;
        auto* mine = new CAnnotatedPSData(study, "TRUE SIZE");
        mine->AddFigure(figure);
        study->AddPresentationState(mine);
        Corvane::CMacroData macro;
        macro.ParseText("StackSeries( 19);", program.App().Commands());
        for (const Corvane::SCommandData& step : macro.Steps())
            if (step.command) step.command->Run(step.data.Get());
        InputsDrain(program);
        CImagePanel* stacked = nullptr;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content != nullptr && cell.IsActive()) stacked = &content->Panel();
        });
        if (stacked == nullptr) return true;
        // The group pairs its figure with the stack's first tile.
        stacked->ShowImageAt(0, true, false, true);
        InputsDrain(program);
        CTileView* view = stacked->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr || tile->GetImage() != slice) return true;
        before = tile->m_dDisplayFactorX;
        const auto fitted = PaintedView(*view);
        // The reader calibrates the monitors: two screen pixels a spacing.
        std::vector<CMainFrmInfo*> changed;
        for (const auto& record : program.Frames().Shell()->Frames().Records())
            if (record->calibrated == 0) {
                record->calibrated = 1;
                record->calibX = record->calibY = spacing / 2;
                changed.push_back(record.get());
            }
        stacked->PlayActions("ApplyPSGroup " + mine->GetSOPInstanceUID() + " 1\n", false);
        InputsDrain(program);
        CTileImg* fresh = view->GetTile();
        replaced = fresh != nullptr && fresh != tile && fresh->GetLinkedFigure() == figure;
        if (fresh != nullptr) {
            after = fresh->m_dDisplayFactorX;
            flags = fresh->m_nZoomFlags;
        }
        const auto trueSize = PaintedView(*view);
        differing = 0;
        const int w = trueSize->screen.right - trueSize->screen.left, h = trueSize->screen.bottom - trueSize->screen.top;
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4)
                differing += tile_pixels::MaxChannelDifference(trueSize->Shown(x, y), fitted->Shown(x, y)) > 8;
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            trueSize->shown->SavePng(std::string(pictures) + "/program_state_group_true_size.png");
        for (CMainFrmInfo* record : changed) record->calibrated = 0, record->calibX = record->calibY = 1.0;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("pstrue.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(spacing, 0) << "the slice has a pixel spacing";
    EXPECT_TRUE(replaced) << "a fresh tile shows the group's figure";
    EXPECT_NE(before, 2.0) << "stacked before the calibration: not at true size";
    EXPECT_NEAR(after, 2.0, 1e-6) << "two screen pixels an image pixel";
    EXPECT_EQ(flags & CTileImg::kZoomCalibrated, CTileImg::kZoomCalibrated);
    EXPECT_GT(differing, 100) << "the view shows the slice at its new size";
}
