// Execute strings other processes send over the local channel: the parser
// splits them and must never read past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/DdeCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SDdeCommand command = ParseDdeCommand(text);
    const size_t parts = command.fileName.size() + command.printer.size() + command.driver.size() +
                         command.port.size() + command.launchText.size();
    if (parts > size) __builtin_trap();
    if (command.kind == SDdeCommand::kInvalid && command.error.empty()) __builtin_trap();
    return 0;
}
