// The minute's user-activity signal in the running viewer, on a driven
// clock: a minute without input says "r_no_refresh", the reader's next
// mouse move over a frame says "r_refresh" at once, and input within a
// minute is reported by the next one. The request engine's post is not
// built yet: a recording sender stands in for it.

#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/shell/UserActivity.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

class UserActivityProgramTest : public ArchiveProgramTest {};

struct SRecordingSender final : IUserActivitySender {
    CUserActivity* activity = nullptr;
    std::vector<std::string> texts;
    bool CanSendActivity() override { return true; }
    void SendActivity(const std::string& text) override {
        texts.push_back(text);
        activity->SendEnded();
    }
};

}  // namespace

TEST_F(UserActivityProgramTest, EveryMinuteTheArchiveHearsWhetherTheReaderWorked) {
    SRecordingSender sender;
    std::vector<std::string> afterFirst;
    size_t afterFirstMinute = 0, afterResume = 0, afterSecondMove = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        sender.activity = &program.App().UserActivity();
        program.App().UserActivity().SetSender(&sender);
        RECT frame{};
        GetWindowRect(program.Frames().MasterFrameWindow(), &frame);
        const POINT middle{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        // The test moves the clock; the watch over a hung viewer keeps the
        // machine's time, and each minute counts as progress for it.
        auto minute = [&] {
            AdvanceDrivenClock(60000);
            Watch().changed = WatchNowMs();
            PumpAsProgram(program);
        };
        SetDrivenClock(true);
        PumpAsProgram(program);
        minute();
        afterFirstMinute = sender.texts.size();
        // A minute without input.
        minute();
        // The reader moves the mouse: reported at once.
        InjectMouseMove(middle);
        PumpAsProgram(program);
        afterResume = sender.texts.size();
        // More input in the same minute waits for the minute's end.
        InjectMouseMove(POINT{middle.x + 20, middle.y + 10});
        PumpAsProgram(program);
        afterSecondMove = sender.texts.size();
        minute();
        minute();
        SetDrivenClock(false);
        program.App().UserActivity().SetSender(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("activity.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(afterFirstMinute, 1u) << "one signal a minute";
    EXPECT_EQ(afterResume, 3u) << "the resumed reader is reported at once";
    EXPECT_EQ(afterSecondMove, 3u);
    ASSERT_EQ(sender.texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sender.texts.begin() + 1, sender.texts.end()),
              (std::vector<std::string>{"r_no_refresh", "r_refresh", "r_refresh", "r_no_refresh"}));
}
