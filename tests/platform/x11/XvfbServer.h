#pragma once
// An Xvfb server of the test program's own, on a display number the server
// picks itself (-displayfd), started on first use and ended at exit. The
// server is ready when it writes that number: no waiting by the clock.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qvtest {

class CXvfbServer {
public:
    static CXvfbServer& Get() {
        static CXvfbServer s;
        return s;
    }
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_display; }

private:
    CXvfbServer() { Start(); }
    ~CXvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    static std::string Find() {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

    void Start() {
        std::string exe = Find();
        if (exe.empty()) {
            m_error = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            m_error = "no pipe";
            return;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(fds[1]);
        // Wide enough for two 1920x1080 monitors side by side.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "3840x1080x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        // The server ends with this program even when it dies without
        // running its destructors (a sanitizer abort, a kill): the child asks
        // for a signal when its parent goes. Only async-signal-safe calls
        // between fork and exec.
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(exe.c_str(), const_cast<char* const*>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            m_error = std::string("Xvfb could not be run: ") + std::strerror(errno);
            return;
        }
        // The display number arrives once the server accepts clients; an
        // end of file means it gave up.
        std::string number;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) break;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) {
            m_error = "Xvfb did not start";
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return;
        }
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("QV_DISPLAY", "x11", 1);
        m_ok = true;
    }

    pid_t m_pid = -1;
    bool m_ok = false;
    std::string m_error;
    std::string m_display;
};

}  // namespace qvtest
