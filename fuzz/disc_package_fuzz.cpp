// A package study's file on a disc: any bytes as the package, its study
// stream read in parts into the disc cache. Every object written is a file
// of the package's own folder in the cache, nothing is written beside the
// cache, and a damaged package is told, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/DiscPackage.h"
#include "FuzzBytes.h"
#include "FuzzDicom.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        SetUpDicomFuzzing();
        std::string pattern = (fs::temp_directory_path() / "disc-package-fuzz-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    static const struct SCleanUp {
        ~SCleanUp() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanUp;
    (void)cleanUp;
    std::error_code ec;
    const fs::path cache = root / "cache" / "QVCDCache";
    fs::remove_all(root / "cache", ec);
    const fs::path package = root / "BSTUDY1";
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const size_t objects = size > 0 ? 1 + data[size - 1] % 7 : 1;
    const fs::path folder = cache / ".package1";
    std::string error;
    const std::vector<std::string> files = ExtractPackageObjects(package, objects, cache, folder, error);
    for (const std::string& file : files) fuzz::Check(fs::path(file).parent_path() == folder && fs::is_regular_file(file));
    // Only the package and the cache beside it.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        fuzz::Check(entry.path() == package || entry.path() == root / "cache");
        ++entries;
    }
    fuzz::Check(entries <= 2);
    if (fs::exists(folder, ec)) {
        size_t written = 0;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            (void)entry;
            ++written;
        }
        fuzz::Check(written == files.size());
    }
    return 0;
}
