// The series commands of Tools ▸ Series in the running viewer, over one MR
// series made with DCMTK: a coronal localizer (instance 1) and then seven
// axial slices 5 mm apart (instances 2-8, feet first). Each item is clicked
// as the user clicks it; the document's series, the cells that show them and
// the grey the active view paints after Home tell what it did. The image the
// reader looked at stays in front, in the active panel.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/frames/FrameHooks.h"
#include "app/program/CommandHosts.h"
#include "app/program/ProgramSeriesCommands.h"
#include "app/program/ViewportHosts.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/SystemItem.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/SeriesProgramSupport.h"
#include "tests/program/SharedReadingSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/Menu.h"

namespace series_commands_program {

using namespace program_test;
using namespace series_program;

const std::string kRoot = "1.2.826.0.1.3680043.10.1217.64";
constexpr int32_t kInvert = 1325, kSort = 1324, kSortAll = 1323, kFindLocalizer = 1319, kFindAllLocalizers = 1320,
                  kSplitAll = 1322, kCut = 1326, kJoinForward = 1327, kJoinBackward = 1328, kSeriesOrdering = 1681,
                  kHeadToFoot = 1687, kFootToHead = 1688, kShowLocalizerOnSelected = 1346,
                  kShowHashMarksOnSelected = 1347;

void WriteLocalizedSeries(const fs::path& folder) {
    std::vector<SSlice> slices = {{1, {-16, 0, 40}, kCoronalPlane}};
    for (int instance = 2; instance <= 8; ++instance)
        slices.push_back({instance, {-16, -16, 5.0 * (instance - 2)}, kAxialPlane});
    WriteMrSeries(folder, kRoot, slices);
}

// The master frame's menu `path` (a top-level menu, then submenus) ▸ the
// item, clicked.
void ClickMenuItem(CProgram& program, const std::vector<int32_t>& path, int32_t id, bool greyed = false) {
    CHeadlessHand hand(program);
    ASSERT_FALSE(path.empty());
    CTQMenu* menu = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), path.front());
    ASSERT_NE(menu, nullptr) << "menu " << path.front();
    for (size_t i = 1; i < path.size(); ++i) {
        toolbars_walk::Click(hand, toolbars_walk::Centre(menu->GetSafeHwnd()), VK_LBUTTON);
        ASSERT_TRUE(menu->IsOpen() && menu->GetMenuBody()) << path[i - 1];
        menu = toolbars_walk::MenuOfGroup(menu->GetMenuBody()->GetSafeHwnd(), path[i]);
        ASSERT_NE(menu, nullptr) << "submenu " << path[i];
    }
    toolbars_walk::Click(hand, toolbars_walk::Centre(menu->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(menu->IsOpen() && menu->GetMenuBody());
    const HWND body = menu->GetMenuBody()->GetSafeHwnd();
    ASSERT_NE(toolbars_walk::ButtonOfItem(body, id), nullptr) << "item " << id;
    // As a reader sees it: the series items follow the newly active cell's
    // series and image once the program has followed the activation, greyed
    // where they cannot act (a cut before the first image, a join with no
    // part split off beside it). A greyed item is clicked all the same.
    ASSERT_TRUE(PumpUntil(program, [&] {
        const CTQButton* shown = toolbars_walk::ButtonOfItem(body, id);
        return shown && (shown->GetState() == kButtonDisabled) == greyed;
    })) << "item " << id << (greyed ? " is not greyed" : " stays greyed");
    CTQButton* item = toolbars_walk::ButtonOfItem(body, id);
    ASSERT_NE(item, nullptr) << "item " << id;
    toolbars_walk::Click(hand, toolbars_walk::Centre(item->GetSafeHwnd()), VK_LBUTTON);
    InputsDrain(program);
}

// Tools ▸ Series (▸ the submenus) ▸ the item.
void ClickSeriesItem(CProgram& program, int32_t id, std::vector<int32_t> submenus = {}, bool greyed = false) {
    submenus.insert(submenus.begin(), {11004, 11008});
    ClickMenuItem(program, submenus, id, greyed);
}

// At start: the profile without automatic splitting (and, unless asked,
// without the localizer search), then the folder opened.
std::function<void(CProgram&)> OpenWithoutSplitting(const fs::path& folder, int autoFindLocalizers = 0) {
    return [folder, autoFindLocalizers](CProgram& program) {
        ApplyProfile(program.App(), 0, autoFindLocalizers);
        program.OpenFile(folder.string());
    };
}

CImagePanel* ActivePanel(CProgram& program) {
    return program.PanelHost() ? program.PanelHost()->GetActivePanel() : nullptr;
}

// The instance the active panel shows in front, -1 without one.
int Front(CProgram& program) {
    CImagePanel* panel = ActivePanel(program);
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    return tile && tile->GetImage() ? tile->GetImage()->GetInstanceNumber() : -1;
}

// The instance numbers of the active panel's series in their order.
std::vector<int> ActiveOrder(CProgram& program) {
    CImagePanel* panel = ActivePanel(program);
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    auto* group = tile && tile->GetImage() ? dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup()) : nullptr;
    std::vector<int> order;
    if (group)
        for (CDcvImage* image : group->GetImages())
            if (image) order.push_back(image->GetInstanceNumber());
    return order;
}

// Home over the active view, then the grey its centre paints.
int GreyAfterHome(CProgram& program) {
    CImagePanel* panel = ActivePanel(program);
    CTileView* view = panel ? panel->GetFirstView() : nullptr;
    if (!view) return -1;
    InjectMouseMove(InputsPanelCentre(*view));
    InjectKey(VK_HOME, true);
    InjectKey(VK_HOME, false);
    InputsDrain(program);
    DrainQueue();
    const auto px = PaintedView(*view);
    RECT client{};
    GetClientRect(view->GetSafeHwnd(), &client);
    return static_cast<int>(px->Shown(client.right / 2, client.bottom / 2) & 0xFF);
}

// Activates the shown cell whose panel holds the instance.
void ActivateCellOf(CProgram& program, int instance) {
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        if (!content) return;
        for (CTileImg* tile : content->Panel().GetTiles())
            if (tile && tile->GetImage() && tile->GetImage()->GetInstanceNumber() == instance) cell.Activate(true);
    });
    DrainQueue();
}

void PageForward(CProgram& program, int notches) {
    CImagePanel* panel = ActivePanel(program);
    if (!panel || !panel->GetFirstView()) return;
    InjectMouseMove(InputsPanelCentre(*panel->GetFirstView()));
    for (int notch = 0; notch < notches; ++notch) InjectMouseWheel(-120);
    InputsDrain(program);
    DrainQueue();
}

using Series = std::set<std::vector<int>>;
const std::vector<int> kAll = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<int> kReversed = {8, 7, 6, 5, 4, 3, 2, 1};
const Series kOne = {kAll};
const Series kLocalizerApart = {{1}, {2, 3, 4, 5, 6, 7, 8}};

class SeriesCommandsProgramTest : public ArchiveProgramTest {};

TEST_F(SeriesCommandsProgramTest, InvertSortLocalizerCutAndJoinFromTheSeriesMenu) {
    const fs::path folder = home.Root() / "series";
    WriteLocalizedSeries(folder);
    struct SStep {
        std::string what;
        Series series;
        std::vector<int> order;
        int front = 0;
        int greyAfterHome = 0;
    };
    std::vector<SStep> steps;
    std::set<std::string> headers;
    auto record = [&](CProgram& program, CDicomDoc& document, const std::string& what, bool home) {
        SStep step{what, SeriesOf(document), ActiveOrder(program), Front(program), 0};
        // The cells show the series as the document holds them.
        EXPECT_EQ(WhatIsShown(program).cells, step.series) << what;
        if (home) step.greyAfterHome = GreyAfterHome(program);
        steps.push_back(step);
    };
    SViewerHooks hooks;
    hooks.atStart = OpenWithoutSplitting(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ActivateCellOf(program, 1);
        record(program, document, "opened", false);
        ClickSeriesItem(program, kInvert);
        record(program, document, "invert", true);
        ClickSeriesItem(program, kSort);
        record(program, document, "sort", true);
        ClickSeriesItem(program, kInvert);
        ClickSeriesItem(program, kSortAll);
        record(program, document, "invert, sort all", true);
        ClickSeriesItem(program, kFindLocalizer);
        record(program, document, "find localizer", false);
        // The axial stack, paged to its fourth slice (instance 5).
        ActivateCellOf(program, 2);
        PageForward(program, 3);
        record(program, document, "paged", false);
        ClickSeriesItem(program, kCut);
        record(program, document, "cut", false);
        ClickSeriesItem(program, kCut, {}, true);
        record(program, document, "cut at the first image", false);
        ClickSeriesItem(program, kJoinBackward);
        record(program, document, "join backward", false);
        ClickSeriesItem(program, kJoinBackward, {}, true);
        record(program, document, "join backward with the localizer", false);
        ClickSeriesItem(program, kJoinForward, {}, true);
        record(program, document, "join forward from the last series", false);
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/series_commands.png");
        // The thumbnails' headers count each series' images as they are now.
        toolbars_walk::RedrawAll();
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        if (master && master->Splitter() && master->Splitter()->Thumbnails())
            for (CPanelGroup* item : master->Splitter()->Thumbnails()->GroupItems()) headers.insert(item->DrawnHeader());
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(headers, (std::set<std::string>{"two stacks (1)", "two stacks (7)"}));
    const std::vector<int> axial = {2, 3, 4, 5, 6, 7, 8};
    const std::vector<SStep> expected = {
        {"opened", kOne, kAll, 1, 0},
        {"invert", kOne, kReversed, 1, GreyOf(8)},
        {"sort", kOne, kAll, 8, GreyOf(1)},
        {"invert, sort all", kOne, kAll, 1, GreyOf(1)},
        // The localizer goes into a series of its own, which the active
        // panel shows: it holds the image looked at.
        {"find localizer", kLocalizerApart, {1}, 1, 0},
        {"paged", kLocalizerApart, axial, 5, 0},
        {"cut", {{1}, {2, 3, 4}, {5, 6, 7, 8}}, {5, 6, 7, 8}, 5, 0},
        {"cut at the first image", {{1}, {2, 3, 4}, {5, 6, 7, 8}}, {5, 6, 7, 8}, 5, 0},
        {"join backward", kLocalizerApart, axial, 5, 0},
        {"join backward with the localizer", kLocalizerApart, axial, 5, 0},
        {"join forward from the last series", kLocalizerApart, axial, 5, 0},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const SStep& got = steps[i];
        const SStep& want = expected[i];
        EXPECT_EQ(got.what, want.what);
        EXPECT_EQ(got.series, want.series) << want.what;
        EXPECT_EQ(got.order, want.order) << want.what;
        EXPECT_EQ(got.front, want.front) << want.what;
        if (want.greyAfterHome != 0) {
            EXPECT_NEAR(got.greyAfterHome, want.greyAfterHome, 2) << want.what;
        }
    }
}

// In a reading another peer leads, "Cut series" asks the reader to take
// control over first: No leaves the series whole and asks the session
// nothing; Yes asks for control, and the cut goes on.
TEST_F(SeriesCommandsProgramTest, ACutInAReadingAnotherPeerLeadsAsksForControlFirst) {
    const fs::path folder = home.Root() / "series";
    WriteLocalizedSeries(folder);
    bool answerYes = false;
    std::vector<std::string> boxes;
    std::vector<Series> seen;
    std::vector<int> requests;
    SViewerHooks hooks;
    hooks.atStart = OpenWithoutSplitting(folder);
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetText());
        box.OnButton(answerYes ? kIdYes : kIdNo);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ActivateCellOf(program, 1);
        PageForward(program, 3);
        program_test::SSharedReading reading;
        program.App().SetCollaborationSession(&reading);
        for (const bool yes : {false, true}) {
            answerYes = yes;
            ClickSeriesItem(program, kCut);
            seen.push_back(SeriesOf(document));
            requests.push_back(reading.requests);
        }
        program.App().SetCollaborationSession(nullptr);
        ResetInput();
        return true;
    };
    SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    const std::string question =
        "You cannot execute this operation because someone else has the control of collaboration.\nTake over control?";
    EXPECT_EQ(boxes, (std::vector<std::string>{question, question})) << run.AllMessages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], kOne) << "No leaves the series whole";
    EXPECT_EQ(requests, (std::vector<int>{0, 1}));
    EXPECT_EQ(seen[1], (Series{{1, 2, 3}, {4, 5, 6, 7, 8}})) << "Yes cuts before the image in front";
}

// The document-wide items, each in a viewer of its own: both leave the
// localizer in a series of its own; finding it also marks it.
TEST_F(SeriesCommandsProgramTest, SplitAllAndFindAllLocalizersFromTheSeriesMenu) {
    for (const int32_t item : {kSplitAll, kFindAllLocalizers}) {
        const fs::path folder = home.Root() / ("series" + std::to_string(item));
        WriteLocalizedSeries(folder);
        Series before, after;
        std::set<const CDcvGroup*> groups;
        SShown shown;
        int localizers = 0;
        SViewerHooks hooks;
        hooks.atStart = OpenWithoutSplitting(folder);
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            ActivateCellOf(program, 1);
            before = SeriesOf(document);
            ClickSeriesItem(program, item);
            after = SeriesOf(document);
            groups = RealGroups(document);
            shown = WhatIsShown(program);
            localizers = LocalizerCount(document);
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(before, kOne) << item;
        EXPECT_EQ(after, kLocalizerApart) << item;
        EXPECT_EQ(shown.cells, kLocalizerApart) << item;
        EXPECT_EQ(shown.cellsPaintingTheirSeries, 2) << item;
        EXPECT_EQ(shown.thumbnailGroups, groups) << item;
        EXPECT_EQ(localizers, item == kFindAllLocalizers ? 1 : 0) << item;
        fs::remove_all(folder);
    }
}

// The "Series ordering" items ("SetSeriesOrder"): head to foot, then foot
// to head, on the axial stack; each order shows from the first slice on,
// and a repeated order changes nothing.
TEST_F(SeriesCommandsProgramTest, SeriesOrderingSortsTheActiveSeriesByPosition) {
    const fs::path folder = home.Root() / "series";
    WriteLocalizedSeries(folder);
    std::vector<std::vector<int>> orders;
    std::vector<int> greys, values;
    SViewerHooks hooks;
    hooks.atStart = OpenWithoutSplitting(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ActivateCellOf(program, 1);
        ClickSeriesItem(program, kFindLocalizer);
        ActivateCellOf(program, 2);
        // "Head to Foot", "Foot to Head", and "Foot to Head" again.
        for (int32_t item : {kHeadToFoot, kFootToHead, kFootToHead}) {
            ClickSeriesItem(program, item, {kSeriesOrdering});
            orders.push_back(ActiveOrder(program));
            greys.push_back(GreyAfterHome(program));
            CTQSystemItem* variable = program.App().CommandManager()->GetVariable(kSeriesOrdering);
            values.push_back(variable ? variable->GetValue() : -1);
        }
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    const std::vector<int> headFirst = {8, 7, 6, 5, 4, 3, 2}, feetFirst = {2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(orders, (std::vector<std::vector<int>>{headFirst, feetFirst, feetFirst}));
    ASSERT_EQ(greys.size(), 3u);
    EXPECT_NEAR(greys[0], GreyOf(8), 2);
    EXPECT_NEAR(greys[1], GreyOf(2), 2);
    EXPECT_NEAR(greys[2], GreyOf(2), 2);
    EXPECT_EQ(values, (std::vector<int>{5, 6, 6})) << "the items show the order";
}

// The active series' order shows in the "Series ordering" items: the
// localizer's own series shows "Default", the stack ordered head to foot
// shows that order again once it is active; nothing is sorted anew.
TEST_F(SeriesCommandsProgramTest, TheOrderItemsFollowTheActiveSeries) {
    const fs::path folder = home.Root() / "series";
    WriteLocalizedSeries(folder);
    std::vector<int> values;
    std::vector<std::vector<int>> orders;
    SViewerHooks hooks;
    hooks.atStart = OpenWithoutSplitting(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        auto value = [&] {
            CTQSystemItem* variable = program.App().CommandManager()->GetVariable(kSeriesOrdering);
            return variable ? variable->GetValue() : -1;
        };
        ActivateCellOf(program, 1);
        ClickSeriesItem(program, kFindLocalizer);
        ActivateCellOf(program, 2);
        ClickSeriesItem(program, kHeadToFoot, {kSeriesOrdering});
        values.push_back(value());
        ActivateCellOf(program, 1);
        values.push_back(value());
        orders.push_back(ActiveOrder(program));
        ActivateCellOf(program, 8);
        values.push_back(value());
        orders.push_back(ActiveOrder(program));
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(values, (std::vector<int>{5, 0, 5}));
    EXPECT_EQ(orders, (std::vector<std::vector<int>>{{1}, {8, 7, 6, 5, 4, 3, 2}}));
}

// The localizer search at opening: with "AutoFindLocalizers" on the
// localizer arrives in a series of its own, marked; off, the series stays whole.
TEST_F(SeriesCommandsProgramTest, TheLocalizerSearchAtOpeningFollowsItsSwitch) {
    for (const int on : {0, 1}) {
        const fs::path folder = home.Root() / ("opened" + std::to_string(on));
        WriteLocalizedSeries(folder);
        Series loaded;
        SShown shown;
        int localizers = 0;
        SViewerHooks hooks;
        hooks.atStart = OpenWithoutSplitting(folder, on);
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            loaded = SeriesOf(document);
            shown = WhatIsShown(program);
            localizers = LocalizerCount(document);
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(loaded, on ? kLocalizerApart : kOne) << on;
        EXPECT_EQ(shown.cells, on ? kLocalizerApart : kOne) << on;
        EXPECT_EQ(localizers, on) << on;
        fs::remove_all(folder);
    }
}

// View ▸ Localizers ▸ "Show localizer on selected image" with the
// per-image mode (all-images mode 0): the localizer shows the active axial
// slice's line once its own mark is on, and not after the second click; the
// items show the active image's marks; the hash-mark item sets its own.
TEST_F(SeriesCommandsProgramTest, TheSelectedImagesLocalizerLinesFollowItsOwnMark) {
    const fs::path folder = home.Root() / "series";
    WriteLocalizedSeries(folder);
    std::vector<int> flags, coloured, shown;
    int hashMark = -1, activeShown = -1;
    // Pixels of the view that are not grey: the line's colour, the letters.
    auto colouredPixels = [](CTileView& view) {
        const auto px = PaintedView(view);
        RECT client{};
        GetClientRect(view.GetSafeHwnd(), &client);
        int count = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const uint32_t c = px->Shown(x, y);
                const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (std::max({r, g, b}) - std::min({r, g, b}) > 40) ++count;
            }
        return count;
    };
    SViewerHooks hooks;
    hooks.atStart = OpenWithoutSplitting(folder);
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ActivateCellOf(program, 1);
        ClickSeriesItem(program, kFindLocalizer);
        EXPECT_EQ(program.App().Commands()->FindByName("SetShowHideAllLocalizer")->Run(new Corvane::CCD_Data<int32_t>(0)), 0);
        ActivateCellOf(program, 1);
        CImagePanel* panel = ActivePanel(program);
        CTileView* view = panel ? panel->GetFirstView() : nullptr;
        CDcvImage* image = view && view->GetTile() ? view->GetTile()->GetImage() : nullptr;
        if (!image || image->GetInstanceNumber() != 1) {
            ADD_FAILURE() << "the localizer panel";
            return true;
        }
        // The localizer shows the lines of the active panel's slice: the
        // item is clicked with the localizer active, then the axial panel
        // is, paged to a slice the localizer crosses (instance 5, 15 mm up).
        ActivateCellOf(program, 2);
        PageForward(program, 3);
        CTQSystemItem* item = program.App().CommandManager()->GetVariable(kShowLocalizerOnSelected);
        for (int click = 0; click < 3; ++click) {
            if (click > 0) {
                ActivateCellOf(program, 1);
                ClickMenuItem(program, {11002, 10021}, kShowLocalizerOnSelected);
            }
            flags.push_back(image->GetReferenceLineFlag());
            shown.push_back(item ? item->GetValue() : -1);
            ActivateCellOf(program, 2);
            DrainQueue();
            coloured.push_back(colouredPixels(*view));
        }
        // The item shows the active image's mark: the axial slice has none.
        activeShown = item ? item->GetValue() : -1;
        ActivateCellOf(program, 1);
        ClickMenuItem(program, {11002, 10021}, kShowHashMarksOnSelected);
        hashMark = image->GetHashMarkFlag();
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0})) << "the item shows the image's mark";
    EXPECT_EQ(activeShown, 0);
    ASSERT_EQ(coloured.size(), 3u);
    EXPECT_GT(coloured[1], coloured[0] + 100) << "the axial slice's line across the localizer";
    EXPECT_NEAR(coloured[2], coloured[0], 20) << "and gone again";
    EXPECT_EQ(hashMark, 1);
}

// Without a document the document-wide operations do nothing, and the
// cursor is left alone.
TEST(SeriesCommandsHost, WithoutADocumentNothingHappensAndNoWaitCursorShows) {
    CPropertyManager settings;
    CProgramPanelHost panels(settings);
    CGridCollection collection;
    CProgramSeriesCommands series(panels, collection);
    int asked = 0, hung = 0;
    series.currentDocument = [&]() -> CDicomDoc* {
        ++asked;
        EXPECT_EQ(CAppWaitCursor::Count(), 0);
        return nullptr;
    };
    series.hang = [&](CDicomDoc&) { ++hung; };
    for (ESeriesOperation operation :
         {ESeriesOperation::kSplit, ESeriesOperation::kSplitAll, ESeriesOperation::kSort, ESeriesOperation::kSortAll,
          ESeriesOperation::kInvert, ESeriesOperation::kCut, ESeriesOperation::kJoinForward,
          ESeriesOperation::kJoinBackward, ESeriesOperation::kFindLocalizer, ESeriesOperation::kFindAllLocalizers})
        series.RunSeriesOperation(operation);
    series.OrderActiveSeries(1);
    EXPECT_EQ(asked, 11);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(CAppWaitCursor::Count(), 0);
}

}  // namespace series_commands_program

namespace series_commands_program {

// Every command of the display switch, active image, series, report and
// application rows (and the mammography, snap and progression ones) has
// its body in the running viewer; those whose panel is not built yet are
// held greyed besides.
TEST_F(SeriesCommandsProgramTest, EveryViewerRowCommandHasItsBodyOrIsHeld) {
    const char* const rows[] = {
        "ApplyToSeriesGreyscale", "ApplyToSeriesImageProcessing", "ApplyToSeriesInvert", "ApplyToSeriesOrientation",
        "ApplyToSeriesWindowLevel", "ApplyToSeriesZoom", "CreateKeyImage", "CreatePS", "CurrentReportFieldJumpToBeginning",
        "CurrentReportFieldJumpToEnd", "CurrentReportFocusTo", "CurrentReportSetTextFormat", "DownloadCurrentReport",
        "LocalizersAutoFind", "LocalizersShowHashOnSelImage", "LocalizersShowOnSelImage", "MammoProgressionExit",
        "MammoProgressionNext", "MammoProgressionPRev", "MammoProgressionReset", "PluginAction", "RestoreCurrentReport",
        "SaveCurrentReport", "SaveWindowLevelDialog", "SeriesCut", "SeriesFindAllLocalizer", "SeriesFindLocalizer",
        "SeriesInvert", "SeriesJoinBackward", "SeriesJoinForward", "SeriesSort", "SeriesSortAll", "SeriesSplit",
        "SeriesSplitAll", "SetAnatomySnap", "SetCurrentReportState", "SetEnableBiRads", "SetEnhancedROI", "SetImageSnap",
        "SetInvertAnatomy", "SetMammoCAD", "SetMammoCADShowGeometric", "SetMammoCADShowGraphic", "SetMammoCADShowHeader",
        "SetOrientationCube", "SetOrientationInfo", "SetPrefetchList", "SetRadiologist", "SetScoutOverlay",
        "SetSeriesOrder", "SetShowAnnotation", "SetShowImageInfo", "SetShowOverlays", "SetShowPSOverlays",
        "SetShowScale", "SetShowStackRuler", "SetSkinline", "SetToolbarLock", "SetTranscriber", "ShowAboutBox",
        "ShowHelpContents", "ShowImageEnhancementWindow", "ShowImageSnapMatrix", "ShowMousePosition",
        "ShowMousePositionLight", "SnapProgression", "SnapToBorder", "UnifyWindowLevel", "UploadCurrentReport"};
    std::vector<std::string> bare, held;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        for (const char* name : rows) {
            Corvane::ICommand* command = program.App().Commands()->FindByName(name);
            auto* builtIn = dynamic_cast<CBuiltInCommand*>(command);
            if (!builtIn) {
                ADD_FAILURE() << name << " is no built-in command";
                continue;
            }
            const auto& holds = CProgramCommandHosts::HeldCommandNames();
            const bool onHold = std::any_of(holds.begin(), holds.end(),
                                            [&](const char* h) { return std::string(h) == name; });
            if (onHold) {
                EXPECT_TRUE(builtIn->GetDisableGroup().IsHeld()) << name;
                held.push_back(name);
            }
            if (!builtIn->HasBody()) bare.push_back(name);
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("rows.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(bare, std::vector<std::string>{}) << "commands without a body";
    // The report panels' commands are no longer held: the report pages
    // show the report's fields.
    EXPECT_EQ(held, (std::vector<std::string>{}));
}

}  // namespace series_commands_program
