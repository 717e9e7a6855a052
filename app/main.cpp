// qvstation: the launcher. The tool options ("--help", "--version",
// "--check") run here, in a process that loads DICOM support and nothing of
// the display or the web engine; anything else replaces this process with the
// viewer program beside it, with the same arguments and environment, so the
// viewer keeps this process id and the user's own program name.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/launch/ToolOptions.h"
#include "app/shell/QVApp.h"

namespace {

// The viewer's file: beside the launcher, which may be reached through a link.
std::string ViewerPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::string();
    const std::string path(self, size_t(length));
    return path.substr(0, path.rfind('/') + 1) + QV_VIEWER_FILE_NAME;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = RunToolOption(argc, argv)) return *code;
    const std::string viewer = ViewerPath();
    if (viewer.empty()) {
        std::fprintf(stderr, "qvstation: cannot find its own program file: %s\n", std::strerror(errno));
        return kExitViewerMissing;
    }
    execv(viewer.c_str(), argv);
    std::fprintf(stderr, "qvstation: cannot start the viewer %s: %s\n", viewer.c_str(), std::strerror(errno));
    return kExitViewerMissing;
}
