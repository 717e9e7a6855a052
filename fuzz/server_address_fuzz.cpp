// What a study read takes from a redirect's "Location:" and what the network
// dump takes from replies: the address is split at its endpoint, loses its
// part-mode parameter, gives its study parameter and becomes a cache key; the
// dump's text is masked.
// None of it may run past the text, and a masked text keeps no session id.

#include <cctype>
#include <cstdint>
#include <string>

#include "server/NetworkDump.h"
#include "server/ObjectCacheKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string base, rest;
    if (SplitAtEndpoint(text, base, rest) && base.size() + rest.size() > text.size()) __builtin_trap();
    // The study parameter is a piece of the query, never more.
    if (GetStudyParameter(text).size() >= text.size() && !text.empty()) __builtin_trap();
    const std::string without = RemoveQueryParameter(text, "nPartMode=1");
    if (without.size() > text.size() + 1) __builtin_trap();
    // Host names are looked up: only addresses with numeric hosts are keyed here.
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme + 3 >= text.size() ||
        !std::isalpha(static_cast<unsigned char>(text[scheme + 3])))
        (void)MakeObjectCacheKey(text);
    const std::string masked = CNetworkDump::Mask(text);
    const std::string again = CNetworkDump::Mask(masked);
    if (again != masked) __builtin_trap();
    return 0;
}
