#pragma once
// What a program a test started wrote into a FIFO, read once the writer
// closed it; empty when no writer came within a minute.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

inline std::string ReadFifoText(const std::filesystem::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    char buffer[512];
    bool writerSeen = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            writerSeen = true;
            text.append(buffer, size_t(n));
            continue;
        }
        // End of file: the writer closed (or none came yet).
        if (n == 0 && writerSeen) break;
        if (n == 0 && (p.revents & POLLHUP) == 0) continue;
        if (n == 0) break;
        if (errno != EAGAIN && errno != EINTR) break;
    }
    ::close(fd);
    return text;
}
