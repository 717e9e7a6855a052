// The cache index "CACHE7.MAP" is read back at every start: any bytes must
// read without a crash, names that could leave the cache folder are dropped,
// and what was read writes out and reads back to the same studies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "CacheFuzzHost.h"
#include "stream/cache/CacheFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQVCacheManager& manager = FuzzCacheManager();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    manager.DropAll();
    manager.ReadIndexText(text);
    std::vector<std::string> keys = manager.StudyKeys();
    for (const std::string& key : keys) {
        CQVCachedStudy* study = manager.StudyOf(key);
        if (!study || !cachefmt::IsStudyFolderName(study->Folder())) __builtin_trap();
    }
    const std::string written = manager.IndexText();
    manager.DropAll();
    manager.ReadIndexText(written);
    std::vector<std::string> again = manager.StudyKeys();
    std::sort(keys.begin(), keys.end());
    std::sort(again.begin(), again.end());
    if (keys != again) __builtin_trap();
    manager.DropAll();
    return 0;
}
