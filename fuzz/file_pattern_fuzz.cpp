// File names come from the folders the file chooser lists: a name matched
// against a type's patterns (the bytes up to the first NUL are the patterns,
// the rest the name) never crashes or loops, "*" takes every name, a name
// matches itself as a pattern when it holds no wildcard, and a list matches
// exactly when one of its patterns does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "widgets/FileChooser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string_view patterns = input.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    const bool matched = MatchesFilePatterns(name, patterns);
    if (!MatchesFilePatterns(name, "*")) std::abort();
    if (name.find_first_of("*?;") == std::string_view::npos && !MatchesFilePatterns(name, name)) std::abort();
    bool any = false;
    for (std::string_view rest = patterns;;) {
        const size_t semicolon = rest.find(';');
        any = any || MatchesFilePatterns(name, rest.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    if (any != matched) std::abort();
    return 0;
}
