// Starting a checked program: its arguments reach it as they are (no shell
// reads them), it runs in the folder given, and a start that cannot happen
// says why.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ProcessStart.h"
#include "tests/common/FifoText.h"

namespace {

namespace fs = std::filesystem;

// An in-memory program of these bytes, as the signature check hands one on.
int ProgramOf(const std::string& bytes) {
    const int fd = ::memfd_create("qv-test-program", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Read-only, as the check hands it on: a program open for writing does not run.
    const int readOnly =
        written ? ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    ::close(fd);
    return readOnly;
}

class ProcessStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvstartXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        root = fs::canonical(dir);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(ProcessStartTest, TheArgumentsArriveAsTheyAreInTheFolderGiven) {
    const fs::path fifo = root / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(root / "work");
    const int program = ProgramOf(
        "#!/bin/sh\n"
        "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n%s\\n' \"$(pwd -P)\"; } > \"$1\"\n");
    ASSERT_GE(program, 0);
    std::string error;
    ASSERT_TRUE(StartCheckedProgram(program, "/opt/qv/upgrade", {fifo.string(), "two words", "$(id)", ";x", "*"},
                                    (root / "work").string(), error))
        << error;
    EXPECT_EQ(ReadFifoText(fifo), "[" + fifo.string() + "][two words][$(id)][;x][*]\n" + (root / "work").string() + "\n");
    ::close(program);
}

TEST_F(ProcessStartTest, AStartThatCannotHappenSaysWhy) {
    const struct {
        const char* name;
        std::string bytes;  // empty: no program at all
        bool folderThere;
        const char* reason;
    } cases[] = {
        {"no program", "", true, "no checked program"},
        {"the folder is gone", "#!/bin/sh\nexit 0\n", false, "could not be started: No such file or directory"},
        {"not a program", "neither a script nor an image", true, "could not be started: Exec format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int program = c.bytes.empty() ? -1 : ProgramOf(c.bytes);
        if (!c.bytes.empty()) {
            ASSERT_GE(program, 0);
        }
        const fs::path folder = c.folderThere ? root : root / "gone";
        std::string error;
        EXPECT_FALSE(StartCheckedProgram(program, "/opt/qv/upgrade", {"NULL"}, folder.string(), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        if (program >= 0) ::close(program);
    }
}

}  // namespace

TEST_F(ProcessStartTest, ARunWaitsForTheEndAndTellsHowItEnded) {
    const struct {
        const char* name;
        std::string bytes;
        bool ran;
        const char* reason;  // in the error when it did not run well
    } cases[] = {
        {"ended well", "#!/bin/sh\necho done > \"$1\"\nexit 0\n", true, ""},
        {"ended with a code", "#!/bin/sh\necho done > \"$1\"\nexit 3\n", false, "ended with 3"},
        {"ended by a signal", "#!/bin/sh\necho done > \"$1\"\nkill -9 $$\n", false, "was ended by signal 9"},
        {"never started", "neither a script nor an image", false, "could not be started: Exec format error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mark = root / "mark";
        fs::remove(mark);
        const int program = ProgramOf(c.bytes);
        ASSERT_GE(program, 0);
        std::string error;
        EXPECT_EQ(RunCheckedProgram(program, "/opt/qv/installer", {mark.string()}, "", error), c.ran);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The run came back only after the program's end: its mark is there.
        EXPECT_EQ(fs::exists(mark), std::string(c.name) != "never started");
        ::close(program);
    }
}
