// The DICOM print configuration comes from the archive: whatever its text,
// the job's copy read by DCMTK's own reader names the job's folders, and
// the entries this side reads are bounded by the text.

#include <cstdint>
#include <string>
#include <string_view>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmpstat/dvpscf.h>

#include "fuzz/FuzzBytes.h"
#include "print/DicomPrintBackEnd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DicomPrintFolders folders("/tmp/qvprint-config-fuzz");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string copy = ApplyFoldersToConfiguration(text, folders);
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "PRINT", "DIRECTORY") == folders.GetSpoolFolder());
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "PRINT", "LOGDIRECTORY") == folders.GetLogFolder());
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "DATABASE", "DIRECTORY") == folders.GetDatabaseFolder());
    fuzz::Check(ConfigurationValue(copy, "GENERAL", "LUT", "DIRECTORY") == folders.GetLutFolder());
    fuzz::Check(ConfigurationValue(text, "GENERAL", "PRINT", "SLEEP").size() <= size);
    std::string spooler;
    BuildSpoolerArguments(spooler, "1", "P", "/c.cfg", text, false);
    fuzz::Check(SpoolerSleepValue(text, false) >= 1);
    return 0;
}
