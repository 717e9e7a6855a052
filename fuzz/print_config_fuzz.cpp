// The DICOM print configuration comes from the archive: whatever its text,
// DCMTK's own configuration reader of the job's copy finds the job's
// folders, and the values this side reads stay within the text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofconfig.h>

#include "fuzz/FuzzBytes.h"
#include "print/DicomPrintBackEnd.h"

namespace {
std::string DcmtkValue(OFConfigFile& config, const char* section, const char* key) {
    config.select_section(section, "GENERAL");
    const char* value = config.get_entry(key);
    return value != nullptr ? value : "";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DicomPrintFolders folders("/tmp/qvprint-config-fuzz");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // DCMTK reads text files: a NUL ends what it sees, as it ends the copy.
    const std::string_view upToNul = text.substr(0, std::min(text.size(), text.find('\0')));
    std::string copy = ApplyFoldersToConfiguration(upToNul, folders);
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "PRINT", "DIRECTORY") == folders.GetSpoolFolder());
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "DATABASE", "DIRECTORY") == folders.GetDatabaseFolder());
    FILE* file = fmemopen(copy.data(), copy.size(), "r");
    if (file == nullptr) return 0;
    {
        OFConfigFile config(file);
        fuzz::Check(DcmtkValue(config, "PRINT", "DIRECTORY") == folders.GetSpoolFolder());
        fuzz::Check(DcmtkValue(config, "PRINT", "LOGDIRECTORY") == folders.GetLogFolder());
        fuzz::Check(DcmtkValue(config, "DATABASE", "DIRECTORY") == folders.GetDatabaseFolder());
        fuzz::Check(DcmtkValue(config, "LUT", "DIRECTORY") == folders.GetLutFolder());
    }
    std::fclose(file);
    fuzz::Check(ConfigurationValue(text, "GENERAL", "PRINT", "SLEEP").size() <= size);
    fuzz::Check(SpoolerSleepValue(text, false) >= 1);
    return 0;
}
