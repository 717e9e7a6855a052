// Toolbar layouts come with the user's profile from the server: any bytes
// must read without a crash, and what was read must write and read again.

#include <cstdint>
#include <string>

#include "fuzz/FuzzCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFuzzCommands& commands = ReusedFuzzCommands(true);
    commands.manager.BuildToolbarDefinitions();
    commands.manager.SetDefaultLayout();
    commands.manager.ReadLayout(text);
    const std::string written = commands.manager.WriteLayoutText();
    commands.manager.SetDefaultLayout();
    commands.manager.ReadLayout(written);
    commands.manager.WriteLayoutText();
    return 0;
}
