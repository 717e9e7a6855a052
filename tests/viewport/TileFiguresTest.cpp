// A tile and the presentation states' figures of its image: applying one
// (window, turn, zoom, the offset from the view centre, the state's
// annotations), the comparison that drives the state icon, the selector's
// entries and the panel's operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/PSData.h"
#include "tests/viewport/PanelTestSupport.h"
#include "tests/viewport/TileTestSupport.h"
#include "viewport/ActionLine.h"
#include "viewport/ImagePanelPSSelector.h"

namespace {

// What the tile hands its annotation set.
struct ShownAnnotations final : ITileAnnotations {
    // Placement and size are ignored: these tests look at which groups the tile shows, not at
    // where they are drawn.
    void SetPlacement(int, double, double, POINT) override {}
    void SetDisplayedSize(SIZE) override {}
    // Takes the shown state's group and drops the groups of other states, so those have to be
    // added again after this call. Empty lines mean that no state is shown.
    void ShowFigureAnnotations(const std::string& l, const std::string& name, bool v, const void* from) override {
        lines = l, label = name, visible = v, source = from, ++calls;
        others.clear();
    }
    void ShowCADAnnotations(const std::string& l, const std::string& name, int mask, const void* from) override {
        cadLines = l, cadLabel = name, cadMask = mask, cadSource = from;
        // Marks count as visible only with lines to draw and at least one class in the mask.
        cadVisible = !l.empty() && mask != 0;
    }
    // Keeps the source and the visibility of another state's group; its lines and name are not
    // recorded. Groups of states have kind 2, the CAD report's has kind 3.
    void AddFigureGroup(const std::string& l, const std::string&, bool v, const void* from) override {
        others.push_back({2, from, v, 0});
        (void)l;
    }
    // The groups as the set keeps them: the shown state's, the others, the CAD report's.
    bool UpdateFigureGroups(const std::function<void(SFigureGroupView&)>& decide) override {
        bool changed = false;
        // The callback works on a copy of the group. The result is compared with what is stored
        // and then written back, so the function returns true only if a visibility or, for the CAD
        // group, the mask really changed.
        auto one = [&](SFigureGroupView g, bool& shown, int& mask) {
            decide(g);
            changed |= g.visible != shown || (g.kind == 3 && g.cadMask != mask);
            shown = g.visible;
            if (g.kind == 3) mask = g.cadMask;
        };
        // A state's group has no mask to keep: for kind 2 this variable is neither compared nor
        // written.
        int unused = 0;
        // The callback is not asked about a group without lines, so a tile with nothing shown
        // reports no change.
        if (!lines.empty()) one({2, source, visible, 0}, visible, unused);
        for (SFigureGroupView& other : others) one(other, other.visible, unused);
        if (!cadLines.empty()) one({3, cadSource, cadVisible, cadMask}, cadVisible, cadMask);
        return changed;
    }
    std::string cadLines, cadLabel;
    // Stays at -1 until the tile first hands over CAD marks, which tells "never called" from a
    // mask of 0.
    int cadMask = -1;
    bool cadVisible = false;
    const void *source = nullptr, *cadSource = nullptr;
    std::vector<SFigureGroupView> others;
    // Set by a test to make the tile believe that the user drew annotations on it.
    int CountOwnAnnotations() const override { return own; }
    std::string lines, label;
    bool visible = false;
    int calls = 0, own = 0;
};

struct FigureWorld {
    // A 200 x 100 image in a 400 x 400 view, with a state whose figure wants a quarter turn, zoom
    // 2 and a lung window. Nothing is applied yet; the tests do that themselves.
    explicit FigureWorld(SIZE view = {400, 400}, SImageShape shape = SImageShape(200, 100)) : world(shape, view) {
        world.tile->SetAnnotations(&annotations);
        state.label = "#001 LUNG";
        state.sopInstanceUid = "1.2.3.99";
        // Building the figure with the image and the state is enough for the tile to find it. The
        // state holds it from then on: ClearFigures makes it go, and the tests never delete one.
        figure = new FakeStateFigure(world.image.get(), &state);
        // Width first, then centre.
        figure->display.light = CLightSetting("", 1500, -600);
        figure->display.orientation = 1;
        figure->display.zoomMode = CTileImg::kZoomExplicit;
        figure->display.zoomX = figure->display.zoomY = 2.0;
        figure->display.origin = POINT{60, -80};
        // The view in which the origin was recorded. Applying the figure in a view of another size
        // shifts the origin by the difference of the two centres.
        figure->display.viewSize = SIZE{400, 400};
        figure->lines = "circle line\n";
    }
    // Declared before the world, so it is there when the tile and panel are built and still there
    // when they are destroyed.
    FakeTileHost host;
    TileWorld world;
    ShownAnnotations annotations;
    CPSData state{nullptr, nullptr};
    FakeStateFigure* figure = nullptr;
};

// Follows the modified state through its three values: 2 while the tile shows the linked figure as
// recorded, 1 when it is linked but differs, 0 when no figure is linked.
TEST(TileFigures, AppliedTheTileShowsTheFigureAndIsLinkedToIt) {
    FigureWorld f;
    CTileImg& tile = *f.world.tile;
    ASSERT_EQ(tile.GetPresentationFigures(), (std::vector<IPSFigure*>{f.figure}));
    int changed = 0;
    tile.ApplyFigure(f.figure, changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.GetLinkedFigure(), f.figure);
    EXPECT_EQ(tile.GetLinkedFigurePS(), &f.state);
    EXPECT_DOUBLE_EQ(tile.GetLight().width, 1500);
    EXPECT_DOUBLE_EQ(tile.GetLight().centre, -600);
    EXPECT_EQ(tile.GetOrientation(), 1);
    // Masked, since the tile may carry other zoom flags beside this one.
    EXPECT_EQ(tile.m_nZoomFlags & CTileImg::kZoomExplicit, CTileImg::kZoomExplicit);
    EXPECT_DOUBLE_EQ(tile.m_dZoomX, 2.0);
    EXPECT_EQ(f.annotations.lines, "circle line\n");
    EXPECT_EQ(f.annotations.label, "#001 LUNG");
    EXPECT_TRUE(f.annotations.visible);
    EXPECT_EQ(tile.GetModifiedState(), 2);

    // The overlays hidden and shown again.
    tile.SetShowPSOverlays(0);
    EXPECT_FALSE(f.annotations.visible);
    tile.SetShowPSOverlays(2);
    EXPECT_TRUE(f.annotations.visible);

    // A change of window: linked, no longer equal.
    f.world.panel.UseLightWindowLevel(400, 40);
    EXPECT_EQ(tile.GetModifiedState(), 1);
    // Unlinked: no state.
    tile.ApplyFigure(nullptr, changed);
    EXPECT_EQ(tile.GetLinkedFigure(), nullptr);
    EXPECT_EQ(tile.GetModifiedState(), 0);
    // Dropping the figure empties the annotation group instead of only hiding it.
    EXPECT_EQ(f.annotations.lines, "");
}

TEST(TileFigures, AFigureRecordedInASmallerViewKeepsItsOffsetFromTheCentre) {
    FigureWorld f(SIZE{800, 600});
    CTileImg& tile = *f.world.tile;
    // The expected origin below is worked out from this view size.
    ASSERT_EQ(tile.m_sizeView, (SIZE{800, 600}));
    int changed = 0;
    tile.ApplyFigure(f.figure, changed);
    // Recorded at (60, -80) in 400 x 400: the centre is 200 and 100 further.
    EXPECT_EQ(tile.m_ptOrigin.x, 60 + 400 - 200);
    // The origin becomes (260, 20). The view centre (400, 300) then lies (140, 280) from it, just
    // as the recorded centre (200, 200) lies from (60, -80).
    EXPECT_EQ(tile.m_ptOrigin.y, -80 + 300 - 200);
    EXPECT_EQ(tile.GetModifiedState(), 2) << "the same image point under the centre";
}

TEST(TileFigures, TheStateIconComparesTheDisplayStateAsDescribed) {
    struct Case {
        const char* what;
        // The figure's values after the tile has applied the original ones, and the number of
        // annotations the tile has of its own. Zoom 2.004 is 0.004 off and still equal, 2.02 is
        // 0.02 off and is not.
        double zoom;
        int orientation;
        double width;
        int own;
        int expected;
    } cases[] = {
        {"as applied", 2.0, 1, 1500, 0, 2},
        {"zoom within 0.01", 2.004, 1, 1500, 0, 2},
        {"zoom beyond 0.01", 2.02, 1, 1500, 0, 1},
        {"another turn", 2.0, 3, 1500, 0, 1},
        {"another window", 2.0, 1, 1400, 0, 1},
        {"an annotation of its own", 2.0, 1, 1500, 1, 1},
    };
    for (const Case& c : cases) {
        FigureWorld f;
        CTileImg& tile = *f.world.tile;
        int changed = 0;
        tile.ApplyFigure(f.figure, changed);
        f.annotations.own = c.own;
        // The figure is altered and not the tile: the comparison sees the same difference, and the
        // tile keeps exactly what it applied.
        f.figure->display.zoomX = f.figure->display.zoomY = c.zoom;
        f.figure->display.orientation = c.orientation;
        f.figure->display.light.width = c.width;
        // The figure's origin follows its zoom so that the centre stays put.
        tile.UpdateModifiedState();
        EXPECT_EQ(tile.GetModifiedState(), c.expected) << c.what;
    }
}

TEST(TileFigures, AFigureThatWentLeavesTheTileUnlinked) {
    FigureWorld f;
    CTileImg& tile = *f.world.tile;
    int changed = 0;
    tile.ApplyFigure(f.figure, changed);
    f.state.ClearFigures();
    // The link has to be gone as soon as the figure is, before any update of the modified state; a
    // kept pointer would lead to a destroyed figure.
    EXPECT_EQ(tile.GetLinkedFigure(), nullptr);
    EXPECT_TRUE(tile.GetPresentationFigures().empty());
    tile.UpdateModifiedState();
    EXPECT_EQ(tile.GetModifiedState(), 0);
}

TEST(TileFigures, TheSelectorListsNoStateTheStatesAndTheOverlaySwitches) {
    FigureWorld f;
    CPSData report(nullptr, nullptr);
    // The kind puts the key images in a group of their own ahead of the states, although this
    // figure is made after the first state's.
    report.kind = CPSData::kReportKeyImages;
    report.label = "Key Images";
    auto* keyImage = new FakeStateFigure(f.world.image.get(), &report);
    CPSData other(nullptr, nullptr);
    other.label = "#002 BONE";
    // The pointer is not needed: the state holds the figure.
    new FakeStateFigure(f.world.image.get(), &other);
    CTileImg& tile = *f.world.tile;
    int changed = 0;
    tile.ApplyFigure(f.figure, changed);
    using E = CPresentationStateSelector::SEntry;
    const std::vector<E> entries = CPresentationStateSelector::EntriesFor(tile);
    struct Want {
        E::EKind kind;
        const char* text;
        bool checked;
    } want[] = {
        {E::kNone, "No Presentation State", false},
        {E::kSeparator, "", false},
        {E::kFigure, "Key Images", false},
        {E::kSeparator, "", false},
        {E::kFigure, "#001 LUNG", true},
        {E::kFigure, "#002 BONE", false},
        {E::kSeparator, "", false},
        {E::kOverlayMode, "Show PS overlays", true},
        {E::kOverlayMode, "Show all PS overlays", false},
        {E::kOverlayMode, "Hide PS overlays", false},
    };
    // Has to stop the test on a mismatch, as the loop indexes want by the position in entries.
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].kind, want[i].kind) << i;
        EXPECT_EQ(entries[i].text, want[i].text) << i;
        EXPECT_EQ(entries[i].checked, want[i].checked) << i;
    }
    // Position 2, behind "No Presentation State" and the separator.
    EXPECT_EQ(entries[2].figure, keyImage);

    // Without any state: only the first entry, and no pop-up opens.
    FigureWorld bare;
    bare.state.ClearFigures();
    EXPECT_EQ(CPresentationStateSelector::EntriesFor(*bare.world.tile).size(), 2u);
    EXPECT_EQ(CPresentationStateSelector::Open(*bare.world.tile, nullptr, RECT{}, nullptr), nullptr);
}

TEST(TileFigures, ThePanelAppliesAStateToItsTilesAndRecordsTheLines) {
    FigureWorld f;
    std::vector<std::string> played;
    // Sees the lines that are played, not direct calls. The expected list at the end therefore has
    // the two verbs given to PlayActions and nothing from the direct ApplyPSData and ApplyPSGroup.
    f.world.panel.m_actionObserverForTest = [&](const SActionCall& call) { played.push_back(call.verb); };
    f.world.panel.ApplyPSData(&f.state, nullptr, 1, false, false);
    EXPECT_EQ(f.world.tile->GetLinkedFigure(), f.figure);
    // Replayed lines: a state no study holds removes the overlays.
    f.world.panel.PlayActions("ApplyPSData 9.9.9 1\n", false);
    EXPECT_EQ(f.world.tile->GetLinkedFigure(), nullptr);
    // This replaces the tile, so the shown one is fetched from the panel again and f.world.tile is
    // not used any more.
    f.world.panel.ApplyPSGroup(&f.state, 1, false);
    // The group's figure came with a tile of its own.
    CTileImg* shown = f.world.panel.GetTiles().front();
    EXPECT_EQ(shown->GetLinkedFigure(), f.figure);
    f.world.panel.PlayActions("DeletePSOverlays 1\n", false);
    EXPECT_EQ(shown->GetLinkedFigure(), nullptr);
    EXPECT_EQ(played, (std::vector<std::string>{"ApplyPSData", "DeletePSOverlays"}));
}

// "ApplyPSGroup" walks the tiles and the state's figures together: each
// pair gets a fresh tile of the image in the old one's place (nothing the
// old tile showed survives), up to the first figure of another image.
TEST(TileFigures, AGroupOfFiguresGetsFreshTilesInOrderUpToTheFirstMismatch) {
    struct Case {
        const char* what;
        // Whether the state's second figure is of the second tile's image, and how many tiles the
        // group then replaces.
        bool secondMatches;
        size_t replaced;
    } cases[] = {{"both figures in the tiles' order", true, 2}, {"the second of a third image", false, 1}};
    for (const Case& c : cases) {
        // The images outlive the state's figures and the panel's tiles.
        TestImage other = MakeImage(SImageShape(200, 100));
        TestImage third = MakeImage(SImageShape(200, 100));
        FigureWorld f;
        auto owned = std::make_unique<CTileImg>();
        owned->AttachImage(other.get(), &f.world.panel);
        // The panel takes ownership and now has two tiles, in the order of the images the state's
        // figures are matched against.
        f.world.panel.AdoptTile(std::move(owned));
        // A copy of the pointers, since the group changes the panel's own list. Once the group is
        // applied they serve for comparing addresses and must not be followed.
        const std::vector<CTileImg*> before(f.world.panel.GetTiles().begin(), f.world.panel.GetTiles().end());
        // Something of the old tile's own that the group's picture must not keep.
        before[0]->ApplyCrop(RECT{10, 10, 100, 60});
        ASSERT_TRUE(before[0]->m_bCropApplied) << c.what;
        // The second figure of the same state, after the one FigureWorld made. In the mismatch
        // case its image is one that no tile of the panel shows.
        auto* second = new FakeStateFigure(c.secondMatches ? other.get() : third.get(), &f.state);
        second->display.orientation = 2;
        f.world.panel.ApplyPSGroup(&f.state, 1, false);
        const std::vector<CTileImg*> after(f.world.panel.GetTiles().begin(), f.world.panel.GetTiles().end());
        // Tiles are replaced in place, not added.
        ASSERT_EQ(after.size(), 2u) << c.what;
        EXPECT_NE(after[0], before[0]) << c.what;
        EXPECT_EQ(after[0]->GetImage(), f.world.image.get()) << c.what;
        EXPECT_EQ(after[0]->GetLinkedFigure(), f.figure) << c.what;
        EXPECT_EQ(after[0]->GetOrientation(), 1) << c.what;
        EXPECT_FALSE(after[0]->m_bCropApplied) << c.what << ": the old tile's crop went with it";
        // After a mismatch the second tile is the very same object, unlinked and unturned.
        EXPECT_EQ(after[1] != before[1], c.replaced == 2) << c.what;
        EXPECT_EQ(after[1]->GetLinkedFigure(), c.replaced == 2 ? second : nullptr) << c.what;
        EXPECT_EQ(after[1]->GetOrientation(), c.replaced == 2 ? 2 : 0) << c.what;
        EXPECT_EQ(f.world.panel.m_bIsStack, 1) << c.what;
        // It pointed to the tile that the group replaced.
        f.world.tile = nullptr;
    }
}

// A CAD report's figure of the same image beside the state's.
struct CadWorld : FigureWorld {
    // Adds a second state with a figure of the same image, marked as a CAD report. It is not
    // applied here, so a tile begins with neither a linked figure nor marks.
    CadWorld() {
        cad.label = "#002 MAMMO CAD SR";
        cad.sopInstanceUid = "1.2.3.77";
        cad.isCAD = true;
        cadFigure = new FakeStateFigure(world.image.get(), &cad);
        cadFigure->lines = "r2mark_ex marks\n";
    }
    // As a member of the derived struct it is destroyed, together with its figure, before the
    // image in the base.
    CPSData cad{nullptr, nullptr};
    FakeStateFigure* cadFigure = nullptr;
};

TEST(TileFigures, ACadReportsMarksShowBesideTheStateAndFollowTheMarkClasses) {
    CadWorld f;
    CTileImg& tile = *f.world.tile;
    int changed = 0;
    // Applied as a figure, a report's figure brings its marks, not a display state.
    tile.ApplyFigure(f.cadFigure, changed);
    EXPECT_EQ(tile.GetCADFigure(), f.cadFigure);
    EXPECT_EQ(tile.GetLinkedFigure(), nullptr);
    EXPECT_EQ(f.annotations.cadLines, "r2mark_ex marks\n");
    EXPECT_EQ(f.annotations.cadLabel, "#002 MAMMO CAD SR");
    // 0x380 is the three class bits 0x200, 0x100 and 0x80 together.
    EXPECT_EQ(f.annotations.cadMask, 0x380) << "the global classes";
    // A state applied or dropped leaves the marks.
    tile.ApplyFigure(f.figure, changed);
    tile.ApplyFigure(nullptr, changed);
    EXPECT_EQ(tile.GetCADFigure(), f.cadFigure);
    // The tile's own choice, then the global one again.
    struct Case {
        // A selection of -1 follows the host's global mask and anything else is the tile's own
        // choice, where 0 shows no class at all: 0x280 gives 0x280 although the global mask is
        // 0x380. The rows run on the same tile, so -1 also has to undo the choice before it.
        int selection, global, shown;
    } cases[] = {{0x280, 0x380, 0x280}, {0, 0x380, 0}, {-1, 0x100, 0x100}, {0x1FFF, 0x380, 0x380}};
    for (const Case& c : cases) {
        // Set before SetCADMarkers, which hands the resulting mask to the annotations.
        f.host.cadMask = c.global;
        tile.SetCADMarkers(c.selection);
        EXPECT_EQ(f.annotations.cadMask, c.shown) << c.selection;
    }
    // Takes off the marks alone; a linked state has its own call for that, ApplyFigure with null.
    tile.ApplyCADFigure(nullptr);
    EXPECT_EQ(tile.GetCADFigure(), nullptr);
    EXPECT_EQ(f.annotations.cadLines, "");
}

TEST(TileFigures, ThePanelsCadLinesPutTheMarksOnAndNoCadTakesThemOff) {
    RecordingPanelHost recorded;
    CadWorld f;
    std::vector<std::string> played;
    f.world.panel.m_actionObserverForTest = [&](const SActionCall& call) { played.push_back(call.verb); };
    // Gets only the tile: the panel finds the report by itself among the figures of the image.
    f.world.panel.AutoApplyCAD(f.world.tile);
    EXPECT_EQ(f.world.tile->GetCADFigure(), f.cadFigure);
    EXPECT_EQ(f.world.tile->GetLinkedFigure(), nullptr) << "the state is not touched";
    f.world.panel.PlayActions("DeleteCADOverlays 1\n", false);
    EXPECT_EQ(f.world.tile->GetCADFigure(), nullptr);
    f.world.panel.ApplyCADData(&f.cad);
    EXPECT_EQ(f.world.tile->GetCADFigure(), f.cadFigure);
    f.world.panel.ApplyCADData(nullptr);
    EXPECT_EQ(f.world.tile->GetCADFigure(), nullptr);
    // One line per direct call: AutoApplyCAD and ApplyCADData with the report both record
    // "ApplyPSData" with the report's UID, and ApplyCADData with null records the removal. The
    // played "DeleteCADOverlays" is not recorded a second time.
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"ApplyPSData 1.2.3.77 1", "ApplyPSData 1.2.3.77 1",
                                                       "DeleteCADOverlays 1"}));
    // The selector's entries: the state's, then the report's with its classes.
    f.host.cadMask = 0x280;
    using E = CPresentationStateSelector::SEntry;
    const std::vector<E> entries = CPresentationStateSelector::EntriesFor(*f.world.tile);
    // Text and check mark only, with the separators left out.
    std::vector<std::pair<std::string, bool>> got;
    for (const E& e : entries)
        if (e.kind != E::kSeparator) got.emplace_back(e.text, e.checked);
    // The report was taken off just before, hence "No CAD" is checked. The mask 0x280 lacks 0x100
    // and so leaves "CAD graphic" unchecked, and the tile has made no choice of its own, so the
    // global settings are in use.
    const std::vector<std::pair<std::string, bool>> want{
        {"No Presentation State", true}, {"#001 LUNG", false},   {"Show PS overlays", true},
        {"Show all PS overlays", false}, {"Hide PS overlays", false}, {"No CAD", true},
        {"#002 MAMMO CAD SR", false},    {"CAD header", true},   {"CAD geometric", true},
        {"CAD graphic", false},          {"Use global CAD settings", true}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(played, (std::vector<std::string>{"DeleteCADOverlays"}));
}

TEST(TileFigures, AnAutomaticBindingThatFailsKeepsTheAnnotationAndIsToldOnce) {
    struct Case {
        const char* what;
        // Display state 3 is a main cell. A binding is attempted only there, with the mode on and
        // the tool enabled; the other rows differ from the first in one of these and count no
        // failure.
        int displayState, mode;
        bool toolOn;
        int failures;
    } cases[] = {
        {"a tile of no study in a main cell", 3, 1, true, 1},
        {"the tool not enabled", 3, 1, false, 0},
        {"automatic states off", 3, 0, true, 0},
        {"outside a main cell", 5, 1, true, 0},
    };
    for (const Case& c : cases) {
        FigureWorld f;
        f.world.panel.m_nDisplayState = c.displayState;
        f.host.autoPresentation = ITileHost::SAutoPresentation{c.mode, c.toolOn, true};
        CTileImg& tile = *f.world.tile;
        // False means that a binding was tried and failed; a tile for which none is due returns
        // true.
        EXPECT_EQ(tile.BindAutomaticPresentation(2), c.failures == 0) << c.what;
        // The second call fails again but must not report again: autoFailures stays at 1.
        EXPECT_EQ(tile.BindAutomaticPresentation(2), c.failures == 0) << c.what;
        EXPECT_EQ(f.host.autoFailures, c.failures) << c.what;
        // A failed binding leaves no automatic mode behind, and no link either.
        EXPECT_EQ(tile.m_nAutoPSMode, 0) << c.what;
        EXPECT_EQ(tile.GetLinkedFigure(), nullptr) << c.what;
    }
}

}  // namespace

namespace {

// A tile with a state applied, another state of its image and a CAD report.
struct StateOverlayWorld : CadWorld {
    // Applies the state and the report's marks, which do not displace each other. The other
    // state's figure is only made, so it appears just when all of the image's states are to show.
    StateOverlayWorld() {
        other.label = "#003 BONE";
        other.sopInstanceUid = "1.2.3.98";
        otherFigure = new FakeStateFigure(world.image.get(), &other);
        otherFigure->lines = "bone line\n";
        int changed = 0;
        world.tile->ApplyFigure(figure, changed);
        world.tile->ApplyCADFigure(cadFigure);
    }
    CPSData other{nullptr, nullptr};
    FakeStateFigure* otherFigure = nullptr;
};

}  // namespace

// Before every drawing the tile decides which shown figures' groups draw.
TEST(TileFigures, TheOverlayVisibilityFollowsTheModeTheMarkClassesAndTheReportPanel) {
    struct Case {
        const char* what;
        // Display state 5 is a report panel. Mode -1 shows the linked state's objects, 0 hides
        // them and 2 shows those of all states; selection -1 follows the global mask. The fields
        // from linked on are the expected results, where others counts the groups of other states
        // handed to the annotations.
        int displayState, mode;
        bool showAll;
        int selection, global;
        bool linked;
        size_t others;
        bool otherShown, cad;
        int cadMask;
    } cases[] = {
        {"the state's own objects", 3, -1, false, -1, 0x380, true, 0, false, true, 0x380},
        {"hidden", 3, 0, false, -1, 0x380, false, 0, false, true, 0x380},
        {"all of the image's states", 3, 2, false, -1, 0x380, true, 1, true, true, 0x380},
        {"the session's show-all", 3, -1, true, -1, 0x380, true, 1, true, true, 0x380},
        {"show-all does not show hidden overlays", 3, 0, true, -1, 0x380, false, 0, false, true, 0x380},
        {"the global classes as they are now", 3, -1, false, -1, 0x100, true, 0, false, true, 0x100},
        {"no class chosen globally", 3, -1, false, -1, 0, true, 0, false, false, 0},
        {"the tile's own classes", 3, -1, false, 0x200, 0, true, 0, false, true, 0x200},
        {"a report panel shows its own state even hidden", 5, 0, false, -1, 0x380, true, 0, false, true, 0x380},
        {"a report panel shows no other state", 5, 2, false, -1, 0x380, true, 0, false, true, 0x380},
        {"a report panel leaves the CAD marks as shown", 5, -1, false, -1, 0, true, 0, false, true, 0x380},
    };
    for (const Case& c : cases) {
        StateOverlayWorld f;
        CTileImg& tile = *f.world.tile;
        f.world.panel.m_nDisplayState = c.displayState;
        tile.m_bShowAllPSOverlays = c.showAll;
        tile.SetShowPSOverlays(c.mode);
        // Written to the field and not through SetCADMarkers: the annotations still hold the mask
        // 0x380 from the constructor, and the update before the drawing has to bring the new one.
        tile.m_nCADMarkers = c.selection;
        // Changed after the marks were shown: the next drawing takes it.
        f.host.cadMask = c.global;
        tile.UpdatePSOverlayVisibility();
        EXPECT_EQ(f.annotations.visible, c.linked) << c.what;
        // Stops the test on a wrong count, as the checks below read the first entry.
        ASSERT_EQ(f.annotations.others.size(), c.others) << c.what;
        if (c.others > 0) {
            EXPECT_EQ(f.annotations.others[0].source, static_cast<const void*>(f.otherFigure)) << c.what;
            EXPECT_EQ(f.annotations.others[0].visible, c.otherShown) << c.what;
        }
        EXPECT_EQ(f.annotations.cadVisible, c.cad) << c.what;
        EXPECT_EQ(f.annotations.cadMask, c.cadMask) << c.what;
        // Nothing changed since: a second look changes nothing.
        EXPECT_FALSE(tile.UpdatePSOverlayVisibility()) << c.what;
    }
}

TEST(TileFigures, MarksOfACadReportThatIsNoLongerTheTilesDrawNoMore) {
    StateOverlayWorld f;
    CTileImg& tile = *f.world.tile;
    // Without visible marks at the start, the change checked below would prove nothing.
    ASSERT_TRUE(f.annotations.cadVisible);
    // The report's figure went (its report was read again): the group stays
    // in the set until the tile shows another, but does not draw.
    f.cad.ClearFigures();
    // The lines are still in the set, so the group is asked about; its source is no longer a
    // figure of the tile and it is switched off. True reports that change.
    EXPECT_TRUE(tile.UpdatePSOverlayVisibility());
    EXPECT_FALSE(f.annotations.cadVisible);
    EXPECT_TRUE(f.annotations.visible) << "the state's objects are not the report's";
    // The state's figure going hides its objects the same way.
    f.state.ClearFigures();
    EXPECT_TRUE(tile.UpdatePSOverlayVisibility());
    EXPECT_FALSE(f.annotations.visible);
}

// The panel's look for its CAD report gives every tile the session's
// "Show all PS overlays"; the selector writes the flag back with the rest.
TEST(TileFigures, AutoApplyCadGivesEveryTileTheSessionsShowAll) {
    // Both values, each starting from the opposite one on the tile, so the flag can only be right
    // if AutoApplyCAD copied it from the session.
    for (const bool session : {true, false}) {
        StateOverlayWorld f;
        CTileImg& tile = *f.world.tile;
        tile.m_bShowAllPSOverlays = !session;
        f.host.showAllPSOverlays = session;
        f.world.panel.AutoApplyCAD(&tile);
        EXPECT_EQ(tile.m_bShowAllPSOverlays, session);
        EXPECT_EQ(tile.ShowsAllPSOverlays(), session);
        // With the flag on, the group of the unapplied state is handed over too; with it off, none
        // is left.
        EXPECT_EQ(f.annotations.others.size(), session ? 1u : 0u) << "the other state shows beside it";
        std::string text;
        // The flag is written in both cases, as 1 or 0, and not left out when it is off.
        tile.WriteFigureText(text, false);
        EXPECT_NE(text.find(session ? "showallpsoverlays 1\n" : "showallpsoverlays 0\n"), std::string::npos);
    }
}

// A group's fresh tiles take their life size on the panel's monitor, so a
// true-size figure shows true size (the monitor's pitch known) or falls
// back to the default zoom, fitted (unknown).
TEST(TileFigures, AGroupsTrueSizeFigureShowsTrueSizeOnACalibratedMonitor) {
    // With a known pitch, 0.5 mm of image per pixel over 0.125 mm of screen per pixel gives 4
    // screen pixels for each image pixel. Without one, the turned image is 100 x 200 and fits the
    // 400 x 400 view at 400 / 200 = 2.
    struct Case {
        const char* what;
        bool calibrated;
        double factor;
    } cases[] = {{"pitch 0.125 mm, spacing 0.5 mm", true, 4.0}, {"unknown pitch: 200 wide fitted to 400", false, 2.0}};
    for (const Case& c : cases) {
        FigureWorld f(SIZE{400, 400}, SImageShape(200, 100, 0.5, 0.5));
        f.host.monitors[0].calibrated = c.calibrated;
        // Set in both rows, so the calibrated flag alone decides, not the presence of a pitch.
        f.host.monitors[0].pitchX = f.host.monitors[0].pitchY = 0.125;
        f.figure->display.zoomMode = CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated;
        // Together with kZoomCalibrated, a zoom of 1 means life size and not one screen pixel per
        // image pixel.
        f.figure->display.zoomX = f.figure->display.zoomY = 1.0;
        EXPECT_EQ(f.world.panel.IsMonitorCalibrated(), c.calibrated) << c.what;
        // Holds in both rows: the spacing is known, and the fallback comes from the monitor.
        EXPECT_TRUE(f.world.panel.AllImagesHavePixelSpacing()) << c.what;
        f.world.panel.ApplyPSGroup(&f.state, 1, false);
        CTileImg* shown = f.world.panel.GetTiles().front();
        EXPECT_EQ(shown->m_bCalibrated, c.calibrated ? 1 : 0) << c.what;
        // In the fallback the tile drops the flag as well, so it does not claim true size for a
        // fitted picture.
        EXPECT_EQ((shown->m_nZoomFlags & CTileImg::kZoomCalibrated) != 0, c.calibrated) << c.what;
        EXPECT_NEAR(shown->m_dDisplayFactorX, c.factor, 1e-9) << c.what;
        f.world.tile = nullptr;
    }
}
