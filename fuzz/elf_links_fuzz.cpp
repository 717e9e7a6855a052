// Any bytes read as a library's links: either no result, or names that lie
// inside the bytes, and an origin entry that stays a path.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ElfLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<elf::SLinks> links = elf::ReadLinks(bytes);
    if (!links) return 0;
    // Every name was read from the file's string table.
    const auto inside = [&](const std::string& name) {
        if (bytes.find(name) == std::string_view::npos) std::abort();
    };
    inside(links->soname);
    for (const std::string& name : links->needed) inside(name);
    for (const std::string& entry : links->searchPath) {
        if (entry.empty()) std::abort();  // empty entries are dropped
        inside(entry);
        (void)elf::OriginEntry(entry, "/plugins");
    }
    return 0;
}
