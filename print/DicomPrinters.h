#pragma once
// The DICOM printers of the archive's print configuration ("dpr.cfg" in the
// "dicomprint" folder): one record per level-1 section of "COMMUNICATION"
// whose TYPE is PRINTER, with the capability lists the film tabs offer.
//
// The file comes from the archive: lists and texts are bounded, and every
// aspect ratio is finite.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SPrinterCapabilities {
    std::string name;
    bool supportsTrim = false;
    bool supportsDecimateCrop = false;
    bool annotation = false;
    bool sessionLabelAnnotation = false;
    std::vector<std::string> displayFormats;
    std::vector<std::string> mediumTypes;
    // Text (a leading backslash marks the printer's default) and the film's
    // height over its width (0 when the text gives none).
    std::vector<std::pair<std::string, double>> filmSizes;
    std::vector<std::string> magnificationTypes;
    std::vector<std::string> smoothingTypes;
    std::vector<std::string> borderDensities;
    std::vector<std::string> resolutionIds;
    std::vector<std::string> emptyImageDensities;
    std::vector<std::string> maxDensities;
    std::vector<std::string> minDensities;
    std::vector<std::string> configurationInfos;
};

// Bounds on what one configuration gives.
inline constexpr size_t kMaxDicomPrinters = 256;
inline constexpr size_t kMaxPrinterListValues = 256;
inline constexpr size_t kMaxPrinterValueBytes = 1024;

// Splits a list value at backslashes: runs of backslashes separate values,
// a run of exactly two makes the next value start with one backslash (the
// printer's default), empty values are dropped; at most
// kMaxPrinterListValues values of at most kMaxPrinterValueBytes.
std::vector<std::string> SplitPrinterList(std::string_view value);

// Height over width of a film size text (leading backslashes ignored):
// "A4" 297/210, "A3" 420/297, else two numbers read from the text ("_" is
// the decimal point: 8_5INX11IN gives 11/8.5); 0 without two positive ones.
double FilmSizeAspect(std::string_view text);

// The printers of a configuration file in file order; an unreadable or
// missing file gives none.
std::vector<SPrinterCapabilities> LoadDicomPrinters(const std::string& path);
// The same over the file's bytes.
std::vector<SPrinterCapabilities> ReadDicomPrinters(std::string_view bytes);
