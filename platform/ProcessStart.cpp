#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Forks and runs the program; the child's id once it started, -1 with the
// reason otherwise (a child that failed to start is reaped here).
pid_t Launch(int descriptor, const std::string& path, const std::vector<std::string>& args,
             const std::string& folder, std::string& error) {
    if (descriptor < 0) {
        error = "no checked program";
        return -1;
    }
    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls run.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child reports a failed start through this pipe; a start closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("fork failed: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        int code = 0;
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) code = errno;
        // A script's interpreter opens the program by its descriptor.
        if (code == 0 && ::fcntl(descriptor, F_SETFD, 0) != 0) code = errno;
        if (code == 0) {
            ::fexecve(descriptor, argv.data(), environ);
            code = errno;
        }
        (void)!::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    int code = 0;
    ssize_t n;
    while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        error = path + " could not be started: " + std::strerror(code);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return child;
}

}  // namespace

bool StartCheckedProgram(int descriptor, const std::string& path, const std::vector<std::string>& args,
                         const std::string& folder, std::string& error) {
    const pid_t child = Launch(descriptor, path, args, folder, error);
    if (child < 0) return false;
    // Reaped when it ends, so that no finished child is left behind.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool RunCheckedProgram(int descriptor, const std::string& path, const std::vector<std::string>& args,
                       const std::string& folder, std::string& error) {
    const pid_t child = Launch(descriptor, path, args, folder, error);
    if (child < 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = path + ": its end was not seen: " + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = WIFEXITED(status) ? path + " ended with " + std::to_string(WEXITSTATUS(status))
                              : path + " was ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}
