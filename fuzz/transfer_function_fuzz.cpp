// The materials' text a profile hands qvdepth ("TFUSER"), and the enabled
// names ("ACTIVETFCS"): a text read, written and read again gives the same
// materials and the same text; the names of any text enable materials
// without harm.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/volume/Materials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    auto list = qvdepth::ParseTransferFunctionText(input);
    if (!list) {
        qvdepth::MaterialList presets;
        qvdepth::LoadFactoryPresets(presets);
        qvdepth::ApplyActiveNames(presets, input);
        return 0;
    }
    if (list->size() > qvdepth::kMaxMaterials) std::abort();
    const std::string text = qvdepth::WriteTransferFunctionText(*list);
    auto again = qvdepth::ParseTransferFunctionText(text);
    if (!again || again->size() != list->size()) std::abort();
    for (size_t i = 0; i < list->size(); ++i) {
        if ((*again)[i]->name != (*list)[i]->name || (*again)[i]->nodes != (*list)[i]->nodes) std::abort();
        if ((*list)[i]->nodes.size() > qvdepth::kMaxNodes) std::abort();
    }
    if (qvdepth::WriteTransferFunctionText(*again) != text) std::abort();
    qvdepth::ApplyActiveNames(*list, input);
    const auto tables = qvdepth::FillTransferTablesOf(*list, {-1000.0f, 0.0f, 300.0f, 1e6f});
    if (tables.skip.size() != 4) std::abort();
    return 0;
}
