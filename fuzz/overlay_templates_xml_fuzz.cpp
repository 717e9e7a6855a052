// "Settings/Tags" comes with the user's profile from the server: any XML is
// read without fault as the user layer over the built-in defaults, and the
// set that results writes XML that reads back to itself.
#include <cstdint>
#include <string>

#include "overlays/TagTextCreator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string defaults = [] {
        CTagTextCreatorSet set;
        set.LoadDefaults();
        return set.WriteXml(true);
    }();
    const std::string xml(reinterpret_cast<const char*>(data), size);
    CTagTextCreatorSet set;
    set.LoadLayers(defaults, xml);
    for (int r = 0; r < kTemplateRows; ++r) {
        if (set.GetPrecision(r) < 0 || set.GetPrecision(r) > 6) __builtin_trap();
        for (int s = 0; s < kTemplateSlots; ++s)
            if (set.GetTemplate(r, s)->Tags().size() > kMaxTemplateTags) __builtin_trap();
    }
    const std::string all = set.WriteXml(true);
    CTagTextCreatorSet again;
    again.LoadLayers(all, "");
    if (again.WriteXml(true) != all) __builtin_trap();
    return 0;
}
