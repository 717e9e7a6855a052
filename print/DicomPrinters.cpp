/*
 * Reads a DCMTK configuration into bounded printer records. LoadDicomPrinters and
 * ReadDicomPrinters differ only in how they obtain a FILE; both hand it to ReadConfig, which walks
 * the level-1 sections and lets FillPrinter copy the keywords of a printer section. List values
 * pass through SplitPrinterList, and a film size also through FilmSizeAspect, so its text and
 * ratio enter the record as a pair. Missing keywords leave the record's defaults, and a stream
 * that can't be opened gives an empty vector.
 */
#include "print/DicomPrinters.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <dcmtk/ofstd/ofconfig.h>

#include "settings/TextCase.h"

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale and the bytes of
// multi-byte characters stay as they are.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A missing value counts as no, as does a word outside the four; case and outer blanks don't
// matter, so " yes " is true.
bool YesNo(const char* value) {
    const std::string word = Upper(Trimmed(value != nullptr ? value : ""));
    return word == "YES" || word == "1" || word == "TRUE" || word == "ON";
}

// Counts bytes, not characters; a shorter text comes back whole.
std::string Bounded(std::string_view text) { return std::string(text.substr(0, kMaxPrinterValueBytes)); }

// One number of a film size: digits, "_" as the decimal point.
double ReadFilmNumber(std::string_view text, size_t& at) {
    // `at` moves past the whole run even when only part of it counts, so the caller can go on from
    // there: "1_2_3" gives 1.2 and leaves `at` at 5.
    std::string digits;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '_')) {
        digits += text[at] == '_' ? '.' : text[at];
        ++at;
    }
    // A run of "_" alone has no digit and gives 0, which FilmSizeAspect takes as no size.
    if (digits.empty() || digits.find_first_of("0123456789") == std::string::npos) return 0;
    // Only the first point counts; the rest of the run ends the number.
    const size_t second = digits.find('.', digits.find('.') + 1);
    if (digits.find('.') != std::string::npos && second != std::string::npos) digits.resize(second);
    const double value = std::strtod(digits.c_str(), nullptr);
    // A run of several hundred digits overflows to infinity in strtod.
    return std::isfinite(value) ? value : 0;
}

// Expects `config` to stand at a printer's level-1 section and walks its level-0 keywords. A
// switch given twice takes the last value, while lists grow. A keyword containing CONFIGURATION_
// adds its whole value as one entry, not split at backslashes.
void FillPrinter(OFConfigFile& config, SPrinterCapabilities& printer) {
    using List = std::vector<std::string> SPrinterCapabilities::*;
    static const std::pair<const char*, List> kLists[] = {
        {"DISPLAYFORMAT", &SPrinterCapabilities::displayFormats},
        {"MEDIUMTYPE", &SPrinterCapabilities::mediumTypes},
        {"MAGNIFICATIONTYPE", &SPrinterCapabilities::magnificationTypes},
        {"SMOOTHINGTYPE", &SPrinterCapabilities::smoothingTypes},
        {"BORDERDENSITY", &SPrinterCapabilities::borderDensities},
        {"RESOLUTIONID", &SPrinterCapabilities::resolutionIds},
        {"EMPTYIMAGEDENSITY", &SPrinterCapabilities::emptyImageDensities},
        {"MAXDENSITY", &SPrinterCapabilities::maxDensities},
        {"MINDENSITY", &SPrinterCapabilities::minDensities},
    };
    for (config.first_section(0); config.section_valid(0); config.next_section(0)) {
        const char* keyword = config.get_keyword(0);
        const char* raw = config.get_value();
        if (keyword == nullptr) continue;
        const std::string key = Upper(keyword);
        const std::string_view value = raw != nullptr ? raw : "";
        if (key == "SUPPORTSTRIM") {
            printer.supportsTrim = YesNo(raw);
        } else if (key == "SUPPORTSDECIMATECROP") {
            printer.supportsDecimateCrop = YesNo(raw);
        } else if (key == "ANNOTATION") {
            printer.annotation = !value.empty();
        } else if (key == "SESSIONLABELANNOTATION") {
            printer.sessionLabelAnnotation = YesNo(raw);
        } else if (key == "FILMSIZEID") {
            for (std::string& size : SplitPrinterList(value)) {
                // Computed first, because the next line moves the text away.
                const double aspect = FilmSizeAspect(size);
                printer.filmSizes.emplace_back(std::move(size), aspect);
            }
        } else if (key.find("CONFIGURATION_") != std::string::npos) {
            if (printer.configurationInfos.size() < kMaxPrinterListValues)
                printer.configurationInfos.push_back(Bounded(value));
        } else {
            for (const auto& [name, list] : kLists)
                if (key == name) {
                    // A key given twice adds to its list, within the bound.
                    auto& values = printer.*list;
                    for (std::string& item : SplitPrinterList(value)) {
                        if (values.size() >= kMaxPrinterListValues) break;
                        values.push_back(std::move(item));
                    }
                }
        }
    }
    // SplitPrinterList bounds one FILMSIZEID value, but several add up: two of 200 sizes make 400,
    // cut here to 256.
    if (printer.filmSizes.size() > kMaxPrinterListValues) printer.filmSizes.resize(kMaxPrinterListValues);
}

// Level 2 is the outermost section, level 1 a section within it, level 0 its keywords. Texts are
// copied into the records because the pointers `config` returns don't outlive it.
std::vector<SPrinterCapabilities> ReadConfig(FILE* file) {
    std::vector<SPrinterCapabilities> printers;
    if (file == nullptr) return printers;
    OFConfigFile config(file);
    config.set_section(2, "COMMUNICATION");
    if (!config.section_valid(2)) return printers;
    for (config.first_section(1); config.section_valid(1); config.next_section(1)) {
        const char* type = config.get_entry("TYPE");
        if (Upper(Trimmed(type != nullptr ? type : "")) != "PRINTER") continue;
        // Tested after TYPE, so sections of other types don't use up the bound.
        if (printers.size() >= kMaxDicomPrinters) break;
        SPrinterCapabilities printer;
        const char* section = config.get_keyword(1);
        printer.name = Bounded(Trimmed(section != nullptr ? section : ""));
        FillPrinter(config, printer);
        printers.push_back(std::move(printer));
    }
    return printers;
}

}  // namespace

std::vector<std::string> SplitPrinterList(std::string_view value) {
    std::vector<std::string> values;
    size_t at = 0;
    while (at < value.size() && values.size() < kMaxPrinterListValues) {
        size_t run = 0;
        while (at < value.size() && value[at] == '\\') {
            ++at;
            ++run;
        }
        // Without a further backslash find gives npos, which min turns into the end of the text.
        const size_t end = std::min(value.find('\\', at), value.size());
        std::string item(value.substr(at, end - at));
        at = end;
        if (item.empty()) continue;
        item = Bounded(item);
        // `run` counts the backslashes just before this item: A\\B\C gives "A", "\B" and "C", and
        // a run of three marks nothing.
        values.push_back(run == 2 ? "\\" + item : item);
    }
    return values;
}

double FilmSizeAspect(std::string_view text) {
    while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
    // Matched exactly, and needed because "A4" doesn't begin with a number and would give 0 below.
    if (text == "A4") return 297.0 / 210.0;
    if (text == "A3") return 420.0 / 297.0;
    size_t at = 0;
    // The text has to begin with its first number: "14INX17IN" gives 17/14, about 1.21.
    const double first = ReadFilmNumber(text, at);
    while (at < text.size() && !((text[at] >= '0' && text[at] <= '9') || text[at] == '_')) ++at;
    const double second = ReadFilmNumber(text, at);
    if (!(first > 0) || !(second > 0)) return 0;
    const double ratio = second / first;
    return std::isfinite(ratio) ? ratio : 0;
}

std::vector<SPrinterCapabilities> LoadDicomPrinters(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {};
    return ReadConfig(file.get());
}

std::vector<SPrinterCapabilities> ReadDicomPrinters(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The stream reads the caller's bytes in place, so they must stay valid during the call. Mode
    // "rb" doesn't write, which is what allows the const to be cast away.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"),
                                               &std::fclose);
    if (!file) return {};
    return ReadConfig(file.get());
}
