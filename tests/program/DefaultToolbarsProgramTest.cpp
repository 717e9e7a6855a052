// The default toolbars of a 1280-pixel frame, at scale 1 and at scale 2 (a
// 2560-pixel frame): every toolbar of the stored top layout shows with all its
// items (no "More " button), the window/level toolbar's preset list (1249) and
// enhancement list (1573) among them, and no toolbar sticks out of the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/program/Program.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/ButtonList.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarRow.h"

namespace default_toolbars_program {

using namespace program_test;

// The groups of the main frame's top strip in the default profile, in order.
const std::vector<std::string> kTopToolbars = {
    "Main menu",        "Window/Level Toolbar", "Standard Toolbar",    "Hanging Protocol toolbar",
    "Annotation Tools", "Toolbox Toolbar",      "Orientation Toolbar", "Mammo toolbar"};

void CheckTopToolbars(CProgram& program, int unitPixels) {
    const HWND master = program.Frames().MasterFrameWindow();
    CQVMainFrm* frame = CQVMainFrm::FromWindow(master);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(program.Frames().MetricsFor(master)->Scale(1.0f), unitPixels);
    RECT client{};
    GetClientRect(master, &client);
    const RECT area = frame->ToolbarArea(), middle = frame->SplitterArea();
    std::vector<std::string> shown;
    std::string layout;
    EnumChildWindows(master, [&](HWND child) {
        auto* bar = dynamic_cast<CTQToolbar*>(CWindowObject::FromHandle(child));
        if (!bar || !IsWindowVisible(child) || !bar->GetGroup()) return TRUE;
        RECT r{};
        GetWindowRect(child, &r);
        POINT at{r.left, r.top};
        ScreenToClient(master, &at);
        // Only the strip above the view.
        if (at.y < area.top || at.y >= middle.top) return TRUE;
        const std::string name = bar->GetGroup()->GetName();
        shown.push_back(name);
        layout += "\n  " + name + " at " + std::to_string(at.x) + "," + std::to_string(at.y) + " width " +
                  std::to_string(bar->GetWidth()) + " of " + std::to_string(bar->GetNaturalWidth());
        EXPECT_EQ(bar->GetOverflowIndex(), -1) << name << " hides items behind \"More \"";
        EXPECT_FALSE(bar->GetOverflowButton() && IsWindowVisible(bar->GetOverflowButton()->GetSafeHwnd())) << name;
        EXPECT_LE(at.x + bar->GetWidth(), client.right) << name << " sticks out of the frame";
        return TRUE;
    });
    for (const std::string& name : kTopToolbars)
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name << " is missing:" << layout;
    // A strip of rows of whole units.
    const int rows = (middle.top - area.top) / unitPixels;
    EXPECT_GE(rows, 2) << layout;
    EXPECT_LE(rows, 3) << layout;
    for (const int32_t list : {1249, 1573}) {
        CTQDropList* drop = DropListOfItem(program, list);
        ASSERT_NE(drop, nullptr) << "list " << list << " shows:" << layout;
        RECT r{};
        GetWindowRect(drop->GetSafeHwnd(), &r);
        EXPECT_LE(r.right, client.right + 0) << "list " << list;
        EXPECT_GT(r.right - r.left, 2 * unitPixels) << "list " << list << " has room for its text";
    }
    toolbars_walk::RedrawAll();
    SaveScreenPng("program_default_toolbars_" + std::to_string(unitPixels) + ".png");
}

class DefaultToolbarsProgramTest : public ArchiveProgramTest {};

// The first monitor at twice the unit, 1280 units wide.
class DefaultToolbarsAt200ProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        ArchiveProgramTest::SetUpTestSuite();
        ASSERT_TRUE(SetVirtualMonitorsFromText("2560x1600+0+0@2*;1024x768+2560+0"));
    }
};

void RunAndCheck(const std::string& launch, int unitPixels) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CheckTopToolbars(program, unitPixels);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace default_toolbars_program

using namespace default_toolbars_program;

TEST_F(DefaultToolbarsProgramTest, EveryDefaultToolbarShowsWholeOnA1280PixelFrame) {
    RunAndCheck(LaunchFile("toolbars.qvs"), 32);
}

TEST_F(DefaultToolbarsAt200ProgramTest, EveryDefaultToolbarShowsWholeOnA1280UnitFrameAtScale2) {
    RunAndCheck(LaunchFile("toolbars.qvs"), 64);
}
