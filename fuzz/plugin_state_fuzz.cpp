// Plug-in cell states come from stored layouts and profiles, extended
// states from plug-ins: any text splits, reads, converts and hands over
// without fault; a state written from what was read reads back the same;
// a stored form converted from a plug-in's form hands over nothing when
// every series keeps its number and something when every series moves.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pluginhost/PluginStateText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The saved state: split, read, written again and read back.
    const SPluginCellState split = SplitPluginCellState(input);
    std::string id, state;
    if (ReadPluginCellState(split.pluginPart, id, state)) {
        const std::string written = WritePluginCellState(id, state, split.extended);
        std::string id2, state2;
        if (!ReadPluginCellState(written, id2, state2) || id2 != id || state2 != state) std::abort();
        const SPluginCellState again = SplitPluginCellState(written);
        if (!split.extended.empty() && again.extended != split.extended) std::abort();
    }
    (void)WriteGridExtendedState(split.extended, [](int32_t, int32_t series) { return series ^ 1; });

    // The plug-in's form with descriptions taken from the input itself
    // (brackets, escapes and all).
    auto key = [&](int32_t study, int32_t series) {
        const size_t from = static_cast<size_t>(static_cast<uint32_t>(study) % (size + 1));
        return input.substr(from, static_cast<size_t>(static_cast<uint32_t>(series) % 64));
    };
    const std::string stored = ConvertPluginExtendedState(input, key);
    if (!stored.empty()) {
        if (!WriteGridExtendedState(stored, [](int32_t, int32_t series) { return series; }).empty()) std::abort();
        auto moved = [](int32_t, int32_t series) { return series == -1 ? 0 : -1; };
        if (WriteGridExtendedState(stored, moved).empty()) std::abort();
    }
    return 0;
}
