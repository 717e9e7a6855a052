// The server's engine list ("Server/speech_recognition") and the user's
// engine value lines are outside input. Any bytes give a bounded engine
// table with safe template names, and value lines read, written and read
// again give the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/SpeechEngineSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CSpeechEngineSettings settings;
    settings.serverEngineList = text;
    settings.pluginListRead = size % 2 == 0;
    if (size % 3 == 0) settings.AddInstalledEngine("MagView");
    settings.ApplyServerEngineList();
    if (settings.ConfiguredEngines().size() > kMaxSpeechEngines) __builtin_trap();
    for (const SSpeechEngineEntry& engine : settings.ConfiguredEngines())
        for (const std::string& name : engine.templateNames) {
            if (name.empty() || name == "builtin" || name == "disabled") continue;
            if (name.compare(0, 10, "main/data/") != 0 || !IsSafeTemplateName(name)) __builtin_trap();
        }
    for (int id : settings.GetTriggeredEngineIds()) (void)settings.GetEngineTemplateNames(id);

    // The same bytes as value lines.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < 512) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    CSpeechEngineValues first;
    first.Load(lines);
    const std::vector<std::string> written = first.Save();
    CSpeechEngineValues second;
    second.Load(written);
    if (second.Save() != written) __builtin_trap();
    // What was kept reads back the same, value for value.
    for (const auto& [engine, keys] : first.Values())
        for (const auto& [key, value] : keys) {
            const bool dropped = value.empty() || (key == "TR" && value == "N");
            if (!dropped && second.Get(engine, key) != value) __builtin_trap();
        }
    return 0;
}
