// The DICOM print configuration comes from the archive: any bytes read
// through the toolkit's configuration reader without harm, the printers and
// their lists stay within their bounds, and every film aspect is finite and
// not negative.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzBytes.h"
#include "print/DicomPrinters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto printers = ReadDicomPrinters(std::string_view(reinterpret_cast<const char*>(data), size));
    fuzz::Check(printers.size() <= kMaxDicomPrinters);
    for (const SPrinterCapabilities& printer : printers) {
        fuzz::Check(printer.name.size() <= kMaxPrinterValueBytes);
        for (const auto* list : {&printer.displayFormats, &printer.mediumTypes, &printer.magnificationTypes,
                                 &printer.smoothingTypes, &printer.borderDensities, &printer.resolutionIds,
                                 &printer.emptyImageDensities, &printer.maxDensities, &printer.minDensities,
                                 &printer.configurationInfos}) {
            fuzz::Check(list->size() <= kMaxPrinterListValues);
            for (const auto& value : *list) fuzz::Check(value.size() <= kMaxPrinterValueBytes + 1);
        }
        fuzz::Check(printer.filmSizes.size() <= kMaxPrinterListValues);
        for (const auto& [text, aspect] : printer.filmSizes) {
            fuzz::Check(!text.empty() && text.size() <= kMaxPrinterValueBytes + 1);
            fuzz::Check(std::isfinite(aspect) && aspect >= 0);
        }
    }
    return 0;
}
