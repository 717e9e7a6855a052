// The speech engine's link in the running viewer: the wrapper calls back
// from a thread of its own, each entry reaches the interface thread through
// 41053, and the spoken exit phrase ends the viewer through its own exit.

#include <thread>

#include "app/shell/SpeechCommandLauncher.h"
#include "tests/program/ProgramTestSupport.h"

namespace speech_link_program {

using namespace program_test;

class SpeechLinkProgramTest : public ArchiveProgramTest {};

// "Exit viewer" with a capital letter is only an entry; "exit viewer" ends
// the viewer with the study open. Both entries are handled, oldest first.
TEST_F(SpeechLinkProgramTest, TheSpokenExitPhraseEndsTheViewerFromTheWrappersThread) {
    const std::string launch = LaunchFile("speech-exit.qvs");
    size_t leftAfterFirst = 99;
    bool launcher = false, closingAfterFirst = true;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CSpeechCommandLauncher* speech = program.SpeechLauncher();
        launcher = speech != nullptr;
        if (!speech) return true;
        const int code = 1;
        std::thread wrapper([&] { speech->OnSpeechCallback(&code, u"Exit viewer"); });
        wrapper.join();
        // The first 41053 handles it; the viewer stays.
        DrainQueue();
        leftAfterFirst = speech->QueuedEntries();
        closingAfterFirst = program.App().IsClosing();
        std::thread again([&] { speech->OnSpeechCallback(&code, u"exit viewer"); });
        again.join();
        // The viewer ends by itself: nothing here closes it.
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_TRUE(launcher);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut) << "the exit phrase did not end the viewer\n" << run.AllMessages();
    EXPECT_EQ(leftAfterFirst, 0u);
    EXPECT_FALSE(closingAfterFirst) << "\"Exit viewer\" closed the viewer";
}

}  // namespace speech_link_program
