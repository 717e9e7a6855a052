// Coercion rule text comes from the server profile: any bytes must parse
// without a crash, a hang or unbounded recursion.

#include <cstdint>
#include <string_view>

#include "dicom/CoercionRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t reported = 0;
    auto mapping = BuildMapping(std::string_view(reinterpret_cast<const char*>(data), size),
                                [&](const std::string& text) { reported += text.size(); });
    return mapping ? 0 : 1;
}
