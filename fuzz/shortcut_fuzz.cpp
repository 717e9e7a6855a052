// Stored shortcuts ("Input/Shortcuts") come with the profile from the server:
// read as defaults and as user differences, written again, and keys handled.

#include <cstdint>
#include <string>

#include "fuzz/FuzzCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFuzzCommands& commands = ReusedFuzzCommands(false);
    CShortcutManager& shortcuts = commands.registry.GetShortcuts();
    shortcuts.Clear();
    for (int id : {1, 3, 4, 5, 8}) shortcuts.CreateTable(id, "T" + std::to_string(id));
    shortcuts.ReadDefaultsText(text);
    shortcuts.ReadUserText(text);
    const std::string written = shortcuts.WriteText();
    shortcuts.ReadUserText(written);
    shortcuts.ActivateTable(1);
    shortcuts.ActivateTable(3);
    for (int32_t key : {0x41, 0x20041, 0x51, 0x20051, 0x22, 0x71 | 0x50000}) shortcuts.HandleKey(key);
    shortcuts.ResetToDefaults();
    return 0;
}
