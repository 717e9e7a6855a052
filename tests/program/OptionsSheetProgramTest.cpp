// The options sheet in the running viewer over the sample study, as a
// reader reaches it: Tools -> "Old Customize Settings..." opens the sheet
// with its tabs in the page order; a click on "Hash marks" brings that page
// to front, where the localizer angle is typed (a letter between the digits
// beeps and is not taken); OK hands the angle to the viewer (the localizer
// lines' cosine follows at once) and the profile keeps it after an exit and
// a new start.

#include <cmath>
#include <string>
#include <vector>

#include "platform/MessageBeep.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropSheet.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/LocalizerLines.h"
#include "widgets/Button.h"
#include "widgets/Menu.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"

namespace options_sheet_program {

using namespace program_test;
using namespace customize_steps;

class OptionsSheetProgramTest : public ArchiveProgramTest {};

void PressKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
}

CPropCustomize* ShownSheet() {
    const auto shown = toolbars_walk::Shown<CPropCustomize>();
    return shown.empty() ? nullptr : shown.back();
}

// A click on the tab of a page, in whichever row it stands.
bool ClickTabOf(CPropCustomize& sheet, uint32_t bit) {
    for (const auto& strip : sheet.TabRows())
        for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
            if (strip->GetTabId(tab) == static_cast<int>(bit)) {
                RECT r{};
                GetClientRect(strip->GetSafeHwnd(), &r);
                POINT p{strip->GetTabX(tab) + 6, r.bottom / 2};
                ClientToScreen(strip->GetSafeHwnd(), &p);
                InjectMouseMove(p);
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
                return true;
            }
    return false;
}

CNumericInput* NumberOf(CPropPage& page, int id) {
    auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(page.ControlWindow(id)));
    return item ? item->GetControl() : nullptr;
}

}  // namespace options_sheet_program

using namespace options_sheet_program;

TEST_F(OptionsSheetProgramTest, TheToolsMenuOpensTheSheetWhoseHashMarksAngleReachesTheViewerAndOutlivesARestart) {
    using H = CPropHashMarks;
    CPostedSteps s;
    CTQMenu* tools = nullptr;
    CPropCustomize* sheet = nullptr;
    std::vector<std::string> captions;
    uint32_t front = 0;
    uint64_t beepsBefore = 0, beeps = 0;
    std::string typed;
    double cosineBefore = 0, cosineAfter = 0;
    int32_t stored = -1;
    s.steps = {
        [&](CProgram& program) {
            if (ILocalizerHost* host = GetLocalizerHost()) cosineBefore = host->GetLocalizerCosine();
            tools = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), 11004);
            ASSERT_NE(tools, nullptr) << "the Tools menu";
            ClickWindow(tools->GetSafeHwnd());
        },
        [&](CProgram&) {
            CTQButton* entry = toolbars_walk::ButtonOfItem(tools->GetMenuBody()->GetSafeHwnd(), 1612);
            ASSERT_NE(entry, nullptr) << "\"Old Customize Settings...\" in the Tools menu";
            ClickWindow(entry->GetSafeHwnd());
        },
        [&](CProgram&) {
            sheet = ShownSheet();
            ASSERT_NE(sheet, nullptr) << "the menu entry opens the options sheet";
            for (const CPropPage* page : sheet->Pages()) captions.push_back(page->Caption());
            ASSERT_TRUE(ClickTabOf(*sheet, H::kBit)) << "the sheet has a Hash marks tab";
        },
        [&](CProgram&) {
            front = sheet->ActivePageBit();
            CPropPage* page = sheet->PageOf(H::kBit);
            ASSERT_NE(page, nullptr);
            CNumericInput* angle = NumberOf(*page, H::kAngle);
            ASSERT_NE(angle, nullptr);
            ClickWindow(angle->GetSafeHwnd());
        },
        [&](CProgram&) {
            beepsBefore = MessageBeepCount();
            PressKey(VK_END);
            PressKey(VK_BACK);
            PressKey(VK_BACK);
            PressKey('3');
            PressKey('Q');
            PressKey('5');
        },
        [&](CProgram&) {
            beeps = MessageBeepCount() - beepsBefore;
            typed = NumberOf(*sheet->PageOf(H::kBit), H::kAngle)->GetText();
            SaveWindowPng(sheet->GetSafeHwnd(), Picture("options-sheet-hash-marks"));
            ClickWindow(sheet->ControlWindow(1));
        },
        [&](CProgram& program) {
            EXPECT_EQ(ShownSheet(), nullptr) << "OK closes the sheet";
            if (ILocalizerHost* host = GetLocalizerHost()) cosineAfter = host->GetLocalizerCosine();
            program.App().Settings().GetInt("Settings/LocalizerAngle", stored, false);
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    s.waits.resize(s.steps.size());
    s.waits[1] = [&] { return tools->IsOpen() && tools->GetMenuBody() != nullptr; };
    s.waits[2] = [] { return ShownSheet() != nullptr; };
    s.waits[6] = [] { return ShownSheet() == nullptr; };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        s.RunFrom(program, 0);
        return false;
    };
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    SViewerRun run = RunViewer({LaunchFile("first.qvs")}, EUntil::ProgramEnds, {}, hooks);
    ResetInput();
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(s.reached, int(s.steps.size())) << run.AllMessages();
    EXPECT_EQ(captions, (std::vector<std::string>{"DICOM fields", "Hash marks"})) << "the pages in their order";
    EXPECT_EQ(front, H::kBit) << "the tab brings its page to front";
    EXPECT_EQ(typed, "35");
    EXPECT_EQ(beeps, 1u) << "the letter beeps once";
    EXPECT_EQ(stored, 35);
    EXPECT_NE(cosineBefore, cosineAfter);
    EXPECT_NEAR(cosineAfter, std::cos(35.0 * M_PI / 180.0), 1e-9) << "the localizer lines take the new angle";

    // The next start, with the profile the exit uploaded.
    int32_t restarted = -1;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.App().Settings().GetInt("Settings/LocalizerAngle", restarted, false);
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        return false;
    };
    run = RunViewer({LaunchFile("second.qvs")}, EUntil::ProgramEnds, {}, second);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(restarted, 35) << "the angle outlives the restart";
}
