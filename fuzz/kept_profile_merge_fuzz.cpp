// The profile the viewer kept locally while the archive was away, read over
// the archive's profile at the next start: any bytes of the kept file must
// merge and apply without a crash, every clamped value must stay in its
// range, and the merged user layer must write out and read back.

#include <cmath>
#include <cstdint>
#include <string>

#include "app/settings/ProfileLoader.h"
#include "app/settings/SettingsCatalogue.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ColorSet colors;
    CPropertyManager tree;
    RegisterSettingsDefaults(tree, 32, nullptr);
    SAppOptions options;
    options.enhancedZoomList.assign(2, 1.0);
    CProfileLoader loader(tree, options);
    loader.SetColors(&colors);
    // The archive's profile first.
    loader.SetServerProfileText(
        "<user><Settings><MagicGlass><MagicZoomFactor>4</MagicZoomFactor></MagicGlass>"
        "<ShowOrientCube>1</ShowOrientCube></Settings></user>");
    loader.LoadUserProfile(kProfileServer);
    tree.MergeProfile(std::string(reinterpret_cast<const char*>(data), size));
    loader.LoadUserProfile(kProfileApplyOnly);
    const bool inRange = options.magicZoomFactor >= 1.0 && options.magicZoomFactor <= 20.0 &&
                         options.enhancedRoiZoomFactor >= 1.0 && options.enhancedRoiZoomFactor <= 20.0 &&
                         options.progressionOverlapped >= 0 && options.progressionOverlapped <= 25 &&
                         std::isfinite(options.localizerCosine);
    if (!inRange) __builtin_trap();
    // What the merge left is what goes up: it must read back.
    const std::string merged = tree.SaveProfile();
    CPropertyManager again;
    RegisterSettingsDefaults(again, 32, nullptr);
    again.LoadProfile(merged);
    return 0;
}
