// The headers the service interface reads out of a server's reply: whatever
// the block holds, a found value is a trimmed piece of one line, without a
// line break or a semicolon; the report lock's state is one of its words
// with a capped owner, its age is never negative, and the holder's texts
// are bounded.

#include <cstdint>
#include <string>

#include "settings/CorvaneConnectApp.h"

namespace {
void Check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"BMAuthentication:", "BMAuthenticationInfo:", "X"}) {
        std::string value;
        if (!CCorvaneConnectApp::FindReplyHeaderValue(text, name, value)) continue;
        Check(value.find_first_of("\n;") == std::string::npos);
        Check(value.empty() || (value.front() != ' ' && value.back() != ' '));
        Check(text.find(value) != std::string::npos);
    }
    std::string id = "stale", state = "before";
    int32_t age = -7;
    if (CCorvaneConnectApp::ParseReportLockReply(text, id, state, age)) {
        const bool failed = state.rfind("failed ", 0) == 0;
        Check(failed || state == "before" || state == "modified" || state == "locked" || state == "uneditable" ||
              state == "norights" || state == "interrupted");
        Check(state.size() <= 7 + CCorvaneConnectApp::kLockOwnerLimit);
        Check(failed ? age >= 0 : age == -7);
        Check(state == "locked" || id.empty());
        CDisplayFormats formats;
        formats.nameFormat = BuildNameFormatList("$0\n\n$1\n");
        std::string user, ageText;
        CCorvaneConnectApp::FormatLockedByText(state, age, formats, user, ageText);
        Check(!user.empty() && user.size() <= CCorvaneConnectApp::kLockOwnerLimit + 16);
        Check(ageText.size() < 64);
    } else {
        Check(id.empty() && state == "before" && age == -7);
    }
    int32_t changed = 5;
    if (CCorvaneConnectApp::ParseChangedReply(text, changed))
        Check(changed == 0 || changed == 1);
    else
        Check(changed == 5);
    return 0;
}
