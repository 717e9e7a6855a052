// What the sign-in and the connect take from a server's reply headers: the
// session id of "BMSet-Cookie" must come out as a printable token or not at
// all (it goes into every later cookie header), and the server version text
// must give a number without overflow, keyword headers are found in any
// header block, and a "Content-Range" is taken only when it fits a cache
// object.

#include <cstdint>
#include <string>

#include "server/ReplyHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string id = SessionIdFromCookie(text);
    if (id.size() > 256) __builtin_trap();
    for (char c : id)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == ';' || c == ',' || c == '\\') __builtin_trap();
    if (!id.empty() && text.find(id) == std::string::npos) __builtin_trap();
    const int32_t version = ParseServerVersion(text, 5);
    if (version < 0) __builtin_trap();
    if (text.empty() && version != 5) __builtin_trap();
    // Any header block: the keyword check reads without running past the text.
    (void)HasReplyHeader(text, "BMAuthentication");
    // A range the read task accepts fits a cache object, whatever the text.
    uint64_t first = 0, last = 0, total = 0;
    if (ParseContentRange(text, first, last, total) && !(first <= last && last < total && total <= 0xFFFFFFFFull))
        __builtin_trap();
    return 0;
}
