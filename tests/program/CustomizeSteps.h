#pragma once
// The customisation windows in a running viewer, as the program tests walk
// them: steps that each end with input and run one after another through
// the program's own queue (inside whatever modal window the previous step
// opened), the windows' buttons and list rows, and the master frame's
// bottom toolbar that "Cine tools" is put on.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ToolbarManagerWnd.h"
#include "settings/ListDataContainer.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/QueueWait.h"
#include "tests/program/ToolbarsWalk.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/FloatingWindow.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarRow.h"

namespace customize_steps {

inline std::string Picture(const std::string& name) {
    const char* folder = std::getenv("QV_TEST_PICTURES");
    return std::string(folder ? folder : "/tmp") + "/" + name + ".png";
}

// Steps that each end with input or a posted command; the next runs once
// the program's loop has taken it (and whatever it opened runs).
class CPostedSteps {
public:
    std::vector<std::function<void(CProgram&)>> steps;
    // What a step waits for, where input from outside the program (an X
    // server's) arrives on its own time: the step runs once it holds, with
    // whatever modal window the input opened running the program's loop.
    std::vector<std::function<bool()>> waits;
    int reached = 0;
    // What a failed wait adds to its message (the state the step waited on).
    std::function<std::string()> explain;
    void RunFrom(CProgram& program, size_t i) {
        if (i >= steps.size()) return;
        MSG pending;
        if (PeekMessage(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE) ||
            PeekMessage(&pending, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
            program.Post([this, &program, i] { RunFrom(program, i); });
            return;
        }
        if (i < waits.size() && waits[i] && !waits[i]()) {
            if (m_waitingFor != i) m_waitingFor = i, m_since = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - m_since < std::chrono::seconds(20)) {
                m_recheck.Next([this, &program, i] { RunFrom(program, i); });
                return;
            }
            ADD_FAILURE() << "step " << i << " waited in vain" << (explain ? ": " + explain() : std::string());
            EndAll(program);
            return;
        }
        steps[i](program);
        reached = int(i) + 1;
        if (::testing::Test::HasFatalFailure()) {
            EndAll(program);
            return;
        }
        program.Post([this, &program, i] { RunFrom(program, i + 1); });
    }

private:
    static void EndAll(CProgram& program) {
        // A window left open ends with the program.
        for (auto* window : program_test::toolbars_walk::Shown<CTQFloatingWindow>()) window->EndModalLoop(0);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    }
    size_t m_waitingFor = size_t(-1);
    std::chrono::steady_clock::time_point m_since;
    // The waits check again once the program's queue has had its turn.
    program_test::CQueueWait m_recheck;
};

// Runs a command with a whole-number argument (the recording's on and off).
inline int RunWithInt(CommandsContainer& registry, const char* name, int32_t value) {
    Corvane::ICommand* command = registry.FindByName(name);
    if (!command) return -100;
    const Corvane::CommandDataPtr data(new Corvane::CCD_Data<int32_t>(value));
    return command->Run(data.Get());
}

// The widget of the window's button with this text (or picture).
inline HWND DialogButton(CUIControlContainer& window, const std::string& text, int32_t icon = -1) {
    for (const auto& control : window.Controls()) {
        if (control->kind != EUIControlKind::Button) continue;
        if (icon >= 0 ? control->iconId != icon : control->text != text) continue;
        if (auto* widget = dynamic_cast<CWindowObject*>(control->widget)) return widget->GetSafeHwnd();
    }
    return nullptr;
}

inline void SelectListRow(CTQListDataContainer& model, const std::string& name) {
    STQListItemPtr at(&model, STQListItemPtr::At::First);
    while (at.IsValid() && at.Item()->GetName() != name) at.MoveNext(false);
    std::string rows;
    for (IListData* row : model.Items()) rows += "[" + row->GetName() + "]";
    ASSERT_TRUE(at.IsValid()) << name << " among " << rows;
    model.Select(at);
}

// Selects the first command of a group of the toolbar manager's groups list.
inline void SelectFirstOfGroup(CTQListDataContainer& groups, const std::string& name) {
    STQListItemPtr first(&groups, STQListItemPtr::At::First);
    while (first.IsValid() && first.Item()->GetName() != name) first.MoveNext(false);
    ASSERT_TRUE(first.IsValid()) << name;
    ASSERT_TRUE(first.EnterGroup()) << name;
    groups.Select(first);
}

inline CToolbarManager* MasterFrameToolbars(CProgram& program) {
    CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    return frame ? dynamic_cast<CToolbarManager*>(frame->Toolbars()) : nullptr;
}

// The bottom container's toolbar (empty in the default layout): the one
// the customisation puts "Cine tools" on.
inline CTQToolbar* BottomCineToolbar(CProgram& program) {
    CToolbarManager* toolbars = MasterFrameToolbars(program);
    CTQFrameToolbarContainer* bottom = toolbars ? toolbars->Bottom() : nullptr;
    if (!bottom || bottom->ToolbarCount() != 1) return nullptr;
    const SToolbarContainer* place = GetCommandManager()->FindDefinition(101001);
    const SToolbarItemContainer* group =
        place && place->m_entries.size() == 1 ? GetCommandManager()->FindItemGroup(place->m_entries[0].groupId) : nullptr;
    if (!group || group->m_name != "Cine tools") return nullptr;
    return dynamic_cast<CTQToolbar*>(bottom->ToolbarAt(0));
}

// Tools -> "Customize ..." as its menu entry runs it, over the default
// layout; the window opens from the program's loop.
inline void RunCustomize(CProgram& program) {
    ASSERT_NE(MasterFrameToolbars(program), nullptr);
    ASSERT_EQ(BottomCineToolbar(program), nullptr) << "the default layout has no Cine tools toolbar";
    ASSERT_EQ(program.App().Commands()->FindByName("ShowCustomizeToolbars")->Run(nullptr), 0);
}

// The toolbar manager that "Customize ..." opened, with the bottom toolbar
// place and the "Cine tools" group chosen.
inline CToolbarManagerWnd* ChooseCineToolsForTheBottom() {
    const auto shown = program_test::toolbars_walk::Shown<CToolbarManagerWnd>();
    EXPECT_EQ(shown.size(), 1u) << "the toolbar manager is open";
    if (shown.size() != 1) return nullptr;
    CToolbarManagerWnd* manager = shown[0];
    EXPECT_TRUE(manager->IsRunningModal());
    EXPECT_EQ(manager->GetTitle(), "Toolbar Manager");
    SelectListRow(manager->Places(), "Toolbar Bottom");
    SelectListRow(manager->Groups(), "Cine tools");
    EXPECT_TRUE(manager->IsButtonEnabled("ToolbarManagerAddToContainer"));
    return manager;
}

// Whether "Cine tools" holds a separator right after its first command.
inline bool CineToolsHaveASeparatorSecond() {
    for (const auto& group : GetCommandManager()->ItemGroups())
        if (group->m_name == "Cine tools") return group->m_itemIds.size() >= 2 && group->m_itemIds[1] == -1;
    return false;
}

// The separator right after the first button is drawn: the pixels of its
// column that differ from the toolbar's background a pixel beside it (-1:
// no Cine tools toolbar). `pixel` reads the picture at a screen point (the
// window's surface, or the display server's).
inline int CineSeparatorPixels(CProgram& program, const std::function<uint32_t(int x, int y)>& pixel) {
    CTQToolbar* cine = BottomCineToolbar(program);
    if (!cine || cine->GetSeparators().empty()) return -1;
    HWND toolbar = cine->GetSafeHwnd();
    RedrawWindow(toolbar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r{};
    GetWindowRect(toolbar, &r);
    // The new separator is the first, after Play.
    const int x = r.left + cine->GetSeparators().front();
    int differing = 0;
    for (int y = r.top + 2; y < r.bottom - 2; ++y) differing += pixel(x, y) != pixel(x + 3, y);
    return differing;
}

// The window's own surface at a screen point.
inline uint32_t WindowSurfacePixel(HWND top, int x, int y) {
    RECT frame{};
    GetWindowRect(top, &frame);
    return qvtest::WindowPixel(top, x - frame.left, y - frame.top).argb;
}

// In the toolbar manager ChooseCineToolsForTheBottom left: the arrow puts
// "Cine tools" into the bottom place, "Add separator" adds one after its
// first command, then (after `beforeOk`) "Ok" closes the window. `click`
// presses a button as the test's user does, `until` waits as its loop does.
inline void PutCineToolsWithASeparatorOnTheBottom(CToolbarManagerWnd& manager, const std::function<void(HWND)>& click,
                                                 const std::function<bool(const std::function<bool()>&)>& until,
                                                 const std::function<void()>& beforeOk = {}) {
    click(DialogButton(manager, "", 1417));
    ASSERT_TRUE(until([&] {
        STQListItemPtr bottom(&manager.Places(), STQListItemPtr::At::First);
        while (bottom.IsValid() && bottom.Item()->GetName() != "Toolbar Bottom") bottom.MoveNext(false);
        return bottom.IsValid() && bottom.Item()->GetChildCount() == 1;
    })) << "the arrow puts the group into the place";
    SelectFirstOfGroup(manager.Groups(), "Cine tools");
    click(DialogButton(manager, "Add separator"));
    if (beforeOk) beforeOk();
    click(DialogButton(manager, "Ok"));
}

}  // namespace customize_steps
