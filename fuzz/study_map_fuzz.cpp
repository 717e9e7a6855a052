// A study's descriptor "study.map" is read when a study folder is adopted or
// first used in a run: any bytes must read without a crash, every object
// read names a file of the cache's shape, and what was read writes out and
// reads back to the same objects.

#include <cstdint>
#include <string>
#include <string_view>

#include "CacheFuzzHost.h"
#include "stream/cache/CacheFormat.h"
#include "stream/cache/CacheObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQVCacheManager& manager = FuzzCacheManager();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string folder = cachefmt::StudyFolderName("fuzz", 0);
    std::string written;
    size_t objects = 0;
    {
        CQVCachedStudy study(manager, {}, folder);
        study.ReadText(text);
        study.ForEachObject([](CCacheObject* object) {
            if (!cachefmt::IsObjectFileName(object->Name()) || object->Size() == 0) __builtin_trap();
        });
        objects = study.ObjectCount();
        study.WriteText(written);
    }
    CQVCachedStudy again(manager, {}, folder);
    if (!again.ReadText(written) || again.ObjectCount() != objects) __builtin_trap();
    return 0;
}
