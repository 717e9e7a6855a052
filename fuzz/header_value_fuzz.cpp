// The authentication headers the service interface reads out of a server's
// reply: whatever the block holds, a found value is a trimmed piece of one
// line, without a line break or a semicolon.

#include <cstdint>
#include <string>

#include "settings/CorvaneConnectApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"BMAuthentication:", "BMAuthenticationInfo:", "X"}) {
        std::string value;
        if (!CCorvaneConnectApp::FindReplyHeaderValue(text, name, value)) continue;
        if (value.find_first_of("\n;") != std::string::npos) __builtin_trap();
        if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) __builtin_trap();
        if (text.find(value) == std::string::npos) __builtin_trap();
    }
    return 0;
}
