// The archive's collaboration user list, any text: every user read has a
// whole address, the own line never shows among the users, and the list is
// in order.
// Input: the list's text.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzBytes.h"
#include "collaboration/CollabUserList.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SCollabUserList list = ParseCollabUserList(text, {"127.0.0.5"});
    for (size_t i = 0; i < list.users.size(); ++i) {
        const SCollabUser& user = list.users[i];
        fuzz::Check(user.AddressText() != "127.0.0.5");
        uint8_t again[4];
        fuzz::Check(ParseIPv4Address(user.AddressText(), again));
        if (i > 0) fuzz::Check(!(Lower(user.display) < Lower(list.users[i - 1].display)));
        fuzz::Check(user.display.empty() || (user.display.front() != ' ' && user.display.back() != ' '));
    }
    if (list.hasServerPort) fuzz::Check(list.serverPort != 0);
    return 0;
}
