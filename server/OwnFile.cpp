/*
 * Creates a uniquely named file and writes a buffer to it: the open descriptor from MakeOwnFile
 * goes to WriteAndClose, which closes it whether or not the write succeeds.
 */
#include "server/OwnFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Folders.h"

int MakeOwnFile(const std::filesystem::path& folder, const std::string& prefix, const std::string& suffix,
                std::filesystem::path& path, bool orTemp) {
    std::vector<std::filesystem::path> places{folder};
    if (orTemp) places.push_back(folders::UserTempFolder());
    for (const std::filesystem::path& where : places) {
        if (where.empty() || !folders::EnsureFolder(where)) continue;
        std::string name = (where / (prefix + "XXXXXX" + suffix)).string();
        // mkostemps fills in the six X's inside name itself, so name is the real path only after
        // the call.
        const int fd = ::mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
        if (fd < 0) continue;
        path = name;
        return fd;
    }
    return -1;
}

bool WriteAndClose(int fd, const char* bytes, size_t size) {
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
    // Close comes first in the expression, so it runs even after a failed write.
    return ::close(fd) == 0 && ok;
}
