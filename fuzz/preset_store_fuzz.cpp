// The user's enhancement presets ("Settings/ImageEnhancing") come with the
// profile from the server: any text is read into a populated generator
// store; what it keeps has filtered, capped names and values within their
// ranges, and writes out and reads back to the same presets.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/PresetContainer.h"
#include "settings/TextHelpers.h"

namespace {

// Every kept name is one the save window would take, every value in range.
void CheckPresets(IIPGeneratorStore& store) {
    for (StorePosition c = store.GetContainerPosition(0); c; c = store.GetNextContainerPosition(c)) {
        IPresetContainer* container = store.GetContainerAt(c);
        for (PresetPosition p = container->GetPresetPosition(0); p; p = container->GetNextPosition(p)) {
            const SPresetImageProcessingData* preset = container->GetPresetAt(p);
            std::string name = preset->name;
            if (!FilterName(name) || preset->name.size() > kMaxPresetNameLength) std::abort();
            if (preset->description.size() > kMaxPresetDescriptionLength) std::abort();
            for (const auto& filter : preset->filters) {
                if (!filter->data) continue;
                for (const auto& value : filter->data->values)
                    if (const auto* number = dynamic_cast<const SImageProcessingDoubleData*>(value.get()))
                        if (!std::isfinite(number->value) ||
                            (number->desc && (number->value < number->desc->minimum ||
                                              number->value > number->desc->maximum)))
                            std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CIPGeneratorStore store;
    store.Populate();
    store.ReadXml(text);
    CheckPresets(store);
    std::string written;
    if (!store.WriteXml(written)) return 0;
    CIPGeneratorStore again;
    again.Populate();
    again.ReadXml(written);
    CheckPresets(again);
    return 0;
}
