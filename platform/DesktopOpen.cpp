#include "platform/DesktopOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

bool IsOpenableDocument(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    if (!std::filesystem::path(path).is_absolute()) return false;
    // A link is judged by what it leads to.
    const std::filesystem::path file = std::filesystem::canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec) || ec) return false;
    std::string extension = file.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".pdf" || extension == ".html" || extension == ".htm" || extension == ".txt";
}

bool OpenWithDesktop(const std::string& path, std::string& error) {
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        error = std::string("xdg-open could not be started: ") + std::strerror(failed);
        return false;
    }
    // Reaped when it ends, so that no finished child is left behind.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
