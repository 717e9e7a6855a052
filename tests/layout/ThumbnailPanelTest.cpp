// The thumbnail tree over a study model made here: stack levels, the wheel,
// the download progress, the synchronisation with the study list, and the
// docked panel driven by the mouse on the driven clock (click, confirmed
// click, double click, drag onto a cell of the other monitor, grab scroll),
// with its pictures in both orientations at 100 and 200 percent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Display.h"
#include "tests/common/ScreenPng.h"
#include "tests/layout/CollectionFixture.h"
#include "tests/layout/ThumbnailWorld.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"

using namespace qvtest;

namespace {

TEST(ThumbnailTree, StackLevelsFollowTheImageCount) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {200, 3}};
    for (auto [count, level] : cases) EXPECT_EQ(CPanelGroup::StackLevelFor(count), level) << count;
    // Stacked sheets take room from the image area: 3, 5 or 7 borders
    // instead of one gap.
    CHostScope scope;
    SThumbWorld world({1, 2, 4, 8});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 64, 3, 0.75f, 0.48f};  // border 2, gap 6
    SThumbnailSettings side;
    side.horizontalStrip = false;
    CTHPanelStudy root(&source, &metrics, side);
    root.Update();
    const std::vector<CPanelGroup*> items = root.GroupItems();
    ASSERT_EQ(items.size(), 5u);
    const int extra[] = {6, 3 * 2, 5 * 2, 7 * 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->StackLevel(), static_cast<int>(i));
        EXPECT_EQ(items[i]->GetSize().cx - items[i]->ImageWidth(), 2 + extra[i] + 6) << i;
    }
}

TEST(ThumbnailTree, TheWheelStepsWholeNotchesAndNeverLeavesTheSeries) {
    CHostScope scope;
    SThumbWorld world({3});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CTHPanelStudy root(&source, &metrics, SThumbnailSettings{});
    root.Update();
    CPanelGroup* g = root.GroupItems().front();
    const std::vector<CDcvImage*> images = world.groups[0]->GetImages();
    ASSERT_EQ(g->GetImage(), images[0]);
    struct SStep {
        int delta;
        int image;
    } steps[] = {{60, 0}, {60, 1}, {-240, 1}, {120, 2}, {120, 2}, {-120, 1}, {-90, 1}, {-30, 0}};
    for (const SStep& s : steps) {
        int delta = s.delta;
        EXPECT_TRUE(g->OnMouse(kThumbWheel, reinterpret_cast<intptr_t>(&delta)));
        EXPECT_EQ(g->GetImage(), images[static_cast<size_t>(s.image)]) << "after " << s.delta;
    }
}

TEST(ThumbnailTree, DownloadProgressNeverDividesByZero) {
    const std::tuple<int64_t, int64_t, const char*> cases[] = {
        {0, 0, "  0%"}, {7, 0, "  0%"}, {5, 10, "  50%"}, {1, 3, "  33%"}, {2, 3, "  67%"}, {30, 10, "  100%"}};
    for (auto [received, expected, text] : cases) EXPECT_EQ(CPanelStudy::ProgressText(received, expected), text);
    // A study still coming shows its title and progress before any count.
    CHostScope scope;
    SThumbWorld world({1});
    STestSource source(world);
    source.patient.studies[1].downloading = true;
    source.patient.studies[1].study = nullptr;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CTHPanelStudy root(&source, &metrics, SThumbnailSettings{});
    root.Update();
    const std::vector<CPanelStudy*> studies = root.StudyItems();
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(studies[1]->HeaderLines(), (std::vector<std::string>{"QV^Sample", "  0%"}));
    source.patient.studies[1].expected = 4;
    source.patient.studies[1].received = 2;
    root.Update();
    EXPECT_EQ(root.StudyItems()[1]->HeaderLines().back(), "  50%");
}

TEST(ThumbnailTree, ReorderedStudiesKeepTheirItems) {
    CHostScope scope;
    SThumbWorld world({2, 1});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CTHPanelStudy root(&source, &metrics, SThumbnailSettings{});
    EXPECT_TRUE(root.Update());
    const std::vector<CPanelStudy*> before = root.StudyItems();
    const std::vector<CPanelGroup*> groups = root.GroupItems();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_FALSE(root.Update()) << "nothing changed";
    std::swap(source.patient.studies[0], source.patient.studies[1]);
    EXPECT_TRUE(root.Update());
    const std::vector<CPanelStudy*> after = root.StudyItems();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[0]);
    // The thumbnails are the same objects, in the new order.
    const std::vector<CPanelGroup*> regrouped = root.GroupItems();
    EXPECT_EQ(regrouped, (std::vector<CPanelGroup*>{groups[2], groups[0], groups[1]}));
    // A study that leaves takes its items with it.
    source.patient.studies.pop_back();
    EXPECT_TRUE(root.Update());
    EXPECT_EQ(root.StudyItems(), (std::vector<CPanelStudy*>{before[1]}));
    EXPECT_EQ(root.GroupItems().size(), 1u);
}

// Moves, presses and releases, each handled before the next.
void Press(POINT at, bool down) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, down);
    PumpAll();
}

TEST(ThumbnailPanel, ClicksDoubleClicksAndDragsOnTheDrivenClock) {
    CCollectionFixture f(2);
    SetDrivenClock(true);
    SThumbWorld world({3, 2});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 800});
    const std::vector<CPanelGroup*> items = h.panel->GroupItems();
    ASSERT_EQ(items.size(), 3u);
    const POINT first = h.ScreenCentre(items[0]);

    // A click: event 1 at once (the thumbnail hovered), event 2 once the
    // double-click time has passed without a second click.
    Press(first, true);
    Press(first, false);
    EXPECT_EQ(h.panel->HoverItem(), items[0]);
    EXPECT_TRUE(items[0]->IsHovered());
    AdvanceDrivenClock(GetDoubleClickTime() + 10);
    PumpAll();
    EXPECT_TRUE(source.placed.empty());

    // Two clicks 3 pixels apart within the time: a double click places the
    // series where the grid chooses (no cell).
    Press(first, true);
    Press(first, false);
    AdvanceDrivenClock(100);
    Press(POINT{first.x + 1, first.y + 1}, true);  // squared distance 2
    Press(POINT{first.x + 1, first.y + 1}, false);
    ASSERT_EQ(source.placed.size(), 1u);
    EXPECT_EQ(std::get<0>(source.placed[0]), world.groups[0]);
    EXPECT_EQ(std::get<1>(source.placed[0]), nullptr);
    AdvanceDrivenClock(GetDoubleClickTime() + 10);
    PumpAll();

    // Two clicks 4 pixels apart: two clicks, no double click.
    Press(first, true);
    Press(first, false);
    Press(POINT{first.x + 4, first.y}, true);
    Press(POINT{first.x + 4, first.y}, false);
    EXPECT_EQ(source.placed.size(), 1u);
    AdvanceDrivenClock(GetDoubleClickTime() + 10);
    PumpAll();

    // Right after the press 2 pixels start nothing, 150 ms later a diagonal
    // move of 6 does: the second series is carried to a cell of monitor 1.
    const POINT second = h.ScreenCentre(items[1]);
    Press(second, true);
    AdvanceDrivenClock(150);
    InjectMouseMove(POINT{second.x + 1, second.y + 1});
    PumpAll();
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    InjectMouseMove(POINT{second.x + 5, second.y + 4});
    PumpAll();
    ASSERT_NE(CTHDraggedPanel::Current(), nullptr);
    const POINT target{1500, 400};
    InjectMouseMove(target);
    PumpAll();
    CGridCell* cell = f.Shown(1)->Cells().front().get();
    EXPECT_EQ(CTHDraggedPanel::Current()->Target(), cell);
    EXPECT_EQ(CTHDraggedPanel::Current()->CursorEntry(), 59) << "a move over a cell";
    // Control held while moving over the target: the drop would append.
    InjectKey(VK_CONTROL, true);
    InjectMouseMove(POINT{target.x + 1, target.y});
    PumpAll();
    EXPECT_EQ(CTHDraggedPanel::Current()->Flags(), kDropMove | kDropControl);
    EXPECT_EQ(CTHDraggedPanel::Current()->CursorEntry(), 60) << "Control: the appending cursor";
    InjectKey(VK_CONTROL, false);
    InjectMouseMove(target);
    PumpAll();
    EXPECT_EQ(CTHDraggedPanel::Current()->Flags(), kDropMove);
    EXPECT_EQ(CTHDraggedPanel::Current()->CursorEntry(), 59);
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    ASSERT_EQ(source.placed.size(), 2u);
    EXPECT_EQ(source.placed[1], std::make_tuple(world.groups[1], cell, kDropMove));
    // A drop over no page (the panel's own host) places nothing.
    Press(second, true);
    AdvanceDrivenClock(150);
    InjectMouseMove(POINT{second.x + 8, second.y + 6});
    PumpAll();
    ASSERT_NE(CTHDraggedPanel::Current(), nullptr);
    InjectMouseMove(POINT{80, 20});
    PumpAll();
    ASSERT_NE(CTHDraggedPanel::Current(), nullptr);
    EXPECT_EQ(CTHDraggedPanel::Current()->CursorEntry(), 69) << "over no cell";
    InjectMouseButton(VK_LBUTTON, false);
    PumpAll();
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr);
    EXPECT_EQ(source.placed.size(), 2u);
    SetDrivenClock(false);
}

// The dragged item's cursor entry: 69 over no cell; over one the insert
// area wins over Control, Control over a move, and a move (or a drop bit
// 3-5) over the plain copy.
TEST(ThumbnailPanel, TheDraggedItemsCursorSaysWhatTheDropWouldDo) {
    struct SCase {
        bool overTarget;
        int flags, entry;
    };
    const SCase cases[] = {
        {false, kDropMove, 69},
        {false, kDropMove | kDropControl | kDropInsert, 69},
        {true, 0, 56},
        {true, kDropMove, 59},
        {true, 0x08, 59},
        {true, 0x20, 59},
        {true, kDropControl, 60},
        {true, kDropMove | kDropControl, 60},
        {true, kDropInsert, 61},
        {true, kDropMove | kDropInsert, 61},
        {true, kDropMove | kDropControl | kDropInsert, 61},
        {true, 0x40, 56},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overTarget << " flags " << c.flags);
        EXPECT_EQ(DraggedPanelCursor(c.overTarget, c.flags), c.entry);
    }
}

TEST(ThumbnailPanel, AMostlyAlongTheFlowDragScrollsTheContent) {
    CCollectionFixture f(1);
    SetDrivenClock(true);
    SThumbWorld world({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 500});
    ASSERT_GT(h.panel->MaxScrollOffset(), 200);
    const POINT at = h.ScreenCentre(h.panel->GroupItems()[1]);
    Press(at, true);
    AdvanceDrivenClock(150);
    for (int dy = 10; dy <= 120; dy += 10) {
        InjectMouseMove(POINT{at.x + 1, at.y - dy});
        PumpAll();
    }
    EXPECT_EQ(CTHDraggedPanel::Current(), nullptr) << "a grab, not a drag";
    Press(POINT{at.x + 1, at.y - 120}, false);
    EXPECT_EQ(h.panel->ScrollOffset(), 120);
    EXPECT_TRUE(source.placed.empty());
    EXPECT_EQ(h.panel->HoverItem(), nullptr) << "a grab is no click";
    // The wheel over the study band scrolls too; over a thumbnail it pages.
    SetDrivenClock(false);
}

// While another viewer of a shared reading holds control, neither a grab
// nor the wheel scrolls the panel, and the pointer over it shows the
// no-control cursor (entry 19 of the application's cursor table).
TEST(ThumbnailPanel, APeerHoldingControlKeepsThePanelStillUnderTheNoControlCursor) {
    struct SCursorEntries final : IWidgetServices {
        SCursorEntries() { SetWidgetServices(this); }
        ~SCursorEntries() override { SetWidgetServices(nullptr); }
        void SetCursorEntry(int entry) override { shown.push_back(entry); }
        std::vector<int> shown;
    } cursors;
    CCollectionFixture f(1);
    SetDrivenClock(true);
    SThumbWorld world({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 500});
    ASSERT_GT(h.panel->MaxScrollOffset(), 300);
    struct SCase {
        bool peer;
        int afterGrab, afterWheel;
    };
    const int step = h.panel->ThumbMetrics().cellSize;
    const SCase cases[] = {{true, 0, 0}, {false, 120, 120 + step}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.peer);
        source.peerHoldsControl = c.peer;
        h.panel->SetScrollOffset(0);
        cursors.shown.clear();
        const POINT at = h.ScreenCentre(h.panel->GroupItems()[1]);
        InjectMouseMove(at);
        PumpAll();
        EXPECT_EQ(std::count(cursors.shown.begin(), cursors.shown.end(), 19) > 0, c.peer) << "the no-control cursor";
        Press(at, true);
        AdvanceDrivenClock(150);
        for (int dy = 10; dy <= 120; dy += 10) {
            InjectMouseMove(POINT{at.x + 1, at.y - dy});
            PumpAll();
        }
        Press(POINT{at.x + 1, at.y - 120}, false);
        EXPECT_EQ(h.panel->ScrollOffset(), c.afterGrab);
        // A notch over the study's band (no thumbnail takes it).
        const RECT band = h.panel->ClientRectOf(h.panel->StudyItems().front());
        POINT onBand{band.left + 4, std::max<int32_t>(band.top, 0) + 2};
        ClientToScreen(h.panel->GetSafeHwnd(), &onBand);
        h.panel->OnWheel(-120, onBand);
        EXPECT_EQ(h.panel->ScrollOffset(), c.afterWheel);
        AdvanceDrivenClock(GetDoubleClickTime() + 10);
        PumpAll();
    }
    SetDrivenClock(false);
}

TEST(ThumbnailPanel, PicturesInBothOrientationsAt100And200Percent) {
    CCollectionFixture f(1, 1400, 900);
    SThumbWorld world({1, 3, 5, 9});
    STestSource source(world);
    struct SCase {
        float unit;
        bool strip;
        const char* name;
    } cases[] = {{32, false, "thumbnails-side-100"},
                 {64, false, "thumbnails-side-200"},
                 {32, true, "thumbnails-strip-100"},
                 {64, true, "thumbnails-strip-200"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CToolbarMetrics metrics{nullptr, c.unit, 3, 0.75f, 0.48f};
        const RECT place = c.strip ? RECT{0, 0, 1400, 400} : RECT{0, 0, 360, 900};
        SPanelHost h(source, metrics, c.strip, place);
        // The panel is as thick as one line of thumbnails.
        EXPECT_EQ(c.strip ? h.panel->ContentSize().cy : h.panel->ContentSize().cx, h.panel->PaneExtent());
        UpdateWindow(h.host.GetSafeHwnd());
        auto surface = GetWindowSurface(h.host.GetSafeHwnd());
        ASSERT_TRUE(surface);
        const std::vector<CPanelGroup*> items = h.panel->GroupItems();
        ASSERT_EQ(items.size(), 5u);
        for (size_t i = 0; i < items.size(); ++i) {
            RECT image = items[i]->ImageRect();
            const RECT item = h.panel->ClientRectOf(items[i]);
            const POINT centre{item.left + (image.left + image.right) / 2, item.top + (image.top + image.bottom) / 2};
            if (!h.panel->GetClientRect().Contains(centre)) continue;
            const uint32_t want = kColours[i];
            EXPECT_EQ(surface->Pixel(centre.x, centre.y), want) << i;
        }
        EXPECT_TRUE(surface->SavePng((std::filesystem::temp_directory_path() / (std::string(c.name) + ".png")).string()));
    }
}

}  // namespace

// The series' status icons are drawn once per size when the strip is made
// (or its size changes) and kept: the items' paints draw them from the
// strip's icons, which stay while the series go, and go with the strip.
TEST(ThumbnailPanel, TheStripKeepsTheStatusIconsAtItsSizeFromItsStart) {
    CCollectionFixture f(1, 1400, 900);
    CreateIconManager();
    CIconManager& icons = *GetIconManager();
    const size_t none = icons.CachedCount();
    {
        SThumbWorld world({1, 3, 5});
        STestSource source(world);
        CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
        SPanelHost h(source, metrics, true, RECT{0, 0, 1400, 400});
        const uint32_t ids[] = {kPartlyViewedIcon, kUnviewedIcon, kDisplayedIcon};
        // Looks `id` up as the items do; the icon, and the manager's count of its references.
        auto lookUp = [&](uint32_t id, const IToolbarMetrics& m) {
            float width = 0;
            STQIcon* icon = icons.GetIcon(id, &width, h.panel->ThumbMetrics().iconSizeUnits, m, true);
            const int refs = icon ? icon->RefCount() - 1 : 0;
            if (icon) icon->Release();
            return std::pair<STQIcon*, int>{icon, refs};
        };
        const std::vector<STQIcon*> kept = h.panel->KeptStatusIcons();
        ASSERT_EQ(kept.size(), 3u) << "made with the strip, before any paint";
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i]->id, ids[i]);
            EXPECT_EQ(kept[i]->height, static_cast<uint32_t>(metrics.Scale(h.panel->ThumbMetrics().iconSizeUnits)));
            ASSERT_NE(kept[i]->bitmap, nullptr);
        }
        UpdateWindow(h.host.GetSafeHwnd());
        bool drawn = false;
        for (CPanelGroup* item : h.panel->GroupItems())
            for (uint32_t id : item->DrawnIcons()) drawn |= std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
        EXPECT_TRUE(drawn) << "the items drew status icons";
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(lookUp(ids[i], metrics).first, kept[i]) << "the paint drew none anew";
        // The series go: the strip still holds its icons.
        source.patient.studies.clear();
        h.panel->Refresh();
        UpdateWindow(h.host.GetSafeHwnd());
        EXPECT_TRUE(h.panel->GroupItems().empty()) << "the series went";
        for (size_t i = 0; i < kept.size(); ++i) {
            const auto [icon, refs] = lookUp(ids[i], metrics);
            EXPECT_EQ(icon, kept[i]) << "kept while no series shows it";
            EXPECT_EQ(refs, 1) << "the strip's reference alone";
        }
        // At another size the strip keeps the icons of that size alone.
        const uint32_t before = kept[0]->height;
        CToolbarMetrics twice{nullptr, 64, 3, 0.75f, 0.48f};
        h.panel->SetMetrics(&twice);
        ASSERT_EQ(h.panel->KeptStatusIcons().size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const STQIcon* icon = h.panel->KeptStatusIcons()[i];
            EXPECT_EQ(icon->height, static_cast<uint32_t>(twice.Scale(h.panel->ThumbMetrics().iconSizeUnits)));
            EXPECT_GT(icon->height, before);
        }
        EXPECT_EQ(icons.CachedCount(), none + 3) << "the icons of the old size left the manager";
    }
    EXPECT_EQ(icons.CachedCount(), none) << "the strip's icons went with it";
    FreeIconManager();
}

TEST(ThumbnailPanel, RightClicksOnItemsOpenNothingAndOnTheEmptyPanelTheFramesMenu) {
    CCollectionFixture f(1);
    SetDrivenClock(true);
    SThumbWorld world({2});
    STestSource source(world);
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 800});
    auto rightClick = [](POINT at) {
        InjectMouseMove(at);
        InjectMouseButton(VK_RBUTTON, true);
        PumpAll();
        InjectMouseButton(VK_RBUTTON, false);
        PumpAll();
    };
    // A thumbnail and a study header take the click: no menu follows.
    rightClick(h.ScreenCentre(h.panel->GroupItems()[0]));
    const RECT header = h.panel->ClientRectOf(h.panel->StudyItems()[0]);
    POINT onHeader{header.left + 20, header.top + 4};
    ClientToScreen(h.panel->GetSafeHwnd(), &onHeader);
    rightClick(onHeader);
    EXPECT_EQ(source.rightPressesTaken, 2) << "each press keeps the general menu away";
    EXPECT_TRUE(source.contextMenus.empty());
    // Below the content no item takes it: the frame's menu opens for the panel.
    POINT below{80, 790};
    ClientToScreen(h.panel->GetSafeHwnd(), &below);
    ASSERT_EQ(h.panel->ItemAt(POINT{80, 790}), nullptr);
    rightClick(below);
    EXPECT_EQ(source.contextMenus, std::vector<HWND>{h.panel->GetSafeHwnd()});
    SetDrivenClock(false);
}

TEST(ThumbnailPanel, AThumbnailsTooltipShowsWhileThePointerIsOverIt) {
    CCollectionFixture f(1);
    SetDrivenClock(true);
    SThumbWorld world({2, 3});
    STestSource source(world);
    source.tooltips = true;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    SPanelHost h(source, metrics, false, RECT{0, 0, 160, 800});
    const std::vector<CPanelGroup*> items = h.panel->GroupItems();
    ASSERT_GE(items.size(), 2u);
    auto tipOf = [](CPanelGroup* item) { return "Tip " + std::to_string(item->GetGroup()->GetImageCount()); };
    InjectMouseMove(h.ScreenCentre(items[0]));
    PumpAll();
    ASSERT_NE(items[0]->Tooltip(), nullptr);
    EXPECT_TRUE(IsWindowVisible(items[0]->Tooltip()->GetSafeHwnd()));
    EXPECT_EQ(items[0]->TooltipText(), tipOf(items[0]));
    // Hung under the thumbnail, at least as wide.
    RECT tip{}, item = h.panel->ClientRectOf(items[0]);
    GetWindowRect(items[0]->Tooltip()->GetSafeHwnd(), &tip);
    POINT bottom{item.left, item.bottom};
    ClientToScreen(h.panel->GetSafeHwnd(), &bottom);
    EXPECT_NEAR(tip.top, bottom.y, metrics.Scale(0.125f) + 1);
    EXPECT_GE(tip.Width(), item.Width());
    // To the next thumbnail: the first tip goes, the second shows.
    InjectMouseMove(h.ScreenCentre(items[1]));
    PumpAll();
    EXPECT_EQ(items[0]->Tooltip(), nullptr);
    ASSERT_NE(items[1]->Tooltip(), nullptr);
    EXPECT_EQ(items[1]->TooltipText(), tipOf(items[1]));
    // Leaving the panel hides every tip.
    InjectMouseMove(POINT{1000, 700});
    PumpAll();
    EXPECT_EQ(items[1]->Tooltip(), nullptr);
    SetDrivenClock(false);
}

// A status icon changes under the strip (an image of the series came into
// a cell) and a paint then updates parts of the strip that do not cover the
// whole of that thumbnail: two other thumbnails, whose bounding box holds
// it, or one frame band of its own. The strip's next look at the document
// must still bring the icon to the screen: what it shows afterwards is what
// a whole repaint shows.
TEST(ThumbnailPanel, AnIconChangedUnderAPartialPaintStillReachesTheScreen) {
    CCollectionFixture f(1, 1400, 900);
    CreateIconManager();
    {
        SThumbWorld world({1, 3, 5, 2});
        STestSource source(world);
        CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
        SPanelHost h(source, metrics, false, RECT{0, 0, 200, 900});
        HWND strip = h.panel->GetSafeHwnd();
        auto shown = [&] {
            std::vector<uint32_t> pixels;
            UpdateWindow(strip);
            auto surface = GetWindowSurface(h.host.GetSafeHwnd());
            const RECT client = h.panel->GetClientRect();
            for (int y = 0; y < client.Height(); ++y)
                for (int x = 0; x < client.Width(); ++x) pixels.push_back(surface->Pixel(x, y) & 0xFFFFFFu);
            return pixels;
        };
        struct SCase {
            const char* what;
            // The parts invalidated before the icon's thumbnail (items[1]) is looked at.
            std::function<std::vector<RECT>(const std::vector<CPanelGroup*>&)> parts;
        } cases[] = {
            {"the thumbnails before and after it",
             [&](const std::vector<CPanelGroup*>& items) {
                 return std::vector<RECT>{h.panel->ClientRectOf(items[0]), h.panel->ClientRectOf(items[2])};
             }},
            {"its top frame band",
             [&](const std::vector<CPanelGroup*>& items) {
                 const RECT r = h.panel->ClientRectOf(items[1]);
                 return std::vector<RECT>{RECT{r.left, r.top, r.right, r.top + h.panel->ThumbMetrics().gap}};
             }},
        };
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.what);
            source.displayed.clear();
            InvalidateRect(strip, nullptr, FALSE);
            UpdateWindow(strip);
            const std::vector<CPanelGroup*> items = h.panel->GroupItems();
            ASSERT_GE(items.size(), 3u);
            const RECT middle = h.panel->ClientRectOf(items[1]);
            ASSERT_FALSE(items[1]->DrawnIcons().empty()) << "the series shows its viewed state";
            const std::vector<uint32_t> before = items[1]->DrawnIcons();
            // The series' image came into a cell: nothing told the strip yet.
            source.displayed.insert(items[1]->GetImage());
            const std::vector<RECT> parts = c.parts(items);
            for (const RECT& r : parts) {
                RECT common;
                ASSERT_FALSE(IntersectRect(&common, r, middle) && common == middle) << "the thumbnail is not wholly updated";
                InvalidateRect(strip, &r, FALSE);
            }
            UpdateWindow(strip);
            // The strip follows the document (a loading study's tick).
            h.panel->UpdateStrip();
            const std::vector<uint32_t> after = shown();
            InvalidateRect(strip, nullptr, FALSE);
            const std::vector<uint32_t> whole = shown();
            EXPECT_NE(items[1]->DrawnIcons(), before) << "the displayed icon was drawn";
            EXPECT_TRUE(after == whole) << "the strip shows what a whole repaint of it shows";
        }
    }
    FreeIconManager();
}
