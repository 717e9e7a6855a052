#pragma once
// A printing system of the test's own: cupsd with its configuration, spool
// and queues in a temporary folder, listening on a socket the test binds
// first and hands over (so clients connect at once), reached through
// CUPS_SERVER. Each queue's device is a file in the folder: a small backend
// writes the job's document there and renames it into place when whole.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testcups {

struct SQueue {
    std::string name;
    bool accepting = true;
    // The printing system's default destination (what print dialogs offer first).
    bool isDefault = false;
};

class CPrivateCups {
public:
    explicit CPrivateCups(const std::vector<SQueue>& queues) {
        char folder[] = "/tmp/qvprint-cups-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        m_root = folder;
        namespace fs = std::filesystem;
        for (const char* sub : {"conf", "conf/ppd", "spool", "spool/tmp", "cache", "state", "log", "out",
                                "bin", "bin/backend"})
            fs::create_directories(m_root / sub);
        // The backend runs as the daemon's unprivileged user.
        for (const char* sub : {"", "out", "spool/tmp", "log"}) fs::permissions(m_root / sub, fs::perms::all);
        fs::create_directory_symlink("/usr/lib/cups/daemon", m_root / "bin/daemon");
        Write("bin/backend/qvfile",
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'direct qvfile \"Unknown\" \"File\"'; exit 0; fi\n"
              "out=\"${DEVICE_URI#qvfile:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && mv \"$out.part\" "
              "\"$out\"\n");
        fs::permissions(m_root / "bin/backend/qvfile",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);

        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0) close(listener);
            return;
        }
        m_port = ntohs(address.sin_port);
        const std::string root = m_root.string();
        Write("cupsd.conf", "Listen 127.0.0.1:" + std::to_string(m_port) +
                                "\nLogLevel debug\nWebInterface No\nBrowsing No\nIdleExitTimeout 3600\n"
                                "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        Write("cups-files.conf", "FileDevice Yes\nServerRoot " + root + "/conf\nServerBin " + root +
                                     "/bin\nRequestRoot " + root + "/spool\nTempDir " + root + "/spool/tmp\nCacheDir " +
                                     root + "/cache\nStateDir " + root + "/state\nErrorLog " + root +
                                     "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                                     "/log/page_log\nSandboxing Relaxed\n");
        std::string printers;
        int id = 1;
        for (const SQueue& queue : queues) {
            const std::string section = queue.isDefault ? "DefaultPrinter" : "Printer";
            printers += "<" + section + " " + queue.name + ">\nPrinterId " + std::to_string(id++) + "\nInfo " + queue.name +
                        "\nDeviceURI qvfile:" + OutputPath(queue.name) + "\nState Idle\nType 4\nAccepting " +
                        (queue.accepting ? "Yes" : "No") + "\nShared No\nJobSheets none none\nOpPolicy default\n"
                        "ErrorPolicy abort-job\n</" + section + ">\n";
        }
        Write("conf/printers.conf", printers);

        m_pid = fork();
        if (m_pid == 0) {
            // The listening socket becomes the daemon's first handed-over one.
            if (listener != 3) {
                dup2(listener, 3);
                close(listener);
            }
            // A viewer run earlier in the process may have blocked or ignored
            // SIGTERM (it takes it as a request to close); the daemon must
            // end on it.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGTERM, SIG_DFL);
            setenv("LISTEN_FDS", "1", 1);
            setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            const std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
            execlp("cupsd", "cupsd", "-l", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(listener);
        if (m_pid < 0) return;
        setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
    }

    ~CPrivateCups() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }

    CPrivateCups(const CPrivateCups&) = delete;
    CPrivateCups& operator=(const CPrivateCups&) = delete;

    static bool Available() { return access("/usr/sbin/cupsd", X_OK) == 0 && access("/usr/lib/cups/daemon/cups-exec", X_OK) == 0; }
    bool Started() const { return m_pid > 0 && m_port > 0; }
    std::string OutputPath(const std::string& queue) const { return (m_root / "out" / (queue + ".pdf")).string(); }
    const std::filesystem::path& Root() const { return m_root; }

    // Waits for the backend to put the queue's document in place, on the
    // folder's notifications; empty when none arrives within the time.
    std::string WaitForDocument(const std::string& queue, std::chrono::milliseconds within) {
        const std::string path = OutputPath(queue);
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0) return {};
        inotify_add_watch(watch, (m_root / "out").c_str(), IN_MOVED_TO);
        const auto end = std::chrono::steady_clock::now() + within;
        while (access(path.c_str(), R_OK) != 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{watch, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) > 0) {
                char events[4096];
                if (read(watch, events, sizeof events) < 0) break;
            }
        }
        close(watch);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void Write(const std::string& relative, const std::string& text) const {
        std::ofstream(m_root / relative, std::ios::binary) << text;
    }

    std::filesystem::path m_root;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace testcups
