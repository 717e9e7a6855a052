/*
 * Checks how the main frames are laid out, created, found, moved and destroyed, using monitors
 * described in text on a headless display instead of real ones. Nearly all tests go through Init,
 * which takes that text and an optional SMonitorSetup, then CreateMainFrames, and then compare the
 * records, monitors and window rectangles with numbers worked out by hand. The fixture shares its
 * state between the steps: m_factory keeps the frame requests, m_hooks supplies the viewer's
 * states and notes callbacks, and the profile and m_tree hold settings. Settings are written back
 * while frames are made, so tests that loop over a table drop the frames first and then the stored
 * file before the next row.
 */
#include "app/frames/MainFrames.h"
#include "tests/common/ScreenPng.h"

#include <cstdlib>

#include "settings/Geometry.h"

#include "AppShellTestSupport.h"

namespace {
// Frames are windows of the headless display even on a desktop.
[[maybe_unused]] const int g_headless = setenv("QV_DISPLAY", "headless", 0);

using qvshell::ShellTest;
using qvshell::Text;
using qvshell::DrainMessages;

// One row of the table. In the monitor text, 1920x1080+1920+0 is size and position, * marks the
// primary, @1.5 is the scale and /work= gives the work area. The vectors run parallel by index,
// one entry for each expected record, and the loop reads dpi and units without checking their
// length, so a new row must fill them to the length of frameRects.
struct SMonitorSetCase {
    const char* name;
    const char* monitors;
    // 1 and 1 leave each monitor whole; 2 and 2 turn one monitor into four records.
    int splitColumns, splitRows;
    // In reading order.
    std::vector<RECT> frameRects;
    // One letter for each record: M for the master, S for a slave.
    std::string layout;
    // An index into the records, thus counted in reading order and not in the order of the monitor
    // text.
    int masterIndex;
    std::vector<unsigned> dpi;
    std::vector<int> units;
};

// Every set of monitors: reading order, layout text, master, numbers, DPI,
// UI unit and each frame's window rectangle.
TEST_F(ShellTest, MonitorSetsGiveOrderMasterDpiUnitAndFrameRectangles) {
    // The numbers follow from the scale: DPI is 96 times the scale and the unit is 32 * DPI / 96.
    // Scale 1.25 gives 120 and 40, scale 2 gives 192 and 64. Frames fill the work area, not the
    // monitor, which is why the first frame of the mixed scales row ends at 1040 and not at 1080.
    const SMonitorSetCase cases[] = {
        {"one monitor", "1920x1080+0+0*", 1, 1, {{0, 0, 1920, 1080}}, "M", 0, {96}, {32}},
        {"three side by side", "1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0", 1, 1,
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {3840, 0, 5760, 1080}}, "MSS", 0, {96, 96, 96}, {32, 32, 32}},
        // Declared lower first: the upper row is read first, left to right.
        {"two stacked and one right of the upper", "1920x1080+0+1080;1920x1080+1920+0;1920x1080+0+0*", 1, 1,
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {0, 1080, 1920, 2160}}, "MSS", 0, {96, 96, 96}, {32, 32, 32}},
        {"scales 1, 1.5 and 2", "1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5;3840x2160+4480+0@2", 1, 1,
         {{0, 0, 1920, 1040}, {1920, 0, 4480, 1440}, {4480, 0, 8320, 2160}}, "MSS", 0, {96, 144, 192}, {32, 48, 64}},
        // The monitor left of the primary one comes first and holds the master.
        {"negative coordinates", "1920x1080+0+0*;1280x1024-1280+0@1.25", 1, 1,
         {{-1280, 0, 0, 1024}, {0, 0, 1920, 1080}}, "MS", 0, {120, 96}, {40, 32}},
        {"portrait split 2 x 2", "1080x1920+0+0*", 2, 2,
         {{0, 0, 540, 960}, {540, 0, 1080, 960}, {0, 960, 540, 1920}, {540, 960, 1080, 1920}}, "MSSS", 0,
         {96, 96, 96, 96}, {32, 32, 32, 32}},
        {"nine monitors: eight used", "800x600+0+0*;800x600+800+0;800x600+1600+0;800x600+2400+0;800x600+3200+0;"
                                      "800x600+4000+0;800x600+4800+0;800x600+5600+0;800x600+6400+0",
         1, 1,
         {{0, 0, 800, 600}, {800, 0, 1600, 600}, {1600, 0, 2400, 600}, {2400, 0, 3200, 600}, {3200, 0, 4000, 600},
          {4000, 0, 4800, 600}, {4800, 0, 5600, 600}, {5600, 0, 6400, 600}},
         "MSSSSSSS", 0, std::vector<unsigned>(8, 96), std::vector<int>(8, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SMonitorSetup setup;
        setup.splitColumns = c.splitColumns;
        setup.splitRows = c.splitRows;
        CMainFrames& frames = Init(c.monitors, setup);
        // An ASSERT leaves the whole test, so a failure here also skips the rows that follow. It
        // is needed because the checks below index and dereference the records.
        ASSERT_TRUE(frames.CreateMainFrames());
        EXPECT_EQ(frames.LayoutText(), c.layout);
        EXPECT_EQ(frames.MasterIndex(), c.masterIndex);
        // The sizes must agree before the loop, which uses one index for both lists. The row with
        // nine monitors expects eight records here.
        ASSERT_EQ(frames.Records().size(), c.frameRects.size());
        for (size_t i = 0; i < c.frameRects.size(); ++i) {
            const CMainFrmInfo& record = *frames.Records()[i];
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_TRUE(record.frame);
            EXPECT_EQ(Text(WindowRect(record.frame)), Text(c.frameRects[i]));
            EXPECT_EQ(record.number, static_cast<int>(i));
            EXPECT_EQ(record.monitor->dpiX, c.dpi[i]);
            EXPECT_EQ(static_cast<int>(record.monitor->metrics->GetUnit()), c.units[i]);
            // The flag is checked on each monitor, so a second master would show up as well as a
            // missing one.
            EXPECT_EQ(record.monitor->master, static_cast<int>(i) == c.masterIndex ? 1 : 0);
            EXPECT_TRUE(IsWindowVisible(record.frame));
        }
        // The factory was told each frame's kind, DPI and unit.
        const SFrameRequest& first = m_factory.requests.front();
        // The master has index 0 in every row, so the first request is the master's and the second
        // one lines up with dpi[1] and units[1].
        EXPECT_EQ(first.kind, EFrameKind::kMasterFrame);
        EXPECT_EQ(first.resourceId, kMasterFrameResource);
        EXPECT_EQ(first.style, kMasterFrameStyle);
        EXPECT_EQ(frames.MasterFrame(), frames.Records()[static_cast<size_t>(c.masterIndex)]->frame);
        // The row with one monitor makes a single request, and requests[1] would be out of range
        // there.
        if (c.frameRects.size() > 1) {
            const SFrameRequest& second = m_factory.requests[1];
            EXPECT_EQ(second.kind, EFrameKind::kSlaveFrame);
            EXPECT_EQ(second.dpi, c.dpi[1]);
            EXPECT_EQ(second.unit, c.units[1]);
        }
        // "Primary" was not set: it is written back as master + 1.
        uint32_t primary = 0;
        EXPECT_TRUE(ProfileValue("Frames", "Primary", primary));
        EXPECT_EQ(primary, static_cast<uint32_t>(c.masterIndex + 1));
        // A single row is captured as a picture; it is the one with different scales and a reduced
        // work area, so it shows both frame colours and an uncovered strip.
        if (std::string(c.name) == "scales 1, 1.5 and 2") {
            // Waiting messages are handled before the capture, so that the frames have had their
            // chance to paint.
            DrainMessages();
            const auto path = OutputPath("main_frames_mixed_scales.png");
            EXPECT_TRUE(SaveScreenPng(path.string()));
            // Each frame shows its own colour: master blue, slaves green.
            auto screen = CaptureScreen();
            ASSERT_TRUE(screen);
            // The mask drops the top byte, leaving 0xRRGGBB: master 40, 70, 120 is 0x28, 0x46,
            // 0x78.
            auto colour = [&](int x, int y) { return screen->Pixel(x, y) & 0xFFFFFF; };
            EXPECT_EQ(colour(100, 900), 0x284678u);    // master (40, 70, 120)
            EXPECT_EQ(colour(2000, 1400), 0x28643Cu);  // slave (40, 100, 60)
            // Row 1060 lies on the first monitor, which ends at 1080, but below its work area,
            // which ends at 1040.
            EXPECT_EQ(colour(100, 1060), 0u);          // below the master's work area: nothing
        }
        // The frames go first because they were built on the profile, the tree and the factory.
        // Then the file is deleted before a new store opens it; otherwise the "Primary" written
        // back by this row would count as set in the next one.
        m_frames.reset();
        m_factory.requests.clear();
        std::filesystem::remove(m_store->File());
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
    }
}

// Runs the same three monitors twice on one profile. The first block shows what a layout text
// alone does and what gets stored; the second shows that profile values override the text and are
// clamped before they are used and stored.
TEST_F(ShellTest, LayoutTextPrimarySettingAndDpiOverrideFromTheProfile) {
    // M, D, S: the second monitor stays empty, the third is number 1.
    {
        SMonitorSetup setup;
        setup.layoutText = "MDS";
        CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0", setup);
        ASSERT_TRUE(frames.CreateMainFrames());
        EXPECT_EQ(frames.LayoutText(), "MDS");
        // The record of an empty monitor stays in the list with a null frame, so callers must test
        // the handle and not just the index.
        EXPECT_FALSE(frames.Records()[1]->frame);
        // Numbers count frames and not monitors: the records get 0, -1 and 1.
        EXPECT_EQ(frames.Records()[1]->number, -1);
        EXPECT_EQ(frames.Records()[2]->number, 1);
        // Starts at a value that is neither 0 nor 1, so the 0 below can only have come from the
        // profile. The -5 further down serves the same purpose.
        uint32_t enabled = 9;
        EXPECT_TRUE(ProfileValue("Frames", "Frame2Enabled", enabled));
        // Setting names count from 1, so record 1 is "Frame2" in the profile and in the tree.
        EXPECT_EQ(enabled, 0u);
        int32_t local = -5;
        EXPECT_TRUE(m_tree.GetInt("Local/Frames/Frame2/Enabled", local, false));
        EXPECT_EQ(local, 0);
        m_frames.reset();
    }
    // "Frame2Enabled" 1 wins over the layout letter; "Primary" 5 of three is the last.
    Profile("Frames", "Frame2Enabled", 1);
    // Set before Init so that the frames find it. It also beats the M of the layout text: 5 comes
    // down to 3, which is index 2, and the layout reads back as "SSM" instead of "MDS".
    Profile("Frames", "Primary", 5);
    Profile("Monitor", "Monitor1DPI", 40);
    Profile("Monitor", "Monitor3DPI", 100000000);  // nonsense: clamped, never overflows the unit
    SMonitorSetup setup;
    setup.layoutText = "MDS";
    CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0", setup);
    ASSERT_TRUE(frames.CreateMainFrames());
    EXPECT_EQ(frames.MasterIndex(), 2);
    EXPECT_TRUE(frames.Records()[1]->frame);
    EXPECT_EQ(frames.MasterFrame(), frames.Records()[2]->frame);
    EXPECT_EQ(frames.LayoutText(), "SSM");
    EXPECT_EQ(frames.Records()[0]->monitor->dpiX, 64u);  // 40 is raised to 64
    // 32 * 64 / 96 is 21.33, which comes down to 20.
    EXPECT_EQ(static_cast<int>(frames.Records()[0]->monitor->metrics->GetUnit()), 20);
    // The upper limit, 16 times 96.
    EXPECT_EQ(frames.Records()[2]->monitor->dpiX, 1536u);
    int32_t dpi = 0;
    // The tree receives the DPI in use and not the one asked for: 64 instead of 40. Monitor 2 has
    // no override and gets its own 96.
    EXPECT_TRUE(m_tree.GetInt("Local/Monitor/Monitor1/Dpi", dpi, false));
    EXPECT_EQ(dpi, 64);
    EXPECT_TRUE(m_tree.GetInt("Local/Monitor/Monitor2/Dpi", dpi, false));
    EXPECT_EQ(dpi, 96);
    EXPECT_TRUE(m_tree.GetInt("Local/Frames/Primary", dpi, false));
    // Counted from 1 again: master index 2 is stored as 3, and the 5 from the profile is not kept
    // here.
    EXPECT_EQ(dpi, 3);
}

TEST_F(ShellTest, UnitSizeFollowsBaseSizeAndDpi) {
    struct SCase {
        int base;
        unsigned dpi;
        int unit;
    } const cases[] = {{32, 96, 32}, {32, 144, 48}, {32, 120, 40}, {24, 96, 24}, {64, 192, 128}, {40, 110, 44}};
    for (const auto& c : cases) EXPECT_EQ(UIUnitForDpi(c.base, c.dpi), c.unit) << c.base << " at " << c.dpi;
    // The raw DPI comes from the monitor's text; the effective one from its scale.
    CMainFrames& frames = Init("1920x1080+0+0/raw=92*;2560x1440+1920+0@1.5/raw=109");
    // Init alone fills the monitor list; no frame has been created at this point. The raw value
    // does not touch the effective one, which is 96 times the scale: 96 for the first monitor and
    // 144 for the second.
    EXPECT_EQ(frames.Monitors()[0]->rawDpiX, 92u);
    EXPECT_EQ(frames.Monitors()[0]->effectiveDpiX, 96u);
    EXPECT_EQ(frames.Monitors()[1]->rawDpiX, 109u);
    EXPECT_EQ(frames.Monitors()[1]->effectiveDpiX, 144u);
}

// ReadingOrder returns indices into the list it was given. In "offset row" the first rectangle
// opens a row from 0 to 1080, the second starts at 500 and stretches it to 1580, and so the third,
// starting at 1080, still belongs to it. Sorted by left edge that gives 0, 2, 1. In "clear rows"
// nothing stretches the row past 1080, so a rectangle that starts exactly there opens the next
// row.
TEST_F(ShellTest, ReadingOrderTable) {
    struct SCase {
        const char* name;
        std::vector<RECT> rects;
        std::vector<size_t> order;
    } const cases[] = {
        {"row", {{1920, 0, 3840, 1080}, {0, 0, 1920, 1080}}, {1, 0}},
        {"stacked", {{0, 1080, 1920, 2160}, {0, 0, 1920, 1080}}, {1, 0}},
        // The row grows with each monitor taken: the lower-left one joins it
        // through the offset one, and the row is read left to right.
        {"offset row", {{0, 0, 1920, 1080}, {1920, 500, 3840, 1580}, {0, 1080, 1920, 2160}}, {0, 2, 1}},
        {"clear rows", {{0, 1080, 1920, 2160}, {1920, 0, 3840, 1080}, {0, 0, 1920, 1080}}, {2, 1, 0}},
        {"equal tops: the later first, then sorted by left", {{100, 0, 200, 10}, {0, 0, 100, 10}}, {1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadingOrder(c.rects), c.order) << c.name;
}

// Monitors 1920x1080 at scale 1 beside 2560x1440 at scale 1.5.
class GeometryTest : public ShellTest {
protected:
    // Uses EXPECT because gtest allows ASSERT only in functions that return void. A failure is
    // therefore reported but the test goes on. The returned reference is good only as long as the
    // fixture keeps these frames.
    CMainFrames& Make() {
        CMainFrames& frames = Init("1920x1080+0+0*;2560x1440+1920+0@1.5");
        EXPECT_TRUE(frames.CreateMainFrames());
        return frames;
    }
};

// Three rules are tried in turn: the monitor under the centre, then the one sharing the largest
// area, then the nearest. For 1000 to 2800 the centre is at x 1900, just left of 1920, so monitor
// 0 wins although the right one holds 880 x 1440 pixels against 920 x 1080. For the rectangle from
// 1000 to 1400 down, the centre at y 1200 is on no monitor, and the 80 rows shared with the left
// one decide.
TEST_F(GeometryTest, MonitorFromRectTakesTheCentreFirstThenTheLargestShare) {
    CMainFrames& frames = Make();
    struct SCase {
        const char* name;
        RECT rect;
        int monitor;
    } const cases[] = {
        {"inside the left", {100, 100, 300, 300}, 0},
        {"inside the right", {2000, 100, 2300, 300}, 1},
        // Most of its area lies on the right, its centre on the left.
        {"straddling, centre left", {1000, 0, 2800, 1440}, 0},
        {"straddling, centre right", {1800, 0, 2900, 100}, 1},
        {"centre below the left, sharing with it", {0, 1000, 400, 1400}, 0},
        {"outside every monitor: nearest", {-500, -500, -100, -100}, 0},
        {"outside, below the right", {3000, 2000, 3100, 2100}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(frames.MonitorFromRect(c.rect), c.monitor) << c.name;
}

TEST_F(ShellTest, MonitorFromPointMeasuresToTheRectangleNotToItsEdgeLines) {
    // A point far left of the upper monitor, level with its top edge: its
    // edge line is 0 away, but the lower monitor is nearer.
    CMainFrames& frames = Init("1000x1000+0+500*;1000x400+3000+0");
    // The text names the lower monitor first, yet it ends up as index 1. The expectations below
    // depend on this order.
    ASSERT_EQ(frames.Monitors()[0]->rcMonitor.left, 3000);  // reading order: the upper first
    // The monitor at 0, 500 is 5000 across and 500 down from the point, the one at 3000, 0 is 8000
    // across. The second argument asks for the nearest monitor; without it a point on no monitor
    // gives -1.
    EXPECT_EQ(frames.MonitorFromPoint(POINT{-5000, 0}, true), 1);
    EXPECT_EQ(frames.MonitorFromPoint(POINT{-5000, 0}, false), -1);
    EXPECT_EQ(frames.MonitorFromPoint(POINT{3500, 100}, false), 0);
    EXPECT_EQ(frames.MonitorFromPoint(POINT{9000, 100}, true), 0);
    // Indices run from 0 to 1 here; one past the end and a negative one both give null.
    EXPECT_EQ(frames.GetMonitorInfo(2), nullptr);
    EXPECT_EQ(frames.GetMonitorInfo(-1), nullptr);
}

TEST_F(GeometryTest, MetricsComeFromTheMonitorUnderTheWindowOrPoint) {
    {
        // Before any monitor or master frame: none.
        CMainFrames empty(*m_profile, m_tree, m_factory);
        EXPECT_EQ(empty.GetToolbarMetricsAtPoint(POINT{10, 10}), nullptr);
        EXPECT_EQ(empty.GetToolbarMetricsFor(nullptr), nullptr);
    }
    CMainFrames& frames = Make();
    EXPECT_EQ(frames.GetToolbarMetricsAtPoint(POINT{2500, 300})->GetUnit(), 48.0f);
    EXPECT_EQ(frames.GetToolbarMetricsAtPoint(POINT{100, 100})->GetUnit(), 32.0f);
    EXPECT_EQ(frames.GetToolbarMetricsAtPoint(POINT{9000, 100})->GetUnit(), 48.0f);  // nearest
    // A box owned by the frame on the 1.5 monitor takes that monitor's metrics.
    HWND slave = frames.Records()[1]->frame;
    // WS_POPUP makes the frame the owner and not the parent, so 2400, 400 are screen coordinates
    // and the box really lies on the right monitor.
    HWND box = CreateWindowEx(0, "QVPlainFrame", "box", WS_POPUP | WS_VISIBLE, 2400, 400, 300, 200, slave, 0, nullptr);
    ASSERT_TRUE(box);
    EXPECT_EQ(frames.GetToolbarMetricsFor(box)->GetUnit(), 48.0f);
    EXPECT_EQ(frames.GetToolbarMetricsFor(nullptr)->GetUnit(), 32.0f);  // the origin: the left monitor
    DestroyWindow(box);
}

TEST_F(GeometryTest, FrameAndPanelUnderAPoint) {
    CMainFrames& frames = Make();
    HWND master = frames.MasterFrame();
    HWND slave = frames.Records()[1]->frame;
    // One panel in each frame, an image panel on the right.
    HWND left = CreateWindowEx(0, "QVPlainFrame", "cell", WS_CHILD | WS_VISIBLE, 0, 0, 400, 400, master, 1, nullptr);
    // Child positions are relative to the frame, whose left edge is at 1920, so this panel starts
    // at x 2020. That puts the probe at 2100, 200 inside it and the one at 2500, 100 on bare
    // frame.
    HWND right = CreateWindowEx(0, "QVPlainFrame", "cell", WS_CHILD | WS_VISIBLE, 100, 100, 400, 400, slave, 1, nullptr);
    // Only the right panel is listed as an image panel, so the look-up for image panels must
    // refuse the left one although a panel is there.
    m_factory.imagePanels.push_back(right);
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{100, 100}), master);
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{2500, 100}), slave);
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{9000, 100}), nullptr);
    EXPECT_EQ(frames.FindMainFrameAtPoint(POINT{2500, 100}), slave);
    EXPECT_EQ(frames.GetPanelAtPoint(POINT{100, 100}), left);
    // This point is inside the master frame but outside its 400 x 400 panel: the answer is null
    // and not the frame itself.
    EXPECT_EQ(frames.GetPanelAtPoint(POINT{1000, 900}), nullptr);
    EXPECT_EQ(frames.GetPanelAtPoint(POINT{2100, 200}), right);
    EXPECT_EQ(frames.GetImagePanelAtPoint(POINT{2100, 200}), right);
    EXPECT_EQ(frames.GetImagePanelAtPoint(POINT{100, 100}), nullptr);
    EXPECT_EQ(frames.FindFrameByHwnd(slave), slave);
    // The handle must be that of a frame; a child is not traced up to the frame that holds it.
    EXPECT_EQ(frames.FindFrameByHwnd(left), nullptr);
    EXPECT_EQ(frames.FindFrameByHwnd(nullptr), nullptr);

    // A captioned window of ours over the point hides the frame beneath from drags.
    HWND dialog = CreateWindowEx(WS_EX_TOPMOST, "QVPlainFrame", "dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 2000, 0,
                                 800, 600, nullptr, 0, nullptr);
    // The dialog spans 2000 to 2800 across and 0 to 600 down, so it covers the probe that found
    // the slave above.
    EXPECT_EQ(frames.FindMainFrameAtPoint(POINT{2500, 100}), nullptr);
    // A transparent one does not.
    SetWindowLongPtr(dialog, GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_TRANSPARENT);
    // The dialog is still topmost over the same point; only WS_EX_TRANSPARENT was added, so that
    // bit alone changes the answer.
    EXPECT_EQ(frames.FindMainFrameAtPoint(POINT{2500, 100}), slave);
    DestroyWindow(dialog);

    // No frame answers in standby, while closing or while busy.
    m_hooks.standby = true;
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{100, 100}), nullptr);
    // Cleared before the next state is set, so that each refusal has a single cause.
    m_hooks.standby = false;
    m_hooks.busy = 1;
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{100, 100}), nullptr);
    m_hooks.busy = 0;
}

TEST_F(GeometryTest, DestroyingTheActiveSlaveBringsTheFirstFrameForward) {
    CMainFrames& frames = Make();
    CMainFrmInfo& slave = *frames.Records()[1];
    // The slave is made active first, so that destroying it forces a new active frame to be
    // chosen.
    frames.SetActiveFrame(slave.frame);
    // Kept in a local because the record's own handle is null after the call, while the checks
    // still need the old value.
    HWND gone = slave.frame;
    frames.DestroyMainFrame(slave, true);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(slave.frame, nullptr);
    EXPECT_EQ(frames.ActiveFrame(), frames.MasterFrame());
    EXPECT_EQ(GetForegroundWindow(), frames.MasterFrame());
    EXPECT_EQ(m_hooks.gone, std::vector<int>{1});
    EXPECT_EQ(m_hooks.keys, "1");
    // Its dialogs were closed while it still stood.
    EXPECT_EQ(m_hooks.dialogsClosed, (std::vector<std::pair<HWND, bool>>{{gone, true}}));
    // The master frame is never destroyed this way, and keeps its dialogs.
    frames.DestroyMainFrame(*frames.Records()[0], true);
    EXPECT_TRUE(IsWindow(frames.MasterFrame()));
    // Still the one entry from the slave: for the master the call stops before any dialog is
    // closed.
    EXPECT_EQ(m_hooks.dialogsClosed.size(), 1u);
}

// Both frames are hidden at the start, so a visible window afterwards can only be the work of
// ShowAllFrames. Standby is cleared before closing is set, which tests each block alone, and the
// last call shows that the same frames do appear once neither holds.
TEST_F(GeometryTest, ShowAllFramesActivatesTheMasterLastUnlessTheViewerIsBusy) {
    CMainFrames& frames = Make();
    ShowWindow(frames.MasterFrame(), SW_HIDE);
    ShowWindow(frames.Records()[1]->frame, SW_HIDE);
    m_hooks.standby = true;
    frames.ShowAllFrames();
    EXPECT_FALSE(IsWindowVisible(frames.MasterFrame()));
    m_hooks.standby = false;
    m_hooks.closing = true;
    frames.ShowAllFrames();
    EXPECT_FALSE(IsWindowVisible(frames.MasterFrame()));
    m_hooks.closing = false;
    frames.ShowAllFrames();
    EXPECT_TRUE(IsWindowVisible(frames.MasterFrame()));
    EXPECT_TRUE(IsWindowVisible(frames.Records()[1]->frame));
    // The master is in front although the slave was shown as well.
    EXPECT_EQ(GetForegroundWindow(), frames.MasterFrame());
}

TEST_F(ShellTest, MasterRoleMovesAndRecordsAreRenumbered) {
    CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0;1920x1080+3840+0");
    ASSERT_TRUE(frames.CreateMainFrames());
    frames.SetMasterFrame(2, 0);
    EXPECT_EQ(frames.MasterFrame(), frames.Records()[2]->frame);
    EXPECT_EQ(frames.Records()[0]->monitor->master, 0);
    EXPECT_EQ(frames.Records()[2]->monitor->master, 1);
    // Moving the role is announced once, not once for each of the two records it changes.
    EXPECT_EQ(m_hooks.framesChanged, 1);
    // Frames below the active one in z-order after raising.
    frames.SetActiveFrame(frames.Records()[1]->frame);
    // The active frame is neither the first record nor the master, which is now record 2, so only
    // its being active can put it in front.
    frames.RaiseMainFrames();
    EXPECT_EQ(GetForegroundWindow(), frames.Records()[1]->frame);
}

// The virtual grid: one screen split into several monitors.
TEST_F(ShellTest, GridCellsLoseNoPixel) {
    // 1000 does not divide by 3: the cells get 333, 333 and 334, the last one taking the odd pixel
    // so that it ends exactly on the right edge.
    const auto cells = GridCells(RECT{0, 0, 1000, 600}, 3, 1);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].Width(), 333);
    EXPECT_EQ(cells[1].Width(), 333);
    EXPECT_EQ(cells[2].Width(), 334);
    EXPECT_EQ(cells[2].right, 1000);
    // An offset origin and odd sizes: 1001 x 601 splits at 10 + 500 and 20 + 300, and the last
    // cell is 501 x 301. Cells count row by row, so index 3 is the lower right one.
    const auto four = GridCells(RECT{10, 20, 1011, 621}, 2, 2);
    EXPECT_EQ(Text(four[0]), Text(RECT{10, 20, 510, 320}));
    EXPECT_EQ(Text(four[3]), Text(RECT{510, 320, 1011, 621}));
}

// Takes one screen from 2 x 1 to 2 x 2, back to 2 x 1 and then to a single cell. New cells gain
// frames, dropped cells lose theirs, kept frames are resized, and the master keeps the same window
// throughout.
TEST_F(ShellTest, VirtualGridGrowsAndShrinksAroundTheMasterFrame) {
    SMonitorSetup setup;
    setup.splitColumns = 2;
    CMainFrames& frames = Init("2000x1000+0+0*", setup);
    ASSERT_TRUE(frames.CreateMainFrames());
    ASSERT_EQ(frames.Records().size(), 2u);
    HWND master = frames.MasterFrame();
    EXPECT_EQ(Text(WindowRect(frames.Records()[1]->frame)), Text(RECT{1000, 0, 2000, 1000}));
    EXPECT_TRUE(frames.VirtualGridOn());

    // The existing second frame shrinks from 1000 to 500 high while two new frames fill the lower
    // row.
    frames.ApplyVirtualGrid(2, 2);
    ASSERT_EQ(frames.Records().size(), 4u);
    const RECT expected[] = {{0, 0, 1000, 500}, {1000, 0, 2000, 500}, {0, 500, 1000, 1000}, {1000, 500, 2000, 1000}};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(frames.Records()[i]->frame) << i;
        EXPECT_EQ(Text(WindowRect(frames.Records()[i]->frame)), Text(expected[i])) << i;
        EXPECT_EQ(frames.Records()[i]->number, static_cast<int>(i));
    }
    // Each cell is a monitor for the look-ups, and for the placement rules.
    EXPECT_EQ(frames.MonitorFromPoint(POINT{1500, 700}, false), 3);
    const auto list = frames.MonitorList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(Text(list[3].rcWork), Text(RECT{1000, 500, 2000, 1000}));
    // Only the cell of the master counts as primary, although all four share one physical screen.
    EXPECT_TRUE(list[0].primary);
    EXPECT_FALSE(list[3].primary);
    EXPECT_EQ(ChooseMonitorForRect(RECT{1100, 600, 1300, 700}, list), 3);
    EXPECT_EQ(frames.FindFrameAtPoint(POINT{1500, 700}), frames.Records()[3]->frame);
    EXPECT_EQ(frames.MasterFrame(), master);
    EXPECT_EQ(frames.MonitorCount(), 4);
    DrainMessages();
    EXPECT_TRUE(SaveScreenPng(OutputPath("virtual_grid_2x2.png").string()));

    // Taken before the grid shrinks, since the record it comes from is gone afterwards.
    HWND third = frames.Records()[2]->frame;
    frames.ApplyVirtualGrid(2, 1);
    ASSERT_EQ(frames.Records().size(), 2u);
    EXPECT_FALSE(IsWindow(third));
    EXPECT_EQ(frames.MasterFrame(), master);
    EXPECT_EQ(Text(WindowRect(frames.Records()[1]->frame)), Text(RECT{1000, 0, 2000, 1000}));
    // The monitor list shrinks along with the records, so indices from the larger grid must not be
    // kept.
    EXPECT_EQ(frames.Monitors().size(), 2u);

    // Back to one cell: the screen is whole again.
    frames.ApplyVirtualGrid(1, 1);
    ASSERT_EQ(frames.Records().size(), 1u);
    EXPECT_FALSE(frames.VirtualGridOn());
    EXPECT_EQ(Text(WindowRect(master)), Text(RECT{0, 0, 2000, 1000}));
    EXPECT_EQ(Text(frames.Monitors()[0]->rcMonitor), Text(RECT{0, 0, 2000, 1000}));
    // None of the three changes had to be refused, in contrast to the next test.
    EXPECT_TRUE(m_hooks.messages.empty());
}

TEST_F(ShellTest, TheMasterFrameIsNeverRemovedWithItsCell) {
    SMonitorSetup setup;
    setup.splitColumns = 3;
    CMainFrames& frames = Init("1000x600+0+0*", setup);
    ASSERT_TRUE(frames.CreateMainFrames());
    EXPECT_EQ(WindowRect(frames.Records()[2]->frame).Width(), 334);
    // Moves the master to the last cell, one that a 1 x 1 grid would drop.
    frames.SetMasterFrame(2, 0);
    frames.ApplyVirtualGrid(1, 1);
    ASSERT_EQ(m_hooks.messages.size(), 1u);
    EXPECT_EQ(m_hooks.messages[0], "40300 Cannot delete the master frame");
    // More frames than cells: one row of all of them.
    EXPECT_EQ(frames.Records().size(), 3u);
    EXPECT_EQ(frames.GridColumns(), 3);
    EXPECT_EQ(frames.GridRows(), 1);
    EXPECT_TRUE(IsWindow(frames.MasterFrame()));
}

TEST_F(ShellTest, NoUsableMasterFailsAndAFailedSlaveLeavesItsMonitorEmpty) {
    const EFrameKind slave = EFrameKind::kSlaveFrame;
    // The factory is given the address of a local, so that local must live until the last frame is
    // requested.
    m_factory.failKind = &slave;
    CMainFrames& frames = Init("1920x1080+0+0*;1920x1080+1920+0");
    // A slave that cannot be made does not fail the creation; only a missing master does, as the
    // last check shows.
    ASSERT_TRUE(frames.CreateMainFrames());
    EXPECT_TRUE(frames.MasterFrame());
    EXPECT_EQ(frames.Records()[1]->frame, nullptr);
    // The master is not part of this count: it exists here and the result is still 0.
    EXPECT_EQ(frames.FrameWindowCount(), 0);
    m_frames.reset();
    const EFrameKind master = EFrameKind::kMasterFrame;
    m_factory.failKind = &master;
    EXPECT_FALSE(Init("1920x1080+0+0*").CreateMainFrames());
}

}  // namespace

// The desktop's monitors change under running frames: each frame follows
// its monitor or cell; a monitor that went leaves its frame where it was.
TEST_F(ShellTest, FramesFollowTheirMonitorsWhenTheDesktopChanges) {
    // A row holds the monitors before and after the change, and the window rectangles expected at
    // the end. The moved flag says whether a frame changed place and not whether the monitors
    // differ: when the second monitor goes, the set is different but no frame moves, so it is
    // false.
    struct SCase {
        const char* name;
        const char* before;
        int splitColumns;
        const char* after;
        bool moved;
        std::vector<RECT> frameRects;
        POINT probe;  // lies on the last frame's monitor afterwards
    };
    // In the split row the grid is kept and the new width shared out: 2560 / 2 gives two cells of
    // 1280.
    const SCase cases[] = {
        {"the second monitor grows", "1920x1080+0+0*;1920x1080+1920+0", 1, "1920x1080+0+0*;2560x1440+1920+0", true,
         {{0, 0, 1920, 1080}, {1920, 0, 4480, 1440}}, {4000, 1300}},
        {"the primary's work area shrinks", "1920x1080+0+0*;1920x1080+1920+0", 1,
         "1920x1080+0+0/work=0,0,1920,1040*;1920x1080+1920+0", true, {{0, 0, 1920, 1040}, {1920, 0, 3840, 1080}},
         {3000, 500}},
        {"a split screen is shared out again", "2000x1000+0+0*", 2, "2560x1440+0+0*", true,
         {{0, 0, 1280, 1440}, {1280, 0, 2560, 1440}}, {2400, 1300}},
        {"the second monitor went", "1920x1080+0+0*;1920x1080+1920+0", 1, "1920x1080+0+0*", false,
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {3000, 500}},
        {"nothing changed", "1920x1080+0+0*;1920x1080+1920+0", 1, "1920x1080+0+0*;1920x1080+1920+0", false,
         {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {3000, 500}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SMonitorSetup setup;
        setup.splitColumns = c.splitColumns;
        CMainFrames& frames = Init(c.before, setup);
        ASSERT_TRUE(frames.CreateMainFrames());
        // Swaps the monitors under live frames, so it must come after CreateMainFrames. The frames
        // are brought into line by the ReReadMonitors call that follows.
        ASSERT_TRUE(SetVirtualMonitorsFromText(c.after));
        EXPECT_EQ(frames.ReReadMonitors(), c.moved);
        ASSERT_EQ(frames.Records().size(), c.frameRects.size());
        for (size_t i = 0; i < c.frameRects.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const CMainFrmInfo& record = *frames.Records()[i];
            ASSERT_TRUE(record.frame);
            EXPECT_EQ(Text(WindowRect(record.frame)), Text(c.frameRects[i]));
            // The record's stored rectangle must follow the window, or later work would start from
            // the old place.
            EXPECT_EQ(Text(record.workRect), Text(c.frameRects[i]));
        }
        // For the monitor that went, the probe at 3000, 500 is on no monitor any more, yet the
        // frame left there is still found.
        EXPECT_EQ(frames.FindFrameAtPoint(c.probe), frames.Records().back()->frame);
        // The first read has taken over the new monitors, so reading the same set again must find
        // nothing to move.
        EXPECT_FALSE(frames.ReReadMonitors()) << "a second read moved the frames again";
        // The same order as in the first table: frames first, then the stored file, so that no row
        // starts with settings written by the one before.
        m_frames.reset();
        m_factory.requests.clear();
        std::filesystem::remove(m_store->File());
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
    }
}
