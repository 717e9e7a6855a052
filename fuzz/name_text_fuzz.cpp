// Names come typed by the user, with settings and profiles from the server,
// and from DICOM descriptions: the filter leaves only characters the name
// check allows and nothing before a letter, digit, "_" or byte from 0x80 up,
// filtering twice changes nothing, and the comparing form is idempotent,
// lower-case ASCII, without blanks at its ends or two in a row.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string filtered = input;
    const bool unchanged = FilterName(filtered);
    if (unchanged != (filtered == input)) std::abort();
    const CNameCheck& check = NameCheck();
    for (char c : filtered)
        if (!check.IsAllowed(static_cast<unsigned char>(c))) std::abort();
    if (!filtered.empty()) {
        const unsigned char first = static_cast<unsigned char>(filtered.front());
        if (!(first >= 0x80 || std::isalnum(first) || first == '_')) std::abort();
    }
    std::string again = filtered;
    if (!FilterName(again) || again != filtered) std::abort();

    const std::string name = NormalizeNameText(input);
    if (NormalizeNameText(name) != name) std::abort();
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) std::abort();
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80 && !(std::islower(c) || std::isdigit(c) || c == ' ')) std::abort();
        if (c == ' ' && i > 0 && name[i - 1] == ' ') std::abort();
    }
    return 0;
}
