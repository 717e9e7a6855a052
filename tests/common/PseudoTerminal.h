#pragma once
// A pseudo-terminal in raw mode standing in for an input device node that
// takes indicator records: the test holds its master, the viewer opens the
// other end by its path as it would a device node, and what the viewer
// writes there the test reads back as input records.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_terminal {

struct STerminal {
    int master = -1;
    std::string path;
    STerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
        termios raw{};
        tcgetattr(master, &raw);
        cfmakeraw(&raw);
        tcsetattr(master, TCSANOW, &raw);
    }
    ~STerminal() {
        if (master >= 0) close(master);
    }
    STerminal(const STerminal&) = delete;
    STerminal& operator=(const STerminal&) = delete;
    // The records the device wrote, `count` of them, each waited for.
    std::vector<input_event> Read(size_t count) {
        std::vector<input_event> got(count);
        size_t have = 0;
        auto* bytes = reinterpret_cast<uint8_t*>(got.data());
        while (have < count * sizeof(input_event)) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = read(master, bytes + have, count * sizeof(input_event) - have);
            if (n <= 0) break;
            have += size_t(n);
        }
        got.resize(have / sizeof(input_event));
        return got;
    }
    // Whether the device wrote something not read yet (not waited for).
    bool HasRecords() const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
};

}  // namespace test_terminal
