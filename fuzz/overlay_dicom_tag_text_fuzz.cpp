// The template editor makes a DICOM tag from what the user types: any text
// gives a tag with a key within 16 bits each or nothing, and a tag made from
// its key text reads back to the same key.
#include <cstdint>
#include <cstdio>
#include <string>

#include "overlays/OverlayTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto tag = CDicomTag::FromText(text);
    if (tag == nullptr) return 0;
    char key[40];
    std::snprintf(key, sizeof key, "(0x%04x, 0x%04x)", tag->Group(), tag->Element());
    auto again = CDicomTag::FromText(key);
    if (again == nullptr || again->Key() != tag->Key()) __builtin_trap();
    return 0;
}
