// A text input in the running viewer, typed into through the program's own
// message loop: letters the default profile binds to commands (W, D, F) go
// into the focused input instead of running their commands, because the
// focused input turns the editing-keys shortcut context on; the typed text
// is drawn; when the focus leaves, the context is off again and the keys
// are the viewer's once more.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/program/ShellFrames.h"
#include "commands/CommandsContainer.h"
#include "commands/Shortcut.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ProgramTestSupport.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using namespace program_test;

class TextEntryProgramTest : public ArchiveProgramTest {};

bool EditKeysActive() {
    CommandsContainer* commands = GetCommands();
    if (!commands) return false;
    const auto& active = commands->GetShortcuts().ActiveTables();
    return std::any_of(active.begin(), active.end(), [](const SShortcutTable* t) { return t && t->m_id == 2; });
}

void TapKeyOf(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

// Pixels of a rectangle of a top-level window that differ from its first
// pixel's colour.
int InkIn(HWND top, const RECT& r) {
    auto surface = GetWindowSurface(top);
    const uint32_t fill = surface->Pixel(r.right - 4, r.top + 4) & 0xFFFFFF;
    int ink = 0;
    for (int y = r.top + 3; y < r.bottom - 3; ++y)
        for (int x = r.left + 3; x < r.right - 3; ++x) ink += (surface->Pixel(x, y) & 0xFFFFFF) != fill;
    return ink;
}

}  // namespace

TEST_F(TextEntryProgramTest, TypingIntoAFocusedInputRunsNoShortcut) {
    SInputData<std::string> value(77, "");
    std::unique_ptr<CTextInput> input;
    HWND master = nullptr;
    const RECT at{200, 300, 500, 328};  // in the master frame
    int reached = 0, inkBefore = -1, inkAfter = -1;
    bool activeWhileFocused = false, activeAfter = true;
    std::vector<std::function<void(CProgram&)>> steps;
    std::function<void(CProgram&, size_t)> runFrom = [&](CProgram& program, size_t i) {
        MSG pending;
        if (PeekMessage(&pending, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) {
            program.Post([&, i] { runFrom(program, i); });
            return;
        }
        if (i >= steps.size() || ::testing::Test::HasFatalFailure()) {
            input.reset();
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            return;
        }
        steps[i](program);
        reached = static_cast<int>(i) + 1;
        program.Post([&, i] { runFrom(program, i + 1); });
    };
    steps = {
        [&](CProgram& program) {
            master = program.Frames().MasterFrameWindow();
            ASSERT_NE(master, nullptr);
            const IToolbarMetrics* metrics = program.Frames().MetricsFor(master);
            ASSERT_NE(metrics, nullptr);
            input = std::make_unique<CTextInput>(metrics);
            input->SetHintText("Find");
            ASSERT_TRUE(input->Create(&value, at, master));
            SetWindowPos(input->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetFocus(input->GetSafeHwnd());
            UpdateWindow(input->GetSafeHwnd());
            inkBefore = InkIn(master, at);
            activeWhileFocused = EditKeysActive();
            for (UINT vk : {UINT('W'), UINT('D'), UINT('F')}) TapKeyOf(vk);
        },
        [&](CProgram&) {
            UpdateWindow(input->GetSafeHwnd());
            inkAfter = InkIn(master, at);
            SaveWindowPng(master, "text_entry_program.png");
            SetFocus(master);
            activeAfter = EditKeysActive();
        },
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { runFrom(program, 0); };
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(reached, 2);
    EXPECT_TRUE(activeWhileFocused);
    EXPECT_EQ(value.Get(), "wdf");
    EXPECT_GT(inkAfter, inkBefore + 20) << "the typed letters are drawn";
    EXPECT_FALSE(activeAfter);
}
