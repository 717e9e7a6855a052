// The path typed into the save-image window, over any text: split into
// folder, name and extension, the name cleaned, "#" expanded for the images.
// A usable name gives files that stay inside the chosen folder: no "/" after
// it, never "." or "..", never empty; an unusable one is left as it was.

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/FuzzBytes.h"
#include "print/SavePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte gives the number of images (1-255), the rest is the text.
    const size_t count = size > 0 ? std::max<size_t>(data[0], 1) : 1;
    const std::string text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 1),
                           size - std::min<size_t>(size, 1));
    SSavePathParts parts = SplitSavePath(text);
    fuzz::Check(parts.folder.empty() || parts.folder.back() == '/');
    fuzz::Check(parts.name.find('/') == std::string::npos);
    fuzz::Check(parts.folder + parts.name + parts.extension == text);
    fuzz::Check(parts.extension.empty() == (parts.type == 5));
    const std::string folder = parts.folder.empty() ? std::string("/chosen/") : parts.folder;
    std::string name = parts.name;
    const int cleaned = CleanFileName(name);
    fuzz::Check(cleaned >= 0 && cleaned <= 4);
    if (cleaned != 4) {
        fuzz::Check(name == parts.name);
        return 0;
    }
    fuzz::Check(!name.empty() && name != "." && name != "..");
    fuzz::Check(name.find_first_of(std::string("<>:\"/\\|?*\0", 10)) == std::string::npos);
    fuzz::Check(name.front() != ' ' && name.back() != ' ' && name.front() != '.' && name.back() != '.');
    // Cleaning a clean name changes nothing.
    std::string again = name;
    fuzz::Check(CleanFileName(again) == 4 && again == name);
    if (count > 1 && name.find('#') == std::string::npos) name += "_#";
    const std::string extension = parts.extension.empty() ? std::string(".jpg") : parts.extension;
    const bool fits = FileNameFits(name, extension, count);
    const std::string pathTemplate = folder + name + extension;
    for (size_t n : {size_t(1), count}) {
        const std::string path = ImageFilePath(pathTemplate, n);
        fuzz::Check(path.compare(0, folder.size(), folder) == 0);
        const std::string file = path.substr(folder.size());
        fuzz::Check(!file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos);
        fuzz::Check(file.find('#') == std::string::npos);
        if (n == count) fuzz::Check(fits == (file.size() <= kMaxFileNameBytes));
    }
    return 0;
}
