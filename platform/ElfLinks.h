#pragma once
// What a shared library says about its links: the libraries it needs, its
// own name (DT_SONAME), the folders it searches first (DT_RUNPATH, or the
// older DT_RPATH when it has no RUNPATH) and the machine it was built for.
// The loader of checked plug-ins reads these to find a plug-in's own
// libraries beside it before anything of the plug-in is mapped. Any bytes
// are safe to read: a file that is no 64-bit little-endian ELF, or whose
// tables point outside it, gives no result.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace elf {

struct SLinks {
    uint16_t machine = 0;  // e_machine (62: x86-64, 183: AArch64)
    std::string soname;
    std::vector<std::string> needed;
    std::vector<std::string> searchPath;  // the entries of RUNPATH (or RPATH), in order
};

std::optional<SLinks> ReadLinks(std::string_view bytes);

// The machine this program was built for, as e_machine numbers it.
uint16_t HostMachine();

// A search-path entry with "$ORIGIN" or "${ORIGIN}" put in place of the
// library's own folder; empty when the entry does not start with the
// origin (an entry the loader resolves itself).
std::filesystem::path OriginEntry(const std::string& entry, const std::filesystem::path& origin);

}  // namespace elf
