#pragma once
// Small helpers of the application layer: access of folders the viewer
// creates, the administrator test, the window search, the icon cache's
// bucket hash, the usable memory figure and the machine identity.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Types.h"

// Gives the account the viewer runs under full access to a file or folder
// it created (owner read, write and search), keeping what others have.
// False for a missing path.
bool GrantUserFullAccess(const std::filesystem::path& path);
// True when the process runs with administrator (root) rights.
bool RunsAsAdministrator();
// The first descendant of `hwnd` of that window class, depth first.
HWND FindDescendantWindow(HWND hwnd, const char* className);
// The icon cache's bucket of a resource id: one Park-Miller step
// (16807, 2^31 - 1, in Schrage's form), modulo the bucket count.
uint32_t IconCacheBucket(uint16_t id, uint32_t bucketCount);
// Physical memory in MiB minus 128.
int64_t UsablePhysicalMemoryMB(uint64_t physicalBytes);
// The machine's identity text (the first line of the file, normally
// /etc/machine-id); false leaves `out` unchanged.
bool ReadMachineGuid(const std::filesystem::path& file, std::string& out);

// Which corner of the window a point lies in, when it is farther than half
// the smaller side from the centre: 1 top left, 2 top right, 3 bottom left,
// 4 bottom right; -1 near the centre.
int GetPointQuadrant(POINT point, const RECT& window);
