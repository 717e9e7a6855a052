// A server profile (or a local profile.xml) loaded and applied to the
// application's settings copies: any bytes must load and apply without a
// crash, and every clamped value must stay in its range.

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
    loader.SetServerProfileText(std::string(reinterpret_cast<const char*>(data), size));
    loader.LoadUserProfile(kProfileServer);
    const bool inRange = options.magicZoomFactor >= 1.0 && options.magicZoomFactor <= 20.0 &&
                         options.enhancedRoiZoomFactor >= 1.0 && options.enhancedRoiZoomFactor <= 20.0 &&
                         options.defaultSnapZoomFactor >= 0.01 && options.defaultSnapZoomFactor <= 100.0 &&
                         options.progressionOverlapped >= 0 && options.progressionOverlapped <= 25 &&
                         (options.showMammoCadMarkers & ~0x380) == 0 && std::isfinite(options.localizerCosine);
    if (!inRange) __builtin_trap();
    for (double z : options.enhancedZoomList)
        if (z != options.enhancedRoiZoomFactor) __builtin_trap();
    tree.SaveProfile();
    return 0;
}
