// Step text comes from partner programs, pages and stored settings: parsing
// never reads past the text, and the text written from parsed steps parses
// back to the same steps.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input bytes: no terminator to lean on.
    const std::string text(reinterpret_cast<const char*>(data), size);
    static CFuzzCommands* const commands = new CFuzzCommands(true);  // the registry the steps name
    (void)commands;
    Corvane::CMacroData parsed;
    parsed.ParseText(text);
    std::string once;
    parsed.WriteText(once);
    Corvane::CMacroData again;
    again.ParseText(once);
    std::string twice;
    again.WriteText(twice);
    if (once != twice) std::abort();
    return 0;
}
