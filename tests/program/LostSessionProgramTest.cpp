// A session the archive forgets while the viewer downloads a study: the
// viewer asks for name and password again in its sign-in dialog. Signing on
// goes on with the download; Cancel ends it with one clear message; a viewer
// told to end while the dialog is up ends, also when a second request lost
// its session meanwhile and waits for its own sign-in.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/LoginDialog.h"
#include "server/ServerConnection.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/SampleStudy.h"

namespace {

using namespace program_test;

// Ends the test program when a run does not come back in time: a viewer
// whose interface thread waits on itself never reaches the run's own watch.
class CHangGuard {
public:
    CHangGuard(std::chrono::seconds limit, std::string what)
        : m_thread([this, limit, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
              std::fprintf(stderr, "the viewer hung: %s (no end after %lld s)\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              DumpThreadStacks();
              std::abort();
          }) {}
    ~CHangGuard() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// The viewer's hidden message window hears the request to end, as from the
// session or a signal.
void AskToEnd(CProgram& program) {
    if (CQVWnd* window = program.App().MessageWindow()) PostMessage(window->Handle(), WM_CLOSE, 0, 0);
}

class LostSessionProgramTest : public ArchiveProgramTest {
public:
    void TearDown() override {
        Archive().ReleaseHeld();
        ArchiveProgramTest::TearDown();
    }

    // Holds the study requests until `count` of them wait, then forgets
    // every session and lets them go: each meets "timeout" at once.
    void LoseTheSessionOfHeldStudyRequests(uint64_t count) {
        const uint64_t held = Archive().Count(EFixtureKind::Held);
        Archive().HoldReplies("/cases/kesto.jsp");
        m_releaser = std::thread([this, held, count] {
            m_reached = Archive().WaitForCount(EFixtureKind::Held, held + count, std::chrono::seconds(120));
            Archive().ExpireSessions();
            Archive().ReleaseHeld();
        });
    }
    // The requests were held and let go.
    bool Released() {
        if (m_releaser.joinable()) m_releaser.join();
        return m_reached;
    }

    ~LostSessionProgramTest() override {
        Archive().ReleaseHeld();
        if (m_releaser.joinable()) m_releaser.join();
    }

private:
    std::thread m_releaser;
    std::atomic<bool> m_reached{false};
};

TEST_F(LostSessionProgramTest, ASessionLostDuringADownloadAsksToSignOnAgain) {
    enum class EAnswer { SignOn, Cancel, End };
    struct SCase {
        const char* name;
        EAnswer answer;
        EUntil until;
    };
    const SCase cases[] = {
        {"signing on goes on with the download", EAnswer::SignOn, EUntil::Loaded},
        {"cancel ends it with one message", EAnswer::Cancel, EUntil::Message},
        {"the viewer told to end while the dialog is up ends", EAnswer::End, EUntil::ProgramEnds},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CViewerHome caseHome;
        const std::string launch = LaunchFile("lost.qvs");
        LoseTheSessionOfHeldStudyRequests(1);
        std::vector<std::string> prompts;
        SViewerHooks hooks;
        hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
            auto* dialog = dynamic_cast<CQVDialog*>(&window);
            ASSERT_NE(dialog, nullptr);
            prompts.push_back(dialog->GetItemText(CLoginDialog::kPromptText));
            switch (c.answer) {
                case EAnswer::SignOn:
                    AnswerDialog(program, window, {{"Password", "secret"}}, "Sign on");
                    break;
                case EAnswer::Cancel: AnswerDialog(program, window, {}, "Cancel"); break;
                case EAnswer::End: AskToEnd(program); break;
            }
        };
        const uint64_t signIns = Archive().Count(EFixtureKind::SignIn);
        SViewerRun run;
        {
            CHangGuard guard(std::chrono::seconds(300), c.name);
            run = RunViewer({launch}, c.until, {}, hooks);
        }
        ASSERT_TRUE(Released()) << "the study request was never held";
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, 0);
        ASSERT_EQ(prompts.size(), 1u) << run.AllMessages();
        EXPECT_EQ(prompts[0], "Password expired. Please relogin.");
        ASSERT_EQ(run.dialogs.size(), 1u);
        EXPECT_EQ(run.dialogs[0], "739 Sign on");
        switch (c.answer) {
            case EAnswer::SignOn:
                EXPECT_TRUE(run.loaded) << run.AllMessages();
                EXPECT_FALSE(run.model.series.empty());
                EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
                EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns + 1);
                EXPECT_EQ(Archive().LastPasswordField(), "secret");
                break;
            case EAnswer::Cancel:
                EXPECT_EQ(run.images, 0u);
                ASSERT_EQ(run.messages.size(), 1u) << run.AllMessages();
                EXPECT_NE(run.messages[0].second.find("which was cancelled"), std::string::npos) << run.AllMessages();
                EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns) << "nothing sent after Cancel";
                break;
            case EAnswer::End:
                // Ending is no failure to tell the user of.
                EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
                EXPECT_TRUE(run.boxes.empty());
                EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns);
                break;
        }
    }
}

// The viewer opens two studies of one launch text at once; both study
// requests lose their session together, so two sign-ins want the dialog.
class TwoLostSessionsProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        StartArchive([](SFixtureOptions& options, const fs::path& folder) {
            const fs::path second = folder / "ct";
            const SSampleStudy written = WriteSampleCT(second.string(), 8, 3, 64);
            ASSERT_EQ(written.error, "");
            options.moreFolders.push_back(second.string());
        });
    }
    // The web study list's launch text for both studies, one block each.
    std::string LaunchFileOfBoth() {
        std::string text = Archive().LaunchText();
        text += "#StudyURL: " + Archive().BaseUrl() + "/cases/kesto.jsp?f=" + Archive().MoreStudyUids().at(0) +
                "\r\n#PackedNo: 2\r\n";
        const fs::path path = home.Root() / "both.qvs";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

// The interface thread runs the first sign-in's dialog when the viewer is
// told to end; the second sign-in waits for its answer. The viewer ends,
// asks nothing more and tells nothing. Study downloads are read one at a
// time, so the second study's request goes out once the first one's read
// has met the lost session and handed its repeat to the sign-in.
TEST_F(TwoLostSessionsProgramTest, TheViewerToldToEndWhileTwoSignInsWaitEnds) {
    const std::string launch = LaunchFileOfBoth();
    const uint64_t held = Archive().Count(EFixtureKind::Held);
    const uint64_t refused = Archive().Count(EFixtureKind::Refused);
    Archive().HoldReplies("/cases/kesto.jsp");
    std::atomic<bool> firstHeld{false};
    std::thread releaser([&] {
        firstHeld = Archive().WaitForCount(EFixtureKind::Held, held + 1, std::chrono::seconds(120));
        Archive().ExpireSessions();
        Archive().ReleaseHeld();
    });
    // Once both requests lost their session, each turn of the loop looks
    // whether the second sign-in waits for the dialog yet (the refusal's
    // reply reaches the viewer a moment before its sign-in task runs).
    std::atomic<bool> bothLost{false};
    bool waited = false;
    std::function<void(CProgram&)> endOnceTheSecondWaits = [&](CProgram& program) {
        waited = program.Connection().WaitingForAnswer() > 0;
        if (waited || !bothLost) AskToEnd(program);
        else program.Post([&] { endOnceTheSecondWaits(program); });
    };
    std::thread ender;
    int shown = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow&) {
        if (++shown != 1) return;
        ender = std::thread([&] {
            bothLost = Archive().WaitForCount(EFixtureKind::Refused, refused + 2, std::chrono::seconds(60));
            program.Post([&] { endOnceTheSecondWaits(program); });
        });
    };
    const uint64_t signIns = Archive().Count(EFixtureKind::SignIn);
    SViewerRun run;
    {
        CHangGuard guard(std::chrono::seconds(240), "two sign-ins at exit");
        run = RunViewer({launch}, EUntil::ProgramEnds, {}, hooks);
    }
    releaser.join();
    if (ender.joinable()) ender.join();
    ASSERT_TRUE(firstHeld) << "the first study request was never held";
    EXPECT_TRUE(bothLost) << "the second study request never lost its session";
    EXPECT_TRUE(waited) << "the second sign-in never waited for the dialog";
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.dialogs.size(), 1u);
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(Archive().Count(EFixtureKind::SignIn), signIns) << "nothing sent once the viewer was told to end";
}

}  // namespace
