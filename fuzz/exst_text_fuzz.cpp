// The extension text a stored layout hands qvdepth: the table read from any
// text, written out as the viewer writes one and read again, is the same
// table; the pairs a window reports read back as themselves.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/volume/ExstText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    qvdepth::SExstTables tables;
    qvdepth::ParseExstPairs(tables, input.c_str());
    std::string text = "(EXST";
    for (const auto& [from, to] : tables.remap)
        text += " " + std::to_string(from.first) + " " + std::to_string(from.second) + " " + std::to_string(to.first) +
                " " + std::to_string(to.second);
    text += ")";
    qvdepth::SExstTables again;
    qvdepth::ParseExstPairs(again, text.c_str());
    if (again.remap != tables.remap) std::abort();
    for (const auto& [from, to] : tables.remap) {
        if (qvdepth::MappedExstPair(tables, from.first, from.second) != to) std::abort();
        qvdepth::AddExstPair(tables, from.first, from.second);
    }
    const std::string pairs = qvdepth::WriteExstPairs(tables);
    if (tables.referenced.empty() != pairs.empty()) std::abort();
    return 0;
}
