// The shared selection of the thumbnail strips: the current image, series
// and study the manager holds, the command groups that follow them (the
// series commands are usable only where they can do something), a clicked
// thumbnail and the application's selected tile as the strip's selection.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/StudyListStudyData.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/layout/ThumbnailWorld.h"
#include "viewport/ImagePanel.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileImg.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

using namespace qvtest;

namespace {

// The series commands the registry holds. (The stacking and order entries
// of the groups are the menus' own items, not registered commands; a group
// holds only what is registered.)
const std::vector<std::string>& SeriesCommandNames() {
    static const std::vector<std::string> names = {"SeriesFindLocalizer", "SeriesSplit",       "SeriesSort",
                                                   "SeriesInvert",        "SeriesCut",         "SeriesJoinForward",
                                                   "SeriesJoinBackward"};
    return names;
}

const std::set<std::string> kOnMany = {"SeriesFindLocalizer", "SeriesSplit", "SeriesSort", "SeriesInvert"};

std::set<std::string> Join(std::initializer_list<std::set<std::string>> parts) {
    std::set<std::string> out;
    for (const auto& p : parts) out.insert(p.begin(), p.end());
    return out;
}

// "1" or "0" per group 1-10.
std::string GroupStates(const CThumbnailPanelManager& manager) {
    std::string out;
    for (int g = 1; g <= CThumbnailPanelManager::kGroupCount; ++g) out += manager.IsGroupEnabled(g) ? '1' : '0';
    return out;
}

// The series commands no hold keeps from running.
std::set<std::string> UsableSeriesCommands(CRegistryFixture& f) {
    std::set<std::string> out;
    for (const std::string& name : SeriesCommandNames()) {
        Corvane::ICommand* command = f.registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        if (command && !command->GetDisableGroup().IsHeld()) out.insert(name);
    }
    return out;
}

// Series of 1, 4, 3 and 2 images: the 4-image series is continued by the
// 3-image one (a part cut off the same series), the 2-image one is made
// from a presentation state.
struct SSelectionWorld {
    SSelectionWorld() {
        world.groups[1]->splitMark = true;
        world.groups[2]->seriesInstanceUid = world.groups[1]->seriesInstanceUid;
        world.groups[3]->label = "PS 1";
    }
    CDcvImage* Image(size_t group, int index) { return world.groups[group]->GetImages()[static_cast<size_t>(index)]; }
    SThumbWorld world{{1, 4, 3, 2}};
};

// The strip's shared selection as the program wires it: the panel manager
// installed with its series commands, and a source whose selected tile the
// test sets.
struct SSharedSelection {
    explicit SSharedSelection(SSelectionWorld& w) : source(w.world) {
        SetThumbnailPanelManager(&manager);
        manager.FillCommandGroups(*commands.registry);
        source.selectedTile = &selectedTile;
    }
    ~SSharedSelection() { SetThumbnailPanelManager(nullptr); }
    CThumbnailPanelManager manager;
    CRegistryFixture commands;
    SInputData<CTileImg*> selectedTile{101, nullptr};
    STestSource source;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
};

// A tile of one of the world's images, in a panel of its own.
struct STileOf {
    explicit STileOf(CDcvImage* image) {
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->AttachImage(image, &panel);
        panel.AdoptTile(std::move(owned));
    }
    CImagePanel panel;
    CTileImg* tile = nullptr;
};

void ClickThumbnail(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    PumpAll();
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
}

}  // namespace

TEST(ThumbnailSelection, TheSeriesCommandsAreUsableOnlyWhereTheCurrentSeriesAndImageLetThem) {
    CRegistryFixture commands;
    SSelectionWorld w;
    CThumbnailPanelManager manager;
    // Before the command table is given, nothing is held.
    EXPECT_EQ(UsableSeriesCommands(commands).size(), SeriesCommandNames().size());
    manager.FillCommandGroups(*commands.registry);
    const size_t sizes[] = {7, 0, 7, 5, 1, 1, 1, 0, 0, 0};
    for (int g = 1; g <= 10; ++g) EXPECT_EQ(manager.GroupSize(g), sizes[g - 1]) << g;
    // Nothing selected yet: every group is disabled.
    EXPECT_EQ(GroupStates(manager), "0000000000");
    EXPECT_TRUE(UsableSeriesCommands(commands).empty());

    struct SCase {
        const char* what;
        int group;  // -1: no current series
        int image;
        const char* groups;  // after the change; without a series only group 1 changes
        std::set<std::string> usable;
    };
    const std::vector<SCase> cases = {
        {"a one-image series", 0, 0, "1010000111", {}},
        {"inside a series continued after it", 1, 2, "1011101111", Join({kOnMany, {"SeriesCut", "SeriesJoinForward"}})},
        {"the first image of that series", 1, 0, "1011001111", Join({kOnMany, {"SeriesJoinForward"}})},
        {"the part that continues it", 2, 1, "1011110111", Join({kOnMany, {"SeriesCut", "SeriesJoinBackward"}})},
        {"a series made from a presentation state", 3, 1, "1001100111", {}},
        {"no series", -1, 0, "0001100111", {}},
    };
    for (const SCase& c : cases) {
        CDcvImage* image = c.group >= 0 ? w.Image(static_cast<size_t>(c.group), c.image) : nullptr;
        manager.currentImage.Set(image);
        manager.currentSeries.Set(c.group >= 0 ? w.world.groups[static_cast<size_t>(c.group)] : nullptr);
        EXPECT_EQ(GroupStates(manager), c.groups) << c.what;
        EXPECT_EQ(UsableSeriesCommands(commands), c.usable) << c.what;
    }

    // The study value switches group 2 (no command of its own) alone.
    SStudyListStudyData record;
    manager.currentStudy.Set(&record);
    EXPECT_TRUE(manager.IsGroupEnabled(2));
    manager.currentStudy.Set(nullptr);
    EXPECT_FALSE(manager.IsGroupEnabled(2));
}

TEST(ThumbnailSelection, AClickedThumbnailAndTheSelectedTileBecomeTheSharedSelection) {
    CCollectionFixture f(1);
    SetDrivenClock(true);
    SSelectionWorld w;
    SSharedSelection shared(w);
    auto& [manager, commands, selectedTile, source, metrics] = shared;
    {
        SPanelHost h(source, metrics, false, RECT{0, 0, 160, 780});
        h.panel->JoinStrips(true);
        const std::vector<CPanelGroup*> items = h.panel->GroupItems();
        // Three series thumbnails of the study (the state's series has
        // none), then the prior's.
        ASSERT_EQ(items.size(), 4u);
        Corvane::ICommand* cut = commands.registry->FindByName("SeriesCut");
        ASSERT_NE(cut, nullptr);

        // A click makes the thumbnail the strip's selection: its series and
        // the image it shows.
        ClickThumbnail(h.ScreenCentre(items[1]));
        AdvanceDrivenClock(GetDoubleClickTime() + 10);
        PumpAll();
        EXPECT_EQ(manager.currentSeries.Get(), w.world.groups[1]);
        EXPECT_EQ(manager.currentImage.Get(), items[1]->GetImage());
        EXPECT_EQ(manager.currentImage.Get(), w.Image(1, 0));
        EXPECT_TRUE(cut->GetDisableGroup().IsHeld()) << "the first image: nothing to cut";

        // The selected tile: the thumbnail of its series takes its image and
        // the selection, so the commands follow the tile as it pages.
        STileOf third(w.Image(2, 2));
        selectedTile.Set(third.tile);
        EXPECT_TRUE(items[2]->IsHovered());
        EXPECT_FALSE(items[1]->IsHovered());
        EXPECT_EQ(items[2]->GetImage(), w.Image(2, 2));
        EXPECT_EQ(manager.currentSeries.Get(), w.world.groups[2]);
        EXPECT_EQ(manager.currentImage.Get(), w.Image(2, 2));
        EXPECT_FALSE(cut->GetDisableGroup().IsHeld());
        STileOf firstOfThird(w.Image(2, 0));
        selectedTile.Set(firstOfThird.tile);
        EXPECT_EQ(items[2]->GetImage(), w.Image(2, 0));
        EXPECT_EQ(manager.currentImage.Get(), w.Image(2, 0));
        EXPECT_TRUE(cut->GetDisableGroup().IsHeld());

        // No selected tile: no current series, the thumbnail leaves the hover.
        selectedTile.Set(nullptr);
        PumpAll();
        EXPECT_EQ(manager.currentSeries.Get(), nullptr);
        EXPECT_EQ(manager.currentImage.Get(), nullptr);
        EXPECT_FALSE(items[2]->IsHovered());
        EXPECT_EQ(h.panel->HoverItem(), nullptr);
        EXPECT_TRUE(UsableSeriesCommands(commands).empty());
    }
    SetDrivenClock(false);
}

// A cell activated before the strip lists its series (the study list comes
// after the activation): once the series' thumbnail is in the tree, the strip
// follows the selected tile, and the series commands are there without
// another activation.
TEST(ThumbnailSelection, ATileSelectedBeforeItsSeriesIsListedIsFollowedOnceItIs) {
    CCollectionFixture f(1);
    SSelectionWorld w;
    SSharedSelection shared(w);
    auto& [manager, commands, selectedTile, source, metrics] = shared;
    {
        SPanelHost h(source, metrics, false, RECT{0, 0, 160, 780});
        h.panel->JoinStrips(true);
        h.panel->SetDetached(true);
        ASSERT_TRUE(h.panel->GroupItems().empty());
        STileOf third(w.Image(2, 2));
        selectedTile.Set(third.tile);
        PumpAll();
        EXPECT_EQ(manager.currentSeries.Get(), nullptr) << "no thumbnail of the series to select yet";
        EXPECT_TRUE(UsableSeriesCommands(commands).empty());

        h.panel->SetDetached(false);
        PumpAll();
        EXPECT_EQ(manager.currentSeries.Get(), w.world.groups[2]);
        EXPECT_EQ(manager.currentImage.Get(), w.Image(2, 2));
        const std::vector<CPanelGroup*> items = h.panel->GroupItems();
        ASSERT_EQ(items.size(), 4u);
        EXPECT_TRUE(items[2]->IsHovered());
        EXPECT_EQ(UsableSeriesCommands(commands).count("SeriesFindLocalizer"), 1u);
    }
}

namespace {

// The strip draws a change once, after its tree has followed it. The
// selected tile's series thumbnail takes the tile's image and the hover in
// one repaint, at once; a refresh from the document marks the window and
// leaves the drawing to the next paint, instead of drawing items one by one
// while the tree is still following (and laid out as it was). Pictures whose
// pixels are still coming are rendered with every draw of their thumbnail,
// so the render counts tell how often the strip drew each one.
TEST(ThumbnailSelection, TheStripDrawsEachChangeOnceAfterItsTreeFollowedIt) {
    CCollectionFixture f(1);
    SSelectionWorld w;
    SInputData<CTileImg*> selectedTile{101, nullptr};
    STestSource source(w.world);
    source.selectedTile = &selectedTile;
    source.picturesReady = false;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 780});
    PumpAll();
    const std::vector<CPanelGroup*> items = h.panel->GroupItems();
    ASSERT_EQ(items.size(), 4u);
    ASSERT_GE(source.renders[items[2]->GetImage()], 1) << "the strip was never drawn";

    // The selected tile: image and hover of its series' thumbnail, one draw
    // before the call returns; the other thumbnails are not drawn.
    source.renders.clear();
    STileOf third(w.Image(2, 2));
    selectedTile.Set(third.tile);
    EXPECT_TRUE(items[2]->IsHovered());
    EXPECT_EQ(items[2]->GetImage(), w.Image(2, 2));
    EXPECT_EQ(source.renders[w.Image(2, 2)], 1);
    EXPECT_EQ(source.renders.size(), 1u);

    // The first series takes a second image (its header counts it, its
    // stack grows): nothing is drawn during the refresh, the next paint
    // draws every thumbnail once.
    source.renders.clear();
    CDcvGroup* first = w.world.groups[0];
    SImageShape shape(8, 8);
    shape.name = "1.2.9.1-extra";
    TestImage added = MakeImage(shape);
    first->AppendImage(added.get());
    added->SetGroup(first);
    w.world.images.push_back(std::move(added));
    h.panel->Refresh();
    EXPECT_TRUE(source.renders.empty()) << "drawn while the tree followed the document";
    PumpAll();
    const std::vector<CPanelGroup*> after = h.panel->GroupItems();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(source.renders[after[i]->GetImage()], 1) << "thumbnail " << i;
    selectedTile.Set(nullptr);
}

}  // namespace

namespace {

// The window's part waiting for a paint (empty: none).
RECT PendingPaint(HWND window) {
    RECT area{};
    return GetUpdateRect(window, &area, FALSE) ? area : RECT{};
}

// A loading study's tick reads the study list again and again. A reading
// that finds nothing new leaves the strip unpainted; one that finds a
// change marks only where it shows (a thumbnail's count or icons, the study
// header's progress), and only items that came, went or moved redraw the
// whole window. After the paint the strip shows the change.
TEST(ThumbnailSelection, AStripUpdateRepaintsOnlyWhatTheStudyListChanged) {
    CCollectionFixture f(1);
    CreateIconManager();
    SSelectionWorld w;
    STestSource source(w.world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 780});
    PumpAll();
    const HWND window = h.panel->GetSafeHwnd();
    const RECT client = h.panel->GetClientRect();
    auto thumbnail = [&](size_t i) { return h.panel->GroupItems().at(i); };
    auto header = [&] { return h.panel->ClientRectOf(h.panel->StudyItems().front()); };
    size_t thumbnails = 0;

    struct SCase {
        const char* what;
        std::function<void()> change;
        // Where the paint is due (client coordinates); empty: nowhere.
        std::function<RECT()> due;
        bool treeChanged;
        std::function<void()> shows;  // checks after the paint
    };
    const SCase cases[] = {
        {"nothing new", [] {}, [] { return RECT{}; }, false, [] {}},
        {"an image more in the series of four (its stack keeps its sheets)",
         [&] {
             SImageShape shape(8, 8);
             shape.name = "1.2.9.2-extra";
             TestImage added = MakeImage(shape);
             w.world.groups[1]->AppendImage(added.get());
             added->SetGroup(w.world.groups[1]);
             w.world.images.push_back(std::move(added));
         },
         [&] { return h.panel->ClientRectOf(thumbnail(1)); }, false,
         [&] { EXPECT_EQ(thumbnail(1)->DrawnHeader(), "Series 5"); }},
        {"the third series' image shown in a cell",
         [&] { source.displayed.insert(thumbnail(2)->GetImage()); },
         [&] { return h.panel->ClientRectOf(thumbnail(2)); }, false,
         [&] {
             const std::vector<uint32_t>& icons = thumbnail(2)->DrawnIcons();
             EXPECT_NE(std::find(icons.begin(), icons.end(), kDisplayedIcon), icons.end());
         }},
        {"the study's download moved on",
         [&] {
             source.patient.studies[0].downloading = true;
             source.patient.studies[0].expected = 10;
             source.patient.studies[0].received = 4;
         },
         [&] {
             const RECT study = header();
             const RECT band = h.panel->StudyItems().front()->HeaderRect();
             return RECT{study.left + band.left, study.top + band.top, study.left + band.right, study.top + band.bottom};
         },
         false,
         [&] {
             const std::vector<std::string> lines = h.panel->StudyItems().front()->HeaderLines();
             ASSERT_EQ(lines.size(), 2u);
             EXPECT_EQ(lines[1], "  40%");
         }},
        {"a new series",
         [&] {
             thumbnails = h.panel->GroupItems().size();
             w.world.AddSeries(*w.world.study, "1.2.9.9", 2);
         },
         [&] { return client; }, true, [&] { EXPECT_EQ(h.panel->GroupItems().size(), thumbnails + 1); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PendingPaint(window).IsEmpty()) << "the strip was painted before";
        const int paints = h.panel->PaintCount();
        c.change();
        EXPECT_EQ(h.panel->UpdateStrip(), c.treeChanged);
        const RECT due = c.due();
        EXPECT_EQ(PendingPaint(window), due);
        PumpAll();
        EXPECT_EQ(h.panel->PaintCount() - paints, due.IsEmpty() ? 0 : 1);
        c.shows();
    }
}

}  // namespace
