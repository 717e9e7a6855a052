// Two real viewer processes: the second start hands its launch file to the
// running viewer over the local channel and ends with the viewer's answer;
// the first opens it (and, as with every launch file, deletes it once read).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/shell/QVApp.h"
#include "platform/Folders.h"
#include "tests/common/UserFolders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, QVSTATION_BIN, nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits, on the kernel's notifications, until `name` in `folder` is created
// (or deleted); false after the deadline.
bool AwaitFolderEvent(const fs::path& folder, const std::string& name, uint32_t event, int timeoutMs,
                      const std::function<bool()>& already) {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    inotify_add_watch(fd, folder.c_str(), event);
    bool seen = already();
    while (!seen) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        for (ssize_t off = 0; off < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buffer + off);
            if (e->len && name == e->name) seen = true;
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        if (!seen) seen = already();
    }
    close(fd);
    return seen;
}

}  // namespace

TEST(SecondStart, HandsItsLaunchFileToTheRunningViewer) {
    std::string pattern = (fs::temp_directory_path() / "qv-second-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir(pattern);
    const CUserFolders folders(dir);
    // Nobody sits at these viewers to close their message boxes.
    setenv("QV_UNATTENDED", "1", 1);
    const fs::path socket = ViewerSocketPath();
    fs::create_directories(socket.parent_path());

    const pid_t first = Spawn({QVSTATION_BIN});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(AwaitFolderEvent(socket.parent_path(), socket.filename().string(), IN_CREATE, 60000,
                                 [&] { return fs::exists(socket); }))
        << "the first viewer never opened its channel";

    const fs::path launch = dir / "open me.qvs";
    // A study in local files: the open succeeds without an archive (the file
    // is deleted only by an open that succeeded).
    std::ofstream(launch) << "#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#StudyURL: file:///nowhere/s?f=K\n"
                             "#PackedNo: 1\n";
    // A relative name: the second start sends the absolute path.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    const int second = Wait(Spawn({QVSTATION_BIN, launch.filename().string()}));
    fs::current_path(cwd);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(AwaitFolderEvent(dir, launch.filename().string(), IN_DELETE, 60000, [&] { return !fs::exists(launch); }))
        << "the running viewer did not open the launch file";

    // A launch file the running viewer cannot open: the second start ends
    // with the viewer's answer, and the file is kept.
    const fs::path bad = dir / "bad.qvs";
    std::ofstream(bad) << "#StudyURL: http://127.0.0.1:9/s?f=K\n";
    EXPECT_EQ(Wait(Spawn({QVSTATION_BIN, bad.string()})), kExitLaunchRefused);
    EXPECT_TRUE(fs::exists(bad));

    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    fs::remove_all(dir);
}
