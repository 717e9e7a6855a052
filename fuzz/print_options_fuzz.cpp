// A DICOM film layout comes from the profile or the archive with any
// attribute values: its options, read back the way the film job reads
// them, give every value in its own entry and nothing added; a value the
// reader refuses fails the film, never another option.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzBytes.h"
#include "print/DicomPrintBackEnd.h"
#include "print/DicomPrintOptions.h"
#include "print/PrintLayout.h"
#include "settings/TextHelpers.h"

namespace {
std::string TrimmedValue(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes bytes(data, size);
    CDICOMPrintLayout layout;
    layout.orientation = bytes.Byte() % 4;
    // Texts for ids 15-33 from the input (cut at NUL bytes).
    while (bytes.More()) {
        const uint8_t pick = bytes.Byte();
        if (pick & 0x80) {
            layout.SetNumberAttribute(34 + pick % 10, bytes.Int() - 512);
            continue;
        }
        std::string text;
        const int length = bytes.Byte() % 24;
        for (int i = 0; i < length; ++i) {
            const char c = static_cast<char>(bytes.Byte());
            if (c != 0) text += c;
        }
        layout.SetTextAttribute(15 + pick % 19, text);
    }
    const std::string options = BuildDicomPrintOptions(layout);
    ArgumentVector args;
    std::string list;
    WriteTextField(list, "--spool");
    list += options;
    if (!args.FromFieldList(list)) return 0;  // an empty value gives no field: never here
    SDicomFilmOptions read;
    std::string error;
    if (!ParseDicomFilmOptions(args, read, error)) return 0;
    // Every text asked for came back as the same value of its own option.
    const std::pair<int, const std::string*> texts[] = {
        {15, &read.printer},    {17, &read.destination}, {18, &read.priority},    {19, &read.owner},
        {20, &read.annotation}, {21, &read.mediumType},  {22, &read.filmSize},    {23, &read.magnification},
        {24, &read.smoothing},  {25, &read.border},      {26, &read.resolution},  {27, &read.emptyImage},
        {28, &read.maxDensity}, {29, &read.minDensity},  {30, &read.configInfo},  {31, &read.imageMagnification},
        {32, &read.imageSmoothing}, {33, &read.imageConfigInfo}};
    for (const auto& [id, value] : texts) {
        const auto it = layout.TextAttributes().find(id);
        const std::string expected = it == layout.TextAttributes().end() ? std::string() : TrimmedValue(it->second);
        fuzz::Check(*value == expected);
    }
    const auto& numbers = layout.NumberAttributes();
    const auto has = [&](int id) { return numbers.count(id) != 0; };
    const auto value = [&](int id) { return static_cast<long>(numbers.at(id)); };
    fuzz::Check(read.copies == (has(40) ? value(40) : 0));
    fuzz::Check(read.illumination == (has(36) ? value(36) : -1));
    fuzz::Check(read.reflection == (has(37) ? value(37) : -1));
    fuzz::Check(read.trueSize == (has(38) && value(38) != 0));
    fuzz::Check(read.printDate == (has(41) && value(41) != 0));
    fuzz::Check(read.trim == (has(34) ? (value(34) == 0 || value(34) == 2 ? 0 : 1) : -1));
    fuzz::Check(read.orientation == (layout.orientation <= 1 ? layout.orientation : -1));
    return 0;
}
