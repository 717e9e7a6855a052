// A viewer ended by a termination signal while it waits for the archive: it
// ends at once, not when the held reply's receive time-out (30 s) or the
// image stream's stall limit (60 s) runs out.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program/ProgramTestSupport.h"
#include "tests/common/Sanitizers.h"

namespace {

using namespace program_test;

// How soon after the signal the viewer must be gone. Under the sanitizers
// an idle viewer already takes 2-3 s to end on a quiet machine (their own
// exit work and the slower exit path) and twice that with every core busy;
// the held reply's receive time-out is 30 s and the stream's stall limit
// 60 s, so half the shorter one still tells "at once" from "timed out".
constexpr long EndLimitMs() {
#if QV_TEST_ASAN || QV_TEST_TSAN
    return 15000;
#else
    return 1000;
#endif
}

// The threads' stacks of a viewer that did not end, for the failure message.
std::string StacksOf(pid_t viewer) {
    const std::string command = "gdb -p " + std::to_string(viewer) +
                                " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out.empty() ? "(no stacks: gdb is not at hand)" : out;
}

// Starts qvstation on a launch file, its output into `log`.
pid_t StartViewer(const std::string& launch, const fs::path& log) {
    std::string program = QV_VIEWER_PROGRAM;
    std::string file = launch;
    char* argv[] = {program.data(), file.data(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Nobody at the screen: messages are logged and take their defaults.
        setenv("QV_UNATTENDED", "1", 1);
        execv(argv[0], argv);
        _exit(98);
    }
    return child;
}

TEST_F(ArchiveProgramTest, TerminationSignalDuringARequestEndsTheViewerAtOnce) {
    CFixtureServer& archive = Archive();
    CFixtureWebSocket& stream = archive.WebSocket();
    constexpr auto kWaitLimit = std::chrono::seconds(60);
    uint64_t before = 0;  // the archive's count when the case began
    auto holdPath = [&](const char* path) {
        return [&, path] {
            before = archive.Count(EFixtureKind::Held);
            archive.HoldReplies(path);
        };
    };
    auto heldOnce = [&] { return archive.WaitForCount(EFixtureKind::Held, before + 1, kWaitLimit); };
    auto releaseHeld = [&] { archive.ReleaseHeld(); };
    struct SCase {
        const char* name;
        std::function<void()> hold;     // makes the archive keep the viewer waiting
        std::function<bool()> waiting;  // waits until the viewer waits
        std::function<void()> release;
    } cases[] = {
        {"the reachability probe", holdPath("/cases/checkprefetch.jsp"), heldOnce, releaseHeld},
        {"the first exchange with the archive's study page", holdPath("/cases/kesto.jsp"), heldOnce,
         releaseHeld},
        // Objects without pixels: the frames are asked for over the image
        // stream, and the archive records the requests without answering.
        {"the image stream's frames",
         [&] {
             before = stream.Requests().size();
             archive.SetHeadersOnly(true);
             stream.SetServeRequests(false);
         },
         [&] { return stream.WaitFor([&] { return stream.Requests().size() > before; }, kWaitLimit); },
         [&] {
             archive.SetHeadersOnly(false);
             stream.SetServeRequests(true);
         }},
        // The archive sends the head of a frame and half of it, then nothing:
        // the viewer's read of the stream waits inside the frame.
        {"the image stream stalled inside a frame",
         [&] {
             before = stream.HalfFramesSent();
             archive.SetHeadersOnly(true);
             stream.SetStallInsideFrame(true);
         },
         [&] { return stream.WaitFor([&] { return stream.HalfFramesSent() > before; }, kWaitLimit); },
         [&] {
             archive.SetHeadersOnly(false);
             stream.SetStallInsideFrame(false);
         }},
    };
    // How long the end took in each case (ms).
    std::vector<long> took_ms;
    int index = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CViewerHome viewerHome;
        const fs::path log = viewerHome.Root() / "viewer.log";
        std::string error;
        const std::string launch = (viewerHome.Root() / "study.qvs").string();
        ASSERT_TRUE(Archive().WriteLaunchText(launch, error)) << error;
        c.hold();
        const pid_t viewer = StartViewer(launch, log);
        ASSERT_GT(viewer, 0);
        const int pidfd = int(syscall(SYS_pidfd_open, viewer, 0));
        ASSERT_GE(pidfd, 0);
        const bool held = c.waiting();
        const auto signalled = std::chrono::steady_clock::now();
        kill(viewer, SIGTERM);
        // The viewer's end makes its pidfd readable; a limit well below the
        // receive time-outs tells "at once" from "when the wait timed out".
        pollfd ended{pidfd, POLLIN, 0};
        const int ready = poll(&ended, 1, 25000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
        const std::string stacks = ready <= 0 ? StacksOf(viewer) : std::string();
        c.release();
        // The figure of each case in the test's report (--gtest_output=xml).
        RecordProperty("end_ms_" + std::to_string(index++), int(took.count()));
        if (ready <= 0) kill(viewer, SIGKILL);
        int status = 0;
        waitpid(viewer, &status, 0);
        close(pidfd);
        std::ifstream in(log);
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(held) << "the viewer never waited on the archive\n" << output;
        ASSERT_EQ(ready, 1) << "still running 25 s after the signal\n" << output << stacks;
        EXPECT_LT(took.count(), EndLimitMs()) << output;
        EXPECT_TRUE(WIFEXITED(status)) << output;
        took_ms.push_back(long(took.count()));
    }
    // A stream stalled inside a frame holds the end no more than 2 s beyond
    // the end of a viewer whose stream merely waits for its answers (which
    // carries the sanitizers' own exit work); without them that end is
    // itself under 1 s.
    ASSERT_EQ(took_ms.size(), 4u);
    EXPECT_LE(took_ms[3], took_ms[2] + 2000) << "stalled " << took_ms[3] << " ms, waiting " << took_ms[2] << " ms";
}

}  // namespace
