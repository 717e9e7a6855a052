// The speech wrapper dictating into the report page on the X11 backend: the
// fixture archive offers its signed test wrapper as plug-in "fd" (its test
// authority's trust files taken from QVSTATION_TRUST), the reader installs it
// with Extensions -> "Update plugins...", opens the report frame, clicks into
// the page's impression field and clicks Record in the frame's Audio menu:
// the wrapper is given the report page's own window as its target. Its
// callback "exit viewer", from a thread of its own, ends the viewer.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/program/ProgramAudio.h"
#include "app/shell/AppFolders.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/ViewerCommands.h"
#include "pluginhost/PluginMenuTree.h"
#include "reports/dictation/AudioControl.h"
#include "reports/dictation/DictationServices.h"
#include "reports/panels/ReportPanel.h"
#include "tests/program/x11/X11ProgramSupport.h"
#include "tests/reports/AudioRig.h"
#include "tools/FixtureTools.h"

namespace speech_wrapper_x11 {

using namespace x11_program;

class SpeechWrapperX11 : public X11ProgramTest {
protected:
    ~SpeechWrapperX11() override { unsetenv("QVSTATION_TRUST"); }
};

// Where the page lays out a field, in screen coordinates.
RECT FieldRect(CReportPanel& panel, const std::string& field) {
    const web::SPageValue answer = panel.View()->CallFunction(
        "eval", {web::SPageArgument("(function(){var r=field('" + field +
                                    "').getBoundingClientRect();return [r.left,r.top,r.right,r.bottom].map(Math.round).join(',');})()")});
    RECT r{};
    if (std::sscanf(answer.text.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) != 4) return RECT{};
    POINT origin{0, 0};
    ClientToScreen(panel.PageWindow(), &origin);
    return RECT{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
}

std::string WrapperLog(CProgram& program) {
    void* module = program.Speech()->Wrapper().ModuleForTests();
    auto log = module ? reinterpret_cast<const char* (*)()>(::dlsym(module, "qvTestWrapperLog")) : nullptr;
    return log ? log() : "(not loaded)";
}

TEST_F(SpeechWrapperX11, TheArchivesWrapperDictatesIntoTheReportPagesWindowAndItsExitPhraseEndsTheViewer) {
    const std::filesystem::path offer = home.Root() / "offer";
    std::filesystem::create_directories(offer);
    std::filesystem::copy_file(QV_SIGNED_SPEECH_WRAPPER, offer / "FD.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::string error;
    ASSERT_TRUE(OfferSignedTools(*fixture, {offer / "FD.so"}, home.Root() / "fixture-trust", error)) << error;
    setenv("QVSTATION_TRUST", (home.Root() / "fixture-trust").c_str(), 1);
    audiorig::Rig();  // the ALSA test devices, before the viewer opens any
    // The microphone gives a tone at the clock's pace (ALSA's file capture
    // hands a file over at once and then frames without end).
    const audiorig::SPacedDevice device(audiorig::Tone(30.0));

    bool installed = false, focused = false, recorded = false, fired = false;
    uintptr_t page = 0;
    std::string log, state;
    SViewerHooks hooks;
    hooks.onBox = [](CProgram&, CTQMessageBox& box) { box.OnButton(box.ButtonIds().front()); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
        CAppShell* shell = program.Frames().Shell();
        if (!control || !shell) return true;
        control->SetDeviceNames({"qvcapture", "qvplayback"});
        // The wrapper's engine as the reader picked it on the Dictation page.
        program.App().SpeechEngine().SetById(4);
        CXTestHand hand(dpy, program);
        const HWND master = program.Frames().MasterFrameWindow();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, kExtensionsGroup, kCommandUpdatePlugins));
        installed = X11LoopUntil(program, [&] { return program.Speech()->Wrapper().Wrapper() != nullptr; }, 60000);
        if (!installed) return true;
        // The report frame from the Session menu, with the study's page.
        CPanelFrames& frames = shell->Panels();
        const HWND frame = frames.Report().hwnd;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, master, 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        SetWindowPos(frame, HWND_TOP, 100, 100, 1500, 700, SWP_SHOWWINDOW);
        X11LoopUntil(program, [&] { return false; }, 300);
        CReportPanel* panel = nullptr;
        X11LoopUntil(program, [&] {
            panel = dynamic_cast<CReportPanel*>(frames.ReportPanels().CurrentPanel(false));
            return panel && (panel->PageShown() || panel->PageFailed());
        });
        if (!panel || !panel->PageShown()) return true;
        X11LoopUntil(program, [&] { return control->AttachedReport() == panel->Report(); });
        // The reader clicks into the impression field (again while the page
        // settles, until it has the caret).
        for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
            const RECT at = FieldRect(*panel, "impression");
            XTestFakeMotionEvent(dpy, -1, at.left + 20, (at.top + at.bottom) / 2, 0);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            focused = X11LoopUntil(program, [&] { return panel->FocusedFieldName() == "impression"; }, 3000);
        }
        if (!focused) return true;
        page = reinterpret_cast<uintptr_t>(panel->PageWindow());
        const size_t before = WrapperLog(program).size();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1547)) << "Record";
        recorded = X11LoopUntil(program, [&] { return control->IsRecording(); }, 60000);
        if (!recorded) state = "state " + std::to_string(int(control->State())) + ", wrapper " + WrapperLog(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11105, 1547)) << "Record again stops";
        X11LoopUntil(program, [&] { return !control->IsRecording(); });
        log = WrapperLog(program).substr(before);
        void* module = program.Speech()->Wrapper().ModuleForTests();
        auto fire = reinterpret_cast<int (*)(int, const uint16_t*)>(::dlsym(module, "qvTestWrapperFire"));
        if (!fire) return true;
        std::thread engine([&] {
            const std::u16string text = u"exit viewer";
            fired = fire(1, reinterpret_cast<const uint16_t*>(text.c_str())) == 1;
        });
        engine.join();
        // The viewer ends by itself: nothing here closes it.
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::ProgramEnds, {}, hooks);
    ASSERT_TRUE(installed) << run.AllMessages();
    EXPECT_TRUE(std::filesystem::is_regular_file(PluginsFolder() / "FD.so"));
    ASSERT_TRUE(focused) << "the impression field has the caret";
    ASSERT_TRUE(recorded) << state << "\n" << run.AllMessages() << ::testing::PrintToString(run.dialogs)
                          << ::testing::PrintToString(run.boxes);
    ASSERT_NE(page, 0u);
    const size_t asked = log.find("StartDictation;");
    const size_t target = log.find("SetTarget(" + std::to_string(page) + ");");
    EXPECT_NE(asked, std::string::npos) << log;
    EXPECT_NE(target, std::string::npos) << "the page's window " << page << ": " << log;
    EXPECT_LT(asked, target) << log;
    EXPECT_NE(log.find("StopDictation;", target == std::string::npos ? 0 : target), std::string::npos) << log;
    EXPECT_TRUE(fired);
    EXPECT_FALSE(run.timedOut) << "\"exit viewer\" did not end the viewer\n" << run.AllMessages();
}

}  // namespace speech_wrapper_x11
