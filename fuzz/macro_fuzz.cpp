// Stored macros ("Settings/Macros") come with the profile from the server:
// read, saved, and every macro run once.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CFuzzCommands& commands = ReusedFuzzCommands(true);
    CMacroContainer& macros = commands.registry.GetMacros();
    macros.RemoveAll();
    macros.ReadDocument(text, true);
    macros.ReadDocument(text, false);
    const std::string written = macros.WriteDocument();
    const std::vector<CCM_Macro*> list(macros.Macros().begin(), macros.Macros().end());
    for (CCM_Macro* macro : list) macro->Run(nullptr);
    macros.RemoveAll();
    macros.ReadDocument(written, false);
    macros.RemoveAll();
    return 0;
}
