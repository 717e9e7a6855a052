// The local speech engine's command file, put into the configuration folder
// by the user: any bytes read without harm, within the caps, and every
// command taken has a phrase of letters and single blanks and a text of
// one or more "[cmd:{…}]" steps without control characters.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reports/dictation/DictationCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<SVoiceCommand> commands = ReadDictationCommandFile(bytes);
    if (commands.size() > kMaxVoiceCommands) std::abort();
    if (size > kMaxCommandFileBytes && !commands.empty()) std::abort();
    for (const SVoiceCommand& command : commands) {
        if (command.phrase.empty() || command.phrase.front() == ' ' || command.phrase.back() == ' ') std::abort();
        for (size_t i = 0; i < command.phrase.size(); ++i) {
            const char c = command.phrase[i];
            if (!((c >= 'a' && c <= 'z') || (c == ' ' && command.phrase[i - 1] != ' '))) std::abort();
        }
        if (command.text.rfind("[cmd:{", 0) != 0 || command.text.size() < 9 ||
            command.text.compare(command.text.size() - 2, 2, "}]") != 0)
            std::abort();
        for (unsigned char c : command.text)
            if (c < 0x20) std::abort();
    }
    return 0;
}
