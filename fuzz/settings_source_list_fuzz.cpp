// The source lists that fill the settings window's drop lists come from
// properties the profile and the archive's lists fill: any text gives at
// most the allowed number of entries, each found again by its id and by its
// name as the first of its kind, and a text over the limit gives none.
// Input: UTF-16 code units (two bytes each, little-endian).
#include <cstddef>
#include <cstdint>
#include <string>

#include "settingsui/SettingValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const auto entries = ParseSourceList(text);
    if (entries.size() > kMaxSourceListEntries) __builtin_trap();
    if (text.size() > kMaxSourceListChars && !entries.empty()) __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i) {
        const int byId = FindEntryById(entries, entries[i].id);
        const int byName = FindEntryByName(entries, entries[i].name);
        if (byId < 0 || byId > static_cast<int>(i) || entries[static_cast<size_t>(byId)].id != entries[i].id)
            __builtin_trap();
        if (byName < 0 || byName > static_cast<int>(i) || entries[static_cast<size_t>(byName)].name != entries[i].name)
            __builtin_trap();
        // Names and defines never carry the separator.
        if (!text.empty() && text[0] < 0x80) {
            const char separator = static_cast<char>(text[0]);
            if (entries[i].name.find(separator) != std::string::npos) __builtin_trap();
            if (entries[i].define.find(separator) != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
