// DICOM decimal and integer values are tidied for the corner texts: any
// value text at any places is handled without fault, and the result is
// never longer than the value plus a carried digit.
#include <cstdint>
#include <string>

#include "overlays/OverlayTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int places = data[0] % 8;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string rounded = RoundNumberText(text, places);
    const std::string normal = NormalizeNumberText(text, places);
    if (normal.size() > text.size() || rounded.size() > text.size() + 1) __builtin_trap();
    return 0;
}
