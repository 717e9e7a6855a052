// A click that makes another panel the active one changes the load
// priorities of both panels' images as one change: the transfer and image
// schedulers are paused around it, and no worker takes a task up meanwhile,
// though other threads keep queueing work. What was queued during the pause
// runs once it ends.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program/ViewportHosts.h"
#include "settings/Scheduler.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace activation_pause_test {

using namespace program_test;

class ActivationPauseProgramTest : public ArchiveProgramTest {};

// Work of no document that only counts that it ran.
class CCountedTask final : public CSchedulableTask {
public:
    explicit CCountedTask(std::atomic<int>& ran) : CSchedulableTask(300, -100), m_ran(ran) {}
    void Run() override { m_ran.fetch_add(1); }

private:
    std::atomic<int>& m_ran;
};

TEST_F(ActivationPauseProgramTest, NoSchedulerStartsATaskWhileAClickSwitchesTheActivePanel) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* ct = InputsSeriesPanel(program, true);
        CImagePanel* other = InputsSeriesPanel(program, false);
        EXPECT_TRUE(ct && other && ct->GetFirstView() && other->GetFirstView());
        if (::testing::Test::HasFailure()) return true;
        CQVApp& app = program.App();
        const std::pair<const char*, CScheduler*> paused[] = {{"study download", app.GetDownloadScheduler()},
                                                               {"image", app.GetImageScheduler()},
                                                               {"HTTP", app.GetHttpScheduler()},
                                                               {"stream", app.GetStreamScheduler()}};
        // The three that run plain tasks are fed from other threads all along.
        CScheduler* const fed[] = {app.GetDownloadScheduler(), app.GetImageScheduler(), app.GetHttpScheduler()};
        for (CScheduler* scheduler : fed) EXPECT_TRUE(scheduler != nullptr);
        if (::testing::Test::HasFailure()) return true;

        // The clicks alternate, so that none is a double click.
        InputsClickAt(InputsPanelCentre(*ct->GetFirstView()));
        InputsDrain(program);
        EXPECT_EQ(program.PanelHost()->GetActivePanel(), ct);
        if (::testing::Test::HasFailure()) return true;
        for (CImagePanel* panel : {other, ct}) {
            SCOPED_TRACE(panel == ct ? "to the CT panel" : "to the other panel");

            std::vector<uint64_t> raised, held;
            for (const auto& [name, scheduler] : paused) {
                raised.push_back(scheduler ? scheduler->GetHoldsRaised() : 0);
                held.push_back(scheduler ? scheduler->GetStartsWhileHeld() : 0);
            }
            std::atomic<bool> stop{false};
            std::atomic<int> added{0}, ran{0};
            std::vector<std::thread> feeders;
            for (CScheduler* scheduler : fed)
                feeders.emplace_back([&, scheduler] {
                    while (!stop.load()) {
                        added.fetch_add(1);
                        scheduler->Add(new CCountedTask(ran));
                        std::this_thread::yield();
                    }
                });
            // Work is flowing before the click.
            while (ran.load() < 30) std::this_thread::yield();
            InputsClickAt(InputsPanelCentre(*panel->GetFirstView()));
            InputsDrain(program);
            stop = true;
            for (std::thread& t : feeders) t.join();
            EXPECT_EQ(program.PanelHost()->GetActivePanel(), panel);
            for (size_t i = 0; i < std::size(paused); ++i) {
                const auto& [name, scheduler] = paused[i];
                if (!scheduler) continue;
                EXPECT_GT(scheduler->GetHoldsRaised(), raised[i]) << name << " scheduler was not paused";
                EXPECT_EQ(scheduler->GetStartsWhileHeld(), held[i]) << name << " scheduler started a task while paused";
                EXPECT_EQ(scheduler->GetHoldCount(), 0) << name << " scheduler stays paused";
            }
            EXPECT_TRUE(PumpUntil(program, [&] { return ran.load() == added.load(); }))
                << "work queued during the pause did not run after it: " << ran.load() << " of " << added.load();
        }
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("activation.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(checked);
}

}  // namespace activation_pause_test
