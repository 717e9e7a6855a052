// The registry store's file ("registry.ini") is a text the user, an
// installer or a copied profile may have written: any bytes must read, and
// what the viewer imports from it at start-up (profile values, the special
// settings, the prefetch switches and the machine's prefetch and cache
// values) must come out inside the ranges the viewer relies on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings/PrefetchCacheSettings.h"
#include "app/settings/ProfileAccess.h"
#include "app/settings/SettingsCatalogue.h"
#include "app/settings/ViewerSettings.h"
#include "platform/Registry.h"
#include "settings/ModalityTable.h"
#include "settings/PropertyManager.h"

namespace {
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/qvregfuzzXXXXXX";
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        // The default cache folder lies under the XDG cache folder: keep it here.
        setenv("XDG_CACHE_HOME", made, 1);
        return std::filesystem::path(made);
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = Folder() / "registry.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CRegistryStore store(file);
    CPropertyManager tree;
    RegisterSettingsDefaults(tree, 32, nullptr);
    CProfileAccess profile(store, tree);

    SSpecialSettings special;
    ReadSpecialSettings(profile, special);
    profile.GetProfileString("Special", "UsedMonitors", "");
    profile.ImportRegistryInt("Special", "MapLimit", 0);

    CViewerSettings viewer;
    viewer.InitPrefetchSwitches();
    viewer.LoadPrefetchSwitches(profile);
    for (int m = 0; m < kModalityCount; ++m) {
        const int32_t dicom = viewer.PrefetchDicomCompress(m);
        const int32_t compression = viewer.PrefetchCompression(m);
        const int32_t quality = viewer.PrefetchImgQuality(m);
        if (m == 0) {
            if (dicom < 0 || dicom > 2 || quality < 1) __builtin_trap();
            if (compression != 128 && (compression < 0 || compression > 4 || compression == 1)) __builtin_trap();
        } else {
            if (dicom < -1 || dicom > 2 || (quality < 1 && quality != -1)) __builtin_trap();
            if (compression != 128 && (compression < 0 || compression > 4 || compression == 1)) __builtin_trap();
        }
    }

    CPrefetchCacheSettings machine(store, profile.SetupKey(), profile.UserKey(), tree);
    SPrefetchSettings prefetch;
    machine.LoadPrefetch(prefetch);
    if (prefetch.cycleMinutes < 1 || prefetch.cycleMinutes > 999) __builtin_trap();
    if (prefetch.scheme.size() >= 8 || prefetch.host.size() >= 256) __builtin_trap();
    if ((prefetch.port == 80 && prefetch.scheme != "http") || (prefetch.port == 443 && prefetch.scheme != "https"))
        __builtin_trap();
    SCacheSettings cache;
    machine.LoadCache(cache);
    // Only an absolute folder is ever used, and it always ends with "/".
    if (cache.folder.size() < 2 || cache.folder.front() != '/' || cache.folder.back() != '/') __builtin_trap();
    if (cache.safetyPercent < 0 || cache.safetyPercent > 10 || cache.safetyMB < 0) __builtin_trap();
    if (cache.safetyBytes != static_cast<uint64_t>(cache.safetyMB) << 20) __builtin_trap();
    tree.SaveProfile();
    return 0;
}
