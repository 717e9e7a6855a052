// The layout list comes from the profile and the server ("HangingProtocol/
// Layouts"): any text must read without a crash, as defaults, as the user's
// layer over fixed defaults, and the list it gives must write and read back
// to the same entries and the same rows.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hanging/HPManager.h"

namespace {

const char* kDefaults =
    "<HPs><HP><Name>~ Smart Grid</Name><State>smart</State></HP>"
    "<HP><Name>Chest</Name><Modality>CT</Modality><State>chest</State></HP></HPs>";

bool SameEntries(const CHPManager& a, const CHPManager& b) {
    if (a.Entries().size() != b.Entries().size()) return false;
    for (size_t i = 0; i < a.Entries().size(); ++i) {
        const SLayoutEntry& x = a.Entries()[i];
        const SLayoutEntry& y = b.Entries()[i];
        if (x.name != y.name || (x.fromDefaults && x.hidden != y.hidden) || x.modalities != y.modalities ||
            (!x.fromDefaults && x.state != y.state))
            return false;
    }
    return a.RowTexts() == b.RowTexts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        CHPManager defaults;
        defaults.ReadDefaults(input);
        defaults.RefreshList();
    }
    CHPManager first;
    first.ReadDefaults(kDefaults);
    first.ReadUser(input);
    first.RefreshList();
    std::string written;
    if (!first.Write(written)) {
        for (const SLayoutEntry& entry : first.Entries())
            if (!entry.fromDefaults || entry.hidden) std::abort();  // the user's part is always written
        return 0;
    }
    CHPManager second;
    second.ReadDefaults(kDefaults);
    second.ReadUser(written);
    second.RefreshList();
    if (!SameEntries(first, second)) std::abort();
    return 0;
}
