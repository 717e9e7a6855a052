// The layout list comes from the profile and the server ("HangingProtocol/
// Layouts"): any text must read without a crash, and the list it gives must
// write and read back to the same entries.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hanging/HangingProtocols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CHangingProtocols first;
    first.ReadLayoutList(input, false);
    std::string written;
    if (!first.WriteLayouts(written)) {
        if (!first.Layouts().empty()) std::abort();  // user entries are always written
        return 0;
    }
    CHangingProtocols second;
    second.ReadLayoutList(written, false);
    if (second.Layouts().size() != first.Layouts().size()) std::abort();
    for (size_t i = 0; i < first.Layouts().size(); ++i) {
        const SLayoutEntry& a = first.Layouts()[i];
        const SLayoutEntry& b = second.Layouts()[i];
        if (a.name != b.name || a.state != b.state || a.modalities != b.modalities) std::abort();
    }
    return 0;
}
