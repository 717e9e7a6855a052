/*
 * Independent helpers that share no state: they ask the system about files and rights, search
 * child windows, or do plain arithmetic.
 */
#include "app/shell/AppHelpers.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/Window.h"

bool GrantUserFullAccess(const std::filesystem::path& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? (S_IRUSR | S_IWUSR | S_IXUSR) : (S_IRUSR | S_IWUSR);
    if ((st.st_mode & wanted) == wanted) return true;
    // The mask drops the file type bits and keeps the special, group and other bits, so a folder
    // with 0055 becomes 0755.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | wanted) == 0;
}

bool RunsAsAdministrator() { return ::geteuid() == 0; }

HWND FindDescendantWindow(HWND hwnd, const char* className) {
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[256] = "";
        GetClassName(child, name, sizeof name);
        // A child is tested before its own subtree, and that subtree before the next sibling.
        if (std::string(name) == className) return child;
        if (HWND found = FindDescendantWindow(child, className)) return found;
    }
    return nullptr;
}

uint32_t IconCacheBucket(uint16_t id, uint32_t bucketCount) {
    if (bucketCount == 0) return 0;
    const int64_t hi = id / 127773, lo = id % 127773;
    // A 16-bit id is below 127773, so hi is 0 and the product stays positive: id 3 gives 50421,
    // which is bucket 5 of 16.
    int64_t h = 16807 * lo - 2836 * hi;
    if (h < 0) h += 2147483647;
    return static_cast<uint32_t>(h % bucketCount);
}

// The cast comes before the subtraction, so less than 128 MiB gives a negative figure; 4 GiB gives
// 3968.
int64_t UsablePhysicalMemoryMB(uint64_t physicalBytes) { return static_cast<int64_t>(physicalBytes >> 20) - 128; }

bool ReadMachineGuid(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.size() > 256) return false;
    out = line;
    return true;
}

int GetPointQuadrant(POINT point, const RECT& window) {
    const double cx = (window.left + window.right) / 2.0, cy = (window.top + window.bottom) / 2.0;
    const double r = std::min(window.right - window.left, window.bottom - window.top) / 2.0;
    const double dx = point.x - cx, dy = point.y - cy;
    // The circle's edge counts as near. In a 200 by 100 window at the origin, (150, 50) gives -1
    // and (160, 50) gives 4, since points on a centre line go right or down.
    if (dx * dx + dy * dy <= r * r) return -1;
    return 1 + (point.x >= cx ? 1 : 0) + (point.y >= cy ? 2 : 0);
}
