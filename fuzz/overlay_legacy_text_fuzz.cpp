// The numeric token text of the image-overlay view setting comes from the
// user's profile: any text is read without fault, every template keeps at
// most the tag limit, and what the set writes reads back to the same text.
#include <cstdint>
#include <string>

#include "overlays/TagTextCreator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTagTextCreatorSet set;
    set.ReadLegacyText(text);
    for (int r = 0; r < kTemplateRows; ++r)
        for (int s = 0; s < kTemplateSlots; ++s)
            if (set.GetTemplate(r, s)->Tags().size() > kMaxTemplateTags) __builtin_trap();
    std::string written;
    set.WriteLegacyText(written);
    CTagTextCreatorSet again;
    if (!again.ReadLegacyText(written)) __builtin_trap();
    std::string rewritten;
    again.WriteLegacyText(rewritten);
    if (rewritten != written) __builtin_trap();
    return 0;
}
